// Folder workspaces: a plain folder whose classes are SQLite files in it, "<name>.sqlite", each a
// geodatabase database of one class guarded by its in-use file "<name>.sqlite.lock". A class file
// is built under a hidden name and renamed into place while its creator holds the in-use file
// alone, so it appears whole or not at all; a deletion takes the in-use file alone first, so it
// fails while anyone has the class open.
#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/Guid.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/array/UID.h"
#include "platform/model/geodatabase/GdbInternal.h"
#include "platform/win/FileApi.h"
#include "platform/win/FileApiInternal.h"
#include "platform/win/LastError.h"

namespace gdb_detail {
namespace {

// Room in a file name of 255 bytes for the hidden temporary name around a class name.
constexpr size_t kMaxClassNameBytes = 200;

std::u16string Key(const String& name) {
  String k = name;
  k.MakeUpper();
  return k.str();
}

// Closes a handle at scope exit.
struct HandleHolder {
  HANDLE h = nullptr;
  ~HandleHolder() {
    if (h) CloseHandle(h);
  }
};

void SyncFolder(const String& anyFileInIt) {
  std::string native;
  if (platform::detail::NativePath(anyFileInIt.c_str(), &native)) platform::detail::SyncFolderOf(native);
}

class FolderWorkspace final : public ComObject<IWorkspace, IFeatureWorkspace, IWorkspaceDisconnect, IClassDeletion> {
 public:
  void Init(String folder) { folder_ = std::move(folder); }
  ~FolderWorkspace() override { Disconnect(); }

  HRESULT get_PathName(BSTR* path) override { return OutText(folder_.view(), path); }
  HRESULT get_WorkspaceFactory(IWorkspaceFactory** factory) override {
    if (!factory) return E_POINTER;
    return CreateObject(kFolderWorkspaceFactoryClass, factory);
  }
  HRESULT get_ConnectionProperties(IPropertySet** properties) override { return PathProperties(folder_, properties); }
  HRESULT get_Type(kovoWorkspaceType* type) override { return OutValue(kovoFileSystemWorkspace, type); }

  HRESULT OpenFeatureClass(const OLECHAR* name, IFeatureClass** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!name) return E_INVALIDARG;
    ConnectionPtr c;
    HRESULT hr = ConnectionOf(name, &c);
    if (FAILED(hr)) return hr;
    return OpenClass(c, this, name, out);
  }

  HRESULT CreateFeatureClass(const OLECHAR* name, IFields* fields, const GUID*, const GUID*, kovoFeatureType type,
                             const OLECHAR* shapeFieldName, const OLECHAR* configKeyword, IFeatureClass** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!name) return E_INVALIDARG;
    const String className(name);
    HRESULT hr = CheckClassName(className);
    if (FAILED(hr)) return hr;
    // Held alone while the file is made: no other creator, opener or deleter meanwhile.
    HandleHolder hold;
    if ((hr = HoldExclusive(InUseOf(className), OPEN_ALWAYS, &hold.h)) != S_OK) return FAILED(hr) ? hr : GDB_E_NO_GEODATABASE;
    if (!FindStem(className).IsEmpty()) return GDB_E_EXISTS;
    SweepLeftovers(className);
    const String temp = FileSystemPath(folder_)
                            .Append(u"." + className + kClassFileSuffix + u"." + NewUuidString(false).Left(8) + u".tmp")
                            .GetPath();
    ConnectionPtr c;
    if (FAILED(hr = Connection::CreateFile(temp, temp, String(), &c))) {
      File::DeleteFileW(temp.c_str());
      return hr;
    }
    ComPtr<IFeatureClass> made;
    hr = CreateClass(c, this, className, fields, String(shapeFieldName), String(configKeyword), type, &made);
    made = nullptr;
    c->Close();
    const String file = FileOf(className);
    if (SUCCEEDED(hr)) {
      SyncFolder(temp);
      if (!MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD e = GetLastError();
        hr = e == ERROR_ALREADY_EXISTS ? GDB_E_EXISTS : e ? HRESULT_FROM_WIN32(e) : E_FAIL;
      }
    }
    if (FAILED(hr)) {
      File::DeleteFileW(temp.c_str());
      return hr;
    }
    CloseHandle(hold.h);
    hold.h = nullptr;
    return OpenFeatureClass(name, out);
  }

  HRESULT CreateQueryDef(IQueryDef** out) override { return NewQueryDef(this, out); }

  HRESULT Disconnect() override {
    std::lock_guard<std::mutex> lock(mutex_);
    disconnected_ = true;
    for (auto& [key, weak] : open_)
      if (ConnectionPtr c = weak.lock()) c->Close();
    open_.clear();
    return S_OK;
  }

  HRESULT ConnectionOf(const String& name, ConnectionPtr* out) override {
    HRESULT hr = CheckClassName(name);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (disconnected_) return GDB_E_DISCONNECTED;
    const std::u16string key = Key(name);
    if (ConnectionPtr c = open_[key].lock()) {
      if (SUCCEEDED(c->Check())) {
        *out = c;
        return S_OK;
      }
    }
    const String stem = FindStem(name);
    if (stem.IsEmpty()) return GDB_E_NO_CLASS;
    ConnectionPtr c;
    hr = Connection::OpenFile(FileOf(stem), FileOf(stem), InUseOf(stem), &c);
    if (hr == GDB_E_NO_GEODATABASE) return GDB_E_NO_CLASS;  // deleted meanwhile
    if (FAILED(hr)) return hr;
    open_[key] = c;
    *out = c;
    return S_OK;
  }

