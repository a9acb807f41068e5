/*
 * Shows a service's sign-in page in a window of its own and catches the moment it leads back to
 * the application. Such a redirect arrives by one of two ways, as a navigation that SignInPage
 * refuses or as a request that ApplicationSchemeHandler aborts, and both end in takeRedirect().
 * The window does not close itself then; that is left to the redirect handler or its owner.
 * Closing runs the cancel block once and deletes the window, so a pointer to it must not be used
 * afterwards.
 */
#include "BROAuthWindowController.h"

#include "Localization.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

// Navigations to the application's scheme end the sign-in instead of leaving the page.
class SignInPage : public QWebEnginePage {
public:
    SignInPage(QWebEngineProfile* profile, BROAuthWindowController* window, QObject* parent)
        : QWebEnginePage(profile, parent), m_window(window) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (!BROAuthWindowController::isApplicationURL(url))
            return true;
        // A frame inside the page that goes to the scheme is stopped as well, but not reported.
        if (isMainFrame && m_window)
            m_window->takeRedirect(url);
        return false;
    }

private:
    QPointer<BROAuthWindowController> m_window;
};

// A server's redirect to the application's scheme arrives here (the page is not asked then).
class ApplicationSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    explicit ApplicationSchemeHandler(BROAuthWindowController* window)
        : QWebEngineUrlSchemeHandler(window), m_window(window) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        // The address is copied and the job ended before the window is told, so nothing here needs
        // the job once the redirect handler has run.
        const QUrl url = job->requestUrl();
        job->fail(QWebEngineUrlRequestJob::RequestAborted);
        if (m_window)
            m_window->takeRedirect(url);
    }

private:
    QPointer<BROAuthWindowController> m_window;
};

} // namespace

void BROAuthWindowController::registerApplicationScheme() {
    // An unknown scheme comes back with an empty name. The test lets the constructor repeat the
    // call made at start-up without registering twice.
    if (!QWebEngineUrlScheme::schemeByName(QByteArrayLiteral("brimlet")).name().isEmpty())
        return;
    QWebEngineUrlScheme scheme(QByteArrayLiteral("brimlet"));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

BROAuthWindowController* BROAuthWindowController::windowControllerWithURL(const QUrl& url) {
    return new BROAuthWindowController(url);
}

BROAuthWindowController::BROAuthWindowController(const QUrl& url, QWidget* parent)
    : QWidget(parent, Qt::Window), m_url(url) {
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 560);
    // A profile of its own, kept in memory: the sign-in leaves no cookies behind.
    registerApplicationScheme();
    auto* profile = new QWebEngineProfile(this);
    profile->installUrlSchemeHandler(QByteArrayLiteral("brimlet"), new ApplicationSchemeHandler(this));
    m_webView = new QWebEngineView(this);
    // The view owns the page, so deleting the view takes the page with it; the destructor relies
    // on this.
    m_webView->setPage(new SignInPage(profile, this, m_webView));
    auto* cancelButton = new QPushButton(ls(QStringLiteral("Cancel")), this);
    connect(cancelButton, &QPushButton::clicked, this, &BROAuthWindowController::cancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(m_webView, 1);
    layout->addLayout(buttons);
    buttons->setContentsMargins(8, 0, 8, 0);
}

// Left to Qt, the children would go in the order they were created, the profile first, while the
// web engine needs a page to be gone before its profile.
BROAuthWindowController::~BROAuthWindowController() {
    // The view and its page go before the profile.
    delete m_webView;
}

bool BROAuthWindowController::isApplicationURL(const QUrl& url) {
    return url.scheme() == QLatin1String("brimlet");
}

// Without a handler the redirect is dropped and the window stays as it is.
void BROAuthWindowController::takeRedirect(const QUrl& url) {
    if (m_redirectHandler)
        m_redirectHandler(url);
}

// Loading once matters because both ways of showing call this: a second load would throw away what
// the user has typed into the page.
void BROAuthWindowController::windowDidLoad() {
    if (m_loaded)
        return;
    m_loaded = true;
    m_webView->load(m_url);
}

void BROAuthWindowController::show() {
    windowDidLoad();
    QScreen* screen = QApplication::primaryScreen();
    if (QWidget* active = QApplication::activeWindow())
        screen = active->screen();
    if (screen) {
        // Centred across, its bottom edge at three quarters of the free height.
        const QRect free = screen->availableGeometry();
        const QSize size = frameGeometry().size();
        // Of the height left over, a quarter goes above the window: 600 high in a free height of
        // 1000 leaves 400, so 100 above and 300 below.
        move(free.left() + (free.width() - size.width()) / 2,
             free.top() + (free.height() - size.height()) / 4);
    }
    QWidget::show();
    raise();
    activateWindow();
}

void BROAuthWindowController::beginSheetForWindow(QWidget* window) {
    windowDidLoad();
    if (window) {
        // Changing the parent hides a widget, so this has to come before show(). The parent window
        // then owns this one and deletes it if it goes first.
        setParent(window, Qt::Sheet);
        setWindowModality(Qt::WindowModal);
    }
    QWidget::show();
    activateWindow();
}

void BROAuthWindowController::cancel() {
    close();
}

void BROAuthWindowController::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (m_closed)
        return;
    // Set before the block runs, so a block that closes the window again does not start a second
    // round.
    m_closed = true;
    if (m_didCancelBlock) {
        // Run once; the block may forget this window.
        auto block = std::move(m_didCancelBlock);
        // A moved-from function is in an unspecified state, so it is emptied explicitly. The block
        // runs from the local copy and stays alive even if it sets a new one.
        m_didCancelBlock = nullptr;
        block();
    }
}
