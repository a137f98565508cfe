// Merging and recompressing encoded tiles.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/com/ClassRegistry.h"
#include "platform/model/raster/TileEncoder.h"
#include "support/TileFixtures.h"
#include "tessik/TileImages.h"

using namespace tilefixtures;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kClear = 0x00000000;
// The key colour with alpha 0, which is how a transparent pixel of a colour-keyed tile looks after
// decoding.
constexpr uint32_t kKeyPixel = 0x00FDFDFD;

ComPtr<IMemoryBlobStream> NewStream() { return StreamOf({}); }

// A picture one pixel high, where each column can hold a different pairing of first and second
// tile. The width is taken before the words are moved away, since the vector's size cannot be
// relied on afterwards.
Pixels Row(std::vector<uint32_t> words) {
  Pixels p;
  p.width = static_cast<int>(words.size());
  p.height = 1;
  p.words = std::move(words);
  return p;
}

// A 32 x 32 JPEG-safe picture: the top-left 16 x 16 block in `corner`, the rest in `rest`.
Pixels Quadrant(uint32_t corner, uint32_t rest) {
  Pixels p = Solid(32, 32, rest);
  // JPEG works in blocks of 8 x 8 samples, which cover 16 x 16 pixels where colour is stored at
  // half size. An edge at 16 falls on a boundary either way, so the colours at (4, 4) and (28, 28)
  // stay clear of each other.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) p.words[y * 32 + x] = corner;
  return p;
}

// Passes one word for both tiles, since differing words are an error of their own, tested
// separately below.
HRESULT Merge(const ComPtr<IMemoryBlobStream>& a, const ComPtr<IMemoryBlobStream>& b, const ComPtr<IMemoryBlobStream>& out,
              const char16_t* word, bool secondOnTop) {
  return CacheUtils::MergeTile(a, b, out, word, word, secondOnTop);
}

}  // namespace

TEST(MergeTile, FormatWords) {
  auto a = Encode(Row({kRed}), Kind::Png32), b = Encode(Row({kBlue}), Kind::Png32);
  auto out = NewStream();
  EXPECT_EQ(CacheUtils::MergeTile(a, b, out, u"PNG", u"PNG32", true), E_FAIL)
      << "words compared as given, before PNG is read as PNG32";
  EXPECT_EQ(CacheUtils::MergeTile(a, b, out, u"png32", u"PNG32", true), S_OK);
  for (const char16_t* word : {u"LERC", u"PNG16", u"", u"JPEG32"}) {
    // The message shows the length of the word, which differs for each of the four and so tells
    // which one failed.
    EXPECT_EQ(Merge(a, b, out, word, true), E_INVALIDARG) << std::u16string(word).size();
  }
  std::vector<uint8_t> reference;
  for (const char16_t* word : {u"PNG32", u"png32", u"Png32", u"PNG", u"pNg"}) {
    ASSERT_EQ(Merge(a, b, out, word, true), S_OK);
    // The first spelling sets the reference and the others are held against it. The same stream is
    // used again and again, so each merge must replace the earlier contents rather than add to
    // them.
    if (reference.empty()) reference = BytesOf(out);
    EXPECT_EQ(BytesOf(out), reference) << "every spelling names one format";
  }
}

// Alpha mode: which pixel shows is decided by alpha only.
TEST(MergeTile, Png32PicksByAlpha) {
  // The four columns pair both clear, both opaque, only the first visible, and only the second
  // visible. The last one is half transparent: it must come through as 0x80008000, copied whole
  // and not blended with what lies below.
  auto first = Encode(Row({kClear, kRed, kRed, kClear}), Kind::Png32);
  auto second = Encode(Row({kClear, kBlue, kClear, 0x80008000}), Kind::Png32);
  struct Case {
    bool secondOnTop;
    std::vector<uint32_t> expected;
  } cases[] = {
      {true, {kClear, kBlue, kRed, 0x80008000}},
      // The first tile on top shows wherever it is not transparent, the second elsewhere.
      {false, {kClear, kRed, kRed, 0x80008000}},
  };
  for (const auto& c : cases) {
    auto out = NewStream();
    ASSERT_EQ(Merge(first, second, out, u"PNG32", c.secondOnTop), S_OK);
    EXPECT_EQ(PngColorType(out), 6);
    Pixels merged;
    ASSERT_TRUE(Decode(out, &merged));
    // Whole words are compared, alpha included, because PNG32 loses nothing.
    EXPECT_EQ(merged.words, c.expected) << "secondOnTop " << c.secondOnTop;
  }
}

