// The transfer object, the cloud path object, the size enumerator, and the small objects the
// library creates around opening a store.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <thread>

#include "platform/basekit/Utf.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/array/StringArray.h"
#include "platform/model/cancel/TrackCancel.h"
#include "platform/model/cloud/CloudPaths.h"
#include "platform/model/cloud/CloudStoreCore.h"
#include "platform/ole/ErrorInfo.h"
#include "platform/win/FileApiInternal.h"
#include "platform/win/LastError.h"
#include "platform/win/Sleep.h"

namespace cloud {
namespace {

// Copies files between the local file system and an open store, and offers small helper objects
// around that. A caller sets options on the transfer object, then calls Run, which resolves the
// source and destination texts into sides, turns the sources into a flat list of jobs and hands it
// to a pool of workers. Uploads go straight to the store's Put. Downloads are first staged under
// hidden names, and the last step renames or deletes the staged files. The size enumerator is
// separate: it takes a snapshot of a store listing, which the caller then steps through.
std::u16string FromBstr(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Works on text alone: "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".". The last two
// results exist on disk, which is what ends the recursion in MakeFolders.
std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Trailing slashes are dropped first, so "/a/b/" gives "b" and not an empty name. The root "/" has
// no name and gives an empty string.
std::string LastName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Creates a folder with its missing parents, from the outermost inwards: the recursion climbs
// until stat finds something that exists, then each level makes its own folder on the way back.
bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  struct stat st {};
  // stat follows links, so a link to a folder counts as a folder here. Anything else of that name
  // ends the attempt with false.
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!MakeFolders(ParentOf(folder))) return false;
  // Several workers may create the same folder at once. The one that loses the race gets EEXIST,
  // which is as good as having made it.
  return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

// One side of a transfer: a store with a path inside it, or a local path.
struct Side {
  std::shared_ptr<StoreCore> store;  // null for a local path
  std::string path;                  // store path, or local UTF-8 path
};

// Sorts a text into store path or local path. False means that it is neither, and the caller words
// the error.
bool ResolveSide(const std::u16string& text, Side* side) {
  // Tested first because a VSI path starts with a slash too and would otherwise pass for a local
  // path.
  if (IsVsiPath(text)) {
    side->store = FindStoreByVsiPath(text, &side->path);
    // The registry holds weak pointers, so a well-formed VSI path still fails here once its store
    // has been released.
    return side->store != nullptr;
  }
  // A relative path is refused, so a transfer does not depend on the process's working folder.
  if (text.empty() || text[0] != u'/') return false;
  side->store = nullptr;
  side->path = Utf16ToUtf8(text);
  while (side->path.size() > 1 && side->path.back() == '/') side->path.pop_back();
  return true;
}

// One file to copy. Which of the two paths is the local one depends on the direction of the run,
// so a job list can't mix uploads and downloads.
struct Job {
  std::string from;  // store path or local path
  std::string to;
  // The size found when the job was made. Copy compares a download with it, and RunJobs adds it to
  // the byte count.
  uint64_t size = 0;
};

// Carries one path as text and checks nothing. Run reads it back through get_Path and resolves it
// there, so a bad path shows up at the transfer and not at put_Path.
class CloudPathObject final : public ComObject<ICloudPath> {
 public:
  HRESULT put_Path(BSTR path) override {
    path_ = FromBstr(path);
    return S_OK;
  }
  HRESULT get_Path(BSTR* path) override { return OutText(path_, path); }

 private:
  std::u16string path_;
};

// Options must be set before Run, which reads them once as the workers are set up. The two
// counters are written after the workers have ended, so they read 0 while a run is going on.
class Transfer final : public ComObject<ICloudTransfer> {
 public:
  HRESULT put_ThreadCount(LONG threads) override {
    threads_ = threads;
    return S_OK;
  }
  HRESULT put_ClientName(BSTR name) override {
    client_ = FromBstr(name);
    return S_OK;
  }
  HRESULT put_RetryCount(LONG retries) override {
    retries_ = retries;
    return S_OK;
  }
  HRESULT get_FilesTransferred(LONGLONG* files) override { return OutValue(files_, files); }
  HRESULT get_BytesTransferred(LONGLONG* bytes) override { return OutValue(bytes_, bytes); }

