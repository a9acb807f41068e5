#pragma once

#include "BRPlayerTableRowView.h"

class CDEpisode;

// One Up Next row: the episode's title (cleaned of its feed's title), the feed's title, the time
// left, whether it was played or begun, and a mark for video.
class BRPlayerUpNextTableCellView : public BRPlayerTableRowView {
    Q_OBJECT
public:
    explicit BRPlayerUpNextTableCellView(std::function<bool()> hudStyle, QObject* parent = nullptr);

    // None for a played episode, the half mark for a begun one, else the full mark; "H" images
    // on a highlighted row and in the dark style.
    static QString consumeIndicatorImage(CDEpisode* episode, bool highlighted, bool hud);
    // The time left through the registered transformer; empty without it.
    static QString durationText(CDEpisode* episode);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void paintContents(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                       bool selected, bool emphasized) const override;
};
