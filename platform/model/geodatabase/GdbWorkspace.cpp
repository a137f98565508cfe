// The workspaces of one connection (file geodatabases, staged ones included, and enterprise
// geodatabases through connection files), their factories and names, and the deletion of a
// geodatabase folder.
//
// A geodatabase folder is made under a hidden name beside its final one and renamed into place,
// so it appears whole or not at all. Every open workspace holds the folder's in-use file without
// delete sharing; a deletion takes that file exclusively first, so it fails while anyone has the
// geodatabase open instead of pulling the database from under them.
#include <algorithm>

#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/Guid.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/array/UID.h"
#include "platform/model/geodatabase/GdbInternal.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/win/FileApi.h"
#include "platform/win/FileApiInternal.h"
#include "platform/win/LastError.h"

namespace gdb_detail {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// name with ".gdb" when it lacks it in any case; E_INVALIDARG for a name that could leave its
// folder or that DDL and file names cannot carry.
HRESULT GeodatabaseName(const OLECHAR* name, String* out) {
  if (!name) return E_POINTER;
  String n(name);
  if (!IsValidName(n) || n.Find(u'/') >= 0 || n.Find(u'\\') >= 0 || n.Find(u"..") >= 0) return E_INVALIDARG;
  const LONG len = n.GetLength();
  // "Status" becomes "Status.gdb", while "STATUS.GDB" stays as it is. The length test comes first
  // so that Mid never gets a negative start.
  if (len < 4 || !n.Mid(len - 4).EqualsNoCase(u".gdb")) n += u".gdb";
  *out = n;
  return S_OK;
}

// The entry of the database file SQLite made in the folder, on disk before the folder is
// published under its name.
void SyncFolderEntries(const String& folder) {
  std::string native;
  if (platform::detail::NativePath((folder + u"/" + kDatabaseFile).c_str(), &native))
    platform::detail::SyncFolderOf(native);
}

// Removes a folder nobody has open (a staging or deleted folder left by a killed process). One
// without an in-use file may be a staging folder whose creator is about to take it: it stays.
void RemoveUnheld(const String& folder) {
  HANDLE h = nullptr;
  // OPEN_EXISTING keeps the probe from creating the file it looks for. The exclusive handle is
  // closed only after the deletion, so nobody can open the folder halfway through.
  if (HoldExclusive(folder + u"/" + kInUseFile, OPEN_EXISTING, &h) != S_OK) return;
  File::DeleteDirectory(folder.c_str());
  CloseHandle(h);
}

// Hidden siblings of <parent>/<name> that a killed creator or deleter left behind.
void SweepLeftovers(const String& parent, const String& name) {
  // For "Status.gdb" the pattern is ".Status.gdb.*", which fits the names HiddenSibling makes; a
  // change to one needs the same change to the other.
  DirectoryCursor c(parent.c_str(), (u"." + name + u".*").c_str(), DirectoryCursor::kFolders | DirectoryCursor::kHidden);
  while (c.Next()) {
    if (c.GetName().EndsWith(u".tmp") || c.GetName().EndsWith(u".del")) RemoveUnheld(c.GetPath());
  }
}

// Gives names such as ".Status.gdb.1a2b3c4d.tmp". The random part keeps simultaneous creators
// apart, and staying in the same parent lets the later move be a plain rename.
String HiddenSibling(const String& parent, const String& name, const OLECHAR* suffix) {
  return FileSystemPath(parent).Append(u"." + name + u"." + NewUuidString(false).Left(8) + suffix).GetPath();
}

// Call it straight after the failing call, before another one changes the last error. A last error
// of 0 becomes E_FAIL, since HRESULT_FROM_WIN32(0) would be S_OK.
HRESULT LastFileError() {
  const DWORD e = GetLastError();
  return e ? HRESULT_FROM_WIN32(e) : E_FAIL;
}

// ---- workspaces -----------------------------------------------------------------------------

}  // namespace

HRESULT PathProperties(const String& path, IPropertySet** properties) {
  if (!properties) return E_POINTER;
  *properties = nullptr;
  ComPtr<IPropertySet> set;
  HRESULT hr = CreateObject(CLSID_PropertySet, &set);
  if (FAILED(hr)) return hr;
  BString name(u"DATABASE");
  VARIANT value;
  value.vt = VT_BSTR;
  value.bstrVal = path.AllocSysString();
  if (!value.bstrVal) return E_OUTOFMEMORY;
  hr = set->SetProperty(name, value);
  // The string allocated above belongs to value, so it is freed here before the result is tested,
  // on success and failure alike.
  VariantClear(&value);
  if (FAILED(hr)) return hr;
  return OutNew(std::move(set), properties);
}

