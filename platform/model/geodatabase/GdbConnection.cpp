// The connection every object of a workspace holds, the in-use files that guard SQLite files,
// statement values, and the catalogue of classes and fields.
#include <atomic>
#include <charconv>
#include <cmath>

#include "platform/basekit/File.h"
#include "platform/model/geodatabase/GdbInternal.h"
#include "platform/win/FileApi.h"
#include "platform/win/LastError.h"
#include "platform/win/Sleep.h"

namespace gdb_detail {

namespace {

// A deletion holds the in-use file for a moment; openers wait this long for it.
constexpr DWORD kInUseWaitMs = 5000;
// Added to the waited time after each pause. With 5000 ms allowed, the tries come at 0, 50 and so
// on up to 5000, which makes 101 tries at most.
constexpr DWORD kInUseRetryMs = 50;

// Folded as the catalogue's lookups fold (SQLite's lower() and NOCASE: ASCII only), never more,
// so two classes the database tells apart ("Étape", "étape") never share an entry.
std::u16string Key(const String& name) {
  // "Roads" and "ROADS" both give "ROADS", while "Étape" gives "ÉTAPE" and "étape" gives "éTAPE",
  // two different keys.
  std::u16string k = name.str();
  for (char16_t& c : k)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return k;
}

// Both settings hold for the whole process, not for one connection or thread, and are atomic
// because connections on different threads may read them while a scope changes them.
std::atomic<DWORD> g_busyTimeoutMs{kGdbBusyTimeoutMs};
std::atomic<bool> g_transactionsOff{false};

// Tries the sources in order of precision: the code, then the WKT text, then an unknown system. A
// class whose reference cannot be recognised therefore still loads.
HRESULT SpatialReferenceOf(LONG code, const String& wkt, const double domain[4], ComPtr<ISpatialReference>& out) {
  ComPtr<ISpatialReferenceFactory> factory;
  HRESULT hr = CreateObject(kSpatialReferenceEnvironmentClass, &factory);
  if (FAILED(hr)) return hr;
  // A code of 0 or less is turned into a failure here so that the WKT step below takes over.
  hr = code > 0 ? factory->CreateSpatialReference(code, out.ReleaseAndGetAddressOf()) : E_INVALIDARG;
  if (FAILED(hr) && !wkt.IsEmpty()) hr = factory->CreateSpatialReferenceFromWkt(wkt.c_str(), out.ReleaseAndGetAddressOf());
  if (FAILED(hr)) hr = factory->CreateUnknownCoordinateSystem(out.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  // ReadClass passes NAN for a column that is null, so one missing bound leaves the reference with
  // the domain the factory gave it.
  if (std::isfinite(domain[0]) && std::isfinite(domain[1]) && std::isfinite(domain[2]) && std::isfinite(domain[3]))
    out->SetDomain(domain[0], domain[1], domain[2], domain[3]);
  return S_OK;
}

// Turns the finished field list into the COM object clients see. It reads shapeIndex, shapeType
// and spatialReference, so ReadClass has to set these first. fieldsObject is assigned at the end,
// so a failure leaves no half-built list in the definition.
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
    // The geometry definition goes to the shape field alone. A class without one has shapeIndex
    // -1, which no i equals.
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

// A stored default: SQLite keeps numbers as numbers, PostgreSQL's catalogue keeps them as text.
Variant DefaultOf(const Cell& cell, VARTYPE vt) {
  if (vt == VT_EMPTY || cell.IsNull()) return Variant();
  if (vt == VT_BSTR) return Variant(cell.AsText());
  double d = cell.Number();
  if (cell.kind == Cell::kText) {
    // The text "2.5" becomes the number 2.5 whatever the locale, as from_chars takes a point as
    // the decimal sign. Text that does not begin with a number gives an empty default, not an
    // error.
    const auto r = std::from_chars(cell.bytes.data(), cell.bytes.data() + cell.bytes.size(), d);
    if (r.ec != std::errc()) return Variant();
  }
  Variant stored(d), out;
  // Brings the number to the stored default type. A value that does not fit that type also ends as
  // no default.
  if (FAILED(VariantChangeType(&out, &stored, 0, vt))) return Variant();
  return out;
}

}  // namespace

// ---- in-use files and names -----------------------------------------------------------------

HRESULT TakeInUse(const String& path, HANDLE* out) {
  // Takes a shared hold on the in-use file, waiting out a holder that shares nothing with readers.
  // Errors other than a sharing violation end the loop at once, since waiting would not cure them.
  for (DWORD waited = 0;; waited += kInUseRetryMs) {
    // Sharing reads and writes lets many openers hold the file together; leaving out
    // FILE_SHARE_DELETE keeps it from being deleted meanwhile.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *out = h;
      return S_OK;
    }
    const DWORD e = GetLastError();
    // OPEN_ALWAYS creates a missing file, so a not-found error here means that the folder itself
    // is gone.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return GDB_E_NO_GEODATABASE;
    if (e != ERROR_SHARING_VIOLATION) return HRESULT_FROM_WIN32(e);
    if (waited >= kInUseWaitMs) return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    Sleep(kInUseRetryMs);
  }
}

// The counterpart of TakeInUse: it shares neither reading nor writing, so it fails while an opener
// has the file, and openers wait while it is held. FILE_SHARE_DELETE lets the file be removed
// under the open handle.
HRESULT HoldExclusive(const String& path, DWORD disposition, HANDLE* out) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, disposition, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    // S_FALSE means there was nothing to hold, and out is not written. Callers have to test for
    // S_OK, as SUCCEEDED would accept this case too. A file in use gives E_FAIL at once, without
    // waiting.
    return e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND ? S_FALSE : E_FAIL;
  }
  *out = h;
  return S_OK;
}

