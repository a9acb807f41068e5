/*
 * Checks a sort bar bound to an observable list of sort descriptors, through its button title, its
 * menu and the order it hands back. The fixture describes the attributes first and binds the bar
 * last; from then on a menu choice writes to the controller, and the controller's change signal
 * brings an order set elsewhere back to the bar. Menus are built afresh for a look or a choice, so
 * their check marks show the order of that moment. The last test leaves the bar aside and checks
 * how a descriptor picks its comparison.
 */
#include "BRSortHeaderButton.h"
#include "BRTableSortHeaderView.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Stands in for a list's array controller: an observable order.
class SortedController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<SortDescriptor> sortDescriptors READ sortDescriptors WRITE setSortDescriptors NOTIFY
                   sortDescriptorsChanged)
public:
    QList<SortDescriptor> sortDescriptors() const { return m_descriptors; }
    // Signals even when the new order equals the old one. Counting the calls lets a test prove
    // that a choice in the bar did not reach the controller.
    void setSortDescriptors(const QList<SortDescriptor>& descriptors) {
        ++sets;
        m_descriptors = descriptors;
        Q_EMIT sortDescriptorsChanged();
    }
    int sets = 0;

Q_SIGNALS:
    void sortDescriptorsChanged();

private:
    QList<SortDescriptor> m_descriptors;
};

