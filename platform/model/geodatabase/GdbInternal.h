#pragma once
// Pieces the geodatabase objects share: the SQLite connection of one workspace, its statements,
// the class definitions read from the catalogue, and the shape encoding. Not exported.
#include <sqlite3.h>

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

HRESULT ResultOf(int sqliteCode);
// Holds the folder's in-use file shared (any number of workspaces at once), waiting a moment
// while a deletion holds it. GDB_E_NO_GEODATABASE when the folder is gone.
HRESULT TakeInUse(const String& folder, HANDLE* out);
// A class, field or index name that DDL can carry quoted: not empty, no control character.
bool IsValidName(const String& name);
// "name" with its double quotes doubled.
std::string QuoteName(const String& name);

class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // One statement only: text after it (other than blanks) is GDB_E_SQL.
  HRESULT Prepare(sqlite3* db, const std::string& sql);
  HRESULT Bind(int index, const VARIANT& value);
  HRESULT BindText(int index, const String& text);
  HRESULT BindInt(int index, int64_t value);
  HRESULT BindDouble(int index, double value);
  HRESULT BindBlob(int index, const std::vector<uint8_t>& bytes);
  HRESULT BindNull(int index);
  int ParameterCount() const { return sqlite3_bind_parameter_count(stmt_); }
  // S_OK with a row, S_FALSE at the end, or the failure.
  HRESULT Step();
  // Runs to the end.
  HRESULT Run();
  sqlite3_stmt* Get() const { return stmt_; }

  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  double Double(int column) const { return sqlite3_column_double(stmt_, column); }
  String Text(int column) const;
  std::vector<uint8_t> Blob(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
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
  ComPtr<IFields> fieldsObject;  // the fields as objects, handed to callers and rows

  LONG Find(const OLECHAR* fieldName) const;
};

// One SQLite connection with the in-use handle of its folder. Every object a workspace hands out
// holds it; Close (Disconnect) makes them all fail with GDB_E_DISCONNECTED.
class Connection {
 public:
  ~Connection();

  // Opens the database of an existing geodatabase folder.
  static HRESULT Open(const String& folder, std::shared_ptr<Connection>* out);
  // Makes a new geodatabase database (catalogue included) in an empty folder.
  static HRESULT Create(const String& folder, std::shared_ptr<Connection>* out);

  std::recursive_mutex& Mutex() { return mutex_; }
  // GDB_E_DISCONNECTED once closed.
  HRESULT Check() const { return db_ ? S_OK : GDB_E_DISCONNECTED; }
  sqlite3* Db() const { return db_; }
  const String& Folder() const { return folder_; }
  void Close();

  HRESULT Exec(const std::string& sql);
  HRESULT Begin();
  HRESULT Commit();
  HRESULT Rollback();
  bool InTransaction() const { return inTransaction_; }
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

  // The class as the catalogue holds it now; GDB_E_NO_CLASS when there is none.
  HRESULT LoadClass(const String& name, std::shared_ptr<const ClassDef>* out);
  // Drops what was read of the catalogue (after this connection changed it).
  void ForgetClasses() { classes_.clear(); }

 private:
  Connection() = default;
  HRESULT Configure();
  HRESULT ReadClass(const String& name, std::shared_ptr<ClassDef>* out);

  std::recursive_mutex mutex_;
  sqlite3* db_ = nullptr;
  HANDLE inUse_ = nullptr;
  String folder_;
  bool inTransaction_ = false;
  int64_t schemaVersion_ = -1;
  std::map<std::u16string, std::shared_ptr<ClassDef>> classes_;  // by upper-case name
};

using ConnectionPtr = std::shared_ptr<Connection>;

// Shapes are stored as little-endian well-known binary: a polygon's rings, a point.
HRESULT EncodeShape(IGeometry* shape, kovoGeometryType fieldType, std::vector<uint8_t>* out);
HRESULT DecodeShape(const std::vector<uint8_t>& bytes, ISpatialReference* sr, IGeometry** out);

// The value converted to what a field of the type holds (VT_EMPTY and VT_NULL stay).
HRESULT ToFieldValue(const VARIANT& in, kovoFieldType type, Variant* out);

// The class object of an existing class (GDB_E_NO_CLASS when there is none).
HRESULT OpenClass(const ConnectionPtr& connection, const String& name, IFeatureClass** out);
// Creates the table and its catalogue rows in one transaction (the open one, if any).
HRESULT CreateClass(const ConnectionPtr& connection, const String& name, IFields* fields, const String& shapeFieldName,
                    const String& configKeyword, LONG featureType, IFeatureClass** out);

}  // namespace gdb_detail
