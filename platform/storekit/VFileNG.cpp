// The record files of compact bundles; the byte format is in docs/BUNDLE_FORMAT.md.
#include "platform/storekit/VFileNG.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/basekit/File.h"
#include "platform/win/FileApi.h"
#include "platform/win/LastError.h"

namespace storekit_detail {
struct IndexState {
  std::vector<VFileNGEntry> entries;  // slot n at n - 1
  LONG count = 0;                     // records that exist (legacy: inserted; inline: capacity)
  uint64_t tail = 0;                  // where the writer appends its next frame
  uint64_t fileSize = 0;              // the size a reader's entries were checked against
  // The writer's commit: entries changed since the last one, whose frames may not be durable yet.
  std::vector<LONG> pending;
  std::vector<uint8_t> isPending;  // by slot
  bool dataDirty = false;          // bundle bytes written since its last sync
  bool failed = false;             // a commit failed: nothing more goes to disk through this file
  std::chrono::steady_clock::time_point lastCommit;
};
}  // namespace storekit_detail

namespace {
constexpr char kInlineMagic[8] = {'T', 'S', 'K', 'B', 'N', 'D', 'I', '1'};
constexpr char kLegacyMagic[8] = {'T', 'S', 'K', 'B', 'N', 'D', 'L', '1'};
constexpr char kIndexMagic[8] = {'T', 'S', 'K', 'B', 'N', 'D', 'X', '1'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kFrameMagic = 0x31435254;  // "TRC1"
constexpr uint64_t kAlign = 4096;
constexpr uint32_t kIndexGrowth = 4096;  // legacy index slots added at a time
// Readers see a writer's records at its commits; a writer that keeps writing commits this often.
constexpr auto kCommitInterval = std::chrono::seconds(1);
constexpr size_t kEntriesPerWrite = 4096;  // entries a commit writes with one call

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

void EncodeEntry(uint8_t* p, const VFileNGEntry& e) {
  Put64(p, e.offset);
  Put32(p + 8, e.length);
  Put32(p + 12, e.check);
}
VFileNGEntry DecodeEntry(const uint8_t* p) { return VFileNGEntry{Get64(p), Get32(p + 8), Get32(p + 12)}; }

bool IsEmptyEntry(const VFileNGEntry& e) { return e.offset == 0 && e.length == 0 && e.check == 0; }

// The check binds the bytes to their record number and place, so a stale or foreign entry fails.
uint32_t KeyCheck(LONG recordNumber, uint64_t offset, uint32_t length) {
  uint8_t key[16];
  Put32(key, static_cast<uint32_t>(recordNumber));
  Put64(key + 4, offset);
  Put32(key + 12, length);
  return storekit::Crc32c(0, key, sizeof key);
}
uint32_t RecordCheck(LONG recordNumber, uint64_t offset, uint32_t length, const void* data) {
  return storekit::Crc32c(KeyCheck(recordNumber, offset, length), data, length);
}

uint64_t NewBundleId() {
  static std::atomic<uint64_t> counter{0};
  std::random_device rd;
  return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ (static_cast<uint64_t>(getpid()) << 20) ^ ++counter;
}

// The fixed 64-byte head of a bundle file.
struct BundleHead {
  bool legacy = false;
  uint32_t capacity = 0;
  uint64_t id = 0;
  uint64_t dataStart = 0;
  uint8_t user[VFileNGBase::kUserHeaderSize] = {};

  void Encode(uint8_t* p) const {
    std::memset(p, 0, VFileNGBase::kHeaderSize);
    std::memcpy(p, legacy ? kLegacyMagic : kInlineMagic, 8);
    Put32(p + 8, kVersion);
    Put32(p + 12, capacity);
    Put64(p + 16, id);
    Put64(p + 24, dataStart);
    std::memcpy(p + 32, user, sizeof user);
    Put32(p + 60, storekit::Crc32c(0, p, 60));
  }
  bool Decode(const uint8_t* p, bool wantLegacy) {
    if (std::memcmp(p, wantLegacy ? kLegacyMagic : kInlineMagic, 8) != 0) return false;
    if (Get32(p + 60) != storekit::Crc32c(0, p, 60) || Get32(p + 8) != kVersion) return false;
    legacy = wantLegacy;
    capacity = Get32(p + 12);
    id = Get64(p + 16);
    dataStart = Get64(p + 24);
    std::memcpy(user, p + 32, sizeof user);
    return true;
  }
};

uint64_t RoundUp(uint64_t v) { return (v + kAlign - 1) / kAlign * kAlign; }

// Writes a file under a temporary name and moves it into place (without replacing anything unless
// asked), so a bundle never appears under its name half made. The content is durable before it
// appears; with syncFolder the name is durable when this returns. An unpublished file (which the
// caller syncs and moves into place later) is made without either sync.
bool PublishNewFile(const String& path, const uint8_t* head, size_t headLen, uint64_t size, bool replace,
                    bool syncFolder, FileIO::ErrorCode* error, bool unpublished = false) {
  const String temp(platform::TempPathBeside(path.view()));
  FileIO f(temp.c_str());
  if (!f.OpenFile(true, true)) {
    *error = f.GetLastError() == FileIO::eFileAlreadyExists ? FileIO::eCreateFailed : f.GetLastError();
    return false;
  }
  const bool ok = f.WriteAt(0, head, headLen) && f.SetSize(size) && (unpublished || f.Sync());
  *error = f.GetLastError();
  f.CloseFile();
  if (!ok) {
    ::DeleteFileW(temp.c_str());
    return false;
  }
  const DWORD flags = (replace ? MOVEFILE_REPLACE_EXISTING : 0) | (syncFolder && !unpublished ? MOVEFILE_WRITE_THROUGH : 0);
  if (!MoveFileExW(temp.c_str(), path.c_str(), flags)) {
    const DWORD e = ::GetLastError();
    if (!File::Exists(temp.c_str())) {
      // Moved, but the folder did not sync, so the name might not survive a power loss: the
      // creation fails and leaves nothing behind.
      ::DeleteFileW(path.c_str());
      *error = FileIO::eWriteError;
      return false;
    }
    ::DeleteFileW(temp.c_str());
    *error = (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) ? FileIO::eFileAlreadyExists
                                                                    : FileIO::eCreateFailed;
    return false;
  }
  *error = FileIO::eSuccess;
  return true;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Index image

VFileNGIndexInline::VFileNGIndexInline() : state_(std::make_shared<storekit_detail::IndexState>()) {}

LONG VFileNGIndexInline::GetSlotCount() const { return state_->count; }

const VFileNGEntry* VFileNGIndexInline::Find(LONG n) const {
  if (n < 1 || n > state_->count || static_cast<size_t>(n) > state_->entries.size()) return nullptr;
  return &state_->entries[static_cast<size_t>(n - 1)];
}

// ---------------------------------------------------------------------------------------------
// Shared record operations

VFileNGBase::~VFileNGBase() = default;

bool VFileNGBase::CheckOpen(bool forWrite) {
  if (!file_.IsOpen()) {
    file_.SetError(FileIO::eFileNotOpen);
    return false;
  }
  if (forWrite && !writable_) {
    file_.SetError(FileIO::eAccessViolation);
    return false;
  }
  return true;
}

bool VFileNGBase::ValidEntry(const VFileNGEntry& e) {
  if (IsEmptyEntry(e)) return true;
  if (e.length == 0 || e.length > kMaxRecordLength || e.offset < dataStart_) return false;
  const uint64_t limit = writable_ ? Index().state_->tail : Index().state_->fileSize;
  return e.offset <= limit && limit - e.offset >= kFrameHeaderSize + static_cast<uint64_t>(e.length);
}

void VFileNGBase::NoteLength(uint32_t length) {
  if (static_cast<LONG>(length) > maxRecordLength_) maxRecordLength_ = static_cast<LONG>(length);
}

bool VFileNGBase::ReadHeader(uint8_t* header) {
  uint64_t size = 0;
  if (!file_.GetSize(&size)) return false;
  if (size < kHeaderSize) {
    file_.SetError(FileIO::eReadError);
    return false;
  }
  return file_.ReadAt(0, header, kHeaderSize);
}

bool VFileNGBase::WriteHeader(const uint8_t* header) {
  Index().state_->dataDirty = true;
  return file_.WriteAt(0, header, kHeaderSize);
}

bool VFileNGBase::ReadFrame(LONG n, const VFileNGEntry& e, void* buffer) {
  if (!file_.ReadAt(e.offset + kFrameHeaderSize, buffer, e.length)) return false;
  if (RecordCheck(n, e.offset, e.length, buffer) != e.check) {
    file_.SetError(FileIO::eReadError);
    return false;
  }
  return true;
}

bool VFileNGBase::UpdateRecord(LONG n, const void* data, LONG length) {
  if (!CheckOpen(true)) return false;
  if (n < 1 || n > Index().state_->count || length < 0 || static_cast<uint32_t>(length) > kMaxRecordLength ||
      (length > 0 && data == nullptr)) {
    file_.SetError(FileIO::eGeneralFailure);
    return false;
  }
  auto& st = *Index().state_;
  if (st.failed) {
    file_.SetError(FileIO::eWriteError);
    return false;
  }
  VFileNGEntry e;
  if (data != nullptr && length > 0) {
    const auto len = static_cast<uint32_t>(length);
    e.offset = st.tail;
    e.length = len;
    e.check = RecordCheck(n, e.offset, len, data);
    if (!frame_ || frame_.use_count() > 1) frame_ = std::make_shared<std::vector<uint8_t>>();
    auto& buf = *frame_;
    buf.resize(kFrameHeaderSize + len);
    Put32(buf.data(), kFrameMagic);
    Put32(buf.data() + 4, static_cast<uint32_t>(n));
    Put32(buf.data() + 8, len);
    Put32(buf.data() + 12, e.check);
    std::memcpy(buf.data() + kFrameHeaderSize, data, len);
    // The bytes now, the entry at the next commit, once they are durable.
    st.dataDirty = true;
    if (!file_.WriteAt(st.tail, buf.data(), buf.size())) {
      if (buf.capacity() > (4u << 20)) buf = std::vector<uint8_t>();
      return false;
    }
    st.tail += buf.size();
    if (buf.capacity() > (4u << 20)) buf = std::vector<uint8_t>();
  }
  SetEntry(n, e);
  NoteLength(e.length);
  if (std::chrono::steady_clock::now() - st.lastCommit >= kCommitInterval && !Commit()) return false;
  file_.SetError(FileIO::eSuccess);
  return true;
}

void VFileNGBase::SetEntry(LONG n, const VFileNGEntry& e) {
  auto& st = *Index().state_;
  const auto i = static_cast<size_t>(n - 1);
  st.entries[i] = e;
  if (st.isPending.size() < st.entries.size()) st.isPending.resize(st.entries.size());
  if (!st.isPending[i]) {
    st.isPending[i] = 1;
    st.pending.push_back(n);
  }
}

void VFileNGBase::StartWriting() { Index().state_->lastCommit = std::chrono::steady_clock::now(); }

void VFileNGBase::MarkUnpublished() {
  unpublished_ = true;
  Index().state_->dataDirty = true;
}

bool VFileNGBase::Failed(FileIO::ErrorCode code) {
  Index().state_->failed = true;
  file_.SetError(code == FileIO::eSuccess ? FileIO::eWriteError : code);
  return false;
}

bool VFileNGBase::Commit() {
  if (!file_.IsOpen() || !writable_) return true;
  auto& st = *Index().state_;
  if (st.failed) {
    file_.SetError(FileIO::eWriteError);
    return false;
  }
  const bool entries = !st.pending.empty() || IndexDirty();
  // A power loss may keep any block written since the last sync and drop another, so no entry may
  // be written before the bytes it names are on the disk. An unpublished file is read by nobody
  // before its caller moves it into place, so its bytes and entries are synced together.
  if (st.dataDirty && !unpublished_) {
    if (!file_.Sync()) return Failed(file_.GetLastError());
    st.dataDirty = false;
  }
  if (entries) {
    if (!unpublished_ && !PrepareIndex()) return Failed(file_.GetLastError());
    std::sort(st.pending.begin(), st.pending.end());
    std::vector<uint8_t> raw;
    for (size_t i = 0; i < st.pending.size();) {
      // One write per run of neighbouring records.
      const LONG first = st.pending[i];
      size_t run = 1;
      while (i + run < st.pending.size() && run < kEntriesPerWrite && st.pending[i + run] == first + static_cast<LONG>(run))
        ++run;
      raw.resize(run * kEntrySize);
      for (size_t k = 0; k < run; ++k)
        EncodeEntry(raw.data() + k * kEntrySize, st.entries[static_cast<size_t>(first - 1) + k]);
      if (!WriteEntries(first, raw.data(), run)) return Failed(file_.GetLastError());
      i += run;
    }
    for (LONG n : st.pending) st.isPending[static_cast<size_t>(n - 1)] = 0;
    st.pending.clear();
    if (!FinishIndex()) return Failed(file_.GetLastError());
    if (IndexInBundle()) st.dataDirty = false;
  }
  if (st.dataDirty) {  // an unpublished file's bytes, not synced above
    if (!file_.Sync()) return Failed(file_.GetLastError());
    st.dataDirty = false;
  }
  st.lastCommit = std::chrono::steady_clock::now();
  file_.SetError(FileIO::eSuccess);
  return true;
}

LONG VFileNGBase::GetRecordLength(LONG n) {
  if (!CheckOpen(false)) return -1;
  const VFileNGEntry* e = Index().Find(n);
  if (!e) {
    file_.SetError(FileIO::eGeneralFailure);
    return -1;
  }
  if (!ValidEntry(*e)) {
    VFileNGEntry fresh;
    if (writable_ || !ReloadEntry(n, &fresh) || !ValidEntry(fresh)) {
      file_.SetError(FileIO::eReadError);
      return -1;
    }
    Index().state_->entries[static_cast<size_t>(n - 1)] = fresh;
    e = &Index().state_->entries[static_cast<size_t>(n - 1)];
  }
  file_.SetError(FileIO::eSuccess);
  return static_cast<LONG>(e->length);
}

bool VFileNGBase::ReadRecord(LONG n, void* buffer, LONG bufferLength, LONG* length) {
  if (length) *length = 0;
  for (int attempt = 0;; ++attempt) {
    const LONG len = GetRecordLength(n);
    if (len < 0) return false;
    if (len == 0) return true;  // an empty record reads as no bytes
    if (buffer == nullptr || bufferLength < len) {
      if (length) *length = len;
      file_.SetError(FileIO::eGeneralFailure);
      return false;
    }
    const VFileNGEntry e = Index().state_->entries[static_cast<size_t>(n - 1)];
    if (ReadFrame(n, e, buffer)) {
      if (length) *length = len;
      file_.SetError(FileIO::eSuccess);
      return true;
    }
    // A reader's index is a picture taken at open; the writer may have moved this record since,
    // or the entry was caught mid-write. Look once more at the entry on disk.
    VFileNGEntry fresh;
    if (attempt > 0 || writable_ || !ReloadEntry(n, &fresh) || !ValidEntry(fresh) ||
        std::memcmp(&fresh, &e, sizeof e) == 0) {
      file_.SetError(FileIO::eReadError);
      return false;
    }
    Index().state_->entries[static_cast<size_t>(n - 1)] = fresh;
    NoteLength(fresh.length);
  }
}

VFileNGBase::CopyOutcome VFileNGBase::CopyRecordsTo(VFileNGBase& to, LONG records) {
  if (!CheckOpen(false)) return CopyOutcome::kReadFailed;
  auto& dst = *to.Index().state_;
  if (!to.CheckOpen(true) || dst.failed || records > dst.count) {
    if (to.file_.GetLastError() == FileIO::eSuccess) to.file_.SetError(FileIO::eWriteError);
    return CopyOutcome::kWriteFailed;
  }
  struct Live {
    LONG n;
    VFileNGEntry e;
    uint64_t frame() const { return kFrameHeaderSize + static_cast<uint64_t>(e.length); }
  };
  std::vector<Live> live;
  for (LONG n = 1; n <= records; ++n) {
    const LONG len = GetRecordLength(n);
    if (len < 0) return CopyOutcome::kReadFailed;
    if (len > 0) live.push_back({n, Index().state_->entries[static_cast<size_t>(n - 1)]});
  }
  // In the order of the bytes, so that frames written one after another are read in one call.
  std::sort(live.begin(), live.end(), [](const Live& a, const Live& b) { return a.e.offset < b.e.offset; });
  constexpr uint64_t kBatch = 8u << 20;
  std::unique_ptr<uint8_t[]> buffer;  // uninitialised: the reads fill every byte used
  uint64_t capacity = 0;
  std::vector<VFileNGEntry> placed;
  for (size_t i = 0; i < live.size();) {
    size_t j = i;
    uint64_t bytes = 0;
    while (j < live.size() && (j == i || bytes + live[j].frame() <= kBatch)) bytes += live[j++].frame();
    if (bytes > capacity) {
      capacity = std::max(bytes, std::min<uint64_t>(kBatch, 2 * bytes));
      buffer.reset(new uint8_t[capacity]);
    }
    uint8_t* const base = buffer.get();
    for (size_t k = i, at = 0; k < j;) {
      uint64_t end = live[k].e.offset + live[k].frame();
      size_t m = k + 1;
      while (m < j && live[m].e.offset == end) end += live[m++].frame();
      const uint64_t span = end - live[k].e.offset;
      if (!file_.ReadAt(live[k].e.offset, base + at, static_cast<size_t>(span))) return CopyOutcome::kReadFailed;
      at += static_cast<size_t>(span);
      k = m;
    }
    // The one pass over the bytes: each payload's CRC checks the old entry and, moved to the
    // record's new place, makes the new one.
    placed.clear();
    uint64_t place = dst.tail;
    for (size_t k = i, at = 0; k < j; ++k) {
      const Live& r = live[k];
      uint8_t* frame = base + at;
      const uint32_t payload = storekit::Crc32c(0, frame + kFrameHeaderSize, r.e.length);
      if (storekit::Crc32cCombine(KeyCheck(r.n, r.e.offset, r.e.length), payload, r.e.length) != r.e.check) {
        file_.SetError(FileIO::eReadError);
        return CopyOutcome::kReadFailed;
      }
      const VFileNGEntry e{place, r.e.length,
                           storekit::Crc32cCombine(KeyCheck(r.n, place, r.e.length), payload, r.e.length)};
      Put32(frame, kFrameMagic);
      Put32(frame + 4, static_cast<uint32_t>(r.n));
      Put32(frame + 8, r.e.length);
      Put32(frame + 12, e.check);
      placed.push_back(e);
      at += static_cast<size_t>(r.frame());
      place += r.frame();
    }
    dst.dataDirty = true;
    if (!to.file_.WriteAt(dst.tail, base, static_cast<size_t>(bytes))) return CopyOutcome::kWriteFailed;
    dst.tail += bytes;
    for (size_t k = i; k < j; ++k) {
      to.SetEntry(live[k].n, placed[k - i]);
      to.NoteLength(live[k].e.length);
    }
    i = j;
  }
  file_.SetError(FileIO::eSuccess);
  to.file_.SetError(FileIO::eSuccess);
  return CopyOutcome::kCopied;
}

LONG VFileNGBase::GetRecordCount() {
  if (!CheckOpen(false)) return 0;
  return Index().state_->count;
}

LONG VFileNGBase::GetMaxRecordNumber(bool) {
  if (!CheckOpen(false)) return 0;
  return Index().state_->count;
}

bool VFileNGBase::Close(bool) {
  bool ok = true;
  if (file_.IsOpen()) {
    if (writable_) ok = Commit();
    CloseIndex();
    file_.CloseFile();
  }
  writable_ = false;
  return ok;
}

bool VFileNGBase::DeleteFileW() {
  if (file_.IsOpen()) Close(false);
  if (!::DeleteFileW(GetName().c_str())) {
    const DWORD e = ::GetLastError();
    file_.SetError(e == ERROR_FILE_NOT_FOUND       ? FileIO::eFileNotFound
                   : e == ERROR_PATH_NOT_FOUND     ? FileIO::ePathNotFound
                   : e == ERROR_SHARING_VIOLATION ? FileIO::eSharingViolation
                   : e == ERROR_ACCESS_DENIED      ? FileIO::eAccessViolation
                                                   : FileIO::eGeneralFailure);
    return false;
  }
  file_.SetError(FileIO::eSuccess);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Inline kind

VFileNGInline::VFileNGInline(const OLECHAR* path) : VFileNGBase(path) {}
VFileNGInline::~VFileNGInline() {
  // The last copy makes a writable file durable; earlier copies leave the shared handle alone.
  if (file_.IsOpen() && index_.state_.use_count() == 1) Close(false);
}

VFileNGInline& VFileNGInline::operator=(const VFileNGInline& other) {
  if (this == &other) return *this;
  if (file_.IsOpen() && index_.state_.use_count() == 1) Close(false);
  VFileNGBase::operator=(other);
  indexStart_ = other.indexStart_;
  index_ = other.index_;
  return *this;
}

bool VFileNGInline::Create(int mode, bool, int, bool, LONG capacity) {
  Close(false);
  if (capacity < 1 || capacity > kMaxRecords) {
    file_.SetError(FileIO::eGeneralFailure);
    return false;
  }
  BundleHead head;
  head.capacity = static_cast<uint32_t>(capacity);
  head.id = NewBundleId();
  head.dataStart = RoundUp(kHeaderSize + static_cast<uint64_t>(kEntrySize) * head.capacity);
  uint8_t bytes[kHeaderSize];
  head.Encode(bytes);
  FileIO::ErrorCode error = FileIO::eSuccess;
  const bool unpublished = unpublishedCreate_;
  if (!PublishNewFile(GetName(), bytes, sizeof bytes, head.dataStart, false, true, &error, unpublished)) {
    file_.SetError(error);
    return false;
  }
  if (!Open(mode == 0 ? 0 : 1)) return false;
  if (unpublished && writable_) MarkUnpublished();
  return true;
}

bool VFileNGInline::Open(int mode, bool) {
  Close(false);
  unpublished_ = false;
  index_ = VFileNGIndexInline();
  maxRecordLength_ = 0;
  const bool write = mode == 1;
  if (!file_.OpenFile(write, false)) return false;
  uint8_t bytes[kHeaderSize];
  BundleHead head;
  uint64_t size = 0;
  auto fail = [&](FileIO::ErrorCode code) {
    file_.CloseFile();
    file_.SetError(code);
    return false;
  };
  if (!ReadHeader(bytes)) return fail(file_.GetLastError() == FileIO::eSuccess ? FileIO::eReadError : file_.GetLastError());
  if (!head.Decode(bytes, false) || head.capacity < 1 || head.capacity > static_cast<uint32_t>(kMaxRecords) ||
      head.dataStart != RoundUp(kHeaderSize + static_cast<uint64_t>(kEntrySize) * head.capacity))
    return fail(FileIO::eReadError);
  // Entries first, size after: every entry read then points below the size seen.
  std::vector<uint8_t> raw;
  if (!file_.GetSize(&size) || size < head.dataStart) return fail(FileIO::eReadError);
  raw.resize(static_cast<size_t>(kEntrySize) * head.capacity);
  if (!file_.ReadAt(kHeaderSize, raw.data(), raw.size())) return fail(FileIO::eReadError);
  if (!file_.GetSize(&size)) return fail(FileIO::eReadError);
  auto& st = *index_.state_;
  st.entries.resize(head.capacity);
  st.count = static_cast<LONG>(head.capacity);
  for (uint32_t i = 0; i < head.capacity; ++i) st.entries[i] = DecodeEntry(raw.data() + kEntrySize * i);
  indexStart_ = kHeaderSize;
  dataStart_ = head.dataStart;
  Index().state_->fileSize = size;
  Index().state_->tail = size;
  writable_ = write;
  if (write) StartWriting();
  for (const auto& e : st.entries)
    if (ValidEntry(e)) NoteLength(e.length);
  file_.SetError(FileIO::eSuccess);
  return true;
}

bool VFileNGInline::WriteEntries(LONG first, const uint8_t* raw, size_t count) {
  return file_.WriteAt(indexStart_ + static_cast<uint64_t>(kEntrySize) * static_cast<uint64_t>(first - 1), raw,
                       count * kEntrySize);
}

bool VFileNGInline::ReloadEntry(LONG n, VFileNGEntry* e) {
  uint8_t raw[kEntrySize];
  if (!file_.ReadAt(indexStart_ + static_cast<uint64_t>(kEntrySize) * static_cast<uint64_t>(n - 1), raw, sizeof raw) ||
      !file_.GetSize(&Index().state_->fileSize))
    return false;
  *e = DecodeEntry(raw);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Legacy kind

namespace {
constexpr uint32_t kIndexCountAt = 24;

// The record count and its CRC, eight bytes written in one aligned write.
void EncodeCount(uint8_t* p, LONG count) {
  Put32(p, static_cast<uint32_t>(count));
  Put32(p + 4, storekit::Crc32c(0, p, 4));
}
bool CountIsWhole(const uint8_t* p) { return Get32(p + 4) == storekit::Crc32c(0, p, 4); }

void EncodeIndexHead(uint8_t* p, uint64_t id, LONG count) {
  std::memset(p, 0, VFileNGBase::kHeaderSize);
  std::memcpy(p, kIndexMagic, 8);
  Put32(p + 8, kVersion);
  Put64(p + 16, id);
  EncodeCount(p + kIndexCountAt, count);
  // The count changes with every insert and carries its own check, so it is left out here.
  Put32(p + 60, storekit::Crc32c(0, p, 24));
}
}  // namespace

VFileNG::VFileNG(const OLECHAR* path) : VFileNGBase(path) {
  index_.file_ = FileIOCached(IndexPathOf(GetName()).c_str());
}
VFileNG::~VFileNG() {
  if (file_.IsOpen()) Close(false);
}

String VFileNG::IndexPathOf(const String& bundlePath) {
  if (bundlePath.IsEmpty()) return bundlePath;
  String p = bundlePath.Left(bundlePath.GetLength() - 1);
  p += u'x';
  return p;
}

String VFileNG::FreeListPathOf(const String& bundlePath) {
  // A free list is a companion of the bundle of the same base name.
  constexpr LONG kBundleSuffix = 7;  // ".bundle"
  if (!bundlePath.EndsWith(u".bundle")) return String();
  return bundlePath.Left(bundlePath.GetLength() - kBundleSuffix) + u".freelist";
}

bool VFileNG::Create(int mode, bool unused1, int unused2, bool unused3) {
  return Create(mode, unused1, unused2, unused3, nullptr);
}

bool VFileNG::Create(int mode, bool, int, bool, const void* userHeader) {
  Close(false);
  BundleHead head;
  head.legacy = true;
  head.id = NewBundleId();
  head.dataStart = kHeaderSize;
  if (userHeader) std::memcpy(head.user, userHeader, sizeof head.user);
  uint8_t bytes[kHeaderSize];
  head.Encode(bytes);
  uint8_t ix[kHeaderSize];
  EncodeIndexHead(ix, head.id, 0);
  FileIO::ErrorCode error = FileIO::eSuccess;
  // The bundle decides whether the pair exists; an index left by a writer killed before its
  // bundle appeared is taken over. A bundle whose index is missing opens with no records. One
  // folder sync after both moves makes both names durable.
  const bool unpublished = unpublishedCreate_;
  if (!PublishNewFile(GetName(), bytes, sizeof bytes, kHeaderSize, false, false, &error, unpublished)) {
    file_.SetError(error);
    return false;
  }
  if (!PublishNewFile(index_.file_.GetFilePath(), ix, sizeof ix, kHeaderSize, true, true, &error, unpublished)) {
    ::DeleteFileW(GetName().c_str());  // ours, made a moment ago and never opened
    file_.SetError(error);
    return false;
  }
  if (!Open(mode == 0 ? 0 : 1)) return false;
  if (unpublished && writable_) {
    MarkUnpublished();
    indexUnsynced_ = true;  // its index's head too
  }
  return true;
}

bool VFileNG::Open(int mode, bool) {
  Close(false);
  unpublished_ = false;
  index_.state_ = std::make_shared<storekit_detail::IndexState>();
  maxRecordLength_ = 0;
  committedCount_ = 0;
  indexUnsynced_ = false;
  const bool write = mode == 1;
  auto fail = [&](FileIO::ErrorCode code) {
    index_.file_.CloseFile();
    file_.CloseFile();
    file_.SetError(code);
    return false;
  };
  if (!file_.OpenFile(write, false)) return false;
  uint8_t bytes[kHeaderSize];
  BundleHead head;
  if (!ReadHeader(bytes)) return fail(FileIO::eReadError);
  if (!head.Decode(bytes, true) || head.dataStart != kHeaderSize) return fail(FileIO::eReadError);
  std::memcpy(userHeader_, head.user, sizeof userHeader_);
  dataStart_ = head.dataStart;

  auto& st = *index_.state_;
  uint64_t bundleSize = 0;
  if (!file_.GetSize(&bundleSize)) return fail(FileIO::eReadError);
  if (!index_.file_.OpenFile(write, false)) {
    if (index_.file_.GetLastError() != FileIO::eFileNotFound || bundleSize != kHeaderSize)
      return fail(index_.file_.GetLastError() == FileIO::eFileNotFound ? FileIO::eReadError : index_.file_.GetLastError());
    // A bundle without records whose index never appeared (its writer died while creating it).
    uint8_t ix[kHeaderSize];
    EncodeIndexHead(ix, head.id, 0);
    FileIO::ErrorCode error = FileIO::eSuccess;
    if (write && (!PublishNewFile(index_.file_.GetFilePath(), ix, sizeof ix, kHeaderSize, false, true, &error) ||
                  !index_.file_.OpenFile(true, false)))
      return fail(FileIO::eReadError);
    indexFileSize_ = kHeaderSize;
  } else {
    // Head first, size after: a writer grows the index before it counts the new slots, so the
    // size seen then covers every counted slot.
    uint8_t ix[kHeaderSize];
    uint64_t ixSize = 0;
    if (!index_.file_.ReadAt(0, ix, sizeof ix) || !index_.file_.GetSize(&ixSize) || ixSize < kHeaderSize)
      return fail(FileIO::eReadError);
    if (std::memcmp(ix, kIndexMagic, 8) != 0 || Get32(ix + 60) != storekit::Crc32c(0, ix, 24) ||
        Get64(ix + 16) != head.id || !CountIsWhole(ix + kIndexCountAt))
      return fail(FileIO::eReadError);
    const uint64_t slots = (ixSize - kHeaderSize) / kEntrySize;
    const uint32_t count = Get32(ix + kIndexCountAt);
    // A count past the slots is a count that reached the disk before the index's growth did (a
    // power loss under an older writer): the missing slots are empty, and a writer adds them.
    if ((count > slots && !write) || count > static_cast<uint32_t>(kMaxRecords) ||
        slots > static_cast<uint64_t>(kMaxRecords) + kIndexGrowth)
      return fail(FileIO::eReadError);
    std::vector<uint8_t> raw(static_cast<size_t>(slots * kEntrySize));
    if (!raw.empty() && !index_.file_.ReadAt(kHeaderSize, raw.data(), raw.size())) return fail(FileIO::eReadError);
    st.entries.resize(static_cast<size_t>(slots));
    for (size_t i = 0; i < slots; ++i) st.entries[i] = DecodeEntry(raw.data() + kEntrySize * i);
    st.count = static_cast<LONG>(count);
    indexFileSize_ = ixSize;
    if (count > slots && (!GrowIndex((count + kIndexGrowth - 1) / kIndexGrowth * kIndexGrowth) || !index_.file_.Sync()))
      return fail(index_.file_.GetLastError());
    indexUnsynced_ = false;
  }
  committedCount_ = st.count;
  if (!file_.GetSize(&bundleSize)) return fail(FileIO::eReadError);
  Index().state_->fileSize = bundleSize;
  Index().state_->tail = bundleSize;
  writable_ = write;
  if (write) StartWriting();
  for (LONG i = 0; i < st.count; ++i)
    if (ValidEntry(st.entries[static_cast<size_t>(i)])) NoteLength(st.entries[static_cast<size_t>(i)].length);
  file_.SetError(FileIO::eSuccess);
  return true;
}

void VFileNG::CloseIndex() { index_.file_.CloseFile(); }

bool VFileNG::IndexDirty() const { return index_.state_->count != committedCount_ || indexUnsynced_; }

bool VFileNG::PrepareIndex() {
  // A count may name only slots that are on the disk and empty there: grown or emptied slots are
  // synced before a count that covers them is written.
  if (indexUnsynced_ && index_.state_->count != committedCount_) {
    if (!index_.file_.Sync()) {
      file_.SetError(index_.file_.GetLastError());
      return false;
    }
    indexUnsynced_ = false;
  }
  return true;
}

bool VFileNG::FinishIndex() {
  const LONG count = index_.state_->count;
  if (count != committedCount_ && !WriteCount(count)) return false;
  if (!index_.file_.Sync()) {
    file_.SetError(index_.file_.GetLastError());
    return false;
  }
  committedCount_ = count;
  indexUnsynced_ = false;
  return true;
}

bool VFileNG::GrowIndex(uint64_t slots) {
  const uint64_t size = kHeaderSize + slots * kEntrySize;
  if (!index_.file_.SetSize(size)) {
    file_.SetError(index_.file_.GetLastError());
    return false;
  }
  indexFileSize_ = size;
  index_.state_->entries.resize(static_cast<size_t>(slots));
  indexUnsynced_ = true;
  return true;
}

bool VFileNG::DeleteFileW() {
  if (file_.IsOpen()) Close(false);
  const bool ok = VFileNGBase::DeleteFileW();
  ::DeleteFileW(index_.file_.GetFilePath().c_str());
  const String freeList = FreeListPathOf(GetName());
  if (!freeList.IsEmpty()) ::DeleteFileW(freeList.c_str());
  return ok;
}

bool VFileNG::WriteEntries(LONG first, const uint8_t* raw, size_t count) {
  if (!index_.file_.WriteThrough(kHeaderSize + static_cast<uint64_t>(kEntrySize) * static_cast<uint64_t>(first - 1), raw,
                                 count * kEntrySize)) {
    file_.SetError(index_.file_.GetLastError());
    return false;
  }
  return true;
}

bool VFileNG::ReloadEntry(LONG n, VFileNGEntry* e) {
  uint8_t raw[kEntrySize];
  index_.file_.DropCache();
  if (!index_.file_.IsOpen() ||
      !index_.file_.ReadCached(kHeaderSize + static_cast<uint64_t>(kEntrySize) * static_cast<uint64_t>(n - 1), raw,
                               sizeof raw) ||
      !file_.GetSize(&Index().state_->fileSize))
    return false;
  *e = DecodeEntry(raw);
  return true;
}

bool VFileNG::WriteCount(LONG count) {
  uint8_t raw[8];
  EncodeCount(raw, count);
  if (!index_.file_.WriteThrough(kIndexCountAt, raw, sizeof raw)) {
    file_.SetError(index_.file_.GetLastError());
    return false;
  }
  return true;
}

bool VFileNG::InsertRecord(const void* data, LONG length, LONG* recordNumber) {
  if (recordNumber) *recordNumber = 0;
  if (!CheckOpen(true)) return false;
  auto& st = *index_.state_;
  if (st.count >= kMaxRecords) {
    file_.SetError(FileIO::eGeneralFailure);
    return false;
  }
  if (st.failed) {
    file_.SetError(FileIO::eWriteError);
    return false;
  }
  const LONG n = st.count + 1;
  if (static_cast<size_t>(n) > st.entries.size() &&
      !GrowIndex((static_cast<uint64_t>(n) + kIndexGrowth - 1) / kIndexGrowth * kIndexGrowth))
    return false;
  // A slot past the count may hold what an interrupted writer left; it must read as empty first.
  if (!IsEmptyEntry(st.entries[static_cast<size_t>(n - 1)])) {
    const uint8_t zero[kEntrySize] = {};
    if (!WriteEntries(n, zero, 1)) return false;
    st.entries[static_cast<size_t>(n - 1)] = VFileNGEntry{};
    indexUnsynced_ = true;
  }
  // The count goes to disk at the next commit.
  st.count = n;
  if (data != nullptr && length > 0 && !UpdateRecord(n, data, length)) {
    // Refused or not written: the record was not added, so the next insert takes its number. (A
    // failed commit leaves the file taking no more writes; its count stays as the commit saw it.)
    if (!st.failed) st.count = n - 1;
    return false;
  }
  if (recordNumber) *recordNumber = n;
  file_.SetError(FileIO::eSuccess);
  return true;
}

bool VFileNG::CommitBundleHeader() {
  BundleHead head;
  uint8_t bytes[kHeaderSize];
  if (!file_.ReadAt(0, bytes, sizeof bytes) || !head.Decode(bytes, true)) {
    file_.SetError(FileIO::eReadError);
    return false;
  }
  std::memcpy(head.user, userHeader_, sizeof userHeader_);
  head.Encode(bytes);
  return WriteHeader(bytes);
}

bool VFileNG::WriteUserHeader(const void* header, LONG length) {
  if (!CheckOpen(true)) return false;
  if (header == nullptr || length != static_cast<LONG>(kUserHeaderSize)) {
    file_.SetError(FileIO::eGeneralFailure);
    return false;
  }
  uint8_t saved[kUserHeaderSize];
  std::memcpy(saved, userHeader_, sizeof saved);
  std::memcpy(userHeader_, header, kUserHeaderSize);
  if (!CommitBundleHeader()) {
    std::memcpy(userHeader_, saved, sizeof saved);
    return false;
  }
  file_.SetError(FileIO::eSuccess);
  return true;
}

bool VFileNG::ReadUserHeader(void* header, LONG length) {
  if (!CheckOpen(false)) return false;
  if (header == nullptr || length != static_cast<LONG>(kUserHeaderSize)) {
    file_.SetError(FileIO::eGeneralFailure);
    return false;
  }
  std::memcpy(header, userHeader_, kUserHeaderSize);
  file_.SetError(FileIO::eSuccess);
  return true;
}
