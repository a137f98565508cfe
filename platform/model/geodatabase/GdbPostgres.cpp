// The PostgreSQL store of enterprise geodatabases (libpq), and the connection files that name one.
//
// A geodatabase is a schema of the database: its catalogue tables and one table per class. Names
// are lower-cased (ASCII) and quoted, so the unquoted names of where clauses find them as they do
// in SQLite. A write transaction takes a transaction-level advisory lock of the schema at once,
// which holds other writers off as SQLite's BEGIN IMMEDIATE does; every write runs in one.
#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/model/geodatabase/GdbInternal.h"
#include "platform/win/PrivateFile.h"

namespace gdb_detail {

namespace {

// The first key of the schema's advisory lock ("TSKG"); the second is a hash of its name.
constexpr int kLockKey = 0x54534B47;
// Passed to the file readers in ReadConnectionFile and PasswordOf as the most bytes they may read,
// so a wrong path to a huge file does not fill memory.
constexpr size_t kMaxConnectionFileBytes = 64 * 1024;
constexpr size_t kMaxPasswordBytes = 4096;
// Longest name PostgreSQL keeps whole (NAMEDATALEN - 1).
constexpr size_t kMaxIdentBytes = 63;

// Prepare runs this as one script inside a write transaction, so the tables appear together or not
// at all. HasCatalogue relies on that: finding gdb_schema stands for the whole catalogue. The
// indexes on lower(...) refuse two classes, or two fields of one class, whose names differ just in
// case. The version row starts at 1 and SchemaChanged raises it.
const char* const kCatalogue =
    "CREATE TABLE gdb_classes("
    "name text NOT NULL PRIMARY KEY, feature_type integer NOT NULL, shape_field text, "
    "geometry_type integer NOT NULL, srs_code integer NOT NULL, srs_wkt text, domain_xmin double precision, "
    "domain_xmax double precision, domain_ymin double precision, domain_ymax double precision, "
    "config_keyword text NOT NULL);"
    "CREATE UNIQUE INDEX gdb_classes_nocase ON gdb_classes(lower(name));"
    "CREATE TABLE gdb_fields("
    "class text NOT NULL, position integer NOT NULL, name text NOT NULL, alias text NOT NULL, "
    "type integer NOT NULL, length integer NOT NULL, precision integer NOT NULL, nullable integer NOT NULL, "
    "default_type integer NOT NULL, default_value text, PRIMARY KEY(class, position));"
    "CREATE UNIQUE INDEX gdb_fields_nocase ON gdb_fields(lower(class), lower(name));"
    "CREATE TABLE gdb_indexes("
    "name text NOT NULL PRIMARY KEY, class text NOT NULL, fields text NOT NULL, is_unique integer NOT NULL);"
    "CREATE TABLE gdb_schema(version bigint NOT NULL);"
    "INSERT INTO gdb_schema VALUES (1);";

// Type oids of the results we read (pg_type.h).
enum : Oid { kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kFloat4 = 700,
             kFloat8 = 701, kNumeric = 1700 };

// 32-bit FNV-1a; the unsigned arithmetic wraps by design. The result is signed because the two-key
// advisory lock functions take int4 keys. Clients that share a schema must compute the same hash
// or they stop holding each other off; two schemas that happen to collide merely wait for each
// other.
int32_t NameHash(const std::string& name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return static_cast<int32_t>(h);
}

// Maps an SQLSTATE to a result code. Full codes are tested before their two-letter classes because
// they override them: "42501" is a denied permission although class 42 is otherwise an SQL error,
// and "53100" is a full disk although class 53 is otherwise lack of memory.
HRESULT ResultOfState(const char* state) {
  if (!state || std::strlen(state) != 5) return E_FAIL;
  const std::string s(state);
  const std::string cls = s.substr(0, 2);
  // 55P03 is what lock_timeout raises and 57014 what statement_timeout raises, both set in
  // Connect, so running out of time reads as busy. 57014 has to be caught here, before class 57
  // turns it into a lost connection.
  if (s == "40001" || s == "40P01" || s == "55P03" || s == "57014") return GDB_E_BUSY;
  if (s == "25006") return GDB_E_SQL;  // a write in a read-only transaction
  if (s == "25P02") return GDB_E_TRANSACTION;
  if (s == "42501") return E_ACCESSDENIED;
  if (s == "3D000") return GDB_E_NO_GEODATABASE;
  if (s == "53100") return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  if (cls == "23" || cls == "22") return GDB_E_CONSTRAINT;
  if (cls == "42") return GDB_E_SQL;
  if (cls == "28") return E_ACCESSDENIED;
  if (cls == "08" || cls == "57") return GDB_E_CONNECTION;
  if (cls == "53") return E_OUTOFMEMORY;
  return E_FAIL;
}

// "?" marks outside quotes and comments become $1, $2, ...; their count goes to *marks.
std::string Numbered(const std::string& sql, size_t* marks) {
  // Example: "a = ? AND b = 'x?' AND c = ?" becomes "a = $1 AND b = 'x?' AND c = $2" with *marks
  // 2. Quoted runs and comments are copied whole, and one left unterminated runs to the end of the
  // text.
  std::string out;
  out.reserve(sql.size() + 16);
  size_t n = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const size_t end = sql.find(c, i + 1);
      const size_t stop = end == std::string::npos ? sql.size() : end + 1;
      out.append(sql, i, stop - i);
      i = stop - 1;  // a doubled quote reads as two quoted runs, which is the same text
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      // The newline itself is left for the next pass, which copies it as an ordinary character, so
      // what follows stays outside the comment. Stepping back to stop - 1 allows for the loop's
      // own ++i.
      const size_t end = sql.find('\n', i);
      const size_t stop = end == std::string::npos ? sql.size() : end;
      out.append(sql, i, stop - i);
      i = stop - 1;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? sql.size() : end + 2;
      out.append(sql, i, stop - i);
      i = stop - 1;
    } else if (c == '?') {
      // Numbers start at 1 and follow the order of the marks, which is the order Run lays out its
      // values in.
      out += "$" + std::to_string(++n);
    } else {
      out += c;
    }
  }
  *marks = n;
  return out;
}

