#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebEngineUrlRequestInterceptor;

// Whether a link from feed content may leave the application: http, https and mailto only.
namespace WebLinkPolicy {
bool opensExternally(const QUrl& url);
// Hands the URL to the desktop (browser or mail program) when it may leave; false otherwise.
bool openExternally(const QUrl& url);
} // namespace WebLinkPolicy

// A page that shows a document built from feed content and never runs it: scripts, plug-ins and
// local file access are off, nothing but the document itself loads in the main frame, frames load
// nothing, and outside content is limited to pictures (when they are wanted at all). A clicked
// link and a link that asks for a new window go to their handlers (by default both leave through
// WebLinkPolicy); the page itself never navigates away.
class FeedWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit FeedWebPage(bool loadsRemoteImages, QObject* parent = nullptr);
    ~FeedWebPage() override;

    using LinkHandler = std::function<void(const QUrl& url)>;
    void setLinkClickedHandler(LinkHandler handler) { m_linkClicked = std::move(handler); }
    void setNewWindowHandler(LinkHandler handler) { m_newWindow = std::move(handler); }

    // What a navigation request is answered (public so that the rules can be checked directly).
    bool decideNavigation(const QUrl& url, NavigationType type, bool isMainFrame);
    void handleNewWindowRequest(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    LinkHandler m_linkClicked;
    LinkHandler m_newWindow;
    QWebEngineUrlRequestInterceptor* m_interceptor;
};
