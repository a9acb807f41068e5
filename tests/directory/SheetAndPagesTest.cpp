/*
 * Runs the directory sheet against a loopback server and checks what its pages request, list, push
 * and store. Most tests set defaults and server answers first, then build a Sheet, whose
 * constructor begins the sheet and thereby starts the first load. Loading goes through the event
 * loop, so a test waits for rows, for a command to end or for a slide to settle before it looks at
 * results, and checks without a wait are claims about what happens at once. Defaults, the
 * clipboard and the activity manager are shared state that outlives a sheet. Helpers that turn
 * text, dates, codes and sizes into output are tested directly, without a sheet.
 */
#include "DirectoryFixture.h"
#include "DirectorySettings.h"

#include "BRCategory.h"
#include "BRDirectoryDisplayNames.h"
#include "BRDirectoryEnterURLViewController.h"
#include "BRDirectoryGenresViewController.h"
#include "BRDirectoryInfoViewController.h"
#include "BRDirectoryItemsModel.h"
#include "BRDirectoryListViewController.h"
#include "BRDirectorySearchViewController.h"
#include "BREpisode.h"
#include "FeedHTML.h"
#include "FeedWebPage.h"
#include "StoreLists.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

using Response = LoopbackHttpServer::Response;

namespace {

// A sheet on its own window, begun as the application begins it.
struct Sheet {
    // The controller is built on this window and the sheet begins over it, so the window has to
    // exist and be shown first.
    QWidget window;
    BRDirectorySheetController* controller = nullptr;
    // Counts the runs of the completion block, so a test can tell a sheet that closed once from
    // one that is still open at 0.
    int completions = 0;

    // The source and address are handed over before the sheet begins, because beginning it opens
    // the source's page and starts loading. An empty argument skips its setter, which leaves the
    // choice to the controller. The completion block captures this object, so a Sheet must stay
    // where it was built until the controller is done with it.
    explicit Sheet(const QString& source = {}, const QString& feedURL = {}) {
        window.resize(900, 640);
        window.show();
        controller = new BRDirectorySheetController(&window);
        if (!source.isEmpty())
            controller->setInitialSourceIdentifier(source);
        if (!feedURL.isEmpty())
            controller->setInitialFeedURL(Url(feedURL));
        controller->beginSheetForWindow(&window, [this](int) { ++completions; });
    }
    // Gives null when the selected page is of another class, which is why tests check the result
    // before using it.
    template <typename Page> Page* page() const { return qobject_cast<Page*>(controller->selectedPage()); }
    // The top page changes as soon as a push or pop begins. Tests that need the page at rest also
    // wait until the stack has stopped animating.
    BRNavigationChildViewController* top() const {
        return controller->selectedNavController()->topViewController();
    }
};

// Selects a row through the selection model, as a click would. Selecting a row that is already
// selected changes nothing and sends no signal, so choosing the same row twice works just because
// the pages clear their selection after use.
void selectRow(QListView* list, int row) {
    list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

} // namespace

TEST_F(DirectoryTest, SheetOffersThePreferredLanguagesAndListsPagesByHundreds) {
    // Three preferences give two choices, since en-GB folds into the en already listed. The first
    // preference, de, becomes the current language.
    UserDefaults::standardUserDefaults().setObject(
        DirectorySettings::kPreferredLanguagesKey,
        QStringList{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("en-GB")});
    // With 150 podcasts and a limit of 100 the list needs two loads, of 100 and of 50 rows.
    servePodcasts(QStringLiteral("/api/v1/podcasts/popular/audio"), 150);
    Sheet sheet;
    EXPECT_EQ(sheet.controller->languages(), (QStringList{QStringLiteral("de"), QStringLiteral("en")}));
    EXPECT_EQ(sheet.controller->language(), QStringLiteral("de"));
    EXPECT_EQ(sheet.controller->languageButton()->count(), 2);
    // No source was passed in, so this is the one the sheet falls back to.
    EXPECT_EQ(sheet.controller->selectedSourceIdentifier(), QStringLiteral("audio"));
    EXPECT_FALSE(sheet.controller->subscribeButton()->isEnabled());
    auto* list = sheet.page<BRDirectoryListViewController>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(sheet.controller->isLoading());
    ASSERT_TRUE(waitUntil([&] { return list->itemsModel()->rowCount() == 100; }));
    EXPECT_FALSE(sheet.controller->isLoading());
    // The targets include the query, so this checks the language, limit and start as well as the
    // fact that a single request was made.
    EXPECT_EQ(targets(QStringLiteral("/api/v1/podcasts/popular/audio")),
              QStringList{QStringLiteral("/api/v1/podcasts/popular/audio?languages=de&limit=100&start=0")});
    EXPECT_EQ(list->itemsModel()->index(0).data().toString(), QStringLiteral("1. Podcast 1"));
    EXPECT_EQ(list->itemsModel()->index(0).data(BRDirectoryItemsModel::SubtitleRole).toString(),
              QStringLiteral("Podcast 1 summary"));

    // A command of the list applies to the row under the pointer, or to none outside the list.
    QListView* table = list->tableView();
    // The visual rectangle is in viewport coordinates while the cursor is set in global ones,
    // hence the mapping. Without an argument, clickedRows goes by the real pointer position.
    QCursor::setPos(table->viewport()->mapToGlobal(table->visualRect(list->itemsModel()->index(1)).center()));
    EXPECT_EQ(list->clickedRows(), QList<int>{1});
    QCursor::setPos(table->viewport()->mapToGlobal(QPoint(-5, -5)));
    EXPECT_TRUE(list->clickedRows().isEmpty());

    // A dragged row is pictured over a light background inside a faint frame.
    auto* rows = qobject_cast<BRDirectoryTableView*>(table);
    ASSERT_NE(rows, nullptr);
    const QImage picture = rows->draggingImage(list->itemsModel()->index(0));
    // The size is compared in points, so the check holds at whatever pixel ratio the picture was
    // drawn.
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(table->viewport()->width(), 65));
    // The pixel at x = 0 lies on the frame and the one at 2, 2 inside it. Eight bits cannot hold
    // an alpha of 0.5 exactly (128 / 255 is about 0.502), hence the tolerance.
    EXPECT_NEAR(picture.pixelColor(0, 30).alphaF(), 0.4, 0.02);
    EXPECT_NEAR(picture.pixelColor(2, 2).alphaF(), 0.5, 0.02);
    EXPECT_EQ(picture.pixelColor(2, 2).red(), 255);

