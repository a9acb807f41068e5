/*
 * Paints episode rows in a table and builds the layered image shown while a row is dragged. rowFor
 * gathers an episode's texts, colours, images and rectangles into a Row, using layout for the
 * horizontal places, and both paint and draggingImageComponents then draw from that Row. Artwork
 * is looked up during painting; a missing picture is requested once and its arrival repaints the
 * table. The playing episode is shared by all delegates, so setPlayingEpisode repaints their
 * tables. The delegate's parent must be the item view for these repaints to happen.
 */
#include "BREpisodeTableCellView.h"
#include "HVWindow.h"

#include "ArrayController.h"
#include "BRArtworkSource.h"
#include "BREpisodeServices.h"
#include "BRPubdateValueTransformer.h"
#include "BRRemainingDurationValueTransformer.h"
#include "CDEpisode.h"
#include "CDFeed.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace {
// Vertical places of the three text lines and the markers (the cell's own layout).
constexpr int kTitleY = 4, kTitleHeight = 18;
// The lines abut: title 4 to 22, subtitle 22 to 38, details 38 to 54. With 4 below, the block
// rowFor centres is 58 high.
constexpr int kSubtitleY = 22, kSubtitleHeight = 16;
constexpr int kDetailsY = 38, kDetailsHeight = 16;
constexpr int kMarkerSize = 10;

// The separately drawn pieces of a row; Row answers for each whether it shows and where it sits.
enum class Part {
    Artwork,
    Title,
    Subtitle,
    Pubdate,
    Duration,
    ConsumeIndicator,
    VideoIndicator,
    FavMarker,
    DownloadState,
    Progress
};

// A transformer registered under the name takes precedence; the fallback serves when none is
// registered.
QString transformed(const char* name, const ValueTransformer& fallback, const QVariant& value) {
    const ValueTransformer* transformer =
        ValueTransformer::valueTransformerForName(QString::fromLatin1(name));
    return (transformer ? transformer : &fallback)->transformedValue(value).toString();
}

// Suffixes are tested before the prefix, so "ConsumeHalfH" is white while "ConsumeHalf" is blue.
// "EpisodesCache2D" gets the paler grey, and names matching no rule get the darker one.
QColor markerColor(const QString& name) {
    if (name.endsWith(QLatin1Char('H')) || name.endsWith(QLatin1String("HA")))
        return Qt::white;
    if (name.endsWith(QLatin1Char('D')))
        return QColor::fromRgbF(0.6, 0.6, 0.6);
    if (name.startsWith(QLatin1String("Consume")))
        return QColor(52, 120, 220);
    return QColor::fromRgbF(0.45, 0.45, 0.45);
}
} // namespace

// Everything one row shows, in the cell's own coordinates (origin at its top left).
struct BREpisodeTableCellView::Row {
    QRect bounds;
    QFont titleFont, textFont;
    QColor titleColor, textColor;
    QString title, subtitle, pubdate, duration;
    QString consumeImage, videoImage, downloadImage;
    bool favourite = false;
    double progress = -1; // below 0: no download running
    QColor pieStroke;
    QImage artwork;
    // Rectangles are filled in for hidden parts too; shows, not an empty rectangle, decides
    // whether a part is drawn.
    QRect artworkRect, titleRect, subtitleRect, pubdateRect, durationRect, consumeRect, videoRect, favRect,
        downloadRect, progressRect;
    // Device pixels per logical pixel, used when marker images are rendered.
    qreal scale = 1;

    // Visibility follows from the data: an empty string, a null image or a negative progress hides
    // the part. rowFor also feeds some of these answers to layout, so they must be set before it
    // is called.
    bool shows(Part part) const {
        switch (part) {
        case Part::Artwork:
            return !artwork.isNull();
        case Part::Title:
            return true;
        case Part::Subtitle:
            return !subtitle.isEmpty();
        case Part::Pubdate:
            return !pubdate.isEmpty();
        case Part::Duration:
            return !duration.isEmpty();
        case Part::ConsumeIndicator:
            return !consumeImage.isEmpty();
        case Part::VideoIndicator:
            return !videoImage.isEmpty();
        case Part::FavMarker:
            return favourite;
        case Part::DownloadState:
            return !downloadImage.isEmpty();
        case Part::Progress:
            return progress >= 0;
        }
        return false;
    }
    QRect rect(Part part) const {
        switch (part) {
        case Part::Artwork:
            return artworkRect;
        case Part::Title:
            return titleRect;
        case Part::Subtitle:
            return subtitleRect;
        case Part::Pubdate:
            return pubdateRect;
        case Part::Duration:
            return durationRect;
        case Part::ConsumeIndicator:
            return consumeRect;
        case Part::VideoIndicator:
            return videoRect;
        case Part::FavMarker:
            return favRect;
        case Part::DownloadState:
            return downloadRect;
        case Part::Progress:
            return progressRect;
        }
        return {};
    }