  HRESULT Run(IUnknown* source, BSTR destination, BSTR, ITrackCancel* cancel) override {
    // Reset before any check, so a refused run does not show the counts of the one before it.
    files_ = bytes_ = 0;
    std::vector<std::u16string> sources;
    bool intoFolder = false;
    if (ComPtr<ICloudPath> path = ComPtr<ICloudPath>::QueryFrom(source)) {
      BSTR text = nullptr;
      path->get_Path(&text);
      sources.push_back(FromBstr(text));
      SysFreeString(text);
    } else if (ComPtr<IStringArray> list = ComPtr<IStringArray>::QueryFrom(source)) {
      LONG count = 0;
      list->get_Count(&count);
      for (LONG i = 0; i < count; ++i) {
        BSTR text = nullptr;
        list->get_Element(i, &text);
        sources.push_back(FromBstr(text));
        SysFreeString(text);
      }
      // A list copies into the destination, each source under its own last name, while a single
      // path is copied to exactly the destination. With destination "/in", the source
      // "/data/a.tif" becomes "/in/a.tif" from a list, but "/in" as a single path.
      intoFolder = true;
    } else {
      return Refuse(E_INVALIDARG, u"the source of a transfer is a cloud path or a list of paths");
    }
    Side to;
    if (!ResolveSide(FromBstr(destination), &to))
      return Refuse(E_INVALIDARG, u"the destination is neither an absolute local path nor a path of an open store");
    if (sources.empty()) return S_OK;  // an empty list: no store to work with, nothing to copy

    std::vector<Job> jobs;
    std::shared_ptr<StoreCore> store;
    bool upload = false;
    // Jobs for every source are gathered before the first copy starts, so one bad source refuses
    // the run with nothing copied.
    for (const std::u16string& text : sources) {
      Side from;
      if (!ResolveSide(text, &from))
        return Refuse(E_INVALIDARG, u"a source is neither an absolute local path nor a path of an open store");
      // True when both sides are stores or both are local. Exactly one side must be a store.
      if (!from.store == !to.store)
        return Refuse(E_INVALIDARG, u"a transfer copies between a local folder and a store");
      upload = !from.store;
      store = from.store ? from.store : to.store;
      std::string target = to.path;
      if (intoFolder) target = to.store ? JoinPath(to.path, LastName(from.path)) : to.path + "/" + LastName(from.path);
      // Empty for several sources, for downloads, and when the store gives no local path for the
      // target. Those cases take the general route below.
      std::string localTarget = upload && sources.size() == 1 ? to.store->LocalPath(target) : std::string();
      if (!localTarget.empty()) {
        // Into a local-folder store: a local copy, staged and published at once like downloads.
        Connection c;
        c.provider = "folder";
        struct stat st {};
        // lstat does not follow a link, so a source that is itself a link does not count as a file
        // here.
        bool file = ::lstat(from.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        // The source is opened as a store of its own, and a store's root has to be a folder. For
        // the file "/data/a.tif" the root becomes "/data" and the store path "/a.tif"; a folder
        // becomes the root itself, with the path "/".
        c.folder = file ? ParentOf(from.path) : from.path;
        store = MakeLocalFolderStore(c);
        if (!store) return Refuse(E_INVALIDARG, u"the local source is not an absolute path");
        HRESULT hr = StoreJobs(*store, file ? "/" + LastName(from.path) : "/", target, &jobs);
        if (FAILED(hr)) return hr;
        // Each file's own path through the store's rule: the store follows no link below its root.
        for (Job& job : jobs) {
          // StoreJobs has put store paths in the targets. The download code writes to the file
          // system, so they are turned into full local paths before the run.
          job.to = to.store->LocalPath(job.to);
          if (job.to.empty())
            return Refuse(E_ACCESSDENIED, u"a link or a file inside the store stands where an uploaded file would go");
        }
        // Passing false for upload makes this a download from the temporary source store, which is
        // what brings in the staging and publishing.
        return RunJobs(*store, false, jobs, cancel);
      }
      HRESULT hr = upload ? LocalJobs(from.path, target, &jobs) : StoreJobs(*from.store, from.path, target, &jobs);
      if (FAILED(hr)) return hr;
    }
    return RunJobs(*store, upload, jobs, cancel);
  }

 private:
  static HRESULT Refuse(HRESULT hr, const char16_t* why) {
    platform::SetThreadErrorInfo(u"cloud transfer", why);
    return hr;
  }

  // A local file, or every file of a local tree (links are not followed).
  HRESULT LocalJobs(const std::string& from, const std::string& to, std::vector<Job>* jobs) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
      return Refuse(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), u"the local source does not exist");
    if (S_ISREG(st.st_mode)) {
      jobs->push_back({from, to, static_cast<uint64_t>(st.st_size)});
      return S_OK;
    }
    if (!S_ISDIR(st.st_mode)) return Refuse(E_INVALIDARG, u"the local source is neither a file nor a folder");
    // A tree is listed through a folder store rooted at it, so it follows the same rules as a
    // store's own listing: links and the platform's temporary files are left out.
    Connection c;
    c.provider = "folder";
    c.folder = from;
    std::shared_ptr<StoreCore> local = MakeLocalFolderStore(c);
    std::vector<Entry> files;
    HRESULT hr = local ? local->List("/", true, 0, &files) : E_INVALIDARG;
    if (FAILED(hr)) return hr;
    // Entry names are relative to the listed folder and may hold slashes. From "/data/t", the
    // entry "a/b.tif" is read at "/data/t/a/b.tif" and keeps "a/b.tif" below the target. A tree
    // without files adds no jobs and is no error.
    for (const Entry& e : files) jobs->push_back({from + "/" + e.name, JoinPath(to, e.name), e.size});
    return S_OK;
  }