    // Scrolled to exactly the end asks for nothing; past it, for the next hundred.
    list->contentViewBoundsDidChange(900, 1000, 100);
    EXPECT_EQ(list->command(), nullptr);
    list->contentViewBoundsDidChange(901, 1000, 100);
    ASSERT_TRUE(waitUntil([&] { return list->itemsModel()->rowCount() == 150; }));
    EXPECT_EQ(targets(QStringLiteral("/api/v1/podcasts/popular/audio")).last(),
              QStringLiteral("/api/v1/podcasts/popular/audio?languages=de&limit=100&start=100"));
    // Numbering runs on across loads: the row at position 100 is the first of the second load and
    // carries the number 101.
    EXPECT_EQ(list->itemsModel()->entryAt(100).value(QStringLiteral("index")).toInt(), 101);
    // With no more entries the next scroll asks again from the same start.
    list->contentViewBoundsDidChange(901, 1000, 100);
    // Three requests show that the scroll asked again, and a null command shows that the answer
    // has been dealt with. Checking the row count earlier would prove nothing about that answer.
    ASSERT_TRUE(waitUntil([&] {
        return targets(QStringLiteral("/api/v1/podcasts/popular/audio")).size() == 3 && !list->command();
    }));
    EXPECT_EQ(list->itemsModel()->rowCount(), 150);

    // Another language reloads the list in it and is remembered.
    sheet.controller->languageButton()->setCurrentIndex(1);
    sheet.controller->changeLanguage(1);
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(DirectorySettings::kPreferredLanguageKey),
              QStringLiteral("en"));
    // The count has to fall from 150 to 100, which shows that the new language's rows replace the
    // old ones and are not added to them.
    ASSERT_TRUE(waitUntil([&] { return list->itemsModel()->rowCount() == 100 && !list->command(); }));
    EXPECT_EQ(targets(QStringLiteral("/api/v1/podcasts/popular/audio")).last(),
              QStringLiteral("/api/v1/podcasts/popular/audio?languages=en&limit=100&start=0"));
    sheet.controller->cancel();
    EXPECT_EQ(sheet.completions, 1);
}

TEST_F(DirectoryTest, AnAnswerOfAReplacedCommandIsDropped) {
    servePodcasts(QStringLiteral("/api/v1/podcasts/popular/video"), 100);
    Sheet sheet(QStringLiteral("video"));
    auto* list = sheet.page<BRDirectoryListViewController>();
    ASSERT_NE(list, nullptr);
    // A reload while the first load is under way: only the newer answer is shown.
    list->reloadData();
    ASSERT_TRUE(waitUntil([&] { return !list->command(); }));
    (void)waitUntil([] { return BRApplication::sharedApplication()->mainQueue()->operationCount() == 0; });
    // After the command has ended, the queue is given time to empty and waiting events are
    // delivered. A late answer from the first load would have to show up by now.
    runPendingEvents();
    // If both answers had been taken, there would be 200 rows. The number 100 in the last row
    // shows that the numbering did not run on from a dropped answer either.
    EXPECT_EQ(list->itemsModel()->rowCount(), 100);
    EXPECT_EQ(list->itemsModel()->entryAt(99).value(QStringLiteral("index")).toInt(), 100);
    EXPECT_FALSE(sheet.controller->isLoading());
}

TEST_F(DirectoryTest, GenresPushTheListOfTheChosenCategory) {
    // The six entries cover the forms an id can take. The number 12 and the digits "13" in a
    // string are kept, while "1x", 2.5, a missing id and digits followed by text are dropped. The
    // id becomes part of a request path, so nothing but an integer may get through.
    server.setResponse(QStringLiteral("/api/v1/categories"), Response::ok(R"({"categories":[
        {"id":12,"title":"Comedy"},{"id":"13","title":"News"},{"id":"1x","title":"Bad"},{"id":2.5,"title":"Half"},
        {"title":"No id"},{"id":"13; DROP","title":"Worse"}]})",
                                                                          "application/json"));
    servePodcasts(QStringLiteral("/api/v1/categories/12/podcasts"), 3, QStringLiteral("Funny"));
    Sheet sheet(QStringLiteral("genres"));
    auto* genres = sheet.page<BRDirectoryGenresViewController>();
    ASSERT_NE(genres, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !genres->command(); }));
    // Only categories with an integer id are listed.
    ASSERT_EQ(genres->categories().size(), 2);
    // The id came as a string and must still read as the number 13.
    EXPECT_EQ(genres->categories().at(1).value(QStringLiteral("id")).toLongLong(), 13);

    selectRow(genres->tableView(), 0);
    // Loading is reported as soon as the row is selected, while the genres page is still on top.
    EXPECT_TRUE(sheet.controller->isLoading());
    ASSERT_TRUE(waitUntil(
        [&] { return sheet.top() != genres && !sheet.controller->selectedNavController()->isAnimating(); }));
    auto* list = qobject_cast<BRDirectoryListViewController*>(sheet.top());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), QStringLiteral("Comedy"));
    // There is no further wait here: by the time the list has slid in it must already hold its
    // three rows.
    EXPECT_EQ(list->itemsModel()->rowCount(), 3);
    EXPECT_EQ(targets(QStringLiteral("/api/v1/categories/12/podcasts")),
              QStringList{QStringLiteral("/api/v1/categories/12/podcasts?languages=en&limit=100&start=0")});
    BRNavigationHeaderViewController* header =
        sheet.controller->selectedNavController()->navigationHeaderViewControllers().last();
    EXPECT_EQ(header->title(), QStringLiteral("Comedy"));
    EXPECT_TRUE(header->button()->isHidden());
    // The selection is cleared after the push, so the same genre can be chosen again after going
    // back.
    EXPECT_TRUE(genres->tableView()->selectionModel()->selectedRows().isEmpty());

    // Back to another source and again: the genres page is made afresh.
    sheet.controller->selectSource(QStringLiteral("audio"));
    sheet.controller->selectSource(QStringLiteral("genres"));
    // One page means that the list pushed earlier is gone too. The old genres pointer must not be
    // used from here on.
    EXPECT_EQ(sheet.controller->selectedNavController()->viewControllers().size(), 1);
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(DirectorySettings::kSelectedSourceKey),
              QStringLiteral("genres"));
    // A second request for the categories shows that the new page loads for itself and does not
    // reuse the earlier answer.
    ASSERT_TRUE(waitUntil([&] { return server.requests(QStringLiteral("/api/v1/categories")).size() == 2; }));
}

