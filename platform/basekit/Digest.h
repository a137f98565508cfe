#pragma once
// Message digests (OpenSSL EVP): bytes in, the digest bytes out, or lower-case hex text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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
}  // namespace Digest
