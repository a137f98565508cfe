// The SQLite store of file geodatabases and folder workspace classes: one database file in
// rollback-journal mode, synced (its folder too) at every commit.
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/model/geodatabase/GdbInternal.h"
#include "platform/win/FileApiInternal.h"

namespace gdb_detail {

namespace {

// "TSKG": marks a database as one of ours.
constexpr int kApplicationId = 0x54534B47;
// Written to user_version when a database is created.
constexpr int kLayoutVersion = 1;

// Names compare without case, so "Roads" and "ROADS" are the same class. An index name is a key by
// itself and must be unique in the whole database, not just within its class. default_value has no
// declared type, so SQLite stores it as it is given, and default_type goes with it.
const char* const kCatalogue =
    "CREATE TABLE gdb_classes("
    "name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, feature_type INTEGER NOT NULL, shape_field TEXT, "
    "geometry_type INTEGER NOT NULL, srs_code INTEGER NOT NULL, srs_wkt TEXT, "
    "xmin REAL, xmax REAL, ymin REAL, ymax REAL, config_keyword TEXT NOT NULL);"
    "CREATE TABLE gdb_fields("
    "class TEXT NOT NULL COLLATE NOCASE, position INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE, "
    "alias TEXT NOT NULL, type INTEGER NOT NULL, length INTEGER NOT NULL, precision INTEGER NOT NULL, "
    "nullable INTEGER NOT NULL, default_type INTEGER NOT NULL, default_value, "
    "PRIMARY KEY(class, position), UNIQUE(class, name));"
    "CREATE TABLE gdb_indexes("
    "name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, class TEXT NOT NULL COLLATE NOCASE, "
    "fields TEXT NOT NULL, is_unique INTEGER NOT NULL);";

HRESULT ResultOf(int code) {
  // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and
  // 2067 & 0xff is 19, SQLITE_CONSTRAINT. Both forms can therefore be passed in.
  switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return S_OK;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return GDB_E_BUSY;
    case SQLITE_CONSTRAINT:
      return GDB_E_CONSTRAINT;
    case SQLITE_NOMEM:
      return E_OUTOFMEMORY;
    case SQLITE_FULL:
      return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return E_ACCESSDENIED;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return GDB_E_DAMAGED;
    case SQLITE_CANTOPEN:
      return GDB_E_NO_GEODATABASE;
    case SQLITE_ERROR:
      return GDB_E_SQL;
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_TOOBIG:
      return E_INVALIDARG;
    case SQLITE_IOERR:
      return STG_E_WRITEFAULT;
    default:
      return E_FAIL;
  }
}

// Owns one compiled statement. Call Prepare, then Bind, then Collect. It cannot be copied, since
// two owners would finalize the same handle twice.
class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // One statement only: text after it (other than blanks) is GDB_E_SQL.
  HRESULT Prepare(sqlite3* db, const std::string& sql) {
    // Lets one object be prepared again. Finalizing a null handle does nothing, so the first use
    // and the destructor need no test.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    if (!db) return GDB_E_DISCONNECTED;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) return ResultOf(sqlite3_extended_errcode(db));
    if (!stmt_) return GDB_E_SQL;  // only blanks or a comment
    for (; tail && *tail; ++tail) {
      // The tail begins after the first statement's semicolon: "SELECT 1; " passes, "SELECT 1;
      // SELECT 2" does not, and neither does a comment after the semicolon. The loop condition
      // already rules out the terminator, which strchr would otherwise find in the list.
      if (!std::strchr(" \t\r\n", *tail)) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        return GDB_E_SQL;
      }
    }
    return S_OK;
  }
  HRESULT Bind(const std::vector<Cell>& values) {
    // SQLite reads an unbound parameter as NULL, so two marks with one value would quietly give a
    // wrong answer. The counts must match exactly.
    if (sqlite3_bind_parameter_count(stmt_) != static_cast<int>(values.size())) return E_INVALIDARG;
    for (size_t k = 0; k < values.size(); ++k) {
      const Cell& c = values[k];
      // SQLite numbers parameters from 1, the vector from 0.
      const int at = static_cast<int>(k) + 1;
      int rc = SQLITE_OK;
      switch (c.kind) {
        case Cell::kNull:
          rc = sqlite3_bind_null(stmt_, at);
          break;
        case Cell::kInt:
          rc = sqlite3_bind_int64(stmt_, at, c.i);
          break;
        case Cell::kReal:
          rc = sqlite3_bind_double(stmt_, at, c.d);
          break;
        case Cell::kText:
          // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's cells need not
          // outlive the call.
          rc = sqlite3_bind_text64(stmt_, at, c.bytes.data(), c.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          break;
        case Cell::kBlob:
          rc = sqlite3_bind_blob64(stmt_, at, c.bytes.data(), c.bytes.size(), SQLITE_TRANSIENT);
          break;
      }
      if (rc != SQLITE_OK) return ResultOf(rc);
    }
    return S_OK;
  }
  bool ReadOnly() const { return sqlite3_stmt_readonly(stmt_) != 0; }
  // Steps to the end, keeping the rows.
  HRESULT Collect(Result* result) {
    const int n = sqlite3_column_count(stmt_);
    // A null result is allowed: the statement still runs to its end, but its rows are dropped.
    // Otherwise old contents are cleared first, and the column names are there even when no row
    // follows.
    if (result) {
      result->columns.clear();
      result->rows.clear();
      for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(stmt_, i);
        result->columns.push_back(name ? name : "");
      }
    }
    for (;;) {
      const int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_DONE) break;
      // Rows gathered before the error stay in the result, so callers must go by the return value.
      if (rc != SQLITE_ROW) return ResultOf(sqlite3_extended_errcode(sqlite3_db_handle(stmt_)));
      if (!result) continue;
      std::vector<Cell> row(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) row[static_cast<size_t>(i)] = Column(i);
      result->rows.push_back(std::move(row));
    }
    // SQLite keeps the count of the last INSERT, UPDATE or DELETE on the connection. A reading
    // statement does not reset it and would report the number of an earlier write, hence the 0.
    if (result) result->changes = ReadOnly() ? 0 : sqlite3_changes64(sqlite3_db_handle(stmt_));
    return S_OK;
  }

 private:
  // Goes by the type of the stored value in this row, not by the declared type of the column, so
  // the cells of one column can differ in kind.
  Cell Column(int i) const {
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_INTEGER:
        return Cell::Int(sqlite3_column_int64(stmt_, i));
      case SQLITE_FLOAT:
        return Cell::Real(sqlite3_column_double(stmt_, i));
      case SQLITE_TEXT: {
        // The text is fetched before its length, because sqlite3_column_bytes then gives the size
        // of that UTF-8 form. Taking the length explicitly keeps embedded zero bytes.
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return Cell::Text(std::string(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, i))));
      }
      case SQLITE_BLOB: {
        Cell c;
        c.kind = Cell::kBlob;
        const auto* b = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        // SQLite returns a null pointer for a blob of zero length. The cell stays a blob with no
        // bytes and does not turn into a null.
        if (b) c.bytes.assign(b, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
        return c;
      }
      default:
        return Cell();
    }
  }

  sqlite3_stmt* stmt_ = nullptr;
};

