/*
 * Carries out file and folder operations on UTF-16 paths, partly through the Win32-style calls and
 * partly through POSIX calls on the native path that Native produces. POSIX failures are turned
 * into Win32 codes and left in the last error, mostly by FailWith. FileStat takes a snapshot of
 * one path, which IsFile, IsDirectory and GetLengthEx build on. DirectoryCursor reads a whole
 * folder in Open, then Next steps through the sorted copy, so later changes on disk do not show
 * until it is opened again.
 */
#include "platform/basekit/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/basekit/FileSystemPath.h"
#include "platform/win/FileApi.h"
#include "platform/win/FileApiInternal.h"
#include "platform/win/LastError.h"
#include "platform/win/WinError.h"

namespace {

// Callers return false without setting an error of their own when this fails, and
// DirectoryCursor::Open reads GetLastError right after it.
bool Native(const OLECHAR* path, std::string* out) { return platform::detail::NativePath(path, out); }

bool FailWith(DWORD error) {
  SetLastError(error);
  return false;
}

// Noon on 1 January 1970 is tv_sec = 43200 and gives 25569.5.
DATE OleDate(const struct timespec& t) {
  // 25569 days lie between the OLE epoch (30 December 1899) and the Unix one.
  return 25569.0 + (static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9) / 86400.0;
}

// Deletes an entry that is no folder. A name that is no UTF-8 (another tool's encoding) has no
// UTF-16 path, so it goes by its bytes, still share-checked.
bool DeleteEntry(const std::string& p) {
  const std::u16string w = Utf8ToUtf16(p);
  if (Utf16ToUtf8(w) == p) return DeleteFileW(w.c_str()) != FALSE;
  return platform::detail::DeleteNativeFile(p, nullptr) != FALSE;
}

// Deletes what is at `p` without following a link anywhere in the tree below it. Walked by the
// bytes of the names, so that names in other encodings are met as they are.
bool DeleteTree(const std::string& p) {
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) {
    // Something that vanished since its folder was listed counts as deleted.
    if (errno == ENOENT) return true;
    return FailWith(platform::detail::ErrorFor(errno, p));
  }
  if (!S_ISDIR(st.st_mode)) return DeleteEntry(p);
  // O_NOFOLLOW: if a link was swapped in after the lstat, it is not entered.
  const int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // The entry stopped being a real folder after the lstat, so it is removed as a single entry.
    if (errno == ELOOP || errno == ENOTDIR) return DeleteEntry(p);
    return FailWith(platform::detail::ErrorFor(errno, p));
  }
  // On success the stream owns fd and closedir closes it; only the failure path closes it by hand.
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return FailWith(Win32ErrorFromErrno(errno));
  }
  // All names are gathered and the stream closed before anything is deleted, so the listing is not
  // disturbed and a deep tree does not hold one descriptor per level.
  std::vector<std::string> names;
  while (struct dirent* e = readdir(dir)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(dir);
  const std::string folder = p.back() == '/' ? p : p + "/";
  bool ok = true;
  DWORD firstError = 0;
  for (const std::string& n : names) {
    if (!DeleteTree(folder + n)) {
      // Only the first failure is kept, as later siblings are still tried and may overwrite the
      // last error.
      if (ok) firstError = GetLastError();
      ok = false;
    }
  }
  if (!ok) return FailWith(firstError);
  // Each listed name is gone by now, so a folder that is not empty has gained an entry since the
  // listing.
  if (rmdir(p.c_str()) != 0) return FailWith(errno == ENOTEMPTY ? ERROR_DIR_NOT_EMPTY : Win32ErrorFromErrno(errno));
  return true;
}

}  // namespace

bool File::Exists(const OLECHAR* path) {
  std::string p;
  if (!Native(path, &p)) return false;
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return FailWith(platform::detail::ErrorFor(errno, p));
  return true;
}

bool File::IsFile(const OLECHAR* path) {
  FileStat s;
  return s.Stat(path) && s.IsFile();
}

bool File::IsDirectory(const OLECHAR* path) {
  FileStat s;
  return s.Stat(path) && s.IsDirectory();
}

