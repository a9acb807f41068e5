/*
 * Builds the compact player's widgets, places them by fixed coordinates and keeps them in step
 * with the view model and the engine. Changes arrive as signals: each one leads to a slot that
 * reads the current values again, so no playback state is copied here. Clicks go the other way,
 * mostly straight to the model. The artwork, the hover overlay and the contents popup each have
 * state of their own: a generation number, two visibility flags and guarded pointers. These decide
 * whether a late picture, a running fade or a closing popup may still change the widgets.
 */
#include "BRWindowPlayerView.h"

#include "AudioSession.h"
#include "BRPlayerContentViewController.h"
#include "BRPlayerImageButton.h"
#include "BRPlayerImages.h"
#include "BRPlayerSliderControl.h"
#include "BRPlayerTextFieldCell.h"
#include "BRWindowPlayerViewModel.h"
#include "Localization.h"
#include "PlaybackManager.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHoverEvent>
#include <QMenu>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QToolButton* makeButton(QWidget* parent, QStyle::StandardPixmap icon) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(parent->style()->standardIcon(icon));
    // Clicking a control leaves the keyboard focus where it was in the window.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Tells the player when its contents popup goes away, however it was closed.
class PopoverWatcher : public QObject {
public:
    PopoverWatcher(std::function<void()> closed, QObject* parent)
        : QObject(parent), m_closed(std::move(closed)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        // The callback is moved out before it runs, so it runs once even if the popup gets several
        // Hide events, and the member is already empty while the callback disposes of the popup.
        if (event->type() == QEvent::Hide && m_closed) {
            auto closed = std::move(m_closed);
            m_closed = nullptr;
            closed();
        }
        // The event is only observed, so the popup still handles it itself.
        return false;
    }

private:
    std::function<void()> m_closed;
};

} // namespace

