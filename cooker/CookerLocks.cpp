// The lock files of a layer folder ("lock", "lockreleased"), the supertile locks, and the move of
// a finished bundle from the local staging folder into the live cache.
#include "cachestore/CacheFileNames.h"
#include "cooker/CookerFolders.h"
#include "platform/basekit/File.h"
#include "platform/basekit/RegistryKey.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/storekit/VFileNG.h"
#include "platform/win/FileApi.h"
#include "platform/win/Float.h"
#include "platform/win/LastError.h"
#include "platform/win/Sleep.h"
#include "tessik/BasicMapCooker.h"
#include "tessik/CacheNaming.h"
#include "tessik/TilesTable.h"

namespace names = CacheUtils::names;
using cooker_folders::DeleteIfThere;
using cooker_folders::Join;

namespace {

constexpr const OLECHAR* kLogSource = u"ZivEvivovE.Generate";
constexpr LONG kLogCode = 10834;
constexpr DWORD kUpdateLockStepMs = 1000;
constexpr DWORD kDefaultUpdateLockWaitSeconds = 24 * 60 * 60;
constexpr int kMoveAttempts = 5;
constexpr DWORD kMoveRetryMs = 500;

// How many 1000 ms steps RemoveUpdateLock waits for the other writers at most.
DWORD UpdateLockWaitSteps() {
  RegistryKey key(HKEY_CURRENT_USER, u"Software\\KOVO\\Tessik");
  DWORD seconds = kDefaultUpdateLockWaitSeconds;
  if (!key.GetDword(u"UpdateLockWaitSeconds", &seconds)) seconds = kDefaultUpdateLockWaitSeconds;
  return seconds / (kUpdateLockStepMs / 1000);
}

void LogText(const String& text) { ServerLogger().LogMessage(1, kLogSource, kLogCode, text.c_str()); }

}  // namespace

HRESULT BasicMapCooker::CreateUpdateLock(HANDLE* lock) {
  if (!lock) return E_POINTER;
  *lock = INVALID_HANDLE_VALUE;
  if (!m_currentLayerFolder || !*m_currentLayerFolder) return E_FAIL;
  if (!File::Exists(m_currentLayerFolder)) CreateDirectoryW(m_currentLayerFolder, nullptr);
  const String path = Join(m_currentLayerFolder, names::kUpdateLockFile);
  *lock = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return *lock != INVALID_HANDLE_VALUE ? S_OK : E_FAIL;
}

HRESULT BasicMapCooker::RemoveUpdateLock(HANDLE lock) { return RemoveUpdateLock(lock, nullptr); }

HRESULT BasicMapCooker::RemoveUpdateLock(HANDLE lock, ITrackCancel* cancel) {
  if (lock && lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
  if (!m_currentLayerFolder || !*m_currentLayerFolder) return E_FAIL;
  const String path = Join(m_currentLayerFolder, names::kUpdateLockFile);
  // Only the last writer to close "lock" can delete it; the others wait here for it, within the limit.
  const DWORD limit = UpdateLockWaitSteps();
  for (DWORD step = 0;; ++step) {
    if (!File::Exists(path.c_str()) || DeleteIfThere(path)) return S_OK;
    // Only a writer still holding "lock" is waited for: a delete refused for another reason (no
    // right to the folder, a read-only mount) would be refused until the limit, a day by default.
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
        error != ERROR_SUCCESS)
      return HRESULT_FROM_WIN32(error);
    if (Canceled(cancel) == S_OK) return E_ABORT;
    if (step >= limit) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    Sleep(kUpdateLockStepMs);
  }
}

HRESULT BasicMapCooker::CreateGoLock() {
  if (!m_currentLayerFolder || !*m_currentLayerFolder) return E_FAIL;
  if (!File::Exists(m_currentLayerFolder)) CreateDirectoryW(m_currentLayerFolder, nullptr);
  const String path = Join(m_currentLayerFolder, names::kGoLockFile);
  if (File::Exists(path.c_str())) return S_OK;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Another writer created it since the test above: the same as finding it there.
  if (h == INVALID_HANDLE_VALUE && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS))
    return S_OK;
  m_goLock = h;
  m_goLockClosed = false;
  m_goLockPath = h != INVALID_HANDLE_VALUE ? path : String();
  return h != INVALID_HANDLE_VALUE ? S_OK : E_FAIL;
}