  // A file of the store, or every file below a folder of it.
  HRESULT StoreJobs(StoreCore& store, const std::string& from, const std::string& to, std::vector<Job>* jobs) {
    bool exists = false;
    uint64_t size = 0;
    // The root can't be a file, so the size query is skipped and the listing decides.
    if (from != "/") {
      HRESULT hr = store.FileSize(from, &exists, &size);
      if (FAILED(hr)) return hr;
    }
    // The file is tried before the folder, so where a store has both a file and other files below
    // the same path, just the file is copied.
    if (exists) {
      jobs->push_back({from, to, size});
      return S_OK;
    }
    std::vector<Entry> files;
    HRESULT hr = store.List(from, true, 0, &files);
    if (FAILED(hr)) return hr;
    if (files.empty()) return Refuse(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), u"the store holds nothing at the source path");
    for (const Entry& e : files) jobs->push_back({JoinPath(from, e.name), to + "/" + e.name, e.size});
    return S_OK;
  }

  HRESULT RunJobs(StoreCore& store, bool upload, const std::vector<Job>& jobs, ITrackCancel* cancel) {
    // Zero or a negative count means 4 workers. The next line cuts that to the number of jobs but
    // keeps at least one: 8 threads for 3 jobs become 3, and no jobs leave one worker that ends at
    // once.
    int threads = threads_ > 0 ? threads_ : 4;
    if (static_cast<size_t>(threads) > jobs.size()) threads = static_cast<int>(jobs.size() ? jobs.size() : 1);
    // In 64 bits: the largest LONG plus one must not wrap to no try at all.
    const int64_t attempts = retries_ < 0 ? 3 : static_cast<int64_t>(retries_) + 1;
    // Hands out the jobs: fetch_add gives every index to one worker, without a lock.
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false}, cancelled{false};
    std::mutex failureMutex;
    HRESULT failure = S_OK;
    ComPtr<IErrorInfo> failureInfo;
    std::atomic<LONGLONG> files{0}, bytes{0};
    // One number for the whole run. Publish rebuilds the staged names from it and the job's index,
    // so both must stay the same from Copy to Publish.
    const uint64_t run = platform::detail::RandomU64();

