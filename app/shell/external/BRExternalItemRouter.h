#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class CDEpisode;
class Error;

// URLs and files handed to Brimlet from outside (the command line, a second launch, the desktop's
// scheme and file handlers). A service's sign-in redirect goes to the sharing host; any other URL
// opens the directory on its feed page, once the main window is there and unless the directory
// is already up. Files are imported by kind: OPML subscription lists, podmarks bookmark files,
// plug-in bundles (after the user confirms) and media files; one request gets one reply, once
// its slowest import has finished.
class BRExternalItemRouter : public QObject {
    Q_OBJECT
public:
    // What routing needs of the rest of the program; the shell fills them in, tests record them.
    struct Handlers {
        std::function<bool()> hasMainWindow;
        std::function<bool()> isDirectorySheetUp;
        std::function<void(const QString& feedURL)> openDirectory;
        std::function<void(const QString& fileURL, std::function<void()> done)> importOPML;
        std::function<void(const QString& path, std::function<void()> done)> importXPFF;
        std::function<void(const QString& path,
                           std::function<void(bool success, CDEpisode* episode, const Error& error)> done)>
            importMediaFile;
        std::function<void(CDEpisode* episode)> showEpisode;
        // Modal questions and alerts.
        std::function<bool(const QString& pluginName)> confirmPluginInstall;
        std::function<bool()> confirmQuitAfterPluginReplacement;
        std::function<void()> quit;
        std::function<void(const Error& error)> presentError;
        std::function<void(const Error& error)> alertMediaImportFailed;
    };

    explicit BRExternalItemRouter(Handlers handlers, QObject* parent = nullptr);

    // The address the directory opens for a URL from outside: a nested web URL unwrapped
    // ("pcast://https://host/rss" gives "https://host/rss"), any scheme but http and https read
    // as http. Works on the text as given, before any URL parsing could rewrite it.
    static QString feedURLForExternalURL(const QString& url);
    // "brimlet…" URLs with no host (or localhost) and a path from "/oauth" on.
    static bool isSignInRedirect(const QString& url);
    // The URL as it may be printed: without the user information of any authority in it (a
    // nested "pcast://http://user:password@host/" included) and without its query and fragment,
    // where sign-in codes and tokens travel.
    static QString printableURL(const QString& url);

    void handleExternalURL(const QString& url);
    // The main window has appeared: the URL kept until then is handled.
    void mainWindowDidAppear();
    QString urlToBeHandled() const { return m_urlToBeHandled; }

    enum Reply { ReplySuccess = 0, ReplyFailure = 2 };
    void openFiles(const QStringList& paths, std::function<void(Reply reply)> reply);

    // A file's kind by its extension, case-insensitively.
    enum class Kind { OPML, Podmarks, Plugin, Media, Other };
    static Kind kindOfFile(const QString& path);

private:
    void installPlugin(const QString& path);

    Handlers m_handlers;
    QString m_urlToBeHandled;
};
