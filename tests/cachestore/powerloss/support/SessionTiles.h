#pragma once
// The tiles of the power-loss workload (tests/helpers/bundle_sessions.cpp) and how a check tells
// them apart: each names its row, column, version and length, and the rest follows from those, so
// torn, foreign or stale bytes never pass for a tile.
#include <cstdint>
#include <optional>
#include <vector>

namespace powerloss {

// The workload's bundle: R0000C0000 of packet 8, rows and columns 0..7.
constexpr int kSide = 8;

struct TileId {
  uint32_t row = 0, column = 0, version = 0;
};

inline std::vector<uint8_t> TileBytes(uint32_t row, uint32_t column, uint32_t version, uint32_t length) {
  std::vector<uint8_t> b(length < 16 ? 16 : length);
  const uint32_t words[4] = {row, column, version, static_cast<uint32_t>(b.size())};
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) b[4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));
  uint32_t x = row * 2654435761u ^ column * 97u ^ version * 40503u ^ static_cast<uint32_t>(b.size());
  for (size_t i = 16; i < b.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = static_cast<uint8_t>(x);
  }
  return b;
}

// The tile these bytes are, when they are one whole.
inline std::optional<TileId> TileOf(const std::vector<uint8_t>& b) {
  if (b.size() < 16) return std::nullopt;
  auto word = [&](size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  };
  const TileId id{word(0), word(4), word(8)};
  if (word(12) != b.size() || TileBytes(id.row, id.column, id.version, static_cast<uint32_t>(b.size())) != b)
    return std::nullopt;
  return id;
}

}  // namespace powerloss
