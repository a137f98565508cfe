// The memory blob stream: one contiguous block that grows by doubling, or a fixed block of
// caller memory that is used in place.
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

#include "platform/basekit/File.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/stream/Stream.h"
#include "platform/ole/OleAuto.h"
#include "platform/ole/SafeArray.h"
#include "platform/win/WinError.h"

namespace {

// Content is the first size_ bytes of data_, and capacity_ is the room behind it. Calls that may
// need more room go through Reserve, which can move the block, so pointers from get_Memory or
// SizeForFill last only until then.
class MemoryBlobStream final : public ComObject<IMemoryBlobStream2> {
 public:
  MemoryBlobStream() = default;
  ~MemoryBlobStream() override {
    if (owns_) std::free(data_);
  }

  // Makes the stream use `size` bytes at `data` as its content.
  void UseMemory(void* data, ULONG size, bool owns) {
    if (owns_) std::free(data_);
    data_ = static_cast<BYTE*>(data);
    size_ = capacity_ = size;
    owns_ = owns;
    fixed_ = !owns;
    pos_ = 0;
  }

  // ISequentialStream
  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (!pv && cb) return E_POINTER;
    // The position may lie past the end, where a plain subtraction would wrap around. With size 10
    // and position 8, a request for 5 bytes copies 2 and returns S_FALSE.
    ULONGLONG left = pos_ < size_ ? size_ - pos_ : 0;
    ULONG n = static_cast<ULONG>(left < cb ? left : cb);
    if (n) std::memcpy(pv, data_ + pos_, n);
    pos_ += n;
    if (read) *read = n;
    return n == cb ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (!pv && cb) return E_POINTER;
    // Seek keeps pos_ within the signed 64-bit range, so adding a 32-bit count cannot overflow.
    ULONGLONG end = pos_ + cb;
    if (end > kMaxMemoryStreamSize) return STG_E_WRITEFAULT;
    HRESULT hr = Reserve(end);
    if (FAILED(hr)) return hr;
    // Fills the gap left by a seek past the end, since spare room holds arbitrary bytes. With size
    // 4 and position 10, writing 2 bytes zeroes bytes 4 to 9 and makes the size 12.
    if (pos_ > size_) std::memset(data_ + size_, 0, pos_ - size_);
    if (cb) std::memcpy(data_ + pos_, pv, cb);
    pos_ = end;
    if (end > size_) size_ = static_cast<ULONG>(end);
    if (written) *written = cb;
    return S_OK;
  }

