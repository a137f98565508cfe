/*
 * Deletes through one of two routes: a VSI path goes to the cloud store that owns it, any other
 * path to the local file system. Both first settle whether the path is a single file, in which
 * case the pattern is ignored, then whether the whole tree goes, and only then list the folder.
 * The tracker is asked before each delete call, so a tree removal is not interrupted from here
 * once begun.
 */
#include "platform/model/raster/DeleteFilesHelper.h"

#include <string>
#include <vector>

#include "platform/basekit/File.h"
#include "platform/win/LastError.h"
#include "platform/model/cancel/TrackCancel.h"
#include "platform/model/cloud/CloudPaths.h"
#include "platform/model/cloud/CloudStoreCore.h"

namespace RasterUtil {
namespace {
bool Cancelled(ITrackCancel* cancel) {
  if (!cancel) return false;
  // Starts as true, so a tracker that fails without writing an answer does not cancel.
  VARIANT_BOOL goOn = VARIANT_TRUE;
  cancel->Continue(&goOn);
  return goOn == VARIANT_FALSE;
}
}  // namespace

HRESULT DeleteFilesHelper(const OLECHAR* path, const OLECHAR* pattern, ITrackCancel* cancel) {
  if (!path || !*path) return E_INVALIDARG;
  std::u16string p = path;
  bool all = !pattern || !*pattern;
  HRESULT first = S_OK;
  if (cloud::IsVsiPath(p)) {
    std::string inside;
    std::shared_ptr<cloud::StoreCore> store = cloud::FindStoreByVsiPath(p, &inside);
    if (!store) return E_INVALIDARG;
    bool exists = false;
    uint64_t size = 0;
    // The store's root is not looked up as a file; exists stays false and the folder branches
    // handle it.
    if (inside != "/") {
      HRESULT hr = store->FileSize(inside, &exists, &size);
      if (FAILED(hr)) return hr;
    }
    if (exists) return Cancelled(cancel) ? E_ABORT : store->Remove(inside);
    if (all) return Cancelled(cancel) ? E_ABORT : store->RemoveTree(inside);
    std::vector<cloud::Entry> entries;
    HRESULT hr = store->List(inside, false, 0, &entries);
    if (FAILED(hr)) return hr;
    for (const cloud::Entry& e : entries) {
      if (e.folder || !DirectoryCursor::Matches(pattern, Utf8ToUtf16(e.name).c_str())) continue;
      if (Cancelled(cancel)) return E_ABORT;
      hr = store->Remove(cloud::JoinPath(inside, e.name));
      if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
  }
  FileStat st(path);
  if (!st.Exists()) return S_FALSE;
  if (!st.IsDirectory() || st.IsLink()) {
    if (Cancelled(cancel)) return E_ABORT;
    return File::DeleteFileW(path) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
  }
  if (all) {
    if (Cancelled(cancel)) return E_ABORT;
    return File::DeleteDirectory(path) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
  }
  DirectoryCursor cursor(path, pattern, DirectoryCursor::kFiles | DirectoryCursor::kHidden);
  while (cursor.Next()) {
    if (Cancelled(cancel)) return E_ABORT;
    // The error is read right after the failed deletion, before another call can replace it.
    if (!File::DeleteFileW(cursor.GetPath().c_str()) && SUCCEEDED(first)) first = HRESULT_FROM_WIN32(GetLastError());
  }
  return first;
}
}  // namespace RasterUtil
