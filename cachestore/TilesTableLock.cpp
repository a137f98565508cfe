// CacheUtils::TilesTable: the bundle's update lock, its done marker and compaction.
#include <iterator>
#include <vector>

#include "cachestore/CacheFileNames.h"
#include "cachestore/TilesTableLock.h"
#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/storekit/VFileNG.h"
#include "platform/win/FileApi.h"
#include "platform/win/LastError.h"
#include "platform/win/Sleep.h"
#include "tessik/CacheNaming.h"

namespace CacheUtils {
namespace {

String MarkerPath(const OLECHAR* folder, LONG column, LONG row, const OLECHAR* suffix) {
  FileSystemPath p(folder ? folder : u"");
  p.AppendFile(GetBlocksFileName(row, column) + suffix);
  return p.GetPath();
}

// Busy states that a moment may clear: the file held open by someone, or a target not yet gone.
bool IsRetriedMoveError(DWORD e) {
  return e == ERROR_ACCESS_DENIED || e == ERROR_FILE_EXISTS || e == ERROR_SHARING_VIOLATION ||
         e == ERROR_ALREADY_EXISTS;
}

template <class Move>
HRESULT MoveWithRetries(Move move) {
  for (int attempt = 0;; ++attempt) {
    if (move()) return S_OK;
    if (attempt == 5 || !IsRetriedMoveError(::GetLastError())) return E_FAIL;
    Sleep(100);
  }
}

// The compacted bundle takes the old one's place in one step, so the bundle's name never stands
// empty or half replaced; the folder is synced, so a power loss cannot take the step back.
HRESULT ReplaceFile(const String& from, const String& to) {
  return MoveWithRetries([&] {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  });
}

void RemoveIfPresent(const String& path) {
  if (File::Exists(path.c_str())) ::DeleteFileW(path.c_str());
}

void LogFlushWarning(const OLECHAR* format, const String& base, const String& folderName) {
  ServerLogger().LogMessage(2, u"CacheUtils::TilesTable::Flush", 25802,
                            String::Format(format, base.c_str(), folderName.c_str()).c_str(), 0);
}

constexpr const OLECHAR* kReadFailed =
    u"Failed to read from destination file %s in folder %s hence updating to compressed file is not done.";
constexpr const OLECHAR* kWriteFailed = u"Failed to update compressed file %s in folder %s.";

// Copies every record that holds bytes into the same record number of `to`. Answers the warning
// of the side that failed, or null when every record was copied.
const OLECHAR* CopyLiveRecords(VFileNGBase& from, VFileNGBase& to, LONG records) {
  switch (from.CopyRecordsTo(to, records)) {
    case VFileNGBase::CopyOutcome::kCopied: return nullptr;
    case VFileNGBase::CopyOutcome::kReadFailed: return kReadFailed;
    case VFileNGBase::CopyOutcome::kWriteFailed: return kWriteFailed;
  }
  return kWriteFailed;
}

// Names of one compaction's files.
struct CompactionNames {
  String live, folder, folderName, base, compressed, aside, freeList, asideFreeList;
  explicit CompactionNames(const String& bundle) : live(bundle) {
    FileSystemPath p(bundle);
    folder = p.GetPath(false);
    folderName = FileSystemPath(folder).GetFileName();
    base = p.GetBaseName();
    auto inFolder = [&](const String& name) {
      FileSystemPath f(folder);
      f.AppendFile(name);
      return f.GetPath();
    };
    compressed = inFolder(base + names::kCompactedSuffix);
    aside = inFolder(base + names::kAsideSuffix);
    freeList = VFileNG::FreeListPathOf(live);
    asideFreeList = VFileNG::FreeListPathOf(aside);
  }
};

}  // namespace

void FinishInterruptedCompaction(const String& bundle) {
  const CompactionNames names(bundle);
  const String liveIndex = VFileNG::IndexPathOf(names.live);
  const String asideIndex = VFileNG::IndexPathOf(names.aside);
  const String newIndex = VFileNG::IndexPathOf(names.compressed);
  const bool live = File::Exists(names.live.c_str()), index = File::Exists(liveIndex.c_str());
  if (live && index) return;
  if (!live && File::Exists(names.aside.c_str())) {
    // Killed after the old pair was moved aside and before the new one arrived: the old pair goes back.
    if (FAILED(TilesTable::RenameFile(names.aside, names.live))) return;
    if (!index && File::Exists(asideIndex.c_str())) TilesTable::RenameFile(asideIndex, liveIndex);
  } else if (live && !index && File::Exists(names.aside.c_str()) && File::Exists(newIndex.c_str())) {
    // Killed between the new bundle's move and its index's: the new pair is whole once its index is.
    TilesTable::RenameFile(newIndex, liveIndex);
  }
}

TilesTable::LockState::~LockState() {
  if (handle == nullptr) return;
  CloseHandle(handle);
  ::DeleteFileW(path.c_str());
}

void TilesTable::ReleaseHeldLock() {
  if (!lock_ || lock_->handle == nullptr) return;
  CloseHandle(lock_->handle);
  ::DeleteFileW(lock_->path.c_str());
  lock_->handle = nullptr;
  lock_->path.Empty();
}

bool TilesTable::LockExists(const OLECHAR* folder, LONG column, LONG row) {
  try {
    const String path = MarkerPath(folder, column, row, names::kLockSuffix);
    if (!File::Exists(path.c_str())) return false;
    // Nobody holding it means its writer is gone: the stale file goes and the bundle is free.
    return !::DeleteFileW(path.c_str());
  } catch (...) {
    return false;
  }
}

HRESULT TilesTable::AcquireUpdateLock(const OLECHAR* folder, const OLECHAR*, LONG column, LONG row) {
  try {
    const String done = MarkerPath(folder, column, row, names::kDoneSuffix);
    if (File::Exists(done.c_str()) && !::DeleteFileW(done.c_str())) return E_FAIL;
    const String path = MarkerPath(folder, column, row, names::kLockSuffix);
    if (File::Exists(path.c_str()) && !::DeleteFileW(path.c_str())) return E_FAIL;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return E_FAIL;
    // A lock this table held before is let go rather than left held with nobody to release it.
    if (!lock_) lock_ = std::make_shared<LockState>();
    ReleaseHeldLock();
    lock_->handle = h;
    lock_->path = path;
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TilesTable::ReleaseUpdateLock(bool removeParentFolder) {
  String folder;
  if (lock_ && lock_->handle != nullptr) {
    folder = FileSystemPath(lock_->path).GetPath(false);
    ReleaseHeldLock();
  }
  if (!folder.IsEmpty()) {
    RemoveDirectoryW(folder.c_str());
    if (removeParentFolder) RemoveDirectoryW(FileSystemPath(folder).GetPath(false).c_str());
  }
  return S_OK;
}

bool TilesTable::MarkAsDone(const OLECHAR* folder, LONG column, LONG row) {
  const String path = MarkerPath(folder, column, row, names::kDoneSuffix);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, nullptr, CREATE_NEW, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

HRESULT TilesTable::RenameFile(const String& from, const String& to) {
  return MoveWithRetries([&] { return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0; });
}

HRESULT TilesTable::Flush() {
  try {
    return inlineBundles_ ? FlushInline() : FlushLegacy();
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TilesTable::FlushInline() {
  if (!inlineFile_ || !inlineFile_->IsOpen()) return E_FAIL;
  const CompactionNames names(inlineFile_->GetName());
  // Every slot of the live bundle, whatever its packet size.
  const LONG records = inlineFile_->GetMaxRecordNumber(false);
  // What an interrupted compaction left is ours to replace: the caller holds the update lock.
  RemoveIfPresent(names.compressed);
  VFileNGInline out(names.compressed.c_str());
  // Nobody reads it before it is synced whole and moved in with a folder sync.
  out.SetUnpublished(true);
  if (!out.Create(1, false, 5, false, records)) return E_FAIL;
  auto abandon = [&](const OLECHAR* warning) {
    out.Close(false);
    out.DeleteFileW();
    if (warning) LogFlushWarning(warning, names.base, names.folderName);
    return E_FAIL;
  };
  if (const OLECHAR* warning = CopyLiveRecords(*inlineFile_, out, records)) return abandon(warning);
  // Durable before it takes the old bundle's place.
  if (!out.Close(false)) return abandon(nullptr);
  inlineFile_->Close(false);
  return CommitCompaction(names.live, true);
}

HRESULT TilesTable::FlushLegacy() {
  if (!legacyFile_ || !legacyFile_->IsOpen()) return E_FAIL;
  const CompactionNames names(legacyFile_->GetName());
  const String newIndex = VFileNG::IndexPathOf(names.compressed);
  const String asideIndex = VFileNG::IndexPathOf(names.aside);
  const LONG records = legacyFile_->GetRecordCount();
  RemoveIfPresent(names.compressed);
  RemoveIfPresent(newIndex);
  RemoveIfPresent(names.aside);
  RemoveIfPresent(asideIndex);

  VFileNG out(names.compressed.c_str());
  // Nobody reads the pair before both are synced whole and moved in with folder syncs.
  out.SetUnpublished(true);
  if (!CreateWithBox(out, minRow_, maxRow_, minCol_, maxCol_)) return E_FAIL;
  auto abandon = [&](const OLECHAR* warning) {
    out.Close(false);
    out.DeleteFileW();
    if (warning) LogFlushWarning(warning, names.base, names.folderName);
    return E_FAIL;
  };
  for (LONG n = 1; n <= records; ++n) {
    LONG number = 0;
    if (!out.InsertRecord(nullptr, 0, &number)) return abandon(nullptr);
  }
  if (const OLECHAR* warning = CopyLiveRecords(*legacyFile_, out, records)) return abandon(warning);
  if (!out.Close(false)) return abandon(nullptr);
  legacyFile_->Close(false);
  return CommitCompaction(names.live, false);
}

String TilesTable::CompactedPath(const String& liveBundle) { return CompactionNames(liveBundle).compressed; }

HRESULT TilesTable::CommitCompaction(const String& liveBundle, bool inlineBundles) {
  const CompactionNames names(liveBundle);
  if (inlineBundles) {
    if (FAILED(ReplaceFile(names.compressed, names.live))) {
      ::DeleteFileW(names.compressed.c_str());
      return E_FAIL;
    }
    ::DeleteFileW(names.freeList.c_str());
    ::DeleteFileW(names.asideFreeList.c_str());
    return S_OK;
  }
  const String liveIndex = VFileNG::IndexPathOf(names.live);
  const String newIndex = VFileNG::IndexPathOf(names.compressed);
  const String asideIndex = VFileNG::IndexPathOf(names.aside);

  // Four moves put the new pair in place, each durable before the next, so a crash or power loss
  // leaves the pair as one of the steps between left it. Each failure moves back what was moved
  // (a move whose folder failed to sync is made all the same), so the old pair is whole under its
  // own names again.
  const struct {
    const String& from;
    const String& to;
  } moves[] = {{names.live, names.aside}, {liveIndex, asideIndex}, {names.compressed, names.live}, {newIndex, liveIndex}};
  for (size_t done = 0; done < std::size(moves); ++done) {
    if (SUCCEEDED(RenameFile(moves[done].from, moves[done].to))) continue;
    if (!File::Exists(moves[done].from.c_str())) ++done;
    while (done > 0) {
      --done;
      RenameFile(moves[done].to, moves[done].from);
    }
    ::DeleteFileW(names.compressed.c_str());
    ::DeleteFileW(newIndex.c_str());
    return E_FAIL;
  }
  const bool asideGone = ::DeleteFileW(names.aside.c_str()) != 0;
  const bool asideIndexGone = ::DeleteFileW(asideIndex.c_str()) != 0;
  if (!asideGone || !asideIndexGone) return E_FAIL;
  ::DeleteFileW(names.freeList.c_str());
  ::DeleteFileW(names.asideFreeList.c_str());
  return S_OK;
}

}  // namespace CacheUtils
