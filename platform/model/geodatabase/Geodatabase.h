#pragma once
// The geodatabase of the object model: workspaces of feature classes with typed fields, rows,
// cursors, query filters, sorts and query definitions, stored in SQLite or PostgreSQL (see
// docs/STATUS_GDB.md for the layouts).
//
// Three workspace factories, one set of interfaces:
// - kFileGDBWorkspaceFactoryClass: a folder ("Status.gdb") holding one SQLite database;
// - kFolderWorkspaceFactoryClass: a plain folder whose classes are SQLite files in it
//   ("<class>.sqlite"), one database per class;
// - kConnectionFileWorkspaceFactoryClass: a PostgreSQL database named by a connection file of
//   ours (the password from a file only its owner can read, or from TESSIK_GDB_PASSWORD).
//
//   ComPtr<IWorkspaceFactory> f;  CreateObject(kFileGDBWorkspaceFactoryClass, &f);
//   ComPtr<IWorkspace> ws;        f->OpenFromFile(u"/data/cache/Status.gdb", 0, &ws);
//   ComPtr<IFeatureWorkspace> fw = ws.As<IFeatureWorkspace>();
//
// Several processes may use one geodatabase at once. Each statement waits for another
// connection's lock at most kGdbBusyTimeoutMs, then fails with GDB_E_BUSY; a read-modify-write
// belongs between ITransactions::StartTransaction (which takes the write lock at once) and
// CommitTransaction. Cursors read all their rows when they are made, so no read stays open.
//
// Values are bound, never spliced into SQL: a where clause holds "?" for each value added to
// its filter. Names of classes, fields and indexes are quoted in DDL and may not be empty or hold
// control characters.
//
// The fields, field and geometry definition objects are the record sets' (RecordSet.h). The
// workspace descriptions of DataSources.h answer the workspace interfaces too: they say what a
// layer's data source is without opening it.
#include "platform/model/recordset/RecordSet.h"

struct IPropertySet;

// Failures of the geodatabase objects (facility ITF).
constexpr HRESULT GDB_E_BUSY = static_cast<HRESULT>(0x80041B01u);            // locked by another connection past the busy timeout
constexpr HRESULT GDB_E_CONSTRAINT = static_cast<HRESULT>(0x80041B02u);      // a value the schema refuses (a text over its length)
constexpr HRESULT GDB_E_DISCONNECTED = static_cast<HRESULT>(0x80041B03u);    // the workspace was disconnected
constexpr HRESULT GDB_E_NO_GEODATABASE = static_cast<HRESULT>(0x80041B04u);  // no geodatabase at the path
constexpr HRESULT GDB_E_NO_CLASS = static_cast<HRESULT>(0x80041B05u);        // no class of that name
constexpr HRESULT GDB_E_EXISTS = static_cast<HRESULT>(0x80041B06u);          // the geodatabase or class exists already
constexpr HRESULT GDB_E_DAMAGED = static_cast<HRESULT>(0x80041B07u);         // not a geodatabase file, or a damaged one
constexpr HRESULT GDB_E_SQL = static_cast<HRESULT>(0x80041B08u);             // a clause SQLite cannot compile, or more than one statement
constexpr HRESULT GDB_E_TRANSACTION = static_cast<HRESULT>(0x80041B09u);     // a transaction call out of order
constexpr HRESULT GDB_E_CONNECTION = static_cast<HRESULT>(0x80041B0Au);      // the database server is unreachable or hung up

// How long a statement waits for another connection's lock (geodatabase::ScopedBusyTimeout
// changes it for connections opened meanwhile, in tests).
constexpr DWORD kGdbBusyTimeoutMs = 15000;
// String fields created without a length get this one.
constexpr LONG kGdbDefaultStringLength = 255;

enum kovoFeatureType : int32_t {
  kovoFTSimple = 1,
};

enum kovoWorkspaceType : int32_t {
  kovoFileSystemWorkspace = 0,
  kovoLocalDatabaseWorkspace = 1,  // a file geodatabase
  kovoRemoteDatabaseWorkspace = 2,
};

struct IUID;

struct IWorkspace;
struct IFeatureClass;
struct IIndex;
struct IQueryFilter;
struct IQueryDef;
struct IRowBuffer;
struct ITrackCancel;

// Names an object that can be opened.
QZ_INTERFACE(IName, IUnknown, "{4BA33331-D55F-11D1-8882-0000F877762D}")
  // The workspace (answering IWorkspace) the name stands for.
  virtual HRESULT Open(IUnknown** object) = 0;
};

