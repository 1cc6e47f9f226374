#pragma once
// A thin owner of SQLite connections and statements. Every failure becomes Error::Database carrying
// SQLite's own message; every value reaches SQL as a bound parameter, never as spliced text.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zelk/result.hpp"

namespace zelk::sqlite {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// The error SQLite reports for the last call on this connection.
Error last_error(sqlite3* db);

// Opens read-write, creating the file, URI names accepted, no per-connection mutex, and waits up
// to 5000 ms for another connection's lock. A path holding a NUL byte would be cut short by the
// C interface, so it is refused.
Result<Connection> open(const std::string& path);

// Runs several statements separated by semicolons, without parameters.
Result<void> exec_batch(sqlite3* db, const char* sql);

// What a column holds, in SQLite's storage classes.
enum class Type { Integer, Float, Text, Blob, Null };

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  // Binds values to ?1, ?2, ... in order. Texts are copied by SQLite; nullopt binds NULL.
  template <class... Args>
  Result<void> bind(const Args&... args) {
    int index = 0;
    Result<void> result;
    // Stops at the first failure.
    (void)(((result = bind_one(++index, args)), result.ok()) && ...);
    return result;
  }

  // Advances to the next row: true when a row is there, false when the statement is done.
  Result<bool> step();
  // Runs a statement that returns no rows (or whose rows do not matter) to its end.
  Result<void> run();
  // The number of rows the last INSERT, UPDATE or DELETE on the connection changed.
  int changes() const { return sqlite3_changes(db_); }

  Type column_type(int column) const;
  const char* column_name(int column) const { return sqlite3_column_name(stmt_.get(), column); }
  std::string column_text(int column) const;
  std::int64_t column_int(int column) const { return sqlite3_column_int64(stmt_.get(), column); }

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };

  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  Result<void> check(int rc) const;
  Result<void> bind_one(int index, std::string_view value);
  Result<void> bind_one(int index, const std::string& value) { return bind_one(index, std::string_view(value)); }
  Result<void> bind_one(int index, const char* value) { return bind_one(index, std::string_view(value)); }
  Result<void> bind_one(int index, std::int64_t value);
  Result<void> bind_one(int index, int value) { return bind_one(index, std::int64_t{value}); }
  Result<void> bind_one(int index, bool value) { return bind_one(index, std::int64_t{value ? 1 : 0}); }
  Result<void> bind_one(int index, const std::optional<std::string>& value);

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// Prepares a statement and binds the values to ?1, ?2, ...
template <class... Args>
Result<Statement> bound(sqlite3* db, std::string_view sql, const Args&... args) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return stmt;
  ZELK_TRY(stmt->bind(args...));
  return stmt;
}

// Runs a statement that returns no rows.
template <class... Args>
Result<void> execute(sqlite3* db, std::string_view sql, const Args&... args) {
  ZELK_TRY_ASSIGN(auto stmt, bound(db, sql, args...));
  return stmt.run();
}

// Whether the statement yields at least one row.
template <class... Args>
Result<bool> exists(sqlite3* db, std::string_view sql, const Args&... args) {
  ZELK_TRY_ASSIGN(auto stmt, bound(db, sql, args...));
  return stmt.step();
}

// A deferred transaction that rolls back unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(sqlite3* db);
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<void> commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;  // null once committed or moved from
};

// Text of a column that must hold text; NULL or another storage class is an error naming the column.
Result<std::string> required_text(const Statement& stmt, int column);
// Text of a column that holds text or NULL (none).
Result<std::optional<std::string>> nullable_text(const Statement& stmt, int column);
// Integer of a column that must hold an integer.
Result<std::int64_t> required_int(const Statement& stmt, int column);

}  // namespace zelk::sqlite
