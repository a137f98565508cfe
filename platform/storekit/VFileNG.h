#pragma once
// StoreKit's record files behind compact bundles.
//
// VFileNGInline keeps its slot index inside the bundle file; VFileNG (the legacy kind) keeps it in
// a companion ".bundlx" file and carries a 16-byte user header. Records are numbered from 1. The
// byte format and its crash rules are described in docs/BUNDLE_FORMAT.md.
//
// Both kinds append record bytes to a data area and point the record's index entry at them only
// once those bytes are durable (a commit: the frames synced, then the entries written and synced),
// so a writer killed or a machine losing power at any moment leaves every record with either its
// old or its new bytes. Each entry carries a checksum over the record number, place, length and
// bytes; a record that did not reach the disk whole reads as an error, never as another record's
// or half a record's bytes.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Export.h"
#include "platform/basekit/String.h"
#include "platform/win/WinError.h"
#include "platform/win/WinTypes.h"

namespace storekit_detail {
struct OpenFile;
struct IndexState;
}  // namespace storekit_detail

// One file of the platform's file rules, shared by copies (the handle is reference-counted).
class PLATFORM_API FileIO {
 public:
  enum ErrorCode : int32_t {
    eSuccess = 0,
    eGeneralFailure = -1,
    eReadError = -2,
    eWriteError = -3,
    eFileNotFound = 2,
    ePathNotFound = 3,
    eAccessViolation = 5,
    eFileNotOpen = 6,
    eInvalidSeek = 25,
    eSharingViolation = 32,
    eDiskFull = 39,
    eFileAlreadyExists = 80,
    eCreateFailed = 82,
    eInvalidName = 123,
  };

  FileIO() = default;
  explicit FileIO(const OLECHAR* path) : path_(path) {}
  FileIO(const FileIO& other) = default;
  FileIO& operator=(const FileIO& other) = default;
  virtual ~FileIO();

  const String& GetFilePath() const { return path_; }
  ErrorCode GetLastError() const { return lastError_; }

  // Opens the path: `write` asks for read and write access; `createNew` makes a new file and fails
  // when one exists. Other handles may read; only a reader allows another writer; none allows delete.
  bool OpenFile(bool write, bool createNew);
  bool IsOpen() const { return file_ != nullptr; }
  void CloseFile();
  // Whole-buffer positioned transfers (short reads at the end of the file are a read error).
  bool ReadAt(uint64_t offset, void* buffer, size_t count);
  bool WriteAt(uint64_t offset, const void* buffer, size_t count);
  bool GetSize(uint64_t* size);
  bool SetSize(uint64_t size);
  bool Sync();
  void SetError(ErrorCode code) { lastError_ = code; }

 protected:
  String path_;
  std::shared_ptr<storekit_detail::OpenFile> file_;
  ErrorCode lastError_ = eSuccess;
};

// FileIO with one 32 KB read-cache block; writes through and drops what they overlap.
class PLATFORM_API FileIOCached : public FileIO {
 public:
  static constexpr size_t kBlockSize = 32 * 1024;
  FileIOCached() = default;
  explicit FileIOCached(const OLECHAR* path) : FileIO(path) {}
  FileIOCached(const FileIOCached& other) : FileIO(other), cachePos_(-1) {}
  FileIOCached& operator=(const FileIOCached& other) {
    FileIO::operator=(other);
    cachePos_ = -1;
    return *this;
  }
  bool HasCache() const { return cachePos_ >= 0; }
  bool ReadCached(uint64_t offset, void* buffer, size_t count);
  bool WriteThrough(uint64_t offset, const void* buffer, size_t count);
  void DropCache() { cachePos_ = -1; }

 private:
  int64_t cachePos_ = -1;
  size_t cacheLen_ = 0;
  std::shared_ptr<std::vector<uint8_t>> block_;
};

// One slot of an index: where a record's bytes lie and their checksum. An all-zero entry is an
// empty record.
struct VFileNGEntry {
  uint64_t offset = 0;  // of the record's frame in the data area
  uint32_t length = 0;  // payload bytes
  uint32_t check = 0;   // CRC-32C over record number, offset, length and payload
};

// The in-memory image of a slot index; copies share it.
class PLATFORM_API VFileNGIndexInline {
 public:
  VFileNGIndexInline();
  VFileNGIndexInline(const VFileNGIndexInline& other) = default;
  VFileNGIndexInline& operator=(const VFileNGIndexInline& other) = default;
  bool GetRecycleRecordNumbers() const { return false; }
  LONG GetSlotCount() const;
  const VFileNGEntry* Find(LONG recordNumber) const;

 protected:
  friend class VFileNGBase;
  friend class VFileNGInline;
  friend class VFileNG;
  std::shared_ptr<storekit_detail::IndexState> state_;
};

