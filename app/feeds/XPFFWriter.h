#pragma once

#include "XPFFBookmark.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Writes a podmarks document ("xpff", version 1.0): one episode element per group of bookmarks,
// its source line taken from the group's last bookmark, one mark line per bookmark.
class XPFFWriter {
public:
    // The namespace the root element names; readers do not look at it.
    static const QString kNamespaceURI;

    using Group = QList<XPFFBookmark>;

    // The groups in the order given; empty groups are skipped.
    static QByteArray data(const QList<Group>& groups);
    // Whole seconds (fraction cut off) as hours:minutes:seconds, each at least two digits.
    static QString timeString(double position);
};
