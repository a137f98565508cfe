// A library preloaded (LD_PRELOAD) into a process that tests start: it records, in order and with
// their bytes, the calls that change files in one folder, so a test can rebuild what a crash at any
// moment could leave on the disk (tests/cachestore/powerloss/).
//
//   TESSIK_RECORD_DIR   the folder whose files are recorded (no subfolders)
//   TESSIK_RECORD_LOG   the file the records go to (outside that folder)
//   TESSIK_RECORD_DROP_FOLDER_SYNCS=1   folder syncs are made but left out of the record, as if
//                       the code had none (the test's proof that it would notice)
//
// The records are those of tests/cachestore/powerloss/support/ChangeRecord.h. The process marks
// what it does with tessik_record_mark("..."), found with dlsym.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string>

#include "cachestore/powerloss/support/ChangeRecord.h"

namespace {

using namespace powerloss;

// Held by Log for a whole record, because a record goes out in several writes. Without it the head
// of one thread's record could be followed by the text of another's.
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
// Stays null unless both the folder and the log are named in the environment. NameOf and
// TrackedInode then answer "" and 0, so the wrappers just pass calls on.
std::string* g_dir = nullptr;  // the folder with a trailing '/'
uint64_t g_dirInode = 0;
// -1 means nothing is recorded: Log returns at once.
int g_log = -1;
bool g_dropFolderSyncs = false;
// Kept per thread, so a wrapper running on one thread does not hide the calls of another. Guard
// raises it, and 1 means the outermost wrapper.
thread_local int t_depth = 0;  // calls made from inside the recorder are not recorded

// RTLD_NEXT searches the libraries after this one, so a wrapper finds the function it stands in
// front of and not itself.
template <class F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The local static makes the lookup happen once per wrapper, and decltype takes the signature from
// the system header.
#define REAL(name) static auto real = Real<decltype(&::name)>(#name)

// Uses the looked-up write, since a plain write here would enter this library's own wrapper. A
// short write is continued: if 6 of 10 bytes are taken, the pointer moves by 6 and 4 remain.
void LogBytes(const void* p, size_t n) {
  static auto w = Real<ssize_t (*)(int, const void*, size_t)>("write");
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t k = w(g_log, c, n);
    if (k <= 0) abort();  // a record with a gap would make every state the test builds wrong
    c += k;
    n -= static_cast<size_t>(k);
  }
}

// Appends one record: a head of fixed size, then the two texts and the bytes. The head carries
// their lengths, as the texts have no terminator: a rename of "a.tmp" to "a" has lengths 5 and 1,
// followed by "a.tmpa".
void Log(RecordKind kind, uint64_t inode, uint64_t offset, uint64_t size, const std::string& text = {},
         const std::string& text2 = {}, const void* bytes = nullptr, size_t byteCount = 0) {
  if (g_log < 0) return;
  RecordHead r{kind, inode, offset, size, static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text2.size()),
           static_cast<uint32_t>(byteCount)};
  pthread_mutex_lock(&g_mutex);
  LogBytes(&r, sizeof r);
  LogBytes(text.data(), text.size());
  LogBytes(text2.data(), text2.size());
  if (byteCount) LogBytes(bytes, byteCount);
  pthread_mutex_unlock(&g_mutex);
}

