// The Windows file calls over Linux file descriptors. The sharing rules they keep are the
// share-lock protocol of ShareLocks.cpp; this file adds paths and errors, handles, the injected
// failures of tests, and the moves and copies.
#include "platform/win/FileApi.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/FileApiInternal.h"
#include "platform/win/Handles.h"
#include "platform/win/LastError.h"
#include "platform/win/ShareLocks.h"
#include "platform/win/Utf.h"
#include "platform/win/WinError.h"

namespace {

using platform::detail::AcquireExisting;
using platform::detail::CheckDeletable;
using platform::detail::CreateHeldNew;
using platform::detail::CreateTemp;
using platform::detail::DeleteCheck;
using platform::detail::Fd;
using platform::detail::OpenExisting;
using platform::detail::PublishNoReplace;
using platform::detail::SameFile;

// ---------------------------------------------------------------------------------------------
// Paths and errors

// UTF-8 form of a path. Refuses (123) a text with an unpaired surrogate, which would otherwise
// turn into U+FFFD and name a different file.
bool NativePath(LPCWSTR path, std::string* out) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::u16string_view v(path);
  // Stopping empty text here lets ParentOf and GetTempFileNameW look at the last character without
  // a check of their own.
  if (v.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  for (size_t i = 0; i < v.size(); ++i) {
    const char16_t c = v[i];
    // A high surrogate must be followed at once by a low one, and the pair is then stepped over
    // together. D83D DE00 passes; D83D 0041 is refused, as is a low surrogate met on its own.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= v.size() || v[i + 1] < 0xDC00 || v[i + 1] > 0xDFFF) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
      }
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
  }
  *out = Utf16ToUtf8(v);
  return true;
}