namespace {

// What opened and staged workspaces share: each call is passed on to the one connection in c_.
// Init must come first, as the methods use c_ without testing it. More adds interfaces for a
// derived class.
template <class... More>
class WorkspaceBase : public ComObject<IWorkspace, IFeatureWorkspace, IWorkspaceDisconnect, ITransactions, IWorkspaceSQL,
                                       IClassDeletion, More...> {
 public:
  void Init(ConnectionPtr c) { c_ = std::move(c); }

  HRESULT get_PathName(BSTR* path) override { return OutText(c_->Path().view(), path); }
  HRESULT get_WorkspaceFactory(IWorkspaceFactory** factory) override {
    if (!factory) return E_POINTER;
    return CreateObject(c_->Kind() == Dialect::kPostgres ? kConnectionFileWorkspaceFactoryClass
                                                         : kFileGDBWorkspaceFactoryClass,
                        factory);
  }
  // The path it was opened from (the folder, the connection file), as "DATABASE".
  HRESULT get_ConnectionProperties(IPropertySet** properties) override {
    return PathProperties(c_->Path(), properties);
  }
  HRESULT get_Type(kovoWorkspaceType* type) override {
    return OutValue(c_->Kind() == Dialect::kPostgres ? kovoRemoteDatabaseWorkspace : kovoLocalDatabaseWorkspace, type);
  }

  HRESULT OpenFeatureClass(const OLECHAR* name, IFeatureClass** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!name) return E_INVALIDARG;
    return OpenClass(c_, Self(), name, out);
  }
  HRESULT CreateFeatureClass(const OLECHAR* name, IFields* fields, const GUID*, const GUID*, kovoFeatureType type,
                             const OLECHAR* shapeFieldName, const OLECHAR* configKeyword, IFeatureClass** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!name) return E_INVALIDARG;
    return CreateClass(c_, Self(), name, fields, String(shapeFieldName), String(configKeyword), type, out);
  }
  HRESULT CreateQueryDef(IQueryDef** out) override { return NewQueryDef(Self(), out); }

  // The connection is shared with the classes opened through this workspace, so closing it cuts
  // them off too.
  HRESULT Disconnect() override {
    c_->Close();
    return S_OK;
  }

  // The mutex belongs to the connection, so everything that shares the connection takes turns. It
  // is recursive: a thread that already holds it can come in again.
  HRESULT StartTransaction() override {
    Lock lock(c_->Mutex());
    return c_->Begin();
  }
  HRESULT CommitTransaction() override {
    Lock lock(c_->Mutex());
    return c_->Commit();
  }
  HRESULT AbortTransaction() override {
    Lock lock(c_->Mutex());
    return c_->Rollback();
  }
  HRESULT InTransaction(VARIANT_BOOL* in) override {
    Lock lock(c_->Mutex());
    return OutBool(c_->InTransaction(), in);
  }

  HRESULT ExecuteSQL(const OLECHAR* statement, LONG count, const VARIANT* values, LONG* changed) override {
    // Set before any check, so a failed call leaves 0 rather than an old count.
    if (changed) *changed = 0;
    if (!statement) return E_POINTER;
    if (count < 0 || (count > 0 && !values)) return E_INVALIDARG;
    // All values are converted before the lock is taken; one that cannot be bound ends the call
    // before the database is touched.
    std::vector<Cell> cells(static_cast<size_t>(count));
    HRESULT hr;
    for (LONG i = 0; i < count; ++i)
      if (FAILED(hr = CellOf(values[i], &cells[static_cast<size_t>(i)]))) return hr;
    const std::string sql = String(statement).ToUtf8();
    Lock lock(c_->Mutex());
    // Checked under the lock, just before the statement runs, and not at the top of the method.
    if (FAILED(hr = c_->Check())) return hr;
    Result result;
    hr = c_->InWriteTransaction([&] { return c_->Run(sql, cells, &result); });
    // The count is 64 bits wide inside and is capped here: 3000000000 changed rows are reported as
    // 2147483647.
    if (SUCCEEDED(hr) && changed) *changed = static_cast<LONG>(std::min<int64_t>(result.changes, INT32_MAX));
    return hr;
  }

  HRESULT DeleteClass(const String& name) override { return DropClass(c_, name); }
  // The class name plays no part, because one connection serves all classes here. The connection
  // is handed out even when the check fails.
  HRESULT ConnectionOf(const String&, ConnectionPtr* out) override {
    *out = c_;
    return c_->Check();
  }

 protected:
  // The object has an IUnknown base through each of its interfaces; this cast settles on
  // IWorkspace.
  IWorkspace* Self() { return static_cast<IWorkspace*>(this); }
  ConnectionPtr c_;
};

