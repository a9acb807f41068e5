/*
 * Checks the pane that shows an episode or a subscription: the HTML it builds, its header, menus,
 * artwork requests and the web page that displays the notes. Most tests set the represented object
 * and read back the HTML or the widgets, while playback calls, opened links and shared items end
 * up in recording fakes. The page is built from the store's objects and the main filter bar's
 * query, so both are set before the HTML is asked for. Later tests use a real web view and wait
 * for its answers, as the engine works asynchronously.
 */
#include "BRApplication.h"
#include "BRArtworkSource.h"
#include "BRFilterBar.h"
#include "BRParserString.h"
#include "BRShowNotesViewController.h"
#include "CDMedium.h"
#include "EpisodeStoreFixture.h"
#include "FeedWebPage.h"
#include "Wait.h"
#include "WindowSharing.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// A sharing host with one service in each menu kind, recording what the pane tells it.
class FakeSharing : public WindowSharing {
public:
    Url linkURL;
    QString linkTitle;
    QVariantMap hostInfo;
    QStringList shared;
    bool hasServices = true;

    // Each setter keeps just the latest value, so a test reads it after building the menu it
    // belongs to.
    void setLinkURL(const Url& url) override { linkURL = url; }
    void setLinkTitle(const QString& title) override { linkTitle = title; }
    void setHostInfo(const QVariantMap& info) override { hostInfo = info; }
    QList<SharingMenuItem> sharingMenuForGroups(const QList<int>& groups, MenuKind kind) override {
        if (!hasServices)
            return {};
        // The name carries the menu kind and the number of groups asked for: kind 1 with four
        // groups gives "Mail 1 4". Comparing titles thus checks both arguments.
        const QString name = QStringLiteral("Mail %1 %2").arg(int(kind)).arg(groups.size());
        // The action captures this host, so it may be triggered only while the host lives.
        return {{name, false, [this, name] { shared << name; }}};
    }
};

// An artwork cache that holds nothing and counts what it is asked to fetch.
class CountingArtwork : public BRArtworkSource {
public:
    QList<Url> requested;
    QImage localImageForImageURL(const Url&, int, bool) override { return {}; }
    // The completion function is never called. No picture arrives, and only the request itself can
    // be observed.
    void addImageRequest(const Url& url, int, bool, const void*,
                         std::function<void(const QImage&)>) override {
        requested << url;
    }
    void cancelImageCacheOperationsWithSender(const void*) override {}
    void clearCachedImagesOfFeed(CDFeed*) override {}
    QString fileToCachedImageForImageURL(const Url&, int, bool) override { return {}; }
};

