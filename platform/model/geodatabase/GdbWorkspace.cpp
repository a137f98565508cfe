// The file geodatabase workspace factory, workspace names, workspaces (staged ones included),
// query filters and attribute indexes, and the deletion of a geodatabase folder.
//
// A geodatabase folder is made under a hidden name beside its final one and renamed into place,
// so it appears whole or not at all. Every open workspace holds the folder's in-use file without
// delete sharing; a deletion takes that file exclusively first, so it fails while anyone has the
// geodatabase open instead of pulling the database from under them.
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

// The in-use file of the folder, held so that no workspace can open it meanwhile and deleting
// the file itself stays possible. E_FAIL while a workspace has the folder open.
HRESULT HoldExclusive(const String& folder, DWORD disposition, HANDLE* out) {
  const String path = folder + u"/" + kInUseFile;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, disposition, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    return e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND ? S_FALSE : E_FAIL;
  }
  *out = h;
  return S_OK;
}

// Removes a folder nobody has open (a staging or deleted folder left by a killed process). One
// without an in-use file may be a staging folder whose creator is about to take it: it stays.
void RemoveUnheld(const String& folder) {
  HANDLE h = nullptr;
  if (HoldExclusive(folder, OPEN_EXISTING, &h) != S_OK) return;
  File::DeleteDirectory(folder.c_str());
  CloseHandle(h);
}

// Hidden siblings of <parent>/<name> that a killed creator or deleter left behind.
void SweepLeftovers(const String& parent, const String& name) {
  DirectoryCursor c(parent.c_str(), (u"." + name + u".*").c_str(), DirectoryCursor::kFolders | DirectoryCursor::kHidden);
  while (c.Next()) {
    if (c.GetName().EndsWith(u".tmp") || c.GetName().EndsWith(u".del")) RemoveUnheld(c.GetPath());
  }
}

String HiddenSibling(const String& parent, const String& name, const OLECHAR* suffix) {
  return FileSystemPath(parent).Append(u"." + name + u"." + NewUuidString(false).Left(8) + suffix).GetPath();
}

HRESULT LastFileError() {
  const DWORD e = GetLastError();
  return e ? HRESULT_FROM_WIN32(e) : E_FAIL;
}

// ---- workspaces -----------------------------------------------------------------------------

template <class... More>
class WorkspaceBase : public ComObject<IWorkspace, IFeatureWorkspace, IWorkspaceDisconnect, ITransactions, More...> {
 public:
  void Init(ConnectionPtr c) { c_ = std::move(c); }

  HRESULT get_PathName(BSTR* path) override { return OutText(c_->Folder().view(), path); }
  HRESULT get_WorkspaceFactory(IWorkspaceFactory** factory) override {
    if (!factory) return E_POINTER;
    return CreateObject(kFileGDBWorkspaceFactoryClass, factory);
  }
  // The folder it was opened from, as "DATABASE".
  HRESULT get_ConnectionProperties(IPropertySet** properties) override {
    if (!properties) return E_POINTER;
    *properties = nullptr;
    ComPtr<IPropertySet> set;
    HRESULT hr = CreateObject(CLSID_PropertySet, &set);
    if (FAILED(hr)) return hr;
    BString name(u"DATABASE");
    VARIANT folder;
    folder.vt = VT_BSTR;
    folder.bstrVal = c_->Folder().AllocSysString();
    if (!folder.bstrVal) return E_OUTOFMEMORY;
    hr = set->SetProperty(name, folder);
    VariantClear(&folder);
    if (FAILED(hr)) return hr;
    return OutNew(std::move(set), properties);
  }
  HRESULT get_Type(kovoWorkspaceType* type) override { return OutValue(kovoLocalDatabaseWorkspace, type); }

  HRESULT OpenFeatureClass(const OLECHAR* name, IFeatureClass** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!name) return E_INVALIDARG;
    return OpenClass(c_, name, out);
  }
  HRESULT CreateFeatureClass(const OLECHAR* name, IFields* fields, const GUID*, const GUID*, kovoFeatureType type,
                             const OLECHAR* shapeFieldName, const OLECHAR* configKeyword, IFeatureClass** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!name) return E_INVALIDARG;
    return CreateClass(c_, name, fields, String(shapeFieldName), String(configKeyword), type, out);
  }

  HRESULT Disconnect() override {
    c_->Close();
    return S_OK;
  }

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

 protected:
  ConnectionPtr c_;
};

class Workspace final : public WorkspaceBase<> {};

HRESULT NewWorkspace(ConnectionPtr c, IWorkspace** out) {
  ComPtr<Workspace> ws = MakeComObject<Workspace>();
  if (ws) ws->Init(std::move(c));
  return OutNew(std::move(ws), out);
}

