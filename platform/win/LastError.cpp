/*
 * Keeps one error code per thread and translates errno values and the stored code into Windows
 * error forms. A failing call stores its code with SetLastError, and the same thread reads it back
 * raw or as an HRESULT.
 */
#include "platform/win/LastError.h"

#include <cerrno>

#include "platform/win/WinError.h"

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

// A stored 2 becomes 0x80070002. Zero would convert to a success code, hence E_FAIL.
HRESULT LastErrorResult() { return t_lastError ? HRESULT_FROM_WIN32(t_lastError) : E_FAIL; }

DWORD Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOSPC:
    case EDQUOT: return ERROR_HANDLE_DISK_FULL;
    case EILSEQ: return ERROR_INVALID_NAME;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case EIO: return ERROR_IO_DEVICE;
    // An errno without its own case still yields an error, never ERROR_SUCCESS.
    default: return ERROR_ACCESS_DENIED;
  }
}
