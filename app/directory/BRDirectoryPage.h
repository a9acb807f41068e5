#pragma once

#include "BRNavigationViewController.h"
#include "Error.h"

#include <QPointer>

class BRDirectoryArtwork;
class BRDirectorySheetController;
class QDialog;
class QLabel;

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

    // Why the page shows nothing (its server cannot be reached, the address holds no feed); empty
    // while there is nothing to say.
    QString message() const;

protected:
    // Where the rows' pictures come from: the sheet's artwork (none without a sheet).
    BRDirectoryArtwork* artwork() const;
    // The line that shows the message, for the page's layout; hidden while there is none.
    QLabel* messageLabel();
    void setMessage(const QString& text);
    // What an error tells the user: its recovery suggestion, else its description.
    static QString messageForError(const Error& error);
    // The message for a directory server that did not answer.
    static QString directoryUnreachableMessage(const Error& error);

    // Tell the sheet, when there is one, that a load begins or ends.
    void beginLoading();
    void endLoading();

private:
    QString m_apiCommand;
    QString m_language;
    QPointer<QDialog> m_sheetController;
    QLabel* m_messageLabel = nullptr;
};
