/*
 * Tests the window in which a post is written, first by itself and then as the App.net service
 * uses it. The service tests point the service's base address at a local HTTP server, open a
 * window through a share call, fill it and post. They then wait for the outcome handler and
 * compare the request the server received or the error reported.
 */
#include "BRADNSharingService.h"
#include "BRSharingPostMessageWindowController.h"
#include "LoopbackHttpServer.h"
#include "ShareTargetsTestSupport.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace sharetargetstest;
using Response = LoopbackHttpServer::Response;

namespace {

// The least a service has to supply for a window; the name is what shows up in the title.
class FixedName : public BRSharingService {
public:
    QString name() const override { return QStringLiteral("App.net"); }
    QImage logo() const override { return {}; }
    QString menuTitle() const override { return {}; }
    qint64 menuGroup() const override { return 1; }
};

// The caller owns the window. The service is a temporary that is gone after this statement, so the
// window cannot rely on it later.
std::unique_ptr<BRSharingPostMessageWindowController> newWindow() {
    return std::unique_ptr<BRSharingPostMessageWindowController>(
        BRSharingPostMessageWindowController::postMessageWindowControllerForSharingService(FixedName()));
}

class AppNetTest : public ::testing::Test {
protected:
    AppNetTest() {
        // The body runs after the members are built, so the server already has its address.
        UserDefaults::standardUserDefaults().setString(QStringLiteral("ADNAPIBaseURL"), server.urlString({}));
    }
    // Declared first, so it is built before the other members and destroyed after them.
    TempHome home;
    LoopbackHttpServer server;
    MemoryAccountStore store;
    BRADNSharingService adn;
};

} // namespace

// Length is measured in QString units, not in visible characters. The last case is a single
// character that takes two UTF-16 units, which leaves 256 - 2 = 254. The count goes below zero for
// a text that is too long, and posting is then disabled.
TEST(ComposeWindowTest, CountsUtf16UnitsAndAllowsPostsOfOneTo256) {
    auto window = newWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Post on App.net"));
    const struct {
        QString text;
        QString left;
        bool canPost;
    } cases[] = {
        {"", "256", false},
        {QString(256, QLatin1Char('x')), "0", true},
        {QString(257, QLatin1Char('x')), "-1", false},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "254", true},
    };
    for (const auto& c : cases) {
        window->setMessage(c.text);
        EXPECT_EQ(window->charactersLeft(), c.left);
        EXPECT_EQ(window->canPost(), c.canPost) << c.left.toStdString();
        EXPECT_EQ(window->postButton()->isEnabled(), c.canPost);
    }
}

