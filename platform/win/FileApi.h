#pragma once
// The Windows file calls on Linux, with the Windows sharing rules: an open that conflicts with
// the access or sharing of a handle already open fails with error 32, in this process or any
// other; a file held without FILE_SHARE_DELETE can be neither deleted nor moved; CREATE_NEW never
// lets another process see the new file unheld. Held state lives in open-file-description locks,
// so it vanishes with the holder, also when the holder is killed. Errors go to SetLastError.
//
// Paths are UTF-8 on disk; a path with an unpaired surrogate is refused with error 123 rather
// than mapped to a different name.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

// Access.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_ALL = GENERIC_READ | GENERIC_WRITE;
// Write access whose writes all go to the end of the file (O_APPEND), however many handles append.
constexpr DWORD FILE_APPEND_DATA = 0x0004;
// Sharing.
constexpr DWORD FILE_SHARE_NONE = 0;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
// Dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
// Attributes (GetFileAttributesW; the attribute bits given to CreateFileW are accepted and ignored).
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;  // the name begins with '.'
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;  // a symbolic link
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
// Flags of CreateFileW. WRITE_THROUGH opens with O_DSYNC; the hints are accepted and ignored.
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
// SetFilePointerEx origins.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
// MoveFileExW flags.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

constexpr DWORD MAX_PATH = 260;

struct SECURITY_ATTRIBUTES;  // accepted and ignored; pass nullptr


// Only the offset fields are used: a ReadFile/WriteFile given one reads or writes at that offset
// (one pread/pwrite) and leaves the file pointer where it was.
struct OVERLAPPED {
  uintptr_t Internal = 0;
  uintptr_t InternalHigh = 0;
  DWORD Offset = 0;
  DWORD OffsetHigh = 0;
  HANDLE hEvent = nullptr;
};

PLATFORM_API HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                                DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// A closed handle is dead for good: closing it again fails with error 6 and touches nothing.
PLATFORM_API BOOL CloseHandle(HANDLE handle);
PLATFORM_API BOOL ReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* at);
PLATFORM_API BOOL WriteFile(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* at);
// Positioned forms of the two above.
PLATFORM_API BOOL ReadFileAt(HANDLE handle, void* buffer, DWORD toRead, LONGLONG offset, DWORD* read);
PLATFORM_API BOOL WriteFileAt(HANDLE handle, const void* buffer, DWORD toWrite, LONGLONG offset, DWORD* written);
PLATFORM_API BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD origin);
PLATFORM_API BOOL SetEndOfFile(HANDLE handle);
PLATFORM_API BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size);
PLATFORM_API BOOL FlushFileBuffers(HANDLE handle);

// Fails with 32 while a handle holds the file without FILE_SHARE_DELETE; 5 for a folder.
PLATFORM_API BOOL DeleteFileW(LPCWSTR path);
// Never replaces an existing target (183); files and folders.
PLATFORM_API BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
// MOVEFILE_REPLACE_EXISTING replaces a file target atomically; MOVEFILE_WRITE_THROUGH syncs the
// folders before returning (a failed sync fails the call with the file already moved: the source
// name is gone); MOVEFILE_COPY_ALLOWED copies and deletes across file systems.
PLATFORM_API BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
// failIfExists: 80 when the target exists. Otherwise the copy is written beside the target and
// renamed over it, so a reader sees the old file or the whole new one.
PLATFORM_API BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
// One level: 183 when the path exists, 3 when the parent is missing.
PLATFORM_API BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES* security);
// An empty folder only (145 otherwise); 267 for a file.
PLATFORM_API BOOL RemoveDirectoryW(LPCWSTR path);
// FILE_ATTRIBUTE_* of the path, INVALID_FILE_ATTRIBUTES (and the error) when there is none.
PLATFORM_API DWORD GetFileAttributesW(LPCWSTR path);
PLATFORM_API BOOL PathFileExistsW(LPCWSTR path);
// Makes <path>/<first 3 of prefix><hex>.tmp. unique 0: a new empty file of a name not yet used,
// created exclusively; otherwise the name of that number, no file made. Returns the number, 0 on
// failure. `tempFileName` must hold MAX_PATH characters.
PLATFORM_API UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
// $TMPDIR (else /tmp) with a trailing '/'. Returns its length; the size needed (with the zero)
// when the buffer is too small.
PLATFORM_API DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);

namespace platform {

// Test hook: make chosen file operations fail as the original platform would under contention.
enum class FileOp {
  Create,           // CreateFileW (any disposition)
  Read,             // ReadFile / ReadFileAt
  Write,            // WriteFile / WriteFileAt
  Delete,           // DeleteFileW
  Move,             // MoveFileW / MoveFileExW (matches the source or the target)
  Copy,             // CopyFileW (matches the source or the target)
  CreateDirectory,  // CreateDirectoryW
  RemoveDirectory,  // RemoveDirectoryW
  GetAttributes,    // GetFileAttributesW / PathFileExistsW
  Flush,            // FlushFileBuffers; the folder's sync after a MOVEFILE_WRITE_THROUGH move (matches
                    // the folder or the moved file's new path)
};

// The next `times` calls of `op` on `path` (the text as the caller passes it; nullptr or "" for
// any path) fail with `error` and do nothing. A later injection for the same op and path
// replaces the earlier one.
PLATFORM_API void InjectFileFailure(FileOp op, LPCWSTR path, int times, DWORD error);
// How many injected failures of `op` on `path` are still to come.
PLATFORM_API int PendingFileFailures(FileOp op, LPCWSTR path);
PLATFORM_API void ClearFileFailures();

class PLATFORM_API ScopedFileFailure {
 public:
  ScopedFileFailure(FileOp op, LPCWSTR path, int times, DWORD error);
  ~ScopedFileFailure();  // drops what is left of its injection
  ScopedFileFailure(const ScopedFileFailure&) = delete;
  ScopedFileFailure& operator=(const ScopedFileFailure&) = delete;
  int Pending() const;

 private:
  FileOp op_;
  std::u16string path_;
};

// A new hidden name in the folder of `target` for a file that is to take its place:
// ".<first 16 characters of the name>~<16 random hex digits>.tmp". It stays short whatever the
// length of the target's name (at most 70 bytes on disk), and it is random rather than numbered
// by process (the first process of every container is 1), so no two writers pick one name. No
// file is made.
PLATFORM_API std::u16string TempPathBeside(std::u16string_view target);

// DeleteFileW that also tells how many bytes the file held when it went (0 for a link, which goes
// as itself), so a caller that counts freed space needs no stat of its own.
PLATFORM_API BOOL DeleteFileSized(LPCWSTR path, ULONGLONG* size);

// The descriptor behind a handle, for calls this layer does not wrap (mmap, fstat). It stays
// owned by the handle; -1 for an invalid handle.
PLATFORM_API int HandleDescriptor(HANDLE handle);

}  // namespace platform