    // Draws one part where it belongs; `painter` works in the cell's coordinates.
    void draw(QPainter& p, Part part) const {
        if (!shows(part))
            return;
        const QRect r = rect(part);
        // Text too wide for its rectangle is cut with an ellipsis at the right instead of running
        // into the markers.
        auto text = [&](const QFont& font, const QColor& colour, const QString& s) {
            p.setFont(font);
            p.setPen(colour);
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(font).elidedText(s, Qt::ElideRight, r.width()));
        };
        switch (part) {
        case Part::Artwork:
            p.drawImage(r, artwork);
            break;
        case Part::Title:
            text(titleFont, titleColor, title);
            break;
        case Part::Subtitle:
            text(textFont, textColor, subtitle);
            break;
        case Part::Pubdate:
            text(textFont, textColor, pubdate);
            break;
        case Part::Duration:
            text(textFont, textColor, duration);
            break;
        case Part::ConsumeIndicator:
            p.drawImage(r, image(consumeImage, scale));
            break;
        case Part::VideoIndicator:
            p.drawImage(r, image(videoImage, scale));
            break;
        case Part::DownloadState:
            p.drawImage(r, image(downloadImage, scale));
            break;
        // The star is a text character, so it follows the row's text font and not the marker
        // images.
        case Part::FavMarker:
            text(textFont, QColor(230, 160, 20), QStringLiteral("\u2605"));
            break;
        case Part::Progress: {
            // The pie changes render hint, pen and brush; restoring them keeps the parts drawn
            // after it unaffected.
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            // Half a pixel inward, so the one-pixel outline lies wholly inside the rectangle.
            const QRectF pie = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
            p.setPen(QPen(pieStroke, 1));
            p.setBrush(Qt::NoBrush); // the pie's fill colour is clear
            p.drawEllipse(pie);
            p.setPen(Qt::NoPen);
            p.setBrush(pieStroke);
            // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock.
            // Starting at 90 * 16 with a negative span fills clockwise from the top: progress 0.25
            // gives -1440, a quarter turn. Values beyond 0 to 1 are clamped.
            p.drawPie(pie.adjusted(1.5, 1.5, -1.5, -1.5), 90 * 16,
                      -int(std::lround(qBound(0.0, progress, 1.0) * 360 * 16)));
            p.restore();
            break;
        }
        }
    }
};

namespace {
// Compared by address and not dereferenced here; null means nothing is playing.
const CDEpisode* s_playingEpisode = nullptr;
// The live delegates, which setPlayingEpisode walks to repaint their tables. A function-local
// static is built on first use, whatever the order of static initialisation.
QList<QPointer<BREpisodeTableCellView>>& cellViews() {
    static QList<QPointer<BREpisodeTableCellView>> views;
    return views;
}
} // namespace

BREpisodeTableCellView::BREpisodeTableCellView(bool showsImage, const BRWindowPorts& ports, QObject* parent)
    : QStyledItemDelegate(parent), m_showsImage(showsImage), m_ports(ports) {
    cellViews().append(this);
}

// Leaving the list and cancelling open fetches ends what still refers to this delegate, whose
// address is the sender of its requests.
BREpisodeTableCellView::~BREpisodeTableCellView() {
    cellViews().removeAll(this);
    cancelRequests();
}

// Repaints the whole viewport of each table, since both the old and the new playing row change
// their look. Setting the same episode again costs nothing.
void BREpisodeTableCellView::setPlayingEpisode(const CDEpisode* episode) {
    if (s_playingEpisode == episode)
        return;
    s_playingEpisode = episode;
    // Null entries have to go first, because the loop below calls parent() without checking.
    cellViews().removeIf([](const QPointer<BREpisodeTableCellView>& view) { return view.isNull(); });
    for (const QPointer<BREpisodeTableCellView>& view : std::as_const(cellViews()))
        if (auto* table = qobject_cast<QAbstractItemView*>(view->parent()))
            table->viewport()->update();
}

