/*
 * Turns an image of 32-bit pixel words into a palette and one index per pixel. BuildPalette first
 * numbers the distinct colours in a small hash table; when a 257th turns up it starts again with
 * median cut, splitting boxes of colours until the palette is full or nothing is left to split,
 * and takes each box's mean. Both ways go through OrderByAlpha, which moves the translucent
 * entries to the front and fills a map from old to new positions; the indexes must pass through
 * that map to match the palette.
 */
#include "platform/encodekit/Quantizer.h"

#include <algorithm>
#include <cmath>

namespace encodekit {
namespace {

// Axis 0 is blue, 1 green, 2 red and 3 alpha.
inline int Channel(uint32_t c, int axis) { return static_cast<int>((c >> (axis * 8)) & 0xFF); }

// Half-open range of the shared colour list. A split sorts only inside its own box, so the ranges
// of the others stay valid.
struct Box {
  size_t begin, end;  // range of the colour list
  uint64_t pixels;
  int axis;           // channel with the widest range
  int range;
};

struct Colour {
  uint32_t value;
  uint32_t count;
};

void Measure(const std::vector<Colour>& colours, Box* box) {
  int lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
  uint64_t pixels = 0;
  for (size_t i = box->begin; i < box->end; ++i) {
    for (int a = 0; a < 4; ++a) {
      int v = Channel(colours[i].value, a);
      lo[a] = std::min(lo[a], v);
      hi[a] = std::max(hi[a], v);
    }
    pixels += colours[i].count;
  }
  box->pixels = pixels;
  box->axis = 0;
  // Starts below 0 so that a box of one colour still gets range 0; ties go to the lower axis.
  box->range = -1;
  for (int a = 0; a < 4; ++a) {
    if (hi[a] - lo[a] > box->range) {
      box->range = hi[a] - lo[a];
      box->axis = a;
    }
  }
}

// Appends the palette entry of a pixel word; returns its index.
void PutEntry(Palette* p, int index, uint32_t c) {
  p->rgb[index * 3] = static_cast<uint8_t>(c >> 16);
  p->rgb[index * 3 + 1] = static_cast<uint8_t>(c >> 8);
  p->rgb[index * 3 + 2] = static_cast<uint8_t>(c);
  p->alpha[index] = static_cast<uint8_t>(c >> 24);
}

// Orders the entries so that those with alpha come first; `remap` gets old index -> new index.
void OrderByAlpha(const std::vector<uint32_t>& entries, Palette* p, uint8_t remap[256]) {
  // Pass 0 takes the translucent entries, pass 1 the opaque, each in the old order. Alphas FF, 80,
  // FF, 00 give remap 2, 0, 3, 1 and alphaCount 2.
  int next = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < entries.size(); ++i) {
      bool translucent = (entries[i] >> 24) != 0xFF;
      if (translucent == (pass == 0)) {
        remap[i] = static_cast<uint8_t>(next);
        PutEntry(p, next++, entries[i]);
        if (pass == 0) p->alphaCount = next;
      }
    }
  }
  p->count = next;
}

}  // namespace