  // IStream
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(pos_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(size_); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target = 0;
    // Rejects overflow and positions before the start, leaving pos_ as it was. With size 10,
    // moving -3 from the end gives 7, while -11 fails.
    if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<ULONGLONG>(target);
    if (newPosition) newPosition->QuadPart = pos_;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > kMaxMemoryStreamSize) return STG_E_WRITEFAULT;
    HRESULT hr = Reserve(size.QuadPart);
    if (FAILED(hr)) return hr;
    // Shrinking keeps the block, so old bytes remain behind the end. Going from 100 to 40 and then
    // to 60 must zero bytes 40 to 59, or the old ones would reappear. The position is not touched.
    if (size.QuadPart > size_) std::memset(data_ + size_, 0, size.QuadPart - size_);
    size_ = static_cast<ULONG>(size.QuadPart);
    return S_OK;
  }
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (read) read->QuadPart = 0;
    if (written) written->QuadPart = 0;
    if (!target) return E_POINTER;
    ULONGLONG left = pos_ < size_ ? size_ - pos_ : 0;
    ULONG n = static_cast<ULONG>(left < cb.QuadPart ? left : cb.QuadPart);
    // Copy out of our block first: the target may be this stream.
    ULONG done = 0;
    HRESULT hr = S_OK;
    if (n) {
      // Writing to itself can make Reserve move the block and leave a pointer into it dangling.
      // With size 10 and position 4, bytes 4 to 9 are copied out, the position moves to 10, and
      // they are appended there, giving size 16.
      if (IsSameObject(target, Canonical())) {
        std::string copy(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        hr = target->Write(copy.data(), n, &done);
      } else {
        const BYTE* from = data_ + pos_;
        // The position counts bytes read, so it advances by n whatever number the target accepts.
        pos_ += n;
        hr = target->Write(from, n, &done);
      }
    }
    if (read) read->QuadPart = n;
    if (written) written->QuadPart = done;
    return hr;
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return E_POINTER;
    stat->cbSize.QuadPart = size_;
    return S_OK;
  }
  HRESULT Clone(IStream** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<MemoryBlobStream> copy = MakeComObject<MemoryBlobStream>();
    if (!copy) return E_OUTOFMEMORY;
    // The clone gets its own copy of the bytes, so later writes to either stream do not show in
    // the other. It can grow even when this stream is fixed. ImportMemory rewinds it, hence the
    // position is set afterwards.
    HRESULT hr = copy->ImportMemory(data_, size_);
    if (FAILED(hr)) return hr;
    copy->pos_ = pos_;
    return OutNew(std::move(copy), out);
  }

  // IBlobStream
  HRESULT get_Size(ULONG* size) override { return OutValue(size_, size); }
  HRESULT put_Size(ULONG size) override { return SetSize(ULARGE_INTEGER{size}); }
  HRESULT SaveToFile(BSTR path) override {
    if (!path || !*path) return E_INVALIDARG;
    return File::WriteWhole(path, data_, size_);
  }
  HRESULT LoadFromFile(BSTR path) override {
    if (!path || !*path) return E_INVALIDARG;
    std::string bytes;
    // The file is read into a separate string first, so a failed read leaves the current content
    // and position alone.
    HRESULT hr = File::ReadWhole(path, &bytes, kMaxMemoryStreamSize);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) || hr == HRESULT_FROM_WIN32(ERROR_READ_FAULT)) return STG_E_READFAULT;
    if (FAILED(hr)) return hr;
    return ImportMemory(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<ULONG>(bytes.size()));
  }

  // IMemoryBlobStream
  HRESULT get_Memory(BYTE** data, ULONG* size) override {
    if (!data || !size) return E_POINTER;
    *data = data_;
    *size = size_;
    return S_OK;
  }

  HRESULT ExportToVariant(VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    SAFEARRAY* array = SafeArrayCreateByteVector(data_, size_);
    if (!array) return E_OUTOFMEMORY;
    value->vt = VT_ARRAY | VT_UI1;
    value->parray = array;
    return S_OK;
  }
  HRESULT ImportFromVariant(VARIANT value) override {
    // The type must match exactly, so a by-reference array is refused as well.
    if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray || SafeArrayGetDim(value.parray) != 1) return E_INVALIDARG;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(value.parray, 1, &lo);
    SafeArrayGetUBound(value.parray, 1, &hi);
    // Bounds are inclusive and the lower one need not be 0: 2 to 5 is 4 bytes, 0 to -1 is none.
    // The 64-bit type keeps the difference from overflowing.
    const LONGLONG count = static_cast<LONGLONG>(hi) - lo + 1;
    if (count < 0 || static_cast<ULONGLONG>(count) > kMaxMemoryStreamSize) return E_INVALIDARG;
    void* bytes = nullptr;
    HRESULT hr = SafeArrayAccessData(value.parray, &bytes);
    if (FAILED(hr)) return hr;
    hr = ImportMemory(static_cast<const BYTE*>(bytes), static_cast<ULONG>(count));
    // The array is unlocked whether or not the import worked, as the caller still has to be able
    // to clear it.
    SafeArrayUnaccessData(value.parray);
    return hr;
  }

  // IMemoryBlobStream2
  HRESULT ImportMemory(const BYTE* data, ULONG size) override {
    if (!data && size) return E_POINTER;
    // A source inside our own block must not reach Reserve, where realloc could free it before the
    // copy. Importing 6 bytes from offset 4 shifts bytes 4 to 9 down to 0 to 5, an overlap that
    // memmove handles.
    if (data_ && data >= data_ && data < data_ + capacity_) {
      // Importing part of our own block: move within it.
      std::memmove(data_, data, size);
    } else {
      HRESULT hr = Reserve(size);
      if (FAILED(hr)) return hr;
      if (size) std::memcpy(data_, data, size);
    }
    size_ = size;
    pos_ = 0;
    return S_OK;
  }
  HRESULT put_BufferSize(ULONG size) override { return Reserve(size); }

  // Unlike SetSize, this does not zero the added bytes: the caller is expected to overwrite all of
  // them. The position stays where it was.
  HRESULT SizeForFill(ULONG size, BYTE** data) {
    HRESULT hr = Reserve(size);
    if (FAILED(hr)) return hr;
    size_ = size;
    *data = data_;
    return S_OK;
  }

 private:
  // Makes capacity_ at least need without changing size_ or pos_. Callers keep need within
  // kMaxMemoryStreamSize, so the cap below never cuts under it.
  HRESULT Reserve(ULONGLONG need) {
    if (need <= capacity_) return S_OK;
    if (fixed_) return STG_E_WRITEFAULT;
    // Doubling in 64 bits avoids wraparound for large blocks. From 256, a need of 300 gives 512,
    // and a need of 1000 gives exactly 1000.
    ULONGLONG grown = capacity_ ? capacity_ * 2ull : 256ull;
    if (grown < need) grown = need;
    if (grown > kMaxMemoryStreamSize) grown = kMaxMemoryStreamSize;
    BYTE* p = static_cast<BYTE*>(std::realloc(data_, grown));
    // A failed realloc leaves the old block valid, and the fields still describe it.
    if (!p) return E_OUTOFMEMORY;
    data_ = p;
    capacity_ = static_cast<ULONG>(grown);
    owns_ = true;
    return S_OK;
  }

  BYTE* data_ = nullptr;
  ULONG size_ = 0;
  ULONG capacity_ = 0;
  ULONGLONG pos_ = 0;  // may lie beyond the end; a write there fills the gap
  // Not the opposite of fixed_: a new stream without a block has both false, and owns_ turns true
  // at its first allocation.
  bool owns_ = false;
  bool fixed_ = false;
};

}  // namespace