// Separators are written as "-", so one comparison covers both the entries and their grouping.
QStringList titles(const QMenu* menu) {
    QStringList out;
    for (QAction* action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

} // namespace

class ShowNotesTest : public EpisodeStoreTest {
protected:
    void SetUp() override {
        EpisodeStoreTest::SetUp();
        BRFilterBar::setMainFilterBar(&filterBar);
        feed = addFeed(QStringLiteral("Tech Talk"));
        episode = addEpisode(feed, QStringLiteral("Tech Talk Episode 12: Chapters"));
        // The medium matters to more than the status line: notes of an episode without one get no
        // links or search marks. Its 12,345,678 bytes are what the header shows as "12.3 MB".
        auto* medium = context()->insert<CDMedium>(QStringLiteral("Medium"));
        medium->setFileURL(Url(QStringLiteral("http://127.0.0.1/12.mp3")));
        medium->setByteSize(12'345'678);
        medium->setEpisode(episode);
        // Opened links are collected here, so no test starts a browser or a mail program.
        pane.setURLOpener([this](const QUrl& url) { opened << url; });
    }
    void TearDown() override {
        // The filter bar is a member of this fixture, so the global pointer to it must be cleared
        // before the fixture is destroyed.
        BRFilterBar::setMainFilterBar(nullptr);
        EpisodeStoreTest::TearDown();
    }

    // The notes part of the episode's page (up to the fact table).
    QString notesHTML(const QString& notes) {
        episode->setFulltext(notes);
        // Going through null makes the next call a real change of object, whatever the pane does
        // when it is given the one it already shows.
        pane.setRepresentedObject(nullptr);
        pane.setRepresentedObject(episode);
        const QString html = pane.episodeContentAsHTML();
        // The first 22 characters are the opening div with the id "description". The second
        // argument is a length, not an end position, hence the subtraction of the same 22.
        return html.mid(22, html.indexOf(QLatin1String("<table id=\"info\">")) - 22);
    }

    BRFilterBar filterBar;
    // Built with the fixture, before SetUp() runs. It stands after the filter bar, so it is
    // destroyed before it.
    BRShowNotesViewController pane{ports()};
    CDFeed* feed = nullptr;
    CDEpisode* episode = nullptr;
    QList<QUrl> opened;
};

TEST_F(ShowNotesTest, NotesLinkTimeCodesAndHandlesAndMarkTheSearch) {
    // The address holds the full time code and the text keeps what the notes say. A short 12:34
    // becomes 00:12:34 in the address because the click handler reads parts from the hours on: a
    // bare 12:34 would mean 12 hours and 34 minutes.
    const QString link = QStringLiteral("<a href=\"delegate://play-chapter-timecode/%1\">%2</a>");
    struct Case {
        QString notes, query, expected;
    };
    // The sr element is the search mark. An empty query leaves only the linking of time codes and
    // handles to be seen.
    const QList<Case> cases{
        {"<p>Chapter at 1:02:03 here</p>", "",
         "<p>Chapter at " + link.arg("1:02:03", "1:02:03") + " here</p>"},
        {"<p>Short at 12:34 here</p>", "", "<p>Short at " + link.arg("00:12:34", "12:34") + " here</p>"},
        // A long time code anywhere keeps short ones unlinked.
        {"<p>01:00:00 then 12:34</p>", "", "<p>" + link.arg("01:00:00", "01:00:00") + " then 12:34</p>"},
        // Inside a tag (an attribute value) nothing is linked.
        {"<p title=\"12:34 x\">text only</p>", "", "<p title=\"12:34 x\">text only</p>"},
        {"Thanks to @brimlet for it", "",
         "Thanks to <a href=\"http://twitter.com/brimlet\">@brimlet</a> for it"},
        {"@brimlet at the very start", "", "@brimlet at the very start"},
        // With markup: the last match in each run of text after a tag, in any case.
        {"<p>news and News</p><p>no match</p><p>NEWS</p>", "news",
         "<p>news and <sr>News</sr></p><p>no match</p><p><sr>NEWS</sr></p>"},
        // Without markup every match is marked.
        {"news and more News", "news", "<sr>news</sr> and more <sr>News</sr>"},
        // A query that is no pattern marks nothing.
        {"news and more (News", "(", "news and more (News"},
    };
    for (const Case& c : cases) {
        // The query must be in the bar before the page is built. Setting it for each case also
        // clears the one left by the case before.
        filterBar.setSearchQuery(c.query);
        EXPECT_EQ(notesHTML(c.notes), c.expected) << c.notes.toStdString();
    }

    // Short notes, and notes of an episode without a media file, stay as they are.
    filterBar.setSearchQuery(QStringLiteral("at"));
    // The query "at" does occur in these notes, so their unchanged text shows that marking is
    // skipped as well as linking.
    EXPECT_EQ(notesHTML(QStringLiteral("at 1:02")), QStringLiteral("at 1:02"));
    // Cuts the relation from the medium's side. The notes below hold a time code, a handle and a
    // match for the query, and all three stay plain.
    for (CDMedium* medium : episode->media())
        medium->setEpisode(nullptr);
    EXPECT_EQ(notesHTML(QStringLiteral("<p>at 1:02:03 with @you</p>")),
              QStringLiteral("<p>at 1:02:03 with @you</p>"));
}

TEST_F(ShowNotesTest, FactsAreEscapedAndNamedInTheFactsLocale) {
    episode->setAuthor(QStringLiteral("Ann <b>& Bob</b>"));
    // Given in local time, so the expected day does not depend on the time zone of the machine.
    episode->setPubDate(QDateTime(QDate(2024, 3, 5), QTime(14, 30), Qt::LocalTime));
    // Only the language part of the code is named, "German"; the country row comes from the
    // separate country code, which may be in lower case.
    feed->setLanguage(QStringLiteral("de-AT"));
    feed->setCountry(QStringLiteral("at"));
    feed->setCopyright(QStringLiteral("<script>alert(1)</script>"));
    feed->setOwner(QStringLiteral("Tech \"Talk\""));
    // The quote and bracket would end the href attribute early if they were put in as they are.
    feed->setOwnerEmail(QStringLiteral("owner@example.com\"><b>"));
    pane.setRepresentedObject(episode);
    const QString html = pane.episodeContentAsHTML();
    EXPECT_TRUE(html.endsWith(QLatin1String("</table></div>")));
    EXPECT_TRUE(html.contains(QLatin1String("Ann &lt;b&gt;&amp; Bob&lt;/b&gt;")));
    EXPECT_TRUE(html.contains(QLatin1String("&lt;script&gt;alert(1)&lt;/script&gt;")));
    EXPECT_FALSE(html.contains(QLatin1String("<script>")));
    EXPECT_TRUE(html.contains(QLatin1String("<a href=\"mailto:owner@example.com&quot;&gt;&lt;b&gt;\">Tech "
                                            "&quot;Talk&quot;</a>")));
    EXPECT_TRUE(html.contains(QLatin1String(">German</td>")));
    EXPECT_TRUE(html.contains(QLatin1String(">Austria</td>")));
    EXPECT_TRUE(html.contains(QLatin1String("March 5, 2024")));
    // A code that names nothing gives no row.
    feed->setLanguage(QStringLiteral("zz<"));
    feed->setCountry(QStringLiteral("QQ"));
    // The object is not set again: each call builds the page from the feed's present values.
    EXPECT_FALSE(pane.episodeContentAsHTML().contains(QLatin1String("Language")));
    EXPECT_FALSE(pane.episodeContentAsHTML().contains(QLatin1String("Country")));

    // A subscription: the longer description, categories with their parents, the website and the
    // last update; the subtitle only when it says something else.
    feed->setSummary(QStringLiteral("Short"));
    feed->setFulltext(QStringLiteral("<p>The longer description</p>"));
    // Equal to the feed's title, so no subtitle row is expected.
    feed->setSubtitle(QStringLiteral("Tech Talk"));
    feed->setLinkURL(Url(QStringLiteral("https://www.example.com/talk/")));
    feed->setLastUpdate(QDateTime(QDate(2024, 3, 6), QTime(9, 0), Qt::LocalTime));
    auto* parent = context()->insert<CDCategory>(QStringLiteral("Category"));
    parent->setTitle(QStringLiteral("Technology"));
    auto* child = context()->insert<CDCategory>(QStringLiteral("Category"));
    child->setTitle(QStringLiteral("Gadgets <i>"));
    child->setParent(parent);
    // Only the child is assigned. The page finds "Technology" through the child's parent and puts
    // it in front.
    feed->setCategories({child});
    pane.setRepresentedObject(feed);
    const QString feedHTML = pane.feedContentAsHTML();
    EXPECT_TRUE(feedHTML.startsWith(QLatin1String("<div id=\"description\"><p>The longer description</p>")));
    EXPECT_FALSE(feedHTML.contains(QLatin1String("Subtitle")));
    EXPECT_TRUE(feedHTML.contains(
        QStringLiteral("Technology <div class=\"category_arrow\">\u203A</div> Gadgets &lt;i&gt;")));
    EXPECT_TRUE(
        feedHTML.contains(QLatin1String("<a href=\"https://www.example.com/talk/\">example.com/talk</a>")));
    EXPECT_TRUE(feedHTML.contains(QLatin1String("Last Update")));
    // For a subscription the header's date field holds the shortened website instead, and the
    // status is empty.
    EXPECT_EQ(pane.pubDate(), QStringLiteral("example.com/talk"));
    EXPECT_TRUE(pane.statusText().isEmpty());

    // Nothing shown: the template without its placeholders.
    pane.setRepresentedObject(nullptr);
    EXPECT_TRUE(pane.contentHidden());
    EXPECT_FALSE(pane.playButtonEnabled());
    EXPECT_FALSE(pane.shareButtonEnabled());
    const QString empty = BRShowNotesViewController::documentHTML(QString());
    EXPECT_FALSE(empty.contains(QLatin1String("###")));
    EXPECT_TRUE(empty.contains(QLatin1String("Content-Security-Policy")));
    // A placeholder written in the notes is not replaced again.
    EXPECT_TRUE(BRShowNotesViewController::documentHTML(QStringLiteral("###BUTTONS###"))
                    .contains(QLatin1String("###BUTTONS###")));
}

TEST_F(ShowNotesTest, TimeCodesPlayAndOnlySafeLinksLeave) {
    pane.setRepresentedObject(episode);
    // 1 * 3600 + 2 * 60 + 3 = 3723 seconds.
    pane.linkClicked(QUrl(QStringLiteral("delegate://play-chapter-timecode/1:02:03")));
    // Two parts are read as hours and minutes: 0 * 3600 + 12 * 60 = 720 seconds.
    pane.linkClicked(QUrl(QStringLiteral("delegate://play-chapter-timecode/00:12")));
    // Parts beyond reason are bounded, never negative, never wrapped.
    pane.linkClicked(QUrl(QStringLiteral("delegate://play-chapter-timecode/99999999999999999999999:-5:x")));
    pane.linkClicked(QUrl(QStringLiteral("delegate://other-host/1:02:03")));
    // Four links were clicked but three calls are expected, as the one with another host plays
    // nothing. The assertion also guards the indexed reads below.
    ASSERT_EQ(services->calls.size(), 3);
    EXPECT_EQ(services->calls.at(0), QStringLiteral("play Tech Talk Episode 12: Chapters 3723"));
    EXPECT_EQ(services->calls.at(1), QStringLiteral("play Tech Talk Episode 12: Chapters 720"));
    // The fake writes the start position as the last word of the call. The upper bound is the
    // hours limit in seconds, so with the hours at that limit neither "-5" nor "x" can add
    // anything.
    const double bounded = services->calls.at(2).section(QLatin1Char(' '), -1).toDouble();
    EXPECT_GT(bounded, 0);
    EXPECT_LE(bounded, double(kLeadingIntegerLimit) * 3600);

    for (const char* url : {"https://example.com/a", "mailto:a@example.com", "javascript:alert(1)",
                            "file:///etc/passwd", "data:text/html,x", "ftp://example.com/"})
        pane.linkClicked(QUrl(QString::fromLatin1(url)));
    // Of the six addresses only the web and the mail link reach the opener, in the order clicked.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/a")),
                                   QUrl(QStringLiteral("mailto:a@example.com"))}));

    // Store links that open a new window get the affiliate query in place of their own.
    opened.clear();
    // The old query disappears but the fragment "top" is kept. QUrl lowers the case of the host,
    // which is why the expected address has it in small letters.
    pane.newWindowRequested(QUrl(QStringLiteral("https://ITUNES.apple.com/us/podcast/id1?mt=2&uo=4#top")));
    pane.newWindowRequested(QUrl(QStringLiteral("https://itunes.apple.com/us/podcast/id1")));
    pane.newWindowRequested(QUrl(QStringLiteral("https://example.com/?a=1")));
    pane.newWindowRequested(QUrl(QStringLiteral("javascript:alert(1)")));
    // A link to another host keeps its own query, and the script link is not opened at all, which
    // leaves three of four requests.
    EXPECT_EQ(
        opened,
        (QList<QUrl>{
            QUrl(QStringLiteral("https://itunes.apple.com/us/podcast/id1?at=49hTm2&ct=brimlet-mac#top")),
            QUrl(QStringLiteral("https://itunes.apple.com/us/podcast/id1?at=49hTm2&ct=brimlet-mac")),
            QUrl(QStringLiteral("https://example.com/?a=1"))}));
}