TEST_F(DirectoryTest, InformationPageContent) {
    // The page's HTML is built straight from a feed object, so neither a sheet nor the server is
    // involved. The angle brackets in the title are there to check the escaping.
    BRFeedPtr feed = BRFeed::feed();
    feed->setTitle(QStringLiteral("Show <b>"));
    feed->setSubtitle(QStringLiteral("Show <b>"));
    // Summary and description are both four characters long, which sets up the tie that the
    // description wins.
    feed->setSummary(QStringLiteral("Same"));
    feed->setTextDescription(QStringLiteral("Desc"));
    feed->setOwner(QStringLiteral("Ann"));
    feed->setLanguage(QStringLiteral("de"));
    feed->setCountry(QStringLiteral("at"));
    auto parent = BRCategory::category();
    parent->setTitle(QStringLiteral("Arts"));
    QList<BRCategoryPtr> categories;
    for (const char* title : {"Design", "Food", "Music"}) {
        auto category = BRCategory::category();
        category->setTitle(QString::fromLatin1(title));
        categories << category;
    }
    // Food alone gets a parent, so its path has to be written with the parent first. The Category
    // label is still expected once for all three categories.
    categories[1]->setParent(parent);
    feed->setCategories(categories);
    // The current day is passed in, so the choice between dates with and without a year does not
    // depend on when the test runs.
    const QDate today(2024, 6, 1);
    QList<BREpisodePtr> episodes;
    // The older episode goes in first, so the expected order, newest first, can come about only by
    // sorting or reversing.
    for (const QDate& date : {QDate(2012, 3, 5), QDate(2024, 3, 5)}) {
        BREpisodePtr episode = BREpisode::episode();
        episode->setTitle(QStringLiteral("Part <i>") + date.toString(Qt::ISODate));
        episode->setPubDate(QDateTime(date, QTime(12, 0)));
        episodes << episode;
    }
    feed->setEpisodes(episodes);
    const QString html = BRDirectoryInfoViewController::contentHTML(*feed, today);
    // Summary and description equally long: the description; the subtitle equal to the title: no row.
    EXPECT_TRUE(html.startsWith(QStringLiteral("<div id=\"description\">Desc<table>")));
    EXPECT_FALSE(html.contains(QStringLiteral(">Subtitle<")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td valign=\"top\">Show &lt;b&gt;</td>")));
    EXPECT_EQ(html.count(QStringLiteral(">Category<")), 1);
    EXPECT_TRUE(html.contains(QStringLiteral("Arts <div class=\"category_arrow\">›</div> Food")));
    EXPECT_FALSE(html.contains(QStringLiteral(">Owner<"))); // a name without an address
    EXPECT_TRUE(html.contains(QStringLiteral("German")));
    EXPECT_TRUE(html.contains(QStringLiteral("Austria")));
    // This cell holds the number of episodes, which becomes 0 further down when the episodes are
    // taken away.
    EXPECT_TRUE(html.contains(QStringLiteral("<td valign=\"top\">2</td>")));
    // Newest first, the first row even; dates of this year without the year.
    const qsizetype newer = html.indexOf(
        QStringLiteral("<tr><td class=\"row even\"><div class=\"title\">Part &lt;i&gt;2024-03-05"));
    EXPECT_GT(newer, 0);
    // With 2024-06-01 as today, the episode from 2024 shows no year and the one from 2012 shows
    // its last two digits.
    EXPECT_TRUE(html.contains(QStringLiteral("<div class=\"date\">Mar 5</div>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<div class=\"date\">Mar 5, 12</div>")));

    // The address now has a quote and a tag that would break out of an attribute if written
    // unescaped. Having an address is also what makes the Owner row appear.
    feed->setOwnerEmail(QStringLiteral("ann@example.com\"><script>"));
    feed->setEpisodes({});
    const QString owned = BRDirectoryInfoViewController::contentHTML(*feed, today);
    EXPECT_TRUE(owned.contains(QStringLiteral(">Owner<")));
    EXPECT_FALSE(owned.contains(QStringLiteral("<script>")));
    // Without episodes the whole episode table is left out, while the row with the count stays and
    // shows 0.
    EXPECT_FALSE(owned.contains(QStringLiteral("id=\"episodes\"")));
    EXPECT_TRUE(owned.contains(QStringLiteral("<td valign=\"top\">0</td>")));
}

// As a split view's delegate the list keeps both panes at least 100 points high.
// The user's locale, for one test.
struct UsersLocale {
    // The member below is initialised before this body runs, and a default-constructed QLocale
    // copies the current default. So it holds the old locale, which the destructor puts back even
    // when an assertion ends the test early.
    explicit UsersLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~UsersLocale() { QLocale::setDefault(previous); }
    QLocale previous;
};

