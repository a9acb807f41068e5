/*
 * Wraps a SQLite connection, its prepared statements and the JSON text of value lists. A
 * connection comes from open(), which also registers the string function and the collation that
 * SQL text may name. prepare() hands out a SqliteStatement that is bound, stepped and read, and
 * whose release either finalizes the handle or returns it to the connection's cache for the next
 * use of the same SQL. The cache and the handles it lent out are shared state, so borrowed
 * statements must be gone before close(), which finalizes the cached handles.
 */
#include "SqliteDatabase.h"

#include "ManagedObject.h"
#include "ObjectID.h"
#include "Url.h"
#include "ValueComparison.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <sqlite3.h>

#include <cmath>

namespace {

// br_strop(operation, options, lhs, rhs): the string operations of predicates, shared with the
// in-memory evaluation so both answer alike. Always 0 or 1, never NULL.
void stringOperationFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // A NULL, number or blob on either side answers 0, which keeps NULL out of the surrounding
    // NOT, AND and OR.
    if (argc != 4 || sqlite3_value_type(argv[2]) != SQLITE_TEXT ||
        sqlite3_value_type(argv[3]) != SQLITE_TEXT) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const int op = sqlite3_value_int(argv[0]);
    const int options = sqlite3_value_int(argv[1]);
    // The right side is the search text, the same for every row: folded once per statement run.
    using Operand = ValueComparison::FoldedOperand;
    auto* rhs = static_cast<Operand*>(sqlite3_get_auxdata(ctx, 3));
    // The folded text depends on the options, so a cached operand made with other options is
    // replaced. The operation code takes no part in folding and needs no such check.
    if (!rhs || rhs->options != options) {
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[3])),
                                               sqlite3_value_bytes(argv[3]));
        auto* made = new Operand(ValueComparison::foldOperand(text, options));
        sqlite3_set_auxdata(ctx, 3, made, [](void* p) { delete static_cast<Operand*>(p); });
        // SQLite may drop it at once (a right side that is not constant): then it is asked again.
        rhs = static_cast<Operand*>(sqlite3_get_auxdata(ctx, 3));
        // By now the deleter passed above has already destroyed the new operand, so the text is
        // folded again into a local that lives for this one row.
        if (!rhs) {
            const Operand operand = ValueComparison::foldOperand(text, options);
            const auto* lhs = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
            const bool result =
                ValueComparison::stringOperation(static_cast<ValueComparison::StringOperation>(op), lhs,
                                                 sqlite3_value_bytes(argv[2]), operand);
            sqlite3_result_int(ctx, result ? 1 : 0);
            return;
        }
    }
    const auto* lhs = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
    const bool result = ValueComparison::stringOperation(static_cast<ValueComparison::StringOperation>(op),
                                                         lhs, sqlite3_value_bytes(argv[2]), *rhs);
    sqlite3_result_int(ctx, result ? 1 : 0);
}

// The case-insensitive order of sort descriptors, the same as in memory.
int caseInsensitiveCollation(void*, int lengthA, const void* a, int lengthB, const void* b) {
    // SQLite passes lengths in bytes and the buffers have no terminating zero, so both lengths are
    // needed to build the strings.
    const QString x = QString::fromUtf8(static_cast<const char*>(a), lengthA);
    const QString y = QString::fromUtf8(static_cast<const char*>(b), lengthB);
    return QString::compare(x, y, Qt::CaseInsensitive);
}

// The context is the address of the connection's handler. The expanded SQL has the bound values
// written into it; it may be null when memory runs out, and then the statement goes unreported.
int traceCallback(unsigned type, void* context, void* p, void*) {
    if (type != SQLITE_TRACE_STMT)
        return 0;
    auto* handler = static_cast<std::function<void(const QString&)>*>(context);
    if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p))) {
        (*handler)(QString::fromUtf8(sql));
        // The expanded text is allocated by SQLite and belongs to the caller, so it must go back
        // through SQLite's own free.
        sqlite3_free(sql);
    }
    return 0;
}

} // namespace