HRESULT BasicMapCooker::RemoveGoLock() {
  const HANDLE h = m_goLock;
  // A failed create holds nothing: the "lockreleased" there is another writer's.
  if (!h || h == INVALID_HANDLE_VALUE) {
    m_goLock = nullptr;
    return S_OK;
  }
  if (!m_goLockClosed) {
    CloseHandle(h);
    m_goLockClosed = true;
  }
  if (!DeleteIfThere(m_goLockPath)) return E_FAIL;
  m_goLock = nullptr;
  m_goLockClosed = false;
  m_goLockPath = String();
  return S_OK;
}

bool BasicMapCooker::AcquireSupertileLock(LONG column, LONG row, LONG level, bool staging) {
  ReleaseSupertileLock();
  const bool exploded = m_storageFormat != kovoMapCacheStorageModeCompact &&
                        m_storageFormat != kovoMapCacheStorageModeCompactV2;
  auto lockPath = [&]() -> String {
    if (!exploded) return GetCompactTileLock(level, row, column, true, staging);
    String tile = GetTileFile(level, row, column, false, true, staging, false, 0);
    if (tile.IsEmpty()) return tile;
    return tile + names::kLockSuffix;
  };
  String path;
  try {
    path = lockPath();
  } catch (const HRESULT& hr) {
    _fpreset();
    if (FAILED(hr)) return false;
  } catch (...) {
    _fpreset();
    return false;
  }
  if (path.IsEmpty()) return false;
  // A second try when the folder went between its making and the create: another writer's
  // release removes a row folder it leaves empty.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A lock file still held cannot be deleted: that supertile is taken.
    if (File::Exists(path.c_str()) && !DeleteIfThere(path)) return false;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      m_supertileLock = h;
      m_supertileLockPath = FileSystemPath(path);
      return true;
    }
    if (!exploded || attempt > 0 || GetLastError() != ERROR_PATH_NOT_FOUND) return false;
    path = lockPath();
    if (path.IsEmpty()) return false;
  }
  return false;
}

bool BasicMapCooker::ReleaseSupertileLock() {
  const HANDLE h = m_supertileLock;
  if (!h) return true;
  CloseHandle(h);
  DeleteFileW(m_supertileLockPath.c_str());
  m_supertileLock = nullptr;
  RemoveDirectoryW(m_supertileLockPath.GetPath(false).c_str());
  m_supertileLockHeld = false;
  return true;
}

HRESULT BasicMapCooker::RemoveTileLock(CacheUtils::TilesTable* table, LONG hr) {
  if (table) {
    table->ReleaseUpdateLock(m_localCaching);
    table->Close();
    if (CacheUtils::TilesTable* own = m_tilesTable) {
      own->Close();
      delete own;
      m_tilesTable = nullptr;
    }
  }
  ReleaseSupertileLock();
  return hr;
}

BSTR BasicMapCooker::SupertileStateToStr(supertileState state) {
  switch (state) {
    case supertileStateCooked:
      return SysAllocString(u"Cooked");
    case supertileStateSkipped:
      return SysAllocString(u"Skipped");
    case supertileStateExcluded:
      return SysAllocString(u"Excluded");
    case supertileStateDeleted:
      return SysAllocString(u"Deleted");
  }
  return SysAllocString(u"");
}

HRESULT BasicMapCooker::Canceled(ITrackCancel* tracker) {
  if (!tracker) return S_FALSE;
  VARIANT_BOOL goOn = VARIANT_TRUE;
  tracker->Continue(&goOn);
  return goOn == VARIANT_TRUE ? S_FALSE : S_OK;
}

void BasicMapCooker::logError(const String& text, LONG attempt) {
  const DWORD lastError = GetLastError();
  LogText(String::Format(u"%s, for attempt: %d, lastError: %d", text.c_str(), attempt, static_cast<LONG>(lastError)));
}

