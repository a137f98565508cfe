#pragma once
// BaseKit's exact-length stream transfers. A stream may move fewer bytes per call than asked;
// these go on until all `size` bytes are moved.
#include "platform/Export.h"
#include "platform/model/stream/Stream.h"

// S_OK when all bytes were read; the stream's error; STG_E_READFAULT when the stream ends first.
PLATFORM_API HRESULT QzStreamRead(IStream* stream, void* data, ULONG size);
// S_OK when all bytes were written; the stream's error; STG_E_WRITEFAULT when it takes no more.
PLATFORM_API HRESULT QzStreamWrite(IStream* stream, const void* data, ULONG size);