const CDEpisode* BREpisodeTableCellView::playingEpisode() {
    return s_playingEpisode;
}

// The feed title is handed over for cleaning the episode title; an episode without a feed passes
// an empty one. The playing episode gets a triangle in front.
QString BREpisodeTableCellView::displayedTitle(const CDEpisode* episode) {
    const CDFeed* feed = episode->feed();
    const QString title = episode->cleanTitleUsingFeedTitle(feed ? feed->title() : QString());
    return episode == s_playingEpisode ? QStringLiteral("\u25B6 ") + title : title;
}

// A failure message replaces the subtitle until a new download starts, when isCachingEpisode hides
// it. simplified() turns line breaks and runs of spaces into single spaces, so the text fits one
// line.
QString BREpisodeTableCellView::displayedSubtitle(const CDEpisode* episode, BREpisodeServices* services) {
    auto* mutableEpisode = const_cast<CDEpisode*>(episode);
    if (services && !services->isCachingEpisode(mutableEpisode))
        if (const QString failure = services->downloadFailure(mutableEpisode); !failure.isEmpty())
            return QStringLiteral("\u26A0 ") + failure; // a download that broke off says why
    return episode->subtitle().simplified();
}

void BREpisodeTableCellView::cancelRequests() const {
    if (m_requested.isEmpty())
        return;
    // Cancelled requests do not call back, so their keys must be forgotten here; otherwise
    // artworkForEpisode would take them as still under way and not ask again. Pictures already
    // received stay.
    m_requested.clear();
    if (BRArtworkSource* artwork = m_ports.artwork)
        artwork->cancelImageCacheOperationsWithSender(this);
}

// Works from left to right. At width 300 with artwork, download marker, consume marker, no
// progress, date 60.2 and duration 40: left 82, title width 193, subtitle width 208, consume
// marker at 84, date at 97 and 65 wide, duration at 162 and 44 wide, video marker at 209.
BREpisodeTableCellView::Layout BREpisodeTableCellView::layout(int cellWidth, bool showsImage,
                                                              bool downloadedMarkerShown, bool progressShown,
                                                              bool consumeIndicatorShown,
                                                              double pubdateTextWidth,
                                                              double durationTextWidth) {
    Layout l;
    l.left = showsImage ? 82 : 10;
    // The 25 reserves room for a marker at the right edge, against a plain margin of 10. In a
    // narrow cell the result can be negative; rowFor clamps it to 0.
    l.titleWidth = cellWidth - l.left - (downloadedMarkerShown ? 25 : 10);
    l.subtitleWidth = cellWidth - l.left - (progressShown ? 25 : 10);
    l.consumeIndicatorX = l.left + 2;
    int c = consumeIndicatorShown ? l.left + 15 : l.left;
    l.pubdateX = c;
    // Rounded up with 4 to spare, so fractional text widths do not lead to an ellipsis.
    l.pubdateWidth = int(std::ceil(pubdateTextWidth)) + 4;
    c = l.pubdateX + l.pubdateWidth;
    l.durationX = c;
    // A negative width means there is no duration, and the video marker then follows the date
    // directly.
    if (durationTextWidth >= 0) {
        l.durationWidth = int(std::ceil(durationTextWidth)) + 4;
        c = l.durationX + l.durationWidth;
    }
    l.videoIndicatorX = c + 3;
    return l;
}

// An empty name for a consumed episode hides the marker and lets the date move left into its
// place. A started episode, position above 0, gets the half-filled one.
QString BREpisodeTableCellView::consumeIndicatorImage(const CDEpisode* episode, bool highlighted) {
    if (episode->consumed())
        return {};
    QString name = episode->position() > 0 ? QStringLiteral("ConsumeHalf") : QStringLiteral("ConsumeFull");
    if (highlighted)
        name += QLatin1Char('H');
    return name;
}

// Highlighting wins over the consumed state, because the white variant has to stand out on the
// selection.
QString BREpisodeTableCellView::downloadStateImage(const CDEpisode* episode, bool highlighted) {
    if (highlighted)
        return QStringLiteral("EpisodesCache2H");
    return episode->consumed() ? QStringLiteral("EpisodesCache2D") : QStringLiteral("EpisodesCache2");
}

