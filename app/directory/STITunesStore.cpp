/*
 * Builds a search URL from a term and the store settings, fetches it asynchronously and hands the
 * parsed results, or an error, to one delegate. The start call only sets things up; the reply's
 * signals then fill a shared buffer, and finished() parses it and reports. The current reply is
 * the central state: a new search replaces it, and signals from any other reply are ignored. Each
 * retain of the network activity is matched by one release, in finished() or in
 * cancelStoreSearch(). The locale chooses both the country searched and the form of the affiliate
 * links, which are made while parsing.
 */
#include "STITunesStore.h"
#include "DirectoryLogging.h"

#include "BRApplication.h"
#include "DirectorySettings.h"
#include "Foundation/HVString.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QUrl>

// Keys of the result dictionaries. searchResultsForData() translates the service's field names,
// such as "trackName", into these, so users of the results do not depend on the answer's spelling.
const QString STITunesStore::kiTunesStoreTrackId = QStringLiteral("kiTunesStoreTrackId");
const QString STITunesStore::kiTunesStoreCollectionId = QStringLiteral("kiTunesStoreCollectionId");
const QString STITunesStore::kiTunesStoreTitle = QStringLiteral("kiTunesStoreTitle");
const QString STITunesStore::kiTunesStoreTitleLink = QStringLiteral("kiTunesStoreTitleLink");
const QString STITunesStore::kiTunesStoreTitleAffiliateLink =
    QStringLiteral("kiTunesStoreTitleAffiliateLink");
const QString STITunesStore::kiTunesStoreAlbum = QStringLiteral("kiTunesStoreAlbum");
const QString STITunesStore::kiTunesStoreAlbumLink = QStringLiteral("kiTunesStoreAlbumLink");
const QString STITunesStore::kiTunesStoreAlbumAffiliateLink =
    QStringLiteral("kiTunesStoreAlbumAffiliateLink");
const QString STITunesStore::kiTunesStoreArtist = QStringLiteral("kiTunesStoreArtist");
const QString STITunesStore::kiTunesStoreArtistLink = QStringLiteral("kiTunesStoreArtistLink");
const QString STITunesStore::kiTunesStoreArtistAffiliateLink =
    QStringLiteral("kiTunesStoreArtistAffiliateLink");
const QString STITunesStore::kiTunesStoreArtwork60 = QStringLiteral("kiTunesStoreArtwork60");
const QString STITunesStore::kiTunesStoreArtwork100 = QStringLiteral("kiTunesStoreArtwork100");
const QString STITunesStore::kiTunesStoreArtwork170 = QStringLiteral("kiTunesStoreArtwork170");
const QString STITunesStore::kiTunesStoreKind = QStringLiteral("kiTunesStoreKind");
const QString STITunesStore::kiTunesStoreTrackPrice = QStringLiteral("kiTunesStoreTrackPrice");
const QString STITunesStore::kiTunesStoreTrackPriceCurrency =
    QStringLiteral("kiTunesStoreTrackPriceCurrency");
const QString STITunesStore::kiTunesStorePreviewLink = QStringLiteral("kiTunesStorePreviewLink");
// Code 0 in this domain is a refused term and code 1 an answer over the size limit; transport
// failures are reported under a different domain.
const QString STITunesStore::kErrorDomain = QStringLiteral("ITunesStoreErrorDomain");

namespace {
// The term becomes a query value, so characters such as "&" and "=" must not reach the URL raw, or
// they would end the value early.
const QString kSearchEscapes = QStringLiteral("!$&'()*+,-./:;=?@_~");
}

// The defaults do nothing, so a delegate overrides just the outcomes it needs.
void STITunesStoreDelegate::itunesStoreDidFindSearchResults(STITunesStore*, const QList<QVariantMap>&, bool) {
}
void STITunesStoreDelegate::itunesStoreDidEndWithError(STITunesStore*, const Error&) {}

STITunesStore::STITunesStore(QObject* parent) : QObject(parent), m_storeLocale(QLocale()) {}

// Cancelling here gives back the network activity of a running search and keeps its reply from
// calling into a destroyed object.
STITunesStore::~STITunesStore() {
    cancelStoreSearch();
}

QString STITunesStore::countryCode() const {
    // The C locale and locales without a territory have no country, and the search URL then leaves
    // the parameter out.
    if (m_storeLocale.territory() == QLocale::AnyTerritory || m_storeLocale.language() == QLocale::C)
        return {};
    const QString name = m_storeLocale.name(); // "de_DE"
    // The part after the underscore is the country: "de_DE" gives "DE".
    const qsizetype underscore = name.indexOf(QLatin1Char('_'));
    return underscore < 0 ? QString() : name.mid(underscore + 1);
}

