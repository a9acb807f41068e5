/*
 * Fetches one podcast feed over HTTP, hands the bytes to the document reader and reports the
 * outcome. Both ways of running share the same loop in parse: as a queued operation the result
 * goes out through the blocks on the main thread, while a direct call returns the feed and fills
 * in an error. The loop sends another request after the user has entered credentials or the
 * delegate has picked an alternate feed. Parsed values stay in the reader, and the getters here
 * only pass them on. The worker itself waits on the main thread in two places, the credentials
 * prompt and the choice of an alternate feed.
 */
#include "BRFeedParser.h"

#include "ArbitraryDateParser.h"
#include "BRFeedDocumentReader.h"
#include "CredentialsPrompt.h"
#include "HVString.h"
#include "HVURL.h"
#include "Localization.h"
#include "MainThread.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

namespace {

// Guards the string behind storeDomain(), which hands out a bare reference: take the lock first
// and don't keep the reference past it.
QMutex storeDomainLock;
QString& storeDomain() {
    static QString domain = QStringLiteral("itunes.apple.com");
    return domain;
}

// The answer of the credentials prompt, written on the main thread, read by the waiting worker.
struct PromptAnswer {
    // Held for every access to the fields below.
    QMutex mutex;
    QWaitCondition answered;
    // Tells "not answered yet" from "answered with no", and lets the waiting loop notice an answer
    // that came before it began to wait.
    bool done = false;
    bool confirmed = false;
    QString username;
    QString password;
};

} // namespace

// What the main-thread deliveries need, and the delegate, under the same lock. A delivery that
// finds the parser gone or cancelled does nothing; a cancelled parser also forgets its delegate.
struct BRFeedParser::Deliveries {
    // Weak, so a parser doesn't keep its delegate alive.
    std::weak_ptr<BRFeedParserDelegate> delegate;
    DidParseFeedBlock didParseFeed;
    DidEndWithErrorBlock didEndWithError;
};

BRFeedParser::BRFeedParser()
    : m_delivery(this, OperationDelivery<Deliveries>::DropAfterDestruction,
                 [](Deliveries& d) { d.delegate.reset(); }),
      m_reader(std::make_unique<BRFeedDocumentReader>()) {
    // The first parser of the process makes the shared date parser.
    ArbitraryDateParser::sharedInstance();
    setTimeout(kDefaultTimeout);
    setLimitSize(kDefaultLimitSize);
}

BRFeedParser::~BRFeedParser() = default;

// The weak pointer is locked inside the update, so the caller holds either null or a delegate that
// stays alive while it is used.
std::shared_ptr<BRFeedParserDelegate> BRFeedParser::delegate() const {
    return m_delivery.update([](Deliveries& d) { return d.delegate.lock(); });
}

void BRFeedParser::setDelegate(const std::shared_ptr<BRFeedParserDelegate>& delegate) {
    m_delivery.update([&](Deliveries& d) { d.delegate = delegate; });
}

void BRFeedParser::setDidParseFeedBlock(DidParseFeedBlock block) {
    m_delivery.update([&](Deliveries& d) { d.didParseFeed = std::move(block); });
}

void BRFeedParser::setDidEndWithError(DidEndWithErrorBlock block) {
    m_delivery.update([&](Deliveries& d) { d.didEndWithError = std::move(block); });
}

// This getter and the next three read the reader without a lock, so their values are settled only
// once parse has ended.
QList<QMap<QString, QString>> BRFeedParser::alternatives() const {
    return m_reader->alternateFeeds();
}
QString BRFeedParser::xmlPath() const {
    return m_reader->xmlPath();
}
BRFeedPtr BRFeedParser::feed() const {
    return m_reader->feed();
}
const Url& BRFeedParser::selfURL() const {
    return m_reader->selfURL();
}

// Returns a copy, made while the lock is still held.
QString BRFeedParser::storeWebDomain() {
    QMutexLocker lock(&storeDomainLock);
    return storeDomain();
}

void BRFeedParser::setStoreWebDomain(const QString& domain) {
    QMutexLocker lock(&storeDomainLock);
    storeDomain() = domain;
}

Error BRFeedParser::credentialsError(qint64 code) {
    return Error(
        kURLErrorDomain, code, ls(QStringLiteral("Authentication failed.")),
        ls(QStringLiteral("The feed could not be read because the username or password was incorrect.")));
}

// The status only selects the text: 404 says the feed can't be found, any other status, 200
// included, says the content is a website.
Error BRFeedParser::webPageError(int status) {
    return Error(kURLErrorDomain, BRFeedDocumentReader::kStoppedCode,
                 ls(QStringLiteral("Error reading podcast.")),
                 status == 404 ? ls(QStringLiteral("The podcast feed can not be found."))
                               : ls(QStringLiteral("Returned content is a website and not a podcast feed.")));
}