TEST(ComposeWindowTest, InsertedTextsAreSeparatedBySpaces) {
    auto window = newWindow();
    window->insertText(QStringLiteral("a"));
    // A space follows each inserted text, and one goes before it only when the message is neither
    // empty nor already ends in a space: "x" becomes "x b ", while "x " gains no second space.
    EXPECT_EQ(window->message(), QStringLiteral("a "));
    window->setMessage(QStringLiteral("x"));
    window->insertText(QStringLiteral("b"));
    EXPECT_EQ(window->message(), QStringLiteral("x b "));
    window->setMessage(QStringLiteral("x "));
    window->insertValue(QUrl(QStringLiteral("https://a.example/?q=1")));
    window->insertValue(42);
    EXPECT_EQ(window->message(), QStringLiteral("x https://a.example/?q=1 42 "));

    // An entry with an invalid value is left out of the menu, so two of the three remain and "Two"
    // moves up to index 1.
    window->setInsertableContent(
        {{"One", QStringLiteral("1")}, {"Absent", QVariant()}, {"Two", QStringLiteral("2")}});
    // The menu is made for the caller, who has to delete it.
    std::unique_ptr<QMenu> menu(window->insertMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Two"));
}

TEST(ComposeWindowTest, TheWindowReportsOnce) {
    int cancels = 0, posts = 0;
    auto window = newWindow();
    window->setDidCancelBlock([&] { ++cancels; });
    window->showWindow();
    // Closing without posting counts as a cancel; the second close reports nothing more.
    window->close(); // the user's close button
    window->close();
    EXPECT_EQ(cancels, 1);

    auto service = newWindow();
    service->setDidCancelBlock([&] { ++cancels; });
    service->setShouldPostBlock([&](const QString&) { ++posts; });
    service->showWindow();
    service->post(); // empty: not allowed
    service->setMessage(QStringLiteral("hi"));
    service->post();
    // A post is already under way, so this one is ignored.
    service->post();
    service->close(); // closing while the post is under way is no cancel
    service->closeWindow();
    EXPECT_EQ(posts, 1);
    // The counter is shared by both windows, so the 1 is the first window's cancel and the second
    // window added none.
    EXPECT_EQ(cancels, 1);
}

TEST_F(AppNetTest, AnnotationsDescribeTheFeedOrEpisode) {
    const QVariantMap feed{{"title", "Show"},
                           {"sourceURL", QUrl("https://show.example/feed.xml")},
                           {"imageURL", QUrl("https://show.example/art.png")},
                           {"language", "en"},
                           {"linkURL", QUrl("https://show.example/")}};
    QVariantMap noLink = feed;
    noLink.remove("linkURL");
    // Qt writes object keys in sorted order, so the bytes can be compared directly. Without a link
    // address the result simply has no entry for it.
    EXPECT_EQ(
        QJsonDocument(BRADNSharingService::feedAnnotations(noLink)).toJson(QJsonDocument::Compact),
        QByteArray(
            R"([{"type":"org.podlove.podcast-description","value":{"feeds":[{"feed-url":"https://show.example/feed.xml"}],)"
            R"("image":"https://show.example/art.png","language":"en","title":"Show"}}])"));
    // The episode has no image or language of its own and takes both from its feed. Of the two
    // media, the one with an empty type is left out.
    const QVariantMap episode{
        {"title", "Ep"},
        {"feed", feed},
        {"media", QVariantList{QVariantMap{{"mimeType", "audio/mpeg"}}, QVariantMap{{"mimeType", ""}}}}};
    EXPECT_EQ(
        QJsonDocument(BRADNSharingService::episodeAnnotations(episode)).toJson(QJsonDocument::Compact),
        QByteArray(
            R"([{"type":"org.podlove.episode-description","value":{"image":"https://show.example/art.png",)"
            R"("language":"en","media-files":[{"file-mime-type":"audio/mpeg"}],"title":"Ep"}}])"));
}

TEST_F(AppNetTest, APostSendsTheTextWithTheBearerTokenAndReportsTheAnswer) {
    store.addAccountWithAccessToken(QStringLiteral("App.net"), QStringLiteral("tok"),
                                    R"({"username":"ada"})");
    // The name comes from the JSON stored with the account, not from the token.
    EXPECT_EQ(adn.accountName(), QStringLiteral("ada"));
    Outcome outcome;
    // Cancel: success without message, nothing sent.
    adn.shareLink(QUrl("https://a.example/"), QStringLiteral("A"), {}, outcome.handler());
    ASSERT_TRUE(adn.postMessage());
    adn.postMessage()->close();
    // The outcome object is used for all the shares in this test, so its call count keeps growing.
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.success);
    EXPECT_TRUE(outcome.message.isEmpty());

    server.setResponse("/stream/0/posts", Response::ok(R"({"data":{}})", "application/json"));
    adn.shareLink(QUrl("https://a.example/"), QStringLiteral("A \"quoted\" title"), {}, outcome.handler());
    // A guarded pointer, because the window may be deleted once the post succeeds; the visibility
    // check below accepts a deleted window as well as a hidden one.
    QPointer<BRSharingPostMessageWindowController> window = adn.postMessage();
    {
        std::unique_ptr<QMenu> menu(window->insertMenu());
        // Triggering the entries in order inserts the title and then the link, each followed by a
        // space.
        for (QAction* item : menu->actions())
            item->trigger();
    }
    window->post();
    // The answer comes over the network through the event loop, so the outcome is not there when
    // post() returns.
    ASSERT_TRUE(waitUntil([&] { return outcome.calls == 2; }));
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.message, QStringLiteral("Posted on App.net"));
    EXPECT_FALSE(window && window->isVisible());
    const auto request = server.requests("/stream/0/posts").value(0);
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    // The last inserted space is sent as it is, and the quotes in the title are escaped by the
    // JSON writer.
    EXPECT_EQ(request.body, QByteArray(R"({"text":"A \"quoted\" title https://a.example/ "})"));

    const struct {
        Response response;
        qint64 code;
        QString description;
    } cases[] = {
        {Response::withStatus(400, R"({"error":"bad","error_description":"why"})"), 400, "bad"},
        {Response::withStatus(400, R"({"meta":{}})"), 400, ""},
        {Response::ok("not json"), 200, ""},
    };
    // The description is taken from "error", not from "error_description", and stays empty when
    // the answer has none. A status of 200 with a body that is not JSON is still a failure and is
    // reported with code 200.
    for (const auto& c : cases) {
        server.setResponse("/stream/0/posts", c.response);
        // Remembered because the count goes on from the earlier shares; each round has to add
        // exactly one call.
        const int before = outcome.calls;
        adn.shareEpisode({{"title", "Ep"}}, {}, outcome.handler());
        adn.postMessage()->setMessage(QStringLiteral("hi"));
        adn.postMessage()->post();
        ASSERT_TRUE(waitUntil([&] { return outcome.calls == before + 1; }));
        EXPECT_EQ(outcome.error.domain(), QStringLiteral("AppNetErrorDomain"));
        EXPECT_EQ(outcome.error.code(), c.code);
        EXPECT_EQ(outcome.error.localizedDescription(), c.description);
    }
}
