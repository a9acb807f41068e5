/*
 * Shows one episode or one feed: a header with title, date, status and artwork above a web page
 * built from its notes and facts. setRepresentedObject takes the object, loadWebContent turns it
 * into HTML and refreshes the header, and later changes of the object go to updateHeader alone.
 * Links in the page come back through handlers: the program's own time links start playback,
 * others are handed to openURL. The web view is made only when there is something to show, so code
 * here has to work without a view, header or web view.
 */
#include "BRShowNotesViewController.h"

#include "BRApplication.h"
#include "BRArtworkSource.h"
#include "BRDurationValueTransformer.h"
#include "BREpisodeServices.h"
#include "BRFilterBar.h"
#include "BRParserString.h"
#include "BRPlaybackDurationValueTransformer.h"
#include "BRPubdateValueTransformer.h"
#include "BRQuickLookPanel.h"
#include "BRRemainingDurationValueTransformer.h"
#include "BRSharingManager.h"
#include "BRShowNotesImageButton.h"
#include "BRToolbar.h"
#include "CDCategory.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheManagerNotifications.h"
#include "ContextMenu.h"
#include "DirectorySettings.h"
#include "FeedHTML.h"
#include "FeedText.h"
#include "FeedWebPage.h"
#include "HVString.h"
#include "HVURL.h"
#include "LocaleNames.h"
#include "Localization.h"
#include "MainWindowLogging.h"
#include "MainWindowSettings.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObjectsChange.h"
#include "PlaybackManager.h"
#include "UserDefaults.h"
#include "ValueTransformer.h"
#include "WindowSharing.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineView>

#include <algorithm>

using FeedHTML::escaped;

namespace {

// The height has to hold the fixed positions in layoutSubviews, whose lowest row, the buttons,
// starts at 84.
constexpr int kHeaderHeight = 118;
constexpr int kArtworkSize = 72;
// This scheme and the host below are also spelled out in the links that episodeContentAsHTML
// writes. Both places have to change together, or time links are no longer recognised when
// clicked.
const QString kDelegateScheme = QStringLiteral("delegate");
const QString kTimecodeHost = QStringLiteral("play-chapter-timecode");
// The store's affiliate token and campaign, added to store links that open a new window.
const QString kAffiliateQuery = QStringLiteral("at=49hTm2&ct=brimlet-mac");

// The value goes in as HTML, so callers escape plain text first. Both arguments are filled in by
// one arg call, which leaves a "%1" or "%2" inside a value as it is; two chained calls would
// replace it.
QString factRow(const QString& label, const QString& value) {
    return QStringLiteral("<tr><td class=\"label\" valign=\"top\">%1</td><td valign=\"top\">%2</td></tr>")
        .arg(label, value);
}

QString linkedFactRow(const QString& label, const QString& target, const QString& text) {
    return QStringLiteral("<tr><td class=\"label\" valign=\"top\">%1</td><td valign=\"top\"><a "
                          "href=\"%2\">%3</a></td></tr>")
        .arg(label, target, text);
}

// Both values are escaped here, unlike in factRow, so callers pass them as plain text.
QString ownerRow(const QString& email, const QString& owner) {
    return QStringLiteral("<tr><td class=\"label\" valign=\"top\">%1</td><td valign=\"top\"><a "
                          "href=\"mailto:%2\">%3</a></td></tr>")
        .arg(ls(QStringLiteral("Owner")), escaped(email), escaped(owner));
}

// Language and country facts: names in the facts' locale, none for a code without a name.
void addLocaleRows(QString& html, const CDFeed* feed, const QString& locale) {
    // An episode can be without a feed, and then it has no language or country rows.
    if (!feed)
        return;
    const QString language = LocaleNames::displayLanguageName(feed->language(), locale);
    if (!language.isEmpty())
        html += factRow(ls(QStringLiteral("Language")), escaped(language));
    const QString country = LocaleNames::displayCountryName(feed->country(), locale);
    if (!country.isEmpty())
        html += factRow(ls(QStringLiteral("Country")), escaped(country));
}

// A transformer registered under the name wins; the fallback serves when there is none. Callers
// pass a temporary as the fallback, which lives until the call has returned, so the reference must
// not be kept.
QString transformed(const QString& name, const QVariant& value, const ValueTransformer& fallback) {
    const ValueTransformer* transformer = ValueTransformer::valueTransformerForName(name);
    return (transformer ? transformer : &fallback)->transformedValue(value).toString();
}

// The cast fixes the pointer type stored in the variant as ManagedObject, the base class, and not
// CDEpisode.
QVariant episodeValue(CDEpisode* episode) {
    return QVariant::fromValue(static_cast<ManagedObject*>(episode));
}

// A replacement template's own characters ("$", "\") in a value that goes into it literally.
QString literalInTemplate(const QString& text) {
    // Each of the two characters gets a backslash in front, so "a$1" becomes "a\$1" and is not
    // read as a reference to the first group.
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString twitterProfileSite() {
    QString site = MainWindowSettings::twitterProfileURL();
    // The link template adds its own slash before the user name, so all trailing ones are removed
    // here.
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site;
}

// The played marker: a full dot for an unplayed episode, a half one for a started episode.
QPixmap consumeIndicatorImage(const QString& name) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x3b, 0x82, 0xd6);
    // The ring is drawn for both markers, so the half dot keeps a full outline. With a pen one
    // wide, a circle from 1.5 to 10.5 covers whole pixels from 1 to 11.
    painter.setPen(QPen(blue, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    // Pie angles count in sixteenths of a degree, counter-clockwise from three o'clock: a start of
    // 90 and a span of 180 degrees fill the left half.
    if (name == QLatin1String("ConsumeFull"))
        painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    else
        painter.drawPie(QRectF(1.5, 1.5, 9, 9), 90 * 16, 180 * 16);
    return pixmap;
}

// The web view that asks the pane for its context menu.
class ShowNotesWebView : public QWebEngineView {
public:
    ShowNotesWebView(BRShowNotesViewController* controller, QWidget* parent)
        : QWebEngineView(parent), m_controller(controller) {}

protected:
    // Replaces the web view's own handling: the clicked element is described to the controller,
    // which chooses between no menu, the standard one and its own. The base class is not called,
    // so a choice of None really shows nothing.
    void contextMenuEvent(QContextMenuEvent* event) override {
        QWebEngineContextMenuRequest* request = lastContextMenuRequest();
        if (!request || !m_controller)
            return;
        // The request belongs to the web engine, so what the controller needs is copied out of it
        // into a plain value.
        BRShowNotesViewController::Element element;
        element.linkURL = request->linkUrl();
        element.linkText = request->linkText();
        element.isImage = request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage;
        element.hasSelection = !request->selectedText().isEmpty();
        QMenu* menu = nullptr;
        switch (m_controller->contextMenuForElement(element, &menu)) {
        case BRShowNotesViewController::MenuChoice::None:
            return;
        case BRShowNotesViewController::MenuChoice::Default:
            menu = createStandardContextMenu();
            break;
        case BRShowNotesViewController::MenuChoice::Own:
            break;
        }
        if (menu)
            ContextMenu::popUp(menu, event->pos(), this);
    }
    // Nothing can be dropped into the notes.
    void dragEnterEvent(QDragEnterEvent* event) override { event->ignore(); }
    void dropEvent(QDropEvent* event) override { event->ignore(); }

private:
    // A guarded pointer, because the view can still be in a window after the controller has gone;
    // the menu handler checks it.
    QPointer<BRShowNotesViewController> m_controller;
};

} // namespace

BRShowNotesView::BRShowNotesView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BRShowNotesViewController"));
    // The space bar plays or pauses in this pane, web text or not.
    setProperty("brShowNotesPane", true);
}