QString BREpisodeTableCellView::videoIndicatorImage(bool highlighted) {
    return highlighted ? QStringLiteral("MiniVideoIndicatorHA") : QStringLiteral("MiniVideoIndicator");
}

QColor BREpisodeTableCellView::titleColor(const CDEpisode* episode, bool highlighted) {
    if (highlighted)
        return Qt::white;
    return episode->consumed() ? QColor::fromRgbF(0.5, 0.5, 0.5, 1.0) : QColor(Qt::black);
}

QColor BREpisodeTableCellView::sublementalTextColor(bool highlighted) {
    return highlighted ? QColor::fromRgbF(1, 1, 1, 0.5) : QColor::fromRgbF(0.5, 0.5, 0.5, 1.0);
}

// A QVariant remembers the exact pointer type it was given, so the episode goes in as
// ManagedObject*, the type paint also reads from the model.
QString BREpisodeTableCellView::remainingDurationString(const CDEpisode* episode) {
    static const BRRemainingDurationValueTransformer fallback;
    return transformed("BRRemainingDurationValueTransformer", fallback,
                       QVariant::fromValue(static_cast<ManagedObject*>(const_cast<CDEpisode*>(episode))));
}

QString BREpisodeTableCellView::pubdateString(const CDEpisode* episode) {
    static const BRPubdateValueTransformer fallback;
    // An invalid date gives an empty string, which hides the date part.
    if (!episode->pubDate().isValid())
        return {};
    return transformed("BRPubdateValueTransformer", fallback, episode->pubDate());
}

// Renders a picture by name at the given scale. The names are not looked up as files, apart from
// the artwork placeholder; markers are drawn here in code. An unknown name gives a fully
// transparent marker-sized image.
QImage BREpisodeTableCellView::image(const QString& name, qreal scale) {
    if (name == QLatin1String("PodcastNoArtwork72")) {
        QImage placeholder(QStringLiteral(":/images/PodcastNoArtwork56.png"));
        // If the resource cannot be loaded, a grey square stands in, so rows still show something
        // in the artwork place.
        if (placeholder.isNull()) {
            placeholder = QImage(kArtworkSize, kArtworkSize, QImage::Format_ARGB32_Premultiplied);
            placeholder.fill(QColor(220, 220, 220));
        }
        const int side = int(std::lround(kArtworkSize * scale));
        QImage scaled = placeholder.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The image has scaled pixels but keeps its logical size, so it is sharp on dense screens
        // without growing.
        scaled.setDevicePixelRatio(scale);
        return scaled;
    }
    const bool video = name.startsWith(QLatin1String("MiniVideoIndicator"));
    const QSizeF size = video ? QSizeF(14, kMarkerSize) : QSizeF(kMarkerSize, kMarkerSize);
    // At scale 2 a 10 by 10 marker gets 20 by 20 pixels. With the ratio set, the drawing below
    // stays in logical units.
    QImage out((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scale);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = markerColor(name);
    const QRectF box = QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1);
    // Prefixes are matched so that the highlighted and dimmed variants share a shape; their suffix
    // has already chosen the colour.
    if (name.startsWith(QLatin1String("ConsumeFull"))) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(box);
    } else if (name.startsWith(QLatin1String("ConsumeHalf"))) {
        p.setPen(QPen(colour, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // From the top, 180 degrees anticlockwise: the left half is filled inside the outlined
        // circle.
        p.drawPie(box, 90 * 16, 180 * 16);
    } else if (video) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // A camera seen from the side: a body 9 wide, then a triangular lens reaching from x 9.5
        // to 14.
        p.drawRoundedRect(QRectF(0, 1, 9, size.height() - 2), 1.5, 1.5);
        QPainterPath lens;
        lens.moveTo(9.5, size.height() / 2);
        lens.lineTo(14, 1.5);
        lens.lineTo(14, size.height() - 1.5);
        lens.closeSubpath();
        p.drawPath(lens);
    } else if (name.startsWith(QLatin1String("EpisodesCache2"))) {
        // An arrow into a tray: the file is on this computer.
        p.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // For the 10 by 10 box the shaft runs from (5, 1) to (5, 6), the head spans x 2 to 8, and
        // the tray is an open box from y 6 down to 9.
        const double w = size.width(), h = size.height();
        p.drawLine(QPointF(w / 2, 1), QPointF(w / 2, h - 4));
        p.drawPolyline(
            QPolygonF({QPointF(w / 2 - 3, h - 7), QPointF(w / 2, h - 4), QPointF(w / 2 + 3, h - 7)}));
        p.drawPolyline(
            QPolygonF({QPointF(1, h - 4), QPointF(1, h - 1), QPointF(w - 1, h - 1), QPointF(w - 1, h - 4)}));
    }
    return out;
}

