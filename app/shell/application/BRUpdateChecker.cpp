/*
 * Fetches an appcast over HTTP, picks its highest version and compares that with the running
 * application's. A check passes from checkForUpdates, which decides whether it may run, to
 * startCheck, which sends the request, and on to finishCheck, which reports the outcome by signal.
 * The reply pointer doubles as the "checking" state, and the date of the last check lives in the
 * user defaults, so the daily interval holds across launches. Parsing and version comparison are
 * static and need no network.
 */
#include "BRUpdateChecker.h"

#include "UserDefaults.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QXmlStreamReader>

namespace {
// Bounds both the download, which is aborted beyond it, and the bytes handed to the parser.
constexpr qint64 kMaxAppcastSize = 1024 * 1024;
constexpr int kTimeoutMilliseconds = 30000;
const QString kSparkleNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

bool isWebURL(const QUrl& url) {
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}
} // namespace

BRUpdateChecker::BRUpdateChecker(QObject* parent) : QObject(parent) {}

QDateTime BRUpdateChecker::lastCheckDate() const {
    return UserDefaults::standardUserDefaults().dateForKey(lastCheckDateKey());
}

bool BRUpdateChecker::backgroundCheckIsDue(const QDateTime& lastCheck, const QDateTime& now) {
    if (!lastCheck.isValid())
        return false;
    // The comparison is strict: 86400 seconds after the last check is not yet due, 86401 is. A
    // last check that lies in the future gives a negative number and is not due either.
    return lastCheck.secsTo(now) > kBackgroundInterval;
}

bool BRUpdateChecker::isConfigured() const {
    return isWebURL(m_feedURL);
}

void BRUpdateChecker::checkForUpdates(bool force) {
    // Only a background check stops silently here; a forced one goes on, so that startCheck can
    // report the unusable address.
    if (!force && !isConfigured())
        return;
    if (force) {
        startCheck(true);
        return;
    }
    const QDateTime last = lastCheckDate();
    if (!last.isValid()) {
        // No check yet: this launch counts as one, so the first background check comes a day later.
        UserDefaults::standardUserDefaults().setObject(lastCheckDateKey(), QDateTime::currentDateTimeUtc());
        return;
    }
    if (backgroundCheckIsDue(last, QDateTime::currentDateTimeUtc()))
        startCheck(false);
}

void BRUpdateChecker::startCheck(bool userInitiated) {
    // One check runs at a time. A second request, even a forced one, is dropped without a signal
    // of its own.
    if (isChecking())
        return;
    if (!isWebURL(m_feedURL)) {
        Q_EMIT checkFailed(tr("The update feed address is not a web address."), userInitiated);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    // The date is stored when the check starts, so one that fails also puts off the next
    // background check by a day. An unusable address returned above and leaves the date alone.
    UserDefaults::standardUserDefaults().setObject(lastCheckDateKey(), QDateTime::currentDateTimeUtc());
    QNetworkRequest request(m_feedURL);
    request.setTransferTimeout(kTimeoutMilliseconds);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Brimlet/%1").arg(QCoreApplication::applicationVersion()));
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    // Aborting makes the reply finish with an error, so an oversized feed reaches finishCheck and
    // is reported as a failed check.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxAppcastSize)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, userInitiated] { finishCheck(reply, userInitiated); });
}

void BRUpdateChecker::finishCheck(QNetworkReply* reply, bool userInitiated) {
    // The reply is still emitting its finished signal, so it must not be deleted directly here.
    reply->deleteLater();
    // Cleared before any signal goes out, so a slot that asks for another check is not turned away
    // by isChecking().
    m_reply = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        Q_EMIT checkFailed(reply->errorString(), userInitiated);
        return;
    }
    const auto item = newestItem(reply->read(kMaxAppcastSize));
    // An appcast without a usable item ends as up to date, not as a failure.
    if (item && compareVersions(item->version, QCoreApplication::applicationVersion()) > 0)
        Q_EMIT updateAvailable(*item, userInitiated);
    else
        Q_EMIT upToDate(userInitiated);
}

// Walks the XML once, filling `current` between an item's start and end tags and keeping the best
// one seen. The reader also reports its end on malformed input, so items completed before the
// error still count.
std::optional<BRUpdateChecker::Item> BRUpdateChecker::newestItem(const QByteArray& appcast) {
    QXmlStreamReader xml(appcast);
    std::optional<Item> newest;
    Item current;
    bool inItem = false;
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // Elements nested more than 32 deep end the parse with what was found so far.
            if (++depth > 32)
                return newest;
            const auto name = xml.name();
            if (name == QLatin1String("item")) {
                inItem = true;
                current = Item();
            } else if (inItem && name == QLatin1String("enclosure")) {
                const auto attributes = xml.attributes();
                const QUrl url(attributes.value(QLatin1String("url")).toString());
                if (isWebURL(url))
                    current.downloadURL = url;
                // The version may stand on the enclosure or in an element of its own; when an item
                // has both, the later one in the document wins.
                if (attributes.hasAttribute(kSparkleNamespace, QStringLiteral("version")))
                    current.version =
                        attributes.value(kSparkleNamespace, QStringLiteral("version")).toString();
                if (attributes.hasAttribute(kSparkleNamespace, QStringLiteral("shortVersionString")))
                    current.displayVersion =
                        attributes.value(kSparkleNamespace, QStringLiteral("shortVersionString")).toString();
            } else if (inItem && xml.namespaceUri() == kSparkleNamespace &&
                       name == QLatin1String("version")) {
                current.version = xml.readElementText().trimmed();
                // readElementText has already consumed the end tag, so the end-element branch will
                // not see it and the depth is lowered here.
                --depth;
            } else if (inItem && xml.namespaceUri() == kSparkleNamespace &&
                       name == QLatin1String("shortVersionString")) {
                current.displayVersion = xml.readElementText().trimmed();
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == QLatin1String("item")) {
                inItem = false;
                if (current.displayVersion.isEmpty())
                    current.displayVersion = current.version;
                // An item needs a version and a web download link to count. Of two with equal
                // versions the first one stays.
                if (!current.version.isEmpty() && current.downloadURL.isValid() &&
                    (!newest || compareVersions(current.version, newest->version) > 0))
                    newest = current;
            }
        }
    }
    return newest;
}

int BRUpdateChecker::compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        // Parts compare as numbers, and a missing part counts as 0: "1.10" against "1.9" is
        // decided by 10 > 9 and gives 1, while "1.2" and "1.2.0" give 0. A part that is not a
        // whole number also becomes 0.
        const qlonglong x = i < left.size() ? left[i].toLongLong() : 0;
        const qlonglong y = i < right.size() ? right[i].toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
