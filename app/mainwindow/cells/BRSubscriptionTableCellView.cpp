/*
 * Shows one feed as a row and keeps its texts, badge and picture in step with it. setObjectValue()
 * swaps the feed, refresh() copies its values into the fields and lays them out, and updateImage()
 * chooses the picture, at once if a local one is found and otherwise by a request answered later.
 * Artwork waits until showEvent() has recorded the window's scale in m_backScaleFactor; until then
 * refresh() leaves the placeholder. m_imageURL remembers which URL the picture was chosen for, and
 * m_requestPending whether an answer is still due.
 */
#include "BRSubscriptionTableCellView.h"

#include "BRArtworkSource.h"
#include "BRSourcesNumberTextFieldCell.h"
#include "BRSourcesPrimaryTextFieldCell.h"
#include "BRSourcesSecondaryTextFieldCell.h"
#include "BRSubscriptionManaging.h"
#include "CDFeed.h"
#include "ValueTransformer.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QWindow>

namespace {
const QString kPlaceholderImage = QStringLiteral(":/images/PodcastNoArtwork56.png");
} // namespace

BRSubscriptionTableCellView::BRSubscriptionTableCellView(const BRWindowPorts& ports, QWidget* parent)
    : BRSourceTableCellView(QStringLiteral("BRSubscriptionTableCellView"), kRowHeight, parent),
      m_ports(ports), m_authorTextField(new BRSourcesSecondaryTextFieldCell(this)),
      m_countsTextField(new BRSourcesSecondaryTextFieldCell(this)),
      m_unplayedCountTextField(new BRSourcesNumberTextFieldCell(this)) {
    imageView()->setGeometry(6, 4, kArtworkSize, kArtworkSize);
    imageView()->setScaledContents(true);
    QFont nameFont = textField()->font();
    nameFont.setBold(true);
    textField()->setFont(nameFont);
    textField()->setGeometry(68, 7, 160, 18);
    QFont smallFont = m_authorTextField->font();
    smallFont.setPointSizeF(smallFont.pointSizeF() * 0.85);
    m_authorTextField->setFont(smallFont);
    m_authorTextField->setObjectName(QStringLiteral("authorTextField"));
    m_authorTextField->setGeometry(68, 25, 160, 16);
    m_countsTextField->setFont(smallFont);
    m_countsTextField->setObjectName(QStringLiteral("countsTextField"));
    m_countsTextField->setGeometry(68, 41, 160, 16);
    QFont badgeFont = m_unplayedCountTextField->font();
    badgeFont.setBold(true);
    badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.85);
    m_unplayedCountTextField->setFont(badgeFont);
    m_unplayedCountTextField->setObjectName(QStringLiteral("unplayedCountTextField"));
    m_unplayedCountTextField->setGeometry(190, 24, 20, 16);
    imageView()->setPixmap(QPixmap(kPlaceholderImage));
}

// An outstanding request names this cell as its sender, so it is withdrawn before the cell goes.
BRSubscriptionTableCellView::~BRSubscriptionTableCellView() {
    cancelImageRequests();
}

ManagedObject* BRSubscriptionTableCellView::representedObject() const {
    return m_feed;
}

void BRSubscriptionTableCellView::setObjectValue(CDFeed* feed) {
    if (feed == m_feed) {
        refresh();
        return;
    }
    // Withdrawn before the feed changes, so that the old feed's late picture does not land in the
    // new feed's row.
    cancelImageRequests();
    m_feed = feed;
    refresh(); // picks the artwork too when the new feed's differs
}

void BRSubscriptionTableCellView::refresh() {
    textField()->setText(subscriptionName());
    m_authorTextField->setText(m_feed ? m_feed->author() : QString());
    // A feed that could not be refreshed says why in place of its count.
    const BRSubscriptionManaging* manager = m_ports.subscriptions;
    const QString failure = manager && m_feed ? manager->refreshFailure(m_feed) : QString();
    ValueTransformer* counts =
        ValueTransformer::valueTransformerForName(QStringLiteral("BRSubscriptionEpisodesCountTransformer"));
    if (!failure.isEmpty())
        m_countsTextField->setText(QStringLiteral("\u26A0 ") + failure);
    else
        m_countsTextField->setText(
            counts && m_feed ? counts->transformedValue(m_feed->episodesCount()).toString() : QString());
    // Without a feed the count is 0, which makes layoutSubviews() hide the badge.
    m_unplayedCountTextField->setText(QString::number(m_feed ? m_feed->unplayedCount() : 0));
    // Comes after the texts, because the badge's width and visibility are read from its text.
    layoutSubviews();
    // A refresh that brought the feed's first or a new picture shows it now, not at the next launch.
    if (m_backScaleFactor > 0 && (m_feed ? m_feed->imageURL() : Url()) != m_imageURL)
        updateImage();
}

QString BRSubscriptionTableCellView::subscriptionName() const {
    if (!m_feed)
        return {};
    return m_feed->displayTitle();
}

