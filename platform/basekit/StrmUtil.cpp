#include "platform/basekit/StrmUtil.h"

#include <string>

#include "platform/basekit/Digest.h"
#include "platform/win/WinError.h"

namespace StrmUtil {

HRESULT DecodeStreamFromBase64(const OLECHAR* text, IStream* stream, size_t maxBytes) {
  if (!text || !stream) return E_POINTER;
  std::u16string_view wide(text);
  // Each base64 character is one ASCII unit; anything wider is not base64 and would only be
  // narrowed into something that is.
  std::string narrow;
  narrow.reserve(wide.size());
  for (char16_t c : wide) {
    if (c > 0x7F) return E_INVALIDARG;
    narrow += static_cast<char>(c);
  }
  std::string bytes;
  HRESULT hr = Digest::Base64DecodeStrict(narrow, maxBytes, &bytes);
  if (FAILED(hr)) return hr;
  if (bytes.size() > 0xFFFFFFFFu) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  ULONG written = 0;
  return bytes.empty() ? S_OK : stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
}

}  // namespace StrmUtil
