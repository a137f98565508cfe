// CacheUtils::TilesTable: tiles in and out of memory blob streams.
#include <vector>

#include "cachestore/TilesTableLock.h"
#include "platform/com/ComPtr.h"
#include "platform/model/stream/Stream.h"
#include "platform/storekit/VFileNG.h"

namespace CacheUtils {

HRESULT TilesTable::InsertTile(LONG row, LONG column, IStream* stream) { return InsertTile(row, column, stream, 0, 128); }

HRESULT TilesTable::InsertTile(LONG row, LONG column, IStream* stream, LONG, LONG) {
  if (stream == nullptr) return E_POINTER;
  if (!InBox(row, column)) return E_INVALIDARG;
  ComPtr<IMemoryBlobStream> blob;
  if (FAILED(stream->QueryInterface(__uuidof(IMemoryBlobStream), reinterpret_cast<void**>(&blob))) || !blob)
    return E_NOINTERFACE;
  BYTE* data = nullptr;
  ULONG size = 0;
  if (FAILED(blob->get_Memory(&data, &size)) || size > VFileNGBase::kMaxRecordLength) return E_FAIL;
  const LONG n = GetMetaOffset(row, column, 0, 0);
  const LONG length = static_cast<LONG>(size);
  VFileNGBase* file = RecordFile();
  return file && file->UpdateRecord(n, data, length) ? S_OK : E_FAIL;
}

HRESULT TilesTable::QueryTile(LONG row, LONG column, IMemoryBlobStream* stream) {
  if (stream == nullptr) return E_POINTER;
  if (!InBox(row, column)) return E_FAIL;
  const LONG n = GetMetaOffset(row, column, 0, 0);
  LONG length = RecordLength(n);
  if (length < 1) {
    // Caches are sparse: an absent tile is a normal answer, only a record that cannot be read is logged.
    if (length < 0 && inlineBundles_ && logIOErrors_)
      LogFileIOError(u"CacheUtils::TilesTable::QueryTile", column, row, n);
    return E_FAIL;
  }
  ULONG held = 0;
  VFileNGBase* file = RecordFile();
  if (SUCCEEDED(stream->get_Size(&held)) && held == 0) {
    // An empty stream (the usual case, after ResetStream) takes the bytes straight from the file,
    // not cleared first since the read fills them, and is left empty again when the read fails.
    BYTE* data = nullptr;
    LONG got = 0;
    auto read = [&] {
      return SUCCEEDED(SizeMemoryStreamForFill(stream, static_cast<ULONG>(length), &data)) && file &&
             file->ReadRecord(n, data, length, &got);
    };
    bool ok = read();
    if (!ok && got > length) {  // the record moved since this reader's index was read, and grew
      length = got;
      ok = read();
    }
    if (ok && got > 0) {
      // A record that moved to a shorter length is read whole into the front of the stream.
      if (got < length) stream->SetSize(ULARGE_INTEGER{static_cast<ULONGLONG>(got)});
      LARGE_INTEGER none{};
      stream->Seek(none, STREAM_SEEK_SET, nullptr);
      return S_OK;
    }
    stream->SetSize(ULARGE_INTEGER{0});
    if (ok) return E_FAIL;  // gone since
    if (inlineBundles_) LogFileIOError(u"CacheUtils::TilesTable::QueryTile", column, row, n);
    return E_FAIL;
  }
  ComPtr<IMemoryBlobStream2> importer;
  if (FAILED(stream->QueryInterface(__uuidof(IMemoryBlobStream2), reinterpret_cast<void**>(&importer))))
    importer = nullptr;
  // One buffer per thread, reused: a read costs no allocation and no clearing.
  thread_local std::vector<BYTE> buffer;
  struct Trim {
    ~Trim() {
      if (buffer.capacity() > (4u << 20)) std::vector<BYTE>().swap(buffer);
    }
  } trim;
  LONG got = 0;
  buffer.resize(static_cast<size_t>(length));
  bool ok = file && file->ReadRecord(n, buffer.data(), length, &got);
  if (!ok && got > length) {  // the record moved since this reader's index was read, and grew
    buffer.resize(static_cast<size_t>(got));
    length = got;
    ok = file->ReadRecord(n, buffer.data(), length, &got);
  }
  if (ok && got == 0) return E_FAIL;  // gone since
  if (!ok || got > length) {
    if (inlineBundles_) LogFileIOError(u"CacheUtils::TilesTable::QueryTile", column, row, n);
    return E_FAIL;
  }
  length = got;
  if (importer)
    return SUCCEEDED(importer->ImportMemory(buffer.data(), static_cast<ULONG>(length))) ? S_OK : E_FAIL;
  // A blob stream without the memory-buffer side is filled by writing.
  ResetStream(stream);
  ULONG written = 0;
  if (FAILED(stream->Write(buffer.data(), static_cast<ULONG>(length), &written)) || written != static_cast<ULONG>(length))
    return E_FAIL;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return S_OK;
}

void ResetStream(IMemoryBlobStream* stream) {
  if (stream == nullptr) return;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULARGE_INTEGER size{};
  stream->SetSize(size);
}

}  // namespace CacheUtils
