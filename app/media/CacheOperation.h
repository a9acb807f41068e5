#pragma once

#include "Operation.h"
#include "PeerCopyCheck.h"
#include "Url.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

class CacheFileReflectors;
class CacheOperationDelegate;
class CDEpisode;

// Downloads one episode's media file into a partial file and moves it into the storage folder
// when complete. A partial download resumes with a byte range from its saved length (only when
// the saved ETag still matches). The connection, the decisions and the writing run on the
// operation's worker thread, in an event loop of its own; the delegate, the credentials prompt and
// the peers' list are reached on the main thread, which never sees the bytes.
class CredentialsPrompt;
class CacheOperation : public Operation {
    Q_OBJECT
public:
    // The received bytes are written once the buffer holds more than this.
    static constexpr qint64 kWriteThreshold = 262144;
    static constexpr qint64 kBufferCapacity = 524288;

    // Main thread. A remote URL holding "%25" is unescaped once (doubly escaped enclosures).
    CacheOperation(const Url& remoteURL, const Url& localURL, const Url& tempURL, const QString& identifier,
                   std::shared_ptr<CacheFileReflectors> reflectors = {});
    ~CacheOperation() override;

    const Url& remoteURL() const { return m_remoteURL; }
    const Url& localURL() const { return m_localURL; }
    const Url& tempURL() const { return m_tempURL; }
    const QString& identifier() const { return m_identifier; }

    CacheOperationDelegate* delegate() const { return m_delegate; }
    void setDelegate(CacheOperationDelegate* delegate) { m_delegate = delegate; }
    CDEpisode* userInfo() const { return m_userInfo; }
    void setUserInfo(CDEpisode* episode) { m_userInfo = episode; }

    // Credentials for challenges from `credentialHost` only (the feed's host): the feed's at
    // creation, then what the user typed for that host.
    const QString& username() const { return m_username; }
    void setUsername(const QString& username) { m_username = username; }
    const QString& password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }
    const QString& credentialHost() const { return m_credentialHost; }
    void setCredentialHost(const QString& host) { m_credentialHost = host; }
    // Who asks the user when the server refuses those (none: the credentials window). Set before
    // the operation starts.
    void setCredentialsPrompt(std::shared_ptr<CredentialsPrompt> prompt) { m_prompt = std::move(prompt); }

    bool automatic() const { return m_automatic; }
    void setAutomatic(bool automatic) { m_automatic = automatic; }
    bool overwriteCellularLock() const { return m_overwriteCellularLock; }
    void setOverwriteCellularLock(bool overwrite) { m_overwriteCellularLock = overwrite; }

    bool isSuspended() const { return m_suspended.load(); }
    void setSuspended(bool suspended);
    bool failed() const { return m_failed.load(); }
    // Why the download failed, in the listener's words.
    QString failureDescription() const;
    void setFailed(bool failed) { m_failed = failed; }
    bool finishedLoading() const { return m_finishedLoading.load(); }
    // Main thread: the end was reported; the operation touches its files no more.
    bool endReported() const { return m_endReported; }
    bool tryAgain() const { return m_tryAgain.load(); }

    qint64 expectedContentLength() const { return m_expectedContentLength.load(); }
    // The ETag the podcast's server gave for the finished file ("" when it gave none).
    const QString& originEtag() const { return m_originEtag; }
    QDateTime startDate() const;
    double progress() const;
    double estimatedTimeLeft() const;

    // Reports the end at once when the operation has not started; a running one ends at its next
    // poll, keeping its partial file.
    void cancel();

    // Resume information ("DownloadResumeInfos"): the full length and the ETag of the first
    // answer that declared a length, keyed by the MD5 of the remote URL.
    static QString resourceHash(const Url& remoteURL);
    static void deleteResumeInfoForRemoteURL(const Url& remoteURL);
    static void deleteAllResumeInfo();
    QVariantMap resumeInfo() const;

    // Deletes a download's files (the final one to the Trash) and its resume information.
    static void removeCacheForRemoteURL(const Url& remoteURL, const Url& localURL, const Url& tempURL);

    // For tests: the worker's poll interval in seconds (0.5).
    static void setPollInterval(double seconds);
    // For tests: the host substring of the store's media server ("" never matches).
    static void setStoreMediaDomain(const QString& domain);