QZ_INTERFACE(IWorkspaceName, IUnknown, "{F58D7B94-CB79-4CBE-B7D5-EC9F4FB9744D}")
  virtual HRESULT get_PathName(BSTR* path) = 0;
};

QZ_INTERFACE(IWorkspaceFactory, IUnknown, "{F173FC16-D63A-11D1-AA81-00C04FA33A15}")
  // Makes the geodatabase <parentDirectory>/<name> (".gdb" appended when the name lacks it,
  // in any case): built under a hidden name beside it and renamed into place, so it appears
  // whole or not at all. GDB_E_EXISTS when something has the name; E_INVALIDARG for an empty
  // name or one holding "/", "\", ".." or a control character. The connection properties and
  // the window are not used. The folder factory makes the folder <parentDirectory>/<name> (no
  // suffix); the connection-file factory makes nothing (E_NOTIMPL).
  virtual HRESULT Create(const OLECHAR* parentDirectory, const OLECHAR* name, IPropertySet* connectionProperties,
                         LONG parentWindow, IWorkspaceName** workspaceName) = 0;
  // GDB_E_NO_GEODATABASE when the path holds none; GDB_E_DAMAGED for a database that is not one
  // of ours; HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) while it is being deleted (after a
  // bounded wait). The folder factory opens an existing folder; the connection-file factory
  // connects to the server the file names (E_ACCESSDENIED for a refused login or a password file
  // others can read, GDB_E_CONNECTION for a server it cannot reach).
  virtual HRESULT OpenFromFile(const OLECHAR* path, LONG parentWindow, IWorkspace** workspace) = 0;
  virtual HRESULT IsWorkspace(const OLECHAR* path, VARIANT_BOOL* isWorkspace) = 0;
  // The factory's class id as a new UID.
  virtual HRESULT GetClassID(IUID** classId) = 0;
};

// A geodatabase being made: its classes can be built before anyone sees it.
QZ_INTERFACE(IWorkspaceFactoryStaging, IUnknown, "{42EEABC1-1701-4061-8213-3B159A73BEF0}")
  // An open workspace on a new geodatabase under a hidden name beside <parent>/<name>; Publish
  // puts it in place, Discard (or the last release) removes it.
  virtual HRESULT CreateStaged(const OLECHAR* parentDirectory, const OLECHAR* name, IWorkspace** staged) = 0;
};

// Answered by a staged workspace.
QZ_INTERFACE(IWorkspaceStaging, IUnknown, "{889F9315-F68D-439D-9FE8-E0C6EE609D37}")
  // Closes the staged workspace and renames its geodatabase into place. S_OK: ours is published;
  // S_FALSE: another geodatabase stood there first, ours was removed. Either way `published` is
  // that geodatabase, opened. The staged workspace is disconnected afterwards.
  virtual HRESULT Publish(IWorkspace** published) = 0;
  virtual HRESULT Discard() = 0;
};

QZ_INTERFACE(IWorkspace, IUnknown, "{D4803EE1-79F4-11D0-97FC-0080C7F79481}")
  // The geodatabase folder, the workspace folder or the connection file.
  virtual HRESULT get_PathName(BSTR* path) = 0;
  // The factory that opens workspaces of this kind; null (S_FALSE) when none is known.
  virtual HRESULT get_WorkspaceFactory(IWorkspaceFactory** factory) = 0;
  // What the workspace was opened with (a new copy); null (S_FALSE) when nothing.
  virtual HRESULT get_ConnectionProperties(IPropertySet** properties) = 0;
  virtual HRESULT get_Type(kovoWorkspaceType* type) = 0;
};

// SQL on the rows of a workspace's classes (not on folder workspaces: E_NOTIMPL).
QZ_INTERFACE(IWorkspaceSQL, IUnknown, "{4140DD57-98E1-4C50-809E-D065117599A5}")
  // Runs one statement (a second one after it is GDB_E_SQL) with the values for its "?" marks in
  // order, in a write transaction of its own unless the workspace is in one. changed (may be
  // null): the rows it inserted, updated or deleted. A value the schema refuses (a text over its
  // length) is GDB_E_CONSTRAINT; another connection's lock held past the busy timeout GDB_E_BUSY.
  // Class and field names are written unquoted (as where clauses do); schema changes belong to
  // the classes (CreateFeatureClass, AddField, IDataset::Delete), not here.
  virtual HRESULT ExecuteSQL(const OLECHAR* statement, LONG valueCount, const VARIANT* values, LONG* changed) = 0;
};