// Runs when the library is loaded, before main. Without both variables the process runs
// unrecorded; once they are set, any failure aborts, so a test cannot mistake a missing record for
// a process that changed nothing.
__attribute__((constructor)) void Start() {
  const char* dir = getenv("TESSIK_RECORD_DIR");
  const char* log = getenv("TESSIK_RECORD_LOG");
  if (!dir || !log) return;
  char real[PATH_MAX];
  // Links are resolved because TrackedInode compares this path with targets from /proc/self/fd,
  // which are resolved too.
  if (!realpath(dir, real)) abort();
  // The trailing '/' keeps a neighbour out: "/tmp/cache2/x" starts with "/tmp/cache" but not with
  // "/tmp/cache/".
  g_dir = new std::string(std::string(real) + "/");
  struct stat st;
  if (stat(real, &st) != 0) abort();
  g_dirInode = st.st_ino;
  g_dropFolderSyncs = getenv("TESSIK_RECORD_DROP_FOLDER_SYNCS") != nullptr;
  // The looked-up open is called, not this library's wrapper. Its type is variadic, as the mode is
  // an optional argument.
  auto o = Real<int (*)(const char*, int, ...)>("open");
  g_log = o(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (g_log < 0) abort();
  // The first record gives the folder's inode, by which a reader can tell a later sync of the
  // folder from a sync of a file.
  Log(kRoot, g_dirInode, 0, 0);
}

// The name inside the folder of a path, or "" for a path elsewhere. The folder is named the way
// the process names it (absolute, or relative to a working folder inside it is not supported).
std::string NameOf(const char* path) {
  if (!g_dir || !path) return {};
  std::string p(path);
  // A relative path is joined to the working folder: "x.tmp" used in "/data" becomes
  // "/data/x.tmp".
  if (p.empty() || p[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return {};
    p = std::string(cwd) + "/" + p;
  }
  // The folder's own name is resolved once; paths into it may name it by a link's path too.
  if (p.compare(0, g_dir->size(), *g_dir) != 0) {
    // Only the parent is resolved. The last part may not exist yet, or may be a link that the call
    // acts on itself, so it is kept as written.
    const std::string parent = p.substr(0, p.rfind('/'));
    char real[PATH_MAX];
    if (parent.empty() || !realpath(parent.c_str(), real) || std::string(real) + "/" != *g_dir) return {};
    return p.substr(p.rfind('/') + 1);
  }
  return p.substr(g_dir->size());
}

// The counterpart of NameOf for the calls that take a folder descriptor. An absolute path ignores
// the descriptor, as the system calls do.
std::string NameAt(int dirfd, const char* path) {
  if (!path) return {};
  if (path[0] == '/' || dirfd == AT_FDCWD) return NameOf(path);
  struct stat st;
  // With a descriptor of the recorded folder a plain name is already the answer; one with a '/' in
  // it gives "".
  if (fstat(dirfd, &st) == 0 && st.st_ino == g_dirInode) return std::string(path).find('/') == std::string::npos ? path : "";
  return {};
}

// The inode of a descriptor into the folder (a file in it, or the folder itself), else 0.
uint64_t TrackedInode(int fd) {
  // The log's own descriptor is left out, so the record never describes itself.
  if (!g_dir || fd < 0 || fd == g_log) return 0;
  char link[64], target[PATH_MAX];
  // The kernel is asked for the path behind the descriptor, so no table has to be kept in step
  // with close and dup.
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // One byte stays free for the terminator, which readlink does not write.
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = 0;
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  // The folder has to be recognised before the path test below: its own path has no trailing '/',
  // so it would fail that test.
  if (st.st_ino == g_dirInode && S_ISDIR(st.st_mode)) return g_dirInode;
  std::string t(target);
  // Linux adds this to the target of a file that was unlinked while open. Such a file can still be
  // written and is still known by its inode.
  const std::string deleted = " (deleted)";
  if (t.size() > deleted.size() && t.compare(t.size() - deleted.size(), deleted.size(), deleted) == 0)
    t.resize(t.size() - deleted.size());
  // The path must lie directly in the folder: for "/d/", "/d/a" passes, while "/d/s/a" gives 0.
  if (t.compare(0, g_dir->size(), *g_dir) != 0 || t.find('/', g_dir->size()) != std::string::npos) return 0;
  return S_ISREG(st.st_mode) ? st.st_ino : 0;
}

// Lives as long as a wrapper runs, so the depth falls again on every return path. Helpers that log
// must be called while it is alive, and a wrapper that only forwards to another must not have one,
// or the inner one would count as nested and record nothing.
struct Guard {
  Guard() { ++t_depth; }
  ~Guard() { --t_depth; }
  bool Outer() const { return t_depth == 1; }
};

// Records an open that gave a regular file; the size field holds 1 if the open created it and 0 if
// it was there. The descriptor is handed back unchanged.
int AfterOpen(int fd, const std::string& name, bool existed) {
  if (fd < 0 || name.empty()) return fd;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) Log(kOpen, st.st_ino, 0, existed ? 0 : 1, name);
  return fd;
}

// The common path of all the open wrappers and creat. A nested call, or one for a path elsewhere,
// has an empty name and goes straight to the real function.
int OpenAt(int dirfd, const char* path, int flags, mode_t mode) {
  REAL(openat);
  Guard g;
  const std::string name = g.Outer() ? NameAt(dirfd, path) : std::string();
  if (name.empty()) return real(dirfd, path, flags, mode);
  if (flags & O_TMPFILE) Log(kUnsupported, 0, 0, 0, "O_TMPFILE");
  struct stat before;
  // Has to be asked before the real call, since after O_CREAT the file exists either way. The old
  // size is needed too, to know whether O_TRUNC removes anything.
  const bool existed = fstatat(dirfd, path, &before, 0) == 0;
  const int fd = real(dirfd, path, flags, mode);
  // Emptying a file that had content is a change of its own: a 100-byte file opened with O_TRUNC
  // gives an open record, then a truncate to 0. A new or already empty file needs the open record
  // only.
  if (fd >= 0 && (flags & O_TRUNC) && existed && before.st_size > 0) {
    AfterOpen(fd, name, true);
    Log(kTruncate, before.st_ino, 0, 0);
    return fd;
  }
  return AfterOpen(fd, name, existed);
}

// Without these flags the caller may have passed no mode, and reading one would be undefined
// behaviour.
mode_t ModeOf(int flags, va_list ap) { return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0; }

// Expects the result of the real call as n, so a short write records what was taken: 60 bytes if
// 60 of 100 went through. A failure or 0 leaves no record.
void LogWrite(int fd, uint64_t offset, const void* buf, ssize_t n) {
  if (n <= 0 || t_depth > 1) return;
  const uint64_t inode = TrackedInode(fd);
  if (inode && inode != g_dirInode) Log(kWrite, inode, offset, static_cast<uint64_t>(n), {}, {}, buf, static_cast<size_t>(n));
}

void LogSync(int fd) {
  if (t_depth > 1) return;
  const uint64_t inode = TrackedInode(fd);
  // Only syncs of the folder itself can be dropped; those of files in it are still recorded.
  if (!inode || (inode == g_dirInode && g_dropFolderSyncs)) return;
  Log(kSync, inode, 0, 0);
}

// The record is made after the call and only on success, since a failed sync guarantees nothing
// about the disk.
int Synced(int (*real)(int), int fd) {
  Guard g;
  const int r = real(fd);
  if (r == 0) LogSync(fd);
  return r;
}

// Notes a call whose effect the record cannot describe, so that the reader knows the sequence has
// a gap. It is logged before the real call, whether or not that succeeds.
void Unsupported(int fd, const char* call) {
  if (t_depth <= 1 && TrackedInode(fd)) Log(kUnsupported, 0, 0, 0, call);
}

}  // namespace