BRWindowPlayerView::BRWindowPlayerView(PlaybackManager* engine, AudioSession* session, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("embeddedPlayer"));
    m_model = new BRWindowPlayerViewModel(engine, session, this);

    m_controllerView = new QWidget(this);
    m_backButton = makeButton(m_controllerView, QStyle::SP_MediaSeekBackward);
    m_playButton = makeButton(m_controllerView, QStyle::SP_MediaPlay);
    m_forwardButton = makeButton(m_controllerView, QStyle::SP_MediaSeekForward);
    m_imageButton = new BRPlayerImageButton(m_controllerView);
    m_timeLabel = new BRPlayerTextFieldCell(m_controllerView);
    m_remainingLabel = new BRPlayerTextFieldCell(m_controllerView);
    m_remainingLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* label : {static_cast<QLabel*>(m_timeLabel), static_cast<QLabel*>(m_remainingLabel)}) {
        QFont font = label->font();
        font.setPointSize(9);
        label->setFont(font);
    }
    m_positionControl = new BRPlayerSliderControl(m_controllerView);
    m_progressIndicator = new QProgressBar(m_controllerView);
    // An empty range makes QProgressBar show a busy animation instead of a percentage.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    m_contentsButton = makeButton(m_controllerView, QStyle::SP_FileDialogListView);
    m_contentsButton->setCheckable(true);
    m_airplayButton = makeButton(m_controllerView, QStyle::SP_MediaVolume);
    m_airplayButton->setToolTip(ls(QStringLiteral("Output Device")));

    m_infoView = new QWidget(this);
    auto* infoLayout = new QVBoxLayout(m_infoView);
    // The left margin keeps the overlay's text clear of the artwork, which ends at x = 112 (80 +
    // 32 in layout()).
    infoLayout->setContentsMargins(118, 2, 8, 2);
    infoLayout->setSpacing(0);
    m_titleLabel = new BRPlayerTextFieldCell(m_infoView);
    m_infoTimeLabel = new BRPlayerTextFieldCell(m_infoView);
    infoLayout->addWidget(m_titleLabel);
    infoLayout->addWidget(m_infoTimeLabel);
    // While the overlay fades out it still lies above the controls, which are already shown again;
    // mouse events pass through it to them.
    m_infoView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_infoView->hide();

    connect(m_backButton, &QToolButton::clicked, m_model, &BRWindowPlayerViewModel::backward);
    connect(m_forwardButton, &QToolButton::clicked, m_model, &BRWindowPlayerViewModel::forward);
    connect(m_playButton, &QToolButton::clicked, this, &BRWindowPlayerView::pausePlay);
    connect(m_contentsButton, &QToolButton::clicked, this, [this] { toggleContents(); });
    connect(m_airplayButton, &QToolButton::clicked, this, &BRWindowPlayerView::changeOutputDevice);
    connect(m_imageButton, &QAbstractButton::clicked, this, &BRWindowPlayerView::showCurrentEpisodeRequested);

    // The slider shows the model's position and seeks through it when the user lets go.
    m_positionControl->setEditable(true);
    m_positionControl->bind(QStringLiteral("positionValue"), m_model, QStringLiteral("positionValue"));
    m_positionControl->bind(QStringLiteral("enabled"), m_model->playbackManager(), QStringLiteral("ready"));
    connect(m_positionControl, &BRPlayerSliderControl::draggedPositionChanged, m_model,
            &BRWindowPlayerViewModel::setDraggedPosition);
    PlaybackManager* e = m_model->playbackManager();
    // The lambda can hold the engine as a plain pointer because the engine is also the sender:
    // when it is destroyed, the connection goes with it.
    connect(e, &PlaybackManager::playablePositionChanged, this,
            [this, e] { m_positionControl->setLoadValue(e->playablePosition()); });
    connect(e, &PlaybackManager::currentArtworkChanged, this, &BRWindowPlayerView::reloadArtwork);
    connect(e, &PlaybackManager::artworksChanged, this, &BRWindowPlayerView::reloadArtwork);
    connect(m_model, &BRWindowPlayerViewModel::episodeChanged, this, &BRWindowPlayerView::reloadArtwork);
    connect(m_model, &BRWindowPlayerViewModel::pausedChanged, this, &BRWindowPlayerView::updatePlayButton);
    // These signals share one signature, so they fit in a single list. Each leads to the same full
    // refresh, which is cheap and leaves no text depending on which signal came first.
    for (auto signal :
         {&BRWindowPlayerViewModel::timeValuesChanged, &BRWindowPlayerViewModel::titleChanged,
          &BRWindowPlayerViewModel::loadingChanged, &BRWindowPlayerViewModel::canPlayChanged,
          &BRWindowPlayerViewModel::skipTooltipsChanged, &BRWindowPlayerViewModel::playlistChanged})
        connect(m_model, signal, this, &BRWindowPlayerView::updateTexts);

    // The artwork's place is watched from the player itself: the overlay covers the artwork.
    setAttribute(Qt::WA_Hover);
    // The connections report only later changes, so the first state is filled in by hand. No
    // artwork requester can be set yet, and setting one does not reload, so this run can show only
    // pictures on disk or the placeholder.
    reloadArtwork();
    updatePlayButton();
    updateTexts();
    layout();
}

// As a child, the popup would otherwise be deleted by the base class destructor, when the members
// of this class are already gone. Its watcher calls contentsPopoverDidClose(), which uses them, so
// the popup has to go first.
BRWindowPlayerView::~BRWindowPlayerView() {
    if (m_contentsPopover)
        delete m_contentsPopover;
}

QLabel* BRWindowPlayerView::timeLabel() const {
    return m_timeLabel;
}
QLabel* BRWindowPlayerView::remainingTimeLabel() const {
    return m_remainingLabel;
}

void BRWindowPlayerView::setShowsMinimal(bool minimal) {
    if (minimal == m_showsMinimal)
        return;
    m_showsMinimal = minimal;
    layout();
}