// Reads the server's spelling of a double, without regard to the process locale. A number outside
// the range of a double makes it return false with *out untouched, and Collect then keeps the
// text.
bool ParseDouble(const char* text, double* out) {
  if (!std::strcmp(text, "NaN")) *out = NAN;
  else if (!std::strcmp(text, "Infinity")) *out = INFINITY;
  else if (!std::strcmp(text, "-Infinity")) *out = -INFINITY;
  else return std::from_chars(text, text + std::strlen(text), *out).ec == std::errc();
  return true;
}

// The inverse of ParseDouble: to_chars writes the shortest text that reads back as the same
// double, such as "0.1" for 0.1. It adds no terminating NUL, hence the string built from two
// pointers.
std::string DoubleText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// Owns one libpq result. Copying is disabled because two owners would clear it twice; a null
// result is fine, since PQclear ignores it.
class PgResult {
 public:
  explicit PgResult(PGresult* r) : r_(r) {}
  ~PgResult() { PQclear(r_); }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  PGresult* Get() const { return r_; }

 private:
  PGresult* r_;
};

class PostgresDatabase final : public Database {
 public:
  ~PostgresDatabase() override { Close(); }

  // The order matters: the password is fetched before connecting, the session settings come before
  // Prepare, and Prepare depends on the search path set here. If a step after the connection
  // fails, conn_ stays open until the destructor closes it.
  HRESULT Connect(const ServerSettings& s) {
    std::string password;
    HRESULT hr = PasswordOf(s, &password);
    if (FAILED(hr)) return hr;
    // A server that stops answering fails the call instead of holding it for ever.
    std::pair<const char*, std::string> settings[] = {
        {"host", s.host},           {"port", s.port},
        {"dbname", s.database},     {"user", s.user},
        {"password", password},     {"sslmode", s.sslmode},
        {"connect_timeout", "10"},  {"keepalives", "1"},
        {"keepalives_idle", "30"},  {"keepalives_interval", "10"},
        {"keepalives_count", "3"},  {"tcp_user_timeout", "60000"},
        {"client_encoding", "UTF8"}, {"application_name", "tessik"}};
    // Parallel arrays ended by a null pair, as libpq expects. The values point into the strings of
    // settings, so those must stay unchanged until the connect call returns. An empty setting is
    // left out, which lets libpq apply its own default.
    std::vector<const char*> keys, values;
    for (const auto& [key, value] : settings) {
      if (value.empty()) continue;
      keys.push_back(key);
      values.push_back(value.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // expand_dbname 0: a database name is a name, never a connection string of more settings.
    conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
    Scrub(&password);
    // Index 4 is the "password" entry, which holds a second copy of the password; reordering the
    // array means changing this index.
    Scrub(&settings[4].second);
    if (!conn_) return E_OUTOFMEMORY;
    if (PQstatus(conn_) != CONNECTION_OK) {
      // Asked before Close, which frees the connection. A server that wanted a password and got
      // none, or a failed attempt that used one, counts as refused access; other failures count as
      // connection trouble.
      const bool refused = PQconnectionNeedsPassword(conn_) || PQconnectionUsedPassword(conn_);
      Close();
      return refused ? E_ACCESSDENIED : GDB_E_CONNECTION;
    }
    // libpq would print the server's notices on the host's standard error.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    schema_ = s.schema.empty() ? "public" : s.schema;
    lockHash_ = NameHash(schema_);
    // The server takes both timeouts in milliseconds. With a busy timeout of 5000, a lock wait
    // ends after 5000 and a whole statement after 40000; widening before the multiplication keeps
    // a large timeout from overflowing a narrower type. extra_float_digits makes doubles survive
    // the trip as text, standard_conforming_strings makes a backslash an ordinary character in
    // plain literals, as Numbered assumes, and the search path lets catalogue and class tables go
    // unqualified.
    const std::string busy = std::to_string(geodatabase::BusyTimeout());
    if (FAILED(hr = Script("SET lock_timeout = " + busy + "; SET statement_timeout = " +
                           std::to_string(static_cast<uint64_t>(geodatabase::BusyTimeout()) * 8) +
                           "; SET extra_float_digits = 3; SET standard_conforming_strings = on; SET search_path = " +
                           QuoteIdentifier(schema_))))
      return hr;
    // The search path may name a schema that does not exist yet; once Prepare has created it, the
    // unqualified catalogue tables land there.
    return Prepare();
  }

  Dialect Kind() const override { return Dialect::kPostgres; }
  // Can be called repeatedly. The server rolls back a transaction still open when its session
  // ends.
  void Close() override {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
  }

  // PQexecParams accepts a single statement, so a second one after a semicolon comes back as a
  // syntax error, which ResultOfState turns into GDB_E_SQL. A count of marks that differs from the
  // count of values is refused before anything is sent.
  HRESULT Run(const std::string& sql, const std::vector<Cell>& values, Result* result) override {
    if (!conn_) return GDB_E_DISCONNECTED;
    size_t marks = 0;
    const std::string numbered = Numbered(sql, &marks);
    if (marks != values.size()) return E_INVALIDARG;
    std::vector<Oid> types(values.size(), 0);
    // Sized once and not grown afterwards: data keeps pointers into these strings, and a
    // reallocation would leave them dangling.
    std::vector<std::string> texts(values.size());
    std::vector<const char*> data(values.size(), nullptr);
    std::vector<int> lengths(values.size(), 0), formats(values.size(), 0);
    for (size_t k = 0; k < values.size(); ++k) {
      const Cell& c = values[k];
      switch (c.kind) {
        case Cell::kNull:
          // A null data pointer sends SQL NULL, and type 0 lets the server infer the type from
          // where the parameter stands.
          continue;
        case Cell::kInt:
          types[k] = kInt8;
          texts[k] = std::to_string(c.i);
          break;
        case Cell::kReal:
          types[k] = kFloat8;
          texts[k] = DoubleText(c.d);
          break;
        case Cell::kText:
          // Text parameters end at their first NUL, which PostgreSQL text cannot hold anyway.
          if (c.bytes.find('\0') != std::string::npos) return E_INVALIDARG;
          types[k] = kText;
          texts[k] = c.bytes;
          break;
        case Cell::kBlob:
          types[k] = kBytea;
          // Binary format needs no escaping and goes by the given length, so zero bytes pass
          // through. The data is the caller's cell, not a copy. An empty blob still has a non-null
          // pointer and so stays distinct from NULL.
          formats[k] = 1;
          lengths[k] = static_cast<int>(c.bytes.size());
          data[k] = c.bytes.data();
          continue;
      }
      data[k] = texts[k].c_str();
    }
    // The last argument asks for results in text form, which is what Collect parses.
    PgResult r(PQexecParams(conn_, numbered.c_str(), static_cast<int>(values.size()), types.data(), data.data(),
                            lengths.data(), formats.data(), 0));
    return Collect(r.Get(), result);
  }

  HRESULT RunRead(const std::string& sql, const std::vector<Cell>& values, Result* result) override {
    if (!conn_) return GDB_E_DISCONNECTED;
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) {
      // Inside the caller's transaction: read in a read-only savepoint that is rolled back after
      // the read, which undoes its read-only mode and keeps a failed read from ending the
      // transaction.
      HRESULT hr = Script("SAVEPOINT gdb_read; SET TRANSACTION READ ONLY");
      if (FAILED(hr)) return hr;
      hr = Run(sql, values, result);
      // Run has already copied the rows into result, so rolling back loses nothing that was read.
      // This runs after a failed read too, since the server refuses other work in the transaction
      // until the rollback to the savepoint.
      HRESULT end = Script("ROLLBACK TO SAVEPOINT gdb_read; RELEASE SAVEPOINT gdb_read");
      return FAILED(hr) ? hr : end;
    }
    HRESULT hr = Script("BEGIN READ ONLY");
    if (FAILED(hr)) return hr;
    hr = Run(sql, values, result);
    HRESULT end = Script(FAILED(hr) ? "ROLLBACK" : "COMMIT");
    return FAILED(hr) ? hr : end;
  }

  // PQexec takes several statements at once, stops at the first that fails and hands back that
  // error, otherwise the result of the last one. No "?" is replaced here, so names and numbers
  // must already be in the text.
  HRESULT Script(const std::string& sql) override {
    if (!conn_) return GDB_E_DISCONNECTED;
    PgResult r(PQexec(conn_, sql.c_str()));
    return Collect(r.Get(), nullptr);
  }

  HRESULT Begin() override {
    HRESULT hr = Script("BEGIN");
    if (FAILED(hr)) return hr;
    // The wait is bounded by lock_timeout and then fails as GDB_E_BUSY. The server drops the lock
    // when the transaction ends, so neither Commit nor Rollback unlocks it.
    hr = Script("SELECT pg_advisory_xact_lock(" + std::to_string(kLockKey) + ", " + std::to_string(lockHash_) + ")");
    // Without this the connection would stay inside a failed transaction after Begin has reported
    // an error. The lock's own error is what the caller gets.
    if (FAILED(hr)) Script("ROLLBACK");
    return hr;
  }
  HRESULT Commit() override {
    if (!conn_) return GDB_E_DISCONNECTED;
    // Not done through Script, which would free the result before its command tag could be read.
    PgResult r(PQexec(conn_, "COMMIT"));
    HRESULT hr = Collect(r.Get(), nullptr);
    // COMMIT of a transaction that an error ended answers ROLLBACK, not a failure.
    if (SUCCEEDED(hr) && std::strcmp(PQcmdStatus(r.Get()), "COMMIT") != 0) hr = GDB_E_TRANSACTION;
    return hr;
  }
  HRESULT Rollback() override {
    if (!conn_) return GDB_E_DISCONNECTED;
    // A transaction that has already ended, as after a COMMIT the server answered with ROLLBACK,
    // is not an error here.
    if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return S_OK;
    return Script("ROLLBACK");
  }
  // A transaction in which a statement failed still counts as open until it is rolled back.
  bool InTransaction() const override { return conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE; }
  HRESULT SchemaStamp(int64_t* stamp) override {
    Result r;
    HRESULT hr = Run("SELECT version FROM gdb_schema", {}, &r);
    if (FAILED(hr)) return hr;
    *stamp = r.rows.empty() ? -1 : r.rows[0][0].i;
    return S_OK;
  }
  // Part of the same transaction as the schema change, so other connections see the new number
  // when the change itself becomes visible, and a rollback takes back both.
  HRESULT SchemaChanged() override { return Run("UPDATE gdb_schema SET version = version + 1", {}, nullptr); }

  // Lower case as PostgreSQL folds unquoted names, which where clauses write.
  std::string Ident(const String& name) const override {
    // "Parcels" becomes "parcels" in double quotes. Bytes of non-ASCII letters are 0x80 or above
    // in UTF-8, so the loop leaves them alone.
    std::string utf8 = name.ToUtf8();
    for (char& c : utf8)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return QuoteIdentifier(utf8);
  }
  size_t MaxNameBytes() const override { return kMaxIdentBytes; }
  std::string ColumnType(kovoFieldType type, const std::string& quotedName, LONG length) const override {
    switch (type) {
      case kovoFieldTypeOID:
        // BY DEFAULT rather than ALWAYS lets an insert supply its own id; otherwise the server
        // assigns the next one.
        return "bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
      case kovoFieldTypeSmallInteger:
        return "smallint";
      case kovoFieldTypeInteger:
        return "integer";
      case kovoFieldTypeBigInteger:
        return "bigint";
      case kovoFieldTypeSingle:
        return "real";
      case kovoFieldTypeDouble:
      case kovoFieldTypeDate:
        return "double precision";
      case kovoFieldTypeGeometry:
        return "bytea";
      case kovoFieldTypeString:
        // Counts characters, not UTF-8 bytes, and a NULL passes the check. The name goes in as
        // given, so the caller must have quoted it.
        return "text CHECK(char_length(" + quotedName + ") <= " + std::to_string(length) + ")";
      default:
        return "text";
    }
  }
  std::string RowIdColumn(const String& oidField) const override {
    return oidField.IsEmpty() ? std::string("gdb_rowid") : Ident(oidField);
  }
  // The name here must match the one RowIdColumn returns for a class without an object id field.
  std::string HiddenRowIdColumn() const override { return "gdb_rowid bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"; }
  const char* CatalogueScript() const override { return kCatalogue; }
  // xmin and xmax are system columns of every PostgreSQL table.
  const char* DomainColumns() const override { return "domain_xmin, domain_xmax, domain_ymin, domain_ymax"; }

 private:
  static void Scrub(std::string* secret) {
    // Writes through a volatile pointer may not be dropped as dead stores. The bytes are
    // overwritten before clear, which sets the size to 0 and would leave the loop nothing to
    // cover.
    volatile char* p = secret->data();
    for (size_t i = 0; i < secret->size(); ++i) p[i] = 0;
    secret->clear();
  }

  // The password of a password file (its first line) or of the environment; none leaves libpq
  // its own lookup (PGPASSFILE, ~/.pgpass).
  static HRESULT PasswordOf(const ServerSettings& s, std::string* out) {
    out->clear();
    // A named password file takes precedence over the environment, and failing to read it fails
    // the connection instead of falling back.
    if (!s.passwordFile.empty()) {
      std::string bytes;
      HRESULT hr = platform::ReadPrivateFile(String::FromUtf8(s.passwordFile).c_str(), kMaxPasswordBytes, &bytes);
      if (FAILED(hr)) return hr;
      *out = bytes.substr(0, bytes.find_first_of("\r\n"));
      Scrub(&bytes);
      return S_OK;
    }
    // An empty variable gives an empty password, which Connect leaves out of the settings just
    // like a missing one.
    if (const char* env = std::getenv(kGdbPasswordVariable)) *out = env;
    return S_OK;
  }

  // The schema and its catalogue, made by the first connection that finds them missing (under
  // the write lock, so of several first connections one makes them).
  HRESULT Prepare() {
    // The first look takes no lock, so opening a geodatabase that is already set up does not wait
    // for writers. After Begin the catalogue is looked for again, because another connection may
    // have made it during the wait.
    bool ready = false;
    HRESULT hr = HasCatalogue(&ready);
    if (FAILED(hr) || ready) return hr;
    if (FAILED(hr = Begin())) return hr;
    Result found;
    // Looked up separately because the schema can exist without a catalogue, as "public" usually
    // does.
    hr = Run("SELECT 1 FROM pg_namespace WHERE nspname = ?", {Cell::Text(schema_)}, &found);
    if (SUCCEEDED(hr) && found.rows.empty()) hr = Script("CREATE SCHEMA " + QuoteIdentifier(schema_));
    if (SUCCEEDED(hr)) hr = HasCatalogue(&ready);
    if (SUCCEEDED(hr) && !ready) hr = Script(kCatalogue);
    // PostgreSQL's CREATE statements are transactional, so the rollback removes a schema or tables
    // made so far and the next connection starts afresh.
    if (FAILED(hr)) {
      Rollback();
      return hr;
    }
    return Commit();
  }
  HRESULT HasCatalogue(bool* ready) {
    Result found;
    HRESULT hr = Run("SELECT 1 FROM pg_tables WHERE schemaname = ? AND tablename = 'gdb_schema'", {Cell::Text(schema_)},
                     &found);
    *ready = SUCCEEDED(hr) && !found.rows.empty();
    return hr;
  }

  // Turns a libpq result into cells by column type, or into an error code; the caller keeps
  // ownership of r. A null r means that libpq could not produce a result, through a lost
  // connection or lack of memory.
  HRESULT Collect(PGresult* r, Result* result) {
    if (!r) return PQstatus(conn_) == CONNECTION_BAD ? GDB_E_CONNECTION : E_OUTOFMEMORY;
    switch (PQresultStatus(r)) {
      case PGRES_COMMAND_OK:
        if (result) {
          result->columns.clear();
          result->rows.clear();
          // PQcmdTuples gives an empty string for commands that count no rows, such as CREATE
          // TABLE, and atoll makes that 0.
          result->changes = std::atoll(PQcmdTuples(r));
        }
        return S_OK;
      case PGRES_TUPLES_OK:
        break;
      case PGRES_EMPTY_QUERY:
        return GDB_E_SQL;
      default: {
        // Tested first because an error raised by libpq itself carries no SQLSTATE, and a lost
        // connection would otherwise come out as E_FAIL.
        if (PQstatus(conn_) == CONNECTION_BAD) return GDB_E_CONNECTION;
        return ResultOfState(PQresultErrorField(r, PG_DIAG_SQLSTATE));
      }
    }
    if (!result) return S_OK;
    result->columns.clear();
    result->rows.clear();
    result->changes = std::atoll(PQcmdTuples(r));
    const int n = PQnfields(r), rows = PQntuples(r);
    for (int i = 0; i < n; ++i) result->columns.push_back(PQfname(r, i));
    for (int k = 0; k < rows; ++k) {
      // Cells start out as null, so skipping a NULL column below is enough.
      std::vector<Cell> row(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        if (PQgetisnull(r, k, i)) continue;
        const char* text = PQgetvalue(r, k, i);
        Cell& c = row[static_cast<size_t>(i)];
        switch (PQftype(r, i)) {
          case kBool:
            c = Cell::Int(text[0] == 't' ? 1 : 0);
            break;
          case kInt2:
          case kInt4:
          case kInt8:
          case kOid:
            c = Cell::Int(std::strtoll(text, nullptr, 10));
            break;
          case kFloat4:
          case kFloat8:
          case kNumeric: {
            double d = 0;
            // A numeric beyond the range of a double is kept as text rather than lost.
            c = ParseDouble(text, &d) ? Cell::Real(d) : Cell::Text(std::string(text));
            break;
          }
          case kBytea: {
            size_t len = 0;
            // In text form a bytea arrives escaped: the text \x4869 decodes to the two bytes "Hi".
            // The buffer is libpq's and goes back through PQfreemem; len is needed because the
            // bytes may include zeros.
            unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &len);
            if (!bytes) return E_OUTOFMEMORY;
            c.kind = Cell::kBlob;
            c.bytes.assign(reinterpret_cast<const char*>(bytes), len);
            PQfreemem(bytes);
            break;
          }
          default:
            c = Cell::Text(std::string(text, static_cast<size_t>(PQgetlength(r, k, i))));
            break;
        }
      }
      result->rows.push_back(std::move(row));
    }
    return S_OK;
  }

