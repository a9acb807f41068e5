#pragma once

#include "BRNavigationViewController.h"

#include <QPointer>

class BRDirectorySheetController;
class QDialog;

// The first page of a directory source: the source's directory command, the content language,
// the sheet (told when loading begins and ends) and the stack it lives on.
class BRDirectoryPage : public BRNavigationChildViewController {
    Q_OBJECT
public:
    explicit BRDirectoryPage(QWidget* parent = nullptr) : BRNavigationChildViewController(parent) {}

    QString apiCommand() const { return m_apiCommand; }
    void setApiCommand(const QString& command) { m_apiCommand = command; }
    QString language() const { return m_language; }
    void setLanguage(const QString& language) { m_language = language; }
    BRDirectorySheetController* sheetController() const;
    void setSheetController(BRDirectorySheetController* sheet);

    // Pages that can load their content again (after a change of the content language).
    virtual bool canReloadData() const { return false; }
    virtual void reloadData() {}

protected:
    // Tell the sheet, when there is one, that a load begins or ends.
    void beginLoading();
    void endLoading();

private:
    QString m_apiCommand;
    QString m_language;
    QPointer<QDialog> m_sheetController;
};
