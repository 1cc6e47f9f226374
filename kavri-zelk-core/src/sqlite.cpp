/*
 * Wraps SQLite's C calls so that failures come back as error values and handles are released by
 * their owners. A connection is opened first, then statements are prepared on it, bound, stepped
 * and read column by column. Statements and transactions keep the raw connection pointer without
 * owning it, so the connection must outlive them. Messages are read from the connection itself, so
 * an error has to be picked up before another call on that connection replaces it.
 */
#include "sqlite.hpp"

#include <fmt/format.h>

namespace zelk::sqlite {

Error last_error(sqlite3* db) {
  // Without a connection (allocation failed) SQLite has nothing to say but the code's text.
  return Error::database(db ? sqlite3_errmsg(db) : sqlite3_errstr(SQLITE_NOMEM));
}

Result<Connection> open(const std::string& path) {
  if (auto nul = path.find('\0'); nul != std::string::npos) {
    return Error::database(fmt::format("path holds a NUL byte at position {}", nul));
  }
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  // SQLite usually hands back a handle even when opening fails, and that handle holds the message
  // last_error reads.
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection db(raw);  // closed on every path out, also when the open failed
  if (rc != SQLITE_OK) return last_error(db.get());
  if (sqlite3_busy_timeout(db.get(), 5000) != SQLITE_OK) return last_error(db.get());
  return db;
}

Result<void> exec_batch(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return ok();
  Error error = message ? Error::database(message) : last_error(db);
  // SQLite allocated the message, so it is released here, after the error was built from it.
  // Freeing a null pointer does nothing.
  sqlite3_free(message);
  return error;
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so the view needs no terminating NUL. The null last argument drops the
  // unparsed rest: of several statements only the first is compiled.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return last_error(db);
  }
  return Statement(db, stmt);
}

Result<void> Statement::check(int rc) const {
  if (rc == SQLITE_OK) return ok();
  return last_error(db_);
}

Result<void> Statement::bind_one(int index, std::string_view value) {
  // An empty view may have no data pointer; SQLite would bind NULL for that, not an empty text.
  const char* data = value.data() ? value.data() : "";
  return check(sqlite3_bind_text64(stmt_.get(), index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind_one(int index, std::int64_t value) {
  return check(sqlite3_bind_int64(stmt_.get(), index, value));
}

Result<void> Statement::bind_one(int index, const std::optional<std::string>& value) {
  if (!value) return check(sqlite3_bind_null(stmt_.get(), index));
  return bind_one(index, std::string_view(*value));
}

Result<bool> Statement::step() {
  switch (sqlite3_step(stmt_.get())) {
    case SQLITE_ROW: return true;
    case SQLITE_DONE: return false;
    default: return last_error(db_);
  }
}

// Steps to the end, since a statement left at a row is still active and may hold its locks.
Result<void> Statement::run() {
  while (true) {
    ZELK_TRY_ASSIGN(const bool row, step());
    if (!row) return ok();
  }
}

Type Statement::column_type(int column) const {
  switch (sqlite3_column_type(stmt_.get(), column)) {
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Float;
    case SQLITE_TEXT: return Type::Text;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Null;
  }
}

std::string Statement::column_text(int column) const {
  const auto* text = sqlite3_column_text(stmt_.get(), column);
  // The size must be asked after the text, because fetching the text may convert the value and
  // change its length. Using the size also keeps NUL bytes inside the text.
  const int size = sqlite3_column_bytes(stmt_.get(), column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

Result<Transaction> Transaction::begin(sqlite3* db) {
  // A deferred transaction takes no lock until its first read or write, so a lock conflict can
  // surface at a later statement instead of here.
  ZELK_TRY(exec_batch(db, "BEGIN DEFERRED"));
  return Transaction(db);
}

Transaction::~Transaction() {
  // A failed rollback leaves nothing to do: SQLite rolls back itself when the connection closes.
  if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<void> Transaction::commit() {
  ZELK_TRY(exec_batch(db_, "COMMIT"));
  // Reached only once COMMIT succeeded. After a failed one the pointer stays set, and the
  // destructor rolls back.
  db_ = nullptr;
  return ok();
}

namespace {

std::string_view type_name(Type type) {
  switch (type) {
    case Type::Integer: return "INTEGER";
    case Type::Float: return "REAL";
    case Type::Text: return "TEXT";
    case Type::Blob: return "BLOB";
    case Type::Null: break;
  }
  return "NULL";
}

Error column_type_error(const Statement& stmt, int column, Type expected) {
  // SQLite gives a null name when it runs out of memory, hence the "?".
  const char* name = stmt.column_name(column);
  return Error::database(fmt::format("column `{}` (index {}) holds {}, expected {}", name ? name : "?", column,
                                     type_name(stmt.column_type(column)), type_name(expected)));
}

}  // namespace

Result<std::string> required_text(const Statement& stmt, int column) {
  // The type is checked before reading because SQLite converts on request: an integer 7 would come
  // back as the text "7".
  if (stmt.column_type(column) != Type::Text) return column_type_error(stmt, column, Type::Text);
  return stmt.column_text(column);
}

Result<std::optional<std::string>> nullable_text(const Statement& stmt, int column) {
  if (stmt.column_type(column) == Type::Null) return std::optional<std::string>();
  ZELK_TRY_ASSIGN(std::string text, required_text(stmt, column));
  return std::optional<std::string>(std::move(text));
}

// Without the check, a text such as 'abc' would be read as 0.
Result<std::int64_t> required_int(const Statement& stmt, int column) {
  if (stmt.column_type(column) != Type::Integer) return column_type_error(stmt, column, Type::Integer);
  return stmt.column_int(column);
}

}  // namespace zelk::sqlite