// The event is only announced here and still goes on to QWidget, which has its own work to do on a
// screen change.
bool BRShowNotesView::event(QEvent* event) {
    if (event->type() == QEvent::ScreenChangeInternal)
        Q_EMIT screenChanged();
    return QWidget::event(event);
}

void BRShowNotesView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

// The header's children have fixed geometry and no layout, so the controller has to place them
// again after each resize.
void BRShowNotesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Q_EMIT resized();
}

BRShowNotesViewController::BRShowNotesViewController(const BRWindowPorts& ports, QObject* parent)
    : BRMainViewController(parent), m_openURL([](const QUrl& url) { WebLinkPolicy::openExternally(url); }),
      m_ports(ports) {
    setObjectName(QStringLiteral("BRShowNotesViewController"));
    // These observers can fire before the view is loaded; updateHeader then returns at once
    // because there is no header.
    NotificationCenter::defaultCenter().addObserver(this,
                                                    kSharingManagerDidChangeServiceAvailabilityNotification,
                                                    [this](const Notification&) { updateHeader(); });
    NotificationCenter::defaultCenter().addObserver(this, CacheManagerNotifications::kDidFinishCachingEpisode,
                                                    [this](const Notification&) {
                                                        if (episode())
                                                            updateHeader();
                                                    });
    // The notes' search marks follow the search field, also when it is cleared.
    NotificationCenter::defaultCenter().addObserver(
        this, BRFilterBar::DidChangeFilterNotification, [this](const Notification&) {
            // Other filter changes arrive here too. Comparing with the query the page was built
            // with avoids a reload that would change nothing. Only episode notes carry marks, so a
            // shown feed is left alone.
            if (isViewLoaded() && episode() && searchMarkQuery() != m_markedQuery)
                loadWebContent();
        });
    // The title of the play button depends on the kind of network for an episode that is not
    // cached.
    if (BRApplication* application = BRApplication::sharedApplication())
        connect(application, &BRApplication::networkAccessTechnologyChanged, this,
                [this] { updatePlayButton(); });
}

BRShowNotesViewController::~BRShowNotesViewController() {
    // The view can outlive its controller inside a window that goes later.
    if (m_page) {
        // These handlers hold a bare pointer to this controller. They are plain functions and not
        // Qt connections, so nothing else would clear them when the controller goes.
        m_page->setLinkClickedHandler({});
        m_page->setNewWindowHandler({});
    }
    if (m_view) {
        disconnect(m_view.data(), nullptr, this, nullptr);
    }
    if (BRArtworkSource* artwork = m_ports.artwork)
        artwork->cancelImageCacheOperationsWithSender(this);
}

// The shown object is held once, as its base class. This and feed() tell the kind by a cast and
// give null for the other kind or for no object, which is how the rest of the class branches.
CDEpisode* BRShowNotesViewController::episode() const {
    return dynamic_cast<CDEpisode*>(m_representedObject);
}

CDFeed* BRShowNotesViewController::feed() const {
    return dynamic_cast<CDFeed*>(m_representedObject);
}

// Null is allowed and empties the pane. The same object again does nothing, so this cannot be used
// to force a reload.
void BRShowNotesViewController::setRepresentedObject(ManagedObject* object) {
    if (object == m_representedObject)
        return;
    m_representedObject = object;
    // The header follows the shown object's changes (played state, position, a finished
    // download), as its context announces them.
    ManagedObjectContext* context = object ? object->managedObjectContext() : nullptr;
    // Objects of the same context share one connection. It is replaced only when the context
    // differs, since a second connection would refresh the header twice for each change.
    if (context != m_observedContext) {
        if (m_observedContext)
            disconnect(m_observedContext, &ManagedObjectContext::objectsDidChange, this, nullptr);
        m_observedContext = context;
        if (context)
            connect(context, &ManagedObjectContext::objectsDidChange, this,
                    &BRShowNotesViewController::representedObjectsChanged);
    }
    // The hovered link belonged to the old page; its text would otherwise hide the new object's
    // status.
    m_linkStatusText.clear();
    if (isViewLoaded())
        loadWebContent();
    Q_EMIT representedObjectChanged();
    Q_EMIT statusTextChanged();
}

