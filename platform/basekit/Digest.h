#pragma once
// Message digests (OpenSSL EVP): bytes in, the digest bytes out, or lower-case hex text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Export.h"
#include "platform/basekit/String.h"

namespace Digest {
using Md5Bytes = std::array<uint8_t, 16>;
using Sha256Bytes = std::array<uint8_t, 32>;

// `data` may be null when `size` is 0.
PLATFORM_API Md5Bytes Md5(const void* data, size_t size);
PLATFORM_API Sha256Bytes Sha256(const void* data, size_t size);
// Two lower-case hex digits per byte, in order.
PLATFORM_API String ToHex(const uint8_t* bytes, size_t size);
// 32 characters.
PLATFORM_API String Md5Hex(const void* data, size_t size);
// 64 characters.
PLATFORM_API String Sha256Hex(const void* data, size_t size);

// HMAC-SHA-256 of the data under the key (request signing).
PLATFORM_API Sha256Bytes HmacSha256(const void* key, size_t keySize, const void* data, size_t size);
// The SHA-256 of a whole file, read in blocks; false (errno kept) when it cannot be read.
PLATFORM_API bool Sha256File(const std::string& utf8Path, Sha256Bytes* out);
// Lower-case hex of bytes, as narrow text (for protocol headers).
PLATFORM_API std::string ToHexAscii(const uint8_t* bytes, size_t size);

// Standard base64 with padding.
PLATFORM_API std::string Base64Encode(const void* data, size_t size);
// False for text that is not standard base64 (padding optional, no blanks).
PLATFORM_API bool Base64Decode(std::string_view text, std::string* out);
// Only the canonical text of standard base64: whole padded quanta, no blanks, no bits set beyond
// the last byte. E_INVALIDARG for anything else; HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) before
// any memory is taken when the bytes would be more than maxBytes. *out is untouched on failure.
PLATFORM_API HRESULT Base64DecodeStrict(std::string_view text, size_t maxBytes, std::string* out);
}  // namespace Digest