// Key mode: a pixel is transparent when its whole word is the key in pixel form.
TEST(MergeTile, Png24AndPng8PickByColourKey) {
  // Column 0 is clear in the second tile, column 1 is opaque in both, column 2 is clear in the
  // first. So only column 1 depends on which tile is on top: blue with the second, red with the
  // first.
  auto first = Encode(Row({kRed, kRed, kClear}), Kind::Png24);
  auto second = Encode(Row({kClear, kBlue, kGreen}), Kind::Png24);
  struct Case {
    const char16_t* word;
    bool secondOnTop;
    // 2 is RGB and 3 is a palette. Both inputs are PNG24 in each case, so the type follows from
    // the word, not from the tiles.
    int colorType;
    std::vector<uint32_t> expected;
  } cases[] = {
      {u"PNG24", true, 2, {kRed, kBlue, kGreen}},
      {u"PNG24", false, 2, {kRed, kRed, kGreen}},
      {u"PNG8", true, 3, {kRed, kBlue, kGreen}},
      {u"PNG8", false, 3, {kRed, kRed, kGreen}},
  };
  for (const auto& c : cases) {
    auto out = NewStream();
    ASSERT_EQ(Merge(first, second, out, c.word, c.secondOnTop), S_OK);
    EXPECT_EQ(PngColorType(out), c.colorType);
    Pixels merged;
    ASSERT_TRUE(Decode(out, &merged));
    EXPECT_EQ(merged.words, c.expected) << c.secondOnTop;
  }
  // Where both are transparent the output carries the first key and reads as transparent.
  auto clear1 = Encode(Row({kClear}), Kind::Png24), clear2 = Encode(Row({kClear}), Kind::Png24);
  auto out = NewStream();
  ASSERT_EQ(Merge(clear1, clear2, out, u"PNG24", true), S_OK);
  Pixels merged;
  ASSERT_TRUE(Decode(out, &merged));
  // The colour of the key is still there under alpha 0, so the word is not simply zero like
  // kClear.
  EXPECT_EQ(merged.words[0], kKeyPixel);
}

// JPEG tiles are keyed with 0xFDFDFD; a PNG overlay with its own transparent colour (tRNS) by
// that colour, which its decoder takes as its key.
TEST(MergeTile, JpegMergesByTheKeyEachTileWasDecodedWith) {
  // The first tile is red in the corner and green elsewhere; the second is blue in the corner and
  // plain key colour elsewhere. Merged, the corner must be blue and the rest green.
  auto first = Encode(Quadrant(kRed, kGreen), Kind::Jpeg);
  auto second = Encode(Quadrant(kBlue, 0xFFFDFDFD), Kind::Jpeg);
  auto out = NewStream();
  ASSERT_EQ(Merge(first, second, out, u"JPEG", true), S_OK);
  EXPECT_TRUE(IsJpegBytes(out));
  Pixels merged;
  ASSERT_TRUE(Decode(out, &merged));
  EXPECT_LE(MaxChannelDiff(merged.at(4, 4), kBlue), 6);
  EXPECT_LE(MaxChannelDiff(merged.at(28, 28), kGreen), 6) << "the second tile's background lets the first show";

  // A PNG second tile in a JPEG merge is read without its alpha: its clear pixels are the key.
  for (auto overlay : {Encode(Quadrant(kBlue, kClear), Kind::Png32), Encode(Quadrant(kBlue, kClear), Kind::Png24),
                       Encode(Quadrant(kBlue, kClear), Kind::Png24, 0x112233),
                       Encode(Quadrant(kBlue, kClear), Kind::Png8, 0x445566)}) {
    ASSERT_EQ(Merge(first, overlay, out, u"JPEG", true), S_OK);
    // A PNG on top does not change the format here, unlike under the word MIXED, where a JPEG
    // below a PNG comes out as PNG.
    EXPECT_TRUE(IsJpegBytes(out));
    ASSERT_TRUE(Decode(out, &merged));
    EXPECT_LE(MaxChannelDiff(merged.at(4, 4), kBlue), 6);
    EXPECT_LE(MaxChannelDiff(merged.at(28, 28), kGreen), 6) << "the overlay's transparent pixels show the base";
  }
}

