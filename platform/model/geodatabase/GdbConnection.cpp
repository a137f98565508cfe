// The SQLite connection of a workspace, its statements and the catalogue of classes and fields.
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/basekit/File.h"
#include "platform/model/geodatabase/GdbInternal.h"
#include "platform/win/FileApi.h"
#include "platform/win/FileApiInternal.h"
#include "platform/win/LastError.h"
#include "platform/win/Sleep.h"

namespace gdb_detail {

namespace {

// "TSKG": marks a database as one of ours.
constexpr int kApplicationId = 0x54534B47;
constexpr int kLayoutVersion = 1;
// A deletion holds the in-use file for a moment; openers wait this long for it.
constexpr DWORD kInUseWaitMs = 5000;
constexpr DWORD kInUseRetryMs = 50;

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

std::u16string Key(const String& name) {
  String k = name;
  k.MakeUpper();
  return k.str();
}

HRESULT NativeOf(const String& path, std::string* out) {
  return platform::detail::NativePath(path.c_str(), out) ? S_OK : E_INVALIDARG;
}

}  // namespace

HRESULT TakeInUse(const String& folder, HANDLE* out) {
  const String path = folder + u"/" + kInUseFile;
  for (DWORD waited = 0;; waited += kInUseRetryMs) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *out = h;
      return S_OK;
    }
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return GDB_E_NO_GEODATABASE;
    if (e != ERROR_SHARING_VIOLATION) return HRESULT_FROM_WIN32(e);
    if (waited >= kInUseWaitMs) return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    Sleep(kInUseRetryMs);
  }
}

