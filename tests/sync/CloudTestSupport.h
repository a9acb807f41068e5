/*
 * Answers cloud requests from a loopback HTTP server, with results that a test sets through public
 * fields. Construction writes the server's address to the shared user defaults, so requests made
 * afterwards arrive here and pass through one handler. Sign-in and account creation are handled
 * before the credentials check, since they are what hands out the token; other paths need the
 * matching Basic header.
 */
#pragma once

#include "BRCloudRequest.h"
#include "LoopbackHttpServer.h"
#include "OperationQueue.h"
#include "UserDefaults.h"

#include <QJsonDocument>

#include <atomic>

// A stand-in cloud account service on loopback: sign-in, account creation, the account, the
// avatar, client registration and payment events, answering as the service does. Every request is
// kept for the tests to look at.
class CloudService {
public:
    CloudService() {
        UserDefaults::standardUserDefaults().setObject(BRCloudRequest::kBaseURLKey,
                                                       server.urlString(QStringLiteral("")));
        // The handler captures this object, so it must stay at the same address while the server
        // runs.
        server.setFallbackHandler([this](const LoopbackHttpServer::Request& r) { return answer(r); });
    }

    static LoopbackHttpServer::Response json(int status, const QVariant& body) {
        LoopbackHttpServer::Response r = LoopbackHttpServer::Response::ok(
            QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact), "application/json");
        r.status = status;
        return r;
    }

    LoopbackHttpServer::Response answer(const LoopbackHttpServer::Request& r) {
        const QByteArray path = r.path;
        const QByteArray auth = r.header("Authorization");
        // With the default fields this is "Basic " followed by the Base64 form of "u-123:t0ken".
        // Changing uuid or token makes requests with the old pair fail with 401.
        const bool authorised = auth == "Basic " + QByteArray(uuid + ":" + token).toBase64();
        if (path == "/api/signin" || (path == "/api/user" && r.method == "POST")) {
            // A forced status wins over the other sign-in answers and carries HTML, so the client
            // also meets a body that is not JSON.
            if (const int forced = accountStatus.load())
                return LoopbackHttpServer::Response::withStatus(forced, "<html>down</html>");
            if (answerWithoutUser)
                return json(200, QVariantMap{{QStringLiteral("user"), QVariantMap{}}});
            const QVariantMap body = QJsonDocument::fromJson(r.body).toVariant().toMap();
            // A taken address is refused with 403 before the password is looked at, and only for
            // creation; signing in with it goes on to the password check.
            if (r.method == "POST" && path == "/api/user" &&
                body.value(QStringLiteral("email")).toString() == QStringLiteral("taken@example.org"))
                return json(403, QVariantMap{});
            if (body.value(QStringLiteral("password")).toString() != password)
                return LoopbackHttpServer::Response::withStatus(401);
            return json(200,
                        QVariantMap{{QStringLiteral("user"),
                                     QVariantMap{{QStringLiteral("uuid"), QString::fromLatin1(uuid)},
                                                 {QStringLiteral("access_token"), QString::fromLatin1(token)},
                                                 {QStringLiteral("capabilities"), capabilities}}}});
        }
        if (!authorised)
            return LoopbackHttpServer::Response::withStatus(401);
        // A POST to this path was answered above, so this is the account being read.
        if (path == "/api/user")
            return json(200, accountAnswer);
        if (path.startsWith("/api/user/avatar/")) {
            return LoopbackHttpServer::Response::ok(avatarPng, "image/png");
        }
        if (path.startsWith("/api/client/"))
            return json(clientStatus, QVariantMap{});
        if (path == "/api/event/episode")
            return json(eventStatus, QVariantMap{});
        return LoopbackHttpServer::Response::withStatus(404);
    }

    // Matches by prefix: "/api/client/" counts registrations whatever follows it, while
    // "/api/user" would count avatar requests too.
    int count(const QByteArray& prefix) const {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.path.startsWith(prefix);
        return n;
    }

    LoopbackHttpServer server;
    QByteArray uuid = "u-123";
    QByteArray token = "t0ken";
    QString password = QStringLiteral("secret-pw");
    QVariantMap capabilities{{QStringLiteral("autoflattr"), true}};
    QVariantMap accountAnswer;
    QByteArray avatarPng;
    std::atomic<int> accountStatus{0}; // sign-in and creation answer this status when set
    std::atomic<bool> answerWithoutUser{false};
    std::atomic<int> clientStatus{200};
    std::atomic<int> eventStatus{200};
};