TEST_F(DirectoryTest, LanguagesAndDatesAreWrittenInTheUsersLocale) {
    // Declared first and so destroyed last: the sheet below lives its whole life under the German
    // locale.
    UsersLocale german(QLocale(QLocale::German, QLocale::Germany));
    UserDefaults::standardUserDefaults().setObject(DirectorySettings::kPreferredLanguagesKey,
                                                   QStringList{QStringLiteral("de"), QStringLiteral("en")});
    servePodcasts(QStringLiteral("/api/v1/podcasts/popular/audio"), 1);
    Sheet sheet;
    QComboBox* languages = sheet.controller->languageButton();
    ASSERT_EQ(languages->count(), 2);
    // The languages are named in the user's language, not each in its own: en reads Englisch here.
    EXPECT_EQ(languages->itemText(0), QStringLiteral("Deutsch"));
    EXPECT_EQ(languages->itemText(1), QStringLiteral("Englisch"));
    EXPECT_EQ(languages->currentText(), QStringLiteral("Deutsch"));

    BRFeedPtr feed = BRFeed::feed();
    feed->setTitle(QStringLiteral("Show"));
    QList<BREpisodePtr> episodes;
    for (const QDate& date : {QDate(2012, 3, 5), QDate(2024, 3, 5)}) {
        BREpisodePtr episode = BREpisode::episode();
        episode->setTitle(date.toString(Qt::ISODate));
        episode->setPubDate(QDateTime(date, QTime(12, 0)));
        episodes << episode;
    }
    feed->setEpisodes(episodes);
    const QString html = BRDirectoryInfoViewController::contentHTML(*feed, QDate(2024, 6, 1));
    // The month's name follows the locale, but the month still comes before the day. The HTML is
    // printed when the check fails.
    EXPECT_TRUE(html.contains(QStringLiteral("<div class=\"date\">März 5</div>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<div class=\"date\">März 5, 12</div>")));
}

TEST(DirectoryListSplitView, PanesKeepAHundredPoints) {
    using L = BRDirectoryListViewController;
    EXPECT_FALSE(L::splitViewCanCollapseSubview(0));
    // Divider 0 may not go above 100, so a wish for 37 becomes 100. Another divider gets its 37
    // back unchanged.
    EXPECT_EQ(L::splitViewConstrainMinCoordinate(37, 0), 100);
    EXPECT_EQ(L::splitViewConstrainMinCoordinate(37, 1), 37);
    // With a height of 300 the lower pane keeps its share by stopping divider 0 at 300 - 100 =
    // 200, although 280 was wanted. Divider 1 is again left alone.
    EXPECT_EQ(L::splitViewConstrainMaxCoordinate(300, 280, 0), 200);
    EXPECT_EQ(L::splitViewConstrainMaxCoordinate(300, 280, 1), 280);
    struct Case {
        QSizeF size;
        QRectF upper, lower;
    };
    // The panes and a divider one point thick fill 150 + 1 + 149 = 300. At a height of 400 the
    // lower pane keeps 149 and the upper gets 400 - 149 - 1 = 250. At 200 that sum would give the
    // upper pane 50, so it is held at 100 and the lower one ends up with 200 - 100 - 1 = 99. Both
    // take the new width.
    const QRectF upper(0, 0, 300, 150), lower(0, 151, 300, 149);
    for (const Case& c : {
             Case{{400, 300}, {0, 0, 400, 150}, {0, 151, 400, 149}}, // wider: the lower pane keeps its height
             Case{{400, 400}, {0, 0, 400, 250}, {0, 251, 400, 149}}, // taller: the upper pane grows
             Case{{400, 200}, {0, 0, 400, 100}, {0, 101, 400, 99}},  // the upper pane keeps 100
         }) {
        const auto [top, bottom] = L::splitViewResizeSubviews(c.size, 1, upper, lower);
        EXPECT_EQ(top, c.upper) << c.size.height();
        EXPECT_EQ(bottom, c.lower) << c.size.height();
    }
}

// Language and country rows name the codes in the language of the string table's locale.
TEST(DirectoryDisplayNames, NameCodesInTheGivenLocaleAndKeepWhatIsNoCode) {
    // Each row gives a code, the locale to write in and the names expected when the code is read
    // as a language and as a country. A language may carry a region after a hyphen or underscore,
    // so fr_ca reads français, but a country has to stand alone, so de-AT stays as it is. Text
    // that matches no code comes back unchanged, markup included, so whoever puts the result into
    // HTML must escape it.
    struct Case {
        const char* code;
        const char* locale;
        const char* language;
        const char* country;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"de", "en_US", "German", "Germany"},
             {"de-AT", "de_DE", "Deutsch", "de-AT"},
             {"fr_ca", "fr", "français", "fr_ca"},
             {"at", "de", "at", "Österreich"},
             {"US", "en_US", "US", "United States"},
             {"qq", "en_US", "qq", "qq"},
             {"<b>", "en_US", "<b>", "<b>"},
             {"", "en_US", "", ""},
         }) {
        const QString code = QString::fromUtf8(c.code);
        const QString locale = QString::fromUtf8(c.locale);
        EXPECT_EQ(BRDirectoryDisplayNames::languageName(code, locale), QString::fromUtf8(c.language))
            << c.code;
        EXPECT_EQ(BRDirectoryDisplayNames::countryName(code, locale), QString::fromUtf8(c.country)) << c.code;
    }
}

