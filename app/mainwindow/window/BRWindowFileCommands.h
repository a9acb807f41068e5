#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class BRWindowController;

// The main window's file commands: the subscriptions as OPML and the bookmarks as podmarks files,
// through file dialogs on the window (cancelling one does nothing), and mailing either. The Item
// forms cover the episodes selected in the feed episode list. The mail forms write the file into a
// private folder and compose a mail with it attached, only when the file was written.
class BRWindowFileCommands : public QObject {
    Q_OBJECT
public:
    explicit BRWindowFileCommands(BRWindowController* window);

    void importOPML();
    void exportOPML();
    void sendOPMLAsEmail();
    void importXPFF();
    void exportXPFF();
    void exportItemXPFF();
    void sendXPFFAsEmail();
    void sendItemXPFFAsEmail();
    // Adds the bookmarks of a podmarks file that are not stored already, saves the store and says how
    // many were added; the completion runs once, on the main thread, also when the file cannot be
    // read or is not a podmarks document.
    void importXPFFFileAtURL(const QString& fileURL, std::function<void()> completion = {});

    // What imports an OPML file (by its URL as text; the completion runs once when done).
    using OPMLImportHandler = std::function<void(const QString& fileURL, std::function<void()> completion)>;
    void setOPMLImportHandler(OPMLImportHandler handler) { m_opmlImport = std::move(handler); }
    // Asks for a file to open or save with the given extension ("opml", "xpff") and calls back
    // with its path, or never when the user cancels. The window's file dialog unless set.
    enum class FileDialogMode { Open, Save };
    using FileChooser = std::function<void(FileDialogMode mode, const QString& extension,
                                           std::function<void(const QString& path)> chosen)>;
    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }
    // Composes a mail with the file attached; false when no mail program could be started.
    // xdg-email (an argument list, no shell) unless set.
    using MailComposer = std::function<bool(const QString& attachmentPath)>;
    void setMailComposer(MailComposer composer) { m_mailComposer = std::move(composer); }
    // The folder, readable by the user alone, that mail attachments are written to.
    static QString mailAttachmentFolder();
    // Writes the data atomically to the path; false (and logged) when it could not be written.
    static bool writeFileAtomically(const QString& path, const QByteArray& data);

private:
    void chooseFile(FileDialogMode mode, const QString& extension,
                    std::function<void(const QString& path)> chosen);
    void exportXPFFWithFilterHashes(const std::optional<QSet<QString>>& hashes);
    void sendXPFFToMailWithFilterHashes(const std::optional<QSet<QString>>& hashes);
    std::optional<QSet<QString>> selectedEpisodeHashes() const;
    void sendAsEmail(const QString& fileName, const QByteArray& data);
    void reportImportedBookmarks(qsizetype added);
    void reportFileError(const QString& path);
    // The loaded window, the parent of the dialogs and alerts; none before it is loaded.
    QWidget* alertParent() const;

    BRWindowController* m_window;
    OPMLImportHandler m_opmlImport;
    FileChooser m_fileChooser;
    MailComposer m_mailComposer;
};