QString STITunesStore::urlStringForSearchString(const QString& term) const {
    QString escaped = stringByEscapingCharactersInString(term, kSearchEscapes, kHVStringEncodingUTF8);
    // A null result means the term could not be escaped as UTF-8, so Latin-1 is tried before
    // giving up.
    if (escaped.isNull())
        escaped = stringByEscapingCharactersInString(term, kSearchEscapes, kHVStringEncodingISOLatin1);
    // The length is that of the escaped text: "ab" is refused, "abc" is accepted.
    if (escaped.isNull() || escaped.size() < 3)
        return {};
    // With the default settings and a German locale the query reads
    // "?media=music&entity=musicTrack&country=DE&term=...". Entity and attribute are left out only
    // when null; an empty, non-null string still writes its parameter.
    QString url = DirectorySettings::storeSearchURL() + QStringLiteral("?media=%1").arg(m_media);
    if (!m_entity.isNull())
        url += QStringLiteral("&entity=%1").arg(m_entity);
    if (!m_attribute.isNull())
        url += QStringLiteral("&attribute=%1").arg(m_attribute);
    const QString country = countryCode();
    if (!country.isEmpty())
        url += QStringLiteral("&country=%1").arg(country);
    // The term goes in with the last arg() call. A later one would take an escape such as "%26"
    // for a place marker and overwrite it.
    url += QStringLiteral("&term=%1").arg(escaped);
    return url;
}

void STITunesStore::startStoreSearchForSearchString(const QString& term, STITunesStoreDelegate* delegate) {
    m_searchTerm = term;
    const QString url = urlStringForSearchString(term);
    // This check comes before the cancel, so a refused term leaves a running search and its
    // delegate untouched, although searchTerm() already returns the new term.
    if (url.isEmpty()) {
        if (delegate)
            delegate->itunesStoreDidEndWithError(
                this, Error(kErrorDomain, 0, QStringLiteral("Search term is too short.")));
        return;
    }
    // Must come before the delegate is stored, because cancelling clears it.
    cancelStoreSearch();
    m_connectionDelegate = delegate;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(url, QUrl::StrictMode)};
    // In milliseconds. A transfer that stalls this long is aborted and reaches finished() as an
    // error.
    request.setTransferTimeout(20000);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Redirects stay on http and https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_connectionData.clear();
    m_reply = m_network->get(request);
    BRApplication::sharedApplication()->retainNetworkActivity();
    QNetworkReply* reply = m_reply;
    // New headers begin a new body, so bytes gathered before them are dropped. The captured
    // pointer lets a late signal from a replaced reply be recognised.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply == m_reply)
            m_connectionData.clear();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_reply)
            return;
        m_connectionData += reply->readAll();
        // A search answer is a few hundred kilobytes at most: a larger one is no answer.
        if (quint64(m_connectionData.size()) > DirectorySettings::kAnswerSizeLimit) {
            m_connectionData.clear();
            // The mark must be set before abort(), which leads to finished(), where it is read to
            // choose the error.
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &STITunesStore::finished);
}

void STITunesStore::finished() {
    QNetworkReply* reply = m_reply;
    // Only the current reply may end the search.
    if (!reply || sender() != reply)
        return;
    // The reply, delegate and buffer are all detached before the delegate is called, so it can
    // start another search from its callback. deleteLater() keeps the reply usable for the rest of
    // this method.
    m_reply = nullptr;
    reply->deleteLater();
    BRApplication::sharedApplication()->releaseNetworkActivity();
    STITunesStoreDelegate* delegate = std::exchange(m_connectionDelegate, nullptr);
    // Codes below ContentAccessDenied are connection and proxy failures, such as an unknown host
    // (3). Higher ones, such as not found (203), come with a server's answer and go on to the
    // parser.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied) {
        // An abort for size arrives as a cancelled operation, so only the property tells it from
        // other failures.
        const Error error = reply->property("tooLarge").toBool()
                                ? Error(kErrorDomain, 1, QStringLiteral("The answer is too large."))
                                : Error(QStringLiteral("NSURLErrorDomain"), -1004, reply->errorString());
        if (delegate)
            delegate->itunesStoreDidEndWithError(this, error);
        return;
    }
    // The status is not examined: whatever body arrived is read.
    m_connectionData += reply->readAll();
    bool ok = false;
    const QList<QVariantMap> results = searchResultsForData(std::exchange(m_connectionData, {}), &ok);
    if (delegate)
        delegate->itunesStoreDidFindSearchResults(this, results, ok);
}

void STITunesStore::cancelStoreSearch() {
    if (QNetworkReply* reply = m_reply) {
        // Clearing the pointer and disconnecting come before abort(), which would otherwise run
        // finished() and release the network activity a second time. With no reply running nothing
        // is released, so repeated calls do no harm.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        BRApplication::sharedApplication()->releaseNetworkActivity();
    }
    m_connectionDelegate = nullptr;
    m_connectionData.clear();
}

