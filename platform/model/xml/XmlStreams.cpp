// The file stream and the XML stream: IStream over a file descriptor and over a byte buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/basekit/Utf.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/xml/Xml.h"
#include "platform/model/xml/XmlInternal.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/LastError.h"

namespace xml_detail {

// Turns errno into the HRESULT a Windows caller expects. A code without a case of its own becomes
// E_FAIL, and opening a directory for writing reads as access denied.
HRESULT HresultFromErrno(int err) {
  switch (err) {
    case ENOENT: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case EISDIR: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case ENOSPC: return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case ENAMETOOLONG: return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    case ENOMEM: return E_OUTOFMEMORY;
    case EMFILE:
    case ENFILE: return HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES);
    default: return E_FAIL;
  }
}

// The BSTR's own length is used, so a null path becomes an empty string.
std::string PathToUtf8(BSTR path) { return Utf16ToUtf8(std::u16string_view(path, SysStringLen(path))); }

HRESULT ReadWholeFile(BSTR path, std::string* bytes) {
  if (SysStringByteLen(path) < 2) return E_INVALIDARG;
  int fd = ::open(PathToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HresultFromErrno(errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return HresultFromErrno(err);
  }
  std::string out;
  char buf[65536];
  // Reads until end of file instead of relying on the size from fstat, so a file that changes in
  // length meanwhile is still read to its end.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      int err = errno;
      ::close(fd);
      return HresultFromErrno(err);
    }
    if (n == 0) break;
    // Tested before the append, so the buffer never grows beyond the limit. A file of exactly
    // kMaxXmlBytes is accepted.
    if (out.size() + static_cast<size_t>(n) > kMaxXmlBytes) {
      ::close(fd);
      return XML_E_TOOLARGE;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // The caller's string changes only here, after every read has succeeded.
  bytes->swap(out);
  return S_OK;
}

HRESULT WriteWholeFile(BSTR path, const std::string& bytes) {
  if (SysStringByteLen(path) < 2) return E_INVALIDARG;
  // The old content is gone as soon as the open succeeds, so a write that fails later leaves a
  // shortened file.
  int fd = ::open(PathToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return HresultFromErrno(errno);
  size_t done = 0;
  // One write may take only part of the data, so the loop goes on from what was accepted. An
  // interrupted call is simply repeated.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return HresultFromErrno(err);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only on close, so its result counts too.
  if (::close(fd) != 0) return HresultFromErrno(errno);
  return S_OK;
}

}  // namespace xml_detail

namespace {

using xml_detail::HresultFromErrno;

// The IStream calls a plain byte stream does not need.
template <class... I>
class StreamBase : public ComObject<I...> {
 public:
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDFUNCTION;
    ULONGLONG left = cb.QuadPart, r = 0, w = 0;
    char buf[65536];
    // Copies in pieces of at most 64 KB: 100000 bytes go as 65536 and then 34464. A source that
    // ends early stops the loop and still gives S_OK, with the smaller count in *read.
    while (left > 0) {
      ULONG want = static_cast<ULONG>(left < sizeof buf ? left : sizeof buf);
      ULONG got = 0;
      HRESULT hr = this->Read(buf, want, &got);
      // A short read returns S_FALSE and carries data, so only real failures may stop here.
      if (FAILED(hr)) return hr;
      if (got == 0) break;
      r += got;
      ULONG put = 0;
      hr = target->Write(buf, got, &put);
      w += put;
      if (FAILED(hr)) return hr;
      left -= got;
    }
    if (read) read->QuadPart = r;
    if (written) written->QuadPart = w;
    return S_OK;
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream** out) override {
    // The result is cleared even though cloning is refused, so the caller never holds a stale
    // pointer.
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
};

// Owns one file descriptor, which is -1 while nothing is open. The mode is kept beside it because
// Read, Write and SetSize refuse calls that do not suit it before they reach the system.
class FileStream final : public StreamBase<IFileStream, IStream> {
 public:
  ~FileStream() override { Close(); }

  HRESULT Open(BSTR path, LONG mode) override {
    // The file open so far is closed first, so a failing Open leaves the stream closed, not on its
    // old file.
    Close();
    if (SysStringByteLen(path) < 2) return E_INVALIDARG;
    int flags = O_CLOEXEC;
    // Read needs an existing file. Write creates the file or empties it, while ReadWrite creates
    // it if needed but keeps what is there.
    switch (mode) {
      case kovoFileStreamModeRead: flags |= O_RDONLY; break;
      case kovoFileStreamModeWrite: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
      case kovoFileStreamModeReadWrite: flags |= O_RDWR | O_CREAT; break;
      default: return E_INVALIDARG;
    }
    int fd = ::open(xml_detail::PathToUtf8(path).c_str(), flags, 0644);
    if (fd < 0) return HresultFromErrno(errno);
    struct stat st{};
    // The system lets a directory be opened for reading, so it has to be turned away here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    fd_ = fd;
    mode_ = mode;
    return S_OK;
  }
  HRESULT Close() override {
    if (fd_ < 0) return S_FALSE;
    int rc = ::close(fd_);
    // Forgotten even when close reports an error, since the number may soon belong to another file
    // and must not be closed twice.
    fd_ = -1;
    return rc == 0 ? S_OK : HresultFromErrno(errno);
  }

  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    if (fd_ < 0 || mode_ == kovoFileStreamModeWrite) return STG_E_READFAULT;
    ULONG done = 0;
    // The system may return less than was asked before the end is reached. Reading on makes
    // S_FALSE mean end of file.
    while (done < cb) {
      ssize_t n = ::read(fd_, static_cast<char*>(pv) + done, cb - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        // The bytes that arrived before the failure are still reported.
        if (read) *read = done;
        return STG_E_READFAULT;
      }
      if (n == 0) break;
      done += static_cast<ULONG>(n);
    }
    if (read) *read = done;
    return done < cb ? S_FALSE : S_OK;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    if (fd_ < 0 || mode_ == kovoFileStreamModeRead) return STG_E_WRITEFAULT;
    ULONG done = 0;
    while (done < cb) {
      ssize_t n = ::write(fd_, static_cast<const char*>(pv) + done, cb - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (written) *written = done;
        // A full disk gets its own code so that callers can tell it from other write failures.
        return errno == ENOSPC ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : STG_E_WRITEFAULT;
      }
      done += static_cast<ULONG>(n);
    }
    if (written) *written = done;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    if (fd_ < 0) return STG_E_INVALIDFUNCTION;
    int whence = origin == STREAM_SEEK_SET ? SEEK_SET : origin == STREAM_SEEK_CUR ? SEEK_CUR
               : origin == STREAM_SEEK_END ? SEEK_END : -1;
    if (whence < 0) return STG_E_INVALIDFUNCTION;
    // The system itself refuses a negative target. A position past the end is allowed, and a later
    // write there leaves a gap that reads as zeros.
    off_t at = ::lseek(fd_, static_cast<off_t>(move.QuadPart), whence);
    if (at < 0) return STG_E_INVALIDFUNCTION;
    if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(at);
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (fd_ < 0 || mode_ == kovoFileStreamModeRead) return STG_E_INVALIDFUNCTION;
    // Only the length changes, not the position. Growing the file adds zeros.
    return ::ftruncate(fd_, static_cast<off_t>(size.QuadPart)) == 0 ? S_OK : STG_E_WRITEFAULT;
  }
  HRESULT Commit(DWORD) override {
    if (fd_ < 0) return STG_E_INVALIDFUNCTION;
    // Replaces the do-nothing Commit of the base class: it returns after the system has been asked
    // to put the data on the device.
    return ::fsync(fd_) == 0 ? S_OK : STG_E_WRITEFAULT;
  }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDFUNCTION;
    struct stat st{};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return STG_E_INVALIDFUNCTION;
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
    return S_OK;
  }

 private:
  int fd_ = -1;
  LONG mode_ = 0;
};