// ---- SqliteStatement ----

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_db(other.m_db), m_stmt(other.m_stmt), m_owned(other.m_owned), m_error(other.m_error) {
    // Leaves the source empty, so that its destructor does not release the handle a second time.
    other.m_stmt = nullptr;
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        // The statement held so far is finalized or given back first, otherwise its handle would
        // leak or its cache entry would stay marked as in use. The self-assignment test keeps this
        // from releasing the very handle being assigned.
        release();
        m_db = other.m_db;
        m_stmt = other.m_stmt;
        m_owned = other.m_owned;
        m_error = other.m_error;
        other.m_stmt = nullptr;
    }
    return *this;
}

SqliteStatement::~SqliteStatement() {
    release();
}

// Ends the use of the handle and may be called repeatedly, since the handle is nulled at the end.
// An owned handle is finalized; a borrowed one stays compiled and returns to the cache.
void SqliteStatement::release() {
    if (!m_stmt)
        return;
    if (m_owned) {
        sqlite3_finalize(m_stmt);
    } else {
        sqlite3_reset(m_stmt);
        // Resetting keeps bound values, so they are cleared separately; otherwise the next
        // borrower would inherit any parameter it does not bind itself.
        sqlite3_clear_bindings(m_stmt);
        m_db->giveBack(m_stmt);
    }
    m_stmt = nullptr;
}

// Picks the SQLite storage class from the variant's type. Indexes start at 1, as SQLite counts
// parameters. Types not handled by a case or a later test are stored as their string form.
void SqliteStatement::bind(int index, const QVariant& value) {
    if (!m_stmt)
        return;
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        sqlite3_bind_int64(m_stmt, index, value.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        sqlite3_bind_int64(m_stmt, index, value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(m_stmt, index, value.toDouble());
        return;
    case QMetaType::QDateTime:
        // Dates are stored as seconds since the epoch with the milliseconds as a fraction: 1500 ms
        // becomes 1.5.
        sqlite3_bind_double(m_stmt, index, double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0);
        return;
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        // SQLite has to copy the bytes, because the local array is destroyed on return. An empty
        // array still has a non-null data pointer, so it is stored as a zero-length blob and not
        // as NULL.
        sqlite3_bind_blob64(m_stmt, index, data.constData(), sqlite3_uint64(data.size()), SQLITE_TRANSIENT);
        return;
    }
    case QMetaType::QString:
        bindText(index, value.toString());
        return;
    default:
        break;
    }
    // These types are registered at run time and have no constant for a case label, so they are
    // tested after the switch. Anything that yields an object ID is stored as its primary key.
    if (auto id = ValueComparison::objectID(value)) {
        sqlite3_bind_int64(m_stmt, index, id->primaryKey());
        return;
    }
    if (value.typeId() == qMetaTypeId<ManagedObject*>()) { // a null object
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    if (value.typeId() == qMetaTypeId<Url>()) {
        const Url url = value.value<Url>();
        if (url.isEmpty())
            sqlite3_bind_null(m_stmt, index);
        else
            bindText(index, url.string());
        return;
    }
    bindText(index, value.toString());
}

// Writes the separator and must run before each element's text: appending 3 and then 5 gives 3,5.
// The append methods add no enclosing brackets.
void SqliteJsonList::next() {
    if (m_count++ > 0)
        m_text += QLatin1Char(',');
}

void SqliteJsonList::append(qint64 value) {
    next();
    m_text += QString::number(value);
}

void SqliteJsonList::append(double value) {
    next();
    // JSON has no infinity or NaN, so these become null. Finite values use the fewest digits that
    // read back as the same double, so 0.1 stays 0.1.
    if (std::isfinite(value))
        m_text += QString::number(value, 'g', QLocale::FloatingPointShortest);
    else
        m_text += QLatin1String("null");
}

// Copies unescaped characters in runs instead of one by one. For a"b the quote at index 1 flushes
// the run "a", writes the escape and moves the run start to 2; the final copy then adds "b".
void SqliteJsonList::append(QStringView value) {
    next();
    m_text += QLatin1Char('"');
    qsizetype plain = 0; // the start of the run not yet copied
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        m_text += value.mid(plain, i - plain);
        plain = i + 1;
        switch (c) {
        case u'"':
            m_text += QLatin1String("\\\"");
            break;
        case u'\\':
            m_text += QLatin1String("\\\\");
            break;
        case u'\n':
            m_text += QLatin1String("\\n");
            break;
        case u'\t':
            m_text += QLatin1String("\\t");
            break;
        case u'\r':
            m_text += QLatin1String("\\r");
            break;
        default:
            m_text += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        }
    }
    m_text += value.mid(plain);
    m_text += QLatin1Char('"');
}

