// A store over a local folder: a store path is a path below the root folder. No link inside the
// root is followed (a path through one is refused, listings leave links out), so no path leaves
// the root. Files are written under a hidden temporary name, synced and renamed in; folders that
// lose their last file go away, as they do in the object stores.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/basekit/File.h"
#include "platform/basekit/Utf.h"
#include "platform/model/cloud/CloudPaths.h"
#include "platform/model/cloud/CloudStoreCore.h"
#include "platform/win/LastError.h"

namespace cloud {
namespace {

// Temporaries of the platform's writers beside their targets: ".<start of the name>~<16 hex>.tmp"
// (platform::TempPathBeside) and the HTTP client's ".tskdl~" downloads. They are no keys.
bool IsOwnTemp(const char* name) {
  if (std::strncmp(name, ".tskdl~", 7) == 0) return true;
  size_t n = std::strlen(name);
  // The shortest match is a dot, a tilde, 16 digits and ".tmp", 22 characters. The length has to
  // be tested first, since the pointer arithmetic below reaches back 21 characters from the end.
  if (n < 1 + 1 + 16 + 4 || name[0] != '.' || std::strcmp(name + n - 4, ".tmp") != 0) return false;
  // Counted from the end because the part before the tilde varies in length. In
  // ".a~0123456789abcdef.tmp" this points at the first 0, with the tilde just before it.
  const char* hex = name + n - 4 - 16;
  if (hex[-1] != '~') return false;
  for (int i = 0; i < 16; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(hex[i]))) return false;
  return true;
}

// Keeps access denied recognisable as E_ACCESSDENIED, one of the two codes that the transfer's
// workers do not retry.
HRESULT FromErrno(int e) {
  DWORD code = Win32ErrorFromErrno(e);
  return code == ERROR_ACCESS_DENIED ? E_ACCESSDENIED : HRESULT_FROM_WIN32(code);
}

// Returns 0 or an errno value. Both descriptors are used at their current positions, so they must
// be freshly opened.
int CopyBytes(int in, int out, off_t size) {
  off_t left = size;
  while (left > 0) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    if (n < 0 && errno == EINTR) continue;
    // The kernel can't copy between these two files directly, so the bytes go through a buffer.
    // Both file positions have moved with whatever was already copied, so reading goes on from
    // there. This branch runs to the end of the file and returns from inside, so it does not get
    // back to the outer loop.
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      char buffer[1 << 16];
      for (;;) {
        ssize_t r = ::read(in, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return 0;
        // write may take less than it was given, so the rest of the buffer is offered again until
        // it is all out.
        for (ssize_t done = 0; done < r;) {
          ssize_t w = ::write(out, buffer + done, static_cast<size_t>(r - done));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) return errno;
          done += w;
        }
      }
    }
    if (n < 0) return errno;
    if (n == 0) return 0;  // the source shrank while copied
    left -= n;
  }
  return 0;
}

// Copies a file over `target`. Durable: through the platform's whole-file replacement (synced,
// moved in, folder synced). Otherwise straight into `target`, a staging name whose caller syncs
// many files at once and then names them.
HRESULT CopyInto(const std::string& src, const std::string& target, bool durable) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return FromErrno(errno);
  struct stat st {};
  // Checked on the open descriptor, not the path, so the file tested is the one that is copied
  // even if the name is replaced meanwhile.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return HRESULT_FROM_WIN32(S_ISDIR(st.st_mode) ? ERROR_DIRECTORY : ERROR_FILE_NOT_FOUND);
  }
  std::unique_ptr<FileReplacement> replacement;
  std::string written = target;
  if (durable) {
    replacement = std::make_unique<FileReplacement>(Utf8ToUtf16(target).c_str());
    // The copy goes to the replacement's temporary path, and the target keeps its old content
    // until Commit.
    written = Utf16ToUtf8(replacement->TempPath().view());
  }
  // O_EXCL makes sure that a durable copy starts on a new file. A staging name may be left over
  // from an earlier attempt of the same job, so there the old content is cut off instead.
  int out = ::open(written.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (durable ? O_EXCL : O_TRUNC), 0666);
  if (out < 0) {
    // Saved at once, because the close that follows may overwrite errno.
    int e = errno;
    ::close(in);
    return FromErrno(e);
  }
  int e = CopyBytes(in, out, st.st_size);
  ::close(in);
  // close stands first in the condition so that it runs in every case. Some file systems report a
  // failed write as late as this, so its error counts unless an earlier one is already held.
  if (::close(out) != 0 && !e) e = errno;
  if (e) {
    ::unlink(written.c_str());
    return FromErrno(e);
  }
  return replacement ? replacement->Commit() : S_OK;
}