// The legacy kind's index, kept in its own ".bundlx" file.
class PLATFORM_API VFileNGIndex : public VFileNGIndexInline {
 public:
  VFileNGIndex() = default;
  VFileNGIndex(const VFileNGIndex& other) = default;
  VFileNGIndex& operator=(const VFileNGIndex& other) = default;
  bool IsOpen() const { return file_.IsOpen(); }
  FileIO::ErrorCode GetLastError() const { return file_.GetLastError(); }

 private:
  friend class VFileNG;
  FileIOCached file_;
};

// What both record file kinds share: the bundle file, its data area and the record operations.
class PLATFORM_API VFileNGBase {
 public:
  static constexpr uint32_t kHeaderSize = 64;
  static constexpr uint32_t kFrameHeaderSize = 16;
  static constexpr uint32_t kEntrySize = 16;
  static constexpr uint32_t kUserHeaderSize = 16;
  // Bounds that a file's own numbers must keep; beyond them the file is refused as damaged.
  static constexpr uint32_t kMaxRecordLength = 256u * 1024 * 1024;
  static constexpr LONG kMaxRecords = 1 << 22;  // a packet of 2048 tiles a side

  virtual ~VFileNGBase();

  // Commits, then closes. False when a sync or a write of the commit failed: what was committed
  // before stays, the records written since may read their old bytes.
  bool Close(bool unused = false);
  // Makes the records written so far durable and visible to readers: their bytes are synced, then
  // their entries written and synced. Until then the writer reads its new bytes, readers and a
  // power loss the old ones. Close commits, and so does a write a second or more after the last
  // commit. After a failed commit the file takes no more writes (eWriteError).
  bool Commit();
  // Closes and deletes the file (and the companions of its kind).
  virtual bool DeleteFileW();
  const String& GetName() const { return file_.GetFilePath(); }
  bool IsOpen() const { return file_.IsOpen(); }
  bool IsOpenForWrite() const { return file_.IsOpen() && writable_; }
  LONG GetMaxRecordLength() const { return maxRecordLength_; }
  FileIO::ErrorCode GetLastError() const { return file_.GetLastError(); }

  bool UpdateRecord(LONG recordNumber, const void* data, LONG length);
  bool ReadRecord(LONG recordNumber, void* buffer, LONG bufferLength, LONG* length);
  // Byte length of a record: 0 for an empty one, -1 for a bad number, a damaged entry or no file.
  LONG GetRecordLength(LONG recordNumber);
  LONG GetRecordCount();
  LONG GetMaxRecordNumber(bool unused = false);

  // Before Create: the file is one that nobody opens under its name until the caller moves it into
  // place and syncs the folder (a compaction's). It is then written without the commit order: its
  // creation makes no syncs, its Close one of everything (entries and bytes together).
  void SetUnpublished(bool on) { unpublishedCreate_ = on; }

  enum class CopyOutcome { kCopied, kReadFailed, kWriteFailed };
  // Copies records 1..records that hold bytes into the same numbers of `to` (open for writing),
  // after its last frame: read in runs of neighbouring frames, each record checked against its
  // entry as it is read, written in large writes, the checks for their new places derived from the
  // old ones without another pass over the bytes. They stand in `to` as written by UpdateRecord.
  // kReadFailed: a record of this file could not be read whole; kWriteFailed: `to` failed.
  CopyOutcome CopyRecordsTo(VFileNGBase& to, LONG records);

 protected:
  explicit VFileNGBase(const OLECHAR* path) : file_(path) {}
  VFileNGBase(const VFileNGBase& other) = default;
  VFileNGBase& operator=(const VFileNGBase& other) = default;

  // Hooks of the kind: where entries live on disk. WriteEntries writes `count` encoded entries
  // from record `first` on; a commit calls PrepareIndex before and FinishIndex after them (the
  // legacy kind makes its growth durable first, then writes its count and syncs the index).
  virtual bool WriteEntries(LONG first, const uint8_t* raw, size_t count) = 0;
  virtual bool ReloadEntry(LONG recordNumber, VFileNGEntry* entry) = 0;
  virtual void CloseIndex() {}
  virtual bool IndexDirty() const { return false; }
  virtual bool PrepareIndex() { return true; }
  virtual bool FinishIndex() = 0;
  // Whether FinishIndex's sync also makes the bundle's bytes durable (the index is in it).
  virtual bool IndexInBundle() const { return false; }
  // After Create made an unpublished file: its head is not durable yet.
  void MarkUnpublished();

  virtual VFileNGIndexInline& Index() = 0;
  bool CheckOpen(bool forWrite);
  bool ValidEntry(const VFileNGEntry& e);
  bool ReadHeader(uint8_t* header);
  bool WriteHeader(const uint8_t* header);
  bool ReadFrame(LONG recordNumber, const VFileNGEntry& e, void* buffer);
  void NoteLength(uint32_t length);
  // The entry now stands in the writer's index; it goes to disk at the next commit.
  void SetEntry(LONG recordNumber, const VFileNGEntry& e);
  void StartWriting();
  bool Failed(FileIO::ErrorCode code);