extern "C" {

// Default visibility keeps the name findable by dlsym even in a build that hides symbols. Outside
// a recording Log drops the mark.
__attribute__((visibility("default"))) void tessik_record_mark(const char* text) {
  if (text) Log(kMark, 0, 0, 0, text);
}

// open, open64, openat and openat64: the mode is there only with O_CREAT or O_TMPFILE.
#define TESSIK_RECORD_OPEN(name, dirfd, ...)                                  \
  __attribute__((visibility("default"))) int name(__VA_ARGS__, int flags, ...) { \
    va_list ap;                                                              \
    va_start(ap, flags);                                                     \
    const mode_t mode = ModeOf(flags, ap);                                   \
    va_end(ap);                                                              \
    return OpenAt(dirfd, path, flags, mode);                                 \
  }
// The parameter must be called path, because the macro's body uses that name. The second argument
// is the folder that relative paths start from.
TESSIK_RECORD_OPEN(open, AT_FDCWD, const char* path)
TESSIK_RECORD_OPEN(open64, AT_FDCWD, const char* path)
TESSIK_RECORD_OPEN(openat, dirfd, int dirfd, const char* path)
TESSIK_RECORD_OPEN(openat64, dirfd, int dirfd, const char* path)
#undef TESSIK_RECORD_OPEN
__attribute__((visibility("default"))) int creat(const char* path, mode_t mode) {
  return OpenAt(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  REAL(pwrite);
  Guard g;
  const ssize_t k = real(fd, buf, n, offset);
  LogWrite(fd, static_cast<uint64_t>(offset), buf, k);
  return k;
}
// Forwards to the wrapper above, which makes the record; a Guard here would suppress it.
__attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* buf, size_t n, off_t offset) {
  return pwrite(fd, buf, n, offset);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buf, size_t n) {
  REAL(write);
  Guard g;
  // Other descriptors leave here, before the position is asked for, which fails on pipes and
  // sockets.
  if (t_depth > 1 || !TrackedInode(fd)) return real(fd, buf, n);
  uint64_t offset = 0;
  struct stat st;
  // write gets no offset, so it is worked out before the real call moves the position. With
  // O_APPEND it is the file's end: 10 bytes appended to a 40-byte file are recorded at 40.
  if (fcntl(fd, F_GETFL) & O_APPEND) offset = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  else offset = static_cast<uint64_t>(lseek(fd, 0, SEEK_CUR));
  const ssize_t k = real(fd, buf, n);
  LogWrite(fd, offset, buf, k);
  return k;
}

__attribute__((visibility("default"))) ssize_t writev(int fd, const struct iovec* iov, int count) {
  REAL(writev);
  Guard g;
  Unsupported(fd, "writev");
  return real(fd, iov, count);
}
__attribute__((visibility("default"))) ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
  REAL(pwritev);
  Guard g;
  Unsupported(fd, "pwritev");
  return real(fd, iov, count, offset);
}
__attribute__((visibility("default"))) int fallocate(int fd, int mode, off_t offset, off_t len) {
  REAL(fallocate);
  Guard g;
  Unsupported(fd, "fallocate");
  return real(fd, mode, offset, len);
}
__attribute__((visibility("default"))) ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset,
                                                               size_t len, unsigned flags) {
  REAL(copy_file_range);
  Guard g;
  // Only the target counts, since reading from a recorded file changes nothing.
  Unsupported(out, "copy_file_range");
  return real(in, inOffset, out, outOffset, len, flags);
}