TEST_F(ShowNotesTest, ContextMenusFollowTheElementUnderThePointer) {
    pane.setRepresentedObject(episode);
    // Filled in through the pointer argument. It is read only after Choice::Own, and the test then
    // deletes the menu it received.
    QMenu* menu = nullptr;
    using Choice = BRShowNotesViewController::MenuChoice;
    const QUrl timecode(QStringLiteral("delegate://play-chapter-timecode/00:12:34"));
    const QUrl mail(QStringLiteral("mailto:owner@example.com"));
    // A time code link gets no menu at all, although it is a link with text.
    EXPECT_EQ(pane.contextMenuForElement({timecode, QStringLiteral("12:34"), false, false}, &menu),
              Choice::None);
    EXPECT_EQ(
        pane.contextMenuForElement({QUrl(QStringLiteral("https://a.example/")), {}, true, false}, &menu),
        Choice::None);
    EXPECT_EQ(pane.contextMenuForElement({{}, {}, false, true}, &menu), Choice::Default);
    // Without sharing services: no share entries, and no menu where there would be nothing else.
    EXPECT_EQ(pane.contextMenuForElement({{}, {}, false, false}, &menu), Choice::None);
    ASSERT_EQ(pane.contextMenuForElement({mail, QStringLiteral("Owner"), false, false}, &menu), Choice::Own);
    EXPECT_EQ(titles(menu), (QStringList{QStringLiteral("Send Email…"), QStringLiteral("Copy Link")}));
    delete menu;

    // The test keeps its own share of the host, so it can read what was recorded and withdraw the
    // services later.
    auto sharing = std::make_shared<FakeSharing>();
    pane.setSharing(sharing);
    ASSERT_EQ(pane.contextMenuForElement({mail, QStringLiteral("Owner"), false, false}, &menu), Choice::Own);
    EXPECT_EQ(titles(menu), (QStringList{QStringLiteral("Send Email…"), QStringLiteral("Copy Link"),
                                         QStringLiteral("-"), QStringLiteral("Share"), QStringLiteral("-")}));
    EXPECT_EQ(sharing->linkURL.string(), QStringLiteral("mailto:owner@example.com"));
    EXPECT_EQ(sharing->linkTitle, QStringLiteral("Owner"));
    // Index 3 is the share entry, after the two mail entries and the separator.
    QMenu* share = menu->actions().at(3)->menu();
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(titles(share), QStringList{QStringLiteral("Mail 1 4")}); // link items of groups 3, 1, 4, 5
    // The mail entry uses the same opener as a clicked link, so it shows up in the list of opened
    // addresses.
    menu->actions().at(0)->trigger();
    EXPECT_EQ(opened, QList<QUrl>{mail});
    delete menu;
    ASSERT_EQ(pane.contextMenuForElement({{}, {}, false, false}, &menu), Choice::Own);
    // Away from any link the sharing entries form the menu itself, with no submenu and no
    // separators.
    EXPECT_EQ(titles(menu), QStringList{QStringLiteral("Mail 3 0")}); // episode items of every group
    menu->actions().at(0)->trigger();
    EXPECT_EQ(sharing->shared, QStringList{QStringLiteral("Mail 3 0")});
    delete menu;

    // The share button's menu shares the episode, or the subscription, from the web view.
    pane.view();
    QMenu* episodeShare = pane.shareMenu();
    EXPECT_EQ(titles(episodeShare), QStringList{QStringLiteral("Mail 3 0")});
    EXPECT_EQ(sharing->hostInfo.value(QStringLiteral("view")).value<QObject*>(), pane.webview());
    delete episodeShare;
    pane.setRepresentedObject(feed);
    QMenu* feedShare = pane.shareMenu();
    // The kind follows the shown object: 2 for a subscription, 3 for an episode.
    EXPECT_EQ(titles(feedShare), QStringList{QStringLiteral("Mail 2 0")});
    delete feedShare;
    EXPECT_TRUE(pane.shareButton()->isEnabled());
    sharing->hasServices = false;
    // Setting the object again makes the pane ask for the services anew, which now disables the
    // button.
    pane.setRepresentedObject(episode);
    EXPECT_FALSE(pane.shareButton()->isEnabled());
}

