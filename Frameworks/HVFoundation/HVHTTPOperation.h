#pragma once

#include "Error.h"
#include "HVHTTPRequest.h"
#include "HVHTTPResponse.h"
#include "Operation.h"
#include "Url.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct HVHTTPOperationPrivate;

// The base of every blocking HTTP fetch. Subclasses implement main() and call
// sendSynchronousRequest() from it; plain instances may also be used from any worker thread just
// for the send. The connection runs on a network thread of its own while the calling thread
// waits, so the send must never be called on the main thread.
//
// The send follows 301, 302 and 307 itself (with loop detection), answers the first
// authentication challenge of each connection with `username` and `password` or sends Basic
// credentials up front, and returns the body of every other final response with no error: the
// caller tests the HTTP status. Errors are in the URL-loading domain (kURLErrorDomain).
class HVHTTPOperation : public Operation {
    Q_OBJECT
public:
    using ProgressBlock = std::function<void(qint64 loadedBytes, qint64 totalBytes)>;

    // The largest number of redirects one send follows.
    static constexpr int kMaximumRedirects = 20;

    HVHTTPOperation();
    ~HVHTTPOperation() override;

    // Blocks until the exchange is over. Changes the request: the Basic header is added and each
    // followed redirect sets its URL. The out-parameters receive connectionResponse() and
    // connectionError() as they stand at the end. Returns the body (empty when the body was empty)
    // or nothing.
    std::optional<QByteArray> sendSynchronousRequest(HVHTTPRequest& request,
                                                     HVHTTPResponse* response = nullptr,
                                                     Error* error = nullptr);

    QString username() const;
    void setUsername(const QString& username);
    QString password() const;
    void setPassword(const QString& password);
    // Seconds; one connection is waited for at most twice this long. 0 or less: no limit of our own.
    double timeout() const;
    void setTimeout(double seconds);
    // The largest accepted response in bytes (announced and received); 0 accepts any.
    quint64 limitSize() const;
    void setLimitSize(quint64 bytes);
    // The URLs reached by the latest 302/307 and 301 redirects of this operation (never cleared).
    Url temporaryRedirectURL() const;
    Url permanentRedirectURL() const;
    bool forceBasicAuth() const;
    void setForceBasicAuth(bool force);
    // Called on the main thread after data arrived, with the bytes loaded by every connection of
    // this operation so far and the expected total of the current response.
    ProgressBlock didLoadBytes() const;
    void setDidLoadBytes(ProgressBlock block);

    // Working state of the send.
    HVHTTPResponse connectionResponse() const;
    Error connectionError() const;

protected:
    // Subclasses provide the work; a plain operation started on its own finishes doing nothing
    // (and asserts in a debug build).
    void main() override;

private:
    std::shared_ptr<HVHTTPOperationPrivate> d;
};