QZ_REGISTER_CLASS(MemoryBlobStream, CLSID_MemoryBlobStream, u"kovoSystem.MemoryBlobStream");

HRESULT CreateMemoryStream(ULONG initialSize, IMemoryBlobStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<MemoryBlobStream> s = MakeComObject<MemoryBlobStream>();
  if (!s) return E_OUTOFMEMORY;
  // Only reserves room; the new stream's size is still 0.
  HRESULT hr = s->put_BufferSize(initialSize);
  if (FAILED(hr)) return hr;
  return OutNew(std::move(s), out);
}

HRESULT SizeMemoryStreamForFill(IMemoryBlobStream* stream, ULONG size, BYTE** data) {
  if (!stream || !data) return E_POINTER;
  *data = nullptr;
  // Every tile read comes here: the class is compared, not searched for.
  if (typeid(*stream) == typeid(MemoryBlobStream)) return static_cast<MemoryBlobStream*>(stream)->SizeForFill(size, data);
  // Other implementations take the general route through the interface, and the size they report
  // is checked before the caller fills the memory.
  HRESULT hr = stream->SetSize(ULARGE_INTEGER{size});
  if (FAILED(hr)) return hr;
  ULONG held = 0;
  hr = stream->get_Memory(data, &held);
  if (FAILED(hr)) return hr;
  return held == size ? S_OK : E_FAIL;
}

HRESULT CreateMemoryStreamOnMemory(void* data, ULONG size, bool ownsMemory, IMemoryBlobStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!data && size) return E_POINTER;
  ComPtr<MemoryBlobStream> s = MakeComObject<MemoryBlobStream>();
  if (s) s->UseMemory(data, size, ownsMemory);
  return OutNew(std::move(s), out);
}
