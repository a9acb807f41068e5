#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QWebEngineView;

// The web sign-in window: a web view on the service's authorization page and a Cancel button.
// When the page sends the browser to an address of the application's own scheme ("brimlet:"), the
// window does not follow it but hands it to redirectHandler. didCancelBlock runs whenever the
// window closes (Cancel, its close button, or the host after the sign-in).
class BROAuthWindowController : public QWidget {
    Q_OBJECT
public:
    static BROAuthWindowController* windowControllerWithURL(const QUrl& url);
    explicit BROAuthWindowController(const QUrl& url, QWidget* parent = nullptr);
    ~BROAuthWindowController() override;

    QUrl url() const { return m_url; }
    QWebEngineView* webView() const { return m_webView; }
    void setDidCancelBlock(std::function<void()> block) { m_didCancelBlock = std::move(block); }
    void setRedirectHandler(std::function<void(const QUrl&)> handler) {
        m_redirectHandler = std::move(handler);
    }

    // Loads the URL (once; showing loads it too).
    void windowDidLoad();
    // Centred on the main window's screen, as a window of its own.
    void show();
    // As a sheet of the window.
    void beginSheetForWindow(QWidget* window);
    void cancel();

    // Makes the web engine know the application's scheme, so that a server's redirect there reaches
    // the window. Call at start-up, before any web view exists.
    static void registerApplicationScheme();
    // Whether the address is one the window hands over instead of loading.
    static bool isApplicationURL(const QUrl& url);
    void takeRedirect(const QUrl& url);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QUrl m_url;
    QWebEngineView* m_webView = nullptr;
    bool m_loaded = false;
    bool m_closed = false;
    std::function<void()> m_didCancelBlock;
    std::function<void(const QUrl&)> m_redirectHandler;
};