bool IsValidName(const String& name) {
  // Separators and ".." are refused, so a name cannot lead out of its folder when it is used as
  // part of a path.
  if (name.IsEmpty() || name.Find(u'/') >= 0 || name.Find(u'\\') >= 0 || name.Find(u"..") >= 0) return false;
  for (OLECHAR c : name.str())
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string QuoteIdentifier(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    // A quote inside the name is doubled, as SQL requires: a"b becomes "a""b". Without it the name
    // would end at its own quote.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Returns the index of the first match without regard to case, or -1 for null or an unknown name.
// ReadClass uses it to turn the shape field's name into shapeIndex.
LONG ClassDef::Find(const OLECHAR* fieldName) const {
  if (!fieldName) return -1;
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name.EqualsNoCase(fieldName)) return static_cast<LONG>(i);
  return -1;
}

// ---- values ---------------------------------------------------------------------------------

HRESULT CellOf(const VARIANT& value, Cell* out) {
  switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
      *out = Cell();
      return S_OK;
    case VT_BOOL:
      *out = Cell::Int(value.boolVal ? 1 : 0);
      return S_OK;
    case VT_UI1:
      *out = Cell::Int(value.bVal);
      return S_OK;
    case VT_I2:
      *out = Cell::Int(value.iVal);
      return S_OK;
    case VT_I4:
      *out = Cell::Int(value.lVal);
      return S_OK;
    case VT_UI4:
      *out = Cell::Int(value.ulVal);
      // The cell's integer is 64 bits wide, so 4294967295 stays positive.
      return S_OK;
    case VT_I8:
      *out = Cell::Int(value.llVal);
      return S_OK;
    case VT_R4:
      *out = Cell::Real(value.fltVal);
      return S_OK;
    case VT_R8:
      *out = Cell::Real(value.dblVal);
      return S_OK;
    case VT_DATE:
      *out = Cell::Real(value.date);
      return S_OK;
    case VT_BSTR:
      *out = Cell::Text(value.bstrVal ? String(value.bstrVal, SysStringLen(value.bstrVal)) : String());
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT FieldValueOf(const Cell& cell, kovoFieldType type, ISpatialReference* sr, Variant* out) {
  if (cell.IsNull()) {
    *out = Variant::Null();
    return S_OK;
  }
  switch (type) {
    // Integer cells are read from i directly, since Number() gives a double and a double cannot
    // hold every integer above 2^53: 9007199254740993 would come back as 9007199254740992. Cells
    // of another kind go through the double and lose their fraction, 2.9 giving 2.
    case kovoFieldTypeSmallInteger:
      *out = Variant(static_cast<SHORT>(cell.kind == Cell::kInt ? cell.i : static_cast<int64_t>(cell.Number())));
      return S_OK;
    case kovoFieldTypeInteger:
    case kovoFieldTypeOID:
      *out = Variant(static_cast<LONG>(cell.kind == Cell::kInt ? cell.i : static_cast<int64_t>(cell.Number())));
      return S_OK;
    case kovoFieldTypeBigInteger:
      *out = Variant(static_cast<LONGLONG>(cell.kind == Cell::kInt ? cell.i : static_cast<int64_t>(cell.Number())));
      return S_OK;
    case kovoFieldTypeSingle:
      *out = Variant(static_cast<float>(cell.Number()));
      return S_OK;
    case kovoFieldTypeDouble:
      *out = Variant(cell.Number());
      return S_OK;
    case kovoFieldTypeDate:
      *out = Variant::FromDate(cell.Number());
      return S_OK;
    // The bytes are decoded into a new geometry with the given spatial reference. A shape that
    // cannot be decoded fails the call and leaves out as it was.
    case kovoFieldTypeGeometry: {
      ComPtr<IGeometry> g;
      HRESULT hr = DecodeShape(std::vector<uint8_t>(cell.bytes.begin(), cell.bytes.end()), sr, &g);
      if (FAILED(hr)) return hr;
      *out = Variant(static_cast<IUnknown*>(g.Get()));
      return S_OK;
    }
    default:
      *out = Variant(cell.AsText());
      return S_OK;
  }
}

HRESULT FilterValues(IQueryFilter* filter, std::string* clause, std::vector<Cell>* values) {
  // Cleared first, so a null filter means no clause and no values, even when the caller reuses its
  // variables.
  clause->clear();
  values->clear();
  if (!filter) return S_OK;
  BString text;
  LONG count = 0;
  HRESULT hr;
  if (FAILED(hr = filter->get_WhereClause(&text)) || FAILED(hr = filter->get_ValueCount(&count))) return hr;
  *clause = text.ToString().ToUtf8();
  // Values are collected in index order and kept apart from the clause text, ready to be bound. A
  // value CellOf cannot map fails the whole call, with the clause and the earlier values already
  // in the outputs.
  for (LONG i = 0; i < count; ++i) {
    Variant v;
    Cell c;
    if (FAILED(hr = filter->get_Value(i, &v)) || FAILED(hr = CellOf(v, &c))) return hr;
    values->push_back(std::move(c));
  }
  return S_OK;
}

// ---- the connection -------------------------------------------------------------------------

Connection::~Connection() { Close(); }

// Ends the connection from any state, a half-opened or already closed one included, as each part
// is tested first. The destructor and a failed Reopen rely on that; the latter calls it with the
// lock held, which is why the mutex is recursive.
void Connection::Close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (db_) {
    db_->Close();
    db_.reset();
  }
  inTransaction_ = false;
  classes_.clear();
  // The in-use file goes only after the database is closed: a deletion may follow at once.
  if (inUse_) {
    CloseHandle(inUse_);
    inUse_ = nullptr;
  }
}

HRESULT Connection::OpenFile(const String& path, const String& dbPath, const String& inUsePath,
                             std::shared_ptr<Connection>* out) {
  // Asked before the in-use file is touched, because TakeInUse would otherwise create one beside a
  // database that does not exist.
  if (!File::IsFile(dbPath.c_str())) return GDB_E_NO_GEODATABASE;
  std::shared_ptr<Connection> c(new (std::nothrow) Connection());
  if (!c) return E_OUTOFMEMORY;
  c->path_ = path;
  c->dbPath_ = dbPath;
  c->inUsePath_ = inUsePath;
  HRESULT hr = c->Reopen();
  if (FAILED(hr)) return hr;
  *out = std::move(c);
  return S_OK;
}

HRESULT Connection::Reopen() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Reopen is for a closed SQLite connection: a second open would overwrite the in-use handle, and
  // server connections have no in-use file to take.
  if (db_ || kind_ != Dialect::kSqlite) return E_UNEXPECTED;
  HRESULT hr = TakeInUse(inUsePath_, &inUse_);
  // Gone while we waited for the in-use file (deleted meanwhile).
  if (SUCCEEDED(hr) && !File::IsFile(dbPath_.c_str())) hr = GDB_E_NO_GEODATABASE;
  if (SUCCEEDED(hr)) hr = OpenSqlite(dbPath_, false, &db_);
  // Gives back the in-use file when a later step failed, so the connection does not block a
  // deletion and Reopen can be tried again.
  if (FAILED(hr)) Close();
  return hr;
}