TEST(MergeTile, MixedChoosesPngWhereTransparencyMustSurvive) {
  auto jpeg = Encode(Quadrant(kRed, kGreen), Kind::Jpeg);
  auto jpeg2 = Encode(Quadrant(kBlue, 0xFFFDFDFD), Kind::Jpeg);
  auto png = Encode(Quadrant(kBlue, kClear), Kind::Png32);
  auto pngClear = Encode(Solid(32, 32, kClear), Kind::Png32);
  struct Case {
    const char* name;
    ComPtr<IMemoryBlobStream> first, second;
    bool png;
    // Expected words at (4, 4), inside the corner block, and at (28, 28), outside it.
    uint32_t at4, at28;
  } cases[] = {
      {"two JPEGs", jpeg, jpeg2, false, kBlue, kGreen},
      {"JPEG under PNG", jpeg, png, true, kBlue, kGreen},
      {"PNG under PNG", pngClear, png, true, kBlue, kClear},
  };
  for (const auto& c : cases) {
    auto out = NewStream();
    ASSERT_EQ(Merge(c.first, c.second, out, u"MIXED", true), S_OK) << c.name;
    EXPECT_EQ(IsPngBytes(out), c.png) << c.name;
    if (c.png) {
      // Colour type 6 carries alpha, which the last case needs: there both tiles are clear at (28,
      // 28).
      EXPECT_EQ(PngColorType(out), 6) << c.name;
    }
    Pixels merged;
    ASSERT_TRUE(Decode(out, &merged)) << c.name;
    EXPECT_LE(MaxChannelDiff(merged.at(4, 4), c.at4), 6) << c.name;
    EXPECT_LE(MaxChannelDiff(merged.at(28, 28), c.at28), 6) << c.name;
  }
}

TEST(MergeTile, RefusesBadInputAndLeavesTheOutputEmpty) {
  auto good = Encode(Solid(4, 4, kRed), Kind::Png32);
  auto other = Encode(Solid(4, 3, kBlue), Kind::Png32);
  auto truncated = StreamOf([&] {
    auto b = BytesOf(good);
    // The first half still has a valid PNG signature, so the failure has to come from the decoder
    // running out of data.
    b.resize(b.size() / 2);
    return b;
  }());
  auto garbage = StreamOf(std::vector<uint8_t>(64, 0x11));
  auto empty = NewStream();
  struct Case {
    const char* name;
    ComPtr<IMemoryBlobStream> first, second;
    HRESULT expected;
  } cases[] = {
      {"different sizes", good, other, E_INVALIDARG},
      {"truncated second", good, truncated, E_FAIL},
      {"garbage first", garbage, good, E_FAIL},
      {"empty first", empty, good, E_FAIL},
  };
  for (const auto& c : cases) {
    // Filled beforehand, so an empty result proves that the failed merge cleared it.
    auto out = StreamOf({1, 2, 3});
    EXPECT_EQ(Merge(c.first, c.second, out, u"PNG32", true), c.expected) << c.name;
    EXPECT_TRUE(BytesOf(out).empty()) << c.name;
  }
  EXPECT_EQ(CacheUtils::MergeTile(good, good, nullptr, u"PNG32", u"PNG32", true), E_POINTER);
}

