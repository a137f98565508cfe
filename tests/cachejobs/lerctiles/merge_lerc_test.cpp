// Merging LERC tiles by their valid samples; every input made and every output read by liblerc.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/com/ClassRegistry.h"
#include "platform/model/raster/LercCodec.h"
#include "support/LercBlobs.h"
#include "tessik/TileImages.h"

using namespace lercblobs;

namespace {

ComPtr<IMemoryBlobStream> TileOf(const Grid& g, unsigned dt = kFloat) { return StreamOf(Encode(g, dt)); }

// Both format words are alike, so the format check passes and any failure comes from the other
// arguments. Width and height count pixels, one less than the samples: a 4 × 2 grid goes with 3
// and 1.
HRESULT Merge(IMemoryBlobStream* first, IMemoryBlobStream* second, IMemoryBlobStream* out, bool secondOnTop,
              LONG width, LONG height, rstPixelType type = PT_FLOAT, double maxError = 0) {
  return CacheUtils::MergeLERCTile(first, second, out, u"LERC", u"LERC", secondOnTop, width, height, type, maxError);
}

// EXPECT is used because ASSERT cannot return from a function that has a result. When decoding
// fails, the test is marked as failed and runs on with whatever Decode left in d.
Decoded Read(IMemoryBlobStream* s) {
  Decoded d;
  EXPECT_TRUE(Decode(BytesOf(s), &d)) << "the output is a LERC blob";
  return d;
}

// "v" for a valid sample of value v, "-" for an invalid one, row by row.
std::string Show(const Grid& g) {
  std::string s;
  for (int y = 0; y < g.rows; ++y) {
    // The cast drops fractions, so grids compared through this text should hold whole numbers.
    for (int x = 0; x < g.cols; ++x) s += g.IsValid(x, y) ? std::to_string(static_cast<int>(g.at(x, y))) + " " : "- ";
    s += "/ ";
  }
  return s;
}
// Takes temporaries. Inside the body g is a named object and so an lvalue, which selects the const
// overload above and not this one again.
std::string Show(Grid&& g) { return Show(g); }

}  // namespace

// Samples 0..3 hold the four validity pairs of (first, second): both, first only, second only,
// neither. The first tile's samples are 1x, the second's 2x.
TEST(MergeLERCTile, ValidityDecidesWhichSampleShows) {
  // A tile of 3 × 1 pixels: 4 × 2 samples, both rows alike.
  Grid a(4, 2), b(4, 2);
  const bool firstValid[4] = {true, true, false, false}, secondValid[4] = {true, false, true, false};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      a.at(x, y) = 10 + x;
      b.at(x, y) = 20 + x;
      a.SetValid(x, y, firstValid[x]);
      b.SetValid(x, y, secondValid[x]);
    }
  }
  struct Case {
    bool secondOnTop;
    const char* expected;
  } cases[] = {{true, "20 11 22 - / "}, {false, "10 11 22 - / "}};
  // Only sample 0 depends on the order: 20 with the second tile on top, 10 with the first. Samples
  // 1 and 2 have one valid source each and give 11 and 22 either way, and sample 3 stays invalid.
  for (const auto& c : cases) {
    auto out = StreamOf({});
    ASSERT_EQ(Merge(TileOf(a), TileOf(b), out, c.secondOnTop, 3, 1), S_OK);
    // The expected text describes one row and is joined to itself because both rows of the grid
    // are equal.
    EXPECT_EQ(Show(Read(out).grid), std::string(c.expected) + c.expected) << "second on top: " << c.secondOnTop;
  }
}

// A second stream without bytes counts as a tile with nothing valid, so the first tile comes
// through in either order and its hole at (1, 1) stays a hole. An empty first stream is an error
// instead, as the failure test below shows.
TEST(MergeLERCTile, EmptySecondTileHasNoValidSample) {
  Grid first(3, 3, 7);
  first.SetValid(1, 1, false);
  for (bool secondOnTop : {true, false}) {
    auto out = StreamOf({});
    ASSERT_EQ(Merge(TileOf(first), StreamOf({}), out, secondOnTop, 2, 2), S_OK) << secondOnTop;
    EXPECT_EQ(Show(Read(out).grid), "7 7 7 / 7 - 7 / 7 7 7 / ") << secondOnTop;
  }
}