HRESULT Connection::CreateFile(const String& path, const String& dbPath, const String& inUsePath,
                               std::shared_ptr<Connection>* out) {
  std::shared_ptr<Connection> c(new (std::nothrow) Connection());
  if (!c) return E_OUTOFMEMORY;
  c->path_ = path;
  c->dbPath_ = dbPath;
  c->inUsePath_ = inUsePath;
  // An empty path means the new database goes without an in-use file. On the failures below, c is
  // destroyed and its Close releases whatever was taken.
  HRESULT hr = inUsePath.IsEmpty() ? S_OK : TakeInUse(inUsePath, &c->inUse_);
  if (FAILED(hr)) return hr;
  // Asked with the in-use file held, so a deletion that was holding it has let go by now. An
  // existing database is refused, not opened.
  if (File::Exists(dbPath.c_str())) return GDB_E_EXISTS;
  if (FAILED(hr = OpenSqlite(dbPath, true, &c->db_))) return hr;
  *out = std::move(c);
  return S_OK;
}

HRESULT Connection::OpenServer(const String& connectionFile, std::shared_ptr<Connection>* out) {
  ServerSettings settings;
  HRESULT hr = ReadConnectionFile(connectionFile, &settings);
  if (FAILED(hr)) return hr;
  std::shared_ptr<Connection> c(new (std::nothrow) Connection());
  if (!c) return E_OUTOFMEMORY;
  c->path_ = connectionFile;
  // Marks the connection before it opens, so that Reopen refuses it later.
  c->kind_ = Dialect::kPostgres;
  if (FAILED(hr = OpenPostgres(settings, &c->db_))) return hr;
  *out = std::move(c);
  return S_OK;
}

