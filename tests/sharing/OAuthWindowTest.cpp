/*
 * Drives the sign-in window against a local HTTP server and checks which addresses it treats as
 * the application's own.
 */
#include "BROAuthWindowController.h"
#include "LoopbackHttpServer.h"
#include "Wait.h"

#include <QWebEngineView>

#include <QUrlQuery>

#include <gtest/gtest.h>

// The sign-in page ends by sending the browser to the application's scheme: the window hands that
// address over instead of loading it, and closing the window tells its owner once.
TEST(OAuthWindow, ARedirectToTheApplicationsSchemeIsHandedOverNotLoaded) {
    LoopbackHttpServer server;
    server.setResponse(QStringLiteral("/auth"),
                       LoopbackHttpServer::Response::ok("<html><body>Sign in</body></html>", "text/html"));
    server.setRedirect(QStringLiteral("/approve"), 302, "brimlet:///oauth/token/pocket?code=c0de&state=s1");
    auto* window =
        BROAuthWindowController::windowControllerWithURL(QUrl(server.urlString(QStringLiteral("/auth"))));
    // Both callbacks below write into these locals, so the locals have to outlive the window's
    // activity.
    QList<QUrl> handed;
    int closings = 0;
    window->setRedirectHandler([&handed](const QUrl& url) { handed << url; });
    window->setDidCancelBlock([&closings] { ++closings; });
    window->show();
    // The first page has to be requested before the next load, otherwise that load could replace
    // it unnoticed.
    ASSERT_TRUE(waitUntil([&] { return !server.requests(QStringLiteral("/auth")).isEmpty(); }));

    // The server answers with a 302 to the brimlet scheme, so the address to catch arrives as a
    // redirect, not as a direct load.
    window->webView()->load(QUrl(server.urlString(QStringLiteral("/approve"))));
    ASSERT_TRUE(waitUntil([&] { return !handed.isEmpty(); }));
    EXPECT_EQ(handed.first().scheme(), QStringLiteral("brimlet"));
    EXPECT_EQ(QUrlQuery(handed.first()).queryItemValue(QStringLiteral("state")), QStringLiteral("s1"));

    window->cancel();
    // The owner is told during cancel itself; no event loop is needed.
    EXPECT_EQ(closings, 1);
    // Whatever the closing has queued runs while the server and the captured locals still exist.
    runPendingEvents();
}

// A scheme that merely begins with the right letters, such as brimletx, does not count.
TEST(OAuthWindow, OnlyTheExactSchemeIsTheApplications) {
    EXPECT_TRUE(
        BROAuthWindowController::isApplicationURL(QUrl(QStringLiteral("brimlet:///oauth/token/adn"))));
    EXPECT_FALSE(
        BROAuthWindowController::isApplicationURL(QUrl(QStringLiteral("brimletx:///oauth/token/adn"))));
    EXPECT_FALSE(
        BROAuthWindowController::isApplicationURL(QUrl(QStringLiteral("https://example.com/oauth"))));
}