QZ_INTERFACE(IFeatureWorkspace, IUnknown, "{D9CAB491-3F69-11D1-B095-0000F8780820}")
  // Names match without regard to case; GDB_E_NO_CLASS when there is none.
  virtual HRESULT OpenFeatureClass(const OLECHAR* name, IFeatureClass** featureClass) = 0;
  // A class with the fields in their order (the order is the fields' positions). One object id
  // field and at most one geometry field, named by shapeFieldName, whose geometry definition
  // gives the shape type and spatial reference. Class ids are not used; the configuration
  // keyword is kept. GDB_E_EXISTS when a class has the name.
  virtual HRESULT CreateFeatureClass(const OLECHAR* name, IFields* fields, const GUID* classId,
                                     const GUID* extensionClassId, kovoFeatureType featureType,
                                     const OLECHAR* shapeFieldName, const OLECHAR* configKeyword,
                                     IFeatureClass** featureClass) = 0;
  // A new query definition over this workspace's classes.
  virtual HRESULT CreateQueryDef(IQueryDef** queryDef) = 0;
};

// Closes the workspace's connection; its classes, cursors and rows then fail with
// GDB_E_DISCONNECTED. A second call is S_OK.
QZ_INTERFACE(IWorkspaceDisconnect, IUnknown, "{588E5A0F-D09B-11D1-AA7C-00C04FA33A15}")
  virtual HRESULT Disconnect() = 0;
};

// One write transaction on the workspace's connection: StartTransaction takes the database's
// write lock at once (waiting for other writers up to the busy timeout), so what is read after it
// cannot change before CommitTransaction. Not nested (GDB_E_TRANSACTION).
QZ_INTERFACE(ITransactions, IUnknown, "{092E8BE2-A249-4548-89B6-FDE8D7D90922}")
  virtual HRESULT StartTransaction() = 0;
  virtual HRESULT CommitTransaction() = 0;
  virtual HRESULT AbortTransaction() = 0;
  virtual HRESULT InTransaction(VARIANT_BOOL* inTransaction) = 0;
};

// An attribute index: a name and the fields it covers.
QZ_INTERFACE(IIndex, IUnknown, "{ED3E91A8-101C-40BE-8914-2614D7D66B95}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Fields(IFields** fields) = 0;
  virtual HRESULT get_IsUnique(VARIANT_BOOL* unique) = 0;
};

QZ_INTERFACE(IIndexEdit, IUnknown, "{ADA95716-E6C3-450B-A46A-C7346504EE67}")
  virtual HRESULT put_Name(const OLECHAR* name) = 0;
  virtual HRESULT putref_Fields(IFields* fields) = 0;
  virtual HRESULT put_IsUnique(VARIANT_BOOL unique) = 0;
};

// A where clause with its values. The clause is SQL over the class's field names with "?" for
// each value, in order: `put_WhereClause(u"scale = ?"); AddValue(&scale);`. An empty clause
// selects every row.
QZ_INTERFACE(IQueryFilter, IUnknown, "{FDFEBD93-ED75-11D0-9A95-080009EC734B}")
  virtual HRESULT get_WhereClause(BSTR* clause) = 0;
  virtual HRESULT put_WhereClause(const OLECHAR* clause) = 0;
  // Appends a copy of the value for the next "?".
  virtual HRESULT AddValue(const VARIANT* value) = 0;
  virtual HRESULT ClearValues() = 0;
  virtual HRESULT get_ValueCount(LONG* count) = 0;
  virtual HRESULT get_Value(LONG index, VARIANT* value) = 0;
};

// The values of a row to insert, by field position. New buffers hold VT_EMPTY everywhere; a
// field left VT_EMPTY gets its default value (or null) when inserted, VT_NULL stores null.
QZ_INTERFACE(IRowBuffer, IUnknown, "{290E8EFE-D779-4830-AE78-426406B8A814}")
  virtual HRESULT get_Fields(IFields** fields) = 0;
  virtual HRESULT get_Value(LONG index, VARIANT* value) = 0;
  virtual HRESULT put_Value(LONG index, const VARIANT* value) = 0;
};

// The shape of a feature row or buffer: the value of its geometry field.
QZ_INTERFACE(IFeatureBuffer, IRowBuffer, "{8E9E15E4-A6D2-42F9-A2AB-34CCD57D8E2C}")
  // Null when the row has no shape.
  virtual HRESULT get_Shape(IGeometry** shape) = 0;
  // Holds the geometry itself (no copy); it is written when the row is inserted or updated.
  virtual HRESULT putref_Shape(IGeometry* shape) = 0;
};

