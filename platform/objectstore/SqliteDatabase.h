#pragma once

#include "Error.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUtf8StringView>
#include <QVariant>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

class SqliteDatabase;

// A prepared statement borrowed from the connection's cache; reset when it goes out of scope.
// Values are only ever bound, never written into the SQL text.
class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    ~SqliteStatement();

    bool isValid() const { return m_stmt; }

    // 1-based, as in SQLite. Dates bind as seconds since 1970 (REAL), booleans as 0/1, objects as
    // their primary key, URLs as their string.
    void bind(int index, const QVariant& value);
    void bindInt64(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindText(int index, const QString& value);
    void bindNull(int index);

    // True while a row is available; false at the end or on an error (see error()).
    bool next();
    // Runs a statement that returns no rows.
    bool exec();
    bool hasError() const { return m_error; }

    int columnCount() const;
    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The stored UTF-8 bytes, valid until the next step; no copy is made.
    QUtf8StringView utf8(int column) const;
    QByteArray blob(int column) const;
    QVariant value(int column) const; // by the stored type

private:
    friend class SqliteDatabase;
    SqliteStatement(SqliteDatabase* db, sqlite3_stmt* stmt, bool owned)
        : m_db(db), m_stmt(stmt), m_owned(owned) {}
    void release();
    SqliteDatabase* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_owned = false;
    bool m_error = false;
};

// A list bound as one JSON array and read in SQL through json_each(?): one statement whatever the
// list's length. Written straight as text; a JSON document in between costs more than the query
// on the lists of a feed's episodes.
class SqliteJsonList {
public:
    void append(qint64 value);
    void append(double value); // not a number or infinite: null
    void append(QStringView value);
    bool isEmpty() const { return m_count == 0; }
    qsizetype size() const { return m_count; }
    QString text() const { return m_text + QLatin1Char(']'); }

private:
    void next();
    QString m_text = QStringLiteral("[");
    qsizetype m_count = 0;
};

// One SQLite connection with a cache of prepared statements and the functions and collations
// that make SQL agree with in-memory predicates.
class SqliteDatabase {
public:
    SqliteDatabase();
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens (and with create, creates) the file. Never deletes or replaces an existing file.
    bool open(const QString& path, bool create, Error* error);
    void close();
    bool isOpen() const { return m_db; }
    sqlite3* handle() const { return m_db; }

    bool execute(const QString& sql, Error* error = nullptr);
    SqliteStatement prepare(const QString& sql, Error* error = nullptr);

    QString lastErrorMessage() const;
    int lastErrorCode() const;
    Error lastError(const QString& context = {}) const;

    // Every statement run, as SQLite expands it (tests check what a fetch reads).
    void setTraceHandler(std::function<void(const QString&)> handler);

    static const QString& errorDomain();

private:
    friend class SqliteStatement;
    struct CachedStatement {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    void giveBack(sqlite3_stmt* stmt);
    sqlite3* m_db = nullptr;
    QHash<QString, CachedStatement> m_cache;
    QHash<sqlite3_stmt*, QString> m_cacheKeys;
    std::function<void(const QString&)> m_trace;
};