  PGconn* conn_ = nullptr;
  std::string schema_;
  int32_t lockHash_ = 0;
};

// The bytes are read as unsigned: with a signed char, UTF-8 bytes from 0x80 up would be negative
// and pass for control characters.
bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

// *out is set on success alone; on failure the local object goes away and closes whatever Connect
// had opened.
HRESULT OpenPostgres(const ServerSettings& settings, std::unique_ptr<Database>* out) {
  auto db = std::make_unique<PostgresDatabase>();
  HRESULT hr = db->Connect(settings);
  if (FAILED(hr)) return hr;
  *out = std::move(db);
  return S_OK;
}

HRESULT ReadConnectionFile(const String& path, ServerSettings* out) {
  std::string text;
  HRESULT hr = File::ReadWhole(path.c_str(), &text, kMaxConnectionFileBytes);
  if (FAILED(hr)) return hr;
  ServerSettings s;
  // Maps each accepted key to the member of s it fills. The pointers stay good because s is moved
  // from after the loop.
  struct Key {
    const char* name;
    std::string* into;
  } keys[] = {{"host", &s.host},       {"port", &s.port},       {"database", &s.database},
              {"user", &s.user},       {"schema", &s.schema},   {"sslmode", &s.sslmode},
              {"password_file", &s.passwordFile}};
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Without a final newline end is the text's size, so at passes it and the loop stops.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    // Split at the first "=", so a value may contain more of them: " host = db1 " gives "host" and
    // "db1". A "#" after other text is part of the value, not a comment.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return E_INVALIDARG;
    auto trim = [](std::string v) {
      const size_t a = v.find_first_not_of(" \t"), b = v.find_last_not_of(" \t");
      return a == std::string::npos ? std::string() : v.substr(a, b - a + 1);
    };
    const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    // Spaces and tabs around the value are already trimmed, so a tab refused here stands inside
    // it.
    if (HasControl(value)) return E_INVALIDARG;
    bool known = false;
    for (const Key& k : keys) {
      if (key != k.name) continue;
      // The file names the secret's place, never the secret.
      *k.into = value;
      known = true;
    }
    if (!known) return E_INVALIDARG;
  }
  // Port, schema, sslmode and password_file may be absent: Connect omits an empty port or sslmode
  // and takes "public" for an empty schema.
  if (s.host.empty() || s.database.empty() || s.user.empty()) return E_INVALIDARG;
  // A relative name is resolved against a path derived from the connection file, so it does not
  // depend on the process's working directory.
  if (!s.passwordFile.empty() && s.passwordFile[0] != '/') {
    FileSystemPath p(FileSystemPath(path).GetPath(true));
    p.Append(String::FromUtf8(s.passwordFile));
    s.passwordFile = p.ToUtf8();
  }
  *out = std::move(s);
  return S_OK;
}

}  // namespace gdb_detail