namespace {

HRESULT SpatialReferenceOf(LONG code, const String& wkt, const double domain[4], ComPtr<ISpatialReference>& out) {
  ComPtr<ISpatialReferenceFactory> factory;
  HRESULT hr = CreateObject(kSpatialReferenceEnvironmentClass, &factory);
  if (FAILED(hr)) return hr;
  hr = code > 0 ? factory->CreateSpatialReference(code, out.ReleaseAndGetAddressOf()) : E_INVALIDARG;
  if (FAILED(hr) && !wkt.IsEmpty()) hr = factory->CreateSpatialReferenceFromWkt(wkt.c_str(), out.ReleaseAndGetAddressOf());
  if (FAILED(hr)) hr = factory->CreateUnknownCoordinateSystem(out.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  if (std::isfinite(domain[0]) && std::isfinite(domain[1]) && std::isfinite(domain[2]) && std::isfinite(domain[3]))
    out->SetDomain(domain[0], domain[1], domain[2], domain[3]);
  return S_OK;
}

HRESULT BuildFieldsObject(ClassDef* def) {
  ComPtr<IFieldsEdit> fields;
  HRESULT hr = CreateObject(kFieldsClass, &fields);
  if (FAILED(hr)) return hr;
  for (size_t i = 0; i < def->fields.size(); ++i) {
    const FieldDef& f = def->fields[i];
    ComPtr<IFieldEdit> edit;
    if (FAILED(hr = CreateObject(kFieldClass, &edit))) return hr;
    edit->put_Name(f.name.c_str());
    edit->put_AliasName(f.alias.c_str());
    edit->put_Type(f.type);
    edit->put_Length(f.length);
    edit->put_Precision(f.precision);
    edit->put_IsNullable(f.nullable ? VARIANT_TRUE : VARIANT_FALSE);
    edit->put_DefaultValue(&f.defaultValue);
    if (static_cast<LONG>(i) == def->shapeIndex) {
      ComPtr<IGeometryDefEdit> geometry;
      if (FAILED(hr = CreateObject(kGeometryDefClass, &geometry))) return hr;
      geometry->put_GeometryType(def->shapeType);
      geometry->putref_SpatialReference(def->spatialReference.Get());
      edit->putref_GeometryDef(geometry.As<IGeometryDef>().Get());
    }
    if (FAILED(hr = fields->AddField(edit.As<IField>().Get()))) return hr;
  }
  def->fieldsObject = fields.As<IFields>();
  return S_OK;
}

}  // namespace

HRESULT ResultOf(int code) {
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

bool IsValidName(const String& name) {
  if (name.IsEmpty()) return false;
  for (OLECHAR c : name.str())
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string QuoteName(const String& name) {
  std::string out = "\"";
  for (char c : name.ToUtf8()) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// ---- statements ---------------------------------------------------------------------------

HRESULT Statement::Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  if (!db) return GDB_E_DISCONNECTED;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, &tail);
  if (rc != SQLITE_OK) return ResultOf(sqlite3_extended_errcode(db));
  if (!stmt_) return GDB_E_SQL;  // only blanks or a comment
  for (; tail && *tail; ++tail) {
    if (!std::strchr(" \t\r\n", *tail)) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
      return GDB_E_SQL;
    }
  }
  return S_OK;
}

HRESULT Statement::BindText(int index, const String& text) {
  const std::string utf8 = text.ToUtf8();
  return ResultOf(sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
}

HRESULT Statement::BindInt(int index, int64_t value) { return ResultOf(sqlite3_bind_int64(stmt_, index, value)); }

HRESULT Statement::BindDouble(int index, double value) { return ResultOf(sqlite3_bind_double(stmt_, index, value)); }

HRESULT Statement::BindNull(int index) { return ResultOf(sqlite3_bind_null(stmt_, index)); }

HRESULT Statement::BindBlob(int index, const std::vector<uint8_t>& bytes) {
  return ResultOf(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

HRESULT Statement::Bind(int index, const VARIANT& value) {
  switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return BindNull(index);
    case VT_BOOL:
      return BindInt(index, value.boolVal ? 1 : 0);
    case VT_UI1:
      return BindInt(index, value.bVal);
    case VT_I2:
      return BindInt(index, value.iVal);
    case VT_I4:
      return BindInt(index, value.lVal);
    case VT_UI4:
      return BindInt(index, value.ulVal);
    case VT_I8:
      return BindInt(index, value.llVal);
    case VT_R4:
      return BindDouble(index, value.fltVal);
    case VT_R8:
      return BindDouble(index, value.dblVal);
    case VT_DATE:
      return BindDouble(index, value.date);
    case VT_BSTR:
      return BindText(index, value.bstrVal ? String(value.bstrVal, SysStringLen(value.bstrVal)) : String());
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT Statement::Step() {
  if (!stmt_) return GDB_E_SQL;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return S_OK;
  if (rc == SQLITE_DONE) return S_FALSE;
  return ResultOf(sqlite3_extended_errcode(sqlite3_db_handle(stmt_)));
}

HRESULT Statement::Run() {
  HRESULT hr;
  while ((hr = Step()) == S_OK) {
  }
  return FAILED(hr) ? hr : S_OK;
}

String Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return String();
  return String::FromUtf8(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))));
}

std::vector<uint8_t> Statement::Blob(int column) const {
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
  const int n = sqlite3_column_bytes(stmt_, column);
  if (!bytes || n <= 0) return {};
  return std::vector<uint8_t>(bytes, bytes + n);
}

LONG ClassDef::Find(const OLECHAR* fieldName) const {
  if (!fieldName) return -1;
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name.EqualsNoCase(fieldName)) return static_cast<LONG>(i);
  return -1;
}

// ---- connection ---------------------------------------------------------------------------

Connection::~Connection() { Close(); }

void Connection::Close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (db_) {
    if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  inTransaction_ = false;
  classes_.clear();
  // The in-use file goes only after the database is closed: a deletion may follow at once.
  if (inUse_) {
    CloseHandle(inUse_);
    inUse_ = nullptr;
  }
}

HRESULT Connection::Configure() {
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, static_cast<int>(geodatabase::BusyTimeout()));
  // The file may come from elsewhere (a cloud copy): nothing in its schema runs as trusted.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  return Exec("PRAGMA synchronous=FULL");
}