  HRESULT DeleteClass(const String& name) override {
    HRESULT hr = CheckClassName(name);
    if (FAILED(hr)) return hr;
    const String stem = FindStem(name);
    if (stem.IsEmpty()) return GDB_E_NO_CLASS;
    ConnectionPtr own;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      own = open_[Key(name)].lock();
    }
    // Our own connection lets go first; it comes back when someone else keeps the class.
    if (own) own->Close();
    HandleHolder hold;
    if ((hr = HoldExclusive(InUseOf(stem), OPEN_EXISTING, &hold.h)) != S_OK) {
      if (own) own->Reopen();
      return FAILED(hr) ? hr : GDB_E_NO_CLASS;
    }
    const String file = FileOf(stem);
    const String hidden = FileSystemPath(folder_)
                              .Append(u"." + stem + kClassFileSuffix + u"." + NewUuidString(false).Left(8) + u".del")
                              .GetPath();
    // Out of its name first: openers from now on find nothing.
    if (!MoveFileExW(file.c_str(), hidden.c_str(), MOVEFILE_WRITE_THROUGH)) return E_FAIL;
    File::DeleteFileW(hidden.c_str());
    File::DeleteFileW((file + u"-journal").c_str());
    File::DeleteFileW(InUseOf(stem).c_str());
    SyncFolder(file);
    return S_OK;
  }

 private:
  HRESULT CheckClassName(const String& name) const {
    return IsValidName(name) && name.ToUtf8().size() <= kMaxClassNameBytes ? S_OK : E_INVALIDARG;
  }
  String FileOf(const String& stem) const { return FileSystemPath(folder_).Append(stem + kClassFileSuffix).GetPath(); }
  String InUseOf(const String& stem) const { return FileOf(stem) + kInUseSuffix; }

  // The name part of the class file of `name` (matched without regard to case, the exact name
  // first); empty when there is none.
  String FindStem(const String& name) const {
    if (File::IsFile(FileOf(name).c_str())) return name;
    DirectoryCursor c(folder_.c_str(), (String(u"*") + kClassFileSuffix).c_str(), DirectoryCursor::kFiles);
    const LONG suffix = String(kClassFileSuffix).GetLength();
    while (c.Next()) {
      const String& file = c.GetName();
      const String stem = file.Left(file.GetLength() - suffix);
      if (stem.EqualsNoCase(name.c_str())) return stem;
    }
    return String();
  }

  // Temporary files a killed creator of this class left; nobody else can be making them now.
  void SweepLeftovers(const String& name) const {
    DirectoryCursor c(folder_.c_str(), (u"." + name + kClassFileSuffix + u".*").c_str(),
                      DirectoryCursor::kFiles | DirectoryCursor::kHidden);
    while (c.Next()) {
      if (c.GetName().EndsWith(u".tmp") || c.GetName().EndsWith(u".tmp-journal")) File::DeleteFileW(c.GetPath().c_str());
    }
  }

  String folder_;
  std::mutex mutex_;
  bool disconnected_ = false;
  std::map<std::u16string, std::weak_ptr<Connection>> open_;
};

HRESULT OpenFolderWorkspace(const String& path, IWorkspace** out) {
  if (!File::IsDirectory(path.c_str())) return GDB_E_NO_GEODATABASE;
  ComPtr<FolderWorkspace> ws = MakeComObject<FolderWorkspace>();
  if (ws) ws->Init(path);
  return OutNew(std::move(ws), out);
}

class FolderWorkspaceFactory final : public ComObject<IWorkspaceFactory> {
 public:
  HRESULT GetClassID(IUID** classId) override { return OutNew(MakeUID(kFolderWorkspaceFactoryClass), classId); }
  HRESULT Create(const OLECHAR* parent, const OLECHAR* name, IPropertySet*, LONG, IWorkspaceName** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!parent || !name) return E_POINTER;
    const String folderName(name);
    if (!IsValidName(folderName)) return E_INVALIDARG;
    if (!File::IsDirectory(parent)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    const String path = FileSystemPath(parent).Append(folderName).GetPath();
    if (!CreateDirectoryW(path.c_str(), nullptr))
      return GetLastError() == ERROR_ALREADY_EXISTS ? GDB_E_EXISTS : HRESULT_FROM_WIN32(GetLastError());
    SyncFolder(path);
    return NewWorkspaceName(path, OpenFolderWorkspace, out);
  }
  HRESULT OpenFromFile(const OLECHAR* path, LONG, IWorkspace** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!path || !*path) return E_INVALIDARG;
    return OpenFolderWorkspace(path, out);
  }
  HRESULT IsWorkspace(const OLECHAR* path, VARIANT_BOOL* is) override {
    if (!is) return E_POINTER;
    *is = path && File::IsDirectory(path) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
};

}  // namespace
}  // namespace gdb_detail

QZ_REGISTER_CLASS(gdb_detail::FolderWorkspaceFactory, kFolderWorkspaceFactoryClass,
                  u"kovoDataSourcesFile.FolderWorkspaceFactory");
