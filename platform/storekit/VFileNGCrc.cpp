// CRC-32C of record bytes. Every read checks one, so it runs at tens of GB/s: folded with 512-bit
// carry-less multiplies where the processor has them (beside crc32 lanes on longer records), else
// on its crc32 instruction in several lanes at once; other processors use a slice-by-8 table.
#include <array>
#include <cstring>

#include "platform/storekit/VFileNG.h"

#if defined(__x86_64__)
#include <immintrin.h>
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
// Lanes of bytes run side by side, since one crc32 stream waits on the instruction's latency, not
// its throughput; then each lane's register is moved past the bytes that followed it and the
// registers are added. Moving a register r past N zero bytes is r * x^(8N) mod P: one carry-less
// multiply by a constant and one crc32 of the product (which multiplies by x^33, hence the
// constant x^(8N - 33)). Six lanes keep processors with two crc32 units busy, and are no slower
// than three on those with one.
constexpr int kLanes = 6;
// Lane lengths tried in turn, longest first; what is left after the shortest runs in one lane.
constexpr size_t kLaneBytes[] = {1024, 256, 64};
constexpr size_t kSizes = sizeof kLaneBytes / sizeof kLaneBytes[0];

// x^bits mod P, reflected as the registers are.
uint32_t PowerOfX(uint64_t bits) {
  uint32_t r = 0x80000000u;  // x^0
  for (uint64_t i = 0; i < bits; ++i) r = (r & 1) ? (r >> 1) ^ 0x82F63B78u : r >> 1;
  return r;
}

struct ShiftConstants {
  uint32_t k[kSizes][kLanes];  // [size][j]: past j lanes of that size
  ShiftConstants() {
    for (size_t s = 0; s < kSizes; ++s)
      for (int j = 1; j < kLanes; ++j) k[s][j] = PowerOfX(8 * kLaneBytes[s] * static_cast<uint64_t>(j) - 33);
  }
};

__attribute__((target("sse4.2,pclmul"))) inline uint32_t ShiftPast(uint64_t r, uint32_t k) {
  const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<int64_t>(r)), _mm_cvtsi32_si128(static_cast<int>(k)), 0);
  return static_cast<uint32_t>(_mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(product))));
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

template <size_t Lane>
__attribute__((target("sse4.2,pclmul"))) uint32_t LaneBlocks(uint32_t crc, const uint8_t*& p, size_t& n,
                                                             const uint32_t* k) {
  static_assert(kLanes == 6 && Lane % 8 == 0);
  while (n >= kLanes * Lane) {
    uint64_t c0 = crc, c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0;
    for (size_t i = 0; i < Lane; i += 8) {
      c0 = _mm_crc32_u64(c0, Load64(p + i));
      c1 = _mm_crc32_u64(c1, Load64(p + Lane + i));
      c2 = _mm_crc32_u64(c2, Load64(p + 2 * Lane + i));
      c3 = _mm_crc32_u64(c3, Load64(p + 3 * Lane + i));
      c4 = _mm_crc32_u64(c4, Load64(p + 4 * Lane + i));
      c5 = _mm_crc32_u64(c5, Load64(p + 5 * Lane + i));
    }
    crc = ShiftPast(c0, k[5]) ^ ShiftPast(c1, k[4]) ^ ShiftPast(c2, k[3]) ^ ShiftPast(c3, k[2]) ^ ShiftPast(c4, k[1]) ^
          static_cast<uint32_t>(c5);
    p += kLanes * Lane;
    n -= kLanes * Lane;
  }
  return crc;
}

__attribute__((target("sse4.2,pclmul"))) uint32_t HardCrc(uint32_t crc, const uint8_t* p, size_t n) {
  if (n >= kLanes * kLaneBytes[kSizes - 1]) {
    static const ShiftConstants shifts;
    crc = LaneBlocks<kLaneBytes[0]>(crc, p, n, shifts.k[0]);
    crc = LaneBlocks<kLaneBytes[1]>(crc, p, n, shifts.k[1]);
    crc = LaneBlocks<kLaneBytes[2]>(crc, p, n, shifts.k[2]);
  }
  uint64_t c = crc;
  while (n >= 8) {
    c = _mm_crc32_u64(c, Load64(p));
    p += 8;
    n -= 8;
  }
  uint32_t c32 = static_cast<uint32_t>(c);
  while (n--) c32 = _mm_crc32_u8(c32, *p++);
  return c32;
}

