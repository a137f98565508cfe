#pragma once
// The standard sequential and seekable stream interfaces (the object model's streams implement
// them, platform/model/stream/Stream.h; pictures save themselves into them).
#include "platform/com/Unknown.h"
#include "platform/win/WinTypes.h"

enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

// The part of the storage statistics that a memory stream can answer.
struct STATSTG {
  ULARGE_INTEGER cbSize;
};
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

QZ_INTERFACE(ISequentialStream, IUnknown, "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}")
  // Reads up to `cb` bytes; S_FALSE when fewer were there. `read` may be null.
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* read) = 0;
  virtual HRESULT Write(const void* pv, ULONG cb, ULONG* written) = 0;
};

QZ_INTERFACE(IStream, ISequentialStream, "{0000000C-0000-0000-C000-000000000046}")
  // A position before the start is refused (STG_E_INVALIDFUNCTION); one beyond the end is allowed,
  // and a write there fills the gap with zero bytes.
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** out) = 0;
};
