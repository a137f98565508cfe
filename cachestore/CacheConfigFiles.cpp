// File steps of the description files: sibling paths, temporary files renamed into place, and
// the lock file that serialises conf.cdi appenders.
#include <unistd.h>

#include <atomic>

#include "cachestore/CacheConfigInternal.h"
#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/win/FileApi.h"
#include "platform/win/LastError.h"
#include "platform/win/Sleep.h"

namespace CacheUtils {
namespace config_detail {

namespace {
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

String TempPathBeside(const String& target) {
  static std::atomic<unsigned> counter{0};
  FileSystemPath t(target);
  String name = String(u".") + t.GetFileName() +
                String::Format(u".%d.%u.tmp", static_cast<int>(::getpid()), counter.fetch_add(1));
  return SiblingPath(target.c_str(), name.c_str());
}

bool FileExists(const String& path) { return File::IsFile(path.c_str()); }

HRESULT LastErrorResult() {
  DWORD e = GetLastError();
  return e ? HRESULT_FROM_WIN32(e) : E_FAIL;
}

HRESULT ReplaceWith(const String& temp, const String& target) {
  if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return S_OK;
  HRESULT hr = LastErrorResult();
  DeleteQuietly(temp);
  return hr;
}

void DeleteQuietly(const String& path) { ::DeleteFileW(path.c_str()); }

FileLock::FileLock(const String& path, DWORD waitMs) {
  String lockPath = path + u".lock";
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