TEST_F(ShowNotesTest, HeaderShowsMarkerDateStatusAndPlayTitle) {
    // Both values are seconds: 3000 is 50 minutes, and 3000 - 600 = 2400 leaves 40 minutes.
    episode->setDuration(3000);
    episode->setPosition(600);
    pane.view()->resize(600, 500);
    pane.setRepresentedObject(episode);
    // The feed's name and the word "Episode" are cut from the front of the title, as the author
    // field already names the feed.
    EXPECT_EQ(pane.titleField()->text(), QStringLiteral("12: Chapters"));
    EXPECT_EQ(pane.authorField()->text(), QStringLiteral("Tech Talk"));
    EXPECT_TRUE(pane.consumeIndicatorImageView()->isVisibleTo(pane.view()));
    EXPECT_EQ(pane.pubdateTextField()->x(), 34);
    // The status starts exactly where the date ends, so it moves along when the marker comes or
    // goes.
    EXPECT_EQ(pane.durationTextField()->x(), 34 + pane.pubdateTextField()->width());
    EXPECT_EQ(pane.statusText(), QStringLiteral("50 min, 40 min left, 12.3 MB"));

    // Over a mail link the status names it; off the link the episode's status comes back.
    pane.mouseDidMoveOverLink(QUrl(QStringLiteral("mailto:owner@example.com")));
    EXPECT_EQ(pane.durationTextField()->text(), QStringLiteral("Mail to 'owner@example.com'"));
    pane.mouseDidMoveOverLink(QUrl(QStringLiteral("https://www.example.com/a/")));
    EXPECT_EQ(pane.statusText(), QStringLiteral("Go to 'example.com/a'"));
    pane.mouseDidMoveOverLink(QUrl());
    EXPECT_EQ(pane.durationTextField()->text(), QStringLiteral("50 min, 40 min left, 12.3 MB"));

    // The play button: downloaded episodes continue or start, others stream while online.
    BRApplication* application = BRApplication::sharedApplication();
    application->setNetworkAccessTechnology(6);
    EXPECT_EQ(pane.playButton()->text(), QStringLiteral("STREAM"));
    // With this value nothing can be streamed and the text is empty, yet the button stays enabled.
    application->setNetworkAccessTechnology(1);
    EXPECT_EQ(pane.playButton()->text(), QString());
    EXPECT_TRUE(pane.playButton()->isEnabled());
    // Adding to the fake's set tells the pane nothing, so the episode is taken off and shown again
    // before the button is read.
    services->cached.insert(episode);
    pane.setRepresentedObject(nullptr);
    pane.setRepresentedObject(episode);
    EXPECT_EQ(pane.playButton()->text(), QStringLiteral("CONTINUE"));
    application->setNetworkAccessTechnology(6);

    // Played (the header follows the store's change): no marker, the date at 17, no time left.
    episode->setConsumed(true);
    // The object is not set again here: the pane must pick up the change by itself once the save
    // is done and the pending events have run.
    saveStore();
    runPendingEvents();
    EXPECT_EQ(pane.playButton()->text(), QStringLiteral("START"));
    EXPECT_FALSE(pane.consumeIndicatorImageView()->isVisibleTo(pane.view()));
    EXPECT_EQ(pane.pubdateTextField()->x(), 17);
    // The fake's file cannot be read: the medium's size stands.
    EXPECT_EQ(pane.statusText(), QStringLiteral("50 min, 12.3 MB"));
    pane.startPlaying();
    // Playback starts at 0, no longer at the 600 seconds set above.
    EXPECT_EQ(services->calls.last(), QStringLiteral("play Tech Talk Episode 12: Chapters 0"));

    // A deleted episode is shown no more.
    context()->deleteObject(episode);
    saveStore();
    runPendingEvents();
    // The pane lets go of the episode by itself; nobody called setRepresentedObject(nullptr).
    EXPECT_EQ(pane.representedObject(), nullptr);
}

