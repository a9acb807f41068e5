/*
 * Turns an error or a ready Alert into a message box shown as a sheet. presentError beeps, builds
 * the Alert and hands it to the virtual present, so a different presenter can take over the
 * showing. The box opens through the SheetPresenter, and the chosen button reaches the completion
 * as an index into the alert's titles.
 */
#include "AlertPresenter.h"

#include "SheetPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

Alert Alert::fromError(const Error& error) {
    Alert alert;
    alert.messageText =
        error.localizedDescription().isEmpty() ? error.toString() : error.localizedDescription();
    alert.informativeText = error.recoverySuggestion();
    alert.buttons = {QStringLiteral("OK")};
    alert.style = Alert::Style::Warning;
    return alert;
}

AlertPresenter& AlertPresenter::standard() {
    static MessageBoxAlertPresenter real;
    return real;
}

void AlertPresenter::presentError(const Error& error, QWidget* window) {
    QApplication::beep();
    present(Alert::fromError(error), window);
}

void MessageBoxAlertPresenter::present(const Alert& alert, QWidget* window, Completion completion) {
    QMessageBox::Icon icon = QMessageBox::Warning;
    if (alert.style == Alert::Style::Informational)
        icon = QMessageBox::Information;
    else if (alert.style == Alert::Style::Critical)
        icon = QMessageBox::Critical;
    auto* box = new QMessageBox(icon, QApplication::applicationName(), alert.messageText,
                                QMessageBox::NoButton, window);
    box->setInformativeText(alert.informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    // Buttons are kept in the order of the titles, so a button's place here is the index reported;
    // the list is shared because the handler outlives this call.
    auto buttons = std::make_shared<QList<QAbstractButton*>>();
    for (const QString& title : titles)
        buttons->append(
            box->addButton(title, buttons->isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box->setDefaultButton(static_cast<QPushButton*>(buttons->first()));
    m_sheets.beginSheet(box, window, [box, buttons, completion](int) {
        // With no clicked button indexOf gives -1, which max raises to 0; the second title gives
        // 1.
        if (completion)
            completion(std::max(0, int(buttons->indexOf(box->clickedButton()))));
    });
}