HRESULT Connection::Open(const String& folder, std::shared_ptr<Connection>* out) {
  const String dbPath = folder + u"/" + kDatabaseFile;
  std::string native;
  HRESULT hr = NativeOf(dbPath, &native);
  if (FAILED(hr)) return hr;
  if (!File::IsDirectory(folder.c_str()) || !File::IsFile(dbPath.c_str())) return GDB_E_NO_GEODATABASE;
  std::shared_ptr<Connection> c(new (std::nothrow) Connection());
  if (!c) return E_OUTOFMEMORY;
  c->folder_ = folder;
  if (FAILED(hr = TakeInUse(folder, &c->inUse_))) return hr;
  // Without SQLITE_OPEN_CREATE: a database deleted meanwhile is not made anew, empty.
  const int rc = sqlite3_open_v2(native.c_str(), &c->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    hr = ResultOf(c->db_ ? sqlite3_extended_errcode(c->db_) : rc);
    return hr == GDB_E_SQL ? GDB_E_DAMAGED : hr;
  }
  if (FAILED(hr = c->Configure())) return hr;
  Statement s;
  if (FAILED(hr = s.Prepare(c->db_, "PRAGMA application_id"))) return hr == GDB_E_SQL ? GDB_E_DAMAGED : hr;
  if (FAILED(hr = s.Step())) return hr;
  if (hr != S_OK || s.Int(0) != kApplicationId) return GDB_E_DAMAGED;
  *out = std::move(c);
  return S_OK;
}