__attribute__((visibility("default"))) int ftruncate(int fd, off_t size) {
  REAL(ftruncate);
  Guard g;
  const int r = real(fd, size);
  if (r == 0 && t_depth == 1) {
    const uint64_t inode = TrackedInode(fd);
    // The size field holds the new length, whether the file shrank or grew.
    if (inode && inode != g_dirInode) Log(kTruncate, inode, 0, static_cast<uint64_t>(size));
  }
  return r;
}
__attribute__((visibility("default"))) int ftruncate64(int fd, off_t size) { return ftruncate(fd, size); }
__attribute__((visibility("default"))) int truncate(const char* path, off_t size) {
  REAL(truncate);
  Guard g;
  if (!NameOf(path).empty()) Log(kUnsupported, 0, 0, 0, "truncate");
  return real(path, size);
}

// Shared by the three rename wrappers, which hold no Guard of their own. Both names are found
// first, but a record is made only if the rename succeeded.
int RenameAt2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  static auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  Guard g;
  const std::string a = g.Outer() ? NameAt(fromDir, from) : std::string();
  const std::string b = g.Outer() ? NameAt(toDir, to) : std::string();
  const int r = real(fromDir, from, toDir, to, flags);
  if (r == 0 && (!a.empty() || !b.empty())) {
    // One empty name means that a file entered or left the folder. RENAME_NOREPLACE is the only
    // flag a rename record can express, as 1 in its size field; others, such as RENAME_EXCHANGE,
    // are noted as unsupported.
    if (a.empty() || b.empty() || (flags & ~static_cast<unsigned>(RENAME_NOREPLACE)))
      Log(kUnsupported, 0, 0, 0, "rename across the folder's edge or with flags");
    else
      Log(kRename, 0, 0, (flags & RENAME_NOREPLACE) ? 1 : 0, a, b);
  }
  return r;
}

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  return RenameAt2(AT_FDCWD, from, AT_FDCWD, to, 0);
}
__attribute__((visibility("default"))) int renameat(int fromDir, const char* from, int toDir, const char* to) {
  return RenameAt2(fromDir, from, toDir, to, 0);
}
__attribute__((visibility("default"))) int renameat2(int fromDir, const char* from, int toDir, const char* to,
                                                     unsigned flags) {
  return RenameAt2(fromDir, from, toDir, to, flags);
}