HRESULT OpenWorkspace(const String& path, IWorkspace** out) {
  ConnectionPtr c;
  HRESULT hr = Connection::Open(path, &c);
  if (FAILED(hr)) return hr;
  return NewWorkspace(std::move(c), out);
}

class StagedWorkspace final : public WorkspaceBase<IWorkspaceStaging> {
 public:
  void Stage(ConnectionPtr c, String finalPath) {
    Init(std::move(c));
    staging_ = c_->Folder();
    final_ = std::move(finalPath);
  }
  ~StagedWorkspace() override { Discard(); }

  HRESULT Publish(IWorkspace** published) override {
    if (!published) return E_POINTER;
    *published = nullptr;
    Lock lock(c_->Mutex());
    if (done_) return GDB_E_DISCONNECTED;
    // Held across the rename, so no sweeper takes the folder for a leftover.
    HANDLE hold = nullptr;
    HRESULT hr = TakeInUse(staging_, &hold);
    if (FAILED(hr)) return hr;
    c_->Close();
    done_ = true;
    SyncFolderEntries(staging_);
    if (!MoveFileExW(staging_.c_str(), final_.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const bool theirs = GetLastError() == ERROR_ALREADY_EXISTS;
      hr = LastFileError();
      CloseHandle(hold);  // it would keep its own folder from being deleted
      File::DeleteDirectory(staging_.c_str());
      if (!theirs) return hr;
      // Another creator was first: theirs stands.
      hr = OpenWorkspace(final_, published);
      return FAILED(hr) ? hr : S_FALSE;
    }
    hr = OpenWorkspace(final_, published);
    CloseHandle(hold);
    return hr;
  }

  HRESULT Discard() override {
    Lock lock(c_->Mutex());
    if (done_) return S_OK;
    done_ = true;
    c_->Close();
    File::DeleteDirectory(staging_.c_str());
    return S_OK;
  }

 private:
  String staging_, final_;
  bool done_ = false;
};

HRESULT CreateStagedWorkspace(const OLECHAR* parent, const OLECHAR* name, ComPtr<StagedWorkspace>& out) {
  if (!parent) return E_POINTER;
  String gdbName;
  HRESULT hr = GeodatabaseName(name, &gdbName);
  if (FAILED(hr)) return hr;
  if (!File::IsDirectory(parent)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  SweepLeftovers(parent, gdbName);
  const String staging = HiddenSibling(parent, gdbName, u".tmp");
  if (!CreateDirectoryW(staging.c_str(), nullptr)) return LastFileError();
  ConnectionPtr c;
  if (FAILED(hr = Connection::Create(staging, &c))) {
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
  ws->Stage(std::move(c), FileSystemPath(parent).Append(gdbName).GetPath());
  out = std::move(ws);
  return S_OK;
}

// ---- names and the factory ------------------------------------------------------------------

class WorkspaceName final : public ComObject<IName, IWorkspaceName> {
 public:
  void Init(String path) { path_ = std::move(path); }
  HRESULT Open(IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<IWorkspace> ws;
    HRESULT hr = OpenWorkspace(path_, &ws);
    if (FAILED(hr)) return hr;
    *object = ws.As<IUnknown>().Detach();
    return S_OK;
  }
  HRESULT get_PathName(BSTR* path) override { return OutText(path_.view(), path); }

 private:
  String path_;
};

class FileGDBWorkspaceFactory final : public ComObject<IWorkspaceFactory, IWorkspaceFactoryStaging> {
 public:
  HRESULT Create(const OLECHAR* parent, const OLECHAR* name, IPropertySet*, LONG, IWorkspaceName** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<StagedWorkspace> staged;
    HRESULT hr = CreateStagedWorkspace(parent, name, staged);
    if (FAILED(hr)) return hr;
    ComPtr<IWorkspace> published;
    hr = staged->Publish(&published);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return GDB_E_EXISTS;
    BSTR path = nullptr;
    published->get_PathName(&path);
    BString owned;
    owned.Attach(path);
    published.As<IWorkspaceDisconnect>()->Disconnect();
    ComPtr<WorkspaceName> wsName = MakeComObject<WorkspaceName>();
    if (wsName) wsName->Init(owned.ToString());
    return OutNew(std::move(wsName), out);
  }
  HRESULT OpenFromFile(const OLECHAR* path, LONG, IWorkspace** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!path || !*path) return E_INVALIDARG;
    return OpenWorkspace(path, out);
  }
  HRESULT GetClassID(IUID** classId) override { return OutNew(MakeUID(kFileGDBWorkspaceFactoryClass), classId); }
  HRESULT IsWorkspace(const OLECHAR* path, VARIANT_BOOL* is) override {
    if (!is) return E_POINTER;
    *is = VARIANT_FALSE;
    if (path && File::IsDirectory(path) && File::IsFile((String(path) + u"/" + kDatabaseFile).c_str()))
      *is = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT CreateStaged(const OLECHAR* parent, const OLECHAR* name, IWorkspace** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<StagedWorkspace> staged;
    HRESULT hr = CreateStagedWorkspace(parent, name, staged);
    if (FAILED(hr)) return hr;
    return OutNew(std::move(staged), out);
  }
};

// ---- query filters and indexes --------------------------------------------------------------

class QueryFilter final : public ComObject<IQueryFilter> {
 public:
  HRESULT get_WhereClause(BSTR* clause) override { return OutText(clause_.view(), clause); }
  HRESULT put_WhereClause(const OLECHAR* clause) override { return PutValue(clause_, clause); }
  HRESULT AddValue(const VARIANT* value) override {
    Variant v;
    HRESULT hr = v.CopyFrom(value);
    if (FAILED(hr)) return hr;
    values_.push_back(std::move(v));
    return S_OK;
  }
  HRESULT ClearValues() override {
    values_.clear();
    return S_OK;
  }
  HRESULT get_ValueCount(LONG* count) override { return OutCount(values_, count); }
  HRESULT get_Value(LONG index, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    if (index < 0 || static_cast<size_t>(index) >= values_.size()) return E_INVALIDARG;
    return values_[static_cast<size_t>(index)].CopyTo(value);
  }

 private:
  String clause_;
  std::vector<Variant> values_;
};

class AttributeIndex final : public ComObject<IIndex, IIndexEdit> {
 public:
  HRESULT get_Name(BSTR* name) override { return OutText(name_.view(), name); }
  HRESULT get_Fields(IFields** fields) override { return OutObject(fields_, fields); }
  HRESULT get_IsUnique(VARIANT_BOOL* unique) override { return OutBool(unique_, unique); }
  HRESULT put_Name(const OLECHAR* name) override { return PutValue(name_, name); }
  HRESULT putref_Fields(IFields* fields) override { return PutValue(fields_, fields); }
  HRESULT put_IsUnique(VARIANT_BOOL unique) override { return PutBool(unique_, unique); }

 private:
  String name_;
  ComPtr<IFields> fields_;
  bool unique_ = false;
};

}  // namespace
}  // namespace gdb_detail

namespace geodatabase {

HRESULT DeleteFileGeodatabase(const OLECHAR* path) {
  using namespace gdb_detail;
  if (!path) return E_POINTER;
  if (!*path) return E_INVALIDARG;
  if (!File::Exists(path)) return S_OK;
  if (!File::IsDirectory(path)) return File::DeleteDirectory(path) ? S_OK : E_FAIL;
  HANDLE hold = nullptr;
  HRESULT hr = HoldExclusive(path, OPEN_ALWAYS, &hold);
  if (hr == S_FALSE) return File::Exists(path) ? E_FAIL : S_OK;  // deleted meanwhile
  if (FAILED(hr)) return hr;
  // Out of its name first: openers from now on find nothing, and a half-deleted folder never
  // passes for a geodatabase.
  String full(path);
  while (full.GetLength() > 1 && full.EndsWith(u"/")) full = full.Left(full.GetLength() - 1);
  const FileSystemPath p(full);
  String parent = p.GetPath(false);
  if (parent.IsEmpty()) parent = u".";
  const String hidden = HiddenSibling(parent, p.GetFileName(), u".del");
  if (!MoveFileExW(path, hidden.c_str(), MOVEFILE_WRITE_THROUGH)) {
    CloseHandle(hold);
    return E_FAIL;
  }
  const bool deleted = File::DeleteDirectory(hidden.c_str());
  CloseHandle(hold);
  return deleted || File::DeleteDirectory(hidden.c_str()) ? S_OK : E_FAIL;
}

}  // namespace geodatabase

QZ_REGISTER_CLASS(gdb_detail::FileGDBWorkspaceFactory, kFileGDBWorkspaceFactoryClass,
                  u"kovoDataSourcesGDB.FileGDBWorkspaceFactory");
QZ_REGISTER_CLASS(gdb_detail::QueryFilter, kQueryFilterClass, u"kovoGeoDatabase.QueryFilter");
QZ_REGISTER_CLASS(gdb_detail::AttributeIndex, kAttributeIndexClass, u"kovoGeoDatabase.Index");
