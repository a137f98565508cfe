// CRC-32C of record bytes. The SSE4.2 instruction runs at several GB/s, so checking every tile
// costs little next to copying it; other processors use a slice-by-8 table.
#include <array>
#include <cstring>

#include "platform/storekit/VFileNG.h"

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace {
struct Tables {
  std::array<std::array<uint32_t, 256>, 8> t{};
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
};

uint32_t SoftCrc(uint32_t crc, const uint8_t* p, size_t n) {
  static const Tables tables;
  const auto& t = tables.t;
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    v ^= crc;
    crc = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
          t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
    p += 8;
    n -= 8;
  }
  while (n--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
// Three lanes of kLane bytes run side by side (the instruction's latency is three cycles, its
// throughput one), then the first two are moved past the bytes that followed them: a CRC
// register fed k zero bytes is a linear map, kept as four byte tables per distance.
constexpr size_t kLane = 1024;

struct ShiftTable {
  std::array<std::array<uint32_t, 256>, 4> t{};
  explicit ShiftTable(size_t zeros) {
    static const uint8_t kZeros[2 * kLane] = {};
    uint32_t basis[32];
    for (int i = 0; i < 32; ++i) basis[i] = SoftCrc(1u << i, kZeros, zeros);
    for (int j = 0; j < 4; ++j)
      for (uint32_t v = 0; v < 256; ++v) {
        uint32_t r = 0;
        for (int b = 0; b < 8; ++b)
          if (v & (1u << b)) r ^= basis[8 * j + b];
        t[j][v] = r;
      }
  }
  uint32_t operator()(uint32_t r) const { return t[0][r & 0xFF] ^ t[1][(r >> 8) & 0xFF] ^ t[2][(r >> 16) & 0xFF] ^ t[3][r >> 24]; }
};

__attribute__((target("sse4.2"))) uint32_t HardCrc(uint32_t crc, const uint8_t* p, size_t n) {
  if (n >= 3 * kLane) {
    static const ShiftTable one(kLane), two(2 * kLane);
    while (n >= 3 * kLane) {
      uint64_t a = crc, b = 0, c = 0;
      for (size_t i = 0; i < kLane; i += 8) {
        uint64_t va, vb, vc;
        std::memcpy(&va, p + i, 8);
        std::memcpy(&vb, p + kLane + i, 8);
        std::memcpy(&vc, p + 2 * kLane + i, 8);
        a = _mm_crc32_u64(a, va);
        b = _mm_crc32_u64(b, vb);
        c = _mm_crc32_u64(c, vc);
      }
      crc = two(static_cast<uint32_t>(a)) ^ one(static_cast<uint32_t>(b)) ^ static_cast<uint32_t>(c);
      p += 3 * kLane;
      n -= 3 * kLane;
    }
  }
  uint64_t c = crc;
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    c = _mm_crc32_u64(c, v);
    p += 8;
    n -= 8;
  }
  uint32_t c32 = static_cast<uint32_t>(c);
  while (n--) c32 = _mm_crc32_u8(c32, *p++);
  return c32;
}
#endif
}  // namespace

namespace storekit {
uint32_t Crc32c(uint32_t crc, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
#if defined(__x86_64__)
  static const bool hard = __builtin_cpu_supports("sse4.2");
  crc = hard ? HardCrc(crc, p, length) : SoftCrc(crc, p, length);
#else
  crc = SoftCrc(crc, p, length);
#endif
  return ~crc;
}
}  // namespace storekit