// Folding: sixteen-byte pieces of the message, as polynomials, are moved forward past D bits by
// carry-less multiplies of their halves with x^(D + 63) and x^(D - 1) mod P (the product comes out
// shifted by one, hence the -1) and added to the piece there; the sum stays congruent to the
// message mod P, so the CRC of the last piece left is the message's. Four 512-bit registers take
// 256 bytes a round, several times the crc32 instruction's rate.
struct FoldConstants {
  __attribute__((target("avx512f"))) static __m512i Pair(uint64_t bits) {
    return _mm512_set_epi64(static_cast<int64_t>(uint64_t{PowerOfX(bits - 1)} << 32),
                            static_cast<int64_t>(uint64_t{PowerOfX(bits + 63)} << 32),
                            static_cast<int64_t>(uint64_t{PowerOfX(bits - 1)} << 32),
                            static_cast<int64_t>(uint64_t{PowerOfX(bits + 63)} << 32),
                            static_cast<int64_t>(uint64_t{PowerOfX(bits - 1)} << 32),
                            static_cast<int64_t>(uint64_t{PowerOfX(bits + 63)} << 32),
                            static_cast<int64_t>(uint64_t{PowerOfX(bits - 1)} << 32),
                            static_cast<int64_t>(uint64_t{PowerOfX(bits + 63)} << 32));
  }
  __m512i by256 = Pair(8 * 256), by64 = Pair(8 * 64);
  __m128i by16, by32, by48;
  __attribute__((target("avx512f"))) FoldConstants() {
    auto pair = [](uint64_t bits) {
      return _mm_set_epi64x(static_cast<int64_t>(uint64_t{PowerOfX(bits - 1)} << 32),
                            static_cast<int64_t>(uint64_t{PowerOfX(bits + 63)} << 32));
    };
    by16 = pair(8 * 16);
    by32 = pair(8 * 32);
    by48 = pair(8 * 48);
  }
};

#define TESSIK_FOLD_TARGET __attribute__((target("avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,sse4.2")))

TESSIK_FOLD_TARGET inline __m512i Fold512(__m512i x, __m512i k) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11));
}
TESSIK_FOLD_TARGET inline __m128i Fold128(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Four registers of folds (the last 256 bytes' worth) brought down to the CRC register's value.
TESSIK_FOLD_TARGET uint64_t Reduce(const FoldConstants& k, __m512i z0, __m512i z1, __m512i z2, __m512i z3,
                                   const uint8_t*& p, size_t& n) {
  z1 = _mm512_xor_si512(Fold512(z0, k.by64), z1);
  z2 = _mm512_xor_si512(Fold512(z1, k.by64), z2);
  z3 = _mm512_xor_si512(Fold512(z2, k.by64), z3);
  alignas(64) __m128i piece[4];
  _mm512_store_si512(piece, z3);
  __m128i x = piece[3];
  x = _mm_xor_si128(x, Fold128(piece[0], k.by48));
  x = _mm_xor_si128(x, Fold128(piece[1], k.by32));
  x = _mm_xor_si128(x, Fold128(piece[2], k.by16));
  while (n >= 16) {
    x = _mm_xor_si128(Fold128(x, k.by16), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    n -= 16;
  }
  const uint64_t c = _mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(x)));
  return _mm_crc32_u64(c, static_cast<uint64_t>(_mm_extract_epi64(x, 1)));
}

TESSIK_FOLD_TARGET inline __m512i FoldIn(__m512i z, __m512i k, const uint8_t* p) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z, k, 0x00), _mm512_clmulepi64_epi128(z, k, 0x11),
                                   _mm512_loadu_si512(p), 0x96);
}