// A deleted object is shown no more.
void BRShowNotesViewController::representedObjectsChanged(const ObjectsChange& change) {
    // Only the header is refreshed for an update. The notes stay as loaded, so a changing play
    // position does not reload the page under the reader.
    if (!m_representedObject)
        return;
    // Deletion is tested first, so that a deleted object's values are not read for the header.
    // Setting null also drops the connection this call came through, which Qt permits during a
    // signal.
    if (change.deleted.contains(m_representedObject))
        setRepresentedObject(nullptr);
    else if (change.updated.contains(m_representedObject) || change.inserted.contains(m_representedObject))
        updateHeader();
}

void BRShowNotesViewController::setPlaybackManager(PlaybackManager* engine) {
    // The old engine is cut off first, or its artwork changes would still reach this pane. Null is
    // allowed and leaves no engine.
    if (m_engine)
        disconnect(m_engine, nullptr, this, nullptr);
    m_engine = engine;
    if (engine) {
        connect(engine, &PlaybackManager::currentArtworkChanged, this, [this] { updateImage(); });
        connect(engine, &PlaybackManager::readyChanged, this, [this] { updateImage(); });
    }
}

// MARK: - Values

QString BRShowNotesViewController::title() const {
    if (CDEpisode* e = episode()) {
        // Without a feed the title is cleaned against an empty feed title.
        CDFeed* f = e->feed();
        return e->cleanTitleUsingFeedTitle(f ? f->title() : QString());
    }
    if (CDFeed* f = feed())
        return f->title();
    return {};
}

QString BRShowNotesViewController::subtitle() const {
    // The second line names where the object comes from: the feed's title for an episode, the
    // author for a feed.
    if (CDEpisode* e = episode())
        return e->feed() ? e->feed()->title() : QString();
    if (CDFeed* f = feed())
        return f->author();
    return {};
}

QString BRShowNotesViewController::pubDate() const {
    if (CDEpisode* e = episode())
        return transformed(QStringLiteral("BRPubdateValueTransformer"), e->pubDate(),
                           BRPubdateValueTransformer());
    // The date field serves a feed as well, showing its website, or nothing when it has none.
    if (CDFeed* f = feed())
        return f->linkURL().isEmpty() ? QString() : prettyString(f->linkURL());
    return {};
}

QString BRShowNotesViewController::durationString() const {
    CDEpisode* e = episode();
    return e ? transformed(QStringLiteral("BRDurationValueTransformer"), episodeValue(e),
                           BRDurationValueTransformer())
             : QString();
}

QString BRShowNotesViewController::playTimeLeftString() const {
    CDEpisode* e = episode();
    return e ? transformed(QStringLiteral("BRRemainingDurationValueTransformer"), episodeValue(e),
                           BRRemainingDurationValueTransformer())
             : QString();
}

QString BRShowNotesViewController::fileSizeString() const {
    CDEpisode* e = episode();
    if (!e)
        return {};
    // The size stated by the medium is only the starting point. For a cached episode the size of
    // the file on disk replaces it, provided that the file exists.
    CDMedium* medium = e->preferedMedium();
    qint64 size = medium ? medium->byteSize() : 0;
    BREpisodeServices* services = m_ports.episodes;
    if (services && services->episodeIsCached(e, true)) {
        const QFileInfo file(services->URLForCachedEpisode(e).toLocalFile());
        if (file.exists())
            size = file.size();
    }
    // An unknown size gives no text instead of "0 bytes", and statusText then leaves the part out.
    if (size <= 0)
        return {};
    // SI units count in thousands: 12345678 bytes come out as 12.3 MB, with the decimal sign of
    // the user's locale.
    return QLocale().formattedDataSize(size, 1, QLocale::DataSizeSIFormat);
}

QString BRShowNotesViewController::statusText() const {
    // A hovered link takes the place of the episode's status. Since updateHeader also reads the
    // text from here, a header refresh during hovering keeps it.
    if (!m_linkStatusText.isEmpty())
        return m_linkStatusText;
    CDEpisode* e = episode();
    if (!e)
        return {};
    QStringList parts;
    const QString duration = durationString();
    if (!duration.isEmpty())
        parts << duration;
    const QString left = playTimeLeftString();
    // The time left is dropped for a played episode, and also when it reads the same as the
    // duration, where it would only repeat it.
    if (!e->consumed() && !left.isEmpty() && left != duration)
        parts << ls(QStringLiteral("%@ left")).replace(QLatin1String("%@"), left);
    const QString size = fileSizeString();
    if (!size.isEmpty())
        parts << size;
    return parts.join(QStringLiteral(", "));
}

void BRShowNotesViewController::setLinkStatusText(const QString& text) {
    // Without this test an unchanged text would still cause a new layout and a signal.
    if (text == m_linkStatusText)
        return;
    m_linkStatusText = text;
    updateStatusField();
    Q_EMIT statusTextChanged();
}

QString BRShowNotesViewController::playButtonTitle() const {
    CDEpisode* e = episode();
    if (!e)
        return {};
    BREpisodeServices* services = m_ports.episodes;
    QString title;
    // A cached episode can be started on any connection: "Continue" if it is unplayed with a
    // position above 0, otherwise "Start". One that is not cached gets "Stream" from network value
    // 3 on, and no title below that or without an application object.
    if (services && services->episodeIsCached(e, true)) {
        title = !e->consumed() && e->position() > 0 ? QStringLiteral("Continue") : QStringLiteral("Start");
    } else {
        BRApplication* application = BRApplication::sharedApplication();
        if (application && application->networkAccessTechnology() >= 3)
            title = QStringLiteral("Stream");
    }
    return title.isEmpty() ? QString() : ls(title).toUpper();
}

