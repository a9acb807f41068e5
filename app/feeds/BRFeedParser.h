#pragma once

#include "BRFeed.h"
#include "BRFeedParserDelegate.h"
#include "Error.h"
#include "HVHTTPOperation.h"
#include "OperationDelivery.h"
#include "Url.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class BRFeedDocumentReader;
class CredentialsPrompt;

// Fetches one feed document over HTTP and reads it into parsed-feed values: the request headers,
// a conditional request with the stored entity tag, credentials from the URL and from the prompt
// on a 401, answers that are web pages, a second reading of documents the first could not use,
// the switch to an alternate feed, redirects adopted as the feed's new address.
//
// As an operation on a queue it announces the fetch with willParseFeedWithURL and hands its one
// outcome to the completion blocks on the main thread, nothing once cancelled. parsedFeed() and
// the class entry points run the same fetch on the calling worker thread. Never on the main
// thread: the fetch blocks until its answer. The delegate only decides the switch to an alternate
// feed.
class BRFeedParser : public HVHTTPOperation {
    Q_OBJECT
public:
    using DidParseFeedBlock = std::function<void(const BRFeedPtr& feed)>;
    using DidEndWithErrorBlock = std::function<void(const Error& error)>;

    // Every fetch has a transfer time-out and a size cap, so that a stalled or hostile server can
    // neither hold a parser slot nor fill memory.
    static constexpr double kDefaultTimeout = 60.0;
    static constexpr quint64 kDefaultLimitSize = 64ull * 1024 * 1024;

    static std::shared_ptr<BRFeedParser> feedParser() { return std::make_shared<BRFeedParser>(); }
    BRFeedParser();
    ~BRFeedParser() override;

    // Synchronous use: the fetch on this thread with the parser's settings. The feed may come with
    // an error (a document read in part).
    BRFeedPtr parsedFeed(Error* error = nullptr);
    // A parser for the URL that never asks for credentials and never switches feeds.
    static BRFeedPtr parsedFeedWithURL(const Url& url, Error* error = nullptr);

    // Asked whether to switch to an alternate feed; held weakly, forgotten when cancelled.
    std::shared_ptr<BRFeedParserDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<BRFeedParserDelegate>& delegate);
    bool presentAlternateFeeds() const { return m_presentAlternateFeeds; }
    void setPresentAlternateFeeds(bool present) { m_presentAlternateFeeds = present; }
    bool dontAskForCredentials() const { return m_dontAskForCredentials; }
    void setDontAskForCredentials(bool dont) { m_dontAskForCredentials = dont; }
    // Kept for the request; Linux has no per-request cellular switch.
    bool allowsCellularAccess() const { return m_allowsCellularAccess; }
    void setAllowsCellularAccess(bool allows) { m_allowsCellularAccess = allows; }
    // The feed to fetch; it may carry a user name and password.
    const Url& url() const { return m_url; }
    void setUrl(const Url& url) { m_url = url; }
    const QString& etag() const { return m_etag; }
    void setEtag(const QString& etag) { m_etag = etag; }
    const QVariant& userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariant& info) { m_userInfo = info; }
    // The outcome of a queued fetch, one of the two, on the main thread: the feed (null when the
    // server answered "not modified") or the error.
    void setDidParseFeedBlock(DidParseFeedBlock block);
    void setDidEndWithError(DidEndWithErrorBlock block);
    // The prompt asked on a 401; the process's shared one unless set.
    void setCredentialsPrompt(std::shared_ptr<CredentialsPrompt> prompt) { m_prompt = std::move(prompt); }

    // Length in bytes of the last body handed to the XML reader.
    quint64 feedLength() const { return m_feedLength; }
    // Attribute tables of the links that named alternate feeds.
    QList<QMap<QString, QString>> alternatives() const;
    QString xmlPath() const;
    // The feed being built; after the fetch, the result.
    BRFeedPtr feed() const;
    const Url& selfURL() const;

    // The podcast store's web domain: requests to it carry the store's extra header fields.
    static QString storeWebDomain();
    static void setStoreWebDomain(const QString& domain);

    // The errors the fetch makes itself.
    static Error credentialsError(qint64 code);
    static Error webPageError(int status);
    static Error noFeedError();

Q_SIGNALS:
    // A queued fetch begins (not sent once cancelled). Emitted on the worker thread: a receiver
    // on the main thread hears it there, queued, before the outcome.
    void willParseFeedWithURL(const Url& url);

protected:
    void main() override;

private:
    struct Deliveries;
    bool parse(bool async, Error* error);
    void deliverFeed(const BRFeedPtr& feed);
    void deliverError(const Error& error);
    bool askForCredentials();

    OperationDelivery<Deliveries> m_delivery;
    std::unique_ptr<BRFeedDocumentReader> m_reader;
    std::shared_ptr<CredentialsPrompt> m_prompt;
    bool m_presentAlternateFeeds = true;
    bool m_dontAskForCredentials = false;
    bool m_allowsCellularAccess = true;
    Url m_url;
    QString m_etag;
    QVariant m_userInfo;
    quint64 m_feedLength = 0;
};

inline const QString kPodcastFeedParserErrorDomain = QStringLiteral("kPodcastFeedParserErrorDomain");
