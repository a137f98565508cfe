#pragma once
// Pieces the geodatabase objects share: the database behind a workspace (SQLite or PostgreSQL),
// the connection that every object of one workspace holds, the class definitions read from the
// catalogue, and the shape encoding. Not exported.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/basekit/Variant.h"
#include "platform/model/geodatabase/Geodatabase.h"

namespace gdb_detail {

// The file names inside a geodatabase folder.
constexpr const OLECHAR* kDatabaseFile = u"geodatabase.sqlite";
// Held (without delete sharing) by every open workspace, so a deletion can tell it is in use.
constexpr const OLECHAR* kInUseFile = u"geodatabase.lock";
// A class of a folder workspace is "<name>.sqlite" with its in-use file "<name>.sqlite.lock".
constexpr const OLECHAR* kClassFileSuffix = u".sqlite";
constexpr const OLECHAR* kInUseSuffix = u".lock";

// Holds an in-use file shared (any number of holders at once), waiting a moment while a deletion
// or a creation holds it. GDB_E_NO_GEODATABASE when its folder is gone.
HRESULT TakeInUse(const String& inUsePath, HANDLE* out);
// Holds it alone, so nobody opens what it guards meanwhile; E_FAIL while someone holds it, S_FALSE
// when its folder is gone. `disposition` is CreateFileW's.
HRESULT HoldExclusive(const String& inUsePath, DWORD disposition, HANDLE* out);
// A class, field or index name that DDL can carry quoted and that cannot name a file outside a
// folder workspace: not empty, no control character, no "/", "\" or "..".
bool IsValidName(const String& name);

// A name in double quotes, its double quotes doubled.
std::string QuoteIdentifier(const std::string& utf8);

// One value going into or coming out of a statement.
struct Cell {
  enum Kind : uint8_t { kNull, kInt, kReal, kText, kBlob };
  Kind kind = kNull;
  int64_t i = 0;
  double d = 0;
  std::string bytes;  // UTF-8 text or blob bytes

  static Cell Int(int64_t v) {
    Cell c;
    c.kind = kInt;
    c.i = v;
    return c;
  }
  static Cell Real(double v) {
    Cell c;
    c.kind = kReal;
    c.d = v;
    return c;
  }
  static Cell Text(std::string utf8) {
    Cell c;
    c.kind = kText;
    c.bytes = std::move(utf8);
    return c;
  }
  static Cell Text(const String& text) { return Text(text.ToUtf8()); }
  static Cell Blob(std::vector<uint8_t> b) {
    Cell c;
    c.kind = kBlob;
    c.bytes.assign(b.begin(), b.end());
    return c;
  }
  bool IsNull() const { return kind == kNull; }
  // The number as a double (0 for text and null).
  double Number() const { return kind == kInt ? static_cast<double>(i) : kind == kReal ? d : 0; }
  String AsText() const { return String::FromUtf8(bytes); }
};

// A VARIANT as a statement value: numbers, texts, dates (as their OLE day), null.
HRESULT CellOf(const VARIANT& value, Cell* out);

struct Result {
  std::vector<std::string> columns;  // the names the database gives the result's columns
  std::vector<std::vector<Cell>> rows;
  int64_t changes = 0;  // rows an INSERT, UPDATE or DELETE changed
};

enum class Dialect { kSqlite, kPostgres };

// One connection to the store behind a workspace. The connection object serialises its use.
class Database {
 public:
  virtual ~Database() = default;
  virtual Dialect Kind() const = 0;
  virtual void Close() = 0;
  // One statement; each "?" outside quotes takes the next value. A second statement after it is
  // GDB_E_SQL. result may be null.
  virtual HRESULT Run(const std::string& sql, const std::vector<Cell>& values, Result* result) = 0;
  // As Run, refusing a statement that could change anything (query definitions).
  virtual HRESULT RunRead(const std::string& sql, const std::vector<Cell>& values, Result* result) = 0;
  // Statements of our own, without values (catalogue, pragmas).
  virtual HRESULT Script(const std::string& sql) = 0;
  // A write transaction that holds other writers off from its start, waiting for them up to the
  // busy timeout.
  virtual HRESULT Begin() = 0;
  virtual HRESULT Commit() = 0;
  virtual HRESULT Rollback() = 0;
  // Whether a transaction is open; the database may end one itself (SQLite after a full disk or
  // an I/O error).
  virtual bool InTransaction() const = 0;
  // A number that changes whenever any connection changes the schema.
  virtual HRESULT SchemaStamp(int64_t* stamp) = 0;
  // Called in the transaction of each change of the schema made through the catalogue.
  virtual HRESULT SchemaChanged() = 0;