TEST_F(ShowNotesTest, TheArtworkIsFetchedAgainOnAnotherScreen) {
    CountingArtwork artwork;
    // A copy of the fixture's ports with only the artwork source exchanged. The source is declared
    // before the pane that points to it and so outlives it.
    BRWindowPorts withArtwork = ports();
    withArtwork.artwork = &artwork;
    BRShowNotesViewController pictured{withArtwork};
    feed->setImageURL(Url(QStringLiteral("http://127.0.0.1/cover.jpg")));
    pictured.view()->resize(600, 500);
    pictured.setRepresentedObject(episode);
    ASSERT_FALSE(artwork.requested.isEmpty());
    // Counted from here, because showing the episode may have asked more than once already.
    const qsizetype asked = artwork.requested.size();
    EXPECT_EQ(artwork.requested.last(), feed->imageURL());

    // Qt's own event for a change of screen, sent by hand so that no second screen is needed. It
    // must cause exactly one more request.
    QEvent moved(QEvent::ScreenChangeInternal);
    QCoreApplication::sendEvent(pictured.view(), &moved);
    EXPECT_EQ(artwork.requested.size(), asked + 1);
    EXPECT_EQ(artwork.requested.last(), feed->imageURL());
}

// A web view starts the web engine and its helper processes: the pane makes it when it first has
// something to show, and keeps it.
TEST_F(ShowNotesTest, TheWebViewIsMadeWhenThereIsFirstSomethingToShow) {
    pane.view()->resize(600, 500);
    pane.view()->show();
    EXPECT_EQ(pane.webview(), nullptr);
    EXPECT_TRUE(pane.view()->findChildren<QWebEngineView*>().isEmpty());
    // The null in the middle shows that the web view survives when there is nothing to show.
    // Exactly one child view after each step rules out a second one being made for the episode.
    for (ManagedObject* shown : std::initializer_list<ManagedObject*>{feed, nullptr, episode}) {
        pane.setRepresentedObject(shown);
        ASSERT_NE(pane.webview(), nullptr);
        EXPECT_EQ(pane.view()->findChildren<QWebEngineView*>(), QList<QWebEngineView*>{pane.webview()});
    }
    EXPECT_TRUE(pane.html().contains(QStringLiteral("Chapters")));
    // It takes the pane's room below the header.
    EXPECT_TRUE(waitUntil([&] { return pane.webview()->isVisible() && pane.webview()->height() > 300; }));
}

