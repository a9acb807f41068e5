#pragma once

#include "Error.h"
#include "HVHTTPOperation.h"
#include "Url.h"

#include <QVariant>

#include <functional>
#include <memory>

// One request to the cloud account service: a JSON body sent to a path under the service's base
// URL, answered with JSON (or an image for the avatar). Runs on a worker of an operation queue
// (the send blocks that thread) and hands the answer to a block on the main thread, waiting for
// the block before it finishes.
//
// The account's credentials (its uuid and access token) go out only to the service's own base URL,
// which must be https (plain http only on a loopback host, for tests); they never follow a
// redirect elsewhere.
class BRCloudRequest : public HVHTTPOperation {
    Q_OBJECT
public:
    // Any answer, whatever its status: the decoded JSON (a top-level object loses its null values),
    // a QImage for an image body, or nothing.
    using ObjectBlock = std::function<void(int status, const QVariant& object)>;
    // No answer: no connection, a time-out, too many redirects, or 401 (URL-loading error -1013).
    using ErrorBlock = std::function<void(const Error& error)>;

    static constexpr double kTimeout = 20.0;
    // The largest answer taken in (bytes): the service's answers are small JSON documents and one
    // avatar image; one sending more is broken or hostile and would fill memory.
    static constexpr quint64 kAnswerSizeLimit = 16 * 1048576;
    static const QString kBaseURLKey; // setting: the account service's base URL
    static const QString kWebURLKey;  // setting: the service's web front end
    static const QString kDefaultBaseURL;
    static const QString kDefaultWebURL;

    // The path under the base URL without a leading "/"; content makes it a JSON POST.
    BRCloudRequest(const QString& path, const QVariant& content = {});

    static std::shared_ptr<BRCloudRequest> signIn(const QString& email, const QString& password);
    static std::shared_ptr<BRCloudRequest> createAccount(const QString& email, const QString& password);
    static std::shared_ptr<BRCloudRequest> accountUpdate();
    static std::shared_ptr<BRCloudRequest> avatar(int size);
    // `pnToken` empty: the registration carries null.
    static std::shared_ptr<BRCloudRequest> registerClient(const QString& identifier, const QString& pnToken);
    static std::shared_ptr<BRCloudRequest> events(const QVariantList& events);

    static Url baseURL();
    static Url urlForWebFrontEnd();
    static Url urlForResetPasswordWebInterface();
    // Whether credentials may be sent to `url`: the base URL's scheme, host and port, and https
    // unless the host is loopback.
    static bool mayCarryCredentials(const Url& url);

    const QString& path() const { return m_path; }
    const QVariant& content() const { return m_content; }
    bool allowsCellularAccess() const { return m_allowsCellularAccess; }
    void setAllowsCellularAccess(bool allows) { m_allowsCellularAccess = allows; }
    void setDidReturnWithObjectBlock(ObjectBlock block) { m_objectBlock = std::move(block); }
    void setDidReturnWithErrorBlock(ErrorBlock block) { m_errorBlock = std::move(block); }

    // The answer's object as the object block receives it (tests).
    static QVariant decodeAnswer(const QByteArray& contentType, const QByteArray& body);

protected:
    void main() override;

private:
    QString m_path;
    QVariant m_content;
    bool m_allowsCellularAccess = true;
    ObjectBlock m_objectBlock;
    ErrorBlock m_errorBlock;
};
