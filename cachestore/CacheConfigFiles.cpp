// File steps of the description files: sibling paths and the lock file that serialises conf.cdi
// appenders.
#include "cachestore/CacheConfigInternal.h"
#include "cachestore/CacheFileNames.h"
#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/win/FileApi.h"
#include "platform/win/LastError.h"
#include "platform/win/Sleep.h"

namespace CacheUtils {
namespace config_detail {

namespace {
// Builds paths beside a file or inside a folder, and holds a lock file open without sharing. The
// lock's constructor retries until the open succeeds, fails for another reason or uses up its
// wait. It reports only through Result, so a holder must check that before relying on the lock;
// the destructor closes the handle and lets the next holder in.
constexpr DWORD kLockRetrySleepMs = 100;
}

String SiblingPath(const OLECHAR* filePath, const OLECHAR* name) {
  FileSystemPath p(FileSystemPath(filePath).GetPath(true));
  p.AppendFile(name);
  return p.GetPath();
}

String JoinPath(const OLECHAR* folder, const OLECHAR* name) {
  FileSystemPath p(folder);
  p.AppendFile(name);
  return p.GetPath();
}

bool FileExists(const String& path) { return File::IsFile(path.c_str()); }

FileLock::FileLock(const String& path, DWORD waitMs) {
  String lockPath = path + names::kLockSuffix;
  DWORD waited = 0;
  for (;;) {
    HANDLE h = CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = h;
      hr_ = S_OK;
      return;
    }
    DWORD e = GetLastError();
    // With waitMs 250 the tries come after 0, 100, 200 and 300 ms of sleep; with 0 there is a
    // single try.
    if (e != ERROR_SHARING_VIOLATION || waited >= waitMs) {
      hr_ = HRESULT_FROM_WIN32(e ? e : ERROR_SHARING_VIOLATION);
      return;
    }
    Sleep(kLockRetrySleepMs);
    waited += kLockRetrySleepMs;
  }
}

FileLock::~FileLock() {
  if (handle_) CloseHandle(handle_);
}

}  // namespace config_detail
}  // namespace CacheUtils