// MARK: - HTML

QString BRShowNotesViewController::documentHTML(const QString& content) {
    QFile file(QStringLiteral(":/InfoDescriptionTemplate.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString document = QString::fromUtf8(file.readAll());
    // One pass over the template, so a placeholder written in the notes stays text.
    QString out;
    out.reserve(document.size() + content.size());
    const QString contentMark = QStringLiteral("###CONTENT###");
    const QString buttonsMark = QStringLiteral("###BUTTONS###");
    qsizetype i = 0;
    while (i < document.size()) {
        if (QStringView(document).mid(i).startsWith(contentMark)) {
            out += content;
            i += contentMark.size();
        } else if (QStringView(document).mid(i).startsWith(buttonsMark)) {
            // The buttons mark is skipped and nothing is put in its place.
            i += buttonsMark.size();
        } else {
            out += document.at(i++);
        }
    }
    return out;
}

QString BRShowNotesViewController::episodeContentAsHTML() const {
    CDEpisode* e = episode();
    if (!e)
        return {};
    CDFeed* f = e->feed();
    const QString notes = e->cleanedShowNotes();
    QString html = QStringLiteral("<div id=\"description\">");
    if (!notes.isNull()) {
        // Notes of an episode without a medium, or of fewer than eight characters, go in
        // unchanged, with no time links and no search marks.
        if (!e->preferedMedium() || notes.size() < 8) {
            html += notes;
        } else {
            QString text = notes;
            // Each step works on the text the previous one left; a step that fails leaves it.
            auto step = [&text](const QString& pattern, const QString& replacement) {
                const QString replaced = stringByReplacingOccurrencesOfRegex(text, pattern, replacement);
                // A null string is the sign of a pattern that failed. An empty one counts as a
                // result and is taken over.
                if (replaced.isNull()) {
                    qCCritical(lcMainWindow).noquote() << "show notes: pattern not usable:" << pattern;
                    return false;
                }
                text = replaced;
                return true;
            };
            // Every replacement makes the text longer, so an equal size after the first step means
            // that it found no time with hours.
            const qsizetype before = text.size();
            // The part after the time requires a "<" or the end of the text before any ">", which
            // keeps times inside a tag, such as in an address, from being linked. "1:02:03" links
            // to a path ending in /1:02:03.
            bool ok = step(QStringLiteral("(\\d{1,2}:\\d{2}:\\d{2})(?=[^>]*(<|$))"),
                           QStringLiteral("<a href=\"delegate://play-chapter-timecode/$1\">$1</a>"));
            // Times without hours are linked only when none with hours was found, as this pattern
            // would also match the "01:02" in an already linked "01:02:03". The added "00:" makes
            // "12:34" into 00:12:34; without it timeCodeSeconds would take 12 for hours.
            if (ok && text.size() == before)
                ok = step(QStringLiteral("(\\d{2}:\\d{2})(?=[^>]*(<|$))"),
                          QStringLiteral("<a href=\"delegate://play-chapter-timecode/00:$1\">$1</a>"));
            // White space is required before the "@", so the one inside a mail address is not
            // linked.
            if (ok)
                ok = step(QStringLiteral("(?!<a.*?>)(\\s)@([\\w\\d]+)(?!</a>)"),
                          QStringLiteral("$1<a href=\"%1/$2\">@$2</a>")
                              .arg(literalInTemplate(escaped(twitterProfileSite()))));
            const QString query = searchMarkQuery();
            // The marks come last, so that the tags they add do not disturb the patterns above. In
            // text with tags a match has to begin behind a ">" with no "<" skipped, which leaves
            // attributes alone. The group around the query opens before any group inside it, so
            // $2, or $1 in plain text, is the whole match whatever the user typed.
            if (ok && !query.isEmpty()) {
                // The query is the user's own pattern; one that does not compile marks nothing.
                if (text.contains(QLatin1Char('<')))
                    step(QStringLiteral("(?<=\\>)([^<]*)(%1)").arg(query), QStringLiteral("$1<sr>$2</sr>"));
                else
                    step(QStringLiteral("(%1)").arg(query), QStringLiteral("<sr>$1</sr>"));
            }
            html += text;
        }
    }
    // Dates and names follow the locale of the program's texts, so that the values match their
    // labels.
    const QString locale = localizedLocaleIdentifier();
    html += QStringLiteral("<table id=\"info\">");
    if (!e->title().isEmpty())
        html += factRow(ls(QStringLiteral("Title")), escaped(e->title()));
    if (!e->author().isEmpty())
        html += factRow(ls(QStringLiteral("Author")), escaped(e->author()));
    const QString date = LocaleNames::longDateShortTime(e->pubDate(), locale);
    if (!date.isEmpty())
        html += factRow(ls(QStringLiteral("Pubdate")), escaped(date));
    addLocaleRows(html, f, locale);
    if (f && !f->copyright().isEmpty())
        html += factRow(ls(QStringLiteral("Copyright")), escaped(f->copyright()));
    // The row shows the name and links to the address, so it needs both.
    if (f && !f->ownerEmail().isEmpty() && !f->owner().isEmpty())
        html += ownerRow(f->ownerEmail(), f->owner());
    html += QStringLiteral("</table></div>");
    return html;
}

QString BRShowNotesViewController::feedContentAsHTML() const {
    CDFeed* f = feed();
    if (!f)
        return {};
    // The longer of the two texts is shown, and the full text if they are equally long: a summary
    // of 120 characters wins over a full text of 80.
    const QString description = f->summary().size() > f->fulltext().size() ? f->summary() : f->fulltext();
    QString html = QStringLiteral("<div id=\"description\">");
    if (!description.isNull())
        html += cleanShowNotes(description);
    html += QStringLiteral("<table id=\"info\">");
    if (!f->title().isEmpty())
        html += factRow(ls(QStringLiteral("Title")), escaped(f->title()));
    // Publishers often repeat themselves, so a subtitle equal to the title or to the description
    // shown above gets no row.
    if (!f->subtitle().isEmpty() && f->subtitle() != f->title() && f->subtitle() != description)
        html += factRow(ls(QStringLiteral("Subtitle")), escaped(f->subtitle()));
    // The label stands only beside the first category that yields a row; the others get an empty
    // label cell. The flag drops after a row is written, so a skipped category does not use up the
    // label.
    bool first = true;
    for (CDCategory* category : f->categories()) {
        if (!category)
            continue;
        const QString name = escaped(ls(category->title()));
        const QString value = category->parent()
                                  ? QStringLiteral("%1 <div class=\"category_arrow\">\u203A</div> %2")
                                        .arg(escaped(ls(category->parent()->title())), name)
                                  : name;
        if (value.isEmpty())
            continue;
        html += factRow(first ? ls(QStringLiteral("Category")) : QString(), value);
        first = false;
    }
    addLocaleRows(html, f, localizedLocaleIdentifier());
    if (!f->linkURL().isEmpty())
        html += linkedFactRow(ls(QStringLiteral("Website")), escaped(f->linkURL().string()),
                              escaped(prettyString(f->linkURL())));
    if (!f->copyright().isEmpty())
        html += factRow(ls(QStringLiteral("Copyright")), escaped(f->copyright()));
    if (!f->ownerEmail().isEmpty() && !f->owner().isEmpty())
        html += ownerRow(f->ownerEmail(), f->owner());
    // In the user's own locale, unlike the other facts.
    const QString updated =
        LocaleNames::longDateShortTime(f->lastUpdate(), LocaleNames::currentLocaleIdentifier());
    if (!updated.isEmpty())
        html += factRow(ls(QStringLiteral("Last Update")), escaped(updated));
    html += QStringLiteral("</table></div>");
    return html;
}

// MARK: - Links

std::optional<qint64> BRShowNotesViewController::timeCodeSeconds(const QString& path) {
    // The code is what follows the last slash: /01:02:03 gives 3600 + 120 + 3 = 3723 seconds. An
    // empty code gives no value, while a code that is not a number gives 0.
    const QString code = path.section(QLatin1Char('/'), -1);
    if (code.isEmpty())
        return std::nullopt;
    const QStringList parts = code.split(QLatin1Char(':'));
    // Each part as the feed reader reads clock parts: bounded, a part that is no number is 0.
    const qint64 h = std::max<qint64>(0, leadingInteger(parts.value(0)));
    const qint64 m = std::max<qint64>(0, leadingInteger(parts.value(1)));
    const qint64 s = std::max<qint64>(0, leadingInteger(parts.value(2)));
    return h * 3600 + m * 60 + s;
}

QUrl BRShowNotesViewController::affiliateURL(const QUrl& url) {
    QString text = url.toString(QUrl::FullyEncoded);
    QString fragment;
    // The fragment is cut off before the query is looked for, since a "?" inside a fragment does
    // not begin a query.
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        fragment = text.mid(hash);
        text.truncate(hash);
    }
    const qsizetype question = text.indexOf(QLatin1Char('?'));
    // The link's own query is replaced, not extended: /a?x=1#top keeps /a and #top around the
    // affiliate query.
    if (question >= 0)
        text.truncate(question);
    return QUrl(text + QLatin1Char('?') + kAffiliateQuery + fragment, QUrl::StrictMode);
}

// Links from the page, new windows and the menu all leave through here, so the policy is applied
// once for all of them. A link it refuses is dropped silently.
void BRShowNotesViewController::openURL(const QUrl& url) {
    if (m_openURL && WebLinkPolicy::opensExternally(url))
        m_openURL(url);
}

void BRShowNotesViewController::linkClicked(const QUrl& url) {
    if (url.scheme() == kDelegateScheme)
        processDelegateLink(url);
    else
        openURL(url);
}

void BRShowNotesViewController::newWindowRequested(const QUrl& url) {
    const QString storeHost = DirectorySettings::storeWebHost();
    // A link without a host, such as a mail link, would compare equal to an unset store host,
    // hence the test for an empty one.
    if (!storeHost.isEmpty() && caseInsensitiveEquals(url.host(), storeHost))
        openURL(affiliateURL(url));
    else
        openURL(url);
}

void BRShowNotesViewController::processDelegateLink(const QUrl& url) {
    // Other hosts under the program's scheme are ignored; they are not passed on to the browser.
    if (url.host() != kTimecodeHost)
        return;
    CDEpisode* e = episode();
    const std::optional<qint64> seconds = timeCodeSeconds(url.path());
    BREpisodeServices* services = m_ports.episodes;
    if (e && seconds && services)
        services->playEpisode(e, double(*seconds));
}

void BRShowNotesViewController::mouseDidMoveOverLink(const QUrl& url) {
    if (url.isEmpty()) {
        setLinkStatusText(QString());
        return;
    }
    // The program's own links say what they do, never their address.
    if (url.scheme().compare(kDelegateScheme, Qt::CaseInsensitive) == 0) {
        // The same parser serves hovering and clicking, so the text names the position that
        // playback will start from: /00:12:34 is 754 seconds in both. A link without a time shows
        // nothing.
        const std::optional<qint64> seconds =
            url.host() == kTimecodeHost ? timeCodeSeconds(url.path()) : std::nullopt;
        const QString format = ls(QStringLiteral("Play from %@"));
        setLinkStatusText(
            seconds ? QString(format).replace(
                          QLatin1String("%@"),
                          BRPlaybackDurationValueTransformer().transformedValue(*seconds).toString())
                    : QString());
        return;
    }
    const bool mail = url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
    const QString format = ls(mail ? QStringLiteral("Mail to '%@'") : QStringLiteral("Go to '%@'"));
    setLinkStatusText(QString(format).replace(QLatin1String("%@"), prettyString(Url(url.toString()))));
}

BRShowNotesViewController::MenuChoice BRShowNotesViewController::contextMenuForElement(const Element& element,
                                                                                       QMenu** menu) {
    *menu = nullptr;
    // Links are tested before the selection, so a link inside selected text gets the link menu.
    // The caller receives a menu without a parent, and only for the choice Own.
    if (!element.linkURL.isEmpty()) {
        // The program's own links have no address worth opening or copying, and linked images get
        // no menu either.
        if (element.linkURL.scheme().compare(kDelegateScheme, Qt::CaseInsensitive) == 0 || element.isImage)
            return MenuChoice::None;
        const QUrl url = element.linkURL;
        auto* own = new QMenu;
        const bool mail = url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
        QAction* open =
            own->addAction(ls(mail ? QStringLiteral("Send Email…") : QStringLiteral("Open in Browser")));
        open->setData(url);
        // Only links that may leave the application can be opened.
        open->setEnabled(WebLinkPolicy::opensExternally(url));
        connect(open, &QAction::triggered, this, [this, url] { openInBrowser(url); });
        QAction* copy = own->addAction(ls(QStringLiteral("Copy Link")));
        copy->setData(url);
        connect(copy, &QAction::triggered, this, [this, url] { copyLink(url); });
        if (WindowSharing* sharing = m_sharing.get()) {
            sharing->setLinkURL(Url(url.toString()));
            sharing->setLinkTitle(element.linkText);
            // The submenu is a child of the link menu, so it goes with it even when it stays empty
            // and is not added.
            auto* share = new QMenu(ls(QStringLiteral("Share")), own);
            appendSharingItems(share, {3, 1, 4, 5}, WindowSharing::LinkItems);
            if (!share->isEmpty()) {
                own->addSeparator();
                own->addMenu(share);
                own->addSeparator();
            }
        }
        *menu = own;
        return MenuChoice::Own;
    }
    if (element.hasSelection)
        return MenuChoice::Default;
    auto* own = new QMenu;
    appendSharingItems(own, {}, WindowSharing::EpisodeItems);
    // An empty menu is deleted here, because a caller that is told None does not look for one.
    if (own->isEmpty()) {
        delete own;
        return MenuChoice::None;
    }
    *menu = own;
    return MenuChoice::Own;
}

// The kind arrives as an int and is cast back to the menu kind without a check, so callers have to
// pass one of its values.
void BRShowNotesViewController::appendSharingItems(QMenu* menu, const QList<int>& groups, int kind) {
    WindowSharing* sharing = m_sharing.get();
    if (!sharing)
        return;
    for (const SharingMenuItem& item :
         sharing->sharingMenuForGroups(groups, static_cast<WindowSharing::MenuKind>(kind))) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.title);
        // The item is captured by value: the list it comes from is gone long before the user picks
        // an action.
        connect(action, &QAction::triggered, this, [item] { item.share(); });
    }
}

