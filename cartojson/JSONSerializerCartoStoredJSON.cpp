// The stored JSON form in streams, picture ids and unique strings.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/basekit/Digest.h"
#include "platform/basekit/Guid.h"
#include "platform/model/stream/StreamIO.h"
#include "tessik/JSONSerializerCarto.h"

namespace {

// The JSON text of an object or array as UTF-8; empty for anything else and when the writer
// objects cannot be made. A tree the writer cannot print is a failure.
HRESULT StoredText(IUnknown* json, std::string* text) {
  ComPtr<IJSONObject> object = ComPtr<IJSONObject>::QueryFrom(json);
  ComPtr<IJSONArray> array = object ? nullptr : ComPtr<IJSONArray>::QueryFrom(json);
  if (!object && !array) return S_OK;
  ComPtr<IJSONWriter> writer;
  if (FAILED(CreateObject(CLSID_JSONWriter, &writer)) || !writer) return S_OK;
  HRESULT hr = object ? object->ToJSON(nullptr, writer) : array->ToJSON(nullptr, writer);
  if (FAILED(hr)) return hr;
  BString written;
  if (FAILED(hr = writer->get_Text(&written))) return hr;
  *text = Utf16ToUtf8(written.view());
  return S_OK;
}

// Bytes left between the stream's position and its end; false when the stream cannot tell.
bool BytesLeft(IStream* stream, ULONGLONG* left) {
  STATSTG stat{};
  ULARGE_INTEGER position{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) ||
      FAILED(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position)))
    return false;
  *left = stat.cbSize.QuadPart > position.QuadPart ? stat.cbSize.QuadPart - position.QuadPart : 0;
  return true;
}

// n bytes into a new malloc'd block. Unless the stream said it holds them, the block starts small
// and doubles as the bytes come, so a count the stream cannot back costs no more than its data.
HRESULT ReadCounted(IStream* stream, ULONG n, bool backed, void** out) {
  constexpr size_t kFirstBlock = size_t{1} << 20;
  size_t capacity = backed ? n : std::min<size_t>(n, kFirstBlock);
  void* buffer = std::malloc(capacity);
  if (!buffer) return E_OUTOFMEMORY;
  for (size_t have = 0; have < n;) {
    if (have == capacity) {
      capacity = std::min<size_t>(n, capacity * 2);
      void* grown = std::realloc(buffer, capacity);
      if (!grown) {
        std::free(buffer);
        return E_OUTOFMEMORY;
      }
      buffer = grown;
    }
    HRESULT hr = QzStreamRead(stream, static_cast<BYTE*>(buffer) + have, static_cast<ULONG>(capacity - have));
    if (FAILED(hr)) {
      std::free(buffer);
      return hr;
    }
    have = capacity;
  }
  *out = buffer;
  return S_OK;
}

}  // namespace

HRESULT JSONSerializerCarto::SaveJSON(IUnknown* json, IStream* stream) {
  if (!stream) return E_POINTER;
  std::string text;
  HRESULT hr = json ? StoredText(json, &text) : S_OK;
  if (FAILED(hr)) return hr;
  if (text.size() > kJSONMaxTextLength) return E_FAIL;  // LoadJSON could not take it back
  const ULONG n = static_cast<ULONG>(text.size());
  const BYTE count[4] = {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16),
                         static_cast<BYTE>(n >> 24)};
  if (FAILED(hr = QzStreamWrite(stream, count, sizeof count))) return hr;
  if (n > 0 && FAILED(hr = QzStreamWrite(stream, text.data(), n))) return hr;
  return S_OK;
}

HRESULT JSONSerializerCarto::LoadJSON(IStream* stream, REFIID iid, IUnknown** result) {
  if (!stream || !result) return E_POINTER;
  BYTE count[4] = {};
  HRESULT hr = QzStreamRead(stream, count, sizeof count);
  if (FAILED(hr)) return hr;
  const ULONG n = count[0] | (ULONG{count[1]} << 8) | (ULONG{count[2]} << 16) | (ULONG{count[3]} << 24);
  if (n == 0) return S_OK;
  // Four bytes of a damaged or hostile stream must not make us take gigabytes: the count is
  // checked against what the stream holds, or, when it cannot tell, the buffer grows only with
  // the bytes that really come.
  ULONGLONG left = 0;
  bool sized = BytesLeft(stream, &left);
  if (n > kJSONMaxTextLength || (sized && n > left)) return STG_E_READFAULT;
  void* buffer = nullptr;
  if (FAILED(hr = ReadCounted(stream, n, sized, &buffer))) return hr;
  ComPtr<IMemoryBlobStream> blob;
  if (FAILED(CreateMemoryStreamOnMemory(buffer, n, true, &blob)) || !blob) {
    std::free(buffer);
    return E_FAIL;
  }
  BYTE* data = nullptr;
  ULONG size = 0;
  ComPtr<IJSONReader> reader;
  if (FAILED(blob->get_Memory(&data, &size)) || FAILED(CreateObject(CLSID_JSONReader, &reader)) || !reader ||
      FAILED(reader->ReadFromBytes(reinterpret_cast<const char*>(data), static_cast<LONG>(size))))
    return E_FAIL;

  if (iid == __uuidof(IJSONObject)) {
    ComPtr<IJSONObject> object;
    if (FAILED(CreateObject(CLSID_JSONObject, &object)) || !object) return E_FAIL;
    if (FAILED(hr = object->ParseJSON(reader))) return hr;
    *result = object.As<IUnknown>().Detach();
  } else if (iid == __uuidof(IJSONArray)) {
    ComPtr<IJSONArray> array;
    if (FAILED(CreateObject(CLSID_JSONArray, &array)) || !array) return E_FAIL;
    if (FAILED(hr = array->ParseJSON(reader))) return hr;
    *result = array.As<IUnknown>().Detach();
  }
  return S_OK;
}

void JSONSerializerCarto::GenerateUniqueHashString(SAFEARRAY* bytes, BString& result) {
  void* data = nullptr;
  if (!bytes || FAILED(SafeArrayAccessData(bytes, &data))) return;
  result = BString(Digest::Md5Hex(data, bytes->rgsabound[0].cElements));
  SafeArrayUnaccessData(bytes);
}

void JSONSerializerCarto::GenerateUniqueString(String& result) { result = NewUuidString(false); }