QList<QVariantMap> STITunesStore::searchResultsForData(const QByteArray& data, bool* ok) const {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qCWarning(lcDirectory).noquote() << (parseError.errorString());
        if (ok)
            *ok = false;
        return {};
    }
    if (ok)
        *ok = true;
    QList<QVariantMap> results;
    // JSON that is not an object, or has no "results" list, gives an empty list with ok still
    // true; ok reports only whether the text parsed.
    const QVariantList entries = document.isObject()
                                     ? document.toVariant().toMap().value(QStringLiteral("results")).toList()
                                     : QVariantList();
    for (const QVariant& value : entries) {
        const QVariantMap entry = value.toMap();
        QVariantMap result;
        // Copies a field whenever it is present, even if its value is null; an absent field leaves
        // its key out.
        const auto plain = [&](const char* field, const QString& key) {
            if (entry.contains(QLatin1String(field)))
                result.insert(key, entry.value(QLatin1String(field)));
        };
        // Skips null as well as absent links, so the store link and its affiliate form are either
        // both present or both missing.
        const auto link = [&](const char* field, const QString& key, const QString& affiliateKey) {
            const QVariant v = entry.value(QLatin1String(field));
            if (!v.isValid() || v.isNull())
                return;
            result.insert(key, v);
            result.insert(affiliateKey, affiliateLinkForStoreLink(v.toString()));
        };
        plain("trackId", kiTunesStoreTrackId);
        plain("collectionId", kiTunesStoreCollectionId);
        plain("trackName", kiTunesStoreTitle);
        link("trackViewUrl", kiTunesStoreTitleLink, kiTunesStoreTitleAffiliateLink);
        plain("collectionName", kiTunesStoreAlbum);
        link("collectionViewUrl", kiTunesStoreAlbumLink, kiTunesStoreAlbumAffiliateLink);
        plain("artistName", kiTunesStoreArtist);
        link("artistViewUrl", kiTunesStoreArtistLink, kiTunesStoreArtistAffiliateLink);
        plain("artworkUrl60", kiTunesStoreArtwork60);
        plain("artworkUrl100", kiTunesStoreArtwork100);
        const QVariant artwork100 = entry.value(QStringLiteral("artworkUrl100"));
        if (artwork100.isValid() && !artwork100.isNull()) {
            QString address = artwork100.toString();
            // Two passes strip up to two suffixes: "a/cover.100x100-75.jpg" becomes
            // "a/cover.100x100-75", then "a/cover", and ends as "a/cover.170x170-75.jpg". The
            // comparison with the last slash keeps dots in the host or folder names from cutting
            // the address short.
            for (int i = 0; i < 2; ++i) {
                const qsizetype slash = address.lastIndexOf(QLatin1Char('/'));
                const qsizetype dot = address.lastIndexOf(QLatin1Char('.'));
                if (dot > slash)
                    address.truncate(dot);
            }
            result.insert(kiTunesStoreArtwork170, address + QStringLiteral(".170x170-75.jpg"));
        }
        plain("kind", kiTunesStoreKind);
        plain("trackPrice", kiTunesStoreTrackPrice);
        plain("currency", kiTunesStoreTrackPriceCurrency);
        plain("previewUrl", kiTunesStorePreviewLink);
        results << result;
    }
    return results;
}

// Returns the link form for the store country: 1 for the listed countries, 2 for the US, and 0 for
// others or when there is no country.
int STITunesStore::affiliatePartnerType() const {
    static const QSet<QString> first{QStringLiteral("AU"), QStringLiteral("BE"), QStringLiteral("DK"),
                                     QStringLiteral("FI"), QStringLiteral("FR"), QStringLiteral("DE"),
                                     QStringLiteral("GR"), QStringLiteral("IE"), QStringLiteral("IT"),
                                     QStringLiteral("LU"), QStringLiteral("NL"), QStringLiteral("NO"),
                                     QStringLiteral("PT"), QStringLiteral("ES"), QStringLiteral("SE"),
                                     QStringLiteral("CH"), QStringLiteral("GB")};
    const QString country = countryCode();
    if (first.contains(country))
        return 1;
    if (country == QLatin1String("US"))
        return 2;
    return 0;
}

QString STITunesStore::affiliateLinkForStoreLink(const QString& link) const {
    if (link.isNull())
        return {};
    switch (affiliatePartnerType()) {
    case 1:
        // The tail is an escaped "&partnerId=2003". Escaped like the link, it stays part of the
        // "url" value instead of becoming a parameter of the click address.
        return DirectorySettings::affiliateClickURL() + QStringLiteral("?p=82342&a=") +
               DirectorySettings::affiliateID1() + QStringLiteral("&url=") +
               stringByEscapingStandardCharacters(link) + QStringLiteral("%26partnerId%3D2003");
    case 2: {
        // These characters are escaped twice, so the link survives two rounds of decoding: "/" is
        // written "%252F", which decodes to "%2F" and then to "/". The tail added below is escaped
        // twice for the same reason.
        static const QString reserved = QStringLiteral("!$&'()*+,-/:;=?@_~");
        QString escaped;
        for (const QChar c : link) {
            if (reserved.contains(c))
                escaped += QLatin1String("%25") +
                           QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
            else
                escaped += c;
        }
        return DirectorySettings::affiliateRedirectURL() + QStringLiteral("?id=") +
               DirectorySettings::affiliateID2() +
               QStringLiteral("&offerid=664435&type=3&subid=0&tmpid=9401&RD_PARM1=") + escaped +
               QStringLiteral("%2526partnerId%253D30");
    }
    default:
        // Without a partner the store link is returned unchanged, so the affiliate key in a result
        // still holds a usable address.
        return link;
    }
}