// The real web view: feed script never runs, and the page's own links still work.
TEST_F(ShowNotesTest, FeedScriptNeverRunsAndLinksStillWork) {
    // The image cannot load, so its onerror handler would fire if script were allowed. The handler
    // and the script link would set the title to "ran", and the refresh would load another
    // document with that title.
    episode->setFulltext(QStringLiteral(
        "<p>Chapter at 1:02:03.</p><img src=\"data:,x\" onerror=\"document.title='ran'\">"
        "<a id=\"store\" target=\"_blank\" href=\"https://itunes.apple.com/us/podcast/id1?x=1\">store</a>"
        "<a id=\"js\" href=\"javascript:document.title='ran'\">js</a>"
        "<meta http-equiv=\"refresh\" content=\"0;url=data:text/html,<title>ran</title>\">"));
    pane.view()->resize(600, 500);
    pane.view()->show();
    pane.setRepresentedObject(episode);
    // The handler is still in the page, so the test relies on script being switched off and not on
    // the markup having been removed.
    ASSERT_TRUE(pane.html().contains(QLatin1String("onerror=")));
    QWebEnginePage* page = pane.webview()->page();
    ASSERT_TRUE(
        waitUntil([&] { return page->url().scheme() == QLatin1String("data") && !page->isLoading(); }));
    // The setting governs the page's own scripts. Those run below in ApplicationWorld still work,
    // which lets the test measure and inspect the page.
    ASSERT_FALSE(page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));

    // A user's click on a link (or the pointer over it), found by a script of our own in its own world.
    auto click = [&](const QString& selector, bool hoverOnly = false) {
        QPoint centre;
        bool found = false;
        page->runJavaScript(
            QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                           "return [r.left+r.width/2, r.top+r.height/2];})()")
                .arg(selector),
            QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
                // If the selector matches nothing, the script fails and the answer is no list of
                // two, so the wait below runs out instead of a click landing at 0,0.
                const QVariantList xy = v.toList();
                centre = QPoint(int(xy.value(0).toDouble()), int(xy.value(1).toDouble()));
                found = xy.size() == 2;
            });
        // The callback writes to locals of this lambda, so it must answer before the lambda
        // returns. A failed assertion here ends only the lambda, not the whole test.
        ASSERT_TRUE(waitUntil([&] { return found; }));
        // The web view passes input to an inner widget, its focus proxy. Mouse events have to go
        // there to reach the page.
        QWidget* target = pane.webview()->focusProxy();
        ASSERT_NE(target, nullptr);
        if (hoverOnly)
            QTest::mouseMove(target, centre);
        else
            QTest::mouseClick(target, Qt::LeftButton, {}, centre);
    };
    // Over a time code the status line says what a click does, not the link's inner address.
    click(QStringLiteral("a[href^=delegate]"), true);
    ASSERT_TRUE(waitUntil([&] {
        return pane.durationTextField()->text().startsWith(QStringLiteral("Play"));
    })) << pane.durationTextField()->text().toStdString();
    EXPECT_EQ(pane.durationTextField()->text(), QStringLiteral("Play from 1:02:03"));
    click(QStringLiteral("a[href^=delegate]"));
    ASSERT_TRUE(waitUntil([&] { return !services->calls.isEmpty(); }));
    EXPECT_EQ(services->calls.last(), QStringLiteral("play Tech Talk Episode 12: Chapters 3723"));
    // This link asks for a new window, so it takes the path that replaces the store link's query:
    // x=1 is gone from the opened address.
    click(QStringLiteral("#store"));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.first(),
              QUrl(QStringLiteral("https://itunes.apple.com/us/podcast/id1?at=49hTm2&ct=brimlet-mac")));
    // Nothing visible is expected from this click, so there is nothing to wait for; the title and
    // the count of opened links are checked afterwards.
    click(QStringLiteral("#js"));

    QString title;
    bool answered = false;
    page->runJavaScript(QStringLiteral("document.title"), QWebEngineScript::ApplicationWorld,
                        [&](const QVariant& v) {
                            title = v.toString();
                            answered = true;
                        });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_NE(title, QStringLiteral("ran"));
    EXPECT_EQ(page->url().scheme(), QStringLiteral("data")); // neither the refresh nor a link moved it
    // Only the store link was opened: the script link did not reach the opener either.
    EXPECT_EQ(opened.size(), 1);
}