// Places every control by hand, for the full or the minimal width. Only the space between the
// artwork and the contents button differs: full width leaves 442 - 6 - 116 = 320 pixels for texts
// and slider, minimal leaves 180 - 6 - 116 = 58. It must run again whenever m_showsMinimal
// changes.
void BRWindowPlayerView::layout() {
    const int width = m_showsMinimal ? kMinimalWidth : kFullWidth;
    const int contentsX = m_showsMinimal ? kMinimalContentsX : kFullContentsX;
    setFixedSize(width, kHeight);
    m_controllerView->setGeometry(0, 0, width, kHeight);
    m_infoView->setGeometry(rect());
    m_backButton->setGeometry(0, 8, 24, 22);
    m_playButton->setGeometry(24, 5, 28, 28);
    m_forwardButton->setGeometry(52, 8, 24, 22);
    m_imageButton->setGeometry(80, 3, 32, 32);
    // m_controllerView starts at the player's origin, so this geometry is also valid in the
    // player's own coordinates, the ones event() compares the pointer with.
    m_imageFrame = m_imageButton->geometry();
    const int textLeft = 116;
    const int textRight = contentsX - 6;
    // The two times share the width above the slider without overlapping; where both do not
    // fit (the minimal player) the elapsed time shows alone.
    const int available = textRight - textLeft;
    // Measured with a long sample text in the label's real font, so the widths follow the font in
    // use instead of a fixed guess.
    const int needed = QFontMetrics(m_timeLabel->font()).horizontalAdvance(QStringLiteral("-00:00:00")) + 2;
    const bool both = available >= 2 * needed + 4;
    // With both times shown, a label is 64 pixels wide, or wider if the sample text needs it. At
    // full width, a need of 55 passes the test (320 >= 114) and gives 64; at minimal width 58 <
    // 114, so the elapsed time gets all 58.
    const int labelWidth = both ? std::max(std::min(64, available / 2 - 2), needed) : available;
    m_timeLabel->setGeometry(textLeft, 2, labelWidth, 15);
    m_remainingLabel->setGeometry(textRight - labelWidth, 2, labelWidth, 15);
    m_remainingLabel->setHidden(!both);
    m_positionControl->setGeometry(textLeft, 19, textRight - textLeft, 15);
    // Lies in the same band as the slider, 7 pixels in from either end.
    m_progressIndicator->setGeometry(textLeft + 7, 24, textRight - textLeft - 14, 5);
    m_contentsButton->setGeometry(contentsX, 8, 24, 22);
    m_airplayButton->setGeometry(contentsX + 28, 8, 24, 22);
}

// Reads every text, tooltip and visibility from the model again, whichever value changed. It must
// not change the model, since the model's signals lead back here.
void BRWindowPlayerView::updateTexts() {
    m_timeLabel->setText(m_model->timeValue());
    m_remainingLabel->setText(m_model->remainingTimeValue());
    m_titleLabel->setText(m_model->title());
    m_infoTimeLabel->setText(
        QStringLiteral("%1 / %2").arg(m_model->timeValue(), m_model->remainingTimeValue()));
    m_backButton->setToolTip(m_model->skipBackwardTooltip());
    m_forwardButton->setToolTip(m_model->skipForwardTooltip());
    m_playButton->setEnabled(m_model->canPlay());
    const bool loading = m_model->isLoading();
    m_progressIndicator->setVisible(loading);
    // The model hides the artwork exactly while it is loading, so the artwork goes as the busy bar
    // appears.
    m_imageButton->setHidden(m_model->imageButtonHidden());
    // Only the image name is recorded here, as a dynamic property; the button keeps the icon it
    // got in the constructor.
    m_contentsButton->setProperty("imageName", m_model->listsButtonImage());
}