HRESULT Connection::Create(const String& folder, std::shared_ptr<Connection>* out) {
  const String dbPath = folder + u"/" + kDatabaseFile;
  std::string native;
  HRESULT hr = NativeOf(dbPath, &native);
  if (FAILED(hr)) return hr;
  std::shared_ptr<Connection> c(new (std::nothrow) Connection());
  if (!c) return E_OUTOFMEMORY;
  c->folder_ = folder;
  if (FAILED(hr = TakeInUse(folder, &c->inUse_))) return hr;
  const int rc = sqlite3_open_v2(native.c_str(), &c->db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return ResultOf(c->db_ ? sqlite3_extended_errcode(c->db_) : rc);
  if (FAILED(hr = c->Configure())) return hr;
  // A rollback journal keeps the geodatabase one file between transactions, so a copy of the
  // folder is whole.
  if (FAILED(hr = c->Exec("PRAGMA journal_mode=DELETE"))) return hr;
  if (FAILED(hr = c->Exec("PRAGMA application_id=" + std::to_string(kApplicationId)))) return hr;
  if (FAILED(hr = c->Exec("PRAGMA user_version=" + std::to_string(kLayoutVersion)))) return hr;
  hr = c->InWriteTransaction([&] { return c->Exec(kCatalogue); });
  if (FAILED(hr)) return hr;
  *out = std::move(c);
  return S_OK;
}

HRESULT Connection::Exec(const std::string& sql) {
  if (!db_) return GDB_E_DISCONNECTED;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? S_OK : ResultOf(sqlite3_extended_errcode(db_));
}

HRESULT Connection::Begin() {
  if (!db_) return GDB_E_DISCONNECTED;
  if (inTransaction_) return GDB_E_TRANSACTION;
  HRESULT hr = Exec("BEGIN IMMEDIATE");
  if (SUCCEEDED(hr)) inTransaction_ = true;
  return hr;
}

HRESULT Connection::Commit() {
  if (!db_) return GDB_E_DISCONNECTED;
  if (!inTransaction_) return GDB_E_TRANSACTION;
  HRESULT hr = Exec("COMMIT");
  if (FAILED(hr)) {
    // Readers that outlast the busy timeout keep the commit out: give the changes up rather
    // than leave the write lock held.
    Rollback();
    return hr;
  }
  inTransaction_ = false;
  return S_OK;
}

HRESULT Connection::Rollback() {
  if (!db_) return GDB_E_DISCONNECTED;
  if (!inTransaction_) return GDB_E_TRANSACTION;
  inTransaction_ = false;
  if (sqlite3_get_autocommit(db_)) return S_OK;  // SQLite ended it already (after an I/O error)
  HRESULT hr = Exec("ROLLBACK");
  // DDL of this transaction is undone: what was read of the catalogue may be gone.
  classes_.clear();
  return hr;
}

HRESULT Connection::LoadClass(const String& name, std::shared_ptr<const ClassDef>* out) {
  HRESULT hr = Check();
  if (FAILED(hr)) return hr;
  Statement version;
  if (FAILED(hr = version.Prepare(db_, "PRAGMA schema_version"))) return hr;
  if (FAILED(hr = version.Step())) return hr;
  const int64_t v = hr == S_OK ? version.Int(0) : -1;
  // Another connection changed the schema (a field, an index): read the classes again.
  if (v != schemaVersion_) {
    classes_.clear();
    schemaVersion_ = v;
  }
  const std::u16string key = Key(name);
  auto it = classes_.find(key);
  if (it == classes_.end()) {
    std::shared_ptr<ClassDef> def;
    if (FAILED(hr = ReadClass(name, &def))) return hr;
    it = classes_.emplace(key, std::move(def)).first;
  }
  *out = it->second;
  return S_OK;
}

HRESULT Connection::ReadClass(const String& name, std::shared_ptr<ClassDef>* out) {
  Statement c;
  HRESULT hr = c.Prepare(db_,
                         "SELECT name, feature_type, shape_field, geometry_type, srs_code, srs_wkt, xmin, xmax, ymin, "
                         "ymax, config_keyword FROM gdb_classes WHERE name = ?");
  if (SUCCEEDED(hr)) hr = c.BindText(1, name);
  if (SUCCEEDED(hr)) hr = c.Step();
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) return GDB_E_NO_CLASS;
  auto def = std::make_shared<ClassDef>();
  def->name = c.Text(0);
  def->featureType = static_cast<LONG>(c.Int(1));
  def->shapeField = c.Text(2);
  def->shapeType = static_cast<kovoGeometryType>(c.Int(3));
  const double domain[4] = {c.IsNull(6) ? NAN : c.Double(6), c.IsNull(7) ? NAN : c.Double(7),
                            c.IsNull(8) ? NAN : c.Double(8), c.IsNull(9) ? NAN : c.Double(9)};
  if (!def->shapeField.IsEmpty()) {
    if (FAILED(hr = SpatialReferenceOf(static_cast<LONG>(c.Int(4)), c.Text(5), domain, def->spatialReference)))
      return hr;
  }
  def->configKeyword = c.Text(10);

  Statement f;
  hr = f.Prepare(db_,
                 "SELECT name, alias, type, length, precision, nullable, default_type, default_value FROM gdb_fields "
                 "WHERE class = ? ORDER BY position");
  if (SUCCEEDED(hr)) hr = f.BindText(1, def->name);
  if (FAILED(hr)) return hr;
  while ((hr = f.Step()) == S_OK) {
    FieldDef field;
    field.name = f.Text(0);
    field.alias = f.Text(1);
    field.type = static_cast<kovoFieldType>(f.Int(2));
    field.length = static_cast<LONG>(f.Int(3));
    field.precision = static_cast<LONG>(f.Int(4));
    field.nullable = f.Int(5) != 0;
    const auto vt = static_cast<VARTYPE>(f.Int(6));
    if (vt == VT_BSTR) {
      field.defaultValue = Variant(f.Text(7));
    } else if (vt != VT_EMPTY && !f.IsNull(7)) {
      Variant stored(f.Double(7));
      if (FAILED(VariantChangeType(&field.defaultValue, &stored, 0, vt))) field.defaultValue = Variant();
    }
    if (field.type == kovoFieldTypeOID) def->oidIndex = static_cast<LONG>(def->fields.size());
    def->fields.push_back(std::move(field));
  }
  if (FAILED(hr)) return hr;
  def->shapeIndex = def->Find(def->shapeField.c_str());
  if (FAILED(hr = BuildFieldsObject(def.get()))) return hr;
  *out = std::move(def);
  return S_OK;
}

}  // namespace gdb_detail

namespace geodatabase {
namespace {
std::atomic<DWORD> g_busyTimeoutMs{kGdbBusyTimeoutMs};
}
DWORD BusyTimeout() { return g_busyTimeoutMs.load(); }
ScopedBusyTimeout::ScopedBusyTimeout(DWORD ms) : previous_(g_busyTimeoutMs.exchange(ms)) {}
ScopedBusyTimeout::~ScopedBusyTimeout() { g_busyTimeoutMs.store(previous_); }
}  // namespace geodatabase
