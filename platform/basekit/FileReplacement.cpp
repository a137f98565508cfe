// Whole files: read at once, and written beside the target and moved over it.
#include <algorithm>

#include "platform/basekit/File.h"
#include "platform/win/FileApi.h"
#include "platform/win/LastError.h"
#include "platform/win/WinError.h"

namespace {
// WriteFile and ReadFile count in 32 bits.
constexpr size_t kChunk = size_t{1} << 30;
}  // namespace

FileReplacement::FileReplacement(const OLECHAR* target)
    : target_(target), temp_(target && *target ? String(platform::TempPathBeside(target)) : String()) {}

// Going out of scope before a commit throws the temporary file away, so an early return after a
// failed Write needs no cleanup by the caller.
FileReplacement::~FileReplacement() {
  if (!done_) Abandon();
}

HRESULT FileReplacement::Create() {
  if (done_ || temp_.IsEmpty() || handle_) return E_UNEXPECTED;
  HANDLE h = CreateFileW(temp_.c_str(), GENERIC_WRITE, FILE_SHARE_NONE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrorResult();
  handle_ = h;
  return S_OK;
}

HRESULT FileReplacement::Write(const void* data, size_t size) {
  if (done_ || temp_.IsEmpty()) return E_UNEXPECTED;
  if (!data && size) return E_POINTER;
  // The first Write opens the file, even with size 0: the loop below is then skipped, but an empty
  // file exists for the commit to move.
  if (!handle_) {
    const HRESULT hr = Create();
    if (FAILED(hr)) return hr;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    // The cap keeps the cast exact: a size of 4 GiB cast whole to a DWORD would become 0. After a
    // short write the loop asks for the rest.
    if (!WriteFile(handle_, p, static_cast<DWORD>(std::min(size, kChunk)), &written, nullptr)) return LastErrorResult();
    // Success with nothing written would otherwise loop forever.
    if (written == 0) return HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL);
    p += written;
    size -= written;
  }
  return S_OK;
}

HRESULT FileReplacement::CloseOwn(bool sync) {
  if (!handle_) return S_OK;
  HRESULT hr = S_OK;
  // The flush error is read before CloseHandle can change it, and the handle is closed even when
  // the flush failed.
  if (sync && !FlushFileBuffers(handle_)) hr = LastErrorResult();
  CloseHandle(handle_);
  handle_ = nullptr;
  return hr;
}

HRESULT FileReplacement::Commit() { return CommitWith(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH); }

// Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists, and the temporary file
// is then deleted.
HRESULT FileReplacement::CommitNew() { return CommitWith(MOVEFILE_WRITE_THROUGH); }

// The data is flushed before the move, so the target name does not come to stand for content still
// unwritten. Past the first check, success and failure both finish the object: a failed commit
// cannot be retried.
HRESULT FileReplacement::CommitWith(DWORD moveFlags) {
  if (done_ || temp_.IsEmpty()) return E_UNEXPECTED;
  HRESULT hr = S_OK;
  if (handle_) {
    hr = CloseOwn(true);
  } else {
    // Written through another handle, already closed: the data is synced through one of our own.
    HANDLE h = CreateFileW(temp_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      hr = LastErrorResult();
    } else {
      if (!FlushFileBuffers(h)) hr = LastErrorResult();
      CloseHandle(h);
    }
  }
  // WRITE_THROUGH syncs the folder after the move, so the new name survives a power loss.
  if (SUCCEEDED(hr) && !MoveFileExW(temp_.c_str(), target_.c_str(), moveFlags)) hr = LastErrorResult();
  if (FAILED(hr)) {
    Abandon();
    return hr;
  }
  done_ = true;
  return S_OK;
}

void FileReplacement::Abandon() {
  CloseOwn(false);
  if (!temp_.IsEmpty()) {
    const DWORD kept = GetLastError();
    ::DeleteFileW(temp_.c_str());
    SetLastError(kept);
  }
  done_ = true;
}

HRESULT File::WriteWhole(const OLECHAR* path, const void* data, size_t size) {
  if (!path || !*path) return E_INVALIDARG;
  FileReplacement r(path);
  // An empty content still makes the file.
  HRESULT hr = r.Write(data, size);
  if (FAILED(hr)) return hr;
  return r.Commit();
}

// The content is gathered in a local and swapped in at the end, so a failure leaves *bytes as it
// was. A file of exactly maxBytes is accepted.
HRESULT File::ReadWhole(const OLECHAR* path, std::string* bytes, size_t maxBytes) {
  if (!bytes) return E_POINTER;
  if (!path || !*path) return E_INVALIDARG;
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrorResult();
  std::string out;
  HRESULT hr = S_OK;
  LARGE_INTEGER size{};
  // The size only serves to refuse early and to reserve room; when it is unavailable or 0, the
  // loop still reads.
  if (GetFileSizeEx(h, &size) && size.QuadPart > 0) {
    if (static_cast<ULONGLONG>(size.QuadPart) > maxBytes) hr = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    else out.reserve(static_cast<size_t>(size.QuadPart));
  }
  // Read to the end rather than to the size seen: the file may be growing.
  char buf[65536];
  while (SUCCEEDED(hr)) {
    DWORD got = 0;
    if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
      hr = HRESULT_FROM_WIN32(ERROR_READ_FAULT);
      break;
    }
    if (got == 0) break;
    // out stays within maxBytes, so the subtraction cannot wrap. With maxBytes 100000 and 65536
    // already read, 34464 are left and a block of 40000 is refused.
    if (got > maxBytes - out.size()) {
      hr = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
      break;
    }
    out.append(buf, got);
  }
  CloseHandle(h);
  if (SUCCEEDED(hr)) bytes->swap(out);
  return hr;
}