class Workspace final : public WorkspaceBase<> {};

HRESULT NewWorkspace(ConnectionPtr c, IWorkspace** out) {
  ComPtr<Workspace> ws = MakeComObject<Workspace>();
  if (ws) ws->Init(std::move(c));
  return OutNew(std::move(ws), out);
}

// Also passed as the WorkspaceOpener of a WorkspaceName, so its signature has to match that type.
HRESULT OpenWorkspace(const String& path, IWorkspace** out) {
  ConnectionPtr c;
  HRESULT hr = Connection::OpenFile(path, path + u"/" + kDatabaseFile, path + u"/" + kInUseFile, &c);
  if (FAILED(hr)) return hr;
  return NewWorkspace(std::move(c), out);
}

// A workspace on a hidden folder that ends in exactly one way: Publish renames the folder into
// place or Discard removes it, and done_ makes the first of them final. Stage must follow
// construction at once, since even the destructor reaches c_ through Discard.
class StagedWorkspace final : public WorkspaceBase<IWorkspaceStaging> {
 public:
  void Stage(ConnectionPtr c, String finalPath) {
    Init(std::move(c));
    staging_ = c_->Path();
    final_ = std::move(finalPath);
  }
  ~StagedWorkspace() override { Discard(); }

  // Gives S_OK when this folder took the final name and S_FALSE when another geodatabase already
  // had it; published is then that other one.
  HRESULT Publish(IWorkspace** published) override {
    if (!published) return E_POINTER;
    *published = nullptr;
    Lock lock(c_->Mutex());
    if (done_) return GDB_E_DISCONNECTED;
    // Held across the rename, so no sweeper takes the folder for a leftover.
    HANDLE hold = nullptr;
    // Taken before the connection closes, because closing gives up the connection's own hold and
    // would leave a gap. If this fails, done_ is still false, so Publish can be tried again or
    // Discard can clean up.
    HRESULT hr = TakeInUse(staging_ + u"/" + kInUseFile, &hold);
    if (FAILED(hr)) return hr;
    c_->Close();
    // From here on the staged workspace is spent, even if the rename fails.
    done_ = true;
    SyncFolderEntries(staging_);
    // Without MOVEFILE_REPLACE_EXISTING the move never overwrites: of two creators of one name,
    // the second gets ERROR_ALREADY_EXISTS.
    if (!MoveFileExW(staging_.c_str(), final_.c_str(), MOVEFILE_WRITE_THROUGH)) {
      // Both reads of the last error come before CloseHandle and DeleteDirectory, which may change
      // it.
      const bool theirs = GetLastError() == ERROR_ALREADY_EXISTS;
      hr = LastFileError();
      CloseHandle(hold);  // it would keep its own folder from being deleted
      File::DeleteDirectory(staging_.c_str());
      if (!theirs) return hr;
      // Another creator was first: theirs stands.
      hr = OpenWorkspace(final_, published);
      return FAILED(hr) ? hr : S_FALSE;
    }
    // The hold is released only after the new workspace has opened, so the folder is never without
    // a holder. If opening fails, the geodatabase stays in place under its final name and only the
    // error is returned.
    hr = OpenWorkspace(final_, published);
    CloseHandle(hold);
    return hr;
  }

  HRESULT Discard() override {
    Lock lock(c_->Mutex());
    // Makes a second Discard, and the destructor after a Publish, do nothing.
    if (done_) return S_OK;
    done_ = true;
    c_->Close();
    // The result is not reported. A folder that could not be removed keeps its ".tmp" name, which
    // SweepLeftovers looks for at the next creation of the same name.
    File::DeleteDirectory(staging_.c_str());
    return S_OK;
  }

 private:
  String staging_, final_;
  bool done_ = false;
};

