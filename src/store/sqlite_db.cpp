/*
 * Wraps SQLite's C handles in owning objects and turns failures into SqliteError with the extended
 * result code. A Database prepares Statements, which are bound from index 1, stepped row by row,
 * read by column from 0, and reset before they are bound again. A Transaction rolls back on
 * destruction unless commit() succeeded. The connection is opened without SQLite's own mutex, so
 * callers must not use it from two threads at once.
 */
#include "store/sqlite_db.h"

#include <sqlite3.h>

namespace nivra {

namespace {

[[noreturn]] void fail(sqlite3* db, int code, std::string_view what) {
    std::string message(what);
    message += ": ";
    message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw SqliteError(code, message);
}

}  // namespace

bool SqliteError::diskFull() const {
    return code() == SQLITE_FULL;
}

bool SqliteError::damaged() const {
    return code() == SQLITE_CORRUPT || code() == SQLITE_NOTADB;
}

Database::Database(const std::string& path, bool create) {
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int code = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (code != SQLITE_OK) {
        const std::string message = std::string("open: ") + sqlite3_errstr(code);
        // SQLite usually hands out a handle even when opening fails. The destructor does not run
        // after a throwing constructor, so it is closed here.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqliteError(code, message);
    }
}

Database::~Database() {
    // With close_v2 a connection that still has unfinalized statements lingers until the last of
    // them is finalized.
    sqlite3_close_v2(m_db);
}

void Database::execute(std::string_view sql) {
    // sqlite3_exec needs a terminating NUL, which a view does not promise. It runs several
    // statements in turn, and those before a failing one stay in effect unless a transaction
    // encloses them.
    const std::string text(sql);
    const int code = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        fail(m_db, sqlite3_extended_errcode(m_db), "execute");
    }
}

Statement Database::prepare(std::string_view sql) const {
    return Statement(m_db, sql);
}

std::int64_t Database::scalar(std::string_view sql) const {
    Statement statement(m_db, sql);
    return statement.step() ? statement.integer(0) : 0;
}

std::int64_t Database::changes() const {
    return sqlite3_changes64(m_db);
}

// Only the first statement in the text is compiled; anything after it is ignored.
Statement::Statement(sqlite3* db, std::string_view sql) : m_db(db) {
    const int code =
        sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr);
    if (code != SQLITE_OK) {
        fail(db, sqlite3_extended_errcode(db), "prepare");
    }
}

Statement::~Statement() {
    sqlite3_finalize(m_statement);
}

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_statement(other.m_statement) {
    // Two owners would finalize the handle twice; finalizing null does nothing.
    other.m_statement = nullptr;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT: the view may end before the statement runs.
    if (sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK) {
        fail(m_db, sqlite3_extended_errcode(m_db), "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
    sqlite3_bind_int64(m_statement, index, number);
    return *this;
}

Statement& Statement::bind(int index, std::optional<std::int64_t> number) {
    return number ? bind(index, *number) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
    sqlite3_bind_null(m_statement, index);
    return *this;
}

bool Statement::step() {
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    // Code and message are taken before the reset, which is itself a call on the connection.
    const int extended = sqlite3_extended_errcode(m_db);
    const std::string message = std::string("step: ") + sqlite3_errmsg(m_db);
    sqlite3_reset(m_statement);
    throw SqliteError(extended, message);
}

void Statement::reset() {
    sqlite3_reset(m_statement);
    // sqlite3_reset alone keeps the bindings, so a value from the previous round could slip into
    // the next row.
    sqlite3_clear_bindings(m_statement);
}

std::string Statement::text(int column) const {
    const auto* bytes = sqlite3_column_text(m_statement, column);
    // The size is asked after the text, since fetching the text may convert the value. Using it
    // keeps embedded NULs.
    const int size = sqlite3_column_bytes(m_statement, column);
    return bytes != nullptr
               ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size))
               : std::string();
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(m_statement, column);
}

// Ask this before text() or integer(): once a value has been converted, SQLite leaves its reported
// type undefined.
bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

Transaction::Transaction(Database& db) : m_db(db) {
    // IMMEDIATE takes the write lock at the start, where the busy timeout can wait for it, not
    // midway through the change.
    m_db.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (m_open) {
        // Called directly because execute() throws, and a throw during unwinding would end the
        // program. SQLite may already have rolled back by itself, so an error here is ignored.
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Transaction::commit() {
    m_db.execute("COMMIT");
    // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
    m_open = false;
}

}  // namespace nivra