int LinkAt(int fromDir, const char* from, int toDir, const char* to, int flags) {
  REAL(linkat);
  Guard g;
  const std::string a = g.Outer() ? NameAt(fromDir, from) : std::string();
  const std::string b = g.Outer() ? NameAt(toDir, to) : std::string();
  const int r = real(fromDir, from, toDir, to, flags);
  if (r == 0 && (!a.empty() || !b.empty())) {
    // A link record needs both names, so a link with one end elsewhere is only noted as
    // unsupported.
    if (a.empty() || b.empty()) Log(kUnsupported, 0, 0, 0, "link across the folder's edge");
    else Log(kLink, 0, 0, 0, a, b);
  }
  return r;
}
__attribute__((visibility("default"))) int link(const char* from, const char* to) {
  return LinkAt(AT_FDCWD, from, AT_FDCWD, to, 0);
}
__attribute__((visibility("default"))) int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return LinkAt(fromDir, from, toDir, to, flags);
}

int UnlinkAt(int dirfd, const char* path, int flags) {
  REAL(unlinkat);
  Guard g;
  const std::string name = g.Outer() ? NameAt(dirfd, path) : std::string();
  const int r = real(dirfd, path, flags);
  if (r == 0 && !name.empty()) {
    if (flags & AT_REMOVEDIR) Log(kUnsupported, 0, 0, 0, "folder removed inside the folder");
    else Log(kUnlink, 0, 0, 0, name);
  }
  return r;
}
__attribute__((visibility("default"))) int unlink(const char* path) { return UnlinkAt(AT_FDCWD, path, 0); }
__attribute__((visibility("default"))) int unlinkat(int dirfd, const char* path, int flags) {
  return UnlinkAt(dirfd, path, flags);
}
__attribute__((visibility("default"))) int remove(const char* path) {
  struct stat st;
  // lstat does not follow links, so a link to a folder is unlinked like a file, and only a real
  // folder is removed as one.
  if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) return UnlinkAt(AT_FDCWD, path, AT_REMOVEDIR);
  return UnlinkAt(AT_FDCWD, path, 0);
}
__attribute__((visibility("default"))) int mkdir(const char* path, mode_t mode) {
  REAL(mkdir);
  Guard g;
  if (g.Outer() && !NameOf(path).empty()) Log(kUnsupported, 0, 0, 0, "folder made inside the folder");
  return real(path, mode);
}

__attribute__((visibility("default"))) int fsync(int fd) {
  REAL(fsync);
  return Synced(real, fd);
}
__attribute__((visibility("default"))) int fdatasync(int fd) {
  REAL(fdatasync);
  return Synced(real, fd);
}
__attribute__((visibility("default"))) int syncfs(int fd) {
  REAL(syncfs);
  Guard g;
  const int r = real(fd);
  // The call covers a whole file system, so the record carries no inode.
  if (r == 0 && t_depth == 1) Log(kSyncAll, 0, 0, 0);
  return r;
}
__attribute__((visibility("default"))) void sync() {
  REAL(sync);
  Guard g;
  real();
  if (t_depth == 1) Log(kSyncAll, 0, 0, 0);
}

}  // extern "C"