TEST(MergeLERCTile, FormatWordsAreOnlyComparedWithEachOther) {
  auto a = TileOf(Grid(3, 3, 1));
  auto b = TileOf(Grid(3, 3, 2));
  struct Case {
    const char16_t* in;
    const char16_t* out;
    HRESULT expected;
  } cases[] = {{u"LERC", u"lerc", S_OK}, {u"PNG", u"PNG", S_OK},     {u"anything", u"ANYTHING", S_OK},
               {u"LERC", u"PNG", E_FAIL}, {u"LERC", nullptr, E_FAIL}, {nullptr, nullptr, E_FAIL}};
  // The comparison ignores case and does not look at what the words say: PNG with PNG passes
  // although both streams hold LERC. A null word matches nothing, not even another null.
  for (const auto& c : cases) {
    auto out = StreamOf({});
    EXPECT_EQ(CacheUtils::MergeLERCTile(a, b, out, c.in, c.out, true, 2, 2, PT_FLOAT, 0), c.expected);
  }
}

TEST(MergeLERCTile, EveryPixelType) {
  struct Case {
    rstPixelType type;
    unsigned dt;
    // The values lie near the ends of the integer types, so a detour through a narrower or signed
    // type would change them; 4000000000, for one, does not fit a signed 32-bit integer. The float
    // limits are powers of two, which a float holds exactly, so they can be compared with
    // EXPECT_EQ.
    double low, high;
  } cases[] = {{PT_CHAR, kChar, -100, 100},          {PT_UCHAR, kUChar, 0, 250},
               {PT_SHORT, kShort, -30000, 30000},     {PT_USHORT, kUShort, 0, 65000},
               {PT_LONG, kInt, -2000000000, 2000000000}, {PT_ULONG, kUInt, 0, 4000000000.0},
               {PT_FLOAT, kFloat, -std::ldexp(1.0, 100), std::ldexp(1.0, 100)},
               {PT_DOUBLE, kDouble, -1e300, 1e300}};
  for (const auto& c : cases) {
    Grid a(5, 4, c.low), b(5, 4, c.high);
    for (int x = 0; x < 5; ++x) b.SetValid(x, 0, false);  // the top row shows the first tile
    auto out = StreamOf({});
    ASSERT_EQ(Merge(TileOf(a, c.dt), TileOf(b, c.dt), out, true, 4, 3, c.type), S_OK) << c.type;
    Decoded d = Read(out);
    EXPECT_EQ(d.dt, c.dt) << c.type;
    // Row 0 of the second tile is invalid, so the low value of the first shows there, while row 3
    // takes the high value from the second tile on top.
    EXPECT_EQ(d.grid.at(2, 0), c.low) << c.type;
    EXPECT_EQ(d.grid.at(2, 3), c.high) << c.type;
    // A blob of another type than the call names is refused, not converted.
    const unsigned other = c.dt == kDouble ? kFloat : kDouble;
    EXPECT_EQ(Merge(TileOf(a, other), TileOf(b, c.dt), out, true, 4, 3, c.type), E_INVALIDARG) << c.type;
    // The stream still held the tile merged above, so this also proves that a refused call clears
    // earlier content.
    EXPECT_TRUE(BytesOf(out).empty());
  }
}

// The first size is the width and the second the height, in both functions; a tile of n pixels
// across holds n + 1 samples across.
TEST(MergeLERCTile, SizesAreWidthThenHeightPlusOne) {
  Grid wide(4, 3);  // a 3 × 2 tile
  // Each sample holds its own index, so swapped axes or a wrong row length would show up in the
  // printed rows.
  for (size_t k = 0; k < wide.values.size(); ++k) wide.values[k] = static_cast<double>(k);
  auto out = StreamOf({});
  ASSERT_EQ(Merge(TileOf(wide), StreamOf({}), out, true, 3, 2), S_OK);
  Decoded d = Read(out);
  EXPECT_EQ(d.cols, 4);
  EXPECT_EQ(d.rows, 3);
  EXPECT_EQ(Show(d.grid), "0 1 2 3 / 4 5 6 7 / 8 9 10 11 / ");
  // 2 × 3 pixels would need 3 × 4 samples, but the grid has 4 × 3.
  EXPECT_EQ(Merge(TileOf(wide), StreamOf({}), out, true, 2, 3), E_INVALIDARG) << "transposed";

  Grid tile256(257, 257, 3);
  ASSERT_EQ(Merge(TileOf(tile256), TileOf(tile256), out, false, 256, 256), S_OK);
  EXPECT_EQ(Read(out).cols, 257);
  EXPECT_EQ(Merge(TileOf(Grid(256, 256, 3)), StreamOf({}), out, false, 256, 256), E_INVALIDARG)
      << "256 samples for 256 pixels";
  // Zero and negative sizes are refused, and so is the largest 32-bit value, where adding one for
  // the extra sample would overflow.
  for (LONG bad : {0, -1, 0x7FFFFFFF}) {
    EXPECT_EQ(Merge(TileOf(wide), StreamOf({}), out, true, bad, 2), E_INVALIDARG) << bad;
  }
}

