#pragma once

#include <QString>
#include <QUrl>

#include <memory>

// What the preview panel shows of one feed, episode or picture: the file of its picture (none
// until it is cached) and a title.
class BRPreviewItem {
public:
    virtual ~BRPreviewItem() = default;
    virtual QUrl previewItemURL() const = 0;
    virtual QString previewItemTitle() const = 0;
};

using BRPreviewItemPtr = std::shared_ptr<BRPreviewItem>;
