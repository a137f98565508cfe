// Damaged LERC tiles: flipped bytes (with the blob's checksum mended, so that the damage gets past
// it), cut ends, overwritten header words and random bytes must give an answer, never a crash, a
// read beyond the blob or a write beyond a block (run under the sanitizers to see the difference).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/LercBlobs.h"
#include "tessik/TileImages.h"

using namespace lercblobs;

namespace {

constexpr LONG kPixels = 24;  // 25 × 25 samples

Grid Surface(int seed, bool holes) {
  Grid g(kPixels + 1, kPixels + 1);
  for (int y = 0; y <= kPixels; ++y) {
    for (int x = 0; x <= kPixels; ++x) {
      g.at(x, y) = 50 * std::sin(x * 0.2 + seed) * std::cos(y * 0.15) + seed * 3;
      if (holes && (x - 12) * (x - 12) + (y - 8) * (y - 8) < 20) g.SetValid(x, y, false);
    }
  }
  return g;
}

}  // namespace

TEST(LercFuzz, MutatedTilesGiveAnErrorOrAWholeTile) {
  struct Seed {
    unsigned dt;
    rstPixelType type;
    bool holes;
    double maxError;
  } seeds[] = {{kFloat, PT_FLOAT, true, 0.01},   {kFloat, PT_FLOAT, false, 0}, {kDouble, PT_DOUBLE, true, 0.5},
               {kShort, PT_SHORT, true, 0},      {kUChar, PT_UCHAR, false, 0}, {kInt, PT_LONG, true, 0}};
  uint32_t state = 2024;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  int merged = 0, refused = 0;
  for (const auto& s : seeds) {
    const std::vector<uint8_t> good = Encode(Surface(static_cast<int>(s.dt), s.holes), s.dt, s.maxError);
    ASSERT_FALSE(good.empty());
    const auto other = StreamOf(Encode(Surface(1, !s.holes), s.dt, s.maxError));
    for (int round = 0; round < 250; ++round) {
      std::vector<uint8_t> bytes = good;
      switch (round % 5) {
        case 0:  // a few bytes flipped anywhere
        case 1:
          for (int f = 1 + static_cast<int>(next() % 4); f > 0; --f) {
            bytes[next() % bytes.size()] ^= static_cast<uint8_t>(1 + next() % 255);
          }
          break;
        case 2:  // a header word overwritten: sizes, counts, types, the blob size
        {
          const size_t at = 6 + 4 * (next() % 14);
          const uint32_t word = next() % 3 == 0 ? next() : next() % 600;
          std::memcpy(bytes.data() + at, &word, 4);
          break;
        }
        case 3:  // the end cut off
          bytes.resize(next() % bytes.size());
          break;
        default:  // random bytes behind the key
          for (size_t i = 6; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(next());
          break;
      }
      if (round % 2 == 0) MendChecksum(&bytes);
      auto damaged = StreamOf(bytes);
      auto out = StreamOf({1});
      const bool onTop = round % 3 == 0;
      const HRESULT hr = round % 2 == 0
                             ? CacheUtils::MergeLERCTile(other, damaged, out, u"LERC", u"LERC", onTop, kPixels,
                                                         kPixels, s.type, s.maxError)
                             : CacheUtils::MergeLERCTile(damaged, other, out, u"LERC", u"LERC", onTop, kPixels,
                                                         kPixels, s.type, s.maxError);
      if (SUCCEEDED(hr)) {
        ++merged;
        Decoded d;
        ASSERT_TRUE(Decode(BytesOf(out), &d)) << "round " << round;
        EXPECT_EQ(d.cols, kPixels + 1);
        EXPECT_EQ(d.dt, s.dt);
      } else {
        ++refused;
        EXPECT_TRUE(BytesOf(out).empty()) << "round " << round;
      }
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(merged, 0) << "some damage (to samples, behind a mended checksum) still decodes";
}
