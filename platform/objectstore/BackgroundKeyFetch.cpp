#include "BackgroundKeyFetch.h"

#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PersistentStore.h"
#include "SqlQueryBuilder.h"
#include "SqliteDatabase.h"
#include "ValueComparison.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QThreadPool>

#include <sqlite3.h>

namespace {
// How long the plan that suits few matches may run before the one that suits many takes over.
constexpr qint64 kPlanBudgetMs = 15;
// A request whose matches come this many in this short a time from the first rows is taken to
// match so many rows that the plan that suits many is run at once.
constexpr int kDenseMatches = 250;
constexpr qint64 kDenseProbeMs = 5;
} // namespace

// One way to the answer: a statement and its bound values.
struct BackgroundKeyFetch::Plan {
    QString sql;
    QVariantList bindings;
};

// One connection and one thread: requests run one after the other, a superseded one is skipped
// or interrupted.
struct BackgroundKeyFetch::Worker {
    QString path;
    std::atomic<quint64> current{0};
    QMutex mutex; // guards the connection against interrupting it while it opens or closes
    SqliteDatabase db;
    QThreadPool pool;

    Worker() { pool.setMaxThreadCount(1); }
    ~Worker() { pool.waitForDone(); }

    void interrupt() {
        QMutexLocker lock(&mutex);
        if (db.isOpen())
            sqlite3_interrupt(db.handle());
    }

    bool ensureOpen() {
        QMutexLocker lock(&mutex);
        if (db.isOpen())
            return true;
        if (!db.open(path, false, nullptr))
            return false;
        // Reads the whole library in a scan: no memory map and a small page cache, so a search
        // does not leave the file's pages resident in this process.
        db.execute(QStringLiteral("PRAGMA query_only=1; PRAGMA mmap_size=0; PRAGMA cache_size=-2000"));
        return true;
    }

    // Runs on the pool's thread. The plans give the same answer; each but the last may run for a
    // short time only, after which the next one is tried. When the probe (the first matches of a
    // scan, if any) finds many in a short time, only the last plan runs.
    bool run(quint64 generation, const Plan& probe, const QList<Plan>& plans, QSet<qint64>* keys) {
        if (current.load() != generation || !ensureOpen())
            return false;
        struct Budget {
            QElapsedTimer clock;
            qint64 limitMs = 0; // none when 0
            bool spent = false;
        } budget;
        sqlite3_progress_handler(
            db.handle(), 2000,
            [](void* context) {
                auto* b = static_cast<Budget*>(context);
                b->spent = b->limitMs > 0 && b->clock.elapsed() > b->limitMs;
                return b->spent ? 1 : 0;
            },
            &budget);
        const auto unhook =
            qScopeGuard([this] { sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr); });
        qsizetype first = 0;
        if (!probe.sql.isEmpty() && plans.size() > 1) {
            budget.limitMs = kDenseProbeMs;
            budget.clock.start();
            SqliteStatement q = db.prepare(probe.sql);
            int found = 0;
            if (q.isValid()) {
                for (int i = 0; i < probe.bindings.size(); ++i)
                    q.bind(i + 1, probe.bindings[i]);
                while (q.next())
                    ++found;
                // Cut short by the budget (or by an interrupt): the plans run in their order.
                if (!q.hasError() && found >= kDenseMatches && budget.clock.elapsed() <= kDenseProbeMs)
                    first = plans.size() - 1;
            }
            if (current.load() != generation)
                return false;
        }
        for (qsizetype plan = first; plan < plans.size(); ++plan) {
            budget.limitMs = plan + 1 < plans.size() ? kPlanBudgetMs : 0;
            budget.spent = false;
            budget.clock.start();
            for (int attempt = 0; attempt < 2; ++attempt) {
                keys->clear();
                SqliteStatement q = db.prepare(plans.at(plan).sql);
                if (!q.isValid())
                    return false;
                const QVariantList& bindings = plans.at(plan).bindings;
                for (int i = 0; i < bindings.size(); ++i)
                    q.bind(i + 1, bindings[i]);
                while (q.next())
                    if (!q.isNull(0))
                        keys->insert(q.int64(0));
                if (!q.hasError())
                    return true;
                if (budget.spent || current.load() != generation || db.lastErrorCode() != SQLITE_INTERRUPT)
                    break;
                // An interrupt meant for the request before this one may land on it: once more.
            }
            if (!budget.spent)
                return false;
        }
        return false;
    }
};

