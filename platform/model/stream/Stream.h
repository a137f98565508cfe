#pragma once
// Streams of the object model: the file stream and the blob streams whose whole content can be
// had at once (the standard stream interfaces are OLE's, platform/ole/Stream.h).
//
//   ComPtr<IMemoryBlobStream> s;
//   CreateObject(CLSID_MemoryBlobStream, &s);
//   BYTE* data; ULONG size; s->get_Memory(&data, &size);   // no copy
#include "platform/Export.h"
#include "platform/com/Unknown.h"
#include "platform/ole/Stream.h"
#include "platform/ole/Variant.h"
#include "platform/win/WinTypes.h"

// File stream modes (Open). Write truncates an existing file or creates it.
enum kovoFileStreamMode : LONG {
  kovoFileStreamModeRead = 1,
  kovoFileStreamModeWrite = 2,
  kovoFileStreamModeReadWrite = 3,  // opens or creates, keeps the content
};

// A stream on one file ("kovoSystem.FileStream"); also answers IStream. It opens through the file
// API (platform/win/FileApi.h): read mode shares read, write and delete; the write modes share
// read and delete, so a second writer of the same file is refused (32).
QZ_INTERFACE(IFileStream, IUnknown, "{381D1AA2-C06F-11D2-9F82-00C04F8ED211}")
  // Opens path in a kovoFileStreamMode; a stream opened before is closed first. Fails with the
  // HRESULT of the file error (HRESULT_FROM_WIN32).
  virtual HRESULT Open(BSTR path, LONG mode) = 0;
  virtual HRESULT Close() = 0;
};

constexpr CLSID CLSID_FileStream = MakeGuid("{381D1AA1-C06F-11D2-9F82-00C04F8ED211}");  // "kovoSystem.FileStream"

// A stream whose content is one blob, with its size and file transfer.
QZ_INTERFACE(IBlobStream, IStream, "{BC92995E-E736-11D0-9A93-080009EC734B}")
  virtual HRESULT get_Size(ULONG* size) = 0;
  virtual HRESULT put_Size(ULONG size) = 0;
  // Replaces the file with the whole content (through a temporary file in the same folder, so a
  // failed save leaves the old file as it was).
  virtual HRESULT SaveToFile(BSTR path) = 0;
  // Replaces the content with the file's bytes and moves to the start; on failure the content is
  // unchanged.
  virtual HRESULT LoadFromFile(BSTR path) = 0;
};

// A blob stream held in memory, whose bytes can be read in place.
QZ_INTERFACE(IMemoryBlobStream, IBlobStream, "{BC92995F-E736-11D0-9A93-080009EC734B}")
  // The content's address and byte count, valid until the next call that changes the stream.
  virtual HRESULT get_Memory(BYTE** data, ULONG* size) = 0;
  // The whole content as a VARIANT holding a new one-dimensional byte array (VT_ARRAY | VT_UI1,
  // lower bound 0); the caller clears it.
  virtual HRESULT ExportToVariant(VARIANT* value) = 0;
  // Replaces the content with a byte array's bytes (VT_ARRAY | VT_UI1) and moves to the start.
  virtual HRESULT ImportFromVariant(VARIANT value) = 0;
};

// The memory-buffer side of a memory blob stream.
QZ_INTERFACE(IMemoryBlobStream2, IMemoryBlobStream, "{5CE09F2C-9C93-4A3B-83AD-E12FB6A67AD4}")
  // Replaces the content with a copy of `size` bytes and moves to the start.
  virtual HRESULT ImportMemory(const BYTE* data, ULONG size) = 0;
  // Reserves room for `size` bytes so that writes up to it do not reallocate.
  virtual HRESULT put_BufferSize(ULONG size) = 0;
};

constexpr CLSID CLSID_MemoryBlobStream = MakeGuid("{BC929960-E736-11D0-9A93-080009EC734B}");
// ProgID u"kovoSystem.MemoryBlobStream".

// Content limit of a memory stream: 32-bit sizes, as the interfaces count them.
constexpr ULONGLONG kMaxMemoryStreamSize = 0xFFFFFFFFull;

// Platform-side memory streams (the drawing kit's memory streams are these):
// a growable one with `initialSize` bytes reserved, and one over `size` bytes of caller memory
// that is neither copied nor freed and cannot grow beyond `size`. `ownsMemory` true hands the
// block (allocated with malloc) over to the stream.
PLATFORM_API HRESULT CreateMemoryStream(ULONG initialSize, IMemoryBlobStream** out);
PLATFORM_API HRESULT CreateMemoryStreamOnMemory(void* data, ULONG size, bool ownsMemory, IMemoryBlobStream** out);