// Separators do not count, so the share button stays disabled when there would be nothing to
// choose.
bool BRShowNotesViewController::hasSharingItems() const {
    WindowSharing* sharing = m_sharing.get();
    if (!sharing)
        return false;
    const QList<SharingMenuItem> items =
        sharing->sharingMenuForGroups({}, episode() ? WindowSharing::EpisodeItems : WindowSharing::FeedItems);
    return std::any_of(items.begin(), items.end(),
                       [](const SharingMenuItem& item) { return !item.separator; });
}

void BRShowNotesViewController::openInBrowser(const QUrl& url) {
    openURL(url);
}

void BRShowNotesViewController::copyLink(const QUrl& url) {
    // The clipboard takes ownership of the data. The link goes in both as an address and as text,
    // so that plain text fields can paste it too.
    auto* data = new QMimeData;
    data->setUrls({url});
    data->setText(url.toString(QUrl::FullyEncoded));
    QApplication::clipboard()->setMimeData(data);
}

// MARK: - Buttons

void BRShowNotesViewController::startPlaying() {
    CDEpisode* e = episode();
    BREpisodeServices* services = m_ports.episodes;
    if (e && services)
        services->playEpisode(e, 0);
}

QMenu* BRShowNotesViewController::shareMenu() {
    auto* menu = new QMenu;
    if (WindowSharing* sharing = m_sharing.get()) {
        // The sharing code is told where the notes are, with the rectangle in the coordinates of
        // the window. Before the first page there is no web view, and an empty map replaces any
        // older one.
        QVariantMap hostInfo;
        if (m_webview) {
            hostInfo.insert(QStringLiteral("view"), QVariant::fromValue(static_cast<QObject*>(m_webview)));
            hostInfo.insert(QStringLiteral("rect"),
                            QRect(m_webview->mapTo(m_webview->window(), QPoint(0, 0)), m_webview->size()));
        }
        sharing->setHostInfo(hostInfo);
        appendSharingItems(menu, {}, episode() ? WindowSharing::EpisodeItems : WindowSharing::FeedItems);
    }
    // The menu has no parent and can be empty; shareEpisode deletes it in that case.
    return menu;
}

