/*
 * Builds the window list at the end of a menu and carries out its one command. attach ties the
 * section to the menu's aboutToShow signal, and update then discards the old items and makes new
 * ones from listedWindows. m_windows links each item to its window, and both validation and the
 * command look the window up there. The pointers in it are guarded, so a window destroyed after
 * the list was built reads as null.
 */
#include "BRWindowsMenu.h"

#include "CommandRouter.h"
#include "HVWindowController.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QWidget>

#include <algorithm>

namespace {
const QString kMakeKeyAndOrderFront = QStringLiteral("makeKeyAndOrderFront:");

// A sheet here is a window-modal dialog with a parent; a dialog lacking either is listed as a
// window of its own.
bool isSheet(const QWidget* window) {
    return qobject_cast<const QDialog*>(window) && window->windowModality() == Qt::WindowModal &&
           window->parentWidget();
}

bool isListable(const QWidget* window) {
    if (!window->isWindow() || !window->isVisible())
        return false;
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    return !BRWindowsMenu::titleForWindow(window).isEmpty();
}

// The visible sheets of the window, in title order.
QList<QWidget*> sheetsOf(const QWidget* window) {
    QList<QWidget*> sheets;
    for (QDialog* dialog : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (isSheet(dialog) && isListable(dialog))
            sheets << dialog;
    return sheets;
}

bool titleOrder(const QWidget* a, const QWidget* b) {
    return QString::localeAwareCompare(BRWindowsMenu::titleForWindow(a), BRWindowsMenu::titleForWindow(b)) <
           0;
}
} // namespace

BRWindowsMenu::BRWindowsMenu(QMenu* menu) : QObject(menu), m_menu(menu) {}

BRWindowsMenu* BRWindowsMenu::attach(QMenu* menu, CommandRouter* router) {
    // The menu becomes the section's parent and deletes it, so the caller need not keep the
    // result.
    auto* section = new BRWindowsMenu(menu);
    // After the router's own validation of the menu's items: the new items are validated here.
    connect(menu, &QMenu::aboutToShow, section, &BRWindowsMenu::update);
    if (router)
        router->attachMenu(menu);
    // Fills the section at once, so the items exist before the menu is first opened.
    section->update();
    return section;
}

QString BRWindowsMenu::titleForWindow(const QWidget* window) {
    if (!window)
        return {};
    const QString title = HVWindowController::windowsMenuTitle(window);
    if (!title.isEmpty())
        return title;
    QString own = window->windowTitle();
    // "[*]" is Qt's placeholder for the modified mark in a window title: "Notes[*]" is listed as
    // "Notes".
    return own.remove(QStringLiteral("[*]"));
}

QList<QWidget*> BRWindowsMenu::listedWindows() {
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (!isSheet(widget) && isListable(widget))
            windows << widget;
    // Windows are sorted before their sheets are inserted, so a sheet stays below its owner
    // whatever its title. With windows "B" and "A" and a sheet "Z" on "A", the result is A, Z, B.
    std::stable_sort(windows.begin(), windows.end(), titleOrder);
    QList<QWidget*> listed;
    for (QWidget* window : windows) {
        listed << window;
        QList<QWidget*> sheets = sheetsOf(window);
        std::stable_sort(sheets.begin(), sheets.end(), titleOrder);
        listed << sheets;
    }
    return listed;
}

void BRWindowsMenu::makeKeyAndOrderFront(QWidget* window) {
    if (!window)
        return;
    // The owner goes first because raising it afterwards would cover the sheet.
    if (isSheet(window))
        makeKeyAndOrderFront(window->parentWidget()->window());
    // Only a minimised window is restored with showNormal, so a maximised one keeps its size.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    // A sheet stays above its window and keeps the keyboard while it is up.
    for (QWidget* sheet : sheetsOf(window)) {
        sheet->raise();
        sheet->activateWindow();
    }
}

// The map is keyed by raw item pointers, so it is emptied together with the deleted items.
// Deleting an action also takes it out of the menu.
void BRWindowsMenu::update() {
    for (QAction* item : std::as_const(m_items))
        delete item;
    m_items.clear();
    m_windows.clear();
    delete m_separator;
    m_separator = nullptr;
    const QList<QWidget*> windows = listedWindows();
    if (windows.isEmpty())
        return;
    m_separator = m_menu->addSeparator();
    for (QWidget* window : windows) {
        QAction* item = CommandRouter::makeItem(titleForWindow(window), kMakeKeyAndOrderFront, m_menu, this);
        item->setCheckable(true);
        // Must come before validateMenuItem below, which looks the window up in this map and would
        // disable an item it can't find.
        m_windows.insert(item, window);
        m_items << item;
        item->setEnabled(validateMenuItem(item));
        m_menu->addAction(item);
    }
}

bool BRWindowsMenu::respondsToAction(const QString& action) const {
    return action == kMakeKeyAndOrderFront;
}

void BRWindowsMenu::performAction(const QString& action, QAction* sender) {
    // An unknown sender or a destroyed window gives null, which makeKeyAndOrderFront ignores.
    if (action == kMakeKeyAndOrderFront)
        makeKeyAndOrderFront(m_windows.value(sender));
}

bool BRWindowsMenu::validateMenuItem(QAction* item) {
    QWidget* window = m_windows.value(item);
    item->setChecked(window && window == QApplication::activeWindow());
    return window != nullptr;
}
