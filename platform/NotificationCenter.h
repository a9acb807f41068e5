#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

struct Notification {
    QString name;
    QObject* object = nullptr; // the poster
    QVariantMap userInfo;
};

// Named notifications within the process. Observers run synchronously on the posting thread, in
// the order they were added. An observer is tied to an owner object and goes away with it.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    void post(const QString& name, QObject* object = nullptr, const QVariantMap& userInfo = {});

    // Observes `name` (empty: every name) from `sender` (null: any sender). Returns a token for
    // removeObserver(token).
    quint64 addObserver(QObject* owner, const QString& name, Handler handler, QObject* sender = nullptr);
    void removeObserver(quint64 token);
    void removeObserver(QObject* owner, const QString& name = {});

private:
    struct Entry {
        quint64 token;
        QPointer<QObject> owner;
        const QObject* ownerKey;
        QString name;
        QPointer<QObject> sender;
        bool hasSender;
        Handler handler;
    };
    mutable QMutex m_mutex;
    QList<Entry> m_entries;
    quint64 m_nextToken = 1;
};
