/*
 * Steps a preview panel through items held in memory and checks the picture, the title and the
 * index it settles on. The panel fetches items from its data source by index, so a test that
 * changes the source's list must call reloadData() before the panel takes notice. The shared panel
 * is checked apart, from its first request to its deletion.
 */
#include "BRQuickLookPanel.h"

#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Item : BRPreviewItem {
    QUrl url;
    QString title;
    Item(QUrl u, QString t) : url(std::move(u)), title(std::move(t)) {}
    QUrl previewItemURL() const override { return url; }
    QString previewItemTitle() const override { return title; }
};

struct Source : BRQuickLookPanelDataSource {
    QList<BRPreviewItemPtr> items;
    int numberOfPreviewItems(BRQuickLookPanel*) override { return int(items.size()); }
    // value() answers a null pointer for an index outside the list, so an emptied source yields no
    // item.
    BRPreviewItemPtr previewItemAtIndex(BRQuickLookPanel*, int index) override { return items.value(index); }
};

} // namespace

TEST(BRQuickLookPanel, ShowsEachItemsCachedPictureAndTitle) {
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("artwork.png"));
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));

    Source source;
    source.items = {std::make_shared<Item>(QUrl::fromLocalFile(picture), QStringLiteral("A Feed")),
                    std::make_shared<Item>(QUrl(), QStringLiteral("Not Cached")),
                    std::make_shared<Item>(QUrl(QStringLiteral("https://example.invalid/a.png")),
                                           QStringLiteral("Remote"))};
    // Declared after the source, so it is destroyed first and its pointer to the source does not
    // dangle.
    BRQuickLookPanel panel;
    panel.setDataSource(&source);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    EXPECT_EQ(panel.titleLabel()->text(), QStringLiteral("A Feed"));
    EXPECT_FALSE(panel.imageLabel()->pixmap().isNull());

    QTest::keyClick(&panel, Qt::Key_Right);
    EXPECT_EQ(panel.currentPreviewItemIndex(), 1);
    EXPECT_EQ(panel.titleLabel()->text(), QStringLiteral("Not Cached"));
    EXPECT_TRUE(panel.imageLabel()->pixmap().isNull());

    QTest::keyClick(&panel, Qt::Key_Right);
    EXPECT_TRUE(panel.imageLabel()->pixmap().isNull()); // only local files are read
    // The panel already stands on the last of three items, so this press leaves the index at 2: no
    // wrap to 0.
    QTest::keyClick(&panel, Qt::Key_Right);
    EXPECT_EQ(panel.currentPreviewItemIndex(), 2);

    // Fewer items after a reload: the index stays within them.
    source.items.removeLast();
    // The index was 2 and two items remain, so it drops to 1, the new last one.
    panel.reloadData();
    EXPECT_EQ(panel.currentPreviewItemIndex(), 1);
    source.items.clear();
    panel.reloadData();
    EXPECT_EQ(panel.currentPreviewItem(), nullptr);
    EXPECT_TRUE(panel.titleLabel()->text().isEmpty());
}

TEST(BRQuickLookPanel, SharedPanelExistsOnlyOnceMade) {
    // Holds only if nothing earlier in the same process has left a shared panel behind.
    EXPECT_FALSE(BRQuickLookPanel::sharedPreviewPanelExists());
    BRQuickLookPanel* panel = BRQuickLookPanel::sharedPreviewPanel();
    EXPECT_TRUE(BRQuickLookPanel::sharedPreviewPanelExists());
    EXPECT_EQ(BRQuickLookPanel::sharedPreviewPanel(), panel);
    delete panel;
    EXPECT_FALSE(BRQuickLookPanel::sharedPreviewPanelExists());
}