void BRShowNotesViewController::shareEpisode() {
    if (!shareButtonEnabled() || !m_shareButton)
        return;
    QMenu* menu = shareMenu();
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    // The menu opens 4 pixels below the button. The point is in the coordinates of the button's
    // parent, so the parent is passed along with it.
    const QPoint at(m_shareButton->x(), m_shareButton->y() + m_shareButton->height() + 4);
    ContextMenu::popUp(menu, at, m_shareButton->parentWidget());
}

void BRShowNotesViewController::showImage() {
    BRQuickLookPanel::toggleSharedPreviewPanel();
}

// MARK: - View

QWidget* BRShowNotesViewController::loadView() {
    m_view = new BRShowNotesView;
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(m_view);
    m_header->setObjectName(QStringLiteral("showNotesHeader"));
    m_header->setFixedHeight(kHeaderHeight);
    m_titleField = new QLabel(m_header);
    m_titleField->setObjectName(QStringLiteral("titleField"));
    // Titles and authors come from feeds; as plain text a tag in them is shown as written and not
    // rendered.
    m_titleField->setTextFormat(Qt::PlainText);
    QFont titleFont = m_titleField->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    m_titleField->setFont(titleFont);
    m_authorField = new QLabel(m_header);
    m_authorField->setObjectName(QStringLiteral("authorField"));
    m_authorField->setTextFormat(Qt::PlainText);
    m_consumeIndicatorImageView = new QLabel(m_header);
    m_consumeIndicatorImageView->setObjectName(QStringLiteral("consumeIndicatorImageView"));
    m_pubdateTextField = new QLabel(m_header);
    m_pubdateTextField->setObjectName(QStringLiteral("pubdateTextField"));
    m_pubdateTextField->setTextFormat(Qt::PlainText);
    m_durationTextField = new QLabel(m_header);
    m_durationTextField->setObjectName(QStringLiteral("durationTextField"));
    m_durationTextField->setTextFormat(Qt::PlainText);
    for (QLabel* small : {m_authorField, m_pubdateTextField, m_durationTextField})
        small->setStyleSheet(QStringLiteral("color: #666;"));
    m_imageButton = new BRShowNotesImageButton(m_header);
    m_imageButton->setObjectName(QStringLiteral("imageButton"));
    m_imageButton->setToolTip(ls(QStringLiteral("Quick Look")));
    connect(m_imageButton, &QAbstractButton::clicked, this, [this] { showImage(); });
    m_playButton = new QPushButton(m_header);
    m_playButton->setObjectName(QStringLiteral("playButton"));
    connect(m_playButton, &QPushButton::clicked, this, [this] { startPlaying(); });
    m_shareButton = new QPushButton(ls(QStringLiteral("Share")), m_header);
    m_shareButton->setObjectName(QStringLiteral("shareButton"));
    connect(m_shareButton, &QPushButton::clicked, this, [this] { shareEpisode(); });
    layout->addWidget(m_header);

    // The web view takes this place once there is something to show: a web page starts the web
    // engine and its helper processes, which an empty pane does not need.
    m_webviewPlace = new QWidget(m_view);
    layout->addWidget(m_webviewPlace, 1);

    auto* bar = new BRToolbar(m_view);
    bar->setFixedHeight(23);
    bar->setLeftDividerVisible(true);
    layout->addWidget(bar);
    setToolbar(bar);

    connect(m_view, &BRShowNotesView::resized, this, [this] { layoutSubviews(); });
    // The artwork is fetched for the screen's scale: on another screen it is fetched again.
    connect(m_view, &BRShowNotesView::screenChanged, this, [this] { updateImage(); });
    localize(m_view);
    // This fills the labels and buttons, so it has to follow their creation. An object set before
    // the view existed is shown by this call.
    loadWebContent();
    return m_view;
}