BackgroundKeyFetch::BackgroundKeyFetch(ManagedObjectContext* context, QObject* parent)
    : QObject(parent), m_context(context) {}

void BackgroundKeyFetch::prepare() {
    PersistentStore* store = m_context ? m_context->persistentStore() : nullptr;
    if (m_worker || !store)
        return;
    m_worker = std::make_unique<Worker>();
    m_worker->path = store->path();
    // The first search need not wait for the connection to open and read the schema.
    Worker* worker = m_worker.get();
    worker->pool.start([worker] {
        if (worker->ensureOpen())
            worker->db.execute(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
    });
}

BackgroundKeyFetch::~BackgroundKeyFetch() {
    if (m_worker) {
        // The request in hand stops at once; after this no answer can be on its way to us.
        m_worker->current = 0;
        m_worker->interrupt();
        m_worker->pool.waitForDone();
    }
}

void BackgroundKeyFetch::cancel() {
    m_running = false;
    ++m_generation;
    if (m_worker) {
        m_worker->current = m_generation;
        m_worker->interrupt();
    }
}

bool BackgroundKeyFetch::start(const FetchRequest& request, const QString& toOneKey, Completion completion) {
    cancel();
    PersistentStore* store = m_context ? m_context->persistentStore() : nullptr;
    const EntityDescription* entity = store ? m_context->model()->entity(request.entityName()) : nullptr;
    const RelationshipDescription* relationship =
        entity && !toOneKey.isEmpty() ? entity->relationship(toOneKey) : nullptr;
    if (!entity || (!toOneKey.isEmpty() && (!relationship || relationship->toMany)) ||
        !request.predicate().isValid())
        return false;
    // Few matches are found fastest from the rows that match, through the search index; many from
    // the targets, each settled by its first matching row, or from every row, each settled by its
    // first matching text (short texts compared in place, only show notes looked up in the index).
    QList<Plan> plans;
    Plan probe;
    auto planInto = [&](Plan* into, SqlQueryBuilder::SearchIndexUse use, auto sql) {
        SqlQueryBuilder builder(store, entity, request.includesSubentities());
        builder.setSearchIndexUse(use);
        if (!builder.setPredicate(request.predicate()))
            return false;
        // Objects in the bindings become their keys here, on the context's thread.
        QVariantList bindings = builder.bindings();
        for (QVariant& value : bindings)
            if (auto id = ValueComparison::objectID(value))
                value = id->primaryKey();
        *into = {sql(builder), bindings};
        return true;
    };
    auto plan = [&](SqlQueryBuilder::SearchIndexUse use, auto sql) {
        return planInto(&plans.emplaceBack(), use, sql);
    };
    using Use = SqlQueryBuilder::SearchIndexUse;
    // Whether the matches are many is told by the first rows of a scan.
    auto probeFirstRows = [&] {
        return planInto(&probe, Use::ForDeferredTexts,
                        [](auto& b) { return b.keysTestingEveryRowSql(kDenseMatches); });
    };
    bool built = true;
    if (relationship) {
        built = probeFirstRows() &&
                plan(Use::Always, [&](auto& b) { return b.distinctToOneSql(relationship); }) &&
                plan(Use::ForDeferredTexts, [&](auto& b) { return b.toOneTargetsSql(relationship); });
    } else if (m_comparesInPlace) {
        built = plan(Use::Never, [](auto& b) { return b.selectSql(0, true); });
    } else {
        built = probeFirstRows() && plan(Use::Always, [](auto& b) { return b.selectSql(0, true); }) &&
                plan(Use::ForDeferredTexts, [](auto& b) { return b.keysTestingEveryRowSql(); });
    }
    if (!built)
        return false;

    prepare();
    const quint64 generation = m_generation;
    m_worker->current = generation;
    m_running = true;
    Worker* worker = m_worker.get();  // lives as long as this object, which waits for its tasks
    BackgroundKeyFetch* owner = this; // outlives the task: the destructor waits for it
    worker->pool.start([worker, generation, probe, plans, owner, completion = std::move(completion)] {
        QSet<qint64> keys;
        const bool ok = worker->run(generation, probe, plans, &keys);
        if (worker->current.load() != generation)
            return;
        QMetaObject::invokeMethod(
            owner,
            [self = QPointer<BackgroundKeyFetch>(owner), generation, keys = std::move(keys), ok, completion] {
                if (!self || self->m_generation != generation || !self->m_running)
                    return;
                self->m_running = false;
                if (completion)
                    completion(keys, ok);
            },
            Qt::QueuedConnection);
    });
    return true;
}