  // A class or field name quoted as this database names the table or column.
  virtual std::string Ident(const String& name) const = 0;
  // Longest name this database keeps whole, in UTF-8 bytes.
  virtual size_t MaxNameBytes() const = 0;
  // The column type of a field with its constraints (length check, primary key); no name, no
  // NOT NULL, no default.
  virtual std::string ColumnType(kovoFieldType type, const std::string& quotedName, LONG length) const = 0;
  // The column that identifies a row of the class's table, and the hidden column a class without
  // an object id field gets for it (empty when the database has one of its own).
  virtual std::string RowIdColumn(const String& oidField) const = 0;
  virtual std::string HiddenRowIdColumn() const = 0;
  // The catalogue's tables (made by Create or a first open), and the names its class table gives
  // the four XY domain columns.
  virtual const char* CatalogueScript() const = 0;
  virtual const char* DomainColumns() const = 0;
};

struct FieldDef {
  String name;
  String alias;
  kovoFieldType type = kovoFieldTypeString;
  LONG length = 0;
  LONG precision = 0;
  bool nullable = true;
  Variant defaultValue;  // VT_EMPTY: none
};

struct ClassDef {
  String name;
  LONG featureType = kovoFTSimple;
  String shapeField;
  LONG shapeIndex = -1;
  kovoGeometryType shapeType = kovoGeometryNull;
  ComPtr<ISpatialReference> spatialReference;
  String configKeyword;
  std::vector<FieldDef> fields;
  LONG oidIndex = -1;
  std::string rowId;             // the column that identifies a row
  ComPtr<IFields> fieldsObject;  // the fields as objects, handed to callers and rows

  LONG Find(const OLECHAR* fieldName) const;
};

// What a PostgreSQL connection file names (docs/STATUS_GDB.md, "Enterprise geodatabases").
struct ServerSettings {
  std::string host, port, database, user, schema, sslmode;
  std::string passwordFile;  // absolute
};
// Reads and checks a connection file; E_INVALIDARG for an unknown key or a missing one.
HRESULT ReadConnectionFile(const String& path, ServerSettings* out);

// One connection to a store with, for an SQLite file, the in-use handle guarding it. Every object
// a workspace hands out holds it; Close (Disconnect) makes them all fail with GDB_E_DISCONNECTED.
class Connection {
 public:
  ~Connection();

  // Opens an existing geodatabase database file, holding `inUsePath` shared; `path` names the
  // workspace or class (the geodatabase folder, the class file).
  static HRESULT OpenFile(const String& path, const String& dbPath, const String& inUsePath,
                          std::shared_ptr<Connection>* out);
  // Makes a new geodatabase database file (catalogue included) where there is none; an empty
  // inUsePath takes no in-use file (a file nobody else can know of yet).
  static HRESULT CreateFile(const String& path, const String& dbPath, const String& inUsePath,
                            std::shared_ptr<Connection>* out);
  // Connects to the database a connection file names, making its schema and catalogue at the
  // first open.
  static HRESULT OpenServer(const String& connectionFile, std::shared_ptr<Connection>* out);

  // Opens the SQLite file of a closed connection again (in place, for every object holding it).
  HRESULT Reopen();

  std::recursive_mutex& Mutex() { return mutex_; }
  // GDB_E_DISCONNECTED once closed.
  HRESULT Check() const { return db_ ? S_OK : GDB_E_DISCONNECTED; }
  Database& Db() { return *db_; }
  Dialect Kind() const { return kind_; }
  // The geodatabase folder, class file or connection file.
  const String& Path() const { return path_; }
  void Close();

