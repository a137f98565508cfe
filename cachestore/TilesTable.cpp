// CacheUtils::TilesTable: records of one bundle addressed by tile row and column.
#include "tessik/TilesTable.h"

#include <climits>
#include <cstring>
#include <limits>

#include "cachestore/TilesTableLock.h"
#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/storekit/VFileNG.h"
#include "tessik/CacheNaming.h"

namespace CacheUtils {

TilesTable::TilesTable() : lock_(std::make_shared<LockState>()) {}

TilesTable::TilesTable(const TilesTable& other) = default;
TilesTable& TilesTable::operator=(const TilesTable& other) = default;

TilesTable::~TilesTable() {
  // Only the last copy closes what the copies share.
  try {
    if (legacyFile_ && legacyFile_.use_count() == 1) legacyFile_->Close(false);
  } catch (...) {
  }
  try {
    if (inlineFile_ && inlineFile_.use_count() == 1) inlineFile_->Close(false);
  } catch (...) {
  }
  // A held lock goes with the last copy's LockState.
}

bool TilesTable::InBox(LONG row, LONG column) const {
  if (row < minRow_ || row > maxRow_ || column < minCol_ || column > maxCol_) return false;
  const int64_t w = static_cast<int64_t>(maxCol_) - minCol_ + 1, dr = static_cast<int64_t>(row) - minRow_;
  // The legacy kind strides columns by the box's width, so rows beyond a square would share
  // another tile's record; and a box whose record numbers leave 32 bits (a damaged header) wraps.
  if (!inlineBundles_ && dr >= w) return false;
  // The index the kind strides by the width: the row for the inline kind, the column for the legacy one.
  const int64_t strided = inlineBundles_ ? dr : static_cast<int64_t>(column) - minCol_;
  return w <= INT32_MAX && strided < INT32_MAX && strided * w + w <= INT32_MAX;
}

LONG TilesTable::GetMetaOffset(LONG row, LONG column, LONG, LONG) {
  // 32-bit arithmetic that wraps instead of overflowing.
  const int64_t w = static_cast<int64_t>(maxCol_) - minCol_ + 1;
  const int64_t n = inlineBundles_ ? (static_cast<int64_t>(row) - minRow_) * w + (static_cast<int64_t>(column) - minCol_) + 1
                                   : (static_cast<int64_t>(column) - minCol_) * w + (static_cast<int64_t>(row) - minRow_) + 1;
  return static_cast<LONG>(static_cast<uint32_t>(static_cast<uint64_t>(n)));
}

VFileNGBase* TilesTable::RecordFile() const {
  if (inlineBundles_) return inlineFile_.get();
  return legacyFile_.get();
}

LONG TilesTable::RecordLength(LONG n) {
  VFileNGBase* file = RecordFile();
  return file ? file->GetRecordLength(n) : -1;
}

LONG TilesTable::MaxRecord() {
  VFileNGBase* file = RecordFile();
  return file ? file->GetMaxRecordNumber(false) : 0;
}

String TilesTable::BundlePath() const {
  VFileNGBase* file = RecordFile();
  return file ? file->GetName() : String();
}

HRESULT TilesTable::Create(const OLECHAR* folder, const OLECHAR* unused, LONG minCol, LONG maxCol, LONG minRow,
                           LONG maxRow, LONG packetSize) {
  return Create(folder, unused, minCol, maxCol, minRow, maxRow, packetSize, 1);
}

HRESULT TilesTable::Create(const OLECHAR* folder, const OLECHAR*, LONG minCol, LONG maxCol, LONG minRow, LONG maxRow,
                           LONG packetSize, LONG bundleCount) {
  if (folder == nullptr) return E_INVALIDARG;
  const int64_t records = static_cast<int64_t>(packetSize) * packetSize;
  if (packetSize < 1 || bundleCount < 1 || records > VFileNGBase::kMaxRecords ||
      records * bundleCount > VFileNGBase::kMaxRecords)
    return E_INVALIDARG;
  FileSystemPath path(folder);
  path.AppendFile(GetBlocksFileName(minRow, minCol));
  if (!inlineBundles_) FinishInterruptedCompaction(path.GetPath());
  if (File::Exists(path.c_str())) return E_FAIL;
  if (inlineBundles_) {
    legacyFile_.reset();
    inlineFile_ = std::make_shared<VFileNGInline>(path.c_str());
    return inlineFile_->Create(1, false, 5, false, static_cast<LONG>(records)) ? S_OK : E_FAIL;
  }
  inlineFile_.reset();
  legacyFile_ = std::make_shared<VFileNG>(path.c_str());
  // A bundle whose header lacked the box would be of no use to any later writer.
  if (!CreateWithBox(*legacyFile_, minRow, maxRow, minCol, maxCol)) return E_FAIL;
  minCol_ = minCol;
  maxCol_ = maxCol;
  minRow_ = minRow;
  maxRow_ = maxRow;
  // A bundle left with fewer records than its box would stand in the way of the next Create.
  auto undo = [&] {
    legacyFile_->DeleteFileW();
    return E_FAIL;
  };
  const int64_t total = records * bundleCount;
  for (int64_t i = 0; i < total; ++i) {
    LONG number = 0;
    if (!legacyFile_->InsertRecord(nullptr, 0, &number)) return undo();
  }
  return S_OK;
}

HRESULT TilesTable::Open(const OLECHAR* folder, LONG row, LONG column, bool readOnly, bool urlForm) {
  if (folder == nullptr) return E_FAIL;
  const String name = GetBlocksFileName(row, column);
  String path;
  if (urlForm) {
    path = String(folder) + u"/" + name;
  } else {
    FileSystemPath p(folder);
    p.AppendFile(name);
    path = p.GetPath();
    // A writer puts back a legacy pair that a killed compaction left under other names.
    if (!readOnly && !inlineBundles_) FinishInterruptedCompaction(path);
    if (!File::Exists(path.c_str())) return E_FAIL;
  }
  const int mode = readOnly ? 0 : 1;
  if (inlineBundles_) {
    legacyFile_.reset();
    inlineFile_ = std::make_shared<VFileNGInline>(path.c_str());
    if (!inlineFile_->Open(mode, false))
      return inlineFile_->GetLastError() == FileIO::eReadError ? TESSIK_E_BUNDLE_OPEN : E_FAIL;
    return S_OK;
  }
  inlineFile_.reset();
  legacyFile_ = std::make_shared<VFileNG>(path.c_str());
  if (!legacyFile_->Open(mode, false)) return E_FAIL;
  BYTE header[16];
  if (!legacyFile_->ReadUserHeader(header, sizeof header)) return E_FAIL;
  ULONG v[4];
  for (int i = 0; i < 4; ++i) BufferRead(header + 4 * i, v[i]);
  minRow_ = static_cast<LONG>(v[0]);
  maxRow_ = static_cast<LONG>(v[1]);
  minCol_ = static_cast<LONG>(v[2]);
  maxCol_ = static_cast<LONG>(v[3]);
  if (!readOnly) {
    // A Create killed while it appended the empty records left fewer than the box holds; the
    // writer completes them so that every tile of the box has its record.
    const int64_t w = static_cast<int64_t>(maxCol_) - minCol_ + 1;
    if (w >= 1 && w * w <= VFileNGBase::kMaxRecords) {
      for (int64_t n = legacyFile_->GetRecordCount(); n < w * w; ++n) {
        LONG number = 0;
        if (!legacyFile_->InsertRecord(nullptr, 0, &number)) return E_FAIL;
      }
    }
  }
  return S_OK;
}

HRESULT TilesTable::Close() {
  // The bundle is synced and let go before the lock is, so the next holder of the lock finds it
  // whole and free to open for writing.
  bool synced = !legacyFile_ || legacyFile_->Close(false);
  synced = (!inlineFile_ || inlineFile_->Close(false)) && synced;
  ReleaseHeldLock();
  return synced ? S_OK : E_FAIL;
}

HRESULT TilesTable::SetBoundingBox(ULONG minCol, ULONG minRow, ULONG maxCol, ULONG maxRow) {
  minCol_ = static_cast<LONG>(minCol);
  minRow_ = static_cast<LONG>(minRow);
  maxCol_ = static_cast<LONG>(maxCol);
  maxRow_ = static_cast<LONG>(maxRow);
  return S_OK;
}

HRESULT TilesTable::SetInlineBundles(bool inlineBundles) {
  inlineBundles_ = inlineBundles;
  return S_OK;
}

HRESULT TilesTable::GetInlineBundles(bool* inlineBundles) {
  if (inlineBundles == nullptr) return E_POINTER;
  *inlineBundles = inlineBundles_;
  return S_OK;
}

HRESULT TilesTable::QueryTileSize(LONG row, LONG column, LONG* size) {
  if (size == nullptr) return E_POINTER;
  const LONG len = InBox(row, column) ? RecordLength(GetMetaOffset(row, column, 0, 0)) : 0;
  *size = len > 0 ? len : 0;
  return S_OK;
}

bool TilesTable::Exists(LONG row, LONG column) {
  // A length below 0 is a record that cannot be read (or no bundle at all): no tile a caller
  // may skip as already written.
  return InBox(row, column) && RecordLength(GetMetaOffset(row, column, 0, 0)) > 0;
}

bool TilesTable::TileExists(LONG row, LONG column) { return Exists(row, column); }

bool TilesTable::Exists(const OLECHAR*, LONG, LONG) { return true; }

ULONG TilesTable::GetValidTileCount(double* total) {
  double bytes = 0;
  ULONG count = 0;
  const LONG n = MaxRecord();
  for (LONG i = 1; i <= n; ++i) {
    const LONG len = RecordLength(i);
    if (len > 0) {
      ++count;
      bytes += static_cast<double>(len);
    }
  }
  if (total) *total = bytes;
  return count;
}

int TilesTable::HasTiles() {
  const LONG n = MaxRecord();
  for (LONG i = 1; i <= n; ++i)
    if (RecordLength(i) > 0) return 1;
  return 0;
}

HRESULT TilesTable::Delete(const OLECHAR*, const OLECHAR*, LONG row, LONG column) {
  if (!InBox(row, column)) return E_INVALIDARG;
  const LONG n = GetMetaOffset(row, column, 0, 0);
  if (RecordLength(n) == 0) return S_OK;
  VFileNGBase* file = RecordFile();
  return file && file->UpdateRecord(n, nullptr, 0) ? S_OK : E_FAIL;
}

void TilesTable::DeleteOnDisk() {
  if (VFileNGBase* file = RecordFile()) {
    file->Close(false);
    file->DeleteFileW();
  }
}

void TilesTable::LogFileIOError(const OLECHAR* source, LONG column, LONG row, LONG recordNumber) {
  ServerLogger log;
  log.LogMessage(100, source, 25800,
                 String::Format(u"Empty record ZERO record length detected for this given input: ty: %ld and tx: "
                                u"%ld and offset: %ld",
                                row, column, recordNumber)
                     .c_str());
  const OLECHAR* prefix = nullptr;
  switch (inlineFile_ ? inlineFile_->GetLastError() : FileIO::eFileNotOpen) {
    case FileIO::eSuccess: prefix = u"When record size is ZERO errorcode is eSuccess, "; break;
    case FileIO::eGeneralFailure: prefix = u"General Failure: "; break;
    case FileIO::eAccessViolation: prefix = u"AccessViolation: "; break;
    case FileIO::eSharingViolation: prefix = u"SharingViolation: "; break;
    case FileIO::eFileNotFound: prefix = u"FileNotFound: "; break;
    case FileIO::ePathNotFound: prefix = u"PathNotFound: "; break;
    case FileIO::eCreateFailed: prefix = u"CreateFailed: "; break;
    case FileIO::eInvalidSeek: prefix = u"InvalidSeek: "; break;
    case FileIO::eReadError: prefix = u"ReadError: "; break;
    case FileIO::eWriteError: prefix = u"WriteError: "; break;
    case FileIO::eFileNotOpen: prefix = u"FileNotOpen: "; break;
    case FileIO::eFileAlreadyExists: prefix = u"FileAlreadyExists: "; break;
    case FileIO::eDiskFull: prefix = u"DiskFull: "; break;
    case FileIO::eInvalidName: prefix = u"InvalidName: "; break;
  }
  if (prefix == nullptr) return;
  String text(prefix);
  text += String::Format(u"Failed to GetRecordLength from NGFileInline from this offset: %ld", recordNumber);
  log.LogMessage(100, source, 25800, text.c_str());
}

bool CreateWithBox(VFileNG& file, LONG minRow, LONG maxRow, LONG minCol, LONG maxCol) {
  BYTE header[16];
  ULONG v[4] = {static_cast<ULONG>(minRow), static_cast<ULONG>(maxRow), static_cast<ULONG>(minCol),
                static_cast<ULONG>(maxCol)};
  for (int i = 0; i < 4; ++i) BufferWrite(header + 4 * i, v[i]);
  return file.Create(1, false, 5, false, header);
}

void BufferWrite(BYTE* buffer, ULONG& value) {
  for (int i = 0; i < 4; ++i) buffer[i] = static_cast<BYTE>(value >> (8 * i));
}

void BufferRead(const BYTE* buffer, ULONG& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<ULONG>(buffer[i]) << (8 * i);
}

}  // namespace CacheUtils
