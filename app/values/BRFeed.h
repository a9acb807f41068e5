/*
 * Carries the contents of one feed as plain values, passed around by shared pointer. The setters
 * in this header only store what they are given; setSourceURL alone does further work, passing the
 * new address on to the hash of each episode in the list. The feed owns its episodes, while they
 * refer back to it weakly, so the two do not keep each other alive. There is no locking, so a feed
 * must not be changed on one thread while another uses it.
 */
#pragma once

#include "BRCategory.h"
#include "BREpisode.h"
#include "Url.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

// One parsed feed document: built by a feed reader on its worker thread, then handed complete to
// whoever receives it. The store copies its fields; the values themselves are never stored.
class BRFeed {
public:
    // Episodes need a shared pointer to their feed for setFeed, and the class offers no way to get
    // one from a plain reference, so create feeds here.
    static std::shared_ptr<BRFeed> feed() { return std::make_shared<BRFeed>(); }

    // One half of each episode's identity; BREpisode::updateObjectHash reads it through the
    // episode's feed pointer.
    const Url& sourceURL() const { return m_sourceURL; }
    // A new address gives every episode a new identity.
    void setSourceURL(const Url& url);

    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    const QString& subtitle() const { return m_subtitle; }
    void setSubtitle(const QString& subtitle) { m_subtitle = subtitle; }
    const Url& changedSourceURL() const { return m_changedSourceURL; }
    // Only records the address: sourceURL and the episode hashes stay as they are until
    // setSourceURL is called.
    void setChangedSourceURL(const Url& url) { m_changedSourceURL = url; }
    const Url& imageURL() const { return m_imageURL; }
    void setImageURL(const Url& url) { m_imageURL = url; }
    const QDateTime& pubDate() const { return m_pubDate; }
    void setPubDate(const QDateTime& date) { m_pubDate = date; }
    const QDateTime& lastUpdate() const { return m_lastUpdate; }
    void setLastUpdate(const QDateTime& date) { m_lastUpdate = date; }
    const QString& generator() const { return m_generator; }
    void setGenerator(const QString& generator) { m_generator = generator; }
    bool video() const { return m_video; }
    void setVideo(bool video) { m_video = video; }
    bool completed() const { return m_completed; }
    void setCompleted(bool value) { m_completed = value; }
    bool blocked() const { return m_blocked; }
    void setBlocked(bool value) { m_blocked = value; }
    const Url& linkURL() const { return m_linkURL; }
    void setLinkURL(const Url& url) { m_linkURL = url; }
    const QString& language() const { return m_language; }
    void setLanguage(const QString& language) { m_language = language; }
    const QString& country() const { return m_country; }
    void setCountry(const QString& country) { m_country = country; }
    const QString& summary() const { return m_summary; }
    void setSummary(const QString& summary) { m_summary = summary; }
    // Unlike BREpisode::cleanedShowNotes, nothing here falls back from a null description to the
    // summary; the caller has to choose.
    const QString& textDescription() const { return m_textDescription; }
    void setTextDescription(const QString& text) { m_textDescription = text; }
    const QString& author() const { return m_author; }
    void setAuthor(const QString& author) { m_author = author; }
    const QString& copyright() const { return m_copyright; }
    void setCopyright(const QString& copyright) { m_copyright = copyright; }
    const QString& owner() const { return m_owner; }
    void setOwner(const QString& owner) { m_owner = owner; }
    const QString& ownerEmail() const { return m_ownerEmail; }
    void setOwnerEmail(const QString& email) { m_ownerEmail = email; }
    bool explicitContent() const { return m_explicitContent; }
    void setExplicitContent(bool value) { m_explicitContent = value; }
    const Url& paymentURL() const { return m_paymentURL; }
    void setPaymentURL(const Url& url) { m_paymentURL = url; }
    const QString& etag() const { return m_etag; }
    // Stored exactly as given, with no trimming or unquoting.
    void setEtag(const QString& etag) { m_etag = etag; }
    const Url& firstPageURL() const { return m_firstPageURL; }
    // The four page addresses are independent: setting one neither changes nor checks the others.
    void setFirstPageURL(const Url& url) { m_firstPageURL = url; }
    const Url& lastPageURL() const { return m_lastPageURL; }
    void setLastPageURL(const Url& url) { m_lastPageURL = url; }
    const Url& prevPageURL() const { return m_prevPageURL; }
    void setPrevPageURL(const Url& url) { m_prevPageURL = url; }
    const Url& nextPageURL() const { return m_nextPageURL; }
    void setNextPageURL(const Url& url) { m_nextPageURL = url; }
    const QList<BRCategoryPtr>& categories() const { return m_categories; }
    void setCategories(const QList<BRCategoryPtr>& categories) { m_categories = categories; }
    // The list is read-only but its episodes are not: a change made through one of these pointers
    // is seen by everyone who holds that episode.
    const QList<BREpisodePtr>& episodes() const { return m_episodes; }
    // Replaces the list and nothing more. The caller must also call setFeed on each episode and
    // then updateObjectHash, in that order, because the hash is built from the feed's address.
    void setEpisodes(const QList<BREpisodePtr>& episodes) { m_episodes = episodes; }
    const QString& username() const { return m_username; }
    // User name and password are no part of the identity hash, so changing them keeps the
    // episodes' identities.
    void setUsername(const QString& username) { m_username = username; }
    const QString& password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }
    // MD5 of the enclosures' file names and sizes; null when the document named no enclosure.
    const QString& contentHash() const { return m_contentHash; }
    // Not recomputed when the episodes or their media change; whoever changes them has to set it
    // again.
    void setContentHash(const QString& hash) { m_contentHash = hash; }

private:
    // Assign it only through setSourceURL, or the episodes keep hashes of the former address.
    Url m_sourceURL;
    QString m_title;
    QString m_subtitle;
    Url m_changedSourceURL;
    Url m_imageURL;
    // Both dates start out invalid, so test isValid() before using them.
    QDateTime m_pubDate;
    QDateTime m_lastUpdate;
    QString m_generator;
    // The flags start as false, so a value that was never set cannot be told from an explicit no.
    bool m_video = false;
    bool m_completed = false;
    bool m_blocked = false;
    Url m_linkURL;
    QString m_language;
    QString m_country;
    QString m_summary;
    QString m_textDescription;
    QString m_author;
    QString m_copyright;
    QString m_owner;
    QString m_ownerEmail;
    bool m_explicitContent = false;
    Url m_paymentURL;
    QString m_etag;
    Url m_firstPageURL;
    Url m_lastPageURL;
    Url m_prevPageURL;
    Url m_nextPageURL;
    QList<BRCategoryPtr> m_categories;
    // An episode kept by someone else outlives the feed; its feed() then returns null.
    QList<BREpisodePtr> m_episodes;
    QString m_username;
    QString m_password;
    QString m_contentHash;
};

using BRFeedPtr = std::shared_ptr<BRFeed>;