HRESULT BasicMapCooker::MoveBundleFromLocalStagingToActiveCachePath(String stagingRoot, String bundleName, bool keep) {
  const std::u16string_view name = bundleName.view();
  const std::u16string_view extension(names::kBundleExtension);
  if (!cooker_folders::IsFolderName(name) || name.size() <= extension.size() ||
      name.substr(name.size() - extension.size()) != extension)
    return E_INVALIDARG;
  if (m_tileLevel < 0 || m_tileLevel >= m_numLevels || m_tileLevel >= kMaxLevels) return E_INVALIDARG;
  if (!m_currentLayerFolder || !*m_currentLayerFolder || stagingRoot.IsEmpty()) return E_FAIL;

  const bool v2 = m_storageFormat == kovoMapCacheStorageModeCompactV2;
  String levelName;
  CacheUtils::GenerateLevelSubDirName(m_levelIds[m_tileLevel], levelName);
  const String liveLevel = Join(m_currentLayerFolder, levelName);
  const String live = Join(liveLevel, bundleName);
  const String staged = Join(Join(stagingRoot, levelName), bundleName);
  const String liveIndex = VFileNG::IndexPathOf(live);
  const String stagedIndex = VFileNG::IndexPathOf(staged);
  const String liveDone = live + names::kDoneSuffix;
  const String stagedDone = staged + names::kDoneSuffix;
  // Without the staged pair nothing may touch the live one.
  if (!File::Exists(staged.c_str()) || (!v2 && !File::Exists(stagedIndex.c_str()))) {
    LogText(String::Format(u"Bundle file specified at location %s does not exist!!!\n", staged.c_str()));
    return E_FAIL;
  }
  if (!File::Exists(liveLevel.c_str())) CreateDirectoryW(liveLevel.c_str(), nullptr);

  // The live files are only ever replaced by whole copies (each CopyFileW lands atomically), the
  // marker last. What the live pair holds is tracked, so a failure never leaves it mismatched.
  bool bundleNew = false, indexNew = v2, copied = false;
  for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
    bool ok = true;
    auto step = [&](bool done, const String& text) {
      if (!done) {
        logError(text, attempt);
        ok = false;
      }
      return done;
    };
    if (!copied) {
      // The staged files stay as they are, so a copy made by an earlier attempt still counts.
      DeleteFileW(liveDone.c_str());
      bundleNew = bundleNew || step(CopyFileW(staged.c_str(), live.c_str(), FALSE),
                                    String::Format(u"CopyFile(sourcePath: %s, masterPath: %s, false)", staged.c_str(),
                                                   live.c_str()));
      if (bundleNew) {
        indexNew = indexNew || step(CopyFileW(stagedIndex.c_str(), liveIndex.c_str(), FALSE),
                                    String::Format(u"CopyFile(sourceBundleIndex %s, masterBundleIndex %s, false)",
                                                   stagedIndex.c_str(), liveIndex.c_str()));
        // The old index describes the bundle just replaced: beside the new one it would serve
        // wrong bytes as tiles, so it goes until the new index lands.
        if (!indexNew) DeleteFileW(liveIndex.c_str());
      }
      if (bundleNew && indexNew) {
        copied = step(CopyFileW(stagedDone.c_str(), liveDone.c_str(), FALSE),
                      String::Format(u"CopyFile(sourceBundleDone %s, masterBundleDone %s, false)", stagedDone.c_str(),
                                     liveDone.c_str()));
      }
    }
    if (ok) {
      ok = step(DeleteIfThere(staged), String::Format(u"DeleteFile(sourcePath: %s)", staged.c_str())) &&
           (v2 || step(DeleteIfThere(stagedIndex), String::Format(u"DeleteFile(sourceBundleIndex) %s", stagedIndex.c_str()))) &&
           step(DeleteIfThere(stagedDone), String::Format(u"DeleteFile(sourceBundleDone %s)", stagedDone.c_str()));
      if (ok) return S_OK;
    }
    Sleep(kMoveRetryMs);
  }
  // A new bundle without its index is never served (kept, it waits for a later move); a V2
  // bundle has no index to mismatch, so its live copy, old or new, is whole.
  if (!keep && !v2 && bundleNew != indexNew) {
    DeleteFileW(liveDone.c_str());
    DeleteFileW(liveIndex.c_str());
    DeleteFileW(live.c_str());
  }
  return E_FAIL;
}
