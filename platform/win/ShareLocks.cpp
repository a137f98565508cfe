// Windows file sharing on Linux. Each handle's access and the sharing it refuses are shown to
// every other open file description as open-file-description read locks on single bytes far
// beyond any real data (see kLockBase): "I read", "I write", "I deny read", "I deny write", "I
// deny delete". An open, delete or move tests the bytes that would conflict with it (a write-lock
// probe with F_OFD_GETLK, which sees every other description, in this process or another) and
// then takes its own. The test and the taking happen under the guard byte, held exclusively and
// only for that moment, so they are one step for everyone. OFD locks go with the last descriptor
// of their description, so a killed holder leaves nothing behind.
#include "platform/win/ShareLocks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/win/FileApi.h"
#include "platform/win/FileApiInternal.h"
#include "platform/win/LastError.h"
#include "platform/win/WinError.h"

namespace platform::detail {

namespace {

// Far beyond any file this library writes, below the largest offset a lock can name, and in the
// 64-bit range NFSv3/v4 locks carry.
constexpr off_t kLockBase = 0x7fffffff00000000LL;
// The order puts the bytes of the usual handles next to each other (read with read sharing, read
// and write with none or read sharing), so that each set is one lock call.
enum LockByte : off_t { kGuard = 0, kDenyRead = 1, kHasWrite = 2, kHasRead = 3, kDenyWrite = 4, kDenyDelete = 5 };

// A file system without OFD locks (some FUSE mounts): files still work, sharing is not enforced.
bool LocksUnsupported(int err) { return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

int SetLockRange(int fd, off_t first, off_t count, short type, bool wait) {
  struct flock l;
  std::memset(&l, 0, sizeof l);
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = kLockBase + first;
  l.l_len = count;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &l) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int SetLock(int fd, LockByte byte, short type, bool wait) { return SetLockRange(fd, byte, 1, type, wait); }

// 1 when another open file description holds any lock in the range, 0 when none, -errno.
int HeldRange(int fd, off_t first, off_t count) {
  struct flock l;
  std::memset(&l, 0, sizeof l);
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = kLockBase + first;
  l.l_len = count;
  if (fcntl(fd, F_OFD_GETLK, &l) != 0) return -errno;
  return l.l_type == F_UNLCK ? 0 : 1;
}

// A set of lock bytes as a bit mask (bit n = byte n), walked as runs of adjacent bytes so that
// each run costs one system call.
using ByteSet = unsigned;
constexpr ByteSet Bit(LockByte b) { return 1u << b; }

template <class F>
int ForEachRun(ByteSet set, F&& f) {
  for (off_t b = 0; b < 8;) {
    if (!(set & (1u << b))) {
      ++b;
      continue;
    }
    off_t e = b;
    while (e < 8 && (set & (1u << e))) ++e;
    if (const int r = f(b, e - b)) return r;
    b = e;
  }
  return 0;
}

// Result of a sharing test: 0 when free, ERROR_SHARING_VIOLATION, or another error.
DWORD TestBytes(int fd, ByteSet bytes) {
  DWORD result = 0;
  ForEachRun(bytes, [&](off_t first, off_t count) {
    const int r = HeldRange(fd, first, count);
    if (r == 1) {
      result = ERROR_SHARING_VIOLATION;
    } else if (r < 0 && !LocksUnsupported(-r)) {
      result = Win32ErrorFromErrno(-r);
    }
    return static_cast<int>(result);
  });
  return result;
}

// A handle without read or write access shares and denies nothing, as on the original.
bool HasAccess(DWORD access) { return (access & (GENERIC_READ | GENERIC_WRITE)) != 0; }

DWORD ConflictsOfOpen(int fd, DWORD access, DWORD share) {
  if (!HasAccess(access)) return 0;
  ByteSet test = 0;
  if (access & GENERIC_READ) test |= Bit(kDenyRead);
  if (access & GENERIC_WRITE) test |= Bit(kDenyWrite);
  if (!(share & FILE_SHARE_READ)) test |= Bit(kHasRead);
  if (!(share & FILE_SHARE_WRITE)) test |= Bit(kHasWrite);
  return TestBytes(fd, test);
}

DWORD TakeBytes(int fd, DWORD access, DWORD share) {
  if (!HasAccess(access)) return 0;
  ByteSet take = 0;
  if (access & GENERIC_READ) take |= Bit(kHasRead);
  if (access & GENERIC_WRITE) take |= Bit(kHasWrite);
  if (!(share & FILE_SHARE_READ)) take |= Bit(kDenyRead);
  if (!(share & FILE_SHARE_WRITE)) take |= Bit(kDenyWrite);
  if (!(share & FILE_SHARE_DELETE)) take |= Bit(kDenyDelete);
  DWORD result = 0;
  ForEachRun(take, [&](off_t first, off_t count) {
    const int e = SetLockRange(fd, first, count, F_RDLCK, false);
    // A read lock is refused only by a write lock, i.e. by someone's guard: not ours, so this
    // is an error of the file system, not a conflict.
    if (e && !LocksUnsupported(e)) result = Win32ErrorFromErrno(e);
    return static_cast<int>(result);
  });
  return result;
}

std::string TempNameBeside(const std::string& path) {
  char name[32];
  std::snprintf(name, sizeof name, ".tsk~%016llx", static_cast<unsigned long long>(RandomU64()));
  std::string out = ParentOf(path);
  if (out != "/") out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

Guard::Guard(int fd, bool writable) : fd_(fd) {
  if (writable && SetLock(fd, kGuard, F_WRLCK, true) == 0) held_ = true;
}

Guard::~Guard() { Release(); }

void Guard::Release() {
  if (held_) SetLock(fd_, kGuard, F_UNLCK, false);
  held_ = false;
}

bool StillNamed(const Fd& fd, const std::string& path, bool followLinks) {
  struct stat b;
  const int r = followLinks ? stat(path.c_str(), &b) : lstat(path.c_str(), &b);
  return r == 0 && SameFile(fd.st, b);
}

int OpenExisting(const std::string& path, bool needWrite, int extra, Fd* out) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | extra);
  if (fd >= 0) {
    out->fd = fd;
    out->writable = true;
  } else {
    const int e = errno;
    if (needWrite || (e != EACCES && e != EPERM && e != EROFS && e != ETXTBSY && e != EISDIR)) return e;
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra);
    if (fd < 0) return errno;
    out->fd = fd;
    out->writable = false;
  }
  struct stat& st = out->st;
  if (fstat(out->fd, &st) != 0) return errno;
  if (S_ISFIFO(st.st_mode) && out->writable && !needWrite) {
    // A pipe held for writing too is its own writer: its reader would never see the end.
    out->Reset();
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra);
    if (fd < 0) return errno;
    out->fd = fd;
    out->writable = false;
    if (fstat(out->fd, &st) != 0) return errno;
  }
  if (S_ISDIR(st.st_mode)) {
    out->Reset();
    return EISDIR;
  }
  // O_NONBLOCK only kept the open of a fifo from waiting; its reads and writes should wait.
  if (!S_ISREG(st.st_mode)) fcntl(out->fd, F_SETFL, fcntl(out->fd, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

int CreateTemp(const std::string& path, int extra, Fd* out, std::string* tempPath, mode_t mode) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    *tempPath = TempNameBeside(path);
    const int fd = open(tempPath->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | extra, mode);
    if (fd >= 0) {
      out->fd = fd;
      out->writable = true;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int PublishNoReplace(const std::string& temp, const std::string& path, bool* linkUnsupported) {
  *linkUnsupported = false;
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int e = errno;
  if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) return e;
  // No RENAME_NOREPLACE here (NFS, older file systems): a hard link fails just as atomically.
  if (link(temp.c_str(), path.c_str()) == 0) {
    unlink(temp.c_str());
    return 0;
  }
  e = errno;
  if (e == EPERM || e == EOPNOTSUPP || e == ENOSYS || e == EMLINK) *linkUnsupported = true;
  return e;
}

// Created under a temporary name, locked, then moved into place without replacing, so that
// exactly one of many creators wins and nobody sees the new file unheld.
int CreateHeldNew(const std::string& path, DWORD access, DWORD share, int extra, Fd* out) {
  std::string temp;
  Fd fd;
  int e = CreateTemp(path, extra, &fd, &temp);
  if (e == ENAMETOOLONG || e == EINVAL) e = -1;  // the folder allows no such name: go direct
  if (e > 0) return e;
  if (e == 0) {
    const DWORD locked = TakeBytes(fd.fd, access, share);
    if (locked != 0) {
      unlink(temp.c_str());
      return EIO;
    }
    bool linkUnsupported = false;
    e = PublishNoReplace(temp, path, &linkUnsupported);
    if (e == 0) {
      *out = std::move(fd);
      return 0;
    }
    unlink(temp.c_str());
    if (!linkUnsupported) return e;
  }
  // No way to publish atomically: create in place and lock under the guard; a deleter that came
  // in between is noticed by the name check and the create starts over.
  for (int attempt = 0; attempt < 64; ++attempt) {
    Fd direct;
    const int fdv = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | extra, 0666);
    if (fdv < 0) return errno;
    direct.fd = fdv;
    direct.writable = true;
    if (fstat(direct.fd, &direct.st) != 0) return errno;
    Guard guard(direct.fd, true);
    if (!StillNamed(direct, path)) continue;
    if (TakeBytes(direct.fd, access, share) != 0) {
      unlink(path.c_str());
      return EIO;
    }
    *out = std::move(direct);
    return 0;
  }
  return EAGAIN;
}

DWORD AcquireExisting(const Fd& fd, const std::string& path, DWORD access, DWORD share) {
  if (!HasAccess(access)) return StillNamed(fd, path) ? 0 : 1;
  Guard guard(fd.fd, fd.writable);
  if (!StillNamed(fd, path)) return 1;
  DWORD e = ConflictsOfOpen(fd.fd, access, share);
  if (e) return e;
  e = TakeBytes(fd.fd, access, share);
  return e;
}

DWORD CheckDeletable(const std::string& path, DeleteCheck* c, bool anyUse) {
  Fd fd;
  const int e = OpenExisting(path, false, O_NOFOLLOW, &fd);
  if (e) return e == ELOOP ? 1 : ErrorFor(e, path);
  c->guard = std::make_unique<Guard>(fd.fd, fd.writable);
  if (!StillNamed(fd, path, false)) {
    c->guard.reset();
    return 1;
  }
  c->st = fd.st;
  const ByteSet all = Bit(kHasRead) | Bit(kHasWrite) | Bit(kDenyRead) | Bit(kDenyWrite) | Bit(kDenyDelete);
  const DWORD r = TestBytes(fd.fd, anyUse ? all : Bit(kDenyDelete));
  if (r) {
    c->guard.reset();
    return r;
  }
  c->fd = std::move(fd);
  return 0;
}

}  // namespace platform::detail