HRESULT Connection::Run(const std::string& sql, const std::vector<Cell>& values, Result* result) {
  HRESULT hr = Check();
  if (FAILED(hr)) return hr;
  // Statements after it would each be committed alone, out of the caller's reach.
  if (TransactionEnded()) return GDB_E_TRANSACTION;
  return db_->Run(sql, values, result);
}

// True when the caller still believes in a transaction that the database has already ended. It is
// not asked of the database while transactions are off, since Begin then started none there.
// Callers make sure first that db_ is set.
bool Connection::TransactionEnded() const {
  return inTransaction_ && !geodatabase::TransactionsOff() && !db_->InTransaction();
}

HRESULT Connection::Begin() {
  if (!db_) return GDB_E_DISCONNECTED;
  if (inTransaction_) return GDB_E_TRANSACTION;
  // With transactions off, just the flag is set, so the pairing of Begin with Commit or Rollback
  // is still checked while statements take effect one by one.
  HRESULT hr = geodatabase::TransactionsOff() ? S_OK : db_->Begin();
  if (SUCCEEDED(hr)) inTransaction_ = true;
  return hr;
}

HRESULT Connection::Commit() {
  if (!db_) return GDB_E_DISCONNECTED;
  if (!inTransaction_) return GDB_E_TRANSACTION;
  if (geodatabase::TransactionsOff()) {
    inTransaction_ = false;
    return S_OK;
  }
  if (TransactionEnded()) {
    // Nothing of it is left to commit.
    inTransaction_ = false;
    // Definitions read inside the lost transaction may describe changes that were undone with it.
    classes_.clear();
    return GDB_E_TRANSACTION;
  }
  HRESULT hr = db_->Commit();
  if (FAILED(hr)) {
    // Readers that outlast the busy timeout keep the commit out: give the changes up rather
    // than leave the write lock held.
    Rollback();
    return hr;
  }
  // Cleared after the commit succeeded, not before: the Rollback above returns early when the flag
  // is down.
  inTransaction_ = false;
  return S_OK;
}

HRESULT Connection::Rollback() {
  if (!db_) return GDB_E_DISCONNECTED;
  if (!inTransaction_) return GDB_E_TRANSACTION;
  // Lowered before the database is asked, so a failed rollback does not leave the connection
  // refusing the next Begin.
  inTransaction_ = false;
  // The cached classes stay here, as no change was undone.
  if (geodatabase::TransactionsOff()) return S_OK;
  HRESULT hr = db_->Rollback();
  // DDL of this transaction is undone: what was read of the catalogue may be gone.
  classes_.clear();
  return hr;
}

HRESULT Connection::CheckName(const String& name) const {
  if (!IsValidName(name)) return E_INVALIDARG;
  // The limit counts UTF-8 bytes, not characters: "é" takes two. Without an open database the
  // limit is unknown and is not checked.
  if (db_ && name.ToUtf8().size() > db_->MaxNameBytes()) return E_INVALIDARG;
  return S_OK;
}

