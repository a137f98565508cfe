#pragma once
// The share-lock protocol, the main invariant between the processes that write one cache: how a
// handle shows its access and the sharing it refuses to every other open file description, and
// how opens, creates, deletes and moves test and take that state as one step (see
// docs/ARCHITECTURE.md, "Files, share modes and held locks"). FileApi.cpp builds the Windows
// file calls on it. Not exported. Results are 0 or an errno unless a function says otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/win/WinTypes.h"

namespace platform::detail {

bool SameFile(const struct stat& a, const struct stat& b);

// A descriptor and what it was opened as.
struct Fd {
  int fd = -1;
  bool writable = false;
  struct stat st {};  // as of the open; its device and inode name the file for good
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)), writable(o.writable), st(o.st) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd = std::exchange(o.fd, -1);
      writable = o.writable;
      st = o.st;
    }
    return *this;
  }
  ~Fd() { Reset(); }
  void Reset() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int Take() { return std::exchange(fd, -1); }
};

// Holds the guard of one file for the lifetime of the object. A descriptor opened for reading
// only cannot take the write lock the guard needs; those opens go unguarded (read-only files).
class Guard {
 public:
  Guard(int fd, bool writable);
  ~Guard();
  void Release();
  // The caller closes the descriptor, its only one, right away; the close releases the guard.
  void LeaveToClose() { held_ = false; }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  int fd_;
  bool held_ = false;
};

// Whether `path` (followed as open follows it, or not) still names the open file. A file
// unlinked since the open fails the test, since its name is gone or names another file.
bool StillNamed(const Fd& fd, const std::string& path, bool followLinks = true);
// Opens an existing path read-write when the file allows it (the guard needs a writable
// descriptor), else read-only when that is all the caller asked for.
int OpenExisting(const std::string& path, bool needWrite, int extra, Fd* out);
// Creates a new file under a hidden temporary name beside `path` (`mode` less umask).
int CreateTemp(const std::string& path, int extra, Fd* out, std::string* tempPath, mode_t mode = 0666);
// Puts `temp` at `path` unless something is there: 0, EEXIST, or an errno. `linkUnsupported`
// tells the caller that neither an atomic no-replace rename nor a hard link works here.
int PublishNoReplace(const std::string& temp, const std::string& path, bool* linkUnsupported);
// A new file at `path`, its held state taken before anyone can see it: 0, EEXIST or errno.
int CreateHeldNew(const std::string& path, DWORD access, DWORD share, int extra, Fd* out);
// Takes the held state of an open existing file under its guard. 0 when taken; 1 when the path
// no longer names the file (the caller starts over); otherwise a Windows error.
DWORD AcquireExisting(const Fd& fd, const std::string& path, DWORD access, DWORD share);

// An existing regular file at `path` held for a delete or a rename: opened (not following a
// final link), its guard taken and the "deny delete" byte tested. It keeps the guard.
struct DeleteCheck {
  Fd fd;  // declared first so that the guard goes before its descriptor
  std::unique_ptr<Guard> guard;
  struct stat st {};
  DeleteCheck() = default;
  DeleteCheck(const DeleteCheck&) = delete;
  DeleteCheck& operator=(const DeleteCheck&) = delete;
  void Reset() {
    guard.reset();
    fd.Reset();
  }
};
// 0 when the file may go; 1 when the path changed meanwhile; else a Windows error. `anyUse`
// refuses any handle at all (a copy over the file), not only one that denies delete.
DWORD CheckDeletable(const std::string& path, DeleteCheck* c, bool anyUse);

}  // namespace platform::detail
