#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class BRSharingHost;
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
    // What routing needs of the rest of the program; the shell implements it, tests record it.
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool hasMainWindow() const = 0;
        virtual bool isDirectorySheetUp() const = 0;
        virtual void openDirectory(const QString& feedURL) = 0;
        // The imports call done once, when they have finished.
        virtual void importOPML(const QString& fileURL, std::function<void()> done) = 0;
        virtual void importXPFF(const QString& path, std::function<void()> done) = 0;
        virtual void
        importMediaFile(const QString& path,
                        std::function<void(bool success, CDEpisode* episode, const Error& error)> done) = 0;
        virtual void showEpisode(CDEpisode* episode) = 0;
        // Modal questions and alerts.
        virtual bool confirmPluginInstall(const QString& pluginName) = 0;
        virtual bool confirmQuitAfterPluginReplacement() = 0;
        virtual void quit() = 0;
        virtual void presentError(const Error& error) = 0;
        virtual void alertMediaImportFailed(const Error& error) = 0;
    };

    // Without a sharing host, sign-in redirects are dropped and plug-ins cannot be installed.
    BRExternalItemRouter(std::unique_ptr<Host> host, BRSharingHost* sharing, QObject* parent = nullptr);
    ~BRExternalItemRouter() override;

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

    std::unique_ptr<Host> m_host;
    BRSharingHost* m_sharing = nullptr;
    QString m_urlToBeHandled;
};