// Looks first among received pictures, then in the source's local cache, and last starts a fetch.
// The placeholder is returned meanwhile, so painting does not wait for the fetch.
QImage BREpisodeTableCellView::artworkForEpisode(const CDEpisode* episode, qreal scale) const {
    const QImage placeholder = image(QStringLiteral("PodcastNoArtwork72"), scale);
    const CDFeed* feed = episode->feed();
    BRArtworkSource* source = m_ports.artwork;
    if (!feed || !source || feed->imageURL().isEmpty())
        return placeholder;
    const Url url = feed->imageURL();
    // Pictures are fetched for the screen's scale: a new scale asks again, once.
    const QString key = url.absoluteString() + QLatin1Char('@') + QString::number(scale);
    // A stored null image records a failed fetch. It ends the lookup here, so repaints do not
    // request the same picture again.
    if (const auto it = m_artwork.constFind(key); it != m_artwork.cend())
        return it->isNull() ? placeholder : *it;
    const QImage cached = source->localImageForImageURL(url, kArtworkSize, false);
    if (!cached.isNull())
        return cached;
    // Painting happens often; the key set keeps repeated paints from queuing the same fetch.
    if (!m_requested.contains(key)) {
        // Inserted before the request is made, so a callback that ran at once would still find the
        // key to remove.
        m_requested.insert(key);
        // The table or the delegate may be gone when the picture arrives, so the callback holds
        // guarded pointers and tests both.
        QPointer<QAbstractItemView> view = qobject_cast<QAbstractItemView*>(parent());
        QPointer<const BREpisodeTableCellView> self(this);
        source->addImageRequest(url, kArtworkSize, false, this, [self, view, key](const QImage& picture) {
            if (!self)
                return;
            self->m_requested.remove(key);
            self->m_artwork.insert(key, picture); // a failed fetch keeps the placeholder
            if (view)
                view->viewport()->update();
        });
    }
    return placeholder;
}