protected:
    void main() override;

private:
    struct Connection;

    // Worker thread.
    bool initializeDownload();
    void runDownload();
    void finishDownload();
    void startRequest(const Url& url, int redirects, bool probe = false);
    void finishProbe(Connection* c);
    bool peerAnswerMatchesOrigin(Connection* c) const;
    void checkPeerCopy();
    void peerCopyChecked(PeerCopyCheck::Result result);
    void markUncheckedPeerBytes();
    void dropCurrentReflector(const QString& reason);
    Url peerURL(const QString& reflector) const;
    void dropConnection();
    void closeFile();
    void flushBuffer();
    void writeBuffer();
    void handleResponse(Connection* c);
    void handleData(Connection* c);
    QString transferOverrun(qint64 total);
    void stopTransfer(Connection* c, const QString& reason);
    void handleFinished(Connection* c);
    void handleChallenge(Connection* c, class QAuthenticator* authenticator);
    void askForCredentials(const Url& url, bool failedBefore);
    void connectionDidFinishLoading();
    void connectionDidFail(const QString& reason);
    void reportEnd();
    void saveResumeInfo(qint64 length, const QString& etag);
    void deleteResumeInfo();
    void reportReceived(qint64 bytes);
    // Runs the worker's event loop until `seconds` pass or wake() is called.
    void runEvents(double seconds);
    void cleanUpConnection();

    // Any thread: the worker looks at its state again.
    void wake();

    Url m_remoteURL;
    Url m_localURL;
    Url m_tempURL;
    QString m_identifier;
    CacheOperationDelegate* m_delegate = nullptr;
    CDEpisode* m_userInfo = nullptr;
    QString m_username;
    QString m_password;
    QString m_credentialHost;
    std::shared_ptr<CredentialsPrompt> m_prompt;
    QHash<QString, QPair<QString, QString>> m_otherHostCredentials; // typed for other hosts
    bool m_automatic = false;
    bool m_overwriteCellularLock = false;

    std::atomic<bool> m_suspended{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_finishedLoading{false};
    std::atomic<bool> m_mainCanceled{false};
    std::atomic<bool> m_tryAgain{false};
    std::atomic<bool> m_writeFailed{false}; // stays set: the operation fails
    QString m_writeError;                   // why
    std::atomic<qint64> m_expectedContentLength{0};
    std::atomic<qint64> m_loadedContentLength{0};
    std::atomic<int> m_failureStatus{0}; // the refusing HTTP status, 0 for a broken connection
    std::atomic<qint64> m_restartedAtContentLength{0};
    std::atomic<qint64> m_startMsecs{0};      // since the epoch, 0 before the start
    std::atomic<qint64> m_unreportedBytes{0}; // received, not yet told to the delegate

    std::shared_ptr<CacheFileReflectors> m_reflectorSource;
    QSet<QString> m_reflectors;
    QString m_currentReflector;
    QString m_originEtag;
    Url m_originFileURL; // where the probe's redirects ended: the podcast's server's ranges come from there
    PeerCopyCheck::Digests m_originDigests; // the probe's checksums of the whole file

    std::unique_ptr<Connection> m_connection;
    std::atomic<bool> m_awaitingCredentials{false};
    std::atomic<bool> m_credentialsAnswered{false};
    bool m_discardPartial = false;
    qint64 m_diskReserve = 0;
    qint64 m_nextDiskCheck = 0; // received bytes at which free space is looked at again
    bool m_endReported = false; // main thread

    // The partial file and the bytes not yet written to it: worker thread.
    QFile m_file;
    QByteArray m_buffer;
    // Guards the credentials (the prompt answers on the main thread) and the worker's loop.
    mutable QMutex m_mutex;
    class QEventLoop* m_loop = nullptr;
    bool m_woken = false;
};