// Waits for another connection's lock in short, jittered steps up to the busy timeout: a writer
// that lets go is followed at once, and no waiter keeps missing the lock behind the growing sleeps
// of SQLite's own handler while other writers take turns.
class BusyWait {
 public:
  // Setting the lowest bit keeps the seed from being zero, a value the shifts in Wait could never
  // leave. The object's address makes waiters in one process likely to sleep for different times.
  explicit BusyWait(DWORD timeoutMs) : timeout_(timeoutMs), seed_(reinterpret_cast<uintptr_t>(this) | 1) {}
  // The form of callback SQLite expects; count is the number of times it has already been called
  // for the same lock.
  static int OnBusy(void* self, int count) { return static_cast<BusyWait*>(self)->Wait(count); }

 private:
  int Wait(int count) {
    const auto now = std::chrono::steady_clock::now();
    // A count of 0 means a new wait, so the time limit starts afresh for each lock and does not
    // run over the life of the connection.
    if (count == 0) start_ = now;
    // Returning 0 tells SQLite to give up, and the call ends with SQLITE_BUSY, which becomes
    // GDB_E_BUSY. With a timeout of 0 this happens on the first call.
    if (now - start_ >= std::chrono::milliseconds(timeout_)) return 0;
    seed_ ^= seed_ << 13, seed_ ^= seed_ >> 7, seed_ ^= seed_ << 17;
    // Between 250 and 1249 microseconds: a remainder of 0 gives the shortest sleep, 999 the
    // longest.
    std::this_thread::sleep_for(std::chrono::microseconds(250 + seed_ % 1000));
    return 1;
  }
  std::chrono::steady_clock::time_point start_;
  DWORD timeout_;
  uint64_t seed_;
};