void SqliteStatement::bindInt64(int index, qint64 value) {
    if (m_stmt)
        sqlite3_bind_int64(m_stmt, index, value);
}

void SqliteStatement::bindDouble(int index, double value) {
    if (m_stmt)
        sqlite3_bind_double(m_stmt, index, value);
}

void SqliteStatement::bindText(int index, const QString& value) {
    if (!m_stmt)
        return;
    // Only a null string becomes NULL; an empty one is stored as empty text, and the two stay
    // distinct in the database.
    if (value.isNull()) {
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    // The store's texts are UTF-8: converted here (much faster than SQLite's own conversion of
    // UTF-16, which a save of a large feed's show notes would spend most of its time in).
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text64(m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

void SqliteStatement::bindNull(int index) {
    if (m_stmt)
        sqlite3_bind_null(m_stmt, index);
}

// False means either the end of the rows or an error, which only m_error tells apart. Once an
// error is set, no further step is tried. Callers should stop at the first false, since stepping a
// finished statement again would run it from the start.
bool SqliteStatement::next() {
    if (!m_stmt || m_error)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        m_error = true;
    return false;
}

bool SqliteStatement::exec() {
    if (!m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    // A returned row also counts as success, but just this one step is made, so later rows are not
    // visited. The statement is not reset here; that happens on release.
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return true;
    m_error = true;
    return false;
}

int SqliteStatement::columnCount() const {
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}
// This and the column readers below do not test the handle: they need a statement whose last step
// delivered a row. Columns count from 0, unlike bind indexes.
bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}
qint64 SqliteStatement::int64(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}
double SqliteStatement::real(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

QString SqliteStatement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return {};
    // The byte count is asked after the text, because fetching the text may convert the value and
    // change its size.
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

// Avoids the copy that text() makes. The view points into SQLite's memory, so it must be used
// before the statement is stepped, reset or released, or the column is read as another type.
QUtf8StringView SqliteStatement::utf8(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return {};
    return QUtf8StringView(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray SqliteStatement::blob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so the column type
    // decides between an empty and a null array.
    if (!data)
        return sqlite3_column_type(m_stmt, column) == SQLITE_NULL ? QByteArray() : QByteArray("");
    return QByteArray(data, size);
}

// Follows the stored type, not the type once bound: a bool comes back as the integer 0 or 1 and a
// date as a double. NULL gives an invalid variant, which bind() turns into NULL again.
QVariant SqliteStatement::value(int column) const {
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(m_stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, column);
    case SQLITE_TEXT:
        return text(column);
    case SQLITE_BLOB:
        return blob(column);
    default:
        return {};
    }
}

// ---- SqliteDatabase ----

SqliteDatabase::SqliteDatabase() = default;

SqliteDatabase::~SqliteDatabase() {
    close();
}

const QString& SqliteDatabase::errorDomain() {
    static const QString domain = QStringLiteral("SQLiteErrorDomain");
    return domain;
}

// Any earlier connection is closed first. Without create, a missing file is an error. The
// connection has no mutex of its own, so two threads must not use it at the same time.
bool SqliteDatabase::open(const QString& path, bool create, Error* error) {
    close();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = Error(errorDomain(), rc,
                           QStringLiteral("The store %1 could not be opened: %2")
                               .arg(path, m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                               : QString::fromUtf8(sqlite3_errstr(rc))));
        // A failed open usually still yields a handle, which carries the message read above and
        // must be closed even so.
        if (m_db) {
            sqlite3_close_v2(m_db);
            m_db = nullptr;
        }
        return false;
    }
    // Error codes then name the exact cause, for example 2067 for a broken unique constraint
    // instead of the general 19.
    sqlite3_extended_result_codes(m_db, 1);
    // Functions and collations belong to one connection, so they are registered on every open.
    // Being marked deterministic lets SQLite reuse a result for equal arguments.
    sqlite3_create_function_v2(m_db, "br_strop", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               stringOperationFunction, nullptr, nullptr, nullptr);
    sqlite3_create_collation_v2(m_db, "BRNOCASE", SQLITE_UTF8, nullptr, caseInsensitiveCollation, nullptr);
    return true;
}

void SqliteDatabase::close() {
    if (!m_db)
        return;
    for (auto& cached : m_cache)
        sqlite3_finalize(cached.stmt);
    m_cache.clear();
    m_cacheKeys.clear();
    // Statements outside the cache may still be alive; this variant of close then delays freeing
    // the connection until the last of them is finalized.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// Runs all statements in the text, separated by semicolons, and stops at the first that fails.
// Without a connection it returns false and leaves the error untouched.
bool SqliteDatabase::execute(const QString& sql, Error* error) {
    if (!m_db)
        return false;
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        if (error)
            *error = Error(errorDomain(), rc, QString::fromUtf8(message ? message : sqlite3_errstr(rc)));
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Looks up the exact SQL text and has three outcomes: an idle cached handle is lent out, unknown
// SQL is compiled and cached, and SQL whose cached handle is busy gets a one-off handle. Entries
// stay until close(), so values should be bound rather than written into the text, where each
// would make a new entry.
SqliteStatement SqliteDatabase::prepare(const QString& sql, Error* error) {
    if (!m_db)
        return {};
    auto it = m_cache.find(sql);
    if (it != m_cache.end() && !it->inUse) {
        it->inUse = true;
        return SqliteStatement(this, it->stmt, false);
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()),
                                      it == m_cache.end() ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        // The message is read before the next SQLite call, which could replace it.
        if (error)
            *error = lastError(QStringLiteral("preparing a statement"));
        sqlite3_finalize(stmt);
        return {};
    }
    if (it != m_cache.end()) // the cached one is busy (a nested use): this one is used once
        return SqliteStatement(this, stmt, true);
    m_cache.insert(sql, CachedStatement{stmt, true});
    // The reverse map lets giveBack() find the entry from the bare handle.
    m_cacheKeys.insert(stmt, sql);
    return SqliteStatement(this, stmt, false);
}

// Marks the entry as idle so that prepare() can lend it again. The caller has already reset the
// handle and cleared its bindings.
void SqliteDatabase::giveBack(sqlite3_stmt* stmt) {
    auto key = m_cacheKeys.constFind(stmt);
    if (key == m_cacheKeys.cend())
        return;
    auto it = m_cache.find(*key);
    if (it != m_cache.end())
        it->inUse = false;
}

QString SqliteDatabase::lastErrorMessage() const {
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}
int SqliteDatabase::lastErrorCode() const {
    return m_db ? sqlite3_extended_errcode(m_db) : SQLITE_MISUSE;
}

// Describes the latest failed call on this connection, so it has to be asked before another call
// is made.
Error SqliteDatabase::lastError(const QString& context) const {
    QString text = lastErrorMessage();
    if (!context.isEmpty())
        text = context + QStringLiteral(": ") + text;
    return Error(errorDomain(), lastErrorCode(), text);
}

// Needs an open connection to take effect, so it is called after open(). SQLite keeps the address
// of m_trace rather than a copy of the handler; an empty handler switches tracing off.
void SqliteDatabase::setTraceHandler(std::function<void(const QString&)> handler) {
    m_trace = std::move(handler);
    if (!m_db)
        return;
    if (m_trace)
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, traceCallback, &m_trace);
    else
        sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
}