// Serves class definitions from a cache that lasts as long as the schema stamp stays the same.
// Callers share the definition as read-only, and one they hold outlives the clearing of the cache.
// A failed read is not stored, so a class created later is found.
HRESULT Connection::LoadClass(const String& name, std::shared_ptr<const ClassDef>* out) {
  HRESULT hr = Check();
  if (FAILED(hr)) return hr;
  int64_t stamp = -1;
  if (FAILED(hr = db_->SchemaStamp(&stamp))) return hr;
  // Another connection changed the schema (a field, an index): read the classes again.
  if (stamp != schemaStamp_) {
    classes_.clear();
    schemaStamp_ = stamp;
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

// Builds a definition from two catalogue queries, the class row and then its field rows. The order
// counts: fields before indexes, indexes before the COM object. out is written at the end, so a
// failure shows no partial class.
HRESULT Connection::ReadClass(const String& name, std::shared_ptr<ClassDef>* out) {
  Result c;
  HRESULT hr = db_->Run(std::string("SELECT name, feature_type, shape_field, geometry_type, srs_code, srs_wkt, ") +
                            db_->DomainColumns() + ", config_keyword FROM gdb_classes WHERE lower(name) = lower(?)",
                        {Cell::Text(name)}, &c);
  if (FAILED(hr)) return hr;
  if (c.rows.empty()) return GDB_E_NO_CLASS;
  const std::vector<Cell>& row = c.rows[0];
  auto def = std::make_shared<ClassDef>();
  def->name = row[0].AsText();
  def->featureType = static_cast<LONG>(row[1].i);
  def->shapeField = row[2].AsText();
  def->shapeType = static_cast<kovoGeometryType>(row[3].i);
  double domain[4];
  // DomainColumns has to name exactly four columns: they are read at 6 to 9, after the six named
  // before them, and config_keyword is expected at 10.
  for (int k = 0; k < 4; ++k) domain[k] = row[6 + k].IsNull() ? NAN : row[6 + k].Number();
  if (!def->shapeField.IsEmpty()) {
    if (FAILED(hr = SpatialReferenceOf(static_cast<LONG>(row[4].i), row[5].AsText(), domain, def->spatialReference)))
      return hr;
  }
  def->configKeyword = row[10].AsText();

  Result f;
  // Binds the stored spelling, not the caller's, because this comparison does not fold case as the
  // first query does. The order by position makes the vector index the field index.
  hr = db_->Run(
      "SELECT name, alias, type, length, precision, nullable, default_type, default_value FROM gdb_fields "
      "WHERE class = ? ORDER BY position",
      {Cell::Text(def->name)}, &f);
  if (FAILED(hr)) return hr;
  for (const std::vector<Cell>& r : f.rows) {
    FieldDef field;
    field.name = r[0].AsText();
    field.alias = r[1].AsText();
    field.type = static_cast<kovoFieldType>(r[2].i);
    field.length = static_cast<LONG>(r[3].i);
    field.precision = static_cast<LONG>(r[4].i);
    field.nullable = r[5].i != 0;
    field.defaultValue = DefaultOf(r[7], static_cast<VARTYPE>(r[6].i));
    // Taken before the push, when the size equals the index the field is about to get.
    if (field.type == kovoFieldTypeOID) def->oidIndex = static_cast<LONG>(def->fields.size());
    def->fields.push_back(std::move(field));
  }
  def->shapeIndex = def->Find(def->shapeField.c_str());
  // A class without an object id field passes an empty name and leaves the choice of row id column
  // to the database.
  def->rowId = db_->RowIdColumn(def->oidIndex >= 0 ? def->fields[static_cast<size_t>(def->oidIndex)].name : String());
  if (FAILED(hr = BuildFieldsObject(def.get()))) return hr;
  *out = std::move(def);
  return S_OK;
}

}  // namespace gdb_detail

namespace geodatabase {
DWORD BusyTimeout() { return gdb_detail::g_busyTimeoutMs.load(); }
// The exchange sets the new timeout and remembers the old in one step. Nested scopes have to end
// in reverse order: with 100 outside and 0 inside, the inner end restores 100 and the outer end
// the value before both.
ScopedBusyTimeout::ScopedBusyTimeout(DWORD ms) : previous_(gdb_detail::g_busyTimeoutMs.exchange(ms)) {}
ScopedBusyTimeout::~ScopedBusyTimeout() { gdb_detail::g_busyTimeoutMs.store(previous_); }

// Begin, Commit and Rollback each read this anew, so a scope has to span whole transactions.
bool TransactionsOff() { return gdb_detail::g_transactionsOff.load(); }
// Remembers the former state instead of assuming false, so an inner scope that ends does not turn
// transactions on for the outer one.
ScopedTransactionsOff::ScopedTransactionsOff() : previous_(gdb_detail::g_transactionsOff.exchange(true)) {}
ScopedTransactionsOff::~ScopedTransactionsOff() { gdb_detail::g_transactionsOff.store(previous_); }
}  // namespace geodatabase