// Rows go to the class one by one (without buffering) or, with buffering, all at Flush (in one
// transaction of their own unless the workspace is in one). Rows still buffered when the cursor
// goes are flushed then.
QZ_INTERFACE(IInsertCursor, IUnknown, "{090E3714-9231-4CBD-9BB8-D966F718A1E3}")
  // id: the new object id (VT_I4) without buffering, VT_EMPTY with it; may be null.
  virtual HRESULT InsertRow(IRowBuffer* buffer, VARIANT* id) = 0;
  virtual HRESULT Flush() = 0;
};

// Answered by update cursors, beside ICursor: changes the row NextRow gave last.
QZ_INTERFACE(IUpdateCursor, IUnknown, "{67B89976-3FCC-4095-A6A1-C7DE2A0ADBE7}")
  // Writes every value of the row (the current one) back.
  virtual HRESULT UpdateRow(IRow* row) = 0;
  virtual HRESULT DeleteRow() = 0;
};

// Rows with fields: every feature class is a table (the methods as IFeatureClass's), and what a
// table sort reads and row counts use.
QZ_INTERFACE(ITable, IUnknown, "{6BFF586C-76AC-47C8-B0A4-BBF1612F2A0B}")
  virtual HRESULT get_Fields(IFields** fields) = 0;
  virtual HRESULT FindField(const OLECHAR* name, LONG* position) = 0;
  // As IFeatureClass::Search.
  virtual HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) = 0;
  // The number of rows that match the filter (all without one).
  virtual HRESULT RowCount(IQueryFilter* filter, LONGLONG* count) = 0;
};

// Every feature class also answers IDatasetHelperOwner (DatasetHelper.h): the helper set on one
// class object is that object's own and is not stored in the geodatabase.
QZ_INTERFACE(IFeatureClass, IUnknown, "{AD34D5B8-A819-451D-95EC-DFB02C0C6A57}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  // The fields as the geodatabase holds them now (fields other connections added included).
  virtual HRESULT get_Fields(IFields** fields) = 0;
  // Position of the field, matched without regard to case: S_OK with the position, or S_FALSE
  // with -1 when the class has no such field.
  virtual HRESULT FindField(const OLECHAR* name, LONG* position) = 0;
  virtual HRESULT get_ShapeFieldName(BSTR* name) = 0;
  virtual HRESULT get_ShapeType(kovoGeometryType* type) = 0;
  // Appends the field to the class (in a transaction of its own unless the workspace is in one).
  // A field of that name and type that another connection added meanwhile makes it S_OK.
  virtual HRESULT AddField(IField* field) = 0;
  // S_OK also when an index of that name exists already.
  virtual HRESULT AddIndex(IIndex* index) = 0;
  // A new buffer answering IFeatureBuffer, sized to the fields.
  virtual HRESULT CreateFeatureBuffer(IFeatureBuffer** buffer) = 0;
  virtual HRESULT Insert(VARIANT_BOOL useBuffering, IInsertCursor** cursor) = 0;
  // The rows that match the filter (all without one), in object id order. Rows answer IRow and
  // IFeatureBuffer; recycling is accepted and makes no difference.
  virtual HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) = 0;
  // As Search; the cursor also answers IUpdateCursor.
  virtual HRESULT Update(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) = 0;
};

// The rows of a table in the order of one or more fields, read at Sort. Rows whose values are
// equal keep their object id order; a null comes before every value (after, descending); numbers
// sort by value, texts by their UTF-16 code units.
QZ_INTERFACE(ITableSort, IUnknown, "{2D0F935E-32F5-11D2-A06F-0000F8775BF9}")
  virtual HRESULT putref_Table(ITable* table) = 0;
  virtual HRESULT putref_QueryFilter(IQueryFilter* filter) = 0;
  // Field names separated by commas, first the one that decides first.
  virtual HRESULT put_Fields(const OLECHAR* fields) = 0;
  // Ascending unless set otherwise; E_INVALIDARG for a field not in the list.
  virtual HRESULT put_Ascending(const OLECHAR* field, VARIANT_BOOL ascending) = 0;
  // E_INVALIDARG without a table, a field list or for a field the table lacks; the cancel
  // tracker may be null.
  virtual HRESULT Sort(ITrackCancel* cancel) = 0;
  // The sorted rows (E_FAIL before a successful Sort).
  virtual HRESULT get_Rows(ICursor** rows) = 0;
};

