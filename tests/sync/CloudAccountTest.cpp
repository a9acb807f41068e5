/*
 * Checks the account's stored form, the requests sent to the service, the rule for where
 * credentials may go, and the decoding of answers. The request tests share a fixture whose send()
 * queues a request and waits until its object or error block has filled the result fields. Those
 * fields outlive a send, so a test that sends again must first reset "answered" and whatever else
 * it is about to check. The account and decoding tests need neither the service nor the queue.
 */
#include "BRCloudAccount.h"
#include "BRCloudRequest.h"
#include "CloudTestSupport.h"
#include "Localization.h"
#include "OperationQueue.h"
#include "TempHome.h"
#include "Wait.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace {

TEST(CloudAccount, TheStoredFormNeverHoldsTheToken) {
    BRCloudAccount account;
    account.setEmailAddress(QStringLiteral("a@b.c"));
    account.setUuid(QStringLiteral("u1"));
    account.setAccessToken(QStringLiteral("secret"));
    // Comparing the whole key list also shows that unset fields, such as the name and the avatar,
    // add no keys.
    EXPECT_EQ(account.dictionary().keys(), (QStringList{QStringLiteral("email"), QStringLiteral("uuid")}));

    // A record of an earlier version carried its token; it is read, and written without it.
    const BRCloudAccount legacy(QVariantMap{{QStringLiteral("uuid"), QStringLiteral("u1")},
                                            {QStringLiteral("accessToken"), QStringLiteral("old")}});
    EXPECT_EQ(legacy.accessToken(), QStringLiteral("old"));
    EXPECT_FALSE(legacy.dictionary().contains(QStringLiteral("accessToken")));

    account.setName(QStringLiteral("Ann"));
    account.setCapabilities({{QStringLiteral("server-time"), 5}});
    QImage avatar(4, 4, QImage::Format_ARGB32);
    avatar.fill(Qt::red);
    account.setAvatarImage(avatar);
    // The round trip goes through the dictionary, so the token set above is lost on the way and
    // has to come back empty.
    const BRCloudAccount back(account.dictionary());
    EXPECT_EQ(back.name(), QStringLiteral("Ann"));
    EXPECT_EQ(back.capabilities(), account.capabilities());
    EXPECT_EQ(back.avatarImage().size(), QSize(4, 4));
    EXPECT_TRUE(back.accessToken().isEmpty());
}

TEST(CloudAccount, AutomaticPaymentAndDefaultName) {
    struct Case {
        QVariant autoflattr; // invalid: no key; null: no capabilities at all
        bool expected;
    };
    // Numbers count as well as booleans: 1 is read as true and 0 as false. The last row is
    // invalid, so setCapabilities() is skipped and the account's initial state is tested.
    const Case cases[] = {{true, true}, {1, true}, {false, false}, {0, false}, {QVariant(), false}};
    for (const Case& c : cases) {
        BRCloudAccount account;
        if (c.autoflattr.isValid())
            account.setCapabilities({{QStringLiteral("autoflattr"), c.autoflattr}});
        EXPECT_EQ(account.canAutoFlattr(), c.expected) << c.autoflattr.toString().toStdString();
    }
    BRCloudAccount account;
    EXPECT_FALSE(account.canAutoFlattr());
    // With two "@" signs the name ends at the first: "ann@x@y" gives "ann", where cutting at the
    // last would give "ann@x". An address without any "@" gives the placeholder text instead.
    account.setEmailAddress(QStringLiteral("ann@x@y"));
    EXPECT_EQ(account.defaultName(), QStringLiteral("ann"));
    account.setEmailAddress(QStringLiteral("nobody"));
    EXPECT_EQ(account.defaultName(), QStringLiteral("Your name?"));
}