TEST_F(DirectoryTest, InformationPageKeepsOnlyHarmlessMarkupAndLinks) {
    // The cases pair raw descriptions with the expected result. Event attributes go while their
    // tags stay, and script and style vanish along with their content. A link with a script
    // address loses the address but keeps its text. Images and frames are dropped, and loose angle
    // brackets are escaped. A comment goes as a whole, even with a script inside, and web and mail
    // links survive.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<p onclick=\"x()\">Hi <b>there</b></p>", "<p>Hi <b>there</b></p>"},
        {"a<script>alert(1)</script>b<style>p{}</style>c", "abc"},
        {"<a href=\"javascript:alert(1)\">j</a><a href='https://x.example/a?b=1&amp;c=2'>ok</a>",
         "<a>j</a><a href=\"https://x.example/a?b=1&amp;c=2\">ok</a>"},
        {"<img src=\"http://t.example/p.gif\" onerror=\"x()\"><iframe src=\"http://e\"></iframe>1 < 2 > 0",
         "1 &lt; 2 &gt; 0"},
        {"<!-- <script>x</script> -->text<a href=\"mailto:a@b.c\">m</a>",
         "text<a href=\"mailto:a@b.c\">m</a>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FeedHTML::sanitizedDescription(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // Web and mail links are passed on outside the page. Local files and script addresses are
    // refused, whatever the description contained.
    EXPECT_TRUE(WebLinkPolicy::opensExternally(QUrl(QStringLiteral("https://a.example/"))));
    EXPECT_TRUE(WebLinkPolicy::opensExternally(QUrl(QStringLiteral("mailto:a@b.c"))));
    EXPECT_FALSE(WebLinkPolicy::opensExternally(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(WebLinkPolicy::opensExternally(QUrl(QStringLiteral("javascript:alert(1)"))));
}

TEST_F(DirectoryTest, AddressPageTakesAFeedSchemeFromThePasteboard) {
    // The text is searched line by line for a usable scheme: the ftp line is passed over and the
    // https line after it is taken. Plain words give an empty string, and a feed scheme is kept as
    // written.
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("just some words"), QString()},
        {QStringLiteral("ftp://a.example/x\nhttps://b.example/feed"),
         QStringLiteral("https://b.example/feed")},
        {QStringLiteral("feed://127.0.0.1:1/rss"), QStringLiteral("feed://127.0.0.1:1/rss")},
    };
    for (const Case& c : cases) {
        QApplication::clipboard()->setText(c.text);
        EXPECT_EQ(BRDirectoryEnterURLViewController::addressFromPasteboard(), c.expected)
            << qPrintable(c.text);
    }
    // The clipboard belongs to the whole application, so it is emptied to keep this text from
    // reaching a later test's address page.
    QApplication::clipboard()->clear();
}

TEST_F(DirectoryTest, AnAddressFromOutsideIsReadAndSubscribedFromItsInformationPage) {
    // The stored source and the clipboard both point elsewhere. The source and address passed to
    // the sheet have to win over them.
    UserDefaults::standardUserDefaults().setString(DirectorySettings::kSelectedSourceKey,
                                                   QStringLiteral("audio"));
    QApplication::clipboard()->setText(QStringLiteral("https://127.0.0.1:1/not-this-one"));
    const QString feedURL = serveFeed(QStringLiteral("/feed.xml"), QStringLiteral("Outside Show"));
    Sheet sheet(QStringLiteral("feedurl"), feedURL);
    auto* page = sheet.page<BRDirectoryEnterURLViewController>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->searchField()->text(), feedURL);
    // The address is used up once the page has taken it, so opening the source again does not
    // bring it back.
    EXPECT_TRUE(sheet.controller->initialFeedURL().isEmpty());
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(DirectorySettings::kSelectedSourceKey),
              QStringLiteral("feedurl"));
    // Nobody called search here: an address from outside is read as soon as the page opens.
    EXPECT_TRUE(page->isLoading());
    ASSERT_TRUE(waitUntil([&] { return page->itemsModel()->rowCount() == 1; }));
    EXPECT_FALSE(page->isLoading());
    EXPECT_EQ(page->itemsModel()->index(0).data().toString(), QStringLiteral("Outside Show"));

    // Searching again empties the list first.
    page->search();
    // The old row goes within the call itself, before the event loop runs, so an outdated result
    // cannot be selected during the new load.
    EXPECT_EQ(page->itemsModel()->rowCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return page->itemsModel()->rowCount() == 1; }));
    // Counted after both searches, so a request made by opening the information page would show up
    // as a difference.
    const int fetches = server.requests(QStringLiteral("/feed.xml")).size();

    selectRow(page->tableView(), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            return qobject_cast<BRDirectoryInfoViewController*>(sheet.top()) &&
                   !sheet.controller->selectedNavController()->isAnimating();
        },
        30000));
    auto* info = qobject_cast<BRDirectoryInfoViewController*>(sheet.top());
    // The parsed feed is rendered without fetching it again, in a page that runs no script.
    EXPECT_EQ(server.requests(QStringLiteral("/feed.xml")).size(), fetches);
    EXPECT_FALSE(info->webview()->page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    EXPECT_TRUE(info->html().contains(QStringLiteral("Outside Show")));
    EXPECT_TRUE(page->tableView()->selectionModel()->selectedRows().isEmpty());
    // The sheet's own button was disabled on the list and becomes usable with an information page
    // on top.
    EXPECT_TRUE(sheet.controller->subscribeButton()->isEnabled());
    EXPECT_FALSE(sheet.controller->selectedNavController()
                     ->navigationHeaderViewControllers()
                     .last()
                     ->button()
                     ->isHidden());

    // The sheet's own button subscribes and closes the sheet in one call, so the completion count
    // is 1 without a wait.
    sheet.controller->subscribe();
    EXPECT_EQ(sheet.completions, 1);
    CDFeed* stored = manager()->feedWithSourceURL(Url(feedURL));
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->subscribed());
    EXPECT_FALSE(stored->parked());
    // The feed was already parsed for the information page, so its episodes are stored at once.
    // The empty activity list below confirms that no further work is under way.
    EXPECT_EQ(guids(stored), (QStringList{"1", "2"}));
    EXPECT_TRUE(BRActivityManager::sharedManager()->activities().isEmpty());
    QApplication::clipboard()->clear();
}

TEST_F(DirectoryTest, TheHeaderButtonUnparksAStoredFeedAndKeepsTheSheetOpen) {
    const QString feedURL = serveFeed(QStringLiteral("/parked.xml"), QStringLiteral("Parked Show"));
    // The stored feed knows episode 1, while the served one has episodes 1 and 2. That makes it
    // visible later whether the feed was really updated.
    CDFeed* parked = subscribe(Url(feedURL), {{"1", QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC)}},
                               QStringLiteral("Parked Show"));
    parked->setParked(true);
    Sheet sheet(QStringLiteral("feedurl"), feedURL);
    auto* page = sheet.page<BRDirectoryEnterURLViewController>();
    ASSERT_TRUE(waitUntil([&] { return page->itemsModel()->rowCount() == 1; }));
    selectRow(page->tableView(), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            return qobject_cast<BRDirectoryInfoViewController*>(sheet.top()) &&
                   !sheet.controller->selectedNavController()->isAnimating();
        },
        30000));
    // A feed that is stored but parked still counts as one that can be subscribed to.
    EXPECT_TRUE(sheet.controller->canSubscribe());
    BRNavigationHeaderViewController* header =
        sheet.controller->selectedNavController()->navigationHeaderViewControllers().last();
    EXPECT_TRUE(header->button()->isEnabled());
    header->buttonPressed();
    // Unparking happens within the call, whereas episode 2 needs the activity that has just
    // started. The guids are therefore checked after that activity has ended.
    EXPECT_FALSE(parked->parked());
    EXPECT_EQ(BRActivityManager::sharedManager()->activities().size(), 1);
    // The header's button goes back to the page below and leaves the sheet open, unlike the
    // sheet's own Subscribe button. The completion count stays at 0.
    EXPECT_EQ(sheet.top(), page);
    EXPECT_EQ(sheet.completions, 0);
    ASSERT_TRUE(waitUntil([] { return BRActivityManager::sharedManager()->activities().isEmpty(); }));
    EXPECT_EQ(guids(parked), (QStringList{"1", "2"}));
    // Still one feed: the parked one was taken up again and no second one was stored beside it.
    EXPECT_EQ(manager()->listStore()->feeds().size(), 1);
    EXPECT_EQ(sheet.controller->activity(), nullptr);
}