void BuildPalette(const uint32_t* pixels, int width, int height, int strideWords, uint32_t transparentPixel,
                  Palette* palette, std::vector<uint8_t>* indexes) {
  const uint32_t clear = transparentPixel & 0xFFFFFFu;
  auto canonical = [clear](uint32_t p) { return (p >> 24) == 0 ? clear : p; };
  indexes->assign(static_cast<size_t>(width) * height, 0);
  *palette = Palette();

  // Exact path: an open-addressing table that gives up beyond 256 colours.
  constexpr uint32_t kSlots = 1024;
  uint32_t keys[kSlots];
  int16_t slot[kSlots];
  // A slot of -1 means free, and keys are read only in taken slots, so they need no initial value.
  // At most 256 of the 1024 slots fill up, which guarantees that a probe ends.
  std::fill(slot, slot + kSlots, int16_t(-1));
  std::vector<uint32_t> entries;
  bool exact = true;
  for (int y = 0; y < height && exact; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>(y) * strideWords;
    uint8_t* out = indexes->data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      uint32_t c = canonical(row[x]);
      uint32_t h = (c * 2654435761u) >> 22;
      while (slot[h] >= 0 && keys[h] != c) h = (h + 1) & (kSlots - 1);
      if (slot[h] < 0) {
        if (entries.size() == 256) {
          exact = false;
          break;
        }
        keys[h] = c;
        slot[h] = static_cast<int16_t>(entries.size());
        entries.push_back(c);
      }
      // Provisional number, in order of first appearance; remapped below, or overwritten if the
      // exact path gives up.
      out[x] = static_cast<uint8_t>(slot[h]);
    }
  }
  uint8_t remap[256];
  if (exact) {
    OrderByAlpha(entries, palette, remap);
    for (uint8_t& i : *indexes) i = remap[i];
    return;
  }

  // Median cut over the distinct colours with their counts.
  std::vector<uint32_t> all;
  all.reserve(static_cast<size_t>(width) * height);
  bool anyClear = false;
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>(y) * strideWords;
    for (int x = 0; x < width; ++x) {
      if ((row[x] >> 24) == 0) {
        anyClear = true;
      } else {
        all.push_back(row[x]);
      }
    }
  }
  std::sort(all.begin(), all.end());
  std::vector<Colour> colours;
  for (size_t i = 0; i < all.size();) {
    size_t j = i;
    while (j < all.size() && all[j] == all[i]) ++j;
    colours.push_back({all[i], static_cast<uint32_t>(j - i)});
    i = j;
  }
  // One entry is held back for the transparent pixels, which are left out of the colour list.
  const size_t maxBoxes = anyClear ? 255 : 256;
  std::vector<Box> boxes;
  Box first{0, colours.size(), 0, 0, 0};
  Measure(colours, &first);
  boxes.push_back(first);
  while (boxes.size() < maxBoxes) {
    int best = -1;
    double bestScore = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].end - boxes[i].begin < 2 || boxes[i].range <= 0) continue;
      // Squared range times the fourth root of the pixel count: range 20 with 1 pixel scores 400,
      // range 10 with 16 pixels 200, so spread counts for more than population.
      double score = static_cast<double>(boxes[i].range) * boxes[i].range * std::sqrt(std::sqrt(static_cast<double>(boxes[i].pixels)));
      if (score > bestScore) {
        bestScore = score;
        best = static_cast<int>(i);
      }
    }
    if (best < 0) break;
    Box b = boxes[best];
    int axis = b.axis;
    std::sort(colours.begin() + b.begin, colours.begin() + b.end, [axis](const Colour& l, const Colour& r) {
      return Channel(l.value, axis) < Channel(r.value, axis);
    });
    // Cut near the pixel median. Counts 5, 3, 2 have half 5 and split after the first colour. The
    // bound b.end - 1 keeps the right side from being empty, and the step after the loop does so
    // for the left when the first colour alone exceeds half, as with 9 and 1.
    uint64_t half = b.pixels / 2, seen = 0;
    size_t cut = b.begin;
    while (cut < b.end - 1 && seen + colours[cut].count <= half) seen += colours[cut++].count;
    if (cut == b.begin) cut = b.begin + 1;
    Box l{b.begin, cut, 0, 0, 0}, r{cut, b.end, 0, 0, 0};
    Measure(colours, &l);
    Measure(colours, &r);
    boxes[best] = l;
    boxes.push_back(r);
  }

  // Entry of each box: the weighted mean. Each colour maps to its own box.
  entries.clear();
  std::vector<std::pair<uint32_t, uint8_t>> lookup;  // colour -> entry, sorted by colour
  lookup.reserve(colours.size());
  for (size_t bi = 0; bi < boxes.size(); ++bi) {
    const Box& b = boxes[bi];
    double sum[4] = {0, 0, 0, 0};
    for (size_t i = b.begin; i < b.end; ++i) {
      for (int a = 0; a < 4; ++a) sum[a] += static_cast<double>(Channel(colours[i].value, a)) * colours[i].count;
      lookup.emplace_back(colours[i].value, static_cast<uint8_t>(bi));
    }
    uint32_t mean = 0;
    for (int a = 0; a < 4; ++a) {
      // pixels cannot be 0 here: more than 256 distinct colours lead to this path, and each split
      // leaves both sides filled.
      uint32_t v = static_cast<uint32_t>(std::lround(sum[a] / static_cast<double>(b.pixels)));
      mean |= std::min<uint32_t>(v, 255) << (a * 8);
    }
    if ((mean >> 24) == 0) mean |= 0x01000000u;  // stays apart from the transparent entry
    entries.push_back(mean);
  }
  uint8_t clearIndex = 0;
  if (anyClear) {
    clearIndex = static_cast<uint8_t>(entries.size());
    entries.push_back(clear);
  }
  std::sort(lookup.begin(), lookup.end());
  OrderByAlpha(entries, palette, remap);
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>(y) * strideWords;
    uint8_t* out = indexes->data() + static_cast<size_t>(y) * width;
    uint32_t last = 0;
    uint8_t lastIndex = 0;
    bool haveLast = false;
    for (int x = 0; x < width; ++x) {
      uint32_t c = row[x];
      if ((c >> 24) == 0) {
        out[x] = remap[clearIndex];
        continue;
      }
      if (!haveLast || c != last) {
        // Index 0 is the least, so the search lands on the colour's own pair. The colour is found
        // without a test, as the list was built from these same pixels.
        auto it = std::lower_bound(lookup.begin(), lookup.end(), std::make_pair(c, uint8_t(0)));
        lastIndex = remap[it->second];
        last = c;
        haveLast = true;
      }
      out[x] = lastIndex;
    }
  }
}

}  // namespace encodekit