// Sends requests through a real queue to the test service and keeps the last outcome in its
// fields.
class CloudRequestTest : public ::testing::Test {
protected:
    // Sends the request and waits for one of its blocks.
    void send(const std::shared_ptr<BRCloudRequest>& request) {
        request->setDidReturnWithObjectBlock([this](int s, const QVariant& o) {
            status = s;
            object = o;
            answered = true;
        });
        // Leaves status and object untouched, so a status still at -1 after an error shows that
        // the object block did not run.
        request->setDidReturnWithErrorBlock([this](const Error& e) {
            error = e;
            answered = true;
        });
        queue.addOperation(request);
        // If "answered" is still true from an earlier send, this returns at once and the test
        // reads the old result.
        ASSERT_TRUE(waitUntil([&] { return answered; }));
    }
    // Declared first, so the user defaults are redirected before the service is made and restored
    // only after it is gone.
    TempHome home;
    CloudService service;
    OperationQueue queue{QStringLiteral("cloud"), 2};
    bool answered = false;
    int status = -1;
    QVariant object;
    Error error;
};

TEST_F(CloudRequestTest, SendsJsonWithCredentialsOnlyWhereTheyBelong) {
    // Sign-in: a JSON POST without an Authorization header.
    send(BRCloudRequest::signIn(QStringLiteral("a@b.c"), QStringLiteral("secret-pw")));
    const auto signIn = service.server.requests(QStringLiteral("/api/signin")).value(0);
    EXPECT_EQ(signIn.method, "POST");
    EXPECT_EQ(signIn.header("Content-Type"), "application/json");
    EXPECT_EQ(signIn.header("Accept"), "application/json");
    EXPECT_FALSE(signIn.hasHeader("Authorization"));
    EXPECT_TRUE(signIn.header("X-AppInfo").contains("-Mac/"));
    EXPECT_EQ(status, 200);

    // The account: a GET with the credentials from the first request on.
    answered = false;
    // The service answers with "user" null and "x" 1; only "x" may reach the caller. A null
    // further down is kept, as the decoding test shows.
    service.accountAnswer = {{QStringLiteral("user"), QVariant::fromValue(nullptr)},
                             {QStringLiteral("x"), 1}};
    auto account = BRCloudRequest::accountUpdate();
    account->setUsername(QStringLiteral("u-123"));
    account->setPassword(QStringLiteral("t0ken"));
    send(account);
    const auto get = service.server.requests(QStringLiteral("/api/user")).value(0);
    EXPECT_EQ(get.method, "GET");
    EXPECT_FALSE(get.hasHeader("Content-Type"));
    EXPECT_TRUE(get.body.isEmpty());
    // A client that sent its credentials only after a refusal would have made two requests here.
    EXPECT_EQ(service.server.requests(QStringLiteral("/api/user")).size(), 1);
    EXPECT_EQ(object.toMap(), (QVariantMap{{QStringLiteral("x"), 1}})); // top-level null dropped

    // An empty list of events is a POST of "[]".
    answered = false;
    auto events = BRCloudRequest::events({});
    events->setUsername(QStringLiteral("u-123"));
    events->setPassword(QStringLiteral("t0ken"));
    send(events);
    EXPECT_EQ(service.server.requests(QStringLiteral("/api/event/episode")).value(0).body, "[]");

    // Wrong credentials: an error, never an object.
    answered = false;
    // The sends above left a success status here, so without this reset the last check could not
    // tell whether the object block ran.
    status = -1;
    auto refused = BRCloudRequest::accountUpdate();
    refused->setUsername(QStringLiteral("u-123"));
    refused->setPassword(QStringLiteral("wrong"));
    send(refused);
    EXPECT_EQ(error.code(), -1013);
    EXPECT_EQ(status, -1);
}

