#include "FeedWebPage.h"

#include <QDesktopServices>
#include <QPointer>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace {

bool isWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Outside content: the document's pictures over http, https or inline data, and nothing else
// (no style sheets, fonts, frames, media or requests of any other kind).
class PictureOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    PictureOnlyInterceptor(bool picturesAllowed, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), m_picturesAllowed(picturesAllowed) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme().toLower();
        switch (info.resourceType()) {
        case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
            // The page's own document; every other navigation is refused before it gets here.
            return;
        case QWebEngineUrlRequestInfo::ResourceTypeImage:
            if (scheme == QLatin1String("data") || (m_picturesAllowed && isWebScheme(scheme)))
                return;
            break;
        default:
            break;
        }
        info.block(true);
    }

private:
    bool m_picturesAllowed;
};

// Stands in for the new window a link with a target asks for: it takes the first address meant
// for that window, hands it to the page's handler and goes.
class NewWindowCatcher : public QWebEnginePage {
public:
    NewWindowCatcher(FeedWebPage* owner) : QWebEnginePage(owner), m_owner(owner) {
        settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (!m_caught && m_owner) {
            m_caught = true;
            m_owner->handleNewWindowRequest(url);
        }
        deleteLater();
        return false;
    }

private:
    QPointer<FeedWebPage> m_owner;
    bool m_caught = false;
};

} // namespace

bool WebLinkPolicy::opensExternally(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (isWebScheme(scheme) || scheme == QLatin1String("mailto"));
}

bool WebLinkPolicy::openExternally(const QUrl& url) {
    if (!opensExternally(url))
        return false;
    QDesktopServices::openUrl(url);
    return true;
}

FeedWebPage::FeedWebPage(bool loadsRemoteImages, QObject* parent)
    : QWebEnginePage(parent), m_linkClicked(&WebLinkPolicy::openExternally),
      m_newWindow(&WebLinkPolicy::openExternally),
      m_interceptor(new PictureOnlyInterceptor(loadsRemoteImages, this)) {
    QWebEngineSettings* s = settings();
    // Feed content is shown, never run.
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, loadsRemoteImages);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    setUrlRequestInterceptor(m_interceptor);
}

FeedWebPage::~FeedWebPage() {
    setUrlRequestInterceptor(nullptr);
}

bool FeedWebPage::decideNavigation(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (type == NavigationTypeLinkClicked) {
        if (m_linkClicked)
            m_linkClicked(url);
        return false;
    }
    // The generated document itself (a data address the application loads, reloads or goes back
    // to); nothing else loads, in any frame, and the document cannot send itself elsewhere (a
    // refresh or a form is no load of ours).
    if (!isMainFrame ||
        (type != NavigationTypeTyped && type != NavigationTypeReload && type != NavigationTypeBackForward))
        return false;
    return url.scheme() == QLatin1String("data") || url.isEmpty() ||
           url == QUrl(QStringLiteral("about:blank"));
}

void FeedWebPage::handleNewWindowRequest(const QUrl& url) {
    if (m_newWindow)
        m_newWindow(url);
}

bool FeedWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    return decideNavigation(url, type, isMainFrame);
}

QWebEnginePage* FeedWebPage::createWindow(WebWindowType) {
    return new NewWindowCatcher(this);
}