TEST(MergeTile, OutputMayBeOneOfTheInputs) {
  auto expected = NewStream();
  auto second = Encode(Row({kClear, kBlue}), Kind::Png32);
  // Run into a separate stream first: red shows through the clear pixel, blue covers the other.
  // The in-place merge below must give the same bytes.
  ASSERT_EQ(Merge(Encode(Row({kRed, kRed}), Kind::Png32), second, expected, u"PNG32", true), S_OK);
  auto first = Encode(Row({kRed, kRed}), Kind::Png32);
  ASSERT_EQ(Merge(first, second, first, u"PNG32", true), S_OK);
  EXPECT_EQ(BytesOf(first), BytesOf(expected));

  // A failure keeps the input's bytes.
  auto keep = Encode(Row({kRed}), Kind::Png32);
  auto before = BytesOf(keep);
  // Two bytes that form no image make the second tile fail. A separate output would be emptied
  // here, but one that is also an input must survive.
  EXPECT_EQ(Merge(keep, StreamOf({9, 9}), keep, u"PNG32", true), E_FAIL);
  EXPECT_EQ(BytesOf(keep), before);
}

// An output that is also an input keeps its bytes when the new tile cannot be written whole (here:
// it does not fit the stream's fixed memory), through the alpha writer and through the coders.
TEST(MergeTile, AnInputAsOutputKeepsItsBytesWhenTheNewTileCannotBeWritten) {
  auto noise = Encode(Noise(32, 32), Kind::Png32);
  struct Case {
    const char* name;
    const char16_t* word;
    Kind kind;
  } cases[] = {{"PNG32", u"PNG32", Kind::Png32},
               {"PNG24", u"PNG24", Kind::Png24},
               {"PNG8", u"PNG8", Kind::Png8},
               {"JPEG", u"JPEG", Kind::Jpeg}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds exactly as many bytes as the encoded solid tile, which are few. Merging noise over it
    // gives a tile too large for that room, whatever the format.
    std::vector<uint8_t> memory;
    auto first = FixedCopy(Encode(Solid(32, 32, kRed), c.kind), memory);
    ASSERT_TRUE(first);
    const auto before = BytesOf(first);
    // For JPEG the noise is a JPEG as well, so that both inputs match the word.
    auto second = c.kind == Kind::Jpeg ? Encode(Noise(32, 32), Kind::Jpeg) : noise;
    EXPECT_TRUE(FAILED(Merge(first, second, first, c.word, true)));
    EXPECT_EQ(BytesOf(first), before);
  }
  SCOPED_TRACE("recompressed");
  std::vector<uint8_t> memory;
  auto low = NewStream();
  // Quality 5 makes a small file whose size becomes the limit. Encoding the same picture at
  // quality 100 then needs more room than there is.
  ASSERT_EQ(CacheUtils::RecompressTile(Encode(Noise(32, 32), Kind::Jpeg), low, 5), S_OK);
  auto input = FixedCopy(low, memory);
  const auto before = BytesOf(input);
  EXPECT_TRUE(FAILED(CacheUtils::RecompressTile(input, input, 100)));
  EXPECT_EQ(BytesOf(input), before);
}

