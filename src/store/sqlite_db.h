#pragma once

// A thin wrapper of our own over SQLite's C interface: a connection and its prepared
// statements as objects that close themselves, and every failure as a SqliteError carrying
// SQLite's result code, so callers tell a full disk or a damaged file from other faults.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace nivra {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    // SQLite's primary result code (SQLITE_FULL, SQLITE_CORRUPT, SQLITE_NOTADB...).
    int code() const { return m_code & 0xff; }
    bool diskFull() const;
    bool damaged() const;  // the file is no database, or a damaged one

private:
    int m_code;
};

class Statement;

class Database {
public:
    // Opens (creating when `create`) the file; throws SqliteError.
    Database(const std::string& path, bool create);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return m_db; }
    void execute(std::string_view sql);  // one or more statements, no results
    Statement prepare(std::string_view sql) const;
    std::int64_t scalar(std::string_view sql) const;  // the first column of the first row
    std::int64_t changes() const;

private:
    sqlite3* m_db = nullptr;
};

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    // Parameters count from 1, as in SQLite.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t number);
    Statement& bind(int index, std::optional<std::int64_t> number);
    Statement& bindNull(int index);
    // True while a row is there to read; false when the statement has run to its end.
    bool step();
    void run() { step(); }
    void reset();

    std::string text(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    bool isNull(int column) const;

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& m_db;
    bool m_open = true;
};

}  // namespace nivra
