#pragma once

#include "BRWindowPorts.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStyledItemDelegate>

class BREpisodeServices;
class CDEpisode;

// Draws one episode row: title, subtitle, publication date, remaining time and the played,
// favourite, video and downloaded markers, with a progress pie while the episode downloads, and
// the feed's artwork in rows that show it. The state rules are static so that every table (and
// its tests) reads them the same way.
class BREpisodeTableCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 58;
    static constexpr int kImageRowHeight = 80;
    static constexpr int kArtworkSize = 72;

    // Rows read downloads through the ports' episode services and pictures through their artwork.
    BREpisodeTableCellView(bool showsImage, const BRWindowPorts& ports, QObject* parent = nullptr);
    ~BREpisodeTableCellView() override;

    bool shouldShowImage() const { return m_showsImage; }

    // Horizontal places, in points from the cell's left edge.
    struct Layout {
        int left = 10;
        int titleWidth = 0;
        int subtitleWidth = 0;
        int consumeIndicatorX = 12;
        int pubdateX = 25;
        int pubdateWidth = 0;
        int durationX = 25;
        int durationWidth = 0;
        int videoIndicatorX = 28;
    };
    // `pubdateTextWidth` and `durationTextWidth` are the texts' widths; a duration of -1 is hidden.
    static Layout layout(int cellWidth, bool showsImage, bool downloadedMarkerShown, bool progressShown,
                         bool consumeIndicatorShown, double pubdateTextWidth = 0,
                         double durationTextWidth = -1);

    // "ConsumeFull", "ConsumeHalf", their highlighted "…H" forms, or empty for a played episode.
    static QString consumeIndicatorImage(const CDEpisode* episode, bool highlighted);
    // "EpisodesCache2H" highlighted, else "EpisodesCache2D" for a played episode, else "EpisodesCache2".
    static QString downloadStateImage(const CDEpisode* episode, bool highlighted);
    static QString videoIndicatorImage(bool highlighted);
    static QColor titleColor(const CDEpisode* episode, bool highlighted);
    static QColor sublementalTextColor(bool highlighted);
    // The texts, through the transformers registered under "BRRemainingDurationValueTransformer"
    // and "BRPubdateValueTransformer" (their own kind when none is registered).
    static QString remainingDurationString(const CDEpisode* episode);
    static QString pubdateString(const CDEpisode* episode);
    // The row images by name ("ConsumeFull", "MiniVideoIndicator", "EpisodesCache2D" ...), drawn
    // at the given scale; "PodcastNoArtwork72" is the artwork placeholder.
    static QImage image(const QString& name, qreal scale = 1.0);

    // The artwork of a row that shows it: the feed's cached picture, else the placeholder while
    // the picture is asked for (once per picture and scale); the view repaints when it arrives.
    QImage artworkForEpisode(const CDEpisode* episode, qreal scale) const;

    // The pieces of a row's drag image, in order: "Background", the title ("label") and artwork
    // ("icon"), "Subtitle", "Pubdate", "Duration", "ConsumeIndicator", "VideoIndicator" and
    // "Stroke"; a piece whose view is hidden is left out. Frames are in the cell's coordinates.
    struct DraggingImageComponent {
        QString key;
        QImage image;
        QRect frame;
    };
    QList<DraggingImageComponent> draggingImageComponents(const QStyleOptionViewItem& option,
                                                          const QModelIndex& index) const;
    // The components drawn over each other into one picture of the cell's size.
    QPixmap draggingImage(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // The episode the player has open: its row leads its title with a play mark. Every episode
    // table repaints when it changes.
    static void setPlayingEpisode(const CDEpisode* episode);
    static const CDEpisode* playingEpisode();
    // The title as the row shows it, with the play mark when the episode is the one playing.
    static QString displayedTitle(const CDEpisode* episode);
    // The row's second line: the subtitle, or why the last download failed (not while downloading),
    // as the services tell.
    static QString displayedSubtitle(const CDEpisode* episode, BREpisodeServices* services);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Row;
    Row rowFor(const QStyleOptionViewItem& option, const CDEpisode* episode, bool dragging) const;
    void cancelRequests() const;

    bool m_showsImage;
    BRWindowPorts m_ports;
    mutable QHash<QString, QImage> m_artwork; // delivered pictures by URL and scale
    mutable QSet<QString> m_requested;
};
