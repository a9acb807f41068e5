#include "Localization.h"

#include "HVAssociatedObjects.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <cstdio>

namespace {

// Associated values of the objects: the mark of a localised object and a window's English title.
const QString kLocalizedMark = QStringLiteral("IsLocalizedAssociatedObject");
const QString kUnlocalizedWindowTitle = QStringLiteral("unlocalizedWindowTitle");
const char kFrameAutosaveName[] = "frameAutosaveName";

bool isMarked(const QObject* object) {
    return associatedObjectForKey(object, kLocalizedMark).toBool();
}
void mark(QObject* object) {
    setAssociatedObject(object, kLocalizedMark, true);
}

// A text as it stands between the quotes of a strings file.
QByteArray quoted(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return escaped.toUtf8();
}

void write(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void printEntry(const QString& key, const QString& text) {
    write('"' + quoted(key) + "\" = \"" + quoted(text) + "\";\n");
}

void printSection(const char* kind, const QString& title) {
    write(QByteArray("\n/* ") + kind + ": " + title.toUtf8() + " */\n");
    printEntry(title, title);
}

struct Context {
    Bundle bundle;
    bool print;
};

void localizeAction(QAction* item, const Context& context);

// A menu's title goes through the token rule without a window prefix. In Qt a submenu's title is
// its item's text: when the item was just translated, `untranslatedTitle` carries the English text
// for printing and the title is not translated a second time.
void localizeMenu(QWidget* menuWidget, const Context& context, const QString* untranslatedTitle) {
    if (isMarked(menuWidget))
        return;
    if (auto* menu = qobject_cast<QMenu*>(menuWidget)) {
        QAction* titleItem = menu->menuAction();
        QString key = untranslatedTitle ? *untranslatedTitle : menu->title();
        const QString token = Bundle::preflightTokenOfLocalizationKey(&key);
        if (context.print)
            printSection("NSMenu", key);
        if (!untranslatedTitle && !isMarked(titleItem)) {
            menu->setTitle(context.bundle.localizedStringForKey(key, token));
            mark(titleItem);
        }
    } else if (context.print) {
        printSection("NSMenu", QString()); // a menu bar has no title
    }
    for (QAction* item : menuWidget->actions())
        localizeAction(item, context);
    mark(menuWidget);
}

void localizeAction(QAction* item, const Context& context) {
    if (!item || item->isSeparator() || isMarked(item))
        return;
    const QString title = item->text();
    QString key = title;
    const QString token = Bundle::preflightTokenOfLocalizationKey(&key);
    QMenu* submenu = item->menu();
    if (context.print && !submenu)
        printEntry(key, key);
    item->setText(context.bundle.localizedStringForKey(key, token));
    mark(item);
    if (submenu)
        localizeMenu(submenu, context, &title);
}

// A control's text: the token rule, then the lookup prefixed with its window's English title.
QString translatedControlText(QWidget* control, const QString& text, const Context& context) {
    QString key = text;
    const QString token = Bundle::preflightTokenOfLocalizationKey(&key);
    const QString prefix = unlocalizedWindowTitle(control->window());
    if (context.print && !key.isEmpty())
        printEntry(prefix.isEmpty() ? key : prefix + QLatin1Char('_') + key, key);
    return context.bundle.localizedStringForKey(key, prefix, token);
}

// A pop-up list: its items are translated like menu items.
void localizePopUp(QComboBox* popUp, const Context& context) {
    if (context.print)
        printSection("NSMenu", QString());
    for (int index = 0; index < popUp->count(); ++index) {
        QString key = popUp->itemText(index);
        if (key.isEmpty())
            continue; // separators and blank entries
        const QString token = Bundle::preflightTokenOfLocalizationKey(&key);
        if (context.print)
            printEntry(key, key);
        popUp->setItemText(index, context.bundle.localizedStringForKey(key, token));
    }
}

bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLabel*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QGroupBox*>(widget);
}

void localizeWidget(QWidget* widget, const Context& context);

// Tooltips always come from the application's table, whichever bundle translates the titles.
void localizeViewTree(QWidget* view, const Context& context) {
    if (!view->toolTip().isEmpty())
        view->setToolTip(ls(view->toolTip()));
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Dialogs and pop-ups are windows of their own; menus are reached through their items.
        if (!child->isWindow())
            localizeWidget(child, context);
    }
}

void localizeWindow(QWidget* window, const Context& context) {
    QString title = window->windowTitle();
    if (title.isEmpty())
        title = window->property(kFrameAutosaveName).toString();
    if (context.print)
        printSection("Window", title);
    // Stored first, so that the controls below take it as the prefix of their keys.
    setUnlocalizedWindowTitle(window, title);
    localizeViewTree(window, context);
    if (!title.isEmpty())
        window->setWindowTitle(context.bundle.lookup(title));
}

void localizeWidget(QWidget* widget, const Context& context) {
    if (!widget || isMarked(widget))
        return;
    if (qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget)) {
        localizeMenu(widget, context, nullptr);
        return;
    }
    if (widget->isWindow() && !isControl(widget)) {
        localizeWindow(widget, context);
        mark(widget);
        return;
    }

    if (auto* popUp = qobject_cast<QComboBox*>(widget); popUp && !popUp->isEditable()) {
        localizePopUp(popUp, context);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        auto* toolButton = qobject_cast<QToolButton*>(button);
        if (toolButton && toolButton->defaultAction()) {
            // The button shows its action's text: translating the action keeps the two in step.
            localizeAction(toolButton->defaultAction(), context);
        } else if (!button->text().isEmpty()) {
            button->setText(translatedControlText(button, button->text(), context));
        }
        QMenu* menu = toolButton ? toolButton->menu() : nullptr;
        if (auto* pushButton = qobject_cast<QPushButton*>(button))
            menu = pushButton->menu();
        if (menu)
            localizeMenu(menu, context, nullptr);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (!label->text().isEmpty())
            label->setText(translatedControlText(label, label->text(), context));
    } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        if (!field->text().isEmpty())
            field->setText(translatedControlText(field, field->text(), context));
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        if (!box->title().isEmpty())
            box->setTitle(translatedControlText(box, box->title(), context));
    }
    localizeViewTree(widget, context);
    mark(widget);
}

Context makeContext(const Bundle& bundle, bool print) {
    return Context{bundle.isValid() ? bundle : Bundle::mainBundle(), print};
}

} // namespace

QString ls(const QString& text) {
    return localizedString(text, Bundle::mainBundle());
}

QString localizedLocaleIdentifier() {
    const QString key = QStringLiteral("kLocale");
    const QString identifier = ls(key);
    return identifier == key || identifier.isEmpty() ? QStringLiteral("en_US") : identifier;
}

QString localizedString(const QString& text, const Bundle& bundle) {
    if (!bundle.isValid() || text.isNull())
        return text;
    QString key = text;
    const QString token = Bundle::preflightTokenOfLocalizationKey(&key);
    const QString translation = bundle.localizedStringForKey(key, token);
    return translation.isNull() ? text : translation;
}

void localize(QWidget* widget, const Bundle& bundle, bool print) {
    if (widget)
        localizeWidget(widget, makeContext(bundle, print));
}

void localize(QAction* item, const Bundle& bundle, bool print) {
    if (item)
        localizeAction(item, makeContext(bundle, print));
}

QString unlocalizedWindowTitle(const QWidget* window) {
    return associatedObjectForKey(window, kUnlocalizedWindowTitle).toString();
}

void setUnlocalizedWindowTitle(QWidget* window, const QString& title) {
    setAssociatedObject(window, kUnlocalizedWindowTitle, title);
}
