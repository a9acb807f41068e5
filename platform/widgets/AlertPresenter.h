#pragma once

#include "Error.h"
#include "SheetPresenter.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// What an alert says and offers: a message, the details under it and the buttons, the first
// being the default. An alert without buttons offers "OK".
struct Alert {
    enum class Style { Informational, Warning, Critical };
    QString messageText;
    QString informativeText;
    QStringList buttons;
    Style style = Style::Warning;

    // The standard presentation of an error: its description, its recovery suggestion, "OK".
    static Alert fromError(const Error& error);
};

// Shows alerts as sheets of a window (application-modal without one), never in a nested event
// loop; the completion gets the index of the button chosen, exactly once. standard() is the real
// one; a class that tests watch takes its presenter as a set-up call, and the tests hand it a fake.
class AlertPresenter {
public:
    using Completion = std::function<void(int button)>;

    virtual ~AlertPresenter() = default;
    virtual void present(const Alert& alert, QWidget* window, Completion completion = {}) = 0;

    // The real presenter (a MessageBoxAlertPresenter, which keeps no state of its own).
    static AlertPresenter& standard();

    // An error the user cannot act on: a beep and the alert with "OK".
    void presentError(const Error& error, QWidget* window);
};

// The real presenter: a QMessageBox opened as a sheet.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    explicit MessageBoxAlertPresenter(SheetPresenter& sheets = SheetPresenter::standard())
        : m_sheets(sheets) {}
    void present(const Alert& alert, QWidget* window, Completion completion = {}) override;

private:
    SheetPresenter& m_sheets;
};
