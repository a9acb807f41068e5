#pragma once

#include "BRFeed.h"
#include "Error.h"
#include "Operation.h"
#include "OperationDelivery.h"
#include "Url.h"

#include <QMap>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

// Reads a feed whole: fetches the URL and, when the document is one page of a feed split over
// several documents by Atom paging links, starts from the first page, follows the next links to
// the end and merges the episodes of every page into the first page's feed. A feed that is not
// paged is fetched once. One outcome is delivered on the main thread; a cancelled operation
// delivers only didCancel.
//
// Following stops at a page already read, after kMaximumPages pages, at a failed page and when
// the operation is cancelled (between pages; a fetch under way runs to its end).
class BRPagedFeedParser : public Operation {
    Q_OBJECT
public:
    using DidParsePageBlock = std::function<void(qint64 page)>;
    using DidParseFeedBlock = std::function<void(const BRFeedPtr& feed)>;
    using DidEndWithErrorBlock = std::function<void(const Error& error)>;
    using DidCancelBlock = std::function<void()>;
    using AttributeTable = QMap<QString, QString>;

    static constexpr int kMaximumPages = 200;

    BRPagedFeedParser();
    ~BRPagedFeedParser() override;

    Url url() const;
    void setUrl(const Url& url);
    QString username() const;
    void setUsername(const QString& username);
    QString password() const;
    void setPassword(const QString& password);
    bool dontAskForCredentials() const;
    void setDontAskForCredentials(bool dont);
    bool allowsCellularAccess() const;
    void setAllowsCellularAccess(bool allows);
    // The transfer time-out of the first document's fetch, in seconds (the parser's own when 0).
    double timeout() const;
    void setTimeout(double seconds);
    // The alternate feeds the first document named (when it named more than one), by href.
    QMap<QString, AttributeTable> alternateFeedData() const;
    bool hasAlternateFeedData() const;
    // Why the delivered feed may be incomplete: the error of the first fetch when it read part of
    // a feed, of the page that failed, or of the page bound; null after a complete reading. Set
    // before the outcome is delivered.
    Error readError() const;

    void setDidParsePage(DidParsePageBlock block);
    void setDidParseFeedBlock(DidParseFeedBlock block);
    void setDidEndWithError(DidEndWithErrorBlock block);
    void setDidCancel(DidCancelBlock block);

    // Merges a later page into the merged feed: its episodes not already there by guid, in the
    // page's order, each named by the merged feed's source URL.
    static void mergePage(const BRFeedPtr& merged, const BRFeedPtr& page);

protected:
    void main() override;

private:
    class AlternatesCollector;
    struct Deliveries;
    void endWithFeed(const BRFeedPtr& feed, const Error& error);
    void announcePage(qint64 page);

    OperationDelivery<Deliveries> m_delivery;
    std::shared_ptr<AlternatesCollector> m_collector;
    mutable QMutex m_mutex;
    Error m_readError;
    Url m_url;
    QString m_username;
    QString m_password;
    bool m_dontAskForCredentials = false;
    bool m_allowsCellularAccess = true;
    double m_timeout = 0;
};