QString BRSubscriptionTableCellView::toolTipText() const {
    const QString name = subscriptionName();
    const QString counts = m_countsTextField->text();
    // refresh() puts the warning sign and a space before a failure; that prefix marks the line as
    // a reason here, and mid(2) drops both characters.
    return counts.startsWith(QChar(0x26A0)) ? name + QLatin1Char('\n') + counts.mid(2) : name;
}

void BRSubscriptionTableCellView::setSubscriptionName(const QString& name) {
    if (!m_feed || !validateSubscriptionName(name))
        return;
    m_feed->setDisplayTitle(name);
    refresh();
}

bool BRSubscriptionTableCellView::takeEditedName(const QString& name) {
    if (!m_feed || !validateSubscriptionName(name))
        return false;
    // setSubscriptionName() drops a bad name silently, so the check above is what lets the caller
    // hear of a refusal.
    setSubscriptionName(name);
    return true;
}

bool BRSubscriptionTableCellView::validateSubscriptionName(const QString& name) {
    return !name.isEmpty();
}

void BRSubscriptionTableCellView::layoutSubviews() {
    const QRect bounds = rect();
    QRect badge = m_unplayedCountTextField->geometry();
    badge.setWidth(m_unplayedCountTextField->sizeHint().width());
    badge.moveLeft(bounds.width() - badge.width() - 10);
    m_unplayedCountTextField->setGeometry(badge);
    const bool hidden = m_unplayedCountTextField->text().toLongLong() == 0;
    m_unplayedCountTextField->setHidden(hidden);
    // In a cell 240 wide a 20-wide badge starts at 210, so a field at 68 becomes 210 - 68 - 10 =
    // 132 wide; with the badge hidden, right is 230 and the field 152 wide.
    const int right = hidden ? badge.left() + badge.width() : badge.left();
    for (QWidget* field : {static_cast<QWidget*>(textField()), static_cast<QWidget*>(m_authorTextField),
                           static_cast<QWidget*>(m_countsTextField)}) {
        QRect frame = field->geometry();
        frame.setWidth(std::max(0, right - frame.left() - 10));
        field->setGeometry(frame);
    }
}

void BRSubscriptionTableCellView::setImage(const QImage& image) {
    // A null image leaves the picture that is already there, which after updateImage() is the
    // placeholder.
    if (!image.isNull())
        imageView()->setPixmap(QPixmap::fromImage(image));
}

void BRSubscriptionTableCellView::updateImage() {
    imageView()->setPixmap(QPixmap(kPlaceholderImage));
    cancelImageRequests();
    // Recorded before the early returns, so refresh() does not come back here for the same URL
    // even when there is no picture to get.
    m_imageURL = m_feed ? m_feed->imageURL() : Url();
    BRArtworkSource* artwork = m_ports.artwork;
    if (!m_feed || !artwork)
        return;
    const Url url = m_imageURL;
    if (url.isEmpty())
        return;
    const QImage cached = artwork->localImageForImageURL(url, kArtworkSize, false);
    if (!cached.isNull()) {
        setImage(cached);
        return;
    }
    // The answer can come after the cell is destroyed; the guarded pointer then makes the callback
    // do nothing.
    QPointer<BRSubscriptionTableCellView> self(this);
    // Set before the request is made, so that an answer given during the call is not marked
    // pending afterwards.
    m_requestPending = true;
    artwork->addImageRequest(url, kArtworkSize, false, this, [self](const QImage& image) {
        if (self) {
            self->m_requestPending = false;
            self->setImage(image);
        }
    });
}

void BRSubscriptionTableCellView::cancelImageRequests() {
    if (!m_requestPending)
        return;
    m_requestPending = false;
    // The sender is the same pointer that updateImage() passed with the request.
    if (BRArtworkSource* artwork = m_ports.artwork)
        artwork->cancelImageCacheOperationsWithSender(this);
}

void BRSubscriptionTableCellView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first time in a window: remember its scale and choose the artwork for it.
    if (m_backScaleFactor <= 0 && window()) {
        // A positive factor marks the cell as shown once; later show events skip this, and changes
        // of scale are left to paintEvent().
        m_backScaleFactor = window()->devicePixelRatioF();
        updateImage();
        layoutSubviews();
    }
}

void BRSubscriptionTableCellView::paintEvent(QPaintEvent* event) {
    // A move to a screen of another scale picks the artwork again, once.
    if (m_backScaleFactor > 0 && window() && window()->devicePixelRatioF() != m_backScaleFactor) {
        // Stored before the artwork is chosen, so the repaint that a new pixmap causes finds the
        // scale equal and does not start over.
        m_backScaleFactor = window()->devicePixelRatioF();
        updateImage();
    }
    QWidget::paintEvent(event);
}

void BRSubscriptionTableCellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

QPixmap BRSubscriptionTableCellView::draggingImage() {
    const QColor grey = QColor::fromRgbF(0.01f, 0.01f, 0.01f, 0.6f);
    return draggingCard({{textField(), Qt::black}, {m_authorTextField, grey}, {m_countsTextField, grey}});
}
