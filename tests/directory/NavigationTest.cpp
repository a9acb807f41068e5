/*
 * Checks a navigation stack on a bare host widget, then the pictures and header cells that go with
 * it. The navigation tests push pages built by a shared helper, wait on the completion block or on
 * the animating flag, and compare the geometry once the slide has settled. A push or pop changes
 * the top page at once, while positions, hiding and deletion follow when the slide ends, so each
 * stage is checked at its own time. The picture test needs no window and calls the image and cell
 * classes directly.
 */
#include "BRDirectoryImages.h"
#include "BRDirectorySourcesCellView.h"
#include "BRNavigationCells.h"
#include "BRNavigationViewController.h"

#include "SubscriptionTestSupport.h"

#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Makes a page with no parent and hands it to the stack that shows it. The button settings must be
// made before the push, because the header takes them over then. By default the button is hidden,
// so a test that wants it visible passes false.
BRNavigationChildViewController* page(const QString& title, bool buttonHidden = true) {
    auto* p = new BRNavigationChildViewController;
    p->setTitle(title);
    p->setNavigationButtonHidden(buttonHidden);
    p->setNavigationButtonTitle(QStringLiteral("Subscribe"));
    p->setNavigationButtonEnabled(true);
    return p;
}

} // namespace

TEST(Navigation, PushAndPopSlideThePagesAndHeaders) {
    QWidget host;
    host.resize(400, 300);
    auto* root = page(QStringLiteral("Root"));
    // A stack with just its root shows no header, so the root gets the full 400 by 300.
    auto* stack = BRNavigationViewController::viewControllerWithRootViewController(root, &host);
    stack->setGeometry(0, 0, 400, 300);
    host.show();
    EXPECT_EQ(root->geometry(), QRect(0, 0, 400, 300));

    // Popping the root alone changes nothing.
    stack->popViewControllerAnimated(true);
    EXPECT_EQ(stack->viewControllers().size(), 1);

    auto* first = page(QStringLiteral("First"), false);
    bool pushed = false;
    // The block sets the flag when the slide has ended. The new page is on top before that, but
    // the geometry checks have to wait for the flag.
    stack->pushViewController(first, true, [&] { pushed = true; });
    EXPECT_EQ(stack->topViewController(), first);
    ASSERT_TRUE(waitUntil([&] { return pushed; }));
    EXPECT_EQ(root->geometry(), QRect(-400, 0, 400, 300)); // the root slides out at full height
    EXPECT_TRUE(root->isHidden());
    // The header takes 33 points from the top, which leaves 300 - 33 = 267 for the page.
    EXPECT_EQ(first->geometry(), QRect(0, 33, 400, 267));
    ASSERT_EQ(stack->navigationHeaderViewControllers().size(), 1);
    BRNavigationHeaderViewController* firstHeader = stack->navigationHeaderViewControllers().first();
    EXPECT_EQ(firstHeader->geometry(), QRect(0, 0, 400, 33));
    EXPECT_EQ(firstHeader->title(), QStringLiteral("First"));
    EXPECT_FALSE(firstHeader->button()->isHidden());

    // A later change of the page does not reach its header.
    auto* second = page(QStringLiteral("Second"));
    // The flag is still true from the first push. Without this reset the wait below would end at
    // once and the geometry would be read in the middle of the slide.
    pushed = false;
    stack->pushViewController(second, true, [&] { pushed = true; });
    second->setNavigationButtonHidden(false);
    ASSERT_TRUE(waitUntil([&] { return pushed; }));
    EXPECT_EQ(first->geometry(), QRect(-400, 33, 400, 267));
    EXPECT_EQ(firstHeader->geometry(), QRect(-400, 0, 400, 33));
    BRNavigationHeaderViewController* secondHeader = stack->navigationHeaderViewControllers().last();
    EXPECT_TRUE(secondHeader->button()->isHidden());

    // The action button without a block does nothing; with one it names its page.
    secondHeader->buttonPressed();
    BRNavigationChildViewController* pressed = nullptr;
    stack->setButtonActionBlock([&](BRNavigationChildViewController* p) { pressed = p; });
    firstHeader->buttonPressed();
    EXPECT_EQ(pressed, first);

    // Back pops: the second page and its header go when the slide has ended.
    QPointer<BRNavigationChildViewController> gone(second);
    QPointer<BRNavigationHeaderViewController> goneHeader(secondHeader);
    secondHeader->back();
    EXPECT_EQ(stack->topViewController(), first);
    EXPECT_TRUE(gone);
    ASSERT_TRUE(waitUntil([&] { return !gone && !goneHeader; }));
    EXPECT_EQ(first->geometry(), QRect(0, 33, 400, 267));
    EXPECT_EQ(firstHeader->geometry(), QRect(0, 0, 400, 33));
    EXPECT_EQ(stack->navigationHeaderViewControllers().size(), 1);
}