// One connection to one database file. It is opened with SQLITE_OPEN_NOMUTEX, so SQLite does not
// serialise calls on it; callers must do so, as the query definition does by holding the
// connection's mutex.
class SqliteDatabase final : public Database {
 public:
  ~SqliteDatabase() override { Close(); }

  HRESULT Open(const std::string& native, bool create) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    // Without SQLITE_OPEN_CREATE an open never makes a database deleted meanwhile anew, empty.
    if (create) flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(native.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
      // Even a failed open usually leaves a handle, which holds the detailed error. It stays in
      // db_ for the destructor to close.
      const HRESULT hr = ResultOf(db_ ? sqlite3_extended_errcode(db_) : rc);
      // No caller's SQL has run yet, so a plain SQL error is put down to the file.
      return hr == GDB_E_SQL ? GDB_E_DAMAGED : hr;
    }
    sqlite3_extended_result_codes(db_, 1);
    busy_ = std::make_unique<BusyWait>(geodatabase::BusyTimeout());
    // SQLite keeps only the raw pointer, so busy_ must live as long as the handle. The destructor
    // closes the handle before the members are destroyed.
    sqlite3_busy_handler(db_, BusyWait::OnBusy, busy_.get());
    // The file may come from elsewhere (a cloud copy): nothing in its schema runs as trusted.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // EXTRA: the folder is synced after the journal's deletion commits a transaction; with FULL a
    // power loss right after a commit can bring the journal back and roll the commit back.
    HRESULT hr = Script("PRAGMA synchronous=EXTRA");
    if (FAILED(hr)) return hr;
    if (create) {
      // A rollback journal keeps the geodatabase one file between transactions, so a copy of the
      // folder is whole.
      if (FAILED(hr = Script("PRAGMA journal_mode=DELETE")) ||
          FAILED(hr = Script("PRAGMA application_id=" + std::to_string(kApplicationId))) ||
          FAILED(hr = Script("PRAGMA user_version=" + std::to_string(kLayoutVersion))))
        return hr;
      // The catalogue tables are made in one transaction, so a failure leaves none of them behind.
      // The journal mode is set before it because SQLite cannot change it inside a transaction.
      if (FAILED(hr = Begin())) return hr;
      if (FAILED(hr = Script(kCatalogue))) {
        Rollback();
        return hr;
      }
      return Commit();
    }
    Result r;
    hr = Run("PRAGMA application_id", {}, &r);
    if (FAILED(hr)) return hr == GDB_E_SQL ? GDB_E_DAMAGED : hr;
    // An ordinary SQLite file has application id 0 unless its maker set one, so it is turned away
    // here even though it is perfectly readable.
    if (r.rows.empty() || r.rows[0].empty() || r.rows[0][0].i != kApplicationId) return GDB_E_DAMAGED;
    return S_OK;
  }

  Dialect Kind() const override { return Dialect::kSqlite; }
  void Close() override {
    if (!db_) return;
    // Work not committed by now is discarded. A second Close returns early, and after the first
    // one statements fail with GDB_E_DISCONNECTED because db_ is null.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  HRESULT Run(const std::string& sql, const std::vector<Cell>& values, Result* result) override {
    Statement s;
    HRESULT hr = s.Prepare(db_, sql);
    if (FAILED(hr) || FAILED(hr = s.Bind(values))) return hr;
    return s.Collect(result);
  }
  HRESULT RunRead(const std::string& sql, const std::vector<Cell>& values, Result* result) override {
    Statement s;
    HRESULT hr = s.Prepare(db_, sql);
    if (FAILED(hr)) return hr;
    // Tested between compiling and stepping, so a refused statement has changed nothing.
    if (!s.ReadOnly()) return GDB_E_SQL;
    if (FAILED(hr = s.Bind(values))) return hr;
    return s.Collect(result);
  }
  // Takes several statements in one text, unlike Run, but no values, and any rows are dropped. It
  // stops at the first failure; earlier statements keep their effect unless a transaction is
  // rolled back.
  HRESULT Script(const std::string& sql) override {
    if (!db_) return GDB_E_DISCONNECTED;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? S_OK : ResultOf(sqlite3_extended_errcode(db_));
  }
  // The write lock at once: what is read after it cannot change before the commit.
  HRESULT Begin() override { return Script("BEGIN IMMEDIATE"); }
  // If this fails as busy, because another connection is still reading, the transaction stays
  // open: the caller has to try again or call Rollback.
  HRESULT Commit() override { return Script("COMMIT"); }
  HRESULT Rollback() override {
    if (!db_) return GDB_E_DISCONNECTED;
    if (sqlite3_get_autocommit(db_)) return S_OK;  // SQLite ended it already (after an I/O error)
    return Script("ROLLBACK");
  }
  bool InTransaction() const override { return db_ && !sqlite3_get_autocommit(db_); }
  // SQLite raises schema_version with each change of the schema, whichever connection makes it, so
  // two different stamps mean that definitions read in between may be out of date. -1 stands for
  // no answer.
  HRESULT SchemaStamp(int64_t* stamp) override {
    Result r;
    HRESULT hr = Run("PRAGMA schema_version", {}, &r);
    if (FAILED(hr)) return hr;
    *stamp = r.rows.empty() || r.rows[0].empty() ? -1 : r.rows[0][0].i;
    return S_OK;
  }
  HRESULT SchemaChanged() override { return S_OK; }  // SQLite counts schema changes itself

  std::string Ident(const String& name) const override { return QuoteIdentifier(name.ToUtf8()); }
  size_t MaxNameBytes() const override { return 1024; }
  std::string ColumnType(kovoFieldType type, const std::string& quotedName, LONG length) const override {
    switch (type) {
      case kovoFieldTypeOID:
        // The type must be spelled exactly INTEGER PRIMARY KEY for the column to be the row id
        // itself.
        return "INTEGER PRIMARY KEY AUTOINCREMENT";  // ids are never reused
      case kovoFieldTypeSmallInteger:
      case kovoFieldTypeInteger:
      case kovoFieldTypeBigInteger:
        return "INTEGER";
      case kovoFieldTypeSingle:
      case kovoFieldTypeDouble:
      case kovoFieldTypeDate:
        return "REAL";
      case kovoFieldTypeGeometry:
        return "BLOB";
      case kovoFieldTypeString:
        // SQLite does not enforce a declared text length, so a CHECK does. With length 20 a text
        // of 21 characters fails as GDB_E_CONSTRAINT; a null passes, because a CHECK that yields
        // NULL is not a violation.
        return "TEXT CHECK(length(" + quotedName + ") <= " + std::to_string(length) + ")";
      default:
        return "TEXT";
    }
  }
  std::string RowIdColumn(const String&) const override { return "rowid"; }
  std::string HiddenRowIdColumn() const override { return ""; }
  const char* CatalogueScript() const override { return kCatalogue; }
  // These names must match the extent columns of gdb_classes in kCatalogue.
  const char* DomainColumns() const override { return "xmin, xmax, ymin, ymax"; }

 private:
  sqlite3* db_ = nullptr;
  std::unique_ptr<BusyWait> busy_;
};

}  // namespace

// Sets *out only on success. On failure the local object is destroyed and closes whatever handle
// the open left.
HRESULT OpenSqlite(const String& dbPath, bool create, std::unique_ptr<Database>* out) {
  std::string native;
  if (!platform::detail::NativePath(dbPath.c_str(), &native)) return E_INVALIDARG;
  auto db = std::make_unique<SqliteDatabase>();
  HRESULT hr = db->Open(native, create);
  if (FAILED(hr)) return hr;
  *out = std::move(db);
  return S_OK;
}

}  // namespace gdb_detail
