#pragma once

#include "LoopbackHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A stand-in for the sync service on the loopback server: per account and object class a
// collection of records and deletions, each change numbered by a sequence that serves as the
// "X-Sync-Token". Resources under "/sync/<class>/": HEAD and GET "uids.json", POST and DELETE
// and GET "data.json", GET "deleted.json"; Basic credentials of a known account are required.
//
// Its rules for uploads: a record with "modified" 0 (an all-objects upload) only adds what the
// service has never heard of; otherwise a record or a deletion wins unless the service holds a
// newer change of that uid. The uid lists leave out what the asking session uploaded itself.
// Every answer carries a correct "Content-MD5" unless a fault says
// otherwise.
class SyncServiceStandIn {
public:
    // What a fault does to the requests it matches.
    enum class FaultKind {
        WrongDigest,   // "Content-MD5" of other bytes
        MissingDigest, // no "Content-MD5"
        Status,        // the status given (the body stays as it would be)
        Drop,          // the connection closes without an answer
        Stall,         // no answer at all
        EmptyBody,     // the status given with an empty body
        Flood,         // 200 with a body of 256 MiB and no announced length, sent as fast as it is read
    };
    struct Fault {
        QByteArray method; // "GET", "POST", ...; empty: any
        QString resource;  // "uids.json", "data.json", "deleted.json"; empty: any
        FaultKind kind = FaultKind::Status;
        int status = 500;
        int times = -1; // how many requests it spoils; -1: all
    };

    SyncServiceStandIn();
    ~SyncServiceStandIn();

    // "http://127.0.0.1:<port>": the service address for the sync operations.
    QString serviceURL() const;
    LoopbackHttpServer& server() { return m_server; }

    void addAccount(const QString& uuid, const QString& accessToken);

    void addFault(const Fault& fault);
    void clearFaults();
    // Runs on the server's thread before each matching request is answered (a test holds a run
    // there while it changes things on the device). Null removes it.
    void setBeforeAnswer(const QByteArray& method, const QString& resource, std::function<void()> hook);

    // The service's records of a class (without "modified"), by uid.
    QHash<QString, QJsonObject> records(const QString& account, const QString& objectClass) const;
    QStringList deletedUIDs(const QString& account, const QString& objectClass) const;
    // Puts a record straight into the collection, as another device's upload would.
    void putRecord(const QString& account, const QString& objectClass, const QJsonObject& record,
                   qint64 modified);
    void putDeletion(const QString& account, const QString& objectClass, const QString& uid, qint64 modified);

    // Requests that reached a resource ("POST data.json"), for checks of what a run sent.
    int requestCount(const QByteArray& method, const QString& resource) const;
    void clearRequestCounts();

private:
    struct Entry {
        QJsonObject values;
        qint64 modified = 0;
        qint64 sequence = 0;
        QString session; // of the upload that made it; empty for records the test put
    };
    struct Collection {
        QHash<QString, Entry> records;
        QHash<QString, Entry> deletions;
        qint64 sequence = 0;
    };

    LoopbackHttpServer::Response handle(const LoopbackHttpServer::Request& request);
    Collection& collection(const QString& account, const QString& objectClass);
    void storeRecord(Collection& c, const QJsonObject& record, const QString& session = {});
    void storeDeletion(Collection& c, const QString& uid, qint64 modified, const QString& session = {});

    LoopbackHttpServer m_server;
    mutable QMutex m_mutex; // the server's thread answers, the test thread looks
    QHash<QString, QString> m_accounts;
    QHash<QString, Collection> m_collections; // "<account> <class>"
    QList<Fault> m_faults;
    QHash<QString, int> m_requestCounts;
    QHash<QString, std::function<void()>> m_beforeAnswer;
};
