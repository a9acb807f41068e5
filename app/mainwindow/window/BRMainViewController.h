#pragma once

#include <QObject>
#include <QPointer>

#include "BRToolbar.h"

class QWidget;

// The base of the main window's panes: a view with a bottom bar. Each pane shows the bar's
// divider image at every edge where it meets another pane.
class BRMainViewController : public QObject {
    Q_OBJECT
public:
    explicit BRMainViewController(QObject* parent = nullptr);
    ~BRMainViewController() override;

    // The pane's view, made by loadView on first use.
    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    BRToolbar* toolbar() const { return m_toolbar; }
    void setToolbar(BRToolbar* toolbar) { m_toolbar = toolbar; }

protected:
    // Subclasses build their view here; the base makes an empty view.
    virtual QWidget* loadView();

private:
    QPointer<QWidget> m_view;
    QPointer<BRToolbar> m_toolbar;
};
