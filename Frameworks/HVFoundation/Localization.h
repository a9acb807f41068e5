#pragma once

#include "Bundle.h"

#include <QString>

class QAction;
class QWidget;

// Translation of user-visible texts. Every text is written in English and looked up, as the key,
// in the "Localizable" table of a bundle: the application's own, or a plug-in's. A trailing "…"
// or ":" is split off for the lookup and put back on the translation.

// The text translated with the application's table; the text itself when there is no entry.
QString ls(const QString& text);
// The identifier of the locale the application's table names under "kLocale", in which names of
// languages, countries and days are shown; "en_US", the table's own, where it has no entry.
QString localizedLocaleIdentifier();
// The text translated with the bundle's table; the text itself without a bundle or an entry.
QString localizedString(const QString& text, const Bundle& bundle);

// Translates a widget tree, menu (QMenu, QMenuBar) or menu item once; an object already localised
// is left alone, and so is a widget added later under it. A window's controls are looked up first
// under "<window's English title>_<text>" and then under the text alone; menus and items take no
// prefix. Buttons (their menus too), labels, line edits, group boxes and the items of a pop-up
// combo box are translated; tooltips always go through the application's table. Without a bundle
// the application's is used. With `print` the strings-file lines for the texts met are written to
// standard output, so that a run gives the skeleton of a table. Main thread only.
void localize(QWidget* widget, const Bundle& bundle = Bundle(), bool print = false);
void localize(QAction* item, const Bundle& bundle = Bundle(), bool print = false);

// A window's title before translation: the prefix of its controls' keys. A window without a title
// uses the text of its "frameAutosaveName" property when it has one.
QString unlocalizedWindowTitle(const QWidget* window);
void setUnlocalizedWindowTitle(QWidget* window, const QString& title);
