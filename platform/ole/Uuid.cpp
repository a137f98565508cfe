/*
 * Makes random GUIDs and turns GUIDs into text and back. The text itself is formed and parsed by
 * the Guid helpers; the code here checks lengths, chooses the allocator and maps failures to RPC
 * or OLE codes. Strings from UuidToStringW go back through RpcStringFreeW, those from
 * StringFromIID through CoTaskMemFree.
 */
#include "platform/ole/Uuid.h"

#include <uuid/uuid.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// libuuid's bytes are in text order (big-endian fields); GUID keeps the first three natively.
GUID FromBytes(const uuid_t b) {
  GUID g{};
  // Bytes 00 11 22 33 become Data1 0x00112233; copying them straight into the field would reverse
  // them on a little-endian machine.
  g.Data1 = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  g.Data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
  g.Data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
  std::memcpy(g.Data4, b + 8, 8);
  return g;
}

OLECHAR* CopyText(const std::u16string& s, void* (*alloc)(size_t)) {
  auto* out = static_cast<OLECHAR*>(alloc((s.size() + 1) * sizeof(OLECHAR)));
  if (!out) return nullptr;
  std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(OLECHAR));
  return out;
}

void* Malloc(size_t n) { return std::malloc(n); }
}  // namespace

RPC_STATUS UuidCreate(UUID* uuid) {
  if (!uuid) return static_cast<RPC_STATUS>(ERROR_INVALID_PARAMETER);
  uuid_t b;
  uuid_generate_random(b);
  *uuid = FromBytes(b);
  return RPC_S_OK;
}

RPC_STATUS UuidToStringW(const UUID* uuid, RPC_WSTR* text) {
  if (!uuid || !text) return static_cast<RPC_STATUS>(ERROR_INVALID_PARAMETER);
  *text = CopyText(GuidToUuidString(*uuid), Malloc);
  return *text ? RPC_S_OK : static_cast<RPC_STATUS>(ERROR_NOT_ENOUGH_MEMORY);
}

RPC_STATUS UuidFromStringW(const OLECHAR* text, UUID* uuid) {
  if (!uuid) return static_cast<RPC_STATUS>(ERROR_INVALID_PARAMETER);
  if (!text) {
    *uuid = GUID_NULL;
    return RPC_S_OK;
  }
  std::u16string t(text);
  // Exactly 36 characters lets in the bare form alone, since GuidFromString also reads the braced
  // form that IIDFromString hands it.
  if (t.size() != 36 || !GuidFromString(t, uuid)) return RPC_S_INVALID_STRING_UUID;
  return RPC_S_OK;
}

RPC_STATUS RpcStringFreeW(RPC_WSTR* text) {
  if (!text) return static_cast<RPC_STATUS>(ERROR_INVALID_PARAMETER);
  // Freeing null does nothing, so with the pointer nulled below a second call is harmless.
  std::free(*text);
  *text = nullptr;
  return RPC_S_OK;
}

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  UuidCreate(guid);
  return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int chars) {
  std::u16string s = GuidToBracedString(guid);
  // The 38 characters and the terminator need chars of at least 39; with 38 nothing is written.
  if (!text || chars < static_cast<int>(s.size() + 1)) return 0;
  std::memcpy(text, s.c_str(), (s.size() + 1) * sizeof(OLECHAR));
  return static_cast<int>(s.size() + 1);
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  *text = CopyText(GuidToBracedString(iid), CoTaskMemAlloc);
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) { return StringFromIID(clsid, text); }

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (!text || !iid) return E_INVALIDARG;
  std::u16string t(text);
  // The length is tested first, so front() is not reached with an empty text.
  if (t.size() != 38 || t.front() != u'{' || !GuidFromString(t, iid)) return E_INVALIDARG;
  return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  HRESULT hr = IIDFromString(text, clsid);
  return hr == E_INVALIDARG ? CO_E_CLASSSTRING : hr;
}

// malloc may return null for zero bytes, which a caller would take for a failure.
void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void* block) { std::free(block); }