TESSIK_FOLD_TARGET uint32_t FoldedCrc(uint32_t crc, const uint8_t* p, size_t n) {
  if (n >= 256) {
    static const FoldConstants k;
    __m512i z0 = _mm512_loadu_si512(p), z1 = _mm512_loadu_si512(p + 64), z2 = _mm512_loadu_si512(p + 128),
            z3 = _mm512_loadu_si512(p + 192);
    // A register's start value is the same as these bits added to the message's first four bytes.
    z0 = _mm512_xor_si512(z0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    p += 256;
    n -= 256;
    while (n >= 256) {
      z0 = FoldIn(z0, k.by256, p);
      z1 = FoldIn(z1, k.by256, p + 64);
      z2 = FoldIn(z2, k.by256, p + 128);
      z3 = FoldIn(z3, k.by256, p + 192);
      p += 256;
      n -= 256;
    }
    crc = static_cast<uint32_t>(Reduce(k, z0, z1, z2, z3, p, n));
  }
  return HardCrc(crc, p, n);
}

// The folds keep the vector unit busy and leave the crc32 instruction idle, so longer messages
// run both in one loop: the first 256 m bytes folded, the next 192 m in six crc32 lanes of 32 m,
// 256 and 6 x 32 bytes a round; then each part is moved past the bytes that followed it and the
// parts added. m varies, so the moves' constants come from x^(8 * 32 * 2^i - 33) by multiplying.
constexpr size_t kFoldPart = 256, kLanePart = 32, kRound = kFoldPart + kLanes * kLanePart;

// Working the moves out for m takes a dozen multiplies in a row, about what a kilobyte of the record
// costs, so those for the rounds of tile-sized records are kept in a table.
constexpr size_t kTabledRounds = 128;  // records below 56 KB

struct LaneShifts {
  uint32_t pow2[48];                          // moves past 32 * 2^i bytes
  uint32_t past[kTabledRounds][kLanes + 1];  // [m][j]: past j lanes of 32 m bytes
  TESSIK_FOLD_TARGET LaneShifts() {
    pow2[0] = PowerOfX(8 * kLanePart - 33);
    // ShiftPast(x^(a - 33), x^(b - 33)) is x^(a + b - 33).
    for (int i = 1; i < 48; ++i) pow2[i] = ShiftPast(pow2[i - 1], pow2[i - 1]);
    for (size_t m = 1; m < kTabledRounds; ++m) {
      past[m][1] = m == 1 ? pow2[0] : ShiftPast(past[m - 1][1], pow2[0]);
      for (int j = 2; j <= kLanes; ++j) past[m][j] = ShiftPast(past[m][j - 1], past[m][1]);
    }
  }
  // The moves for m rounds: from the table, else worked out into `out`.
  TESSIK_FOLD_TARGET const uint32_t* For(size_t m, uint32_t* out) const {
    if (m < kTabledRounds) return past[m];
    bool first = true;
    for (int bit = 0; (size_t{1} << bit) <= m; ++bit)
      if (m & (size_t{1} << bit)) {
        out[1] = first ? pow2[bit] : ShiftPast(out[1], pow2[bit]);
        first = false;
      }
    for (int j = 2; j <= kLanes; ++j) out[j] = ShiftPast(out[j - 1], out[1]);
    return out;
  }
};

TESSIK_FOLD_TARGET inline void LaneRound(uint64_t* c, const uint8_t* b, size_t lane) {
  // Two bases, not one a lane: with six the loop ran out of registers and kept a lane's CRC on the
  // stack.
  static_assert(kLanes == 6);
  const uint8_t* b3 = b + 3 * lane;
  for (size_t i = 0; i < kLanePart; i += 8) {
    c[0] = _mm_crc32_u64(c[0], Load64(b + i));
    c[1] = _mm_crc32_u64(c[1], Load64(b + lane + i));
    c[2] = _mm_crc32_u64(c[2], Load64(b + 2 * lane + i));
    c[3] = _mm_crc32_u64(c[3], Load64(b3 + i));
    c[4] = _mm_crc32_u64(c[4], Load64(b3 + lane + i));
    c[5] = _mm_crc32_u64(c[5], Load64(b3 + 2 * lane + i));
  }
}

TESSIK_FOLD_TARGET uint32_t FoldedAndLanesCrc(uint32_t crc, const uint8_t* p, size_t n) {
  const size_t m = n / kRound;
  // Below a few rounds the moves cost more than the lanes save.
  if (m < 4) return FoldedCrc(crc, p, n);
  static const FoldConstants k;
  static const LaneShifts shifts;
  const uint8_t* a = p;
  const uint8_t* b = p + kFoldPart * m;
  const size_t lane = kLanePart * m;
  __m512i z0 = _mm512_loadu_si512(a), z1 = _mm512_loadu_si512(a + 64), z2 = _mm512_loadu_si512(a + 128),
          z3 = _mm512_loadu_si512(a + 192);
  z0 = _mm512_xor_si512(z0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  uint64_t c[kLanes] = {};
  LaneRound(c, b, lane);
  for (size_t round = 1; round < m; ++round) {
    a += kFoldPart;
    b += kLanePart;
    z0 = FoldIn(z0, k.by256, a);
    z1 = FoldIn(z1, k.by256, a + 64);
    z2 = FoldIn(z2, k.by256, a + 128);
    z3 = FoldIn(z3, k.by256, a + 192);
    LaneRound(c, b, lane);
  }
  const uint8_t* none = nullptr;
  size_t zero = 0;
  const uint64_t folded = Reduce(k, z0, z1, z2, z3, none, zero);
  uint32_t worked[kLanes + 1];
  const uint32_t* past = shifts.For(m, worked);  // past[j]: the move past j lanes
  crc = ShiftPast(folded, past[kLanes]) ^ static_cast<uint32_t>(c[kLanes - 1]);
  for (int j = 0; j + 1 < kLanes; ++j) crc ^= ShiftPast(c[j], past[kLanes - 1 - j]);
  return FoldedCrc(crc, p + kRound * m, n - kRound * m);
}
#undef TESSIK_FOLD_TARGET
#endif
}  // namespace

namespace storekit {
namespace {
uint32_t Run(Crc32cForm form, uint32_t crc, const uint8_t* p, size_t n) {
  switch (form) {
#if defined(__x86_64__)
    case Crc32cForm::kFolded: return FoldedAndLanesCrc(crc, p, n);
    case Crc32cForm::kLanes: return HardCrc(crc, p, n);
#endif
    default: return SoftCrc(crc, p, n);
  }
}

Crc32cForm Fastest() {
  for (Crc32cForm f : {Crc32cForm::kFolded, Crc32cForm::kLanes})
    if (Crc32cFormAvailable(f)) return f;
  return Crc32cForm::kTable;
}
}  // namespace

bool Crc32cFormAvailable(Crc32cForm form) {
#if defined(__x86_64__)
  const bool lanes = __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul");
  switch (form) {
    case Crc32cForm::kTable: return true;
    case Crc32cForm::kLanes: return lanes;
    case Crc32cForm::kFolded:
      return lanes && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("vpclmulqdq");
  }
  return false;
#else
  return form == Crc32cForm::kTable;
#endif
}

uint32_t Crc32c(uint32_t crc, const void* data, size_t length) {
  static const Crc32cForm form = Fastest();
  return ~Run(form, ~crc, static_cast<const uint8_t*>(data), length);
}

namespace {
// a * b mod P, reflected.
uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {  // a's x^0, x^1, ...
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ 0x82F63B78u : b >> 1;
  }
  return product;
}

struct PowersOfTwo {
  uint32_t x[64];  // x^(8 * 2^k) mod P: 2^k zero bytes
  PowersOfTwo() {
    x[0] = 0x00800000u;  // x^8
    for (int k = 1; k < 64; ++k) x[k] = MultiplyModP(x[k - 1], x[k - 1]);
  }
};
}  // namespace

uint32_t Crc32cCombine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
  // CRC(A B) is CRC(A) moved past |B| zero bytes (times x^(8|B|) mod P), added to CRC(B).
  static const PowersOfTwo powers;
  for (int k = 0; lengthB != 0; ++k, lengthB >>= 1)
    if (lengthB & 1) crcA = MultiplyModP(crcA, powers.x[k]);
  return crcA ^ crcB;
}

uint32_t Crc32cBy(Crc32cForm form, uint32_t crc, const void* data, size_t length) {
  if (!Crc32cFormAvailable(form)) form = Crc32cForm::kTable;
  return ~Run(form, ~crc, static_cast<const uint8_t*>(data), length);
}
}  // namespace storekit