// Every public operation on a path starts with Check, which gives the full path or says that a
// link or file is in the way. S_FALSE from it is a success code, so it has to be tested before
// FAILED; each method then decides what it means, such as "not there" for a lookup and an error
// for an upload.
class LocalFolderStore final : public StoreCore {
 public:
  // Store paths begin with a slash and are appended to the root, so "/data/s/" is kept as
  // "/data/s".
  explicit LocalFolderStore(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  }

  const char16_t* Kind() const override { return u"local-folder store"; }

  HRESULT FileSize(const std::string& path, bool* exists, uint64_t* size) override {
    *exists = false;
    std::string full;
    HRESULT hr = Check(path, &full);
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
    struct stat st {};
    // lstat and the regular-file test together make folders, links and missing names all read as
    // not existing, without an error.
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      *exists = true;
      *size = static_cast<uint64_t>(st.st_size);
    }
    return S_OK;
  }

  HRESULT List(const std::string& folder, bool recursive, size_t limit, std::vector<Entry>* out) override {
    out->clear();
    std::string full;
    HRESULT hr = Check(folder, &full);
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
    struct stat st {};
    // Listing a missing folder or a file is no error; the result is just empty, as for a key
    // prefix that nothing uses.
    if (::lstat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return S_OK;
    if (recursive) {
      Walk(full, std::string(), limit, out);
      return S_OK;
    }
    for (const DirEntry& d : Read(full)) {
      if (limit && out->size() >= limit) break;
      if (d.isDir) {
        // A folder is listed when there is at least one file somewhere below it. The limit of 1
        // ends the search at the first file found, so a large tree is not read in full.
        std::vector<Entry> probe;
        Walk(full + "/" + d.name, std::string(), 1, &probe);
        if (!probe.empty()) out->push_back({d.name, true, 0});
      } else {
        out->push_back({d.name, false, d.size});
      }
    }
    return S_OK;
  }

  HRESULT Put(const std::string& path, const std::string& localFile) override {
    std::string full;
    HRESULT hr = Check(path, &full);
    if (hr == S_FALSE) return Fail(E_ACCESSDENIED, "upload to " + path + ": a file or link stands in its way");
    if (FAILED(hr)) return hr;
    // Parents are made and the file is copied in two steps, and another thread may remove the
    // empty folder in between. At most four tries are made.
    for (int attempt = 0;; ++attempt) {
      int e = MakeParents(path);
      HRESULT copied = e ? FromErrno(e) : CopyInto(localFile, full, true);
      if (SUCCEEDED(copied)) return S_OK;
      bool missing = copied == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || copied == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
      // A not-found code does not tell which side was missing, so the source is looked at
      // separately. If it is gone, trying again is no use and file-not-found is reported.
      bool sourceThere = ::access(localFile.c_str(), R_OK) == 0;
      // A remove of the folder's last file may take the folder away between the two steps.
      if (missing && sourceThere && attempt < 3) continue;
      return Fail(missing && !sourceThere ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : copied,
                  "upload to " + path + " failed");
    }
  }

  HRESULT Get(const std::string& path, const std::string& localFile, bool durable) override {
    std::string full;
    HRESULT hr = Check(path, &full);
    if (hr == S_FALSE) return Fail(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "download of " + path + ": no such file");
    if (FAILED(hr)) return hr;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return Fail(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "download of " + path + ": no such file");
    HRESULT copied = CopyInto(full, localFile, durable);
    // The store's file was seen just above, so a not-found code is put down to the local side. The
    // target folder is not created here; the caller has to do that.
    if (copied == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || copied == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
      return Fail(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "download of " + path + ": the local folder is missing");
    if (FAILED(copied)) return Fail(copied, "download of " + path + " failed");
    return S_OK;
  }

  HRESULT Remove(const std::string& path) override {
    std::string full;
    HRESULT hr = Check(path, &full);
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
    struct stat st {};
    // Removing what is not there succeeds, and so does losing a race for the unlink below, so a
    // remove can be repeated.
    if (::lstat(full.c_str(), &st) != 0) return S_OK;
    if (!S_ISREG(st.st_mode)) return Fail(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "remove " + path + ": not a file");
    if (::unlink(full.c_str()) != 0 && errno != ENOENT)
      return Fail(FromErrno(errno), "remove " + path + " failed: " + std::strerror(errno));
    DropEmptyParents(path);
    return S_OK;
  }

  std::string LocalPath(const std::string& path) const override {
    std::string full;
    // Compared with S_OK and not through SUCCEEDED, as S_FALSE would let a path through a link
    // pass. The file itself need not exist, which lets a transfer ask for the place of a new one.
    return Check(path, &full) == S_OK ? full : std::string();
  }

  HRESULT RemoveTree(const std::string& folder) override {
    std::string full;
    HRESULT hr = Check(folder, &full);
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
    // The root stays even when everything in it is deleted; other folders go with their content.
    int e = RemoveAll(full, folder != "/");
    if (e) return Fail(FromErrno(e), "delete folder " + folder + " failed: " + std::strerror(e));
    if (folder != "/") DropEmptyParents(folder);
    return S_OK;
  }

 private:
  // One entry as found on disk; for folders the size is 0.
  struct DirEntry {
    std::string name;
    bool isDir;
    uint64_t size;
  };

  // The folder's entries that are keys: regular files and folders, no links, no temporaries.
  static std::vector<DirEntry> Read(const std::string& folder) {
    std::vector<DirEntry> result;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return result;
    while (dirent* d = ::readdir(dir)) {
      if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..") || IsOwnTemp(d->d_name)) continue;
      struct stat st {};
      // The type comes from a stat that does not follow links. An entry that vanished since
      // readdir returned it is skipped.
      if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        result.push_back({d->d_name, true, 0});
      } else if (S_ISREG(st.st_mode)) {
        result.push_back({d->d_name, false, static_cast<uint64_t>(st.st_size)});
      }
    }
    ::closedir(dir);
    return result;
  }

  // Collects files depth-first; folders get no entry of their own. Names are relative to the
  // starting folder: "x.tif" in "b" in "a" comes out as "a/b/x.tif". A limit of 0 means no limit.
  static void Walk(const std::string& full, const std::string& relative, size_t limit, std::vector<Entry>* out) {
    for (const DirEntry& d : Read(full)) {
      // Tested before each entry, so once a nested call has filled the list the outer loops stop
      // too.
      if (limit && out->size() >= limit) return;
      std::string name = relative.empty() ? d.name : relative + "/" + d.name;
      if (d.isDir) {
        Walk(full + "/" + d.name, name, limit, out);
      } else {
        out->push_back({name, false, d.size});
      }
    }
  }

  // The full path of a store path. S_FALSE when a component on the way is a link or a file (so
  // nothing lies there as far as the store is concerned).
  HRESULT Check(const std::string& path, std::string* full) const {
    *full = path == "/" ? root_ : root_ + path;
    // Walks down one component at a time, starting past the leading slash. For "/a/b/c" it looks
    // at "/a", "/a/b" and "/a/b/c" below the root. The path "/" has no component, so the loop does
    // not run.
    size_t at = 1;
    while (at < path.size()) {
      size_t end = path.find('/', at);
      if (end == std::string::npos) end = path.size();
      std::string prefix = root_ + path.substr(0, end);
      struct stat st {};
      if (::lstat(prefix.c_str(), &st) != 0) return S_OK;  // nothing further exists
      if (S_ISLNK(st.st_mode)) return S_FALSE;
      // The last component may be a file; one before it must be a folder, or nothing could lie
      // below it.
      if (end < path.size() && !S_ISDIR(st.st_mode)) return S_FALSE;
      at = end + 1;
    }
    return S_OK;
  }

  // Creates the folders above the last component: "/a/b/c.tif" makes "/a" and "/a/b", while
  // "/c.tif" needs none. The root itself is not created. Returns 0 or an errno value.
  int MakeParents(const std::string& path) const {
    size_t at = 1;
    for (;;) {
      size_t end = path.find('/', at);
      if (end == std::string::npos) return 0;
      std::string prefix = root_ + path.substr(0, end);
      if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errno;
      struct stat st {};
      // EEXIST says just that the name is taken. This look makes sure that it is a folder and not
      // a link, even one put there after Check ran.
      if (::lstat(prefix.c_str(), &st) != 0) return errno;
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      at = end + 1;
    }
  }

  // Climbs from the removed path: after "/a/b/c.tif" it tries "/a/b", then "/a". It ends before
  // the root, which therefore survives an empty store.
  void DropEmptyParents(const std::string& path) const {
    std::string p = path;
    for (;;) {
      size_t slash = p.rfind('/');
      if (slash == 0 || slash == std::string::npos) return;
      p.resize(slash);
      // rmdir refuses a folder that still holds something, so no separate test for emptiness is
      // needed and a file added meanwhile is not lost.
      if (::rmdir((root_ + p).c_str()) != 0) return;  // not empty (or already gone): stop
    }
  }

  // Deletes a folder tree without entering links; keepTop false leaves the folder itself.
  static int RemoveAll(const std::string& full, bool removeTop) {
    int first = 0;
    DIR* dir = ::opendir(full.c_str());
    // A folder that is already gone counts as deleted.
    if (!dir) return errno == ENOENT ? 0 : errno;
    // The names are collected and the folder is closed before anything is deleted. That keeps
    // readdir clear of a changing folder, and a deep tree does not hold one descriptor open per
    // level. Unlike Read, this takes in links and temporaries, since any leftover would make the
    // final rmdir fail.
    std::vector<std::pair<std::string, bool>> names;
    while (dirent* d = ::readdir(dir)) {
      if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
      struct stat st {};
      if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      names.emplace_back(d->d_name, S_ISDIR(st.st_mode));
    }
    ::closedir(dir);
    for (auto& [name, isDir] : names) {
      std::string child = full + "/" + name;
      // A link is not marked as a folder, so it is unlinked itself and its target stays untouched.
      int e = isDir ? RemoveAll(child, true) : (::unlink(child.c_str()) == 0 || errno == ENOENT ? 0 : errno);
      // An error does not end the deletion: the rest still goes, and the first error is what the
      // caller gets.
      if (e && !first) first = e;
    }
    if (removeTop && ::rmdir(full.c_str()) != 0 && errno != ENOENT && !first) first = errno;
    return first;
  }

  std::string root_;
};

}  // namespace

std::shared_ptr<StoreCore> MakeLocalFolderStore(const Connection& c) {
  // Null tells the caller that the root is unusable: it must be absolute. Whether the folder
  // exists is not checked here.
  if (c.folder.empty() || c.folder[0] != '/') return nullptr;
  return std::make_shared<LocalFolderStore>(c.folder);
}

}  // namespace cloud
