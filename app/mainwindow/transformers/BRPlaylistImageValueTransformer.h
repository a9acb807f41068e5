#pragma once

#include "ValueTransformer.h"

#include <QPixmap>

class CDList;

// A list to its icon as an active window shows it: the smart list's picture by its kind, the
// manual list's picture, nothing for anything else. One way only.
class BRPlaylistImageValueTransformer : public ValueTransformer {
public:
    // A list (as a stored object) to its icon (a pixmap); a null value for anything else.
    QVariant transformedValue(const QVariant& value) const override;

    // The icon's image name; empty for anything but a list.
    static QString imageName(const CDList* list);
    // The image of that name (also of its "D" variant): the application's image resource, else
    // a drawn stand-in.
    static QPixmap image(const QString& name);
};