bool File::IsSameEntry(const OLECHAR* a, const OLECHAR* b) {
  std::string na, nb;
  struct stat sa {}, sb {};
  // stat follows links, so a link and its target compare as the same entry; a path that cannot be
  // resolved equals nothing.
  if (!Native(a, &na) || !Native(b, &nb) || ::stat(na.c_str(), &sa) != 0 || ::stat(nb.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool File::CreateDirectoryW(const OLECHAR* path) { return ::CreateDirectoryW(path, nullptr) != FALSE; }

bool File::CreateDirectories(const OLECHAR* path) {
  if (!path || !*path) return FailWith(ERROR_PATH_NOT_FOUND);
  // No call takes a longer path, so no level of it could be made: refused before a level per
  // separator is walked (each a copy of its path, without end for hostile text).
  if (Utf16ToUtf8(path).size() >= PATH_MAX) return FailWith(ERROR_FILENAME_EXCED_RANGE);
  // Ends the recursion at the deepest level that exists; a link to a folder counts as one.
  if (IsDirectory(path)) return true;
  std::u16string p(path);
  while (p.size() > 1 && p.back() == u'/') p.pop_back();
  const size_t slash = p.rfind(u'/');
  // Parents come first: for "/a/b/c" the calls go down through "/a/b" to "/a", then the folders
  // are made on the way back. A slash at position 0 is the root, which needs no making.
  if (slash != std::u16string::npos && slash > 0) {
    if (!CreateDirectories(p.substr(0, slash).c_str())) return false;
  }
  if (::CreateDirectoryW(p.c_str(), nullptr)) return true;
  // Another writer may have made it in the meantime.
  if (GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(p.c_str())) return true;
  return false;
}

bool File::DeleteFileW(const OLECHAR* path) { return ::DeleteFileW(path) != FALSE; }

bool File::DeleteDirectory(const OLECHAR* path) {
  std::string p;
  if (!Native(path, &p)) return false;
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) {
    // Nothing at the path is already the wanted result.
    if (errno == ENOENT) return true;
    return FailWith(platform::detail::ErrorFor(errno, p));
  }
  if (S_ISLNK(st.st_mode)) return ::DeleteFileW(path) != FALSE;  // the link, not what it names
  // A plain file is refused here, because DeleteTree would delete it.
  if (!S_ISDIR(st.st_mode)) return FailWith(ERROR_DIRECTORY);
  return DeleteTree(p);
}

bool File::GetLengthEx(const OLECHAR* path, LONGLONG* length) {
  FileStat s;
  if (!s.Stat(path)) return false;
  // A folder gives access denied; whatever else is no regular file, such as a dangling link, gives
  // file not found.
  if (!s.IsFile()) return FailWith(s.IsDirectory() ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  if (length) *length = static_cast<LONGLONG>(s.GetSize());
  return true;
}

bool File::Copy(const OLECHAR* from, const OLECHAR* to, bool overwrite) {
  // The flag is inverted because the last parameter of CopyFileW means "fail if the target
  // exists".
  return ::CopyFileW(from, to, overwrite ? FALSE : TRUE) != FALSE;
}

bool File::Move(const OLECHAR* from, const OLECHAR* to, bool replace) {
  return replace ? ::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE : ::MoveFileW(from, to) != FALSE;
}

// ---------------------------------------------------------------------------------------------

bool FileStat::Stat(const OLECHAR* path) {
  *this = FileStat();
  std::string p;
  if (!Native(path, &p)) return false;
  struct stat lst;
  if (lstat(p.c_str(), &lst) != 0) return FailWith(platform::detail::ErrorFor(errno, p));
  // Set only after lstat succeeded; since all fields were reset first, a failed Stat leaves
  // nothing of an earlier path.
  exists_ = true;
  isLink_ = S_ISLNK(lst.st_mode);
  // Starts as the entry's own data and is replaced by the target's for a link. If the target
  // cannot be reached, both kinds stay false and the size stays 0.
  struct stat st = lst;
  const bool resolved = !isLink_ || stat(p.c_str(), &st) == 0;
  if (resolved) {
    isFile_ = S_ISREG(st.st_mode);
    isDirectory_ = S_ISDIR(st.st_mode);
    size_ = isFile_ ? static_cast<ULONGLONG>(st.st_size) : 0;
  }
  // Read-only means no write bit for owner, group or others: 0444 is read-only, 0644 is not.
  readOnly_ = !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
  modified_ = OleDate(st.st_mtim);
  isHidden_ = (platform::detail::AttributesOf(p, lst) & FILE_ATTRIBUTE_HIDDEN) != 0;
  return true;
}

DWORD FileStat::GetAttributes() const {
  if (!exists_) return INVALID_FILE_ATTRIBUTES;
  DWORD a = 0;
  if (isDirectory_) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (isLink_) a |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (isHidden_) a |= FILE_ATTRIBUTE_HIDDEN;
  if (readOnly_) a |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL stands alone, for when no other flag applies; a link to a writable,
  // visible folder gives DIRECTORY and REPARSE_POINT together.
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// ---------------------------------------------------------------------------------------------

bool DirectoryCursor::Matches(const OLECHAR* pattern, const OLECHAR* name) {
  if (!pattern || !*pattern) return true;
  std::u16string_view pat(pattern), n(name ? name : u"");
  if (pat == u"*.*") return true;  // every name, with or without a dot, as on the original
  // Iterative match with one backtrack point for the last '*'.
  size_t pi = 0, ni = 0, star = std::u16string_view::npos, mark = 0;
  while (ni < n.size()) {
    // The star is tested first and at first takes nothing; star and mark remember where to resume
    // if the rest does not fit.
    if (pi < pat.size() && pat[pi] == u'*') {
      star = pi++;
      mark = ni;
    } else if (pi < pat.size() && (pat[pi] == u'?' || FoldCase(pat[pi]) == FoldCase(n[ni]))) {
      ++pi;
      ++ni;
    } else if (star != std::u16string_view::npos) {
      // Lets the last star take one more character and retries. With "*.bundle" and "a.b.bundle"
      // the first dot matches, the second fails against 'u', and the star grows until it covers
      // "a.b".
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < pat.size() && pat[pi] == u'*') ++pi;
  // The name is used up, so only trailing stars may remain: "a*" matches "a", "a?" does not.
  return pi == pat.size();
}

bool DirectoryCursor::Open(const OLECHAR* folder, const OLECHAR* pattern, DWORD flags) {
  Close();
  std::string p;
  if (!Native(folder, &p)) {
    error_ = GetLastError();
    return false;
  }
  folder_ = folder;
  const int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    // Saved before close and stat, which may both change errno.
    const int e = errno;
    if (fd >= 0) close(fd);
    struct stat st;
    error_ = (e == ENOTDIR || (stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))) ? ERROR_DIRECTORY
                                                                                   : platform::detail::ErrorFor(e, p);
    // What is missing here is the folder itself, so it is reported as a missing path rather than a
    // missing file.
    if (error_ == ERROR_FILE_NOT_FOUND) error_ = ERROR_PATH_NOT_FOUND;
    SetLastError(error_);
    return false;
  }
  std::vector<Entry> dots, names;
  while (struct dirent* d = readdir(dir)) {
    const std::string n = d->d_name;
    const bool isDot = n == "." || n == "..";
    Entry e;
    e.name = String::FromUtf8(n);
    // The pattern is applied to "." and ".." too, before the flags are looked at.
    if (pattern && *pattern && !Matches(pattern, e.name.c_str())) continue;
    if (isDot) {
      if (!(flags & kDots)) continue;
      e.isDirectory = true;
      dots.push_back(std::move(e));
      continue;
    }
    e.isHidden = n[0] == '.';
    if (e.isHidden && !(flags & kHidden)) continue;
    struct stat st;
    // Looked up by the raw bytes of the name relative to the open folder, so a name that does not
    // survive the conversion to UTF-16 is still found.
    if (fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    e.isLink = S_ISLNK(st.st_mode);
    if (e.isLink) {
      struct stat target;
      // A dangling link keeps its own data: no folder, size 0, and therefore listed under kFiles.
      if (fstatat(fd, n.c_str(), &target, 0) == 0) st = target;
    }
    e.isDirectory = S_ISDIR(st.st_mode);
    e.size = S_ISREG(st.st_mode) ? static_cast<ULONGLONG>(st.st_size) : 0;
    if (!(flags & (e.isDirectory ? kFolders : kFiles))) continue;
    names.push_back(std::move(e));
  }
  // Also closes fd, so the fstatat calls must all come before it.
  closedir(dir);
  std::sort(dots.begin(), dots.end(), [](const Entry& a, const Entry& b) { return a.name.str() < b.name.str(); });
  std::sort(names.begin(), names.end(), [](const Entry& a, const Entry& b) { return a.name.str() < b.name.str(); });
  entries_ = std::move(dots);
  entries_.insert(entries_.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
  valid_ = true;
  error_ = 0;
  return true;
}

bool DirectoryCursor::Next() {
  // position_ starts at -1, so the first call lands on entry 0. Past the end it is parked at the
  // entry count, and further calls keep returning false until Reset. Current does not check the
  // position, so read an entry only after Next returned true.
  if (!valid_ || position_ + 1 >= static_cast<long>(entries_.size())) {
    position_ = static_cast<long>(entries_.size());
    return false;
  }
  ++position_;
  return true;
}

// Open calls this first, so a failed Open leaves no entries of the previous folder behind.
void DirectoryCursor::Close() {
  entries_.clear();
  folder_.Empty();
  position_ = -1;
  valid_ = false;
  error_ = 0;
}

String DirectoryCursor::GetPath() const { return FileSystemPath(folder_).Append(GetName()).GetPath(); }
