#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Looks for a newer version in an appcast (an RSS feed whose items name a version and a download
// link). A forced check runs now; a background check only when the last one is more than a day
// old. The appcast's address is a setting (ShellSettings::kUpdateFeedURL).
class BRUpdateChecker : public QObject {
    Q_OBJECT
public:
    static constexpr double kBackgroundInterval = 86400;
    static QString lastCheckDateKey() { return QStringLiteral("UpdateCheckerLastCheckDate"); }

    struct Item {
        QString version;        // machine version compared with ours
        QString displayVersion; // shown to the user
        QUrl downloadURL;
    };

    explicit BRUpdateChecker(QObject* parent = nullptr);

    QUrl feedURL() const { return m_feedURL; }
    void setFeedURL(const QUrl& url) { m_feedURL = url; }
    QDateTime lastCheckDate() const;
    // An address to check is set; without one there is nothing to check.
    bool isConfigured() const;

    // The update check of the menu command (forced) and of start-up (background).
    void checkForUpdates(bool force);
    bool isChecking() const { return !m_reply.isNull(); }

    // A background check is due when the last one lies more than a day back; a missing date
    // counts as a check just made.
    static bool backgroundCheckIsDue(const QDateTime& lastCheck, const QDateTime& now);
    // The newest item of an appcast, or nothing when it holds none it can read.
    static std::optional<Item> newestItem(const QByteArray& appcast);
    // Negative, zero or positive as a is older, the same or newer than b ("1.10" > "1.9").
    static int compareVersions(const QString& a, const QString& b);

Q_SIGNALS:
    void updateAvailable(const BRUpdateChecker::Item& item, bool userInitiated);
    void upToDate(bool userInitiated);
    void checkFailed(const QString& message, bool userInitiated);

private:
    void startCheck(bool userInitiated);
    void finishCheck(QNetworkReply* reply, bool userInitiated);

    QUrl m_feedURL;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
};