QString BRShowNotesViewController::searchMarkQuery() {
    // The main filter bar is asked on every call, and without one there is no query.
    BRFilterBar* filterBar = BRFilterBar::mainFilterBar();
    const QString query = filterBar ? filterBar->searchQuery() : QString();
    // White space alone is no search worth marking: it would mark every gap between words.
    return query.trimmed().isEmpty() ? QString() : query;
}

void BRShowNotesViewController::makeWebView() {
    m_webview = new ShowNotesWebView(this, m_view);
    m_webview->setObjectName(QStringLiteral("webview"));
    m_webview->setAcceptDrops(false);
    // The page is a child of the web view and goes with it. The handlers are set before the page
    // is attached, so no click can arrive without them.
    m_page = new FeedWebPage(true, m_webview);
    m_page->setLinkClickedHandler([this](const QUrl& url) { linkClicked(url); });
    m_page->setNewWindowHandler([this](const QUrl& url) { newWindowRequested(url); });
    m_webview->setPage(m_page);
    connect(m_page, &QWebEnginePage::linkHovered, this,
            [this](const QString& url) { mouseDidMoveOverLink(url.isEmpty() ? QUrl() : QUrl(url)); });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) { Q_EMIT contentLoaded(ok); });
    // replaceWidget hands back the old layout item, which the caller has to delete. The
    // placeholder widget is not deleted by that, so it goes separately.
    delete m_view->layout()->replaceWidget(m_webviewPlace, m_webview);
    delete m_webviewPlace;
    m_webviewPlace = nullptr;
}

void BRShowNotesViewController::loadWebContent() {
    if (!m_view)
        return;
    // The query is remembered together with the page built from it; the filter observer compares
    // against it to decide on a reload.
    m_markedQuery = searchMarkQuery();
    QString content;
    if (episode())
        content = episodeContentAsHTML();
    else if (feed())
        content = feedContentAsHTML();
    m_html = documentHTML(content);
    // Nothing shown yet: the empty pane needs no web view.
    if (!m_webview && (episode() || feed()))
        makeWebView();
    // Once made, the web view stays. When nothing is shown any more it is given the template
    // without content, which clears the old notes.
    if (m_webview)
        m_webview->setHtml(m_html, QUrl());
    updateImage();
    updateHeader();
}