TEST(MergeLERCTile, ToleranceReachesTheEncoder) {
  Grid a(17, 17);
  // The values run from 1000 to 1010.36 in steps of 0.37, so exact storage needs many more bits
  // than a tolerance of 2 does. That makes the size comparison below meaningful.
  for (size_t k = 0; k < a.values.size(); ++k) a.values[k] = 1000 + 0.37 * static_cast<double>(k % 29);
  auto exact = StreamOf({}), rough = StreamOf({});
  ASSERT_EQ(Merge(TileOf(a, kDouble), StreamOf({}), exact, true, 16, 16, PT_DOUBLE, 0), S_OK);
  ASSERT_EQ(Merge(TileOf(a, kDouble), StreamOf({}), rough, true, 16, 16, PT_DOUBLE, 2.0), S_OK);
  EXPECT_LT(BytesOf(rough).size(), BytesOf(exact).size());
  Decoded d = Read(rough);
  // The smaller blob must still keep each sample within the tolerance that was asked for.
  for (size_t k = 0; k < a.values.size(); ++k) ASSERT_NEAR(d.grid.values[k], a.values[k], 2.0) << k;
  EXPECT_EQ(Merge(TileOf(a, kDouble), StreamOf({}), rough, true, 16, 16, PT_DOUBLE, -1), E_INVALIDARG);
}

TEST(MergeLERCTile, FailuresAreReportedAndLeaveTheOutputEmpty) {
  auto good = TileOf(Grid(3, 3, 1));
  struct Case {
    const char* name;
    ComPtr<IMemoryBlobStream> first, second;
    HRESULT expected;
  } cases[] = {
      {"empty first tile", StreamOf({}), good, E_FAIL},
      {"damaged second tile", good, StreamOf({'L', 'e', 'r', 'c', '2', ' ', 3, 0}), E_FAIL},
      {"second tile of another size", good, TileOf(Grid(4, 3, 1)), E_INVALIDARG},
      {"no second stream", good, nullptr, E_POINTER},
  };
  for (const auto& c : cases) {
    auto out = StreamOf({9, 9, 9});
    EXPECT_EQ(Merge(c.first, c.second, out, true, 2, 2), c.expected) << c.name;
    // A missing stream is the exception: the call returns before it touches the output, so the
    // three bytes are still there. The other failures empty it.
    EXPECT_EQ(BytesOf(out).empty(), c.expected != E_POINTER) << c.name;
  }
  EXPECT_EQ(Merge(good, good, nullptr, true, 2, 2), E_POINTER);
  for (CLSID clsid : {CLSID_LercCodec, CLSID_PixelBlock}) {
    // While this object lives, creating the named class fails with the given code, and the merge
    // has to hand that same code back to its caller.
    com::ScopedCreationFailure failure(clsid, E_ACCESSDENIED);
    auto out = StreamOf({9});
    EXPECT_EQ(Merge(good, good, out, true, 2, 2), E_ACCESSDENIED);
    EXPECT_TRUE(BytesOf(out).empty());
  }
}

// An output that is also an input keeps its bytes on failure and gets the new tile on success.
TEST(MergeLERCTile, OutputMayBeAnInput) {
  Grid a(3, 3, 1), b(3, 3, 2);
  b.SetValid(0, 0, false);
  auto expected = StreamOf({});
  ASSERT_EQ(Merge(TileOf(a), TileOf(b), expected, true, 2, 2), S_OK);
  auto first = TileOf(a);
  ASSERT_EQ(Merge(first, TileOf(b), first, true, 2, 2), S_OK);
  // Writing over an input must give the same bytes as writing to a separate stream, so the inputs
  // have to be read before the output is replaced.
  EXPECT_EQ(BytesOf(first), BytesOf(expected));

  auto second = TileOf(b);
  const auto before = BytesOf(second);
  // A 4 × 4 grid does not fit 2 × 2 pixels, so the call fails. A separate output would be emptied
  // here, but this one is also an input and must survive.
  EXPECT_EQ(Merge(TileOf(Grid(4, 4, 1)), second, second, true, 2, 2), E_INVALIDARG);
  EXPECT_EQ(BytesOf(second), before);
}