    auto work = [&] {
      for (;;) {
        // Looked at between jobs, so after a failure or a cancel the other workers still finish
        // the file they are on.
        if (stop.load()) return;
        if (cancel) {
          VARIANT_BOOL goOn = VARIANT_TRUE;
          cancel->Continue(&goOn);
          if (goOn == VARIANT_FALSE) {
            cancelled = true;
            stop = true;
            return;
          }
        }
        size_t i = next.fetch_add(1);
        if (i >= jobs.size()) return;
        const Job& job = jobs[i];
        HRESULT hr = S_OK;
        for (int64_t attempt = 0; attempt < attempts; ++attempt) {
          if (attempt > 0) Sleep(200);
          // All attempts for a job share one staged name, so Get has to cope with what an earlier
          // attempt left there. Uploads have no staged file and pass an empty name.
          hr = Copy(store, upload, job, upload ? std::string() : TempOf(job, i, run));
          // A bad argument or a denied access would fail the same way again, so these two are not
          // retried.
          if (SUCCEEDED(hr) || hr == E_INVALIDARG || hr == E_ACCESSDENIED) break;
        }
        if (FAILED(hr)) {
          std::lock_guard<std::mutex> lock(failureMutex);
          // The first failure is the one reported; later ones from other workers are dropped.
          if (SUCCEEDED(failure)) {
            failure = hr;
            // Error info belongs to the thread that set it. It is taken here on the worker and set
            // again on the caller's thread after the join, or the caller would get a code without
            // its text.
            GetErrorInfo(0, &failureInfo);
          }
          stop = true;
          return;
        }
        files.fetch_add(1);
        bytes.fetch_add(static_cast<LONGLONG>(job.size));
      }
    };
    if (threads <= 1) {
      work();
    } else {
      std::vector<std::thread> pool;
      pool.reserve(static_cast<size_t>(threads));
      for (int t = 0; t < threads; ++t) pool.emplace_back(work);
      // After the joins no worker is left, so the code below reads the failure without the lock.
      for (std::thread& t : pool) t.join();
    }
    files_ = files.load();
    bytes_ = bytes.load();
    if (!upload) {
      bool complete = SUCCEEDED(failure) && !cancelled;
      // Also called after a failure or a cancel, because it is what removes the staged files. Its
      // own result counts just when the copying itself went through.
      HRESULT hr = Publish(jobs, run, complete);
      if (complete && FAILED(hr)) return hr;
    }
    if (FAILED(failure)) {
      SetErrorInfo(0, failureInfo.Get());
      return failure;
    }
    if (cancelled) return Refuse(E_ABORT, u"the transfer was cancelled");
    return S_OK;
  }

  // Downloads land under a hidden name beside their target; Publish syncs them all at once and
  // only then gives them their names, so a crash never leaves part of a file under a real name.
  // The run's random number keeps apart the staged files of transfers into one folder at once.
  static std::string TempOf(const Job& job, size_t index, uint64_t run) {
    // Room for the longest name: 8 characters of prefix, 16 hex digits, a dash, up to 16 more
    // digits and the closing zero make 42. LocalFolderStore's IsOwnTemp knows the prefix, so
    // staged files do not show up in its listings.
    char tag[48];
    std::snprintf(tag, sizeof tag, "/.tskdl~%016llx-%zx", static_cast<unsigned long long>(run), index);
    // The staged file sits in its target's own folder, so that the final rename stays within one
    // file system.
    return ParentOf(job.to) + tag;
  }

  static HRESULT Copy(StoreCore& store, bool upload, const Job& job, const std::string& temp) {
    if (upload) return store.Put(job.to, job.from);
    if (!MakeFolders(ParentOf(job.to)))
      return Refuse(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), u"the local destination folder cannot be made");
    // Not durable on purpose: syncing here would cost one sync per file, while Publish does it
    // once for the run.
    HRESULT hr = store.Get(job.from, temp, false);
    if (FAILED(hr)) return hr;
    struct stat st {};
    // Catches a short copy and a file that changed after it was listed. The staged file goes, and
    // since E_FAIL is retried the next attempt starts afresh.
    if (::stat(temp.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != job.size) {
      ::unlink(temp.c_str());
      return Refuse(E_FAIL, u"a downloaded file differs in size from the store's listing");
    }
    return S_OK;
  }

  // Complete: one sync of the file system, the renames, then each folder synced. Otherwise the
  // hidden files go.
  static HRESULT Publish(const std::vector<Job>& jobs, uint64_t run, bool complete) {
    std::vector<std::string> folders;
    for (size_t i = 0; i < jobs.size(); ++i) {
      std::string folder = ParentOf(jobs[i].to);
      // Drops repeats that follow each other, which keeps the list short for jobs in listing
      // order. The sort further down removes the rest.
      if (folders.empty() || folders.back() != folder) folders.push_back(folder);
    }
    if (!complete) {
      // Jobs that never started have no staged file; their unlink fails and is ignored.
      for (size_t i = 0; i < jobs.size(); ++i) ::unlink(TempOf(jobs[i], i, run).c_str());
      return S_OK;
    }
    if (!folders.empty()) {
      // Must come before the renames: the contents have to be on disk before a real name points at
      // them.
      int fd = ::open(folders.front().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
      }
    }
    HRESULT result = S_OK;
    for (size_t i = 0; i < jobs.size(); ++i) {
      // rename replaces an existing target in one step. A failure does not stop the loop, so the
      // other files still get their names, and the first error is returned.
      if (::rename(TempOf(jobs[i], i, run).c_str(), jobs[i].to.c_str()) != 0) {
        if (SUCCEEDED(result))
          result = Refuse(HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno)), u"a downloaded file could not be put in place");
        ::unlink(TempOf(jobs[i], i, run).c_str());
      }
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders) {
      // The renames change the folders, not the files, so every folder needs its own fsync for the
      // new names to last.
      int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
    }
    return result;
  }

  LONG threads_ = 4;
  // Retries beyond the first try: 0 means one try, 2 means three. A negative value, as here,
  // stands for the default of three tries.
  LONG retries_ = -1;
  std::u16string client_;
  LONGLONG files_ = 0, bytes_ = 0;
};