TEST_F(CloudRequestTest, CredentialsGoOnlyToTheServicesOwnSecureOrigin) {
    UserDefaults::standardUserDefaults().setObject(BRCloudRequest::kBaseURLKey,
                                                   QStringLiteral("https://api.example.org"));
    // The rows vary one part at a time: the allowed host as a mere prefix of another, the allowed
    // host inside the path, another port, and http instead of https. A comparison by prefix or
    // substring would let some of them through.
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://api.example.org/api/user", true},
        {"https://api.example.org.evil.net/api/user", false},
        {"https://evil.net/api.example.org/api/user", false},
        {"https://api.example.org:8443/api/user", false},
        {"http://api.example.org/api/user", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BRCloudRequest::mayCarryCredentials(Url(QString::fromLatin1(c.url))), c.allowed) << c.url;
    // Plain http only on loopback, as tests use it.
    UserDefaults::standardUserDefaults().setObject(BRCloudRequest::kBaseURLKey,
                                                   QStringLiteral("http://127.0.0.1:9"));
    EXPECT_TRUE(BRCloudRequest::mayCarryCredentials(Url(QStringLiteral("http://127.0.0.1:9/api/user"))));
    UserDefaults::standardUserDefaults().setObject(BRCloudRequest::kBaseURLKey,
                                                   QStringLiteral("http://api.example.org"));
    // Here the request matches the configured origin exactly and is still refused, so a matching
    // origin is not enough: plain http to a host that is not loopback carries no credentials.
    EXPECT_FALSE(BRCloudRequest::mayCarryCredentials(Url(QStringLiteral("http://api.example.org/api/user"))));
}

// An answer without end (a broken or hijacked service) is cut off at the size limit, whether the
// path goes through the network access manager or is sent as written.
TEST_F(CloudRequestTest, AnAnswerWithoutEndIsCutOffAtTheLimit) {
    // Three times the limit, so the body cannot end on its own before the limit is reached.
    LoopbackHttpServer::Response flood = LoopbackHttpServer::Response::generated(
        qint64(BRCloudRequest::kAnswerSizeLimit) * 3, "application/json");
    // With no announced length the client cannot refuse the answer from its headers and has to
    // count what arrives.
    flood.contentLength = LoopbackHttpServer::kNoContentLength;
    // "%2D" is an escaped hyphen. The request is later looked up with the escape intact, so the
    // path must not be normalized to "-" on its way.
    for (const QString& path : {QStringLiteral("api/flood"), QStringLiteral("api/flood%2Dx")}) {
        SCOPED_TRACE(path.toStdString());
        service.server.setResponse(QLatin1Char('/') + path, flood);
        answered = false;
        error = Error();
        status = -1;
        send(std::make_shared<BRCloudRequest>(path));
        EXPECT_EQ(error.code(), -1103);
        EXPECT_EQ(status, -1);
        // Exactly one request: an answer that was cut off is not asked for again.
        EXPECT_EQ(service.server.requests(QLatin1Char('/') + path).size(), 1);
    }
}

TEST_F(CloudRequestTest, ClientRegistrationNamesTheInterfacesLocale) {
    auto registration = BRCloudRequest::registerClient(QStringLiteral("device-1"), {});
    registration->setUsername(QStringLiteral("u-123"));
    registration->setPassword(QStringLiteral("t0ken"));
    send(registration);
    const auto sent = service.server.requests(QStringLiteral("/api/client/device-1")).value(0);
    const QVariantMap body = QJsonDocument::fromJson(sent.body).toVariant().toMap();
    EXPECT_EQ(body.value(QStringLiteral("locale")).toString(), localizedLocaleIdentifier());
    // The check above would also pass if both sides held the bare lookup key, so that text is
    // ruled out separately.
    EXPECT_NE(body.value(QStringLiteral("locale")).toString(), QStringLiteral("kAPNLocale"));
    // The key has to be present even though the registration was made with an empty second
    // argument.
    EXPECT_TRUE(body.contains(QStringLiteral("pn_token")));
}

TEST(CloudRequestAnswers, DecodeAsTheCallersReadThem) {
    // A body of a type that is not decoded gives an invalid variant rather than text, so a
    // maintenance page cannot pass for an answer.
    EXPECT_EQ(BRCloudRequest::decodeAnswer("text/html", "<html>maintenance</html>"), QVariant());
    const QVariant nested = BRCloudRequest::decodeAnswer("application/json", R"({"user":{"name":null}})");
    EXPECT_TRUE(nested.toMap().value(QStringLiteral("user")).toMap().contains(QStringLiteral("name")));
    EXPECT_EQ(BRCloudRequest::decodeAnswer("application/json", "[1,2]").toList().size(), 2);
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    {
        // The inner scope closes the buffer before the bytes are decoded below.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    EXPECT_EQ(BRCloudRequest::decodeAnswer("image/png", png).typeId(), QMetaType::QImage);
}

} // namespace