TEST_F(DirectoryTest, SearchResultsOpenTheirInformationPageAndSubscribeFromTheMenu) {
    const QString feedURL = serveFeed(QStringLiteral("/found.xml"), QStringLiteral("Found Show"));
    // The search result leads to this store page, not to the feed. The feed's address has to be
    // read from the page's feed-url attribute.
    const QString storePage = QStringLiteral("http://localhost:%1/store/found").arg(server.port());
    server.setResponse(
        QStringLiteral("/store/found"),
        Response::ok(QStringLiteral("<html><a feed-url=\"%1\">x</a></html>").arg(feedURL).toUtf8(),
                     "text/html"));
    // The handler runs later, for each search request, so it holds its own copy of the store
    // page's address. A term of found gives one result and another term gives an empty list, which
    // makes the two searches below distinguishable.
    server.setHandler(QStringLiteral("/search"), [storePage](const LoopbackHttpServer::Request& request) {
        const bool found = request.target.contains("term=found");
        const QString results =
            found ? QStringLiteral(R"([{"trackName":"Found Show","artistName":"Ann","trackViewUrl":"%1",
                                                         "artworkUrl60":"file:///etc/passwd"}])")
                        .arg(storePage)
                  : QStringLiteral("[]");
        return Response::ok(QStringLiteral(R"({"results":%1})").arg(results).toUtf8(), "application/json");
    });
    auto& defaults = UserDefaults::standardUserDefaults();
    // A stored term makes the page search by itself on opening, and the stored scope selects both
    // the placeholder text and the attribute that is sent.
    defaults.setString(DirectorySettings::kSearchTermKey, QStringLiteral("found"));
    defaults.setString(DirectorySettings::kSearchScopeKey, QStringLiteral("artistTerm"));
    Sheet sheet(QStringLiteral("search"));
    auto* search = sheet.page<BRDirectorySearchViewController>();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->searchField()->placeholderText(), QStringLiteral("Search Podcast Author"));
    ASSERT_TRUE(waitUntil([&] { return search->itemsModel()->rowCount() == 1; }));
    EXPECT_TRUE(server.requests(QStringLiteral("/search")).first().target.contains("attribute=artistTerm"));
    const QVariantMap item = search->itemsModel()->entryAt(0);
    // The artist's name becomes the subtitle and the track's view address becomes the url. The
    // entry therefore holds the store page's address until the feed is looked up.
    EXPECT_EQ(item.value(QStringLiteral("subtitle")), QStringLiteral("Ann"));
    EXPECT_EQ(item.value(QStringLiteral("url")), storePage);
    // An artwork address that is not http or https is never fetched.
    EXPECT_FALSE(search->itemsModel()->index(0).data(BRDirectoryItemsModel::ArtworkRole).isValid());

    // Only the newest of two searches decides the list.
    search->setQuery(QStringLiteral("nothing"));
    search->search();
    search->setQuery(QStringLiteral("found"));
    search->search();
    // A null store means that no search is running. Had the answer for nothing arrived last and
    // been taken, the list would now be empty.
    ASSERT_TRUE(waitUntil([&] { return !search->store(); }));
    runPendingEvents();
    EXPECT_EQ(search->itemsModel()->rowCount(), 1);

    selectRow(search->tableView(), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            return qobject_cast<BRDirectoryInfoViewController*>(sheet.top()) &&
                   !sheet.controller->selectedNavController()->isAnimating();
        },
        30000));
    EXPECT_TRUE(sheet.controller->subscribeButton()->isEnabled());
    // The pop is not waited for, since the calls below speak to the search page directly and do
    // not depend on the slide.
    sheet.controller->selectedNavController()->popViewControllerAnimated(true);

    // The position is passed in here, so this check does not depend on where the real pointer is.
    const QPoint onFirstRow = search->tableView()->visualRect(search->itemsModel()->index(0)).center();
    EXPECT_EQ(search->clickedRows(onFirstRow), QList<int>{0});
    EXPECT_TRUE(search->canSubscribeRows(search->clickedRows(onFirstRow)));
    search->subscribeRows(search->clickedRows(onFirstRow));
    // Subscribing from the menu runs as an activity, because the store page and the feed still
    // have to be fetched. The feed is looked up after that has ended.
    ASSERT_TRUE(waitUntil([] { return BRActivityManager::sharedManager()->activities().isEmpty(); }));
    CDFeed* stored = manager()->feedWithSourceURL(Url(feedURL));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(guids(stored), (QStringList{"1", "2"}));
    // The menu's Subscribe is offered for podcasts not stored yet (the store page's address).
    EXPECT_TRUE(search->canSubscribeRows({0}));
    // With nothing under the pointer and no selection: the activity comes and goes with a beep.
    search->tableView()->clearSelection();
    // The rows are empty here, and an activity is started all the same. It has to end by itself
    // without storing anything, so the number of feeds stays at 1.
    search->subscribeRows(search->clickedRows(QPoint(-1, -1)));
    EXPECT_EQ(BRActivityManager::sharedManager()->activities().size(), 1);
    EXPECT_TRUE(waitUntil([] { return BRActivityManager::sharedManager()->activities().isEmpty(); }));
    EXPECT_EQ(manager()->listStore()->feeds().size(), 1);
}

