/*
 * Checks the rows of a feed's episode table: their texts and drawing, the pictures for dragging,
 * the requests for artwork and the delete key, and then a filter bar button with two click areas.
 * The table tests share a feed of thirty episodes in a real view controller that is shown at 400
 * by 300, because visible rows and drawing depend on a laid out view. Drawing is tested by
 * painting one row through the table's delegate before and after a change and comparing the
 * images. The playing episode is set through a static function and outlasts a single table, so the
 * test that sets it also clears it.
 */
#include "ArrayController.h"
#include "BRArtworkSource.h"
#include "BRDropDownFilterBarButton.h"
#include "BREpisodeTableCellView.h"
#include "BREpisodeTableView.h"
#include "BRFeedEpisodesViewController.h"
#include "EpisodeStoreFixture.h"
#include "HVTableView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// An artwork cache that holds nothing until a test delivers the pictures it was asked for.
class FakeArtworkSource : public BRArtworkSource {
public:
    // One recorded request. The picture arrives when the test calls done, which lets it check the
    // time before and after.
    struct Request {
        Url url;
        int size;
        const void* sender;
        std::function<void(const QImage&)> done;
    };
    QList<Request> requests;
    // Keyed by the absolute URL alone, so one entry answers for every size.
    QHash<QString, QImage> cache;
    QList<const void*> cancelled;

    // An unknown URL gives a null image, which stands for a miss.
    QImage localImageForImageURL(const Url& url, int, bool) override {
        return cache.value(url.absoluteString());
    }
    void addImageRequest(const Url& url, int size, bool, const void* sender,
                         std::function<void(const QImage&)> done) override {
        // The callback is stored and not called, so no picture can arrive while the cell is still
        // asking.
        requests.append({url, size, sender, std::move(done)});
    }
    void cancelImageCacheOperationsWithSender(const void* sender) override { cancelled << sender; }
    void clearCachedImagesOfFeed(CDFeed*) override {}
    QString fileToCachedImageForImageURL(const Url&, int, bool) override { return {}; }
};

class EpisodeRowsTest : public EpisodeStoreTest {
protected:
    void SetUp() override {
        EpisodeStoreTest::SetUp();
        feed = addFeed(QStringLiteral("Show"));
        // The picture belongs to the feed, so all thirty episodes share one URL. The artwork test
        // counts on that.
        feed->setImageURL(Url(QStringLiteral("http://127.0.0.1/art.png")));
        // The day stays within 1 to 28: episode 1 gets day 2, episode 28 gets day 1 and episode 30
        // gets day 3. Rows sorted by date therefore do not follow the episode numbers, and tests
        // look up a row by its object or read the object from the row.
        for (int i = 1; i <= 30; ++i)
            episodes << addEpisode(feed, QStringLiteral("Episode %1").arg(i), i % 28 + 1);
        saveStore();
        controller = std::make_unique<BRFeedEpisodesViewController>(ports());
        controller->view()->resize(400, 300);
        // Showing the view and running the events gives the table its size and rows before a test
        // asks for them.
        controller->view()->show();
        controller->setFeed(feed);
        QCoreApplication::processEvents();
    }
    // The cast is unchecked and relies on the controller having made its table as a
    // BREpisodeTableView.
    BREpisodeTableView* table() { return static_cast<BREpisodeTableView*>(controller->tableView()); }
    // The rectangle starts at 0,0, so a row is painted at the corner of the test's image wherever
    // it stands in the table.
    QStyleOptionViewItem option(int width, int height) {
        QStyleOptionViewItem o;
        o.rect = QRect(0, 0, width, height);
        o.font = table()->font();
        o.widget = table();
        return o;
    }
    QStringList keys(const QList<BREpisodeTableCellView::DraggingImageComponent>& components) {
        QStringList k;
        for (const auto& c : components)
            k << c.key;
        return k;
    }

    CDFeed* feed = nullptr;
    QList<CDEpisode*> episodes;
    std::unique_ptr<BRFeedEpisodesViewController> controller;
};

