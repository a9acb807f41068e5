#pragma once

#include <QString>
#include <QWidget>

class QAction;

// What every pane of the preferences window offers: its toolbar item (whose object name is the
// pane's identifier) and its view.
class PreferencesController {
public:
    virtual ~PreferencesController() = default;
    virtual QAction* toolbarItem() = 0;
    virtual QWidget* view() = 0;
};

// A pane as a widget: its toolbar item is made once, with the pane's identifier, its label
// translated and the named image ":/images/<image>.png". The preferences window takes the pane
// as its child. A pane of another subsystem joins through wrapping(), which shows that
// subsystem's widget as the pane.
class BRPreferencesPane : public QWidget, public PreferencesController {
    Q_OBJECT
public:
    BRPreferencesPane(const QString& identifier, const QString& label, const QString& image,
                      QWidget* parent = nullptr);

    static BRPreferencesPane* wrapping(const QString& identifier, const QString& label, const QString& image,
                                       QWidget* content);

    QString identifier() const { return m_identifier; }
    QAction* toolbarItem() override { return m_item; }
    QWidget* view() override { return this; }

private:
    QString m_identifier;
    QAction* m_item = nullptr;
};