// Checks the name and the parent, sweeps old leftovers, then makes the hidden folder and its
// database. Each failure after the folder exists removes it again.
HRESULT CreateStagedWorkspace(const OLECHAR* parent, const OLECHAR* name, ComPtr<StagedWorkspace>& out) {
  if (!parent) return E_POINTER;
  String gdbName;
  HRESULT hr = GeodatabaseName(name, &gdbName);
  if (FAILED(hr)) return hr;
  if (!File::IsDirectory(parent)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  SweepLeftovers(parent, gdbName);
  const String staging = HiddenSibling(parent, gdbName, u".tmp");
  // CreateDirectoryW fails when the name is taken, so two creators cannot end up in one folder.
  if (!CreateDirectoryW(staging.c_str(), nullptr)) return LastFileError();
  ConnectionPtr c;
  if (FAILED(hr = Connection::CreateFile(staging, staging + u"/" + kDatabaseFile, staging + u"/" + kInUseFile, &c))) {
    // Lets go of whatever connection was made before its folder is deleted.
    c.reset();
    File::DeleteDirectory(staging.c_str());
    return hr;
  }
  ComPtr<StagedWorkspace> ws = MakeComObject<StagedWorkspace>();
  if (!ws) {
    c->Close();
    File::DeleteDirectory(staging.c_str());
    return E_OUTOFMEMORY;
  }
  // Whether the final name is free is not tested here; a clash shows only when Publish renames.
  ws->Stage(std::move(c), FileSystemPath(parent).Append(gdbName).GetPath());
  out = std::move(ws);
  return S_OK;
}

// ---- names and the factory ------------------------------------------------------------------

class WorkspaceName final : public ComObject<IName, IWorkspaceName> {
 public:
  // Keeps just the path and the function. Nothing is opened until Open, which makes a new
  // workspace at each call and reports a geodatabase that has gone by then.
  void Init(String path, WorkspaceOpener open) {
    path_ = std::move(path);
    open_ = open;
  }
  HRESULT Open(IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<IWorkspace> ws;
    HRESULT hr = open_(path_, &ws);
    if (FAILED(hr)) return hr;
    *object = ws.As<IUnknown>().Detach();
    return S_OK;
  }
  HRESULT get_PathName(BSTR* path) override { return OutText(path_.view(), path); }

 private:
  String path_;
  WorkspaceOpener open_ = nullptr;
};

class FileGDBWorkspaceFactory final : public ComObject<IWorkspaceFactory, IWorkspaceFactoryStaging> {
 public:
  // The staged route in one go: an empty geodatabase is built, published, closed again and
  // returned as a name.
  HRESULT Create(const OLECHAR* parent, const OLECHAR* name, IPropertySet*, LONG, IWorkspaceName** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<StagedWorkspace> staged;
    HRESULT hr = CreateStagedWorkspace(parent, name, staged);
    if (FAILED(hr)) return hr;
    ComPtr<IWorkspace> published;
    hr = staged->Publish(&published);
    if (FAILED(hr)) return hr;
    // Publish succeeded in opening someone else's geodatabase. For Create that is an error, and
    // the opened workspace is released on return.
    if (hr == S_FALSE) return GDB_E_EXISTS;
    BSTR path = nullptr;
    published->get_PathName(&path);
    BString owned;
    owned.Attach(path);
    // The path has been copied by now. Disconnecting means the returned name does not keep the
    // geodatabase open, which would block its deletion.
    published.As<IWorkspaceDisconnect>()->Disconnect();
    return NewWorkspaceName(owned.ToString(), OpenWorkspace, out);
  }
  HRESULT OpenFromFile(const OLECHAR* path, LONG, IWorkspace** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!path || !*path) return E_INVALIDARG;
    return OpenWorkspace(path, out);
  }
  HRESULT GetClassID(IUID** classId) override { return OutNew(MakeUID(kFileGDBWorkspaceFactoryClass), classId); }
  // Looks only for the folder and a database file in it, not at the content, so OpenFromFile can
  // still refuse a path that passes here.
  HRESULT IsWorkspace(const OLECHAR* path, VARIANT_BOOL* is) override {
    if (!is) return E_POINTER;
    *is = VARIANT_FALSE;
    if (path && File::IsDirectory(path) && File::IsFile((String(path) + u"/" + kDatabaseFile).c_str()))
      *is = VARIANT_TRUE;
    return S_OK;
  }
  // The caller builds classes in the result and then asks it for IWorkspaceStaging to publish.
  // Releasing it unpublished removes the folder.
  HRESULT CreateStaged(const OLECHAR* parent, const OLECHAR* name, IWorkspace** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<StagedWorkspace> staged;
    HRESULT hr = CreateStagedWorkspace(parent, name, staged);
    if (FAILED(hr)) return hr;
    return OutNew(std::move(staged), out);
  }
};

