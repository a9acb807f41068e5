#pragma once

#include "FetchRequest.h"

#include <QObject>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>

class ManagedObjectContext;

// Asks the store, on a worker thread and a read-only connection of its own, which objects match a
// request, or which objects a to-one key of those points at (the feeds of the episodes matching a
// search, say). It reads what is saved, never the context's unsaved changes. Each start
// supersedes the previous request: that one is interrupted and its answer never delivered.
// Answers arrive on the thread that owns this object.
class BackgroundKeyFetch : public QObject {
    Q_OBJECT
public:
    // The primary keys of the matching objects (or of those the key points at); ok is false when the
    // request could not run.
    using Completion = std::function<void(const QSet<qint64>& keys, bool ok)>;

    explicit BackgroundKeyFetch(ManagedObjectContext* context, QObject* parent = nullptr);
    ~BackgroundKeyFetch() override;

    // False (and no answer) when the request cannot be put to SQL or the context has no store.
    // An empty toOneKey asks for the matching objects' own keys.
    bool start(const FetchRequest& request, const QString& toOneKey, Completion completion);
    // For requests whose other conditions leave few rows (one feed's episodes): their texts are
    // compared in place rather than looked up in the search index.
    void setComparesInPlace(bool on) { m_comparesInPlace = on; }
    // Opens the connection off the main thread ahead of the first request (start does it too).
    void prepare();
    // Drops the current request's answer.
    void cancel();
    bool isRunning() const { return m_running; }

private:
    struct Plan;
    struct Worker;
    ManagedObjectContext* m_context = nullptr;
    std::unique_ptr<Worker> m_worker;
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_comparesInPlace = false;
};