// Keeps the whole document in memory as UTF-8. Files are touched only by the load and save calls,
// so Commit can stay the base class's plain success.
class XMLStream final : public StreamBase<IXMLStream, IStream> {
 public:
  HRESULT LoadFromFile(BSTR path) override {
    std::string bytes;
    // Loading goes into a local string, so a missing or oversized file leaves the present document
    // and position untouched.
    HRESULT hr = xml_detail::ReadWholeFile(path, &bytes);
    if (FAILED(hr)) return hr;
    data_.swap(bytes);
    pos_ = 0;
    return S_OK;
  }
  HRESULT SaveToFile(BSTR path) override { return xml_detail::WriteWholeFile(path, data_); }
  HRESULT LoadFromString(BSTR xml) override {
    // A null string has length zero and empties the document.
    data_ = Utf16ToUtf8(std::u16string_view(xml, SysStringLen(xml)));
    pos_ = 0;
    return S_OK;
  }
  HRESULT SaveToString(BSTR* xml) override {
    return OutText(Utf8ToUtf16(data_), xml);
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }

  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    // With the position at or past the end this is 0, and the read returns S_FALSE with no bytes.
    size_t left = pos_ < data_.size() ? data_.size() - pos_ : 0;
    size_t n = cb < left ? cb : left;
    if (n) std::memcpy(pv, data_.data() + pos_, n);
    pos_ += n;
    if (read) *read = static_cast<ULONG>(n);
    return n < cb ? S_FALSE : S_OK;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    // The limit applies to the end of the write, not to its length: a small write at a far
    // position can fail as well.
    if (pos_ + cb > kMaxXmlBytes) return STG_E_WRITEFAULT;
    // Only writes that pass the end grow the buffer; others overwrite in place. Any gap between
    // the old end and the position becomes zeros.
    if (data_.size() < pos_ + cb) data_.resize(pos_ + cb, '\0');
    if (cb) std::memcpy(data_.data() + pos_, pv, cb);
    pos_ += cb;
    if (written) *written = cb;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    long long base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? static_cast<long long>(pos_)
                   : origin == STREAM_SEEK_END ? static_cast<long long>(data_.size()) : -1;
    if (base < 0) return STG_E_INVALIDFUNCTION;
    long long at = base + move.QuadPart;
    // Positions up to the limit are valid even beyond the data. The buffer does not grow until
    // something is written there.
    if (at < 0 || static_cast<unsigned long long>(at) > kMaxXmlBytes) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<size_t>(at);
    if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(at);
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > kMaxXmlBytes) return STG_E_INVALIDFUNCTION;
    // Cutting the data may leave the position behind the new end, which Read and Write both allow
    // for.
    data_.resize(static_cast<size_t>(size.QuadPart), '\0');
    return S_OK;
  }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDFUNCTION;
    stat->cbSize.QuadPart = data_.size();
    return S_OK;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

}  // namespace

QZ_REGISTER_CLASS(FileStream, CLSID_FileStream, u"kovoSystem.FileStream");
QZ_REGISTER_CLASS(XMLStream, CLSID_XMLStream, u"kovoSystem.XMLStream");