// Collects the content first and the geometry last, because layout needs to know which parts show
// and how wide the texts are.
BREpisodeTableCellView::Row BREpisodeTableCellView::rowFor(const QStyleOptionViewItem& option,
                                                           const CDEpisode* episode, bool dragging) const {
    const bool selected = option.state & QStyle::State_Selected;
    const bool active = option.state & QStyle::State_Active;
    // Qt marks just the current index with State_HasFocus; asking about the widget as well covers
    // the other selected rows.
    const bool focused = (option.state & QStyle::State_HasFocus) || HVViewHasFocus(option.widget);
    // A drag image always shows the plain look.
    const bool highlighted = !dragging && selected && active && focused;

    Row row;
    // The origin is zero, not the row's place in the view; paint translates the painter, and drag
    // images use the coordinates as they are.
    row.bounds = QRect(QPoint(0, 0), option.rect.size());
    row.scale = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    row.titleFont = option.font;
    row.titleFont.setBold(true);
    row.textFont = option.font;
    // A font sized in pixels reports a point size of -1, and the text then keeps the title's size.
    // A 12-point font gives 11-point details.
    if (row.textFont.pointSizeF() > 0)
        row.textFont.setPointSizeF(row.textFont.pointSizeF() - 1);
    row.titleColor = dragging ? QColor(Qt::black) : titleColor(episode, highlighted);
    row.textColor = dragging ? QColor::fromRgbF(0.01, 0.01, 0.01, 0.6) : sublementalTextColor(highlighted);

    row.title = displayedTitle(episode);
    // The bare name "Consume" has no suffix, so this is the blue of the unplayed marker. On a
    // highlighted row it would replace the white, hence the condition.
    if (episode == s_playingEpisode && !highlighted && !dragging)
        row.titleColor = markerColor(QStringLiteral("Consume"));
    row.subtitle = displayedSubtitle(episode, m_ports.episodes);
    row.pubdate = pubdateString(episode);
    // A consumed episode has no remaining time to show; the empty duration becomes -1 for layout
    // below.
    if (!episode->consumed())
        row.duration = remainingDurationString(episode);
    row.consumeImage = consumeIndicatorImage(episode, highlighted);
    row.videoImage = episode->video() ? videoIndicatorImage(highlighted) : QString();
    row.favourite = episode->starred();

    BREpisodeServices* services = m_ports.episodes;
    auto* mutableEpisode = const_cast<CDEpisode*>(episode);
    if (services && services->episodeIsCached(mutableEpisode, true))
        row.downloadImage = downloadStateImage(episode, highlighted);
    // Without a running download, progress stays at -1 and the pie is hidden.
    if (services && services->isCachingEpisode(mutableEpisode))
        row.progress = services->cacheProgressForEpisode(mutableEpisode);
    // Tests selected and active without focus, the same condition under which paint fills the row
    // with the highlight colour.
    row.pieStroke =
        selected && active ? QColor::fromRgbF(1, 1, 1, 0.5) : QColor::fromRgbF(0.5, 0.5, 0.5, 1.0);
    // Rows without pictures leave the image null, which hides the part and starts no fetch.
    if (m_showsImage)
        row.artwork = artworkForEpisode(episode, row.scale);

    // Measured with the reduced text font, the one the date and duration are drawn in.
    const QFontMetricsF metrics(row.textFont);
    const Layout l =
        layout(row.bounds.width(), m_showsImage, row.shows(Part::DownloadState), row.shows(Part::Progress),
               row.shows(Part::ConsumeIndicator), metrics.horizontalAdvance(row.pubdate),
               row.duration.isEmpty() ? -1 : metrics.horizontalAdvance(row.duration));
    // Rows with artwork are taller: their text block is centred beside the picture.
    const int dy = m_showsImage ? (row.bounds.height() - (kDetailsY + kDetailsHeight + 4)) / 2 : 0;
    // The picture is centred in the row by itself; the text block moves by dy, for instance (70 -
    // 58) / 2 = 6 in a row 70 high.
    row.artworkRect = QRect(5, (row.bounds.height() - kArtworkSize) / 2, kArtworkSize, kArtworkSize);
    row.titleRect = QRect(l.left, dy + kTitleY, std::max(0, l.titleWidth), kTitleHeight);
    // At width 300 the marker covers 278 to 288, just past the title, which ends at 275 when the
    // marker shows.
    row.downloadRect = QRect(row.bounds.width() - 10 - 12, dy + kTitleY + (kTitleHeight - kMarkerSize) / 2,
                             kMarkerSize, kMarkerSize);
    row.subtitleRect = QRect(l.left, dy + kSubtitleY, std::max(0, l.subtitleWidth), kSubtitleHeight);
    // At width 300 the pie covers 277 to 290, clear of the subtitle's end at 275.
    row.progressRect = QRect(row.bounds.width() - 10 - 13, dy + kSubtitleY + 1, 13, 13);
    const int markerY = dy + kDetailsY + (kDetailsHeight - kMarkerSize) / 2;
    row.consumeRect = QRect(l.consumeIndicatorX, markerY, kMarkerSize, kMarkerSize);
    row.pubdateRect = QRect(l.pubdateX, dy + kDetailsY, l.pubdateWidth, kDetailsHeight);
    row.durationRect = QRect(l.durationX, dy + kDetailsY, l.durationWidth, kDetailsHeight);
    row.videoRect = QRect(l.videoIndicatorX, markerY, 14, kMarkerSize);
    // The star takes the video marker's place when there is none; otherwise it moves 18 right, the
    // marker's 14 plus a gap of 4.
    row.favRect =
        QRect(l.videoIndicatorX + (row.videoImage.isEmpty() ? 0 : 18), dy + kDetailsY, 14, kDetailsHeight);
    return row;
}

// Heights are fixed per kind of row, whatever the text or font; just the width comes from the base
// class.
QSize BREpisodeTableCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(),
                 m_showsImage ? kImageRowHeight : kRowHeight);
}

void BREpisodeTableCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    // The model hands out a ManagedObject*; a row whose object is missing or not an episode is
    // left unpainted.
    auto* episode = dynamic_cast<CDEpisode*>(index.data(ArrayController::ObjectRole).value<ManagedObject*>());
    if (!episode)
        return;
    const bool selected = option.state & QStyle::State_Selected;
    const bool active = option.state & QStyle::State_Active;
    painter->save();
    // Filled before the translation, because option.rect is in view coordinates. A selection in an
    // inactive window is grey.
    if (selected)
        painter->fillRect(option.rect, active ? option.palette.highlight() : QBrush(QColor(212, 212, 212)));
    // The translation that follows makes the cell's own coordinates, which Row uses, land on this
    // row.
    const Row row = rowFor(option, episode, false);
    painter->translate(option.rect.topLeft());
    for (Part part :
         {Part::Artwork, Part::Title, Part::DownloadState, Part::Subtitle, Part::Progress,
          Part::ConsumeIndicator, Part::Pubdate, Part::Duration, Part::VideoIndicator, Part::FavMarker})
        row.draw(*painter, part);
    // The rows' bottom separator.
    painter->setPen(QColor::fromRgbF(0.9, 0.9, 0.9));
    // Drawn last on the row's bottom pixel line, so it also shows over a selection.
    painter->drawLine(0, row.bounds.height() - 1, row.bounds.width() - 1, row.bounds.height() - 1);
    painter->restore();
}

// Returns the layers from back to front: background, the visible parts, then the outline. The
// download marker, the progress pie and the star are left out. A row that is not an episode gives
// an empty list.
QList<BREpisodeTableCellView::DraggingImageComponent>
BREpisodeTableCellView::draggingImageComponents(const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const {
    QList<DraggingImageComponent> components;
    auto* episode = dynamic_cast<CDEpisode*>(index.data(ArrayController::ObjectRole).value<ManagedObject*>());
    if (!episode)
        return components;
    const Row row = rowFor(option, episode, true);
    const qreal scale = row.scale;
    // A transparent image in device pixels that is drawn on in logical units.
    auto canvas = [scale](const QSize& size) {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        return image;
    };

    QImage background = canvas(row.bounds.size());
    {
        // The inner block ends the painter before the image is put into the list.
        QPainter p(&background);
        p.fillRect(row.bounds.adjusted(1, 1, -1, -1), QColor::fromRgbF(1, 1, 1, 0.8));
    }
    components.append({QStringLiteral("Background"), background, row.bounds});

    // A part's snapshot: its own rectangle only, as its view would be cached into a bitmap.
    auto snapshot = [&](const QString& key, Part part) {
        if (!row.shows(part))
            return;
        const QRect frame = row.rect(part);
        QImage image = canvas(frame.size());
        QPainter p(&image);
        // Row::draw works in cell coordinates, so the part's corner is shifted to the origin of
        // its small image. The frame kept beside the image says where to put it back.
        p.translate(-frame.topLeft());
        row.draw(p, part);
        // Ended by hand because the image is appended while the painter is still in scope.
        p.end();
        components.append({key, image, frame});
    };
    snapshot(QStringLiteral("label"), Part::Title);
    snapshot(QStringLiteral("icon"), Part::Artwork);
    snapshot(QStringLiteral("Subtitle"), Part::Subtitle);
    snapshot(QStringLiteral("Pubdate"), Part::Pubdate);
    snapshot(QStringLiteral("Duration"), Part::Duration);
    snapshot(QStringLiteral("ConsumeIndicator"), Part::ConsumeIndicator);
    snapshot(QStringLiteral("VideoIndicator"), Part::VideoIndicator);

    QImage stroke = canvas(row.bounds.size());
    {
        QPainter p(&stroke);
        p.setPen(QPen(QColor::fromRgbF(0.1, 0.1, 0.1, 0.4), 1));
        // The half-pixel inset keeps the one-pixel outline inside the row instead of clipping half
        // of it.
        p.drawRect(QRectF(row.bounds).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    components.append({QStringLiteral("Stroke"), stroke, row.bounds});
    return components;
}

// Flattens the layers into one pixmap. Frames are relative to the row, so they can be drawn
// without translation, and the list order puts the outline on top. Without an episode the pixmap
// stays transparent.
QPixmap BREpisodeTableCellView::draggingImage(const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
    const qreal scale = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    QPixmap pixmap(option.rect.size() * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    for (const DraggingImageComponent& c : draggingImageComponents(option, index))
        p.drawImage(c.frame, c.image);
    return pixmap;
}