TEST(FeedWebPage, OnlyTheDocumentItselfLoadsAndClickedLinksGoToTheHandler) {
    FeedWebPage page(true);
    QList<QUrl> clicked;
    page.setLinkClickedHandler([&](const QUrl& url) { clicked << url; });
    const QUrl document(QStringLiteral("data:text/html;charset=UTF-8,%3Cp%3Ex"));
    const QUrl web(QStringLiteral("https://example.com/"));
    using P = QWebEnginePage;
    // Loading needs all three: the data document, a typed or reload navigation, and the main
    // frame. The same document is refused as a redirect or in a subframe, and a web address is
    // refused whatever the type.
    struct Case {
        QUrl url;
        P::NavigationType type;
        bool mainFrame;
        bool loads;
    };
    const Case cases[] = {
        {document, P::NavigationTypeTyped, true, true},     {document, P::NavigationTypeReload, true, true},
        {document, P::NavigationTypeRedirect, true, false}, {document, P::NavigationTypeOther, true, false},
        {document, P::NavigationTypeTyped, false, false},   {web, P::NavigationTypeTyped, true, false},
        {web, P::NavigationTypeFormSubmitted, true, false}, {web, P::NavigationTypeRedirect, true, false},
        {web, P::NavigationTypeLinkClicked, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page.decideNavigation(c.url, c.type, c.mainFrame), c.loads)
            << c.url.toString().toStdString();
    // Of all the refused navigations only the clicked link is handed on, once; redirects and form
    // submissions are dropped without a call.
    EXPECT_EQ(clicked, QList<QUrl>{web});
    EXPECT_FALSE(page.settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    EXPECT_FALSE(WebLinkPolicy::opensExternally(QUrl(QStringLiteral("file:///etc/passwd"))));
    // QUrl lowers the case of the scheme, so capitals make no difference.
    EXPECT_TRUE(WebLinkPolicy::opensExternally(QUrl(QStringLiteral("MAILTO:a@example.com"))));
}
