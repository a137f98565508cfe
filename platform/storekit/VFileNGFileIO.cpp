// FileIO and FileIOCached: the record files' access to one file through the platform's file rules.
#include <algorithm>
#include <cstring>

#include "platform/storekit/VFileNG.h"
#include "platform/win/FileApi.h"
#include "platform/win/LastError.h"

namespace storekit_detail {
// Owns one open handle and closes it when the last shared_ptr to it goes. The default
// INVALID_HANDLE_VALUE makes an unfilled object close nothing.
struct OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~OpenFile() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
}  // namespace storekit_detail

namespace {
// Turns a Windows error into this class's code. An error not listed gives the caller's fallback,
// so the same unknown error is eReadError from a read and eWriteError from a write.
FileIO::ErrorCode FromWin32(DWORD error, FileIO::ErrorCode fallback) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return FileIO::eFileNotFound;
    case ERROR_PATH_NOT_FOUND: return FileIO::ePathNotFound;
    case ERROR_ACCESS_DENIED: return FileIO::eAccessViolation;
    case ERROR_INVALID_HANDLE: return FileIO::eFileNotOpen;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FileIO::eSharingViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return FileIO::eDiskFull;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return FileIO::eFileAlreadyExists;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return FileIO::eInvalidName;
    default: return fallback;
  }
}
}  // namespace

FileIO::~FileIO() = default;

// The old file is let go first, so after a failed open the object holds no file at all, not the
// previous one.
bool FileIO::OpenFile(bool write, bool createNew) {
  CloseFile();
  const DWORD access = write ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
  // A writer lets readers in; a reader lets one writer in; nobody lets the file be deleted or
  // replaced while it is held.
  const DWORD share = write ? FILE_SHARE_READ : (FILE_SHARE_READ | FILE_SHARE_WRITE);
  HANDLE h = CreateFileW(path_.c_str(), access, share, nullptr, createNew ? CREATE_NEW : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // GetLastError is read straight after the failed call, before another call can overwrite it.
    lastError_ = FromWin32(::GetLastError(), createNew ? eCreateFailed : eGeneralFailure);
    return false;
  }
  auto f = std::make_shared<storekit_detail::OpenFile>();
  f->handle = h;
  file_ = std::move(f);
  lastError_ = eSuccess;
  return true;
}

// Drops this object's share of the handle; CloseHandle runs once no other owner of the OpenFile is
// left.
void FileIO::CloseFile() { file_.reset(); }

// Succeeds only when all `count` bytes arrived. On failure the start of the buffer may already be
// overwritten. Zero bytes from an open file succeed without a system call.
bool FileIO::ReadAt(uint64_t offset, void* buffer, size_t count) {
  if (!file_) {
    lastError_ = eFileNotOpen;
    return false;
  }
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    // One call takes a DWORD length, so large requests go in pieces of at most 1 GiB: 2.5 GiB
    // becomes 1, 1 and 0.5 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    DWORD got = 0;
    if (!ReadFileAt(file_->handle, p, chunk, static_cast<LONGLONG>(offset), &got)) {
      lastError_ = FromWin32(::GetLastError(), eReadError);
      return false;
    }
    if (got == 0) {  // the file ends before the bytes its index promised
      lastError_ = eReadError;
      return false;
    }
    p += got;
    offset += got;
    count -= got;
  }
  return true;
}

bool FileIO::WriteAt(uint64_t offset, const void* buffer, size_t count) {
  if (!file_) {
    lastError_ = eFileNotOpen;
    return false;
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    DWORD put = 0;
    // A call that succeeds but writes nothing counts as a failure, as the loop would otherwise
    // never end. An error after some pieces leaves those pieces in the file.
    if (!WriteFileAt(file_->handle, p, chunk, static_cast<LONGLONG>(offset), &put) || put == 0) {
      lastError_ = FromWin32(::GetLastError(), eWriteError);
      return false;
    }
    p += put;
    offset += put;
    count -= put;
  }
  return true;
}

bool FileIO::GetSize(uint64_t* size) {
  if (!file_) {
    lastError_ = eFileNotOpen;
    return false;
  }
  LARGE_INTEGER li{};
  if (!GetFileSizeEx(file_->handle, &li)) {
    lastError_ = FromWin32(::GetLastError(), eReadError);
    return false;
  }
  *size = static_cast<uint64_t>(li.QuadPart);
  return true;
}

bool FileIO::SetSize(uint64_t size) {
  if (!file_) {
    lastError_ = eFileNotOpen;
    return false;
  }
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  // The end of file is set at the file pointer, so the pointer must be moved first. It stays
  // there, which does not disturb ReadAt and WriteAt because they pass their own offsets.
  if (!SetFilePointerEx(file_->handle, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file_->handle)) {
    lastError_ = FromWin32(::GetLastError(), eWriteError);
    return false;
  }
  return true;
}

bool FileIO::Sync() {
  if (!file_) {
    lastError_ = eFileNotOpen;
    return false;
  }
  if (!FlushFileBuffers(file_->handle)) {
    lastError_ = FromWin32(::GetLastError(), eWriteError);
    return false;
  }
  return true;
}

// Serves small reads from one window of the file that starts at the offset of the last miss, not
// at a block boundary. Reads going forward from there hit it; a read starting before it loads a
// new window.
bool FileIOCached::ReadCached(uint64_t offset, void* buffer, size_t count) {
  if (count > kBlockSize) return ReadAt(offset, buffer, count);
  // cachePos_ is -1 while no window is loaded. The request must lie wholly inside the window; a
  // partial overlap is a miss.
  if (cachePos_ >= 0 && offset >= static_cast<uint64_t>(cachePos_) &&
      offset + count <= static_cast<uint64_t>(cachePos_) + cacheLen_) {
    std::memcpy(buffer, block_->data() + (offset - static_cast<uint64_t>(cachePos_)), count);
    return true;
  }
  uint64_t size = 0;
  if (!GetSize(&size)) return false;
  if (offset + count > size) {
    lastError_ = eReadError;
    return false;
  }
  // A block that has another owner is replaced, not refilled, so that owner keeps the bytes it
  // knows.
  if (!block_ || block_.use_count() > 1) block_ = std::make_shared<std::vector<uint8_t>>(kBlockSize);
  // Near the end of the file the window is shorter than a block. It still covers `count` bytes,
  // since count fits a block and the range was checked against the size.
  const size_t len = static_cast<size_t>(std::min<uint64_t>(kBlockSize, size - offset));
  // The window is declared empty before the read, because a failed read may leave the block half
  // overwritten.
  cachePos_ = -1;
  if (!ReadAt(offset, block_->data(), len)) return false;
  cachePos_ = static_cast<int64_t>(offset);
  cacheLen_ = len;
  std::memcpy(buffer, block_->data(), count);
  return true;
}

// Drops the window when the write touches it, before writing, so even a failed write leaves no
// stale bytes. For a window over 100 to 199, a write at 200 or one of 10 bytes at 90 keeps it,
// while one at 199 drops it. WriteAt called directly does not do this.
bool FileIOCached::WriteThrough(uint64_t offset, const void* buffer, size_t count) {
  if (cachePos_ >= 0 && offset < static_cast<uint64_t>(cachePos_) + cacheLen_ &&
      offset + count > static_cast<uint64_t>(cachePos_))
    cachePos_ = -1;
  return WriteAt(offset, buffer, count);
}