void BRWindowPlayerView::updatePlayButton() {
    // The model's image name doubles as the paused flag, so this literal must match the one in
    // playButtonImage().
    const bool paused = m_model->playButtonImage() == QLatin1String("WPPlayButton");
    m_playButton->setIcon(style()->standardIcon(paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
    m_playButton->setProperty("imageName", m_model->playButtonImage());
    m_playButton->setToolTip(m_model->playButtonTooltip());
}

// Tries the engine's current artwork first, then falls back to the placeholder and replaces that
// if the model's artwork address yields a picture. Each path that sets a picture or the
// placeholder first raises the generation, which makes requests still under way obsolete.
void BRWindowPlayerView::reloadArtwork() {
    PlaybackManager* engine = m_model->playbackManager();
    // The index and the list are announced by separate signals, so the index is checked against
    // the list before it is used.
    if (engine && engine->currentArtwork() >= 0 && engine->currentArtwork() < engine->artworks().size()) {
        const Url picture = engine->artworks().at(engine->currentArtwork()).previewItemURL;
        const QImage image(picture.toLocalFile());
        if (!image.isNull()) {
            // Raised here too, or a request started by an earlier reload could later replace this
            // picture.
            ++m_artworkGeneration;
            m_imageButton->setImage(image);
            return;
        }
    }
    // Set before any lookup, so it stays when there is no address, the picture cannot be read or a
    // request brings nothing.
    m_imageButton->setImage(BRPlayerImages::image(QStringLiteral("PodcastNoArtwork20")));
    const quint64 generation = ++m_artworkGeneration;
    const Url artwork = m_model->artworkURL();
    if (artwork.isEmpty())
        return;
    if (m_artworkRequester) {
        QPointer<BRWindowPlayerView> self(this);
        // The answer may come after the view is gone or after a newer reload. If reload 5 asked
        // and reload 6 has run since, the delivery for 5 finds 5 != 6 and is dropped.
        m_artworkRequester(artwork, kArtworkSize, this, [self, generation](const QImage& image) {
            if (self && generation == self->m_artworkGeneration && !image.isNull())
                self->m_imageButton->setImage(image);
        });
    } else if (artwork.scheme() == QLatin1String("file")) {
        // Without a requester, only a local file can be read, and it is read at once, so no
        // generation check is needed.
        const QImage image(artwork.toLocalFile());
        if (!image.isNull())
            m_imageButton->setImage(image);
    }
}

void BRWindowPlayerView::pausePlay() {
    m_model->pausePlay();
}

void BRWindowPlayerView::toggleContents() {
    if (m_contentsPopover) {
        // The click has already flipped the checkable button, so it is set back to checked to
        // match the popup that is still open.
        m_contentsButton->setChecked(true);
        return;
    }
    // A thin frame sets the popup off from the window under it.
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setFrameShape(QFrame::Box);
    popover->setLineWidth(1);
    // The selector names the frame through its object name, so the border is not inherited by the
    // panel's own widgets. The name set below must stay the same.
    popover->setStyleSheet(
        QStringLiteral("QFrame#contentsPopover { border: 1px solid rgb(170, 170, 170); }"));
    popover->setObjectName(QStringLiteral("contentsPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->resize(400, 300);
    auto* layout = new QVBoxLayout(popover);
    // One pixel on each side leaves the border visible around the panel.
    layout->setContentsMargins(1, 1, 1, 1);
    auto* panel =
        new BRPlayerContentViewController(m_model->playbackManager(), m_model->audioSession(), popover);
    panel->setHidesBezel(true);
    layout->addWidget(panel->view());
    // The watcher is a child of the popup and so lives exactly as long as it does. It is installed
    // before show() so that no Hide event is missed.
    popover->installEventFilter(new PopoverWatcher([this] { contentsPopoverDidClose(); }, popover));
    m_contentsPopover = popover;
    m_contentsPanel = panel;
    // The position is computed from the popup's size, so resize() has to come before this.
    popover->move(contentsPopoverPosition(popover->size()));
    popover->show();
    m_contentsButton->setChecked(true);
}

QPoint BRWindowPlayerView::contentsPopoverPosition(const QSize& size) const {
    // Centred on the button, above it where the screen has room, else below it.
    const QPoint top = m_contentsButton->mapToGlobal(QPoint(m_contentsButton->width() / 2, 0));
    const QPoint bottom =
        m_contentsButton->mapToGlobal(QPoint(m_contentsButton->width() / 2, m_contentsButton->height()));
    const QScreen* screen = m_contentsButton->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const int x = top.x() - size.width() / 2;
    // With the button's top at y = 100 and a 300 pixel popup, this gives 100 - 2 - 300 = -202. On
    // a screen starting at 0 that does not fit, so the popup opens below the 22 pixel button, at
    // 122 + 2 = 124.
    const int above = top.y() - 2 - size.height();
    // With no screen the rectangle is invalid, and the popup goes above the button.
    if (!available.isValid() || above >= available.top())
        return QPoint(x, above);
    return QPoint(x, bottom.y() + 2);
}

// Runs from the popup's own Hide event, so the popup must not be deleted directly here. Closing
// may already have scheduled the deletion through WA_DeleteOnClose; a second deleteLater() does no
// harm.
void BRWindowPlayerView::contentsPopoverDidClose() {
    if (m_contentsPopover) {
        m_contentsPopover->deleteLater();
        // Cleared at once because the object lives on until the event loop deletes it; until then
        // toggleContents() would take the closed popup for an open one.
        m_contentsPopover = nullptr;
    }
    m_contentsPanel = nullptr;
    m_contentsButton->setChecked(false);
}

void BRWindowPlayerView::changeOutputDevice() {
    // One item per output endpoint; the one the engine plays through is checked.
    delete m_outputMenu;
    // Built anew on each click, so the items and the check mark reflect the endpoints at that
    // moment.
    m_outputMenu = new QMenu(this);
    PlaybackManager* engine = m_model->playbackManager();
    if (engine) {
        const BRAudioEndpoint current = engine->audioEndpoint();
        for (const BRAudioEndpoint& endpoint : engine->availableAudioEndpoints()) {
            QAction* item = m_outputMenu->addAction(endpoint.displayName());
            item->setCheckable(true);
            item->setChecked(!current.isNull() && endpoint.isEqualToAudioEndpoint(current));
            // The menu stays alive after it closes, so an item could outlive the engine. The
            // endpoint is captured by value because the list being walked is temporary.
            QPointer<PlaybackManager> target(engine);
            connect(item, &QAction::triggered, this, [target, endpoint] {
                if (target)
                    target->setAudioEndpoint(endpoint);
            });
        }
    }
    const QPoint at =
        m_airplayButton->parentWidget()->mapToGlobal(QPoint(m_airplayButton->x(), m_airplayButton->y() + 2));
    // With no endpoints nothing pops up, though the empty menu remains until the next click.
    if (!m_outputMenu->isEmpty())
        m_outputMenu->popup(at);
}

// Swaps the controls and the title overlay. Showing is immediate; hiding brings the controls back
// first and then lets the overlay fade away above them, if asked to. Calls may arrive during a
// fade, so m_infoVisible holds what was last asked for, not what is on screen.
void BRWindowPlayerView::showInfo(bool show, bool animated) {
    m_infoVisible = show;
    if (show) {
        // Without an episode there is nothing to describe, so the controls stay and the flag is
        // taken back.
        if (!m_model->audioSession() || !m_model->audioSession()->episode()) {
            m_infoVisible = false;
            return;
        }
        m_controllerView->hide();
        m_infoView->setGeometry(rect());
        // Replacing the effect deletes the one from an unfinished fade together with its
        // animation, which is its child, so the overlay is fully opaque again.
        m_infoView->setGraphicsEffect(nullptr);
        m_infoView->show();
        return;
    }
    // Visible controls mean the overlay is already gone or fading; a running fade is left to
    // finish.
    if (!m_controllerView->isHidden())
        return;
    m_controllerView->show();
    if (!animated) {
        m_infoView->hide();
        return;
    }
    auto* fade = new QGraphicsOpacityEffect(m_infoView);
    m_infoView->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", fade);
    animation->setDuration(250);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    connect(animation, &QPropertyAnimation::finished, this, [this] {
        // Unless the overlay was asked back meanwhile.
        if (!m_infoVisible) {
            m_infoView->hide();
            m_infoView->setGraphicsEffect(nullptr);
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool BRWindowPlayerView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        // Hover events reach the player wherever the pointer is inside it, so the artwork's frame
        // has to be tested here.
        const bool inside = m_imageFrame.contains(static_cast<QHoverEvent*>(event)->position().toPoint());
        // Moves arrive continuously, so only crossing the frame's edge counts. Entering shows the
        // overlay at once, leaving fades it out.
        if (inside != m_pointerOnArtwork) {
            m_pointerOnArtwork = inside;
            showInfo(inside, !inside);
        }
        break;
    }
    case QEvent::HoverLeave:
        // The pointer can leave the player straight from the artwork, without a move outside the
        // frame first.
        if (m_pointerOnArtwork) {
            m_pointerOnArtwork = false;
            showInfo(false, true);
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}
