/*
 * Checks which chapter links may be opened, and how the player's chapter list follows and steers
 * playback. For the latter, chapters arrive through a metadata answer, selecting a row causes a
 * seek, and moving the backend's time and ticking the engine makes the mark of the current chapter
 * appear.
 */
#include "BRPlayerChaptersViewController.h"
#include "BRPlayerObjectListModel.h"
#include "CDChapter.h"
#include "StorePlaybackFixture.h"

#include <QItemSelectionModel>
#include <QTableView>
#include <QUrl>

namespace {

TEST(BRPlayerChaptersLinkTest, OnlyWebLinksOpen) {
    const struct {
        const char* link;
        bool opens;
    } cases[] = {
        {"https://example.test/notes", true},
        {"http://example.test/notes", true},
        {"HTTPS://example.test/upper", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"", false},
    };
    for (const auto& c : cases) {
        QList<QUrl> opened;
        // The opener is passed in, so the test records URLs instead of launching anything; a
        // refused link must return false without calling it.
        const bool result =
            BRPlayerChaptersViewController::showLink(Url(QString::fromLatin1(c.link)), [&](const QUrl& url) {
                opened << url;
                return true;
            });
        EXPECT_EQ(result, c.opens) << c.link;
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.link;
    }
}

using BRPlayerChaptersTest = StorePlaybackFixture;

TEST_F(BRPlayerChaptersTest, ListsTheSessionEpisodesChaptersAndPlaysAClickedOne) {
    CDEpisode* episode = addEpisode("a", 0, 1800);
    playReady(episode, 1800);
    PlaybackMetadata found;
    found.chapters = {{0, 600, QStringLiteral("One"), Url()}, {600, -1, QStringLiteral("Two"), Url()}};
    metadata->answer(found);

    BRPlayerChaptersViewController chapters(engine, session);
    ASSERT_EQ(chapters.model()->rowCount(), 2);
    auto* second = static_cast<CDChapter*>(chapters.model()->objectAt(1));
    EXPECT_EQ(second->title(), QStringLiteral("Two"));
    EXPECT_TRUE(chapters.indicatorHidden(second));

    // Drops earlier seeks, so the checks below cover the row selection alone.
    backend->clearRecords();
    chapters.tableView()->selectRow(1);
    ASSERT_FALSE(backend->seeks().isEmpty());
    // The chapter starts at 600 and the seek goes to 601, one second inside it.
    EXPECT_DOUBLE_EQ(backend->seeks().last().seconds, 601);
    EXPECT_TRUE(chapters.isDeselectPending());
    // Runs the pending deselection directly instead of waiting for it.
    chapters.deselectCurrentSelection();
    EXPECT_FALSE(chapters.tableView()->selectionModel()->hasSelection());
    EXPECT_EQ(backend->seeks().size(), 1); // clearing the selection plays nothing

    engine->playbackTick();
    backend->setTime(700);
    // 700 lies past the second chapter's start at 600, so this tick makes index 1 current.
    engine->playbackTick();
    EXPECT_EQ(engine->currentChapter(), 1);
    EXPECT_FALSE(chapters.indicatorHidden(second));
    engine->close();
    EXPECT_TRUE(chapters.indicatorHidden(second)); // not ready: no mark
}

} // namespace