Error BRFeedParser::noFeedError() {
    return Error(
        kPodcastFeedParserErrorDomain, 0, ls(QStringLiteral("Error reading podcast.")),
        ls(QStringLiteral("The podcast could not be read either because the feed does not exist or because "
                          "the feed format is not supported.")));
}

void BRFeedParser::main() {
    parse(true, nullptr);
}

// Look at both the return value and the error: a document that breaks off midway can give a feed
// and an error together. A 304 answer or a cancellation leaves the error as it was.
BRFeedPtr BRFeedParser::parsedFeed(Error* error) {
    parse(false, error);
    return feed();
}

// With no delegate and no prompt, this parser never stops to ask anyone; a refused login comes
// back as an error.
BRFeedPtr BRFeedParser::parsedFeedWithURL(const Url& url, Error* error) {
    BRFeedParser parser;
    parser.setUrl(url);
    parser.setPresentAlternateFeeds(false);
    parser.setDontAskForCredentials(true);
    return parser.parsedFeed(error);
}

// The block captures the shared pointer by value, which keeps the feed alive until the delivery
// runs. A null feed is how a 304 answer is reported.
void BRFeedParser::deliverFeed(const BRFeedPtr& feed) {
    m_delivery.deliver([feed](const Deliveries& d) {
        if (d.didParseFeed)
            d.didParseFeed(feed);
    });
}

void BRFeedParser::deliverError(const Error& error) {
    m_delivery.deliver([error](const Deliveries& d) {
        if (d.didEndWithError)
            d.didEndWithError(error);
    });
}

// Shows the prompt on the main thread and waits for the answer. True when the user confirmed;
// the entered credentials are then the operation's.
bool BRFeedParser::askForCredentials() {
    // Shared with the prompt's callback, because that may run after this method has given up
    // waiting and returned.
    auto answer = std::make_shared<PromptAnswer>();
    std::shared_ptr<CredentialsPrompt> prompt = m_prompt ? m_prompt : CredentialsPrompt::makeWindowPrompt();
    // Copied on the worker, so the main-thread block doesn't touch the parser, which may be gone
    // by then.
    const Url url = m_url;
    const QString user = username();
    runOnMain([prompt, answer, url, user] {
        prompt->requestCredentials(url, user, false,
                                   [answer](bool ok, const QString& name, const QString& password) {
                                       QMutexLocker lock(&answer->mutex);
                                       answer->confirmed = ok;
                                       answer->username = name;
                                       answer->password = password;
                                       answer->done = true;
                                       answer->answered.wakeAll();
                                   });
    });
    // The wait releases the mutex while it sleeps, so the callback can store its answer.
    // Cancelling doesn't signal the condition; the 1000 ms limit is what makes the loop notice it,
    // about a second later at worst.
    QMutexLocker lock(&answer->mutex);
    // A cancelled parser stops waiting, so it frees its queue slot; the prompt's late answer then
    // goes nowhere.
    while (!answer->done && !isCancelled())
        answer->answered.wait(&answer->mutex, 1000);
    if (!answer->done || !answer->confirmed)
        return false;
    setUsername(answer->username);
    setPassword(answer->password);
    return true;
}

