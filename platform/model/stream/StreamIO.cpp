/*
 * Moves a pointer on and counts size down by what each stream call moved, so a size of 0 succeeds
 * without calling the stream.
 */
#include "platform/model/stream/StreamIO.h"

HRESULT QzStreamRead(IStream* stream, void* data, ULONG size) {
  if (!stream || (!data && size)) return E_POINTER;
  auto* p = static_cast<BYTE*>(data);
  while (size > 0) {
    ULONG got = 0;
    HRESULT hr = stream->Read(p, size, &got);
    if (FAILED(hr)) return hr;
    // A success with 0 bytes would loop forever, and a count above size would wrap the unsigned
    // subtraction.
    if (got == 0 || got > size) return STG_E_READFAULT;
    p += got;
    size -= got;
  }
  return S_OK;
}

HRESULT QzStreamWrite(IStream* stream, const void* data, ULONG size) {
  if (!stream || (!data && size)) return E_POINTER;
  const auto* p = static_cast<const BYTE*>(data);
  while (size > 0) {
    ULONG put = 0;
    HRESULT hr = stream->Write(p, size, &put);
    if (FAILED(hr)) return hr;
    if (put == 0 || put > size) return STG_E_WRITEFAULT;
    p += put;
    size -= put;
  }
  return S_OK;
}
