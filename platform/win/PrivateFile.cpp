// Owner-only files: the check and the read use one descriptor, opened without following a link,
// so what is checked is what is read.
#include "platform/win/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/FileApiInternal.h"
#include "platform/win/WinError.h"

namespace platform {

HRESULT ReadPrivateFile(const OLECHAR* path, size_t maxBytes, std::string* out) {
  if (!path || !out) return E_POINTER;
  std::string native;
  if (!detail::NativePath(path, &native)) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
  const int fd = open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) return E_ACCESSDENIED;  // a link
    return HRESULT_FROM_WIN32(detail::ErrorFor(errno, native));
  }
  struct stat st {};
  HRESULT hr = S_OK;
  if (fstat(fd, &st) != 0) {
    hr = HRESULT_FROM_WIN32(detail::ErrorFor(errno, native));
  } else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    hr = E_ACCESSDENIED;
  } else if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    hr = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  }
  std::string bytes;
  while (SUCCEEDED(hr)) {
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) hr = HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > maxBytes) hr = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  }
  close(fd);
  if (SUCCEEDED(hr)) out->swap(bytes);
  // What was read of a secret does not stay behind in freed memory.
  volatile char* p = bytes.data();
  for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
  return hr;
}

}  // namespace platform