// ---- enterprise geodatabases ----------------------------------------------------------------

class ConnectionFileWorkspaceFactory final : public ComObject<IWorkspaceFactory> {
 public:
  HRESULT GetClassID(IUID** classId) override { return OutNew(MakeUID(kConnectionFileWorkspaceFactoryClass), classId); }
  HRESULT Create(const OLECHAR*, const OLECHAR*, IPropertySet*, LONG, IWorkspaceName** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT OpenFromFile(const OLECHAR* path, LONG, IWorkspace** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!path || !*path) return E_INVALIDARG;
    ConnectionPtr c;
    HRESULT hr = Connection::OpenServer(path, &c);
    if (FAILED(hr)) return hr;
    return NewWorkspace(std::move(c), out);
  }
  // True when the connection file can be read. The server is not contacted, so opening may still
  // fail.
  HRESULT IsWorkspace(const OLECHAR* path, VARIANT_BOOL* is) override {
    if (!is) return E_POINTER;
    ServerSettings settings;
    *is = path && SUCCEEDED(ReadConnectionFile(path, &settings)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
};

}  // namespace

HRESULT NewWorkspaceName(const String& path, WorkspaceOpener open, IWorkspaceName** out) {
  ComPtr<WorkspaceName> name = MakeComObject<WorkspaceName>();
  if (name) name->Init(path, open);
  return OutNew(std::move(name), out);
}

}  // namespace gdb_detail

namespace geodatabase {

// Works in three steps: hold the in-use file exclusively, rename the folder to a hidden name,
// delete it there. A failure in the first two leaves the geodatabase under its own name.
HRESULT DeleteFileGeodatabase(const OLECHAR* path) {
  using namespace gdb_detail;
  if (!path) return E_POINTER;
  if (!*path) return E_INVALIDARG;
  if (!File::Exists(path)) return S_OK;
  if (!File::IsDirectory(path)) return File::DeleteDirectory(path) ? S_OK : E_FAIL;
  HANDLE hold = nullptr;
  // OPEN_ALWAYS creates the in-use file when it is missing, so a folder without one can be held as
  // well.
  HRESULT hr = HoldExclusive(String(path) + u"/" + kInUseFile, OPEN_ALWAYS, &hold);
  if (hr == S_FALSE) return File::Exists(path) ? E_FAIL : S_OK;  // deleted meanwhile
  if (FAILED(hr)) return hr;
  // Out of its name first: openers from now on find nothing, and a half-deleted folder never
  // passes for a geodatabase.
  String full(path);
  while (full.GetLength() > 1 && full.EndsWith(u"/")) full = full.Left(full.GetLength() - 1);
  // Trailing slashes are gone by now, as they would leave the file name empty: "/data/Status.gdb/"
  // gives the parent "/data" and a hidden name such as "/data/.Status.gdb.1a2b3c4d.del".
  const FileSystemPath p(full);
  String parent = p.GetPath(false);
  // A bare relative name such as "Status.gdb" has no parent part; its hidden sibling then goes in
  // the current folder.
  if (parent.IsEmpty()) parent = u".";
  const String hidden = HiddenSibling(parent, p.GetFileName(), u".del");
  if (!MoveFileExW(path, hidden.c_str(), MOVEFILE_WRITE_THROUGH)) {
    CloseHandle(hold);
    return E_FAIL;
  }
  const bool deleted = File::DeleteDirectory(hidden.c_str());
  CloseHandle(hold);
  // If the deletion under the hold failed, it is tried once more with the handle closed. A folder
  // that survives both keeps its ".del" name, and a later creation of the same name tries to sweep
  // it.
  return deleted || File::DeleteDirectory(hidden.c_str()) ? S_OK : E_FAIL;
}

}  // namespace geodatabase

// Registration ties the class ids to these factories; get_WorkspaceFactory relies on it when it
// creates one by id.
QZ_REGISTER_CLASS(gdb_detail::FileGDBWorkspaceFactory, kFileGDBWorkspaceFactoryClass,
                  u"kovoDataSourcesGDB.FileGDBWorkspaceFactory");
QZ_REGISTER_CLASS(gdb_detail::ConnectionFileWorkspaceFactory, kConnectionFileWorkspaceFactoryClass,
                  u"kovoDataSourcesGDB.ConnectionFileWorkspaceFactory");
