#pragma once

#include "Error.h"

#include <QByteArray>
#include <QLocale>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

class QNetworkAccessManager;
class QNetworkReply;
class STITunesStore;

// Told of the outcome of a store search, on the main thread.
class STITunesStoreDelegate {
public:
    virtual ~STITunesStoreDelegate() = default;
    // The results in the answer's order; ok is false when the answer was no JSON.
    virtual void itunesStoreDidFindSearchResults(STITunesStore* store, const QList<QVariantMap>& results,
                                                 bool ok);
    virtual void itunesStoreDidEndWithError(STITunesStore* store, const Error& error);
};

// The client of the podcast store's search service: one GET per search, the JSON answer mapped to
// flat result dictionaries, and store links rewritten into affiliate links by store country.
class STITunesStore : public QObject {
    Q_OBJECT
public:
    static const QString kiTunesStoreTrackId;
    static const QString kiTunesStoreCollectionId;
    static const QString kiTunesStoreTitle;
    static const QString kiTunesStoreTitleLink;
    static const QString kiTunesStoreTitleAffiliateLink;
    static const QString kiTunesStoreAlbum;
    static const QString kiTunesStoreAlbumLink;
    static const QString kiTunesStoreAlbumAffiliateLink;
    static const QString kiTunesStoreArtist;
    static const QString kiTunesStoreArtistLink;
    static const QString kiTunesStoreArtistAffiliateLink;
    static const QString kiTunesStoreArtwork60;
    static const QString kiTunesStoreArtwork100;
    static const QString kiTunesStoreArtwork170;
    static const QString kiTunesStoreKind;
    static const QString kiTunesStoreTrackPrice;
    static const QString kiTunesStoreTrackPriceCurrency;
    static const QString kiTunesStorePreviewLink;
    static const QString kErrorDomain; // "ITunesStoreErrorDomain"

    explicit STITunesStore(QObject* parent = nullptr);
    ~STITunesStore() override;

    QLocale storeLocale() const { return m_storeLocale; }
    void setStoreLocale(const QLocale& locale) { m_storeLocale = locale; }
    // The locale's two-letter country code; empty for a locale without a country.
    QString countryCode() const;
    QString media() const { return m_media; }
    void setMedia(const QString& media) { m_media = media; }
    QString entity() const { return m_entity; }
    void setEntity(const QString& entity) { m_entity = entity; }
    QString attribute() const { return m_attribute; }
    void setAttribute(const QString& attribute) { m_attribute = attribute; }
    QString searchTerm() const { return m_searchTerm; }
    bool isSearching() const { return m_reply != nullptr; }

    // Starts the search; a refused term is reported to the delegate before this returns.
    void startStoreSearchForSearchString(const QString& term, STITunesStoreDelegate* delegate);
    // Ends the running search without telling the delegate.
    void cancelStoreSearch();

    QString affiliateLinkForStoreLink(const QString& link) const;
    int affiliatePartnerType() const;
    // The search URL, or an empty string when the term is refused.
    QString urlStringForSearchString(const QString& term) const;
    // The mapped results; ok false when the data is no JSON.
    QList<QVariantMap> searchResultsForData(const QByteArray& data, bool* ok) const;

private:
    void finished();

    QLocale m_storeLocale;
    QString m_media = QStringLiteral("music");
    QString m_entity = QStringLiteral("musicTrack");
    QString m_attribute;
    QString m_searchTerm;
    QByteArray m_connectionData;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    STITunesStoreDelegate* m_connectionDelegate = nullptr;
};
