#include "BRExternalItemRouter.h"
#include "ShellLogging.h"

#include "BRApplication.h"
#include "BRMediaFileImporter.h"
#include "BRSharingHost.h"
#include "Error.h"
#include "Url.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <memory>

namespace {

// The scheme at the start of a URL's text, or nothing.
QString schemeOf(const QString& url) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*(?=:)"));
    return scheme.match(url).captured(0);
}

} // namespace

BRExternalItemRouter::BRExternalItemRouter(std::unique_ptr<Host> host, BRSharingHost* sharing,
                                           QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_sharing(sharing) {}

BRExternalItemRouter::~BRExternalItemRouter() = default;

QString BRExternalItemRouter::feedURLForExternalURL(const QString& url) {
    QString result = url;
    const QString rest = url.mid(schemeOf(url).size());
    if (rest.startsWith(QLatin1String("://http://")) || rest.startsWith(QLatin1String("://https://")))
        result = rest.mid(3);
    const QString scheme = schemeOf(result);
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        result = QStringLiteral("http") + result.mid(scheme.size());
    return result;
}

bool BRExternalItemRouter::isSignInRedirect(const QString& url) {
    if (!schemeOf(url).startsWith(QLatin1String("brimlet")))
        return false;
    const Url parsed(url);
    const QString host = parsed.host();
    return (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) &&
           parsed.path().startsWith(QLatin1String("/oauth"));
}

QString BRExternalItemRouter::printableURL(const QString& url) {
    // User information first: a password may hold a raw "?" or "#", which must not end it early.
    QString printable = url;
    for (qsizetype start = printable.indexOf(QLatin1String("://")); start >= 0;
         start = printable.indexOf(QLatin1String("://"), start + 3)) {
        const qsizetype authority = start + 3;
        qsizetype end = printable.indexOf(QLatin1Char('/'), authority);
        if (end < 0)
            end = printable.size();
        const qsizetype at = printable.lastIndexOf(QLatin1Char('@'), end - 1);
        if (at >= authority)
            printable.remove(authority, at + 1 - authority);
    }
    static const QRegularExpression queryOrFragment(QStringLiteral("[?#]"));
    return printable.left(printable.indexOf(queryOrFragment));
}

void BRExternalItemRouter::handleExternalURL(const QString& url) {
    if (url.isEmpty() || schemeOf(url).isEmpty())
        return; // not a URL
    if (isSignInRedirect(url)) {
        if (m_sharing)
            m_sharing->handleOAuthCallbackURL(Url(url));
        else
            qCInfo(lcShell).noquote() << (QStringLiteral("sign-in redirect without a sharing host"));
        return;
    }
    if (!m_host->hasMainWindow()) {
        m_urlToBeHandled = url; // a newer one replaces it
        return;
    }
    if (m_host->isDirectorySheetUp())
        return;
    m_host->openDirectory(feedURLForExternalURL(url));
}

void BRExternalItemRouter::mainWindowDidAppear() {
    const QString url = std::exchange(m_urlToBeHandled, {});
    if (!url.isEmpty())
        handleExternalURL(url);
}

BRExternalItemRouter::Kind BRExternalItemRouter::kindOfFile(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("opml"))
        return Kind::OPML;
    if (extension == QLatin1String("xpff"))
        return Kind::Podmarks;
    if (extension == QLatin1String("brplugin"))
        return Kind::Plugin;
    if (IsSupportedMediaFileExtension(extension))
        return Kind::Media;
    return Kind::Other;
}

void BRExternalItemRouter::openFiles(const QStringList& paths, std::function<void(Reply reply)> reply) {
    struct Batch {
        qsizetype total = 0;
        qsizetype handled = 0;
        std::function<void(Reply)> reply;
    };
    auto batch = std::make_shared<Batch>();
    batch->total = paths.size();
    batch->reply = std::move(reply);
    QPointer<BRExternalItemRouter> self(this);
    // Every completion counts once; the last one replies.
    auto count = [batch](Reply outcome) {
        if (++batch->handled == batch->total && batch->reply)
            batch->reply(outcome);
    };
    if (paths.isEmpty() && batch->reply)
        batch->reply(ReplySuccess);
    for (const QString& path : paths) {
        switch (kindOfFile(path)) {
        case Kind::OPML:
            m_host->importOPML(Url::fromLocalFile(path).absoluteString(), [count] { count(ReplySuccess); });
            break;
        case Kind::Podmarks:
            m_host->importXPFF(path, [count] { count(ReplySuccess); });
            break;
        case Kind::Plugin:
            installPlugin(path);
            count(ReplySuccess);
            break;
        case Kind::Media:
            m_host->importMediaFile(
                path, [self, batch, count](bool success, CDEpisode* episode, const Error& error) {
                    if (!self)
                        return;
                    if (batch->handled + 1 == batch->total) {
                        self->m_host->showEpisode(success ? episode : nullptr);
                        if (batch->total == 1 && !success) {
                            self->m_host->alertMediaImportFailed(error);
                            count(ReplyFailure);
                            return;
                        }
                    }
                    count(ReplySuccess);
                });
            break;
        case Kind::Other:
            count(ReplySuccess);
            break;
        }
    }
}

void BRExternalItemRouter::installPlugin(const QString& path) {
    if (!m_host->confirmPluginInstall(QFileInfo(path).completeBaseName()))
        return;
    BRSharingHost* host = m_sharing;
    Error error;
    bool restartRequired = false;
    if (!host) {
        m_host->presentError(Error(kBrimletErrorDomain, 0, QStringLiteral("Extensions can not be installed."),
                                   QStringLiteral("This version of Brimlet has no sharing services.")));
        return;
    }
    if (!host->installPluginAtPath(path, &error, &restartRequired)) {
        m_host->presentError(error);
        return;
    }
    if (restartRequired && m_host->confirmQuitAfterPluginReplacement())
        m_host->quit();
}
