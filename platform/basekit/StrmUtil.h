#pragma once
// BaseKit's stream helpers.
#include <cstddef>

#include "platform/Export.h"
#include "platform/ole/Stream.h"
#include "platform/win/WinTypes.h"

namespace StrmUtil {
// Decodes canonical base64 text (Digest::Base64DecodeStrict) and writes the bytes at the stream's
// position. Text that is not canonical base64 gives E_INVALIDARG and more than maxBytes
// HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), both before anything is written; a null text or
// stream E_POINTER.
PLATFORM_API HRESULT DecodeStreamFromBase64(const OLECHAR* text, IStream* stream, size_t maxBytes);
}  // namespace StrmUtil