TEST_F(DirectoryTest, OnlyTheInformationPageOfTheLatestSelectionIsShown) {
    const QString first = serveFeed(QStringLiteral("/first.xml"), QStringLiteral("First Show"));
    const QString second = serveFeed(QStringLiteral("/second.xml"), QStringLiteral("Second Show"));
    // Rows 0 and 1 have feeds, row 2 has no address at all and row 3 points at a local file.
    server.setResponse(
        QStringLiteral("/api/v1/podcasts/popular/audio"),
        Response::ok(QJsonDocument(
                         QJsonObject{{"podcasts", QJsonArray{podcast(QStringLiteral("First Show"), first),
                                                             podcast(QStringLiteral("Second Show"), second),
                                                             podcast(QStringLiteral("No Feed")),
                                                             podcast(QStringLiteral("Local File"),
                                                                     QStringLiteral("file:///etc/passwd"))}}})
                         .toJson(),
                     "application/json"));
    Sheet sheet(QStringLiteral("audio"));
    auto* list = sheet.page<BRDirectoryListViewController>();
    ASSERT_TRUE(waitUntil([&] { return list->itemsModel()->rowCount() == 4; }));

    // A podcast whose feed cannot be had, or whose address is not http or https: nothing is
    // fetched or pushed, and the selection goes.
    for (int row : {2, 3}) {
        selectRow(list->tableView(), row);
        // The cleared selection is the sign that the page has given up on the row, and only then
        // does the unchanged top page prove anything.
        ASSERT_TRUE(waitUntil([&] { return list->tableView()->selectionModel()->selectedRows().isEmpty(); }));
        EXPECT_EQ(sheet.top(), list);
    }

    // Two selections in a row: the page of the first is dropped.
    selectRow(list->tableView(), 0);
    // Both selections happen before the event loop runs again, so the first page is still being
    // prepared when the second replaces it.
    selectRow(list->tableView(), 1);
    ASSERT_TRUE(waitUntil(
        [&] { return sheet.top() != list && !sheet.controller->selectedNavController()->isAnimating(); },
        30000));
    // The first page's fetch may be dropped before it is sent; the second's always goes out.
    ASSERT_TRUE(waitUntil([&] { return !server.requests(QStringLiteral("/second.xml")).isEmpty(); }));
    runPendingEvents();
    // Two pages are the list and one information page. A third would mean that the dropped
    // selection was pushed as well.
    EXPECT_EQ(sheet.controller->selectedNavController()->viewControllers().size(), 2);
    EXPECT_EQ(sheet.top()->title(), QStringLiteral("Second Show"));
}

TEST_F(DirectoryTest, AStorePageAddressIsScrapedForItsFeed) {
    const QString feedURL = serveFeed(QStringLiteral("/scraped.xml"), QStringLiteral("Scraped Show"));
    server.setResponse(
        QStringLiteral("/store/id9"),
        Response::ok(QStringLiteral("<html><a feed-url=\"%1\">x</a></html>").arg(feedURL).toUtf8(),
                     "text/html"));
    server.setResponse(QStringLiteral("/store/empty"), Response::ok("<html></html>", "text/html"));
    // The address leads to a store page, so the page has to make two steps: fetch the store page,
    // then the feed named in it.
    Sheet sheet(QStringLiteral("feedurl"),
                QStringLiteral("http://localhost:%1/store/id9").arg(server.port()));
    auto* page = sheet.page<BRDirectoryEnterURLViewController>();
    ASSERT_TRUE(waitUntil([&] { return page->itemsModel()->rowCount() == 1; }));
    EXPECT_EQ(page->itemsModel()->index(0).data().toString(), QStringLiteral("Scraped Show"));
    // A single request shows that the store page is read once and not again for the feed's
    // details.
    EXPECT_EQ(server.requests(QStringLiteral("/store/id9")).size(), 1);

    // A store page without a feed: the list stays empty and loading ends.
    page->setUrlString(QStringLiteral("http://localhost:%1/store/empty").arg(server.port()));
    page->search();
    EXPECT_TRUE(page->isLoading());
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->itemsModel()->rowCount(), 0);
    // Text that is no address empties the list and starts nothing.
    page->setUrlString(QStringLiteral("not an address"));
    page->search();
    EXPECT_FALSE(page->isLoading());
}

// An address without a scheme is read as a web address, as a browser's address field reads it.
TEST_F(DirectoryTest, AnAddressWithoutSchemeIsAWebAddress) {
    // Spaces around the text are trimmed, and text without a scheme gets http in front. The entry
    // with a port matters because a URL parser would read the host name before the colon as a
    // scheme. Words with spaces between them and empty text give an empty address.
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("example.com/feed.xml"), QStringLiteral("http://example.com/feed.xml")},
        {QStringLiteral(" localhost:8080/rss "), QStringLiteral("http://localhost:8080/rss")},
        {QStringLiteral("feed://a.example/rss"), QStringLiteral("feed://a.example/rss")},
        {QStringLiteral("https://a.example/rss"), QStringLiteral("https://a.example/rss")},
        {QStringLiteral("not an address"), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BRDirectoryEnterURLViewController::addressForText(c.text).string(), c.expected)
            << qPrintable(c.text);

    // Typed without a scheme, the feed is requested and shown.
    serveFeed(QStringLiteral("/plain.xml"), QStringLiteral("Plain Show"));
    Sheet sheet(QStringLiteral("feedurl"), QStringLiteral("https://127.0.0.1:1/unused"));
    auto* page = sheet.page<BRDirectoryEnterURLViewController>();
    // The first address is there to fail. Waiting until it has done so keeps its outcome from
    // mixing with the search below.
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    page->setUrlString(QStringLiteral("127.0.0.1:%1/plain.xml").arg(server.port()));
    page->search();
    ASSERT_TRUE(waitUntil([&] { return page->itemsModel()->rowCount() == 1; }));
    EXPECT_EQ(page->itemsModel()->index(0).data().toString(), QStringLiteral("Plain Show"));
    EXPECT_EQ(server.requests(QStringLiteral("/plain.xml")).size(), 1);
    // The message left by the failed first address has to be gone once a feed is shown.
    EXPECT_TRUE(page->message().isEmpty());
}