  HRESULT Run(const std::string& sql, const std::vector<Cell>& values, Result* result = nullptr);
  HRESULT Begin();
  HRESULT Commit();
  HRESULT Rollback();
  bool InTransaction() const { return inTransaction_; }
  // The caller's transaction is open here but the database ended it (rolled it back).
  bool TransactionEnded() const;
  // Runs body in the open transaction, or in one of its own (committed when body succeeds).
  template <class Body>
  HRESULT InWriteTransaction(Body body) {
    if (inTransaction_) return body();
    HRESULT hr = Begin();
    if (FAILED(hr)) return hr;
    hr = body();
    if (FAILED(hr)) {
      Rollback();
      return hr;
    }
    return Commit();
  }

  // Checks a name from a caller for this database (E_INVALIDARG).
  HRESULT CheckName(const String& name) const;
  // The class as the catalogue holds it now; GDB_E_NO_CLASS when there is none.
  HRESULT LoadClass(const String& name, std::shared_ptr<const ClassDef>* out);
  // Drops what was read of the catalogue (after this connection changed it).
  void ForgetClasses() { classes_.clear(); }

 private:
  Connection() = default;
  HRESULT ReadClass(const String& name, std::shared_ptr<ClassDef>* out);

  std::recursive_mutex mutex_;
  std::unique_ptr<Database> db_;
  Dialect kind_ = Dialect::kSqlite;
  HANDLE inUse_ = nullptr;
  String path_, dbPath_, inUsePath_;
  bool inTransaction_ = false;
  int64_t schemaStamp_ = -1;
  std::map<std::u16string, std::shared_ptr<ClassDef>> classes_;  // by name, ASCII letters upper-cased
};

using ConnectionPtr = std::shared_ptr<Connection>;

// The SQLite file at dbPath: opened (it must be one of ours) or created with its catalogue.
HRESULT OpenSqlite(const String& dbPath, bool create, std::unique_ptr<Database>* out);
HRESULT OpenPostgres(const ServerSettings& settings, std::unique_ptr<Database>* out);

// Shapes are stored as little-endian well-known binary: a polygon's rings, a point.
HRESULT EncodeShape(IGeometry* shape, kovoGeometryType fieldType, std::vector<uint8_t>* out);
HRESULT DecodeShape(const std::vector<uint8_t>& bytes, ISpatialReference* sr, IGeometry** out);

// The value converted to what a field of the type holds (VT_EMPTY and VT_NULL stay).
HRESULT ToFieldValue(const VARIANT& in, kovoFieldType type, Variant* out);
// A stored value as a field of the type hands it out (shapes in the class's spatial reference).
HRESULT FieldValueOf(const Cell& cell, kovoFieldType type, ISpatialReference* sr, Variant* out);
// The values of a query filter (or query definition) for its "?" marks.
HRESULT FilterValues(IQueryFilter* filter, std::string* clause, std::vector<Cell>* values);

// Deletes a class of a workspace; workspaces answer it for their classes' IDataset::Delete.
QZ_INTERFACE(IClassDeletion, IUnknown, "{3C4B7E21-8D6A-4F0E-9B52-71A6C0D4E8F3}")
  virtual HRESULT DeleteClass(const String& name) = 0;
  // The connection of the class (folder workspaces have one per class).
  virtual HRESULT ConnectionOf(const String& className, ConnectionPtr* out) = 0;
};

// The class object of an existing class (GDB_E_NO_CLASS when there is none); `workspace` is
// what its IDataset hands out.
HRESULT OpenClass(const ConnectionPtr& connection, IWorkspace* workspace, const String& name, IFeatureClass** out);
// Creates the table and its catalogue rows in one transaction (the open one, if any).
HRESULT CreateClass(const ConnectionPtr& connection, IWorkspace* workspace, const String& name, IFields* fields,
                    const String& shapeFieldName, const String& configKeyword, LONG featureType, IFeatureClass** out);
// Drops the class's table and catalogue rows in one transaction.
HRESULT DropClass(const ConnectionPtr& connection, const String& name);
// A new property set of "DATABASE" = path: what a workspace was opened from.
HRESULT PathProperties(const String& path, IPropertySet** properties);
using WorkspaceOpener = HRESULT (*)(const String& path, IWorkspace** out);
// A workspace name that opens the workspace at path.
HRESULT NewWorkspaceName(const String& path, WorkspaceOpener open, IWorkspaceName** out);
// A query definition over the classes of a workspace.
HRESULT NewQueryDef(IWorkspace* workspace, IQueryDef** out);

}  // namespace gdb_detail