void BRShowNotesViewController::updatePlayButton() {
    if (!m_playButton)
        return;
    m_playButton->setText(playButtonTitle());
    // The button takes the width of its new title before layoutSubviews runs, because the share
    // button is placed from that width.
    m_playButton->adjustSize();
    m_playButton->setEnabled(playButtonEnabled());
    layoutSubviews();
}

void BRShowNotesViewController::updateStatusField() {
    if (!m_durationTextField)
        return;
    // The field changes place with its neighbours' widths, so a new text is followed by a new
    // layout.
    m_durationTextField->setText(statusText());
    layoutSubviews();
}

void BRShowNotesViewController::updateHeader() {
    if (!m_header)
        return;
    const bool visible = contentVisible();
    // This shows or hides all children alike, so it must come before the lines that decide for
    // single ones: the play button below, and the played marker in layoutSubviews.
    for (QWidget* w : m_header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->setVisible(visible);
    m_titleField->setText(title());
    m_authorField->setText(subtitle());
    m_pubdateTextField->setText(pubDate());
    m_durationTextField->setText(statusText());
    m_shareButton->setEnabled(shareButtonEnabled() && hasSharingItems());
    m_playButton->setVisible(playButtonEnabled());
    // This also ends in layoutSubviews, which places everything by the texts just set.
    updatePlayButton();
}

void BRShowNotesViewController::layoutSubviews() {
    if (!m_header)
        return;
    const int width = m_header->width();
    // The artwork keeps 17 pixels from the right edge, and the texts end 12 pixels before it. A
    // header 500 wide gives right = 411 and a text width of 382, so the title runs from 17 to 399.
    const int right = width - kArtworkSize - 17;
    m_imageButton->setGeometry(right, 12, kArtworkSize, kArtworkSize);
    const int textWidth = std::max(40, right - 17 - 12);
    m_titleField->setGeometry(17, 12, textWidth, 22);
    m_authorField->setGeometry(17, 36, textWidth, 18);

    CDEpisode* e = episode();
    // A played episode has no marker. An unplayed one shows the full dot below one second of
    // position and the half dot from there on.
    const bool markerShown = e && !e->consumed();
    if (markerShown)
        m_consumeIndicatorImageView->setPixmap(consumeIndicatorImage(
            e->position() < 1 ? QStringLiteral("ConsumeFull") : QStringLiteral("ConsumeHalf")));
    else
        m_consumeIndicatorImageView->clear();
    m_consumeIndicatorImageView->setGeometry(20, 60, 12, 12);
    m_consumeIndicatorImageView->setVisible(markerShown);

    // The date moves right to make room for the marker, and the status follows directly behind it.
    // With the marker, a date 100 wide gets 106 and ends at 140; in a header 500 wide that leaves
    // the status 411 - 12 - 140 = 259.
    const int dateX = markerShown ? 34 : 17;
    const QString date = m_pubdateTextField->text();
    const int dateWidth =
        std::max(0, std::min(width - 40, m_pubdateTextField->fontMetrics().horizontalAdvance(date) + 6));
    m_pubdateTextField->setGeometry(dateX, 57, dateWidth, 18);
    const int statusX = dateX + dateWidth;
    m_durationTextField->setGeometry(statusX, 57, std::max(0, right - 12 - statusX), 18);

    m_playButton->move(17, 84);
    m_shareButton->adjustSize();
    // isVisibleTo also answers correctly while the window itself is still hidden. With no play
    // button, the share button takes its place at the left edge.
    const int shareX =
        m_playButton->isVisibleTo(m_header) ? m_playButton->x() + m_playButton->width() + 8 : 17;
    m_shareButton->move(shareX, 84);
}

void BRShowNotesViewController::updateImage() {
    if (!m_imageButton)
        return;
    // Each call gets a new number, which makes the answers to earlier requests out of date.
    const quint64 generation = ++m_imageGeneration;
    CDEpisode* e = episode();
    // While the shown episode is playing, the player's current picture comes first. The index has
    // to lie inside the list, and a picture that cannot be read falls through to the usual
    // artwork.
    if (e && m_engine && m_engine->playingEpisode() == e && m_engine->currentArtwork() >= 0 &&
        m_engine->currentArtwork() < m_engine->artworks().size()) {
        const QImage picture(
            m_engine->artworks().at(m_engine->currentArtwork()).previewItemURL.toLocalFile());
        if (!picture.isNull()) {
            m_imageButton->setImage(picture);
            return;
        }
    }
    // The old picture goes before the search begins, so a slow or failed fetch does not leave
    // another episode's artwork standing.
    m_imageButton->setImage(QImage());
    // An episode's own image is preferred, then that of the shown feed, then that of the episode's
    // feed.
    Url url = e ? e->imageURL() : Url();
    if (url.isEmpty() && feed())
        url = feed()->imageURL();
    if (url.isEmpty() && e && e->feed())
        url = e->feed()->imageURL();
    BRArtworkSource* artwork = m_ports.artwork;
    if (url.isEmpty() || !artwork)
        return;
    // An image at hand is set at once. An earlier request may still be running then, and its
    // answer is turned away by the generation number.
    const QImage cached = artwork->localImageForImageURL(url, kArtworkSize, false);
    if (!cached.isNull()) {
        m_imageButton->setImage(cached);
        return;
    }
    artwork->cancelImageCacheOperationsWithSender(this);
    QPointer<BRShowNotesViewController> self(this);
    artwork->addImageRequest(url, kArtworkSize, false, this, [self, generation](const QImage& image) {
        // The answer can come after the pane has gone or moved on, so both are tested: a request
        // made as number 7 is ignored once the count is 8. A null image leaves the button empty.
        if (self && self->m_imageGeneration == generation && !image.isNull() && self->m_imageButton)
            self->m_imageButton->setImage(image);
    });
}