// A SELECT over classes of one workspace: "SELECT <prefix> <subfields> FROM <tables> WHERE
// <where> <postfix>". Tables are class names separated by commas (each must exist; they are
// quoted as the database names them; of a folder workspace, whose classes are files of their
// own, one table only: more is E_INVALIDARG); the where clause takes "?" with values, as a query
// filter's. The statement may only read (GDB_E_SQL otherwise). Rows give values by position in
// the subfields' order; a column named as a field of the tables has that field's type.
QZ_INTERFACE(IQueryDef, IUnknown, "{56D1B31B-0B4C-4B18-82E2-753D196A0BF3}")
  virtual HRESULT put_Tables(const OLECHAR* tables) = 0;
  virtual HRESULT get_Tables(BSTR* tables) = 0;
  // "*" when not set.
  virtual HRESULT put_SubFields(const OLECHAR* subFields) = 0;
  virtual HRESULT get_SubFields(BSTR* subFields) = 0;
  virtual HRESULT put_WhereClause(const OLECHAR* clause) = 0;
  virtual HRESULT get_WhereClause(BSTR* clause) = 0;
  virtual HRESULT AddValue(const VARIANT* value) = 0;
  virtual HRESULT ClearValues() = 0;
  virtual HRESULT Evaluate(ICursor** cursor) = 0;
};

QZ_INTERFACE(IQueryDef2, IQueryDef, "{D825C680-72A9-4870-B71C-E3DA72A00EEE}")
  // Words between SELECT and the subfields ("DISTINCT").
  virtual HRESULT put_PrefixClause(const OLECHAR* prefix) = 0;
  virtual HRESULT get_PrefixClause(BSTR* prefix) = 0;
  // Words after the where clause ("ORDER BY StartTime DESC").
  virtual HRESULT put_PostfixClause(const OLECHAR* postfix) = 0;
  virtual HRESULT get_PostfixClause(BSTR* postfix) = 0;
};

constexpr CLSID kFileGDBWorkspaceFactoryClass = MakeGuid("{71FE75F0-EA0C-4406-873E-B7D53748AE7E}");  // "kovoDataSourcesGDB.FileGDBWorkspaceFactory"
constexpr CLSID kFolderWorkspaceFactoryClass = MakeGuid("{A06ADB96-D95C-11D1-AA81-00C04FA33A15}");  // "kovoDataSourcesFile.FolderWorkspaceFactory"
constexpr CLSID kConnectionFileWorkspaceFactoryClass = MakeGuid("{D9B4FA40-D6D9-11D1-AA81-00C04FA33A15}");  // "kovoDataSourcesGDB.ConnectionFileWorkspaceFactory"
constexpr CLSID kTableSortClass = MakeGuid("{2D0F935D-32F5-11D2-A06F-0000F8775BF9}");              // "kovoGeoDatabase.TableSort"
constexpr CLSID kAttributeIndexClass = MakeGuid("{826E2701-4DA6-11D1-8824-0000F877762D}");          // "kovoGeoDatabase.Index"
constexpr CLSID kQueryFilterClass = MakeGuid("{FDFEBD95-ED75-11D0-9A95-080009EC734B}");             // "kovoGeoDatabase.QueryFilter"

// The environment variable a connection file's password comes from when it names no password file.
constexpr const char* kGdbPasswordVariable = "TESSIK_GDB_PASSWORD";

namespace geodatabase {
// Deletes the geodatabase folder at path and everything in it, unless a workspace anywhere (this
// process or another) has it open: then E_FAIL and nothing is deleted. S_OK when nothing is at
// the path. Openers that come during the deletion find no geodatabase.
PLATFORM_API HRESULT DeleteFileGeodatabase(const OLECHAR* path);

PLATFORM_API DWORD BusyTimeout();
PLATFORM_API bool TransactionsOff();
// Test hook: connections opened while it lives wait `ms` for a lock instead.
class PLATFORM_API ScopedBusyTimeout {
 public:
  explicit ScopedBusyTimeout(DWORD ms);
  ~ScopedBusyTimeout();
  ScopedBusyTimeout(const ScopedBusyTimeout&) = delete;
  ScopedBusyTimeout& operator=(const ScopedBusyTimeout&) = delete;

 private:
  DWORD previous_;
};

// Test hook: while it lives, transactions of this process take no lock and every statement
// commits on its own, as a workspace without transactions would; it shows what they prevent.
class PLATFORM_API ScopedTransactionsOff {
 public:
  ScopedTransactionsOff();
  ~ScopedTransactionsOff();
  ScopedTransactionsOff(const ScopedTransactionsOff&) = delete;
  ScopedTransactionsOff& operator=(const ScopedTransactionsOff&) = delete;

 private:
  bool previous_;
};
}  // namespace geodatabase
