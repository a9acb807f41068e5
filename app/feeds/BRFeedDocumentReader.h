#pragma once

#include "BRCategory.h"
#include "BRChapter.h"
#include "BREpisode.h"
#include "BRFeed.h"
#include "Error.h"
#include "Url.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

class ArbitraryDateParser;

// The reading half of the feed fetch: walks one RSS 2.0 or Atom document (with the iTunes,
// content, Dublin Core, Atom link, XHTML and Podlove Simple Chapters elements) with expat and turns
// it into parsed-feed values. Names are matched as written, lower-cased, without namespace
// processing, so "itunes:" and the other prefixes are matched literally.
//
// Bytes in, values out: it knows neither the network nor the store. One reader serves one fetch
// (both reading passes and a switch to an alternate feed) on one thread.
class BRFeedDocumentReader {
public:
    // XML reader errors: domain kXMLParserErrorDomain; an invalid character is code 9, a reading
    // stopped by the reader itself (web page, cancellation) 512, any other expat error 100 plus
    // expat's own code.
    static constexpr qint64 kInvalidCharacterCode = 9;
    static constexpr qint64 kStoppedCode = 512;
    static constexpr qint64 kExpatCodeBase = 100;

    struct PassesResult {
        Error error; // the XML error of the last pass, or the no-feed/none outcome
        bool resultIsHTML = false;
        bool cancelled = false;
        qint64 lastBodyLength = 0;
    };

    BRFeedDocumentReader();
    ~BRFeedDocumentReader();
    BRFeedDocumentReader(const BRFeedDocumentReader&) = delete;
    BRFeedDocumentReader& operator=(const BRFeedDocumentReader&) = delete;

    // The address the document was requested with (it may carry user information; the feed's
    // source URL never does) and the credentials the feed records.
    void setURL(const Url& url) { m_url = url; }
    const Url& url() const { return m_url; }
    void setCredentials(const QString& username, const QString& password);
    // Asked at every element start; reading stops when it answers true.
    void setCancelTest(std::function<bool()> test) { m_isCancelled = std::move(test); }
    // The date parser to use; the process-wide shared one unless set.
    void setDateParser(ArbitraryDateParser* parser) { m_dateParser = parser; }

    // Reads the body, a second time prepared (7-bit clean-up, or Windows-1251) when the first
    // reading gave no episode or stopped at an invalid character. When the prepared body reads as
    // the first (see secondPassBody) and the first reading started from a clean state, the second
    // reading would make the same values again: it is skipped. Afterwards the feed (if any) holds the
    // collected categories and episodes.
    PassesResult readPasses(const QByteArray& body);

    // One reading of one body; the state of earlier readings stays (see readPasses).
    Error read(const QByteArray& body);
    // The body the second pass reads. `readsAlike` tells whether reading it makes what reading
    // `body` makes: it has the same bytes (then it shares them), or differs only in the letter case
    // of the declared encoding's name ("utf-8" becomes "UTF-8").
    static QByteArray secondPassBody(const QByteArray& body, bool* readsAlike = nullptr);
    // Whether the second pass's body would read alike, found without making it.
    static bool secondPassReadsAlike(const QByteArray& body);

    // Path, attribute table and text: reset before every pass and before reading another address.
    void resetElementState();
    // Everything a reading collected, so that another reading starts clean.
    void forgetCollectedState();

    // Hands the collected categories and episodes to the feed.
    void giveCollectedToFeed();
    // The finishing defaults (titles, subtitles, guids, dates) and the enclosure fingerprint.
    void finishValues();

    const BRFeedPtr& feed() const { return m_feed; }
    bool resultIsHTML() const { return m_resultIsHTML; }
    const QList<BREpisodePtr>& episodes() const { return m_episodes; }
    const QList<BRCategoryPtr>& categories() const { return m_categories; }
    // Attribute tables of the links that name alternate feeds.
    const QList<QMap<QString, QString>>& alternateFeeds() const { return m_alternateFeeds; }
    const Url& selfURL() const { return m_selfURL; }
    // The enclosure text of the fingerprint; absent when no enclosure had an address.
    bool hasContentHashString() const { return m_contentHashCollected; }
    const QString& contentHashString() const { return m_contentHashString; }
    const QString& xmlPath() const { return m_path; }

    // Reads a document without HTTP: both passes and the finishing step, as a fetch of it would.
    static BRFeedPtr readDocument(const QByteArray& body, const Url& url, Error* error = nullptr);

private:
    struct Impl;
    friend struct Impl;
    // Nothing read yet, or all of it forgotten.
    bool collectedNothing() const;
    std::unique_ptr<Impl> d;

    Url m_url;
    QString m_username;
    QString m_password;
    std::function<bool()> m_isCancelled;
    ArbitraryDateParser* m_dateParser = nullptr;

    QString m_path;
    BRFeedPtr m_feed;
    bool m_resultIsHTML = false;
    QList<BREpisodePtr> m_episodes;
    QList<BRCategoryPtr> m_categories;
    QList<QMap<QString, QString>> m_alternateFeeds;
    Url m_selfURL;
    QString m_contentHashString;
    bool m_contentHashCollected = false;
};

inline const QString kXMLParserErrorDomain = QStringLiteral("NSXMLParserErrorDomain");