// The row of the episode the player has open leads with a play mark; the table repaints when the
// playing episode changes.
TEST_F(EpisodeRowsTest, ThePlayingEpisodesRowIsMarked) {
    const QString plain = BREpisodeTableCellView::displayedTitle(episodes[2]);
    EXPECT_FALSE(plain.startsWith(QChar(0x25B6)));
    BREpisodeTableCellView::setPlayingEpisode(episodes[2]);
    EXPECT_EQ(BREpisodeTableCellView::displayedTitle(episodes[2]), QStringLiteral("\u25B6 ") + plain);
    EXPECT_FALSE(BREpisodeTableCellView::displayedTitle(episodes[3]).startsWith(QChar(0x25B6)));
    // The marked row draws differently from the same row unmarked.
    const QModelIndex index = table()->model()->index(table()->model()->rowCount() - 3, 0);
    auto* delegate = static_cast<BREpisodeTableCellView*>(table()->itemDelegate());
    // Each call starts from a fresh white image, so two results differ only by what the row
    // painted.
    auto draw = [&] {
        QImage image(400, BREpisodeTableCellView::kRowHeight, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate->paint(&painter, option(400, BREpisodeTableCellView::kRowHeight), index);
        return image;
    };
    // The row was picked by its number, so the episode to mark is read back from the model and not
    // taken from the episodes list.
    BREpisodeTableCellView::setPlayingEpisode(
        dynamic_cast<CDEpisode*>(index.data(ArrayController::ObjectRole).value<ManagedObject*>()));
    const QImage marked = draw();
    // Besides giving the unmarked drawing, this resets the shared state for the tests that run
    // later.
    BREpisodeTableCellView::setPlayingEpisode(nullptr);
    EXPECT_NE(marked, draw());
}

// A download that failed says why in the row's second line, in place of the subtitle, until the
// episode is downloading again (then the progress shows); the row draws it.
TEST_F(EpisodeRowsTest, AFailedDownloadSaysWhyInTheRow) {
    CDEpisode* e = episodes[4];
    e->setSubtitle(QStringLiteral("  About   things "));
    // Spaces at the ends go and inner runs shrink to one, so the subtitle fits on a single line.
    EXPECT_EQ(BREpisodeTableCellView::displayedSubtitle(e, services.get()), QStringLiteral("About things"));
    QModelIndex index;
    // Finds the row by its object, since sorting decides where the episode stands.
    for (int row = 0; row < table()->model()->rowCount(); ++row)
        if (table()->model()->index(row, 0).data(ArrayController::ObjectRole).value<ManagedObject*>() == e)
            index = table()->model()->index(row, 0);
    ASSERT_TRUE(index.isValid());
    auto* delegate = static_cast<BREpisodeTableCellView*>(table()->itemDelegate());
    auto draw = [&] {
        QImage image(400, BREpisodeTableCellView::kRowHeight, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate->paint(&painter, option(400, BREpisodeTableCellView::kRowHeight), index);
        return image;
    };
    const QImage plain = draw();

    services->failures.insert(e, QStringLiteral("The download broke off before the end of the file."));
    EXPECT_EQ(BREpisodeTableCellView::displayedSubtitle(e, services.get()),
              QStringLiteral("\u26A0 The download broke off before the end of the file."));
    // A failure belongs to one episode; its neighbour still shows its own subtitle.
    EXPECT_EQ(BREpisodeTableCellView::displayedSubtitle(episodes[5], services.get()),
              episodes[5]->subtitle().simplified());
    EXPECT_NE(draw(), plain);

    // The failure entry stays in the fake. Being among the downloading episodes is enough to put
    // the message aside.
    services->caching << e; // tried again
    EXPECT_EQ(BREpisodeTableCellView::displayedSubtitle(e, services.get()), QStringLiteral("About things"));
}

TEST_F(EpisodeRowsTest, CountLabelUsesTheTranslatedPluralFormat) {
    EXPECT_EQ(controller->bottomBarLabel()->text(), QStringLiteral("30 Episodes"));
    // One episode reads in the singular.
    CDFeed* single = addFeed(QStringLiteral("Single"));
    addEpisode(single, QStringLiteral("Only"));
    saveStore();
    controller->setFeed(single);
    EXPECT_EQ(controller->bottomBarLabel()->text(), QStringLiteral("1 Episode"));
    // Without a feed the label is empty instead of reading zero episodes, and the button has
    // nothing to act on.
    controller->setFeed(nullptr);
    EXPECT_EQ(controller->bottomBarLabel()->text(), QString());
    EXPECT_FALSE(controller->modifyItemButton()->isEnabled());
}

TEST_F(EpisodeRowsTest, DragImageHasItsPiecesInOrderAndSkipsHiddenOnes) {
    const BREpisodeTableCellView cell(false, ports(), table());
    CDEpisode* e = episodes.first();
    // Gives every optional piece something to show, so that the list of keys below is the full
    // one.
    e->setSubtitle(QStringLiteral("A subtitle"));
    e->setDuration(600);
    e->setVideo(true);
    const QModelIndex index = controller->episodesArrayController()->index(
        int(controller->episodesArrayController()->arrangedObjects().indexOf(e)));
    auto components = cell.draggingImageComponents(option(300, BREpisodeTableCellView::kRowHeight), index);
    // The order matters as well as the content: Background comes first and Stroke last, and both
    // cover the whole cell.
    EXPECT_EQ(keys(components), (QStringList{"Background", "label", "Subtitle", "Pubdate", "Duration",
                                             "ConsumeIndicator", "VideoIndicator", "Stroke"}));
    EXPECT_EQ(components.first().frame, QRect(0, 0, 300, BREpisodeTableCellView::kRowHeight));
    EXPECT_EQ(components.last().frame, components.first().frame);
    // The background is a light card one point inside the cell.
    const QImage& background = components.first().image;
    // The corner pixel lies outside the card and is fully transparent; the pixel at 5,5 lies
    // within it.
    EXPECT_EQ(background.pixelColor(0, 0).alpha(), 0);
    EXPECT_GT(background.pixelColor(5, 5).alpha(), 150);

    // A played episode without subtitle or video: no marker, no remaining time.
    e->setConsumed(true);
    e->setSubtitle(QString());
    e->setVideo(false);
    components = cell.draggingImageComponents(option(300, BREpisodeTableCellView::kRowHeight), index);
    // Four pieces are gone. Duration is one of them although the episode still lasts 600, because
    // a played episode has no time left to show.
    EXPECT_EQ(keys(components), (QStringList{"Background", "label", "Pubdate", "Stroke"}));

    // Dragging rows builds one picture over the visible rows.
    controller->episodesArrayController()->setSelectionIndexes({0, 1});
    QPoint origin;
    const QPixmap pixmap = table()->dragPixmap({0, 1}, &origin);
    EXPECT_EQ(origin, QPoint(0, 0));
    // A pixmap's height counts device pixels, so it is divided by the ratio to compare with two
    // rows in logical units.
    EXPECT_EQ(pixmap.height() / pixmap.devicePixelRatio(), 2 * BREpisodeTableCellView::kRowHeight);
}

TEST_F(EpisodeRowsTest, RowsWithArtworkShowThePlaceholderUntilThePictureArrives) {
    FakeArtworkSource source;
    BRWindowPorts withArtwork = ports();
    withArtwork.artwork = &source;
    {
        // Made on the heap so that the test can destroy it at a chosen moment and look at what it
        // cancels.
        auto* cell = new BREpisodeTableCellView(true, withArtwork, table());
        const QImage placeholder = BREpisodeTableCellView::image(QStringLiteral("PodcastNoArtwork72"));
        EXPECT_EQ(cell->artworkForEpisode(episodes[0], 1.0), placeholder);
        // This episode has the same feed and so the same picture. The request already under way
        // serves both, and none is added.
        EXPECT_EQ(cell->artworkForEpisode(episodes[1], 1.0), placeholder);
        ASSERT_EQ(source.requests.size(), 1); // one request per picture
        EXPECT_EQ(source.requests.first().size, BREpisodeTableCellView::kArtworkSize);
        EXPECT_EQ(source.requests.first().sender, cell);

        QImage art(72, 72, QImage::Format_RGB32);
        art.fill(Qt::red);
        source.requests.first().done(art);
        EXPECT_EQ(cell->artworkForEpisode(episodes[0], 1.0), art);
        // Another screen scale asks once more.
        cell->artworkForEpisode(episodes[0], 2.0);
        EXPECT_EQ(source.requests.size(), 2);
        // A cached picture is used at once.
        source.cache.insert(feed->imageURL().absoluteString(), art);
        // A new cell has received no picture itself, so the image can come only from the source's
        // cache, and the request count stays at 2.
        BREpisodeTableCellView other(true, withArtwork);
        EXPECT_EQ(other.artworkForEpisode(episodes[0], 1.0), art);
        EXPECT_TRUE(source.requests.size() == 2);
        delete cell; // its pending requests are cancelled
        // The other cell lives until the end of this block, so the list holds just the deleted
        // one.
        EXPECT_EQ(source.cancelled, QList<const void*>{cell});
    }
    // Without an artwork cache, the placeholder.
    BREpisodeTableCellView cell(true, ports());
    EXPECT_FALSE(cell.artworkForEpisode(episodes[0], 1.0).isNull());
}

TEST_F(EpisodeRowsTest, PoofGoesToTheFirstVisibleRowAndDeleteArchives) {
    table()->scrollToTop();
    // The checks below take rows 20 and 25 as out of sight, which holds only if the viewport is
    // lower than twenty rows.
    ASSERT_LT(table()->viewport()->height(), 20 * BREpisodeTableCellView::kRowHeight);
    // Rows that are scrolled out of view are passed over and the order given does not matter: of
    // 20, 1 and 2 the answer is 1. With no visible row it is -1.
    EXPECT_EQ(HVTableView::rowToPoof(table(), {20, 1, 2}), 1);
    EXPECT_EQ(HVTableView::rowToPoof(table(), {25, 20}), -1);
    EXPECT_EQ(HVTableView::poofRowIndexes(table(), {25}), -1);

    controller->episodesArrayController()->setSelectionIndexes({1});
    // Archived episodes are not listed, so the key takes the selected row away and 29 of 30
    // remain.
    QTest::keyClick(table(), Qt::Key_Backspace);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->episodesArrayController()->arrangedObjects().size(), 29);
}

// On a button 100 wide the second action starts at x 85. A click at 95 calls it and a click at 84
// is an ordinary one.
TEST(BRDropDownFilterBarButton, RightEndSendsTheSecondAction) {
    BRDropDownFilterBarButton button;
    button.setText(QStringLiteral("Unplayed"));
    button.resize(100, 22);
    int dropDowns = 0;
    BRDropDownFilterBarButton* sender = nullptr;
    button.setDropDownAction([&](BRDropDownFilterBarButton* b) {
        ++dropDowns;
        sender = b;
    });
    // The spy shows that a click on the right end does not also count as a normal click.
    QSignalSpy clicks(&button, &QToolButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(95, 10));
    EXPECT_EQ(dropDowns, 1);
    EXPECT_EQ(sender, &button);
    EXPECT_EQ(clicks.count(), 0);
    // A press on the right end must not leave the button looking pressed.
    EXPECT_FALSE(button.isDown());
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(84, 10));
    EXPECT_EQ(dropDowns, 1);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(button.isInDropDownArea(QPoint(85, 0)));
    EXPECT_FALSE(button.isInDropDownArea(QPoint(84, 0)));
}

} // namespace