// Start takes the whole listing at once, so later changes in the store do not show. The position
// begins before the first entry, and Next has to succeed before get_Size or get_Path can answer.
class SizeEnumerator final : public ComObject<ICloudSizeEnumerator> {
 public:
  HRESULT Start(IRasterCloudStorage* store, BSTR folder, LONG maxDepth) override {
    // Cleared before anything can fail, so after a failed Start the enumerator is empty and does
    // not hold the old listing.
    paths_.clear();
    sizes_.clear();
    position_ = -1;
    if (!store) return E_POINTER;
    SAFEARRAY* paths = nullptr;
    SAFEARRAY* sizes = nullptr;
    HRESULT hr = store->ListFiles(folder, maxDepth, &paths, &sizes);
    if (FAILED(hr)) return hr;
    // These bounds describe an empty range, so the loop does nothing if the arrays' own bounds
    // can't be read.
    LONG lo = 0, hi = -1;
    if (paths && sizes) {
      SafeArrayGetLBound(paths, 1, &lo);
      SafeArrayGetUBound(paths, 1, &hi);
      for (LONG i = lo; i <= hi; ++i) {
        BSTR name = nullptr;
        LONGLONG size = 0;
        // SafeArrayGetElement hands out a copy of the string, which is why it is freed at the end
        // of each round.
        SafeArrayGetElement(paths, &i, &name);
        SafeArrayGetElement(sizes, &i, &size);
        paths_.push_back(FromBstr(name));
        sizes_.push_back(size);
        SysFreeString(name);
      }
    }
    SafeArrayDestroy(paths);
    SafeArrayDestroy(sizes);
    return S_OK;
  }
  HRESULT Next() override {
    // At the end the position is parked one past the last entry, where the getters refuse. With
    // two entries Next gives S_OK twice, then S_FALSE however often it is called.
    if (position_ + 1 >= static_cast<long>(paths_.size())) {
      position_ = static_cast<long>(paths_.size());
      return S_FALSE;
    }
    ++position_;
    return S_OK;
  }
  HRESULT get_Size(LONGLONG* size) override {
    if (!size) return E_POINTER;
    if (position_ < 0 || position_ >= static_cast<long>(paths_.size())) return E_UNEXPECTED;
    return OutValue(sizes_[static_cast<size_t>(position_)], size);
  }
  HRESULT get_Path(BSTR* path) override {
    if (!path) return E_POINTER;
    if (position_ < 0 || position_ >= static_cast<long>(paths_.size())) return E_UNEXPECTED;
    return OutText(paths_[static_cast<size_t>(position_)], path);
  }

 private:
  std::vector<std::u16string> paths_;
  std::vector<LONGLONG> sizes_;
  long position_ = -1;
};

// Prepare ignores its argument and reports success; there is nothing to set up.
class ProcessSetup final : public ComObject<ICloudProcessSetup> {
 public:
  HRESULT Prepare(LONG) override { return S_OK; }
};

class SessionSetup final : public ComObject<ICloudSessionSetup> {
 public:
  HRESULT Prepare() override { return S_OK; }
};

class HostName final : public ComObject<IHostName> {
 public:
  HRESULT get_HostName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    char buffer[256] = {0};
    // One byte less than the buffer is offered, so the name stays zero-terminated even if it had
    // to be cut.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return E_FAIL;
    return OutText(Utf8ToUtf16(buffer), name);
  }
};

}  // namespace
}  // namespace cloud

QZ_REGISTER_CLASS(cloud::CloudPathObject, CLSID_CloudPath, u"kovoCloud.CloudPath");
QZ_REGISTER_CLASS(cloud::Transfer, CLSID_CloudTransfer, u"kovoCloud.CloudTransfer");
QZ_REGISTER_CLASS(cloud::SizeEnumerator, CLSID_CloudSizeEnumerator, u"kovoCloud.SizeEnumerator");
QZ_REGISTER_CLASS(cloud::ProcessSetup, CLSID_CloudProcessSetup, u"kovoCloud.ProcessSetup");
QZ_REGISTER_CLASS(cloud::SessionSetup, CLSID_CloudSessionSetup, u"kovoCloud.SessionSetup");
QZ_REGISTER_CLASS(cloud::HostName, CLSID_HostName, u"kovoSystem.HostName");