TEST(RecompressTile, ReencodesJpegAtTheGivenQuality) {
  Pixels p = Solid(64, 64, 0xFF336699);
  // Every third pixel gets a scattered colour. The product wraps at 32 bits, the shift leaves 24
  // bits of colour, and alpha is set to opaque. Without such detail the file size would say little
  // about the quality.
  for (int i = 0; i < 64 * 64; i += 3) p.words[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  auto input = Encode(p, Kind::Jpeg);
  auto low = NewStream(), high = NewStream();
  ASSERT_EQ(CacheUtils::RecompressTile(input, low, 10), S_OK);
  ASSERT_EQ(CacheUtils::RecompressTile(input, high, 95), S_OK);
  EXPECT_TRUE(IsJpegBytes(low));
  // Size is the visible sign that the quality was passed on: 10 must give fewer bytes than 95.
  EXPECT_LT(BytesOf(low).size(), BytesOf(high).size());
  Pixels decoded;
  ASSERT_TRUE(Decode(low, &decoded));
  EXPECT_EQ(decoded.width, 64);
  // Out-of-range qualities are clamped by the coder, not refused.
  EXPECT_EQ(CacheUtils::RecompressTile(input, low, 0), S_OK);
  EXPECT_EQ(CacheUtils::RecompressTile(input, low, 500), S_OK);
  // The output may be the input.
  ASSERT_EQ(CacheUtils::RecompressTile(input, input, 10), S_OK);
  EXPECT_TRUE(IsJpegBytes(input));
}

// RecompressTile does not look for PNG input: even a sound PNG tile fails as a damaged JPEG would,
// and the output is emptied.
TEST(RecompressTile, EveryInputGoesToTheJpegDecoder) {
  auto png = Encode(Solid(8, 8, kRed), Kind::Png32);
  auto out = StreamOf({7});
  EXPECT_EQ(CacheUtils::RecompressTile(png, out, 80), E_FAIL);
  EXPECT_TRUE(BytesOf(out).empty());
  EXPECT_EQ(CacheUtils::RecompressTile(nullptr, out, 80), E_POINTER);
}

// The alpha output goes through the tile encoder's objects; a missing one is reported, and the
// output stays empty.
TEST(MergeTile, AlphaOutputReportsObjectsThatCannotBeMade) {
  auto a = Encode(Row({kRed}), Kind::Png32), b = Encode(Row({kClear}), Kind::Png32);
  struct Case {
    const char* name;
    CLSID clsid;
    // Refused creation is always E_ACCESSDENIED, but the render target and the format list are
    // reported as out of memory. Only the encoder's own code reaches the caller.
    HRESULT expected;
  } cases[] = {
      {"render target", CLSID_TileRenderTarget, E_OUTOFMEMORY},
      {"format list", CLSID_TileFormats, E_OUTOFMEMORY},
      {"tile encoder", CLSID_TileEncoder, E_ACCESSDENIED},
  };
  for (const auto& c : cases) {
    com::ScopedCreationFailure failure(c.clsid, E_ACCESSDENIED);
    auto out = StreamOf({5});
    EXPECT_EQ(Merge(a, b, out, u"PNG32", true), c.expected) << c.name;
    EXPECT_TRUE(BytesOf(out).empty()) << c.name;
  }
  // With the refusal gone the same merge succeeds, so the failures above came from the refused
  // classes and not from the tiles.
  auto out = NewStream();
  EXPECT_EQ(Merge(a, b, out, u"PNG32", true), S_OK);
}

// The functions keep no shared state: threads coding different tiles get what one thread gets.
TEST(MergeTile, ThreadsCodingDifferentTilesAgree) {
  Pixels top = Solid(64, 64, kClear);
  // Multiplication binds first, then the shift, then the OR, so every fifth pixel is opaque with a
  // scattered colour and the others stay clear.
  for (int i = 0; i < 64 * 64; i += 5) top.words[i] = 0xFF000000u | uint32_t(i) * 2654435761u >> 8;
  std::vector<uint8_t> expected;
  {
    auto out = NewStream();
    ASSERT_EQ(Merge(Encode(Solid(64, 64, kRed), Kind::Png32), Encode(top, Kind::Png32), out, u"PNG32", true), S_OK);
    expected = BytesOf(out);
  }
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int k = 0; k < 10; ++k) {
        auto out = NewStream();
        // Each thread encodes its own inputs and writes to its own stream; only the source picture
        // and the expected bytes are shared, and they are just read. Mismatches are counted and
        // checked after the join.
        if (Merge(Encode(Solid(64, 64, kRed), Kind::Png32), Encode(top, Kind::Png32), out, u"PNG32", true) != S_OK ||
            BytesOf(out) != expected) {
          ++mismatches;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}
