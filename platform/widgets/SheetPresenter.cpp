#include "SheetPresenter.h"

#include <QDialog>
#include <QFontMetrics>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <memory>

SheetPresenter& SheetPresenter::standard() {
    static DialogSheetPresenter real;
    return real;
}

int DialogSheetPresenter::minimumWidthForTitle(const QWidget* sheet) {
    // Title bars mostly draw their title in bold.
    QFont font = sheet->font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(sheet->windowTitle()) + kTitleBarControlsWidth;
}

void DialogSheetPresenter::beginSheet(QDialog* sheet, QWidget* window, Completion completion) {
    if (window && sheet->parentWidget() != window)
        sheet->setParent(window, sheet->windowFlags() | Qt::Dialog);
    // A title bar too narrow for the title shortens it ("Add S…art List").
    if (!sheet->windowTitle().isEmpty())
        sheet->setMinimumWidth(std::max(sheet->minimumWidth(), minimumWidthForTitle(sheet)));
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // finished is emitted once per open; the shared flag keeps the completion to one call even
    // when the dialog is reopened or destroyed while open.
    auto called = std::make_shared<bool>(false);
    auto once = [called, completion = std::move(completion)](int result) {
        if (*called)
            return;
        *called = true;
        if (completion)
            completion(result);
    };
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(sheet, &QDialog::finished, sheet, [once, connection](int result) {
        QObject::disconnect(*connection);
        once(result);
    });
    sheet->open();
}

bool DialogSheetPresenter::hasAttachedSheet(const QWidget* window) const {
    if (!window)
        return false;
    for (const QDialog* dialog : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            return true;
    return false;
}