// The sheet's own pictures exist for every name the pages ask for, in points, and the cells pick
// them by state.
TEST(Navigation, BackWhileAPageSlidesInLeavesASettledStack) {
    QWidget host;
    host.resize(400, 300);
    auto* root = page(QStringLiteral("Root"));
    auto* stack = BRNavigationViewController::viewControllerWithRootViewController(root, &host);
    stack->setGeometry(0, 0, 400, 300);
    host.show();

    int pushedCount = 0;
    auto* first = page(QStringLiteral("First"));
    stack->pushViewController(first, true, [&] { ++pushedCount; });
    // Back has to arrive during the slide for this test to mean anything, so it stops here if the
    // push has already settled.
    ASSERT_TRUE(stack->isAnimating());
    QPointer<BRNavigationChildViewController> gone(first);
    stack->navigationHeaderViewControllers().last()->back(); // Back before the slide has ended
    EXPECT_EQ(stack->topViewController(), root);
    ASSERT_TRUE(waitUntil([&] { return !gone && !stack->isAnimating(); }));
    EXPECT_EQ(pushedCount, 1); // the push's completion ran once all the same
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(root->geometry(), QRect(0, 0, 400, 300));
    EXPECT_TRUE(stack->navigationHeaderViewControllers().isEmpty());

    // The root follows the sheet's size again, and the next page opens and settles.
    stack->setGeometry(0, 0, 500, 320);
    EXPECT_EQ(root->geometry(), QRect(0, 0, 500, 320));
    auto* second = page(QStringLiteral("Second"));
    stack->pushViewController(second, true, [&] { ++pushedCount; });
    // The first push already counted one, so this one brings the count to 2. The stack must also
    // have stopped animating before its geometry is read.
    ASSERT_TRUE(waitUntil([&] { return pushedCount == 2 && !stack->isAnimating(); }));
    // The page below the header follows the sheet: 320 - 33 = 287 here, and 300 - 33 = 267 after
    // the next resize.
    EXPECT_EQ(second->geometry(), QRect(0, 33, 500, 287));
    stack->setGeometry(0, 0, 420, 300);
    EXPECT_EQ(second->geometry(), QRect(0, 33, 420, 267));
}

TEST(DirectoryImages, EveryNamedPictureIsDrawnAndCellsPickThemByState) {
    for (const char* name : {"DSAudio", "DSVideo", "DSEnhanced", "DSGenres", "DSSearch", "DSFeed",
                             "DSSelection", "NavHeaderButton", "EpisodesVideo"}) {
        // A trailing H names the variant for the selected or pressed state, so nine names give
        // eighteen pictures.
        for (const QString& variant : {QString::fromLatin1(name), QString::fromLatin1(name) + u'H'}) {
            const QImage image = BRDirectoryImages::image(variant);
            EXPECT_FALSE(image.isNull()) << qPrintable(variant);
            // A ratio of 2 means two pixels to a point, so a picture is laid out at half its pixel
            // size.
            EXPECT_EQ(image.devicePixelRatio(), 2.0) << qPrintable(variant);
        }
    }
    // An unknown name gives a null image and no placeholder, so a misspelt name shows up as a
    // missing picture.
    EXPECT_TRUE(BRDirectoryImages::image(QStringLiteral("Unknown")).isNull());
    // A selected icon is white where the plain one is dark.
    EXPECT_NE(BRDirectoryImages::image(QStringLiteral("DSSearch")),
              BRDirectoryImages::image(QStringLiteral("DSSearchH")));

    EXPECT_EQ(BRDirectorySourcesCellView::imageName(QStringLiteral("DSFeed"), true),
              QStringLiteral("DSFeedH"));
    EXPECT_EQ(BRDirectorySourcesCellView::imageName(QStringLiteral("DSFeed"), false),
              QStringLiteral("DSFeed"));
    EXPECT_EQ(BRDirectorySourcesCellView::selectionImageName(true), QStringLiteral("DSSelectionH"));
    EXPECT_EQ(BRNavigationHeaderButtonCell::bezelImageName(true), QStringLiteral("NavHeaderButtonH"));
    EXPECT_EQ(BRNavigationHeaderButtonCell::opacity(false), 0.5);

    BRNavigationHeaderViewController header;
    // The cast gives null for a button of another class, so these lines check that both header
    // buttons draw themselves with the cell class. The header is used here without a stack.
    EXPECT_NE(qobject_cast<BRNavigationHeaderButtonCell*>(header.button()), nullptr);
    EXPECT_NE(qobject_cast<BRNavigationHeaderButtonCell*>(header.backButton()), nullptr);
}
