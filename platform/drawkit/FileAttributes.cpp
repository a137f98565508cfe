/*
 * Stores small named values as extended attributes of a file and reads them back. Both directions
 * convert the path, turn each record's name into an attribute name and map errno to a Win32 error,
 * which also becomes the last error. The write checks every record before it touches the file,
 * while the read checks each one as it reaches it, so earlier records may already be filled when a
 * later one is refused.
 */
#include "platform/drawkit/FileAttributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/FileApiInternal.h"
#include "platform/win/LastError.h"
#include "platform/win/WinError.h"

namespace {

// "user." + name within the kernel's limit of 255 bytes, printable ASCII only.
bool AttributeName(const char* name, std::string* out) {
  if (!name || !*name) return false;
  const size_t n = std::strlen(name);
  // The prefix takes 5 of the 255 bytes, which leaves 250.
  if (n > 250) return false;
  for (size_t i = 0; i < n; ++i) {
    if (name[i] < 0x21 || name[i] > 0x7e) return false;
  }
  *out = "user.";
  out->append(name, n);
  return true;
}

HRESULT FromErrno(int err, const std::string& path) {
  DWORD e;
  if (err == ENOTSUP) {
    e = ERROR_NOT_SUPPORTED;  // the file system keeps no user extended attributes
  } else if (err == E2BIG || err == ENOSPC || err == EDQUOT) {
    e = ERROR_HANDLE_DISK_FULL;
  } else {
    e = platform::detail::ErrorFor(err, path);
  }
  SetLastError(e);
  return HRESULT_FROM_WIN32(e);
}

}  // namespace

namespace WGX {

HRESULT WriteFileAttributes(const OLECHAR* path, const kovoWGXFileAttributeInfo* records, int count) {
  std::string p;
  if (!path || !*path || count < 0 || (count > 0 && !records)) return E_INVALIDARG;
  if (!platform::detail::NativePath(path, &p)) return LastErrorResult();
  std::vector<std::string> names(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // A null value is accepted only with size 0, which stores an empty attribute.
    if (!AttributeName(records[i].name, &names[i]) || (!records[i].value && records[i].size)) return E_INVALIDARG;
  }
  for (int i = 0; i < count; ++i) {
    // Flags of 0 let the call create the attribute or replace an existing one.
    if (setxattr(p.c_str(), names[i].c_str(), records[i].value, records[i].size, 0) != 0) return FromErrno(errno, p);
  }
  return S_OK;
}

HRESULT ReadFileAttributes(const OLECHAR* path, kovoWGXFileAttributeInfo* records, int count) {
  std::string p;
  if (!path || !*path || count < 0 || (count > 0 && !records)) return E_INVALIDARG;
  if (!platform::detail::NativePath(path, &p)) return LastErrorResult();
  bool allPresent = true;
  std::vector<char> buffer;
  for (int i = 0; i < count; ++i) {
    std::string name;
    if (!AttributeName(records[i].name, &name) || (!records[i].value && records[i].size)) return E_INVALIDARG;
    // One byte more than expected tells a longer stored value from a fitting one.
    buffer.assign(static_cast<size_t>(records[i].size) + 1, 0);
    // For a record of 4 bytes the buffer has 5: a stored value of 5 bytes returns 5 and fails the
    // size check, one of 6 fails with ERANGE. The extra byte also keeps the size above 0, with
    // which getxattr would only report the length.
    const ssize_t n = getxattr(p.c_str(), name.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == ENODATA || errno == ERANGE) {
        allPresent = false;
        continue;
      }
      return FromErrno(errno, p);
    }
    if (static_cast<size_t>(n) != records[i].size) {
      allPresent = false;
      continue;
    }
    // The copy waits for the size check, so a mismatch leaves the caller's bytes alone.
    if (n > 0) std::memcpy(records[i].value, buffer.data(), static_cast<size_t>(n));
  }
  return allPresent ? S_OK : S_FALSE;
}

bool FileAttributesSupported(const OLECHAR* path) {
  std::string p;
  if (!platform::detail::NativePath(path, &p)) return false;
  char b;
  if (getxattr(p.c_str(), "user.tessik.probe", &b, sizeof b) >= 0) return true;
  // ERANGE means the probe name exists with a value longer than one byte.
  if (errno == ENODATA || errno == ERANGE) {
    // Reads may work where writes do not (a mount that lists but refuses user attributes).
    if (setxattr(p.c_str(), "user.tessik.probe", "", 0, XATTR_CREATE) == 0 || errno == EEXIST) {
      removexattr(p.c_str(), "user.tessik.probe");
      return true;
    }
    // Other write errors, such as a read-only mount, still count as support.
    return errno != ENOTSUP && errno != EPERM;
  }
  return false;
}

}  // namespace WGX
