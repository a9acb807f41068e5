#pragma once

#include <QColor>
#include <QString>
#include <QStyledItemDelegate>

class CDEpisode;

// Draws one episode row: title, subtitle, publication date, remaining time and the played,
// favourite, video and downloaded markers, with a progress pie while the episode downloads.
// The state rules are static so that every table (and its tests) reads them the same way.
class BREpisodeTableCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit BREpisodeTableCellView(bool showsImage, QObject* parent = nullptr);

    struct Layout {
        int left = 10;
        int titleWidth = 0;
        int subtitleWidth = 0;
        int consumeIndicatorX = 12;
        int pubdateX = 25;
    };
    static Layout layout(int cellWidth, bool showsImage, bool downloadedMarkerShown, bool progressShown,
                         bool consumeIndicatorShown);

    // "ConsumeFull", "ConsumeHalf", their highlighted "…H" forms, or empty for a played episode.
    static QString consumeIndicatorImage(const CDEpisode* episode, bool highlighted);
    static QColor titleColor(const CDEpisode* episode, bool highlighted);
    static QString remainingDurationString(const CDEpisode* episode);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool m_showsImage;
};
