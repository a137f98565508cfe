// Cloud transfers: single files with fixed retries, staged cache trees up and down, the
// description files of one cache, bulk transfers through the transfer object, folder sizes and
// unique scratch folders.
#include <algorithm>
#include <utility>
#include <vector>

#include "cachestore/CacheFileNames.h"
#include "cachestore/CloudInternal.h"
#include "platform/basekit/File.h"
#include "platform/basekit/Guid.h"
#include "platform/model/array/StringArray.h"
#include "platform/model/cancel/TrackCancel.h"
#include "platform/model/environment/Environment.h"
#include "platform/model/raster/DeleteFilesHelper.h"
#include "platform/ole/ErrorInfo.h"
#include "platform/win/FileApi.h"
#include "platform/win/LastError.h"
#include "platform/win/Sleep.h"
#include "tessik/CloudStorageHelper.h"
#include "tessik/Messages.h"
#include "tessik/Module.h"

namespace CacheUtils {

using namespace cloudinternal;

namespace {

// Retries come on top of the first call, so a failing upload is tried 21 times in all and a
// failing download 6 times.
constexpr int kUploadRetries = 20;
constexpr int kDownloadRetries = 5;
// Waited only between tries: an upload that keeps failing spends 20 times 200 ms, that is 4
// seconds, in pauses besides the calls themselves.
constexpr DWORD kTransferPauseMs = 200;
// Counts every attempt, the first included, unlike the retry counts above. The pause follows each
// failed attempt, the last one too, so giving up takes at least 2.5 seconds.
constexpr int kEnsureAttempts = 5;
constexpr DWORD kEnsurePauseMs = 500;
// Only a name that is already taken uses up an attempt; other errors end CreateFreshFolder at
// once.
constexpr int kTempFolderAttempts = 16;
constexpr const OLECHAR* kClientName = u"ImageProcessingServer";
constexpr const OLECHAR* kLocalOpsSource = u"ZivEvivovE.Generate";

// One call, then up to `retries` more while it fails, each after the fixed pause.
template <class Call>
HRESULT WithRetries(int retries, Call&& call) {
  HRESULT hr = call();
  // Success codes such as S_FALSE end the loop too, and when every try fails the caller gets the
  // result of the last one.
  for (int retry = 0; FAILED(hr) && retry < retries; ++retry) {
    Sleep(kTransferPauseMs);
    hr = call();
  }
  return hr;
}

String JoinLocal(const String& folder, const String& name) {
  FileSystemPath p(folder);
  p.Append(name);
  return p.GetPath();
}

// The skip rules of the folder uploads: extensions holding "lock", and with leaveOut "cdi" or "xml".
bool Skipped(const String& name, bool leaveOut, bool ignoreCase) {
  // Only the extension counts and a part of it is enough: with leaveOut "conf.cdi" is skipped,
  // while "lock.txt" is uploaded.
  String ext = FileSystemPath(name).GetExtension();
  auto holds = [&](const OLECHAR* what) { return ignoreCase ? ext.FindNoCase(what) >= 0 : ext.Find(what) >= 0; };
  return holds(u"lock") || (leaveOut && (holds(u"cdi") || holds(u"xml")));
}

// 6627 without error information on the thread, 6628 with its description.
String UploadFailureMessage(const String& path) {
  ComPtr<IErrorInfo> info;
  // GetErrorInfo takes the error object off the thread, so the description can be read only once
  // per failure.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    BString description;
    info->GetDescription(&description);
    String pattern(TessikMessages::IDS_CLOUD_UPLOAD_FAILED_WITH_ERROR, g_hResModule);
    return FormatMessageText(pattern, {path, description.ToString()});
  }
  return String::Format(TessikMessages::IDS_CLOUD_UPLOAD_FAILED, g_hResModule, path.c_str());
}

// One upload of a folder walk; a failure is logged and kept as the caller's message, naming
// `shownPath`.
HRESULT UploadReported(CloudStorageHelper& helper, const String& name, const String& localPath, const String& shownPath,
                       const OLECHAR* source, ServerLogger& logger, String& message) {
  // Clears what an earlier call left on the thread, otherwise UploadFailureMessage could show an
  // old description for this upload. On success the caller's message stays untouched.
  SetErrorInfo(0, nullptr);
  HRESULT hr = helper.UploadFile(name, localPath);
  if (FAILED(hr)) {
    message = UploadFailureMessage(shownPath);
    logger.LogMessage(1, source, -1, message);
  }
  return hr;
}

// The scratch folder of the server environment while a host has declared the process a server.
String ServerScratchFolder() { return ServerEnvHelpers::GetServerScratchFolder(); }

// Hands out a folder that this very call created under parent. The name ends in a new UUID or is
// chosen by GetTempFileNameW; *made is written only on success, and after 16 taken names the
// result is ERROR_ALREADY_EXISTS.
HRESULT CreateFreshFolder(const String& parent, const String& prefix, bool useUuid, String* made) {
  for (int attempt = 0; attempt < kTempFolderAttempts; ++attempt) {
    String path;
    if (useUuid) {
      path = JoinLocal(parent, prefix + NewUuidString(false));
    } else {
      OLECHAR temp[MAX_PATH] = {0};
      // With 0 as its number GetTempFileNameW finds a free name and creates an empty file there.
      // That file has to go before a folder can take its place, and without ".tmp" a name like
      // "L1A2B.tmp" becomes the folder "L1A2B".
      if (!GetTempFileNameW(parent, prefix, 0, temp)) return HRESULT_FROM_WIN32(GetLastError());
      DeleteFileW(temp);
      path = String(temp);
      if (path.EndsWith(u".tmp")) path = path.Left(path.GetLength() - 4);
    }
    // CreateDirectoryW fails on an existing folder, so a folder handed out is always our own.
    if (CreateDirectoryW(path, nullptr)) {
      *made = path;
      return S_OK;
    }
    DWORD error = GetLastError();
    // A new name helps only when this one is taken; a missing parent or denied access would fail
    // the same way in every round.
    if (error != ERROR_ALREADY_EXISTS) return HRESULT_FROM_WIN32(error);
  }
  return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
}

// Shared end of the bulk transfers. The source object is either an ICloudPath or a string array,
// the thread count is passed on as given, so callers apply their own default first, and every
// success code is returned as S_OK.
HRESULT RunTransfer(IUnknown* source, const OLECHAR* destination, LONG threads, bool setRetries, ITrackCancel* cancel) {
  ComPtr<ICloudTransfer> transfer;
  HRESULT hr = CreateObject(CLSID_CloudTransfer, &transfer);
  // A creation that reports success but gives no object is turned into E_FAIL, so the calls below
  // have a valid pointer.
  if (FAILED(hr) || !transfer) return FAILED(hr) ? hr : E_FAIL;
  transfer->put_ThreadCount(threads);
  BString client(kClientName);
  transfer->put_ClientName(client);
  // Only TransferFilesBetweenLocalAndBlob asks for this; for the other callers the object keeps
  // the retry count it starts with.
  if (setRetries) transfer->put_RetryCount(-1);
  BString dest(destination);
  BString options(u"");
  hr = transfer->Run(source, dest, options, cancel);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT NewCloudPath(const String& path, ICloudPath** out) {
  // Any failure to create the object comes back as E_INVALIDARG, whatever the real code was. On
  // success the reference in *out belongs to the caller.
  HRESULT hr = CreateObject(CLSID_CloudPath, out);
  if (FAILED(hr) || !*out) return E_INVALIDARG;
  BString p(path);
  (*out)->put_Path(p);
  return S_OK;
}

}  // namespace

// Makes a new folder with the prefix "L" below the server's scratch folder, or below the user's
// temp path when there is none. The output is emptied first, so after a failure it holds no path.
HRESULT CloudStorageHelper::CreateTempLocation(String& folder) {
  folder.Empty();
  String parent = ServerScratchFolder();
  if (parent.GetLength() < 1) {
    OLECHAR temp[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, temp);
    parent = temp;
  }
  String made;
  HRESULT hr = CreateFreshFolder(parent, u"L", false, &made);
  if (SUCCEEDED(hr)) folder = made;
  return hr;
}

HRESULT CloudStorageHelper::UploadFile(const OLECHAR* cloudName, const OLECHAR* localPath) {
  if (!store_) return E_FAIL;
  BString cloud(cloudName), local(localPath), options(u"");
  // Mind the order: Upload takes the local path first and the cloud name second, the reverse of
  // this method's parameters, while Download takes the cloud name first.
  return WithRetries(kUploadRetries, [&] { return store_->Upload(local, cloud, options); });
}

HRESULT CloudStorageHelper::UploadFileWithLogging(const OLECHAR* cloudName, const OLECHAR* localPath,
                                                  const OLECHAR* source, ServerLogger& logger, String& message) {
  // The local path serves both as the file to read and as the path shown in the message; success
  // codes other than S_OK are folded into S_OK.
  HRESULT hr = UploadReported(*this, String(cloudName), String(localPath), String(localPath), source, logger, message);
  return SUCCEEDED(hr) ? S_OK : hr;
}

// Walks the local tree by recursion and moves the store's current folder along with it: one step
// into a sub-folder before its files, one step back by ".." after them. On entry the store must
// therefore stand in the folder that is to mirror localFolder. The first failure ends the whole
// walk, with message set if a file upload failed.
HRESULT CloudStorageHelper::UploadFolder(const OLECHAR* localFolder, const OLECHAR* source, ServerLogger& logger,
                                         String& message, bool leaveDescriptionFilesOut, LONG logCode) {
  if (!store_) return E_FAIL;
  if (!File::IsDirectory(localFolder)) return E_INVALIDARG;
  DirectoryCursor cursor(localFolder, nullptr, DirectoryCursor::kFiles | DirectoryCursor::kFolders | DirectoryCursor::kHidden);
  while (cursor.Next()) {
    const String& name = cursor.GetName();
    if (cursor.IsDirectory()) {
      if (cursor.IsLink()) continue;  // a link to a folder could lead back up the tree without end
      HRESULT hr = ChangeFolder(store_, name);
      if (FAILED(hr)) return hr;  // the sub-folder's files would land in this folder
      // The recursive call uploads into whatever folder the store stands in, so it has to come
      // after ChangeFolder and before the step back.
      hr = UploadFolder(cursor.GetPath(), source, logger, message, leaveDescriptionFilesOut, logCode);
      if (FAILED(hr)) return hr;
      logger.LogMessage(100, source, logCode, String::Format(u"Uploading folder: %s", name.c_str()));
      ChangeFolder(store_, u"..");
      continue;
    }
    // This walk compares extensions with case, so "LOCK" is not skipped here, whereas
    // UploadFolderEx ignores case.
    if (Skipped(name, leaveDescriptionFilesOut, false)) continue;
    HRESULT hr = UploadReported(*this, name, cursor.GetPath(), String(localFolder) + separator_ + name, source, logger,
                                message);
    if (FAILED(hr)) return hr;
    logger.LogMessage(100, source, logCode, String::Format(u"Uploading file: %s", name.c_str()));
  }
  return S_OK;
}

HRESULT CloudStorageHelper::UploadFolderEx(const OLECHAR* localFolder, const OLECHAR* source, ServerLogger& logger,
                                           String& message, bool leaveDescriptionFilesOut) {
  if (!store_) return E_FAIL;
  if (!File::IsDirectory(localFolder)) return E_INVALIDARG;
  // Every file goes to the store folder that mirrors its own local folder, whatever order the
  // walk meets files and sub-folders in; the mirrors are absolute below the starting folder.
  String base = CurrentFolder(store_);
  // An empty current folder counts as the root, so that the mirrors built from it are absolute.
  if (base.IsEmpty()) base = u"/";
  String mirror;  // relative folder the store's current folder stands for
  std::vector<std::pair<String, String>> pending{{String(localFolder), String()}};  // local, relative
  while (!pending.empty()) {
    // The pair is copied because pop_back destroys the element it came from. A stack of open
    // folders replaces the recursion of UploadFolder.
    auto [folder, relative] = pending.back();
    pending.pop_back();
    DirectoryCursor cursor(folder, nullptr, DirectoryCursor::kFiles | DirectoryCursor::kFolders | DirectoryCursor::kHidden);
    std::vector<std::pair<String, String>> subfolders;
    while (cursor.Next()) {
      // Unlike UploadFolder, this walk passes over links to files as well as links to folders.
      if (cursor.IsLink()) continue;
      const String& name = cursor.GetName();
      String rel = relative.IsEmpty() ? name : relative + u"/" + name;
      if (cursor.IsDirectory()) {
        subfolders.emplace_back(cursor.GetPath(), rel);
        // The root is treated apart to avoid a double slash: base "/a" with rel "b/c" gives
        // "/a/b/c", base "/" gives "/b/c".
        HRESULT hr = ChangeFolder(store_, base == u"/" ? u"/" + rel : base + u"/" + rel);
        if (FAILED(hr)) return hr;
        mirror = rel;
        continue;
      }
      if (Skipped(name, leaveDescriptionFilesOut, true)) continue;
      // A sub-folder met earlier in this listing has moved the store away. If "x" came first,
      // mirror is "x" while a file of the starting folder has relative "", so the store goes back
      // to base before the upload; further files then need no change.
      if (!(mirror == relative)) {
        HRESULT hr = ChangeFolder(store_, relative.IsEmpty() ? base : (base == u"/" ? u"/" + relative : base + u"/" + relative));
        if (FAILED(hr)) return hr;
        mirror = relative;
      }
      HRESULT hr = UploadReported(*this, name, cursor.GetPath(), String(localFolder) + separator_ + name, source,
                                  logger, message);
      if (FAILED(hr)) return hr;
    }
    // Depth first, in listing order.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(*it);
  }
  return S_OK;
}

HRESULT CloudStorageHelper::UploadFilesAndDeleteLocalFiles(const OLECHAR* source, ServerLogger& logger,
                                                           String& message, bool leaveDescriptionFilesOut,
                                                           BSTR* currentFolder, LONG logCode) {
  if (!store_ || workingLocation_.IsEmpty()) return E_FAIL;
  // Taken before the upload moves the store about, so the caller knows the starting folder even
  // when the upload fails part way. The caller frees the string.
  if (currentFolder) store_->get_CurrentFolder(currentFolder);
  HRESULT hr = UploadFolder(workingLocation_, source, logger, message, leaveDescriptionFilesOut, logCode);
  // The local files are the only copy until the whole tree is up, so any failure returns before
  // the deletions.
  if (FAILED(hr)) return hr;
  File::DeleteDirectory(JoinLocal(JoinLocal(workingLocation_, dataFrameName_), names::kStatusGeodatabase));
  File::DeleteDirectory(workingLocation_);
  return hr;
}

HRESULT CloudStorageHelper::DownloadFolder(const OLECHAR* cloudFolder, String& localFolder) {
  // A folder that cannot be listed gives S_FALSE before anything is created locally or the store
  // has moved; callers testing with FAILED treat that as nothing to download.
  if (!store_) return E_POINTER;
  bool listed = false;
  std::vector<String> entries = ListNames(store_, cloudFolder, &listed);
  if (!listed) return S_FALSE;
  // The caller's folder variable and the store's current folder are as they were on every return.
  const String local = localFolder;
  String start = CurrentFolder(store_);
  HRESULT hr = ChangeFolder(store_, cloudFolder);
  if (FAILED(hr)) return hr;
  // Fails on an existing folder as well, so the target must be new and its parent must already be
  // there.
  if (!CreateDirectoryW(local, nullptr)) {
    ChangeFolder(store_, start);
    return E_FAIL;
  }
  // Entries ending in "/" are sub-folders and wait for the second loop. Names are relative to the
  // store's current folder, which is cloudFolder by now.
  for (const String& e : entries)
    if (!e.EndsWith(u"/") && UsableName(e)) DownloadFile(store_, e, JoinLocal(local, e));
  for (const String& e : entries) {
    if (!e.EndsWith(u"/")) continue;
    // An entry "tiles/" becomes the name "tiles", used both for the store's sub-folder and for the
    // local folder below this one.
    String name = e.Left(e.GetLength() - 1);
    if (!UsableName(name)) continue;
    String child = JoinLocal(local, name);
    // Works with the bare name because the store stands in the parent; each call puts the store
    // back before returning, so the next entry starts from the same place.
    DownloadFolder(name, child);
  }
  // Without a known start folder one step up is taken, which undoes a change into a direct
  // sub-folder.
  ChangeFolder(store_, start.IsEmpty() ? String(u"..") : start);
  return S_OK;
}

// Fetches the description files of one cache into the working location. Without readyToServe these
// are conf.cdi and the conf description; with it, the root JSON plus either the vector tile
// folders or the item info. withStatus adds the status geodatabase in both cases. The first
// failure ends the call and leaves what was already fetched.
HRESULT CloudStorageHelper::DownloadFiles(bool withStatus, bool readyToServe, int threads, const OLECHAR* cloudFolder,
                                          bool vectorTileFolders, bool skipItemInfo) {
  if (!store_ || workingLocation_.IsEmpty()) return E_FAIL;
  HRESULT hr;
  if (!readyToServe) {
    hr = DownloadFile(store_, names::kConfCdi, JoinLocal(workingLocation_, names::kConfCdi));
    if (FAILED(hr)) return hr;
    // The store may hold the description under either spelling; the capitalised one wins when both
    // exist, and having neither is an error.
    const OLECHAR* description = HasFile(store_, names::kConfXmlCapitalised) ? names::kConfXmlCapitalised
                                 : HasFile(store_, names::kConfXml) ? names::kConfXml
                                                                : nullptr;
    if (!description) return E_FAIL;
    // Readers open "conf.xml", and names are case-sensitive here.
    hr = DownloadFile(store_, description, JoinLocal(workingLocation_, names::kConfXml));
    if (FAILED(hr)) return hr;
  } else {
    hr = DownloadFile(store_, names::kRootJson, JoinLocal(workingLocation_, names::kRootJson));
    if (FAILED(hr)) return hr;
    if (vectorTileFolders) {
      for (const OLECHAR* folder : names::kVectorTileFolders) {
        BString parent(cloudFolder), name(folder), local(workingLocation_);
        // DownloadVTFolder refuses an empty parent, so with vectorTileFolders the caller has to
        // pass a cloudFolder.
        hr = DownloadVTFolder(parent, name, local, threads);
        if (FAILED(hr)) return hr;
      }
    } else if (!skipItemInfo) {
      hr = DownloadFile(store_, names::kItemInfoJson, JoinLocal(workingLocation_, names::kItemInfoJson));
      if (FAILED(hr)) return hr;
    }
  }
  if (withStatus) {
    // With a cloudFolder the status geodatabase goes through the transfer object, and its absence
    // is no error. Without one it is fetched file by file from the store's current folder, where
    // S_FALSE for an unlisted folder also passes as success.
    String cloud(cloudFolder);
    if (!cloud.IsEmpty()) {
      VARIANT_BOOL has = VARIANT_FALSE;
      BString status(names::kStatusGeodatabase);
      store_->HasFolder(status, &has);
      if (has == VARIANT_TRUE) {
        BString parent(cloud), name(names::kStatusGeodatabase), local(workingLocation_);
        hr = DownloadVTFolder(parent, name, local, threads);
        if (FAILED(hr)) return hr;
      }
    } else {
      String local = JoinLocal(workingLocation_, names::kStatusGeodatabase);
      hr = DownloadFolder(names::kStatusGeodatabase, local);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

HRESULT DownloadFile(ICloudStorage* store, const OLECHAR* cloudName, const OLECHAR* localPath) {
  if (!store) return E_FAIL;
  // A file that is not there fails at once instead of after five useless retries and their pauses.
  if (!HasFile(store, cloudName)) return E_FAIL;
  BString cloud(cloudName), local(localPath), options(u"");
  return WithRetries(kDownloadRetries, [&] { return store->Download(cloud, local, options); });
}

HRESULT DownloadVTFolder(BSTR cloudParent, BSTR folderName, BSTR localParent, int threads) {
  // SysStringLen gives 0 for a null BSTR, so this one test covers both null and empty arguments.
  if (SysStringLen(cloudParent) == 0 || SysStringLen(folderName) == 0 || SysStringLen(localParent) == 0)
    return E_INVALIDARG;
  String name(folderName, SysStringLen(folderName));
  ComPtr<ICloudPath> path;
  // A parent "a/b" and a name "L03" make the source "a/b/L03"; the same name is put below the
  // local parent, so the folder keeps its name.
  HRESULT hr = NewCloudPath(String(cloudParent, SysStringLen(cloudParent)) + u"/" + name, &path);
  if (FAILED(hr)) return hr;
  String destination = JoinLocal(String(localParent, SysStringLen(localParent)), name);
  // A thread count below 1 asks for the default of 4.
  return RunTransfer(path.Get(), destination, threads < 1 ? 4 : threads, false, nullptr);
}

HRESULT DownloadTileLOD(const OLECHAR* cloudCacheFolder, const OLECHAR* localCacheFolder, LONG firstLevel,
                        LONG lastLevel, int threads) {
  // Both ends are included: levels 3 to 5 fetch three folders, and equal ends fetch one.
  if (firstLevel < 0 || lastLevel < 0 || firstLevel > lastLevel) return E_INVALIDARG;
  String cloudTiles = String(cloudCacheFolder) + u"/" + names::kTileFolder;
  String localTiles = JoinLocal(String(localCacheFolder), names::kTileFolder);
  File::CreateDirectoryW(localTiles);
  for (LONG level = firstLevel; level <= lastLevel; ++level) {
    // At least two digits: level 3 gives "L03", 12 gives "L12" and 100 gives "L100".
    String folder = String::Format(u"L%02d", level);
    BString parent(cloudTiles), name(folder), local(localTiles);
    HRESULT hr = DownloadVTFolder(parent, name, local, threads);
    // Stops at the first level that fails; the levels before it stay on disk.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT DownloadUsingTransferFile(IStringArray* list, const OLECHAR* destination, int threads) {
  if (!list) return E_INVALIDARG;
  // The list itself is the transfer's source, so no ICloudPath is built here; thread counts below
  // 1 become 4.
  return RunTransfer(list, destination, threads < 1 ? 4 : threads, false, nullptr);
}

HRESULT TransferFilesBetweenLocalAndBlob(const OLECHAR* source, const OLECHAR* destination, LONG threads,
                                         ITrackCancel* cancel) {
  if (!source || !*source || !destination || !*destination) return E_POINTER;
  ComPtr<ICloudPath> path;
  HRESULT hr = NewCloudPath(String(source), &path);
  if (FAILED(hr)) return hr;
  // The thread count goes through unchanged, without the default of 4 that the downloads apply.
  // The source is wrapped as a cloud path whichever side is local.
  return RunTransfer(path.Get(), destination, threads, true, cancel);
}

HRESULT RelocateFilesBetweenLocalAndBlob(const OLECHAR* source, const OLECHAR* destination, LONG threads,
                                         ITrackCancel* cancel) {
  if (!source || !*source || !destination || !*destination) return E_POINTER;
  // Copy first, delete afterwards: if the transfer reports a failure, nothing of the source is
  // deleted.
  HRESULT hr = TransferFilesBetweenLocalAndBlob(source, destination, threads, cancel);
  if (FAILED(hr)) return hr;
  hr = RasterUtil::DeleteFilesHelper(source, u"", cancel);
  // An error here comes from the deletion, when the transfer has already reported success.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT GetDirectorySize(IRasterCloudStorage* store, const OLECHAR* folder, LONGLONG* size) {
  if (!size) return E_POINTER;
  *size = 0;
  ComPtr<ICloudSizeEnumerator> sizes;
  HRESULT hr = CreateObject(CLSID_CloudSizeEnumerator, &sizes);
  if (FAILED(hr) || !sizes) return FAILED(hr) ? hr : E_FAIL;
  BString f(folder);
  hr = sizes->Start(store, f, -1);
  if (FAILED(hr)) return hr;
  // Adds up the entries while Next returns 0; an empty folder therefore gives 0 with S_OK.
  while (sizes->Next() == 0) {
    LONGLONG one = 0;
    sizes->get_Size(&one);
    *size += one;
  }
  return S_OK;
}

HRESULT GetDirectorySize(const String& localFolder, LONGLONG* size) {
  if (!size) return E_POINTER;
  LONGLONG total = 0;
  DirectoryCursor cursor(localFolder, nullptr, DirectoryCursor::kFiles | DirectoryCursor::kFolders | DirectoryCursor::kHidden);
  while (cursor.Next()) {
    if (cursor.IsDirectory()) {
      // Links to folders are left out of the total altogether.
      if (cursor.IsLink()) continue;  // a link back up the tree would be counted without end
      LONGLONG sub = 0;
      GetDirectorySize(cursor.GetPath(), &sub);
      total += sub;
    } else {
      LONGLONG length = 0;
      // A file whose length cannot be read adds nothing and does not stop the sum.
      if (File::GetLengthEx(cursor.GetPath(), &length)) total += length;
    }
  }
  *size = total;
  return S_OK;
}

// Gives back a folder path made of prefix and a new UUID, below parent or below the temp path when
// parent is empty. The caller owns the BSTR and frees it with SysFreeString; on failure it stays
// null.
HRESULT GenerateUniqueTempFolder(const String& parent, const String& prefix, BSTR* folder, bool doNotCreate) {
  if (!folder) return E_POINTER;
  *folder = nullptr;
  String base = parent;
  if (base.IsEmpty()) {
    OLECHAR temp[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, temp);
    base = temp;
  }
  String path = JoinLocal(base, prefix + NewUuidString(false));
  // In this mode the name is only checked to be free, not reserved, so the folder is still the
  // caller's to create.
  if (doNotCreate) {
    while (File::Exists(path)) path = JoinLocal(base, prefix + NewUuidString(false));
    *folder = path.AllocSysString();
    return *folder ? S_OK : E_OUTOFMEMORY;
  }
  String made;
  HRESULT hr = CreateFreshFolder(base, prefix, true, &made);
  if (FAILED(hr)) {
    // The prefix tells which operation asked and so picks the source shown in the log; with a
    // prefix outside this list the failure is returned without a log entry.
    const OLECHAR* source = prefix == u"EW"  ? u"ExportCacheWorker.PrepareLocalFolder"
                            : prefix == u"IW" ? u"ImportCacheWorker.PrepareLocalFolder"
                            : prefix == u"E"  ? u"ExportCache.Execute"
                            : prefix == u"L"  ? u"MapCooker.Connect"
                                              : nullptr;
    if (source) ServerLogger().LogMessage(1, source, 10834, String::Format(u"Directory creation failed for %s", path.c_str()));
    return hr;
  }
  *folder = made.AllocSysString();
  return *folder ? S_OK : E_OUTOFMEMORY;
}

// Copies a file in up to five attempts, logging each failure with the error code and pausing after
// it. Returns false only when all have failed.
bool EnsureCopying(const FileSystemPath& source, const FileSystemPath& target, bool overwrite) {
  for (int attempt = 0; attempt < kEnsureAttempts; ++attempt) {
    // The last argument of CopyFileW means "fail if the target exists", hence the inversion.
    // Without overwrite an existing target makes each attempt fail.
    if (CopyFileW(source, target, overwrite ? FALSE : TRUE)) return true;
    // Read before logging, as later calls may replace the thread's last error.
    DWORD error = GetLastError();
    ServerLogger().LogMessage(1, kLocalOpsSource, 10834,
                              String::Format(u"EnsureCopying encounters failure %d, for copying %s to %s.  Last Error: %ld",
                                             attempt, source.c_str(), target.c_str(), static_cast<LONG>(error)));
    // A missing path may belong to the source or the target, so the target's folder is checked
    // before it is made; the next attempt then has somewhere to copy to.
    if (error == ERROR_PATH_NOT_FOUND && !target.GetDirectoryName().DirectoryExists())
      EnsureCreatingDirectory(FileSystemPath(target.GetPath(false)));
    Sleep(kEnsurePauseMs);
  }
  return false;
}

// Same pattern as EnsureCopying, which calls it to make a missing target folder: five attempts,
// each failure logged, then a pause.
bool EnsureCreatingDirectory(const FileSystemPath& folder) {
  for (int attempt = 0; attempt < kEnsureAttempts; ++attempt) {
    if (File::CreateDirectoryW(folder)) return true;
    DWORD error = GetLastError();
    ServerLogger().LogMessage(
        1, kLocalOpsSource, 10834,
        String::Format(u"EnsureCreatingDirectory encounters failure %d, for creating directory %s.  Last Error: %ld",
                       attempt, folder.c_str(), static_cast<LONG>(error)));
    Sleep(kEnsurePauseMs);
  }
  return false;
}

}  // namespace CacheUtils