// Works on the text alone and resolves no links. Trailing slashes are passed over first: "/a/b/"
// gives "/a", "/b" gives "/", and a bare "b" gives ".". The path must not be empty.
std::string ParentOf(const std::string& p) {
  size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  const size_t slash = p.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

// ENOENT means "file not found" (2) when the folder is there and "path not found" (3) when not.
DWORD ErrorFor(int err, const std::string& path) {
  if (err == ENOENT) {
    struct stat st;
    const std::string parent = ParentOf(path);
    // stat follows links, so a link to a folder counts as a folder. It may also change errno,
    // which is why the caller's error comes in as a value.
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
  }
  return Win32ErrorFromErrno(err);
}

// SetFilePointerEx reports this when lseek answers EINVAL, as it does for a position before the
// start of the file.
constexpr DWORD kErrorNegativeSeek = 131;

// Sets the last error and gives FALSE in one expression, so a failing call can return it directly.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL FailErrno(int err, const std::string& path) { return Fail(ErrorFor(err, path)); }

// ---------------------------------------------------------------------------------------------
// Injected failures

struct Injection {
  // The number of failures still to deliver. Injected counts it down and removes the entry at
  // zero.
  int times = 0;
  DWORD error = 0;
};

// The mutex guards the entries. `any` mirrors whether there are entries and is changed under that
// mutex, so file calls made while nothing is injected read one atomic and take no lock.
struct InjectionTable {
  std::mutex mutex;
  std::map<std::pair<platform::FileOp, std::u16string>, Injection> entries;
  std::atomic<bool> any{false};
};

// Never freed, so file calls made by destructors at process exit still find a live table.
InjectionTable& Injections() {
  static InjectionTable* t = new InjectionTable;
  return *t;
}

// True (and the error set) when an injected failure of `op` on one of the paths is due.
bool Injected(platform::FileOp op, LPCWSTR a, LPCWSTR b = nullptr) {
  InjectionTable& t = Injections();
  if (!t.any.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(t.mutex);
  // The keys are tried in order: first path, second path, then the empty key, which stands for
  // every path. The first match is used up and the others are left alone. Paths are compared as
  // text, so two spellings of one file are different keys.
  const std::u16string keys[] = {a ? std::u16string(a) : std::u16string(),
                                 b ? std::u16string(b) : std::u16string(), std::u16string()};
  for (const std::u16string& key : keys) {
    // An empty first or second path is passed over by its place in the array, so the empty key is
    // looked up once, and last.
    if (&key != &keys[2] && key.empty()) continue;
    auto it = t.entries.find({op, key});
    if (it == t.entries.end() || it->second.times <= 0) continue;
    const DWORD error = it->second.error;
    // With times 2, the first matching call leaves 1 and the second removes the entry. Once the
    // table is empty, clearing `any` restores the path without a lock.
    if (--it->second.times == 0) t.entries.erase(it);
    if (t.entries.empty()) t.any.store(false, std::memory_order_release);
    SetLastError(error);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Open files

struct OpenFile final : platform::HandleObject {
  // Owned by this object and closed when its last shared_ptr goes; -1 means there is none.
  int fd = -1;
  // The access granted at the open, with append already turned into GENERIC_WRITE. Reads, writes
  // and SetEndOfFile check it before they touch the descriptor.
  DWORD access = 0;
  // The caller's spelling of the path, kept so that injected read, write and flush failures can be
  // matched.
  std::u16string path;
  ~OpenFile() override {
    if (fd >= 0) close(fd);
  }
};

// The caller gets a share of the object, so a CloseHandle on another thread during a read or write
// does not close the descriptor under it.
std::shared_ptr<OpenFile> FileOf(HANDLE h) {
  auto f = platform::LookupHandleAs<OpenFile>(h);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

HANDLE Publish(Fd&& fd, DWORD access, LPCWSTR path) {
  auto f = std::make_shared<OpenFile>();
  // From here the OpenFile owns the descriptor. It is allocated before Take, so a failed
  // allocation leaves the descriptor with the Fd.
  f->fd = fd.Take();
  f->access = access;
  f->path = path;
  return platform::NewHandle(std::move(f));
}

// lstat of the path: 0 or errno.
int Kind(const std::string& path, struct stat* st) {
  // lstat describes a link itself, not what it points to. Deletes and moves act on the name, so
  // they need this view.
  if (lstat(path.c_str(), st) != 0) return errno;
  return 0;
}

// Syncs the folder that holds `path` (named `pathW` by the caller), so an entry changed there
// survives a power loss: 0, or the Windows error. An injected Flush failure of the folder's path or
// of `pathW` counts as one.
DWORD SyncFolder(const std::string& path, LPCWSTR pathW) {
  const std::string folder = ParentOf(path);
  // Injected has already set the last error, so it is read back to serve as this function's
  // result.
  if (Injected(platform::FileOp::Flush, Utf8ToUtf16(folder).c_str(), pathW)) return GetLastError();
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrorFor(errno, folder);
  // errno is saved before close, which may overwrite it.
  const int e = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return e == 0 ? ERROR_SUCCESS : Win32ErrorFromErrno(e);
}

// Copies the contents, mode, modification time and user attributes of `src` into `dst`.
int CopyContents(int src, int dst) {
  // The size, mode and times are taken once at the start, so the copy gets the times the source
  // had before it was read.
  struct stat st;
  if (fstat(src, &st) != 0) return errno;
  off_t left = st.st_size;
  bool plain = false;
  while (left > 0 && !plain) {
    // Null offsets make the kernel advance both descriptors' own positions, so each round goes on
    // where the last one ended.
    const ssize_t n = copy_file_range(src, nullptr, dst, nullptr, static_cast<size_t>(std::min<off_t>(left, 1 << 30)), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // These errors mean that the kernel cannot copy between this pair of files, not that the
      // data is bad, so an ordinary read and write loop takes over.
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
        plain = true;
        break;
      }
      return errno;
    }
    if (n == 0) break;  // the source shrank
    left -= n;
  }
  if (plain) {
    // Some pieces may already have been copied, so both files go back to the start and the target
    // is emptied before the plain loop.
    if (lseek(src, 0, SEEK_SET) < 0 || lseek(dst, 0, SEEK_SET) < 0 || ftruncate(dst, 0) != 0) return errno;
    std::vector<char> buf(1 << 16);
    for (;;) {
      const ssize_t n = read(src, buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) break;
      // write may take less than it was given, so the rest of the buffer is offered again until
      // all n bytes are out.
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = write(dst, buf.data() + done, static_cast<size_t>(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          return errno;
        }
        done += w;
      }
    }
  }
  // The mode is applied after the contents; 07777 keeps the set-id and sticky bits along with the
  // permissions. Its result is not checked, so a refused mode does not fail the copy.
  fchmod(dst, st.st_mode & 07777);
  // The named file attributes travel with the copy; a file system without them just loses them.
  const ssize_t listSize = flistxattr(src, nullptr, 0);
  if (listSize > 0) {
    std::vector<char> names(static_cast<size_t>(listSize));
    const ssize_t got = flistxattr(src, names.data(), names.size());
    // The list holds names one after another, each ended by a zero byte. For "user.a" and "user.b"
    // it is 14 bytes long and i goes 0, 7, 14.
    for (ssize_t i = 0; got > 0 && i < got;) {
      const char* name = names.data() + i;
      i += static_cast<ssize_t>(std::strlen(name)) + 1;
      // Attributes outside the user namespace, such as security labels, are not carried over.
      if (std::strncmp(name, "user.", 5) != 0) continue;
      const ssize_t vs = fgetxattr(src, name, nullptr, 0);
      if (vs < 0) continue;
      // The extra byte keeps the buffer from being empty. With a size of 0 fgetxattr would only
      // report the length instead of reading an empty value.
      std::vector<char> value(static_cast<size_t>(vs) + 1);
      const ssize_t vg = fgetxattr(src, name, value.data(), value.size());
      if (vg >= 0) fsetxattr(dst, name, value.data(), static_cast<size_t>(vg), 0);
    }
  }
  // Times are set after the contents, because writing changes the modification time.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(dst, times);
  // Synced last, so contents, mode, attributes and times are on disk before the caller gives the
  // copy its final name.
  if (fsync(dst) != 0) return errno;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition,
                   DWORD flags, HANDLE) {
  // Write-through becomes O_DSYNC: each write returns once its data has reached the storage.
  int extra = (flags & FILE_FLAG_WRITE_THROUGH) ? O_DSYNC : 0;
  if (access & FILE_APPEND_DATA) {
    // Writes that always land at the end, whoever else appends: one log, many processes.
    extra |= O_APPEND;
    // From here on append counts as writing, so the checks on disposition, sharing and later
    // writes need no case of their own.
    access = (access & ~FILE_APPEND_DATA) | GENERIC_WRITE;
  }
  std::string p;
  if (!NativePath(path, &p)) return INVALID_HANDLE_VALUE;
  // The range test relies on CREATE_NEW being the lowest disposition and TRUNCATE_EXISTING the
  // highest. Truncating without write access is refused before anything is opened.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (Injected(platform::FileOp::Create, path)) return INVALID_HANDLE_VALUE;
  const bool needWrite = (access & GENERIC_WRITE) != 0;

  // Every `continue` means that the name changed between two steps and must be looked up afresh.
  // The limit keeps a busy name from holding the caller forever.
  for (int attempt = 0; attempt < 64; ++attempt) {
    Fd fd;
    bool existed = false;
    if (disposition == CREATE_NEW) {
      const int e = CreateHeldNew(p, access, share, extra, &fd);
      if (e == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      if (e) {
        FailErrno(e, p);
        return INVALID_HANDLE_VALUE;
      }
    } else {
      const int e = OpenExisting(p, needWrite, extra, &fd);
      // Only these two dispositions may create a missing file; for OPEN_EXISTING and
      // TRUNCATE_EXISTING the ENOENT becomes the caller's error.
      if (e == ENOENT && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS)) {
        const int c = CreateHeldNew(p, access, share, extra, &fd);
        if (c == EEXIST) {
          // A link to nothing would send every round here: the name is taken, yet opens find no file.
          struct stat st;
          // lstat sees the link while stat fails on its target: the link leads nowhere, so the
          // call ends with a not-found error instead of using up all its rounds.
          if (lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(p.c_str(), &st) != 0) {
            FailErrno(ENOENT, p);
            return INVALID_HANDLE_VALUE;
          }
          continue;  // someone made it meanwhile: open theirs
        }
        if (c) {
          FailErrno(c, p);
          return INVALID_HANDLE_VALUE;
        }
      } else if (e) {
        FailErrno(e, p);
        return INVALID_HANDLE_VALUE;
      } else {
        existed = true;
        const DWORD r = AcquireExisting(fd, p, access, share);
        // A result of 1 asks for another round; any other value except 0 is the Windows error to
        // report.
        if (r == 1) continue;
        if (r) {
          SetLastError(r);
          return INVALID_HANDLE_VALUE;
        }
        // The file is emptied only after the sharing rules have admitted this open, so a refused
        // CREATE_ALWAYS leaves the contents as they were.
        if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && ftruncate(fd.fd, 0) != 0) {
          FailErrno(errno, p);
          return INVALID_HANDLE_VALUE;
        }
      }
    }
    HANDLE h = Publish(std::move(fd), access, path);
    if (h == INVALID_HANDLE_VALUE) {
      SetLastError(ERROR_TOO_MANY_OPEN_FILES);
      return h;
    }
    // The last error is set on success too. OPEN_ALWAYS and CREATE_ALWAYS tell their caller
    // through it whether the file was there before: ERROR_ALREADY_EXISTS for an old one, 0 for a
    // new one.
    SetLastError(existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                         : ERROR_SUCCESS);
    return h;
  }
  // The name kept changing under us (a storm of deletes and re-creates).
  SetLastError(ERROR_SHARING_VIOLATION);
  return INVALID_HANDLE_VALUE;
}

BOOL CloseHandle(HANDLE handle) {
  // This gives up the handle's share of the object. A read or write still running holds its own
  // share, and the descriptor closes when that call ends.
  if (!platform::ReleaseHandle(handle)) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

namespace {
// Serves both kinds of read: a null offset reads at the file position and moves it, while a given
// offset uses pread and leaves the position alone.
BOOL ReadAt(HANDLE handle, void* buffer, DWORD toRead, const LONGLONG* offset, DWORD* read) {
  if (read) *read = 0;
  auto f = FileOf(handle);
  if (!f) return FALSE;
  if (!(f->access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
  if (Injected(platform::FileOp::Read, f->path.c_str())) return FALSE;
  if (!buffer && toRead) return Fail(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  // Runs until the buffer is full or the file ends, so a short count means the end was reached.
  // Asking for 100 bytes when 40 are left gives TRUE with *read at 40.
  while (done < toRead) {
    char* at = static_cast<char*>(buffer) + done;
    const ssize_t n = offset ? pread(f->fd, at, toRead - done, *offset + done) : ::read(f->fd, at, toRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The bytes that arrived before the error are still counted for the caller, although the
      // call fails.
      if (read) *read = done;
      return Fail(Win32ErrorFromErrno(errno));
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (read) *read = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WriteAt(HANDLE handle, const void* buffer, DWORD toWrite, const LONGLONG* offset, DWORD* written) {
  if (written) *written = 0;
  auto f = FileOf(handle);
  if (!f) return FALSE;
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  if (Injected(platform::FileOp::Write, f->path.c_str())) return FALSE;
  if (!buffer && toWrite) return Fail(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  while (done < toWrite) {
    const char* at = static_cast<const char*>(buffer) + done;
    // On a descriptor opened with O_APPEND, Linux adds the data at the end even for pwrite, so the
    // offset has no effect on append handles.
    const ssize_t n = offset ? pwrite(f->fd, at, toWrite - done, *offset + done) : ::write(f->fd, at, toWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written) *written = done;
      return Fail(Win32ErrorFromErrno(errno));
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

LONGLONG OffsetOf(const OVERLAPPED* at) {
  // The high half is widened before the shift, which would otherwise lose it in 32 bits.
  // OffsetHigh 1 and Offset 16 give 4294967312.
  return static_cast<LONGLONG>((static_cast<uint64_t>(at->OffsetHigh) << 32) | at->Offset);
}
}  // namespace

// The OVERLAPPED only supplies the offset. The call still finishes before it returns, and nothing
// is written back to the structure.
BOOL ReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* at) {
  if (!at) return ReadAt(handle, buffer, toRead, nullptr, read);
  const LONGLONG off = OffsetOf(at);
  return ReadAt(handle, buffer, toRead, &off, read);
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* at) {
  if (!at) return WriteAt(handle, buffer, toWrite, nullptr, written);
  const LONGLONG off = OffsetOf(at);
  return WriteAt(handle, buffer, toWrite, &off, written);
}

BOOL ReadFileAt(HANDLE handle, void* buffer, DWORD toRead, LONGLONG offset, DWORD* read) {
  // A negative offset is refused before ReadAt runs, so *read is left as it was.
  if (offset < 0) return Fail(ERROR_INVALID_PARAMETER);
  return ReadAt(handle, buffer, toRead, &offset, read);
}

BOOL WriteFileAt(HANDLE handle, const void* buffer, DWORD toWrite, LONGLONG offset, DWORD* written) {
  if (offset < 0) return Fail(ERROR_INVALID_PARAMETER);
  return WriteAt(handle, buffer, toWrite, &offset, written);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD origin) {
  auto f = FileOf(handle);
  if (!f) return FALSE;
  // An unknown origin becomes -1 and is refused below, before the position can move.
  const int whence = origin == FILE_BEGIN ? SEEK_SET : origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : -1;
  if (whence < 0) return Fail(ERROR_INVALID_PARAMETER);
  // A position beyond the end is accepted and does not grow the file; a later write or
  // SetEndOfFile there does.
  const off_t pos = lseek(f->fd, distance.QuadPart, whence);
  if (pos < 0) return Fail(errno == EINVAL ? kErrorNegativeSeek : Win32ErrorFromErrno(errno));
  if (newPosition) newPosition->QuadPart = pos;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE handle) {
  auto f = FileOf(handle);
  if (!f) return FALSE;
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  // The file is cut or extended to the current position. With 10 bytes, position 4 leaves 4 bytes,
  // and position 20 makes it 20 long with zeros in the last ten.
  const off_t pos = lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(f->fd, pos) != 0) return Fail(Win32ErrorFromErrno(errno));
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
  auto f = FileOf(handle);
  if (!f) return FALSE;
  if (!size) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (fstat(f->fd, &st) != 0) return Fail(Win32ErrorFromErrno(errno));
  size->QuadPart = st.st_size;
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  auto f = FileOf(handle);
  if (!f) return FALSE;
  if (Injected(platform::FileOp::Flush, f->path.c_str())) return FALSE;
  // Covers this file's data and size, not its entry in the folder; SyncFolder does that for moves
  // and copies.
  if (fsync(f->fd) != 0) return Fail(Win32ErrorFromErrno(errno));
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) { return platform::DeleteFileSized(path, nullptr); }

// On success `size` may receive the length of the deleted file; DeleteFileW passes null because
// its caller has no use for it.
BOOL platform::DeleteFileSized(LPCWSTR path, ULONGLONG* size) {
  std::string p;
  if (!NativePath(path, &p)) return FALSE;
  if (Injected(platform::FileOp::Delete, path)) return FALSE;
  return platform::detail::DeleteNativeFile(p, size);
}

// Works on a path already converted and does not look at injected failures; DeleteFileSized does
// both before coming here.
BOOL platform::detail::DeleteNativeFile(const std::string& p, ULONGLONG* size) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    struct stat st;
    if (const int e = Kind(p, &st)) return FailErrno(e, p);
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (!S_ISREG(st.st_mode)) {
      // A link goes as itself; fifos and sockets cannot be held.
      if (unlink(p.c_str()) != 0) return FailErrno(errno, p);
      if (size) *size = 0;
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
    DeleteCheck c;
    const DWORD r = CheckDeletable(p, &c, false);
    if (r == 1) continue;
    if (r) return Fail(r);
    // Unlinked while `c` still holds its guard, so the answer of CheckDeletable still stands when
    // the name goes.
    if (unlink(p.c_str()) != 0) return FailErrno(errno, p);
    // The size comes from the check made under the guard, not from the first lstat, which may have
    // seen another file by that name.
    if (size) *size = static_cast<ULONGLONG>(c.st.st_size);
    // Closing the only descriptor drops the guard with it: no separate unlock on the hot path.
    c.guard->LeaveToClose();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  return Fail(ERROR_SHARING_VIOLATION);
}

namespace {

BOOL CopyFileImpl(const std::string& from, const std::string& to, LPCWSTR toW, bool failIfExists);

BOOL MoveImpl(LPCWSTR fromW, LPCWSTR toW, DWORD flags) {
  std::string from, to;
  if (!NativePath(fromW, &from) || !NativePath(toW, &to)) return FALSE;
  if (Injected(platform::FileOp::Move, fromW, toW)) return FALSE;
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    struct stat src, dst;
    // Looked at afresh in each round, because a retry means that one of the names may now stand
    // for another file.
    if (const int e = Kind(from, &src)) return FailErrno(e, from);
    const bool targetThere = lstat(to.c_str(), &dst) == 0;
    // Moving a path onto itself succeeds and changes nothing, even without the replace flag. The
    // test must come before the one for an existing target.
    if (targetThere && SameFile(src, dst) && from == to) return TRUE;
    if (targetThere && !replace) return Fail(ERROR_ALREADY_EXISTS);
    // An existing target is not replaced when either side is a folder, although rename itself
    // would replace an empty folder by another.
    if (targetThere && (S_ISDIR(dst.st_mode) || S_ISDIR(src.st_mode))) return Fail(ERROR_ACCESS_DENIED);

    // Both ends are checked under their guards, taken in one global order.
    DeleteCheck cs, ct;
    DWORD r = 0;
    // Only regular files have guards to check. When both names lead to one file, it is checked
    // once, as the source.
    const bool checkTarget = targetThere && S_ISREG(dst.st_mode) && !SameFile(src, dst);
    const bool checkSource = S_ISREG(src.st_mode);
    // The lower device and inode pair goes first. With source inode 20 and target inode 10 on one
    // device, the target is guarded first; a move the other way round takes the same order, so the
    // two cannot block each other.
    const bool targetFirst = checkTarget && checkSource &&
                             std::make_pair(dst.st_dev, dst.st_ino) < std::make_pair(src.st_dev, src.st_ino);
    if (targetFirst) r = CheckDeletable(to, &ct, false);
    if (!r && checkSource) r = CheckDeletable(from, &cs, false);
    if (!r && checkTarget && !targetFirst) r = CheckDeletable(to, &ct, false);
    // Another round starts with new guards, since cs and ct are declared inside the loop.
    if (r == 1) continue;
    if (r) return Fail(r);

    int e = 0;
    if (replace) {
      // -1 means that no rename has been decided yet. Both an existing target and a file system
      // without the no-replace form reach the plain rename with it.
      e = -1;
      if (!targetThere) {
        // A target made since the look above may be held: it is refused here and looked at again.
        e = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        if (e == EEXIST) continue;
        if (e == EINVAL || e == ENOSYS || e == EOPNOTSUPP) e = -1;  // no such rename here
      }
      if (e == -1) e = rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    } else if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      e = errno;
      if (e == EINVAL || e == ENOSYS || e == EOPNOTSUPP) {
        // No atomic no-replace rename here: a hard link refuses an existing name just as surely.
        if (!S_ISDIR(src.st_mode) && link(from.c_str(), to.c_str()) == 0) {
          // The file has both names for a moment; removing the old one completes the move.
          unlink(from.c_str());
          e = 0;
        } else if (S_ISDIR(src.st_mode) || errno == EPERM || errno == EOPNOTSUPP) {
          // Folders, and file systems without links: the check above is the best there is.
          struct stat again;
          e = lstat(to.c_str(), &again) == 0 ? EEXIST : (rename(from.c_str(), to.c_str()) == 0 ? 0 : errno);
        } else {
          e = errno;
        }
      }
    }
    if (e == EEXIST || (e == ENOTEMPTY && !replace)) return Fail(ERROR_ALREADY_EXISTS);
    if (e == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(src.st_mode)) {
      // The guards are let go first because the copy takes its own hold on the source and checks
      // the target again.
      cs.Reset();
      ct.Reset();
      if (!CopyFileImpl(from, to, toW, !replace)) return FALSE;
      // The source goes only after the copy is in place and synced. If this delete fails, the call
      // fails and both files remain.
      if (!DeleteFileW(fromW)) return FALSE;
      return TRUE;
    }
    if (e == ENOTEMPTY || e == EISDIR || e == ENOTDIR) return Fail(e == ENOTDIR && !targetThere ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    // The source was seen at the start of the round, so ENOENT most likely means a missing target
    // folder. ErrorFor then looks at the target's parent and reports path not found.
    if (e) return FailErrno(e, e == ENOENT ? to : from);
    if (flags & MOVEFILE_WRITE_THROUGH) {
      // The move is made; a folder that cannot be synced is still the call's failure.
      DWORD synced = SyncFolder(to, toW);
      // The source's folder lost an entry and needs its own sync, unless both paths name the same
      // folder. The result of the first sync is kept when it failed.
      if (!synced && ParentOf(to) != ParentOf(from)) synced = SyncFolder(from, fromW);
      if (synced) return Fail(synced);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  return Fail(ERROR_SHARING_VIOLATION);
}

// The copy is in place once its folder is synced: a move across file systems deletes its source
// right after, and a power loss must not lose both.
BOOL Published(const std::string& to, LPCWSTR toW) {
  if (const DWORD e = SyncFolder(to, toW)) return Fail(e);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Fills a temporary file and gives it the target's name at the end, so the target is never seen
// half written. Failures up to that point remove the temporary file and leave an old target as it
// was.
BOOL CopyFileImpl(const std::string& from, const std::string& to, LPCWSTR toW, bool failIfExists) {
  // The source is read as Windows reads it: shared for reading and deleting, refused while
  // someone writes it without letting writers in.
  Fd src;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 64) return Fail(ERROR_SHARING_VIOLATION);
    const int e = OpenExisting(from, false, 0, &src);
    // A folder as the source is reported as access denied.
    if (e) return FailErrno(e == EISDIR ? EACCES : e, from);
    const DWORD r = AcquireExisting(src, from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    if (r == 1) {
      // src outlives the round, so the descriptor of the old file is dropped before the name is
      // opened again.
      src.Reset();
      continue;
    }
    if (r) return Fail(r);
    break;
  }
  struct stat dst;
  // An early answer that saves copying the contents for nothing. The target may still appear
  // later, so publishing checks again.
  if (failIfExists && lstat(to.c_str(), &dst) == 0) return Fail(ERROR_FILE_EXISTS);

  Fd tmp;
  std::string temp;
  // The owner's alone until the bytes are in and the source's mode is applied: a copy of a file
  // others may not read is never open to them, not even while empty.
  if (const int e = CreateTemp(to, 0, &tmp, &temp, S_IRUSR | S_IWUSR)) return FailErrno(e, to);
  if (const int e = CopyContents(src.fd, tmp.fd)) {
    unlink(temp.c_str());
    return FailErrno(e, to);
  }
  if (failIfExists) {
    bool linkUnsupported = false;
    int e = PublishNoReplace(temp, to, &linkUnsupported);
    if (e && linkUnsupported) {
      // Without hard links the name is looked up once more just before a plain rename, which by
      // itself would replace an existing file.
      e = lstat(to.c_str(), &dst) == 0 ? EEXIST : (rename(temp.c_str(), to.c_str()) == 0 ? 0 : errno);
    }
    if (e) {
      unlink(temp.c_str());
      return e == EEXIST ? Fail(ERROR_FILE_EXISTS) : FailErrno(e, to);
    }
    return Published(to, toW);
  }
  // Replacing: the old target must be free of every handle, as an open for writing with no
  // sharing would need it to be.
  for (int attempt = 0;; ++attempt) {
    if (attempt == 64) {
      unlink(temp.c_str());
      return Fail(ERROR_SHARING_VIOLATION);
    }
    // Declared inside the loop, so its guard is held through the rename below and dropped before
    // another round.
    DeleteCheck ct;
    const bool targetThere = lstat(to.c_str(), &dst) == 0;
    if (targetThere) {
      if (S_ISDIR(dst.st_mode)) {
        unlink(temp.c_str());
        return Fail(ERROR_ACCESS_DENIED);
      }
      // A link or another special file is not checked for handles; the rename replaces the link
      // itself and leaves its target alone.
      if (S_ISREG(dst.st_mode)) {
        const DWORD r = CheckDeletable(to, &ct, true);
        if (r == 1) continue;
        if (r) {
          unlink(temp.c_str());
          return Fail(r);
        }
      }
    }
    // -1 sends the flow to the plain rename. It stays -1 for an existing target and is set again
    // when links are not supported.
    int e = -1;
    if (!targetThere) {
      // A target made since the look above may be held: it is refused here and looked at again.
      bool linkUnsupported = false;
      e = PublishNoReplace(temp, to, &linkUnsupported);
      if (e == EEXIST) continue;
      if (linkUnsupported) e = -1;
    }
    if (e == -1) e = rename(temp.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (e) {
      unlink(temp.c_str());
      return FailErrno(e, to);
    }
    return Published(to, toW);
  }
}

}  // namespace

// With no flags the move neither replaces an existing target nor falls back to copying across file
// systems.
BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveImpl(from, to, 0); }

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  // An unknown flag is refused, not ignored, so a caller does not believe in an effect it did not
  // get.
  if (flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    return Fail(ERROR_INVALID_PARAMETER);
  return MoveImpl(from, to, flags);
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  std::string f, t;
  if (!NativePath(from, &f) || !NativePath(to, &t)) return FALSE;
  if (Injected(platform::FileOp::Copy, from, to)) return FALSE;
  struct stat a, b;
  // stat follows links, so a file and a link to it count as one, as do two hard links. A missing
  // source or target fails this test and is dealt with in CopyFileImpl.
  if (stat(f.c_str(), &a) == 0 && stat(t.c_str(), &b) == 0 && SameFile(a, b))
    return Fail(failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
  return CopyFileImpl(f, t, to, failIfExists != FALSE);
}

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES*) {
  std::string p;
  if (!NativePath(path, &p)) return FALSE;
  if (Injected(platform::FileOp::CreateDirectory, path)) return FALSE;
  // Creates the last folder of the path only; the process's umask takes its bits away from 0777.
  if (mkdir(p.c_str(), 0777) != 0) return FailErrno(errno, p);
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  std::string p;
  if (!NativePath(path, &p)) return FALSE;
  if (Injected(platform::FileOp::RemoveDirectory, path)) return FALSE;
  if (rmdir(p.c_str()) != 0) {
    // Saved because the lstat below may change errno.
    const int e = errno;
    if (e == ENOTEMPTY || e == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
    if (e == ENOTDIR) {
      struct stat st;
      // ENOTDIR has two causes. If the path itself exists, it is no folder and gives
      // ERROR_DIRECTORY; for "/a/file/x", where "file" is a plain file, lstat fails too and the
      // general mapping answers.
      if (lstat(p.c_str(), &st) == 0) return Fail(ERROR_DIRECTORY);
    }
    if (e == EINVAL || e == EBUSY) return Fail(ERROR_ACCESS_DENIED);  // "." or a mount point
    return FailErrno(e, p);
  }
  return TRUE;
}

namespace platform::detail {
DWORD AttributesOf(const std::string& p, const struct stat& lst) {
  DWORD a = 0;
  struct stat st = lst;
  if (S_ISLNK(lst.st_mode)) {
    a |= FILE_ATTRIBUTE_REPARSE_POINT;
    // A link shows its target's folder and read-only state beside its own reparse bit. When it
    // leads nowhere, its own mode is used.
    if (stat(p.c_str(), &st) != 0) st = lst;
  }
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  // Read-only means that nobody has a write bit: 0444 is read-only, 0644 is not. Whether this
  // process may write plays no part.
  if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) a |= FILE_ATTRIBUTE_READONLY;
  size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  const size_t slash = p.rfind('/', end ? end - 1 : 0);
  const std::string name = p.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1));
  // A leading dot marks a hidden name, except for "." and "..". Trailing slashes were left out
  // above, so "/d/.x/" is hidden as well.
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  // NORMAL stands alone and is used only when no other attribute applies.
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  return a;
}

// The leading :: picks the function of the unnamed namespace; without it this one would call
// itself.
bool NativePath(LPCWSTR path, std::string* out) { return ::NativePath(path, out); }
std::string ParentOf(const std::string& path) { return ::ParentOf(path); }
// No caller's path is given, so an injected flush failure matches by the folder's path or by the
// empty key.
DWORD SyncFolderOf(const std::string& path) { return ::SyncFolder(path, nullptr); }

uint64_t RandomU64() {
  uint64_t r = 0;
  if (getrandom(&r, sizeof r, 0) == static_cast<ssize_t>(sizeof r)) return r;
  // No entropy source (a seccomp filter, say): mixed from what differs between callers.
  static std::atomic<uint64_t> counter{0};
  // The process id separates processes and the counter separates calls within one clock tick.
  // Multiplying by an odd number keeps different counts different.
  return (static_cast<uint64_t>(getpid()) << 40) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}
DWORD ErrorFor(int err, const std::string& path) { return ::ErrorFor(err, path); }
}  // namespace platform::detail

DWORD GetFileAttributesW(LPCWSTR path) {
  std::string p;
  if (!NativePath(path, &p)) return INVALID_FILE_ATTRIBUTES;
  if (Injected(platform::FileOp::GetAttributes, path)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  // lstat lets a link that leads nowhere still have attributes, while PathFileExistsW uses stat
  // and calls such a link missing.
  if (lstat(p.c_str(), &st) != 0) {
    FailErrno(errno, p);
    return INVALID_FILE_ATTRIBUTES;
  }
  return platform::detail::AttributesOf(p, st);
}

BOOL PathFileExistsW(LPCWSTR path) {
  std::string p;
  if (!NativePath(path, &p)) return FALSE;
  if (Injected(platform::FileOp::GetAttributes, path)) return FALSE;
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return FailErrno(errno, p);
  return TRUE;
}

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  std::string folder;
  if (!tempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!NativePath(path, &folder)) return 0;
  // Only the first three characters of the prefix are used; a null prefix adds nothing.
  std::u16string pre = prefix ? std::u16string(prefix).substr(0, 3) : std::u16string();
  std::u16string base(path);
  if (base.back() != u'/') base.push_back(u'/');
  // Builds folder, prefix, upper-case hex number and ".tmp": "/tmp", "abcd" and 255 give
  // "/tmp/abcFF.tmp".
  auto nameOf = [&](UINT n) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", n);
    return base + pre + Utf8ToUtf16(hex) + u".tmp";
  };
  auto emit = [&](const std::u16string& name) {
    // A name of MAX_PATH characters is already too long, because the terminating zero needs a
    // place too. The caller's buffer must hold MAX_PATH characters.
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    std::copy(name.begin(), name.end(), tempFileName);
    tempFileName[name.size()] = 0;
    return true;
  };
  // With a number given by the caller the name is only built. No file is created and nothing
  // checks whether one exists.
  if (unique != 0) {
    if (!emit(nameOf(unique))) return 0;
    SetLastError(ERROR_SUCCESS);
    return unique;
  }
  // A random start keeps callers that share a folder from all trying the same names.
  const UINT start = static_cast<UINT>(platform::detail::RandomU64());
  for (UINT i = 0; i < 65536; ++i) {
    UINT n = start + i;
    // The sum may wrap past the largest UINT to 0, which is skipped because 0 is the failure
    // result.
    if (n == 0) continue;
    const std::u16string name = nameOf(n);
    // Checked before the file is created, so no file is left whose name could not be handed back.
    // That is why the result of emit below needs no check.
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    const std::string native = Utf16ToUtf8(name);
    // O_EXCL makes creating the file the claim to the name: of two callers trying the same number,
    // one gets EEXIST and goes on to the next.
    const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      emit(name);
      SetLastError(ERROR_SUCCESS);
      return n;
    }
    if (errno != EEXIST) {
      FailErrno(errno, native);
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  const char* env = std::getenv("TMPDIR");
  // TMPDIR is used only when it is an absolute path; otherwise the folder is /tmp.
  std::string dir = env && env[0] == '/' ? env : "/tmp";
  if (dir.back() != '/') dir.push_back('/');
  const std::u16string w = Utf8ToUtf16(dir);
  // Too small a buffer is left untouched and the result counts the terminating zero; on success it
  // does not. For "/tmp/" a buffer of 5 gives 6, and a buffer of 6 gives 5.
  if (!buffer || bufferLength < w.size() + 1) return static_cast<DWORD>(w.size() + 1);
  std::copy(w.begin(), w.end(), buffer);
  buffer[w.size()] = 0;
  return static_cast<DWORD>(w.size());
}

namespace platform {

// Sets the count for one operation and path, replacing an earlier one instead of adding to it;
// zero or less removes it. A null path is stored as the empty key, which matches every path.
void InjectFileFailure(FileOp op, LPCWSTR path, int times, DWORD error) {
  InjectionTable& t = Injections();
  std::lock_guard<std::mutex> lock(t.mutex);
  const std::pair<FileOp, std::u16string> key{op, path ? std::u16string(path) : std::u16string()};
  if (times <= 0) {
    t.entries.erase(key);
  } else {
    t.entries[key] = Injection{times, error};
  }
  t.any.store(!t.entries.empty(), std::memory_order_release);
}

// Looks at exactly this key, so failures set for every path are not counted when a path is named.
int PendingFileFailures(FileOp op, LPCWSTR path) {
  InjectionTable& t = Injections();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.entries.find({op, path ? std::u16string(path) : std::u16string()});
  return it == t.entries.end() ? 0 : it->second.times;
}

void ClearFileFailures() {
  InjectionTable& t = Injections();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.entries.clear();
  t.any.store(false, std::memory_order_release);
}

// A null path is kept as empty text, which gives the same key in the destructor and in Pending as
// in the constructor.
ScopedFileFailure::ScopedFileFailure(FileOp op, LPCWSTR path, int times, DWORD error)
    : op_(op), path_(path ? path : u"") {
  InjectFileFailure(op, path, times, error);
}

// Removes what is left even if the failure never came due. Two of these on one key share one
// entry, so the end of either clears it.
ScopedFileFailure::~ScopedFileFailure() { InjectFileFailure(op_, path_.c_str(), 0, 0); }

int ScopedFileFailure::Pending() const { return PendingFileFailures(op_, path_.c_str()); }

// The result lies in the target's own folder, so a rename onto the target normally stays within
// one file system. "/d/report.txt" gives "/d/.report.txt~", 16 hex digits and ".tmp".
std::u16string TempPathBeside(std::u16string_view target) {
  constexpr size_t kPrefix = 16;
  const size_t slash = target.rfind(u'/');
  const size_t nameAt = slash == std::u16string_view::npos ? 0 : slash + 1;
  // At most 16 characters of the name are taken, so even a target with a very long name gives a
  // temporary name of at most 38 characters.
  std::u16string_view prefix = target.substr(nameAt, kPrefix);
  // Never half a surrogate pair: the name must stay the text the caller's name begins with.
  if (prefix.size() == kPrefix && prefix.back() >= 0xD800 && prefix.back() <= 0xDBFF) prefix.remove_suffix(1);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "~%016llx.tmp", static_cast<unsigned long long>(detail::RandomU64()));
  std::u16string out(target.substr(0, nameAt));
  out += u'.';
  out += prefix;
  for (const char* c = suffix; *c; ++c) out += static_cast<char16_t>(*c);
  return out;
}

// The descriptor still belongs to the handle: the caller must not close it, nor use it after the
// handle is closed. A handle that is not an open file gives -1.
int HandleDescriptor(HANDLE handle) {
  auto f = LookupHandleAs<OpenFile>(handle);
  return f ? f->fd : -1;
}

}  // namespace platform