// An address that gives no feed keeps the list empty and says why in the page.
TEST_F(DirectoryTest, TheAddressPageSaysWhyThereIsNoFeed) {
    server.setResponse(
        QStringLiteral("/page.html"),
        Response::ok("<html><head><title>A blog</title></head><body>Hello</body></html>", "text/html"));
    // The answer carries a 404 together with an HTML body. The page has to report the missing
    // feed, not the website that came with it.
    Response missing = Response::withStatus(404, "<html><body>Not here</body></html>");
    missing.addHeader("Content-Type", "text/html");
    server.setResponse(QStringLiteral("/missing.xml"), missing);
    Response silent = Response::ok("never sent");
    // The server takes the request and then stays silent, so nothing but the page's own timeout
    // can end this load.
    silent.interruption = LoopbackHttpServer::Interruption::StallBeforeAnswer;
    server.setResponse(QStringLiteral("/silent.xml"), silent);
    Sheet sheet(QStringLiteral("feedurl"), QStringLiteral("https://127.0.0.1:1/unused"));
    auto* page = sheet.page<BRDirectoryEnterURLViewController>();
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    // Shortened so that the silent case ends well within the 20 seconds allowed below.
    page->setFeedTimeout(1);
    struct Case {
        QString address;
        QString says;
    } cases[] = {
        {server.urlString(QStringLiteral("/page.html")),
         QStringLiteral("Returned content is a website and not a podcast feed.")},
        {server.urlString(QStringLiteral("/missing.xml")),
         QStringLiteral("The podcast feed can not be found.")},
        {server.urlString(QStringLiteral("/silent.xml")), QStringLiteral("timed out")},
        {QStringLiteral("not an address"), QStringLiteral("not the address of a podcast feed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        page->setUrlString(c.address);
        page->search();
        // The text that is no address is turned down inside search, which leaves its message
        // already set. So the check for an empty message applies just to searches that are still
        // running.
        if (page->isLoading()) {
            EXPECT_TRUE(page->message().isEmpty()); // the last search's message goes at once
        }
        ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }, 20000));
        EXPECT_EQ(page->itemsModel()->rowCount(), 0);
        EXPECT_TRUE(page->message().contains(c.says)) << page->message().toStdString();
        // isVisibleTo asks whether the label would show if the page did, so the check does not
        // depend on the state of the window around it.
        EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("pageMessage"))->isVisibleTo(page));
    }
}

// A web page that names its feed with a link element leads to that feed, which is subscribed to
// from its information page; a page that names two feeds leads to neither.
TEST_F(DirectoryTest, AWebPageThatNamesItsFeedLeadsToIt) {
    const QString feedURL = serveFeed(QStringLiteral("/linked.xml"), QStringLiteral("Linked Show"));
    // The link is written with a capital tag name, mixed quotes and a path without a host, so the
    // reader has to cope with all three and resolve the path against the page. The stylesheet link
    // before it must be ignored.
    server.setResponse(
        QStringLiteral("/show.html"),
        Response::ok("<html><head><link rel=\"stylesheet\" href=\"/s.css\">"
                     "<LINK type='application/rss+xml' rel=\"alternate\" title=\"RSS\" href=\"/linked.xml\">"
                     "</head><body>The show</body></html>",
                     "text/html"));
    // Two feeds of different types are named, and the page has no way to tell which one is wanted.
    server.setResponse(QStringLiteral("/two.html"),
                       Response::ok("<html><head>"
                                    "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/a.xml\">"
                                    "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/b.xml\">"
                                    "</head></html>",
                                    "text/html"));
    Sheet sheet(QStringLiteral("feedurl"), server.urlString(QStringLiteral("/two.html")));
    auto* page = sheet.page<BRDirectoryEnterURLViewController>();
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->itemsModel()->rowCount(), 0);
    EXPECT_EQ(page->message(), QStringLiteral("Returned content is a website and not a podcast feed."));
    // The first feed named is not tried either. The page is reported as a website, just as one
    // without a feed link would be.
    EXPECT_TRUE(server.requests(QStringLiteral("/a.xml")).isEmpty());

    page->setUrlString(server.urlString(QStringLiteral("/show.html")));
    page->search();
    ASSERT_TRUE(waitUntil([&] { return page->itemsModel()->rowCount() == 1; }));
    EXPECT_EQ(page->itemsModel()->index(0).data().toString(), QStringLiteral("Linked Show"));
    EXPECT_TRUE(page->message().isEmpty());
    selectRow(page->tableView(), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            return qobject_cast<BRDirectoryInfoViewController*>(sheet.top()) &&
                   !sheet.controller->selectedNavController()->isAnimating();
        },
        30000));
    sheet.controller->subscribe();
    // The feed is found under its own address, not under that of the web page typed in, so updates
    // go to the feed itself.
    CDFeed* stored = manager()->feedWithSourceURL(Url(feedURL));
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->subscribed());
    EXPECT_EQ(guids(stored), (QStringList{"1", "2"}));
    EXPECT_EQ(manager()->listStore()->feeds().size(), 1);
}

// Directory pages whose server cannot be reached say so in place of their list.
TEST_F(DirectoryTest, PagesSayWhenTheDirectoryCannotBeReached) {
    // Listening without a port number lets the system choose a free one. Closing the server again
    // leaves an address where connections are refused at once, so the test need not wait for a
    // timeout.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    // Both base addresses have to be set before the sheet is built, because its first load starts
    // in the constructor.
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setString(DirectorySettings::kDirectoryAPIBaseURLKey, nowhere);
    defaults.setString(DirectorySettings::kSecondaryAPIBaseURLKey, nowhere + QStringLiteral("/secondary"));
    // A list page and the genres page load through different classes, so both are checked. The
    // sheet is built inside the loop and gone before the next source begins.
    for (const QString& source : {QStringLiteral("audio"), QStringLiteral("genres")}) {
        SCOPED_TRACE(source.toStdString());
        Sheet sheet(source);
        auto* page = qobject_cast<BRDirectoryPage*>(sheet.controller->selectedPage());
        ASSERT_NE(page, nullptr);
        // The wait is for the message itself. By the time it appears, loading must have ended as
        // well, which the next line checks.
        ASSERT_TRUE(waitUntil([&] { return !page->message().isEmpty(); }));
        EXPECT_FALSE(sheet.controller->isLoading());
        // Just the beginning is compared, so the message may go on with details of the failure.
        EXPECT_TRUE(page->message().startsWith(QStringLiteral("The podcast directory can not be reached.")))
            << page->message().toStdString();
        EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("pageMessage"))->isVisibleTo(page));
    }
}