  FileIO file_;
  bool writable_ = false;
  bool unpublishedCreate_ = false;  // the next Create's file
  bool unpublished_ = false;        // this file's
  uint64_t dataStart_ = 0;
  LONG maxRecordLength_ = 0;
  std::shared_ptr<std::vector<uint8_t>> frame_;  // reusable write buffer
  uint8_t userHeader_[kUserHeaderSize] = {};
};

class PLATFORM_API VFileNGInline : public VFileNGBase {
 public:
  explicit VFileNGInline(const OLECHAR* path);
  VFileNGInline(const VFileNGInline& other) = default;
  // The file this one held is closed (and synced) first when no other copy holds it.
  VFileNGInline& operator=(const VFileNGInline& other);
  ~VFileNGInline() override;

  // A new file with `capacity` empty records; mode 1 leaves it open for writing.
  bool Create(int mode, bool unused1, int unused2, bool unused3, LONG capacity);
  // Mode 0 read only, 1 read and write.
  bool Open(int mode, bool unused = false);
  VFileNGIndexInline* GetOIDIndex() { return &index_; }

 protected:
  bool WriteEntries(LONG first, const uint8_t* raw, size_t count) override;
  bool ReloadEntry(LONG recordNumber, VFileNGEntry* entry) override;
  bool FinishIndex() override { return file_.Sync(); }
  bool IndexInBundle() const override { return true; }
  VFileNGIndexInline& Index() override { return index_; }

 private:
  uint64_t indexStart_ = 0;
  VFileNGIndexInline index_;
};

class PLATFORM_API VFileNG : public VFileNGBase {
 public:
  explicit VFileNG(const OLECHAR* path);
  ~VFileNG() override;
  VFileNG(const VFileNG&) = delete;
  VFileNG& operator=(const VFileNG&) = delete;

  // A new bundle and its ".bundlx" index, both empty; mode 1 leaves them open for writing.
  bool Create(int mode, bool unused1, int unused2, bool unused3);
  // The same with the 16-byte user header (null: zeros) in the bundle from the moment it appears
  // under its name, so a creator killed at any point never leaves a bundle without it.
  bool Create(int mode, bool unused1, int unused2, bool unused3, const void* userHeader);
  bool Open(int mode, bool unused = false);
  // Also removes the ".bundlx" index and a ".freelist" left beside the bundle.
  bool DeleteFileW() override;
  // Appends one record (empty when data is null or length 0); its number follows the last one.
  bool InsertRecord(const void* data, LONG length, LONG* recordNumber);
  bool WriteUserHeader(const void* header, LONG length);
  bool ReadUserHeader(void* header, LONG length);
  VFileNGIndex* GetOIDIndex() { return &index_; }
  // The index path: the bundle path with its last character replaced by 'x'.
  static String IndexPathOf(const String& bundlePath);
  // The free list a bundle may have beside it: ".bundle" replaced by ".freelist" (empty for a
  // path without ".bundle").
  static String FreeListPathOf(const String& bundlePath);

 protected:
  bool WriteEntries(LONG first, const uint8_t* raw, size_t count) override;
  bool ReloadEntry(LONG recordNumber, VFileNGEntry* entry) override;
  void CloseIndex() override;
  bool IndexDirty() const override;
  bool PrepareIndex() override;
  bool FinishIndex() override;
  VFileNGIndexInline& Index() override { return index_; }

 private:
  bool WriteCount(LONG count);
  bool GrowIndex(uint64_t slots);
  bool CommitBundleHeader();
  VFileNGIndex index_;
  uint64_t indexFileSize_ = 0;
  LONG committedCount_ = 0;    // the count the index file holds
  bool indexUnsynced_ = false;  // grown or emptied slots not yet synced
};

namespace storekit {
// CRC-32C (Castagnoli), hardware-assisted where the processor has it.
PLATFORM_API uint32_t Crc32c(uint32_t crc, const void* data, size_t length);
// The forms Crc32c chooses from, fastest first that the processor runs: 512-bit carry-less
// folding, crc32 instructions in lanes, a table (any processor). All give the same value.
enum class Crc32cForm { kFolded, kLanes, kTable };
PLATFORM_API bool Crc32cFormAvailable(Crc32cForm form);
// The CRC-32C of A followed by B, from the CRC-32C of each and B's length (none of the bytes).
PLATFORM_API uint32_t Crc32cCombine(uint32_t crcA, uint32_t crcB, uint64_t lengthB);
// The value by one form (the table where the processor lacks it).
PLATFORM_API uint32_t Crc32cBy(Crc32cForm form, uint32_t crc, const void* data, size_t length);
}  // namespace storekit
