// The file stream: IStream over a handle of the platform's file API, so its opens keep the
// sharing rules every other file user keeps (a file held without write sharing is not written).
#include "platform/com/ClassRegistry.h"
#include "platform/model/stream/StreamBase.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/FileApi.h"
#include "platform/win/LastError.h"
#include "platform/win/WinError.h"

namespace {

// An open stream is a non-null handle_ plus the mode_ it was opened with. Each call checks the
// handle first, so a closed stream answers with an error code. CopyTo comes from StreamBase and
// runs on the Read below.
class FileStream final : public stream_detail::StreamBase<IFileStream, IStream> {
 public:
  ~FileStream() override { Close(); }

  // The old file is closed before the arguments are checked, so a failed Open leaves the stream
  // closed, not on its former file.
  HRESULT Open(BSTR path, LONG mode) override {
    Close();
    // A null BSTR has byte length 0 and one UTF-16 character takes 2 bytes, so this turns away
    // null and empty paths alike.
    if (SysStringByteLen(path) < 2) return E_INVALIDARG;
    // Readers refuse nobody, as a plain read never did; writers keep other writers out.
    DWORD access = 0, share = 0, disposition = 0;
    switch (mode) {
      case kovoFileStreamModeRead:
        access = GENERIC_READ;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        disposition = OPEN_EXISTING;
        break;
      case kovoFileStreamModeWrite:
        access = GENERIC_WRITE;
        share = FILE_SHARE_READ | FILE_SHARE_DELETE;
        disposition = CREATE_ALWAYS;
        break;
      case kovoFileStreamModeReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        share = FILE_SHARE_READ | FILE_SHARE_DELETE;
        disposition = OPEN_ALWAYS;
        break;
      default: return E_INVALIDARG;
    }
    HANDLE h = CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null. Storing the handle only
    // after this test keeps null as the one mark of a closed stream.
    if (h == INVALID_HANDLE_VALUE) return LastErrorResult();
    handle_ = h;
    mode_ = mode;
    return S_OK;
  }
  HRESULT Close() override {
    if (!handle_) return S_FALSE;
    const BOOL ok = CloseHandle(handle_);
    // Cleared even when CloseHandle fails, so the destructor or a later Open cannot close the same
    // handle twice.
    handle_ = nullptr;
    return ok ? S_OK : LastErrorResult();
  }

  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    if (!handle_ || mode_ == kovoFileStreamModeWrite) return STG_E_READFAULT;
    DWORD done = 0;
    const BOOL ok = ReadFile(handle_, pv, cb, &done, nullptr);
    if (read) *read = done;
    if (!ok) return STG_E_READFAULT;
    // A short read is still a success: with 100 bytes left, a request for 4096 returns S_FALSE and
    // a count of 100.
    return done < cb ? S_FALSE : S_OK;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    if (!handle_ || mode_ == kovoFileStreamModeRead) return STG_E_WRITEFAULT;
    DWORD done = 0;
    const BOOL ok = WriteFile(handle_, pv, cb, &done, nullptr);
    if (written) *written = done;
    if (ok) return S_OK;
    const DWORD e = GetLastError();
    // Both disk-full codes become one HRESULT, so a caller can tell a full disk from other write
    // faults with a single test.
    return e == ERROR_HANDLE_DISK_FULL || e == ERROR_DISK_FULL ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : STG_E_WRITEFAULT;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    if (!handle_) return STG_E_INVALIDFUNCTION;
    const DWORD how = origin == STREAM_SEEK_SET ? FILE_BEGIN : origin == STREAM_SEEK_CUR ? FILE_CURRENT
                    : origin == STREAM_SEEK_END ? FILE_END : ~0u;
    // ~0u stands for an origin that is none of the three known ones.
    if (how == ~0u) return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER at{};
    if (!SetFilePointerEx(handle_, move, &at, how)) return STG_E_INVALIDFUNCTION;
    if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(at.QuadPart);
    return S_OK;
  }
  // The size changes, the position does not.
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (!handle_ || mode_ == kovoFileStreamModeRead) return STG_E_INVALIDFUNCTION;
    // File offsets are signed, so a larger size would turn negative in the cast below.
    if (size.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER zero{}, at{}, end{};
    end.QuadPart = static_cast<LONGLONG>(size.QuadPart);
    // Moving by zero from the current place only reads the position, which is needed to restore it
    // later.
    if (!SetFilePointerEx(handle_, zero, &at, FILE_CURRENT)) return STG_E_INVALIDFUNCTION;
    // SetEndOfFile cuts or extends the file at the file pointer, so the pointer has to travel to
    // the new end first.
    const bool ok = SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) && SetEndOfFile(handle_);
    // Runs after a failure too. With the position at 500, SetSize(100) leaves a 100-byte file and
    // the position still at 500.
    SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN);
    return ok ? S_OK : STG_E_WRITEFAULT;
  }
  HRESULT Commit(DWORD) override {
    if (!handle_) return STG_E_INVALIDFUNCTION;
    return FlushFileBuffers(handle_) ? S_OK : STG_E_WRITEFAULT;
  }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER size{};
    if (!handle_ || !GetFileSizeEx(handle_, &size)) return STG_E_INVALIDFUNCTION;
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
    return S_OK;
  }

 private:
  HANDLE handle_ = nullptr;
  LONG mode_ = 0;
};

}  // namespace

QZ_REGISTER_CLASS(FileStream, CLSID_FileStream, u"kovoSystem.FileStream");