bool BRFeedParser::parse(bool async, Error* errorOut) {
    if (async && !isCancelled())
        Q_EMIT willParseFeedWithURL(m_url);

    // Lives across the turns of the loop, and the first error mostly wins: later steps fill it in
    // only while it is null. A web page overrides it and a switch of feeds clears it.
    Error resultError;
    m_reader->setCancelTest([this] { return isCancelled(); });

    for (;;) {
        // Credentials written into the URL answer the server's challenge.
        if (username().isEmpty() && !m_url.userName().isEmpty())
            setUsername(m_url.userName());
        // Filled in only while empty, so what the user typed into the prompt isn't overwritten
        // from the URL on the next turn.
        if (password().isEmpty() && !m_url.password().isEmpty())
            setPassword(m_url.password());

        Url requestURL = URLByDeletingUsernameAndPassword(m_url);
        const QString scheme = requestURL.scheme();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            requestURL =
                URLWithInsecureString(QStringLiteral("http") + requestURL.string().mid(scheme.size()));

        HVHTTPRequest request(requestURL, timeout());
        const QString name = QCoreApplication::applicationName();
        const QString version = QCoreApplication::applicationVersion();
        request.setValue(QStringLiteral("%1/%2 (like iTunes/10.1.2)").arg(name, version).toUtf8(),
                         "User-Agent");
        const QString domain = storeWebDomain();
        // The empty test is needed because every host contains the empty string; an empty domain
        // thus turns the store headers off.
        if (!domain.isEmpty() && requestURL.host().contains(domain, Qt::CaseInsensitive)) {
            request.setValue("143441-1,12", "X-Apple-Store-Front");
            request.addValue("iTunes/10.1.2 (Macintosh; Intel Mac OS X 10.6.6) AppleWebKit/533.19.4",
                             "User-Agent");
        }
        if (!m_etag.isEmpty())
            request.setValue(m_etag.toUtf8(), "If-None-Match");

        HVHTTPResponse response;
        Error sendError;
        const std::optional<QByteArray> body = sendSynchronousRequest(request, &response, &sendError);

        if (sendError.domain() == kURLErrorDomain &&
            (sendError.code() == -1012 || sendError.code() == -1013) && !isCancelled()) {
            // A refusal doesn't leave the loop here. It falls through to the cancellation test, so
            // a prompt abandoned by cancelling reports nothing, and otherwise to the body check,
            // which keeps this error instead of the raw one.
            if (m_dontAskForCredentials || !askForCredentials()) {
                resultError = credentialsError(sendError.code());
            } else {
                continue; // again with the entered credentials
            }
        }

        if (response.statusCode() == 304 || isCancelled()) {
            if (async && !isCancelled())
                deliverFeed(nullptr);
            return false;
        }

        // A body cut short (the connection failed or ended before the announced length) is never
        // read: half a feed would pass for the feed.
        if (!body || !sendError.isNull()) {
            if (resultError.isNull())
                resultError = sendError;
            break;
        }

        m_reader->setURL(m_url);
        m_reader->setCredentials(username(), password());
        const BRFeedDocumentReader::PassesResult passes = m_reader->readPasses(*body);
        m_feedLength = quint64(passes.lastBodyLength);
        if (resultError.isNull())
            resultError = passes.error;
        // Takes precedence over the XML error, since stopping at a web page makes the reader
        // report an error of its own.
        if (passes.resultIsHTML) {
            resultError = webPageError(response.statusCode());
            break;
        }
        if (passes.cancelled || isCancelled())
            return false;

        const BRFeedPtr parsed = m_reader->feed();
        // A copy, because forgetting the reader's state below would otherwise empty the list in
        // use.
        const QList<QMap<QString, QString>> alternates = m_reader->alternateFeeds();
        if (m_presentAlternateFeeds && alternates.size() > 1) {
            if (std::shared_ptr<BRFeedParserDelegate> delegate = this->delegate()) {
                quint64 index = BRFeedParserDelegate::kNotFound;
                // The block may capture locals by reference only because the worker waits for it.
                // The main thread must not be waiting for this parser meanwhile.
                runOnMainBlocking([&] {
                    index =
                        delegate->feedParserShouldSwitchOneOfTheAlternativeFeeds(this, alternates, parsed);
                });
                // With two links, index 1 is accepted and index 2 ignored. Picking a link whose
                // rel isn't "alternate", such as "self", also keeps the current feed.
                if (index != BRFeedParserDelegate::kNotFound && index < quint64(alternates.size()) &&
                    alternates[qsizetype(index)]
                            .value(QStringLiteral("rel"))
                            .compare(QLatin1String("alternate"), Qt::CaseInsensitive) == 0) {
                    m_url = URLWithInsecureString(alternates[qsizetype(index)].value(QStringLiteral("href")));
                    // Ensures the choice is offered once, so two feeds naming each other can't
                    // keep the loop going. Without forgetting the collected state, the next
                    // reading would add to the abandoned feed's values.
                    m_presentAlternateFeeds = false;
                    m_reader->forgetCollectedState();
                    resultError = Error();
                    continue;
                }
            }
        }

        if (parsed) {
            const QByteArray etag = response.valueForHTTPHeaderField("ETag");
            parsed->setEtag(etag.isEmpty() ? QString() : QString::fromUtf8(etag));
            m_reader->finishValues();
            const Url moved = permanentRedirectURL();
            // An address the feed itself announced wins over the one learned from a permanent
            // redirect.
            if (parsed->changedSourceURL().isEmpty() && !moved.isEmpty() && moved != parsed->sourceURL())
                parsed->setChangedSourceURL(moved);
            // Must follow finishValues, which completes the enclosure text hashed here. Without
            // any enclosure address the hash is null, not the hash of an empty text.
            parsed->setContentHash(m_reader->hasContentHashString() ? MD5Hash(m_reader->contentHashString())
                                                                    : QString());
        }
        break;
    }

    const BRFeedPtr result = feed();
    if (async) {
        if (!result && resultError.isNull())
            resultError = noFeedError();
        // One episode is enough to deliver the feed despite an error: XML that breaks after 3
        // episodes delivers those 3, while a break before the first delivers the error. The return
        // value is false in both cases.
        if (!resultError.isNull() && !(result && !result->episodes().isEmpty()))
            deliverError(resultError);
        else
            deliverFeed(result);
        return resultError.isNull();
    }
    // Unlike the delivery above, episodes don't hide the error here.
    if ((!resultError.isNull() || !result) && errorOut) {
        *errorOut = resultError.isNull() ? noFeedError() : resultError;
        return false;
    }
    return true;
}