struct MenuEntry {
    QString title;
    bool checked;
    bool enabled;
    bool operator==(const MenuEntry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MenuEntry. A failed menu comparison then prints titles and states instead of raw bytes.
void PrintTo(const MenuEntry& e, std::ostream* os) {
    *os << "{" << e.title.toStdString() << (e.checked ? ", checked" : "") << (e.enabled ? "" : ", disabled")
        << "}";
}

// A separator becomes a fixed "-" entry, whatever state its action reports, so expected lists can
// name it. The entries are copies and stay valid after the menu is deleted.
std::vector<MenuEntry> entries(QMenu* menu) {
    std::vector<MenuEntry> result;
    for (QAction* action : menu->actions())
        result.push_back(action->isSeparator()
                             ? MenuEntry{QStringLiteral("-"), false, true}
                             : MenuEntry{action->text(), action->isChecked(), action->isEnabled()});
    return result;
}

// The first action with that text wins. It still belongs to the menu, so it must not be used once
// the menu is gone.
QAction* actionTitled(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// The bar as the subscriptions pane sets it up.
struct SortHeaderFixture : ::testing::Test {
    BRTableSortHeaderView bar;
    SortedController controller;

    void SetUp() override {
        bar.resize(200, 22);
        bar.setAttributes({QStringLiteral("title"), QStringLiteral("pubDate")});
        bar.setLocalizedTitlesForAttributes({{QStringLiteral("title"), QStringLiteral("Title")},
                                             {QStringLiteral("pubDate"), QStringLiteral("Date")}});
        bar.setCustomSortAttribute(QStringLiteral("rank"));
        // Title alone gets a named comparison. Date has none, which is why the descriptors
        // expected for it are plain ones.
        bar.setCustomSortSelectors(
            {{QStringLiteral("title"), QStringLiteral("naturalCaseInsensitiveCompare:")}});
        bar.bind(QStringLiteral("sortDescriptors"), &controller, QStringLiteral("sortDescriptors"));
    }

    // A failed assertion here leaves the helper but not the calling test, which then goes on with
    // the order unchanged.
    void choose(const QString& title) {
        std::unique_ptr<QMenu> menu(bar.menu());
        QAction* action = actionTitled(menu.get(), title);
        ASSERT_NE(action, nullptr) << title.toStdString();
        action->trigger();
    }
};

} // namespace

TEST_F(SortHeaderFixture, MenuUnderTheCustomOrder) {
    EXPECT_EQ(bar.sortButton()->text(), QStringLiteral("Sort by Custom"));
    // An empty order and an explicit ascending rank order must read the same, as Custom.
    controller.setSortDescriptors({SortDescriptor(QStringLiteral("rank"), true)});
    EXPECT_EQ(bar.sortButton()->text(), QStringLiteral("Sort by Custom"));
    std::unique_ptr<QMenu> menu(bar.menu());
    // The custom order has no choice of direction: Ascending is checked, yet both directions are
    // disabled.
    const std::vector<MenuEntry> expected = {
        {QStringLiteral("Custom"), true, true},       {QStringLiteral("-"), false, true},
        {QStringLiteral("Title"), false, true},       {QStringLiteral("Date"), false, true},
        {QStringLiteral("-"), false, true},           {QStringLiteral("Ascending"), true, false},
        {QStringLiteral("Descending"), false, false},
    };
    EXPECT_EQ(entries(menu.get()), expected);
}

TEST_F(SortHeaderFixture, ChoosingAnAttributeKeepsTheDirectionAndCustomIsAlwaysAscending) {
    // No order is set yet, so the first choice starts out ascending.
    choose(QStringLiteral("Date"));
    EXPECT_EQ(controller.sortDescriptors(),
              (QList<SortDescriptor>{SortDescriptor(QStringLiteral("pubDate"), true)}));
    EXPECT_EQ(bar.sortButton()->text(), QStringLiteral("Sort by Date"));

    choose(QStringLiteral("Descending"));
    EXPECT_EQ(controller.sortDescriptors(),
              (QList<SortDescriptor>{SortDescriptor(QStringLiteral("pubDate"), false)}));
    {
        std::unique_ptr<QMenu> menu(bar.menu());
        EXPECT_TRUE(actionTitled(menu.get(), QStringLiteral("Date"))->isChecked());
        EXPECT_TRUE(actionTitled(menu.get(), QStringLiteral("Descending"))->isChecked());
        EXPECT_TRUE(actionTitled(menu.get(), QStringLiteral("Ascending"))->isEnabled());
        EXPECT_FALSE(actionTitled(menu.get(), QStringLiteral("Custom"))->isChecked());
    }

    // The title attribute sorts with its named comparison, in both directions.
    choose(QStringLiteral("Title"));
    ASSERT_EQ(controller.sortDescriptors().size(), 1);
    // Descending was chosen while Date was the key; switching the key to Title must carry it over.
    EXPECT_FALSE(controller.sortDescriptors().first().ascending());
    EXPECT_EQ(controller.sortDescriptors().first().comparatorName(),
              QStringLiteral("naturalCaseInsensitiveCompare:"));
    choose(QStringLiteral("Ascending"));
    EXPECT_TRUE(controller.sortDescriptors().first().ascending());
    EXPECT_EQ(controller.sortDescriptors().first().comparatorName(),
              QStringLiteral("naturalCaseInsensitiveCompare:"));
    // Leaves a descending order behind, so the ascending rank order expected next must come from
    // Custom itself and not from the previous direction.
    choose(QStringLiteral("Descending"));

    choose(QStringLiteral("Custom"));
    EXPECT_EQ(controller.sortDescriptors(),
              (QList<SortDescriptor>{SortDescriptor(QStringLiteral("rank"), true)}));
    EXPECT_EQ(bar.sortButton()->text(), QStringLiteral("Sort by Custom"));
}

TEST_F(SortHeaderFixture, FollowsAnOrderSetOnTheControllerAndIgnoresAnEqualOne) {
    controller.setSortDescriptors({SortDescriptor(QStringLiteral("title"), false)});
    EXPECT_EQ(bar.sortButton()->text(), QStringLiteral("Sort by Title"));
    const int width = bar.sortButton()->width();
    controller.setSortDescriptors({SortDescriptor(QStringLiteral("pubDate"), false)});
    EXPECT_EQ(bar.sortButton()->text(), QStringLiteral("Sort by Date"));
    EXPECT_NE(bar.sortButton()->width(), width); // sized to fit its title

    // The marker shows whether the bar rewrites its button. Setting the order it already has must
    // leave the foreign text in place.
    bar.sortButton()->setText(QStringLiteral("marker"));
    bar.setSortDescriptors({SortDescriptor(QStringLiteral("pubDate"), false)});
    EXPECT_EQ(bar.sortButton()->text(), QStringLiteral("marker"));

    // After unbinding, the controller is neither followed nor told.
    bar.unbind(QStringLiteral("sortDescriptors"));
    // The choice below still works on the bar itself, so its button later reads Title, but the
    // count must not move.
    const int sets = controller.sets;
    choose(QStringLiteral("Title"));
    EXPECT_EQ(controller.sets, sets);
    controller.setSortDescriptors({});
    EXPECT_EQ(bar.sortButton()->text(), QStringLiteral("Sort by Title"));
}

TEST(BRTableSortHeaderView, WithoutAttributesOffersOnlyTheDisabledDirections) {
    // With neither attributes nor a custom attribute there is nothing to separate, so the menu has
    // no separators either.
    BRTableSortHeaderView bar;
    std::unique_ptr<QMenu> menu(bar.menu());
    const std::vector<MenuEntry> expected = {{QStringLiteral("Ascending"), true, false},
                                             {QStringLiteral("Descending"), false, false}};
    EXPECT_EQ(entries(menu.get()), expected);
}

TEST_F(SortHeaderFixture, ClickingTheButtonPopsUpTheMenu) {
    QWidget window;
    window.resize(300, 100);
    bar.setParent(&window);
    bar.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // With the fixture's bar height of 22 the button's top edge comes out at y = 5, in the bar's
    // coordinates.
    EXPECT_EQ(bar.sortButton()->geometry().topLeft(), QPoint(2, 22 - 3 - 14));

    QTest::mouseClick(bar.sortButton(), Qt::LeftButton);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // The click has to return while the menu is still up. A menu run in its own blocking loop
    // would never let the test get here.
    ASSERT_NE(popup, nullptr);
    // The menu opens 4 pixels below the bar's lower edge, at y = 26 in the bar's coordinates.
    EXPECT_EQ(popup->pos(), bar.mapToGlobal(QPoint(0, bar.height() + 4)));
    actionTitled(popup, QStringLiteral("Title"))->trigger();
    popup->close();
    EXPECT_EQ(controller.sortDescriptors().value(0).key(), QStringLiteral("title"));
    // The window is a local and deletes its children when it goes out of scope. The bar is a
    // member of the fixture, so it has to be detached first or it would be destroyed twice.
    bar.setParent(nullptr);
}

TEST(SortDescriptor, NamedComparisonIsUsedWhereRegistered) {
    SortDescriptor::registerComparator(QStringLiteral("byLength:"), [](const QVariant& a, const QVariant& b) {
        // A negative result sorts the first value earlier: "zz" against "aaa" gives 2 - 3 = -1,
        // the reverse of their alphabetical order.
        return int(a.toString().size() - b.toString().size());
    });
    const SortDescriptor byLength =
        SortDescriptor::withComparator(QStringLiteral("title"), true, QStringLiteral("byLength:"));
    EXPECT_LT(byLength.compareValues(QStringLiteral("zz"), QStringLiteral("aaa")), 0);
    EXPECT_GT(
        SortDescriptor(QStringLiteral("title")).compareValues(QStringLiteral("zz"), QStringLiteral("aaa")),
        0);
    // A name nobody registered compares as usual.
    const SortDescriptor unknown =
        SortDescriptor::withComparator(QStringLiteral("title"), true, QStringLiteral("nope:"));
    EXPECT_GT(unknown.compareValues(QStringLiteral("zz"), QStringLiteral("aaa")), 0);
    // The comparison counts in equality: the same key without the named comparison is another
    // order.
    EXPECT_FALSE(byLength == SortDescriptor(QStringLiteral("title")));
}

#include "SortHeaderTest.moc"
