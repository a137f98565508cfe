// Clipping encoded tiles to polygons, with and without a base tile.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/com/ClassRegistry.h"
#include "platform/model/raster/Raster.h"
#include "support/TileFixtures.h"
#include "tessik/TileImages.h"

using namespace tilefixtures;

namespace {

// Pixel words are 0xAARRGGBB, so the top byte decides whether a pixel shows: 0xFF is opaque, 0 is
// transparent.
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kClear = 0x00000000;
const kovoCacheExporterMode kMode{};

ComPtr<IGeometry> Envelope(double x0, double y0, double x1, double y1) {
  ComPtr<IEnvelope> e;
  EXPECT_EQ(CreateObject(kEnvelopeClass, &e), S_OK);
  e->PutCoords(x0, y0, x1, y1);
  return ComPtr<IGeometry>(e.Get());
}

// Puts the points of all rings into one collection, so the repeated first point is what marks
// where a ring ends. Four corners become five points. A ring in the list must hold at least one
// point, because front() needs one; an empty list adds nothing and gives an empty polygon.
ComPtr<IGeometry> Polygon(const std::vector<std::vector<WKSPoint>>& rings) {
  ComPtr<IPointCollection> points;
  EXPECT_EQ(CreateObject(kPolygonClass, &points), S_OK);
  for (const auto& ring : rings) {
    std::vector<WKSPoint> closed = ring;
    closed.push_back(ring.front());  // each ring ends on its first point
    points->AddWKSPoints(static_cast<LONG>(closed.size()), closed.data());
  }
  // The points were added through one interface of the polygon object; the clip calls take the
  // geometry interface of that same object.
  return points.As<IGeometry>();
}

// The mask a clip produces, row by row: '#' where the tile shows, '.' where it is clear.
std::string MaskOf(IMemoryBlobStream* out) {
  Pixels p;
  // This text can equal no mask, so a stream that fails to decode fails the comparison and shows
  // up by name in the message.
  if (!Decode(out, &p)) return "undecodable";
  std::string s;
  for (int y = 0; y < p.height; ++y) {
    // Only full opacity counts as shown, so a half-transparent edge pixel would read as '.' and
    // break the expected mask.
    for (int x = 0; x < p.width; ++x) s += (p.at(x, y) >> 24) == 0xFF ? '#' : '.';
    s += '/';
  }
  return s;
}

ComPtr<IMemoryBlobStream> NewStream() { return StreamOf({}); }

// A 16 x 16 tile over (0,0)-(16,16) at resolution 1; the clip keeps the left half.
struct Half {
  ComPtr<IGeometry> tileGeometry = Envelope(0, 0, 16, 16);
  ComPtr<IGeometry> leftHalf = Polygon({{{0, 0}, {8, 0}, {8, 16}, {0, 16}}});
  ComPtr<IGeometry> everything = Envelope(-10, -10, 30, 30);
};

}  // namespace

// One pixel covers one unit, and the first mask row is the top of the tile (y from 3 to 4). A
// pixel is kept when its centre is inside the clip. For the triangle, the bottom row has centres
// at y = 0.5 and keeps x = 0.5, 1.5 and 2.5; the centre (3.5, 0.5) lies on the slanted edge and is
// clear, which gives "###.".
TEST(ClipTile, MaskFollowsSmallPolygons) {
  auto tile = Encode(Solid(4, 4, kRed), Kind::Png32);
  auto tileGeometry = Envelope(0, 0, 4, 4);
  struct Case {
    const char* name;
    ComPtr<IGeometry> clip;
    const char* mask;
  } cases[] = {
      {"left half", Polygon({{{0, 0}, {2, 0}, {2, 4}, {0, 4}}}), "##../##../##../##../"},
      {"triangle", Polygon({{{0, 0}, {4, 0}, {0, 4}}}), "..../#.../##../###./"},
      {"ring with a hole", Polygon({{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}}),
       "####/#..#/#..#/####/"},
      {"envelope", Envelope(1, 0, 3, 2), "..../..../.##./.##./"},
      {"covers the tile", Envelope(-1, -1, 5, 5), "####/####/####/####/"},
      {"misses the tile", Polygon({{{10, 10}, {12, 10}, {12, 12}}}), "..../..../..../..../"},
      {"empty polygon", Polygon({}), "..../..../..../..../"},
      {"huge coordinates", Polygon({{{-1e300, -1e300}, {2, -1e300}, {2, 1e300}, {-1e300, 1e300}}}),
       "##../##../##../##../"},
  };
  for (const auto& c : cases) {
    // A fresh stream for each case, so a mask cannot come from the case before.
    auto out = NewStream();
    ASSERT_EQ(CacheUtils::ClipTile(tile, out, tileGeometry, c.clip, 1.0, u"PNG32", kMode, false), S_OK) << c.name;
    EXPECT_EQ(MaskOf(out), c.mask) << c.name;
  }
  // The caller's geometry is not changed by the clip.
  auto open = Polygon({{{0, 0}, {2, 0}, {2, 4}}});
  // Counted before and after, because a clip working directly on this polygon instead of on its
  // own copy could leave added or removed points behind.
  LONG before = 0, after = 0;
  open.As<IPointCollection>()->get_PointCount(&before);
  auto out = NewStream();
  ASSERT_EQ(CacheUtils::ClipTile(tile, out, tileGeometry, open, 1.0, u"PNG32", kMode, false), S_OK);
  open.As<IPointCollection>()->get_PointCount(&after);
  EXPECT_EQ(before, after);
}

// Without a base: which format comes out, and what the outside holds.
TEST(ClipTile, WithoutBaseChoosesTheOutputByWordAndContent) {
  Half g;
  Pixels translucent = Solid(16, 16, kRed);
  // A single pixel at half opacity, in the corner (0, 0), is the only difference from the opaque
  // tile. It is enough to turn the MIXED output from JPEG into PNG with alpha when the clip covers
  // the whole tile.
  translucent.words[0] = 0x80FF0000;
  auto jpeg = Encode(Solid(16, 16, kRed), Kind::Jpeg);
  auto rgba = Encode(Solid(16, 16, kRed), Kind::Png32);
  auto rgbaTranslucent = Encode(translucent, Kind::Png32);
  auto rgb = Encode(Solid(16, 16, kRed), Kind::Png24);
  enum Out { kJpeg, kPngRgba, kPngRgb, kPngPalette };
  struct Case {
    const char* name;
    const char16_t* word;
    ComPtr<IMemoryBlobStream> tile;
    bool half;  // clip to the left half, else to everything
    bool pngForJpeg;
    Out out;
  } cases[] = {
      {"JPEG", u"JPEG", jpeg, true, false, kJpeg},
      {"JPEG as PNG", u"JPEG", jpeg, true, true, kPngRgba},
      {"MIXED JPEG inside", u"MIXED", jpeg, false, false, kJpeg},
      {"MIXED opaque PNG inside", u"MIXED", rgba, false, false, kJpeg},
      {"MIXED translucent PNG inside", u"mixed", rgbaTranslucent, false, false, kPngRgba},
      {"MIXED JPEG half", u"MIXED", jpeg, true, false, kPngRgba},
      {"MIXED RGB PNG half", u"MIXED", rgb, true, false, kPngRgba},
      {"PNG8", u"PNG8", rgb, true, false, kPngPalette},
      {"PNG24", u"Png24", rgb, true, false, kPngRgb},
      {"PNG32", u"PNG32", rgba, true, false, kPngRgba},
      {"PNG", u"png", rgba, true, false, kPngRgba},
  };
  for (const auto& c : cases) {
    auto out = NewStream();
    ASSERT_EQ(CacheUtils::ClipTile(c.tile, out, g.tileGeometry, c.half ? g.leftHalf : g.everything, 1.0, c.word,
                                   kMode, c.pngForJpeg),
              S_OK)
        << c.name;
    // The numbers are the colour types of the PNG header: 2 is RGB, 3 is a palette, 6 is RGB with
    // alpha.
    switch (c.out) {
      case kJpeg: EXPECT_TRUE(IsJpegBytes(out)) << c.name; break;
      case kPngRgba: EXPECT_EQ(PngColorType(out), 6) << c.name; break;
      case kPngRgb: EXPECT_EQ(PngColorType(out), 2) << c.name; break;
      case kPngPalette: EXPECT_EQ(PngColorType(out), 3) << c.name; break;
    }
    Pixels p;
    ASSERT_TRUE(Decode(out, &p)) << c.name;
    // Column 2 is inside the left half and column 13 outside it. Alpha is forced to opaque here so
    // that only the colour is compared, and the margin of 6 per channel allows for JPEG loss.
    EXPECT_LE(MaxChannelDiff(p.at(2, 8) | 0xFF000000u, kRed), 6) << c.name << ": inside keeps the tile";
    // A clip to everything leaves no outside to look at.
    if (!c.half) continue;
    if (c.out == kJpeg) {
      // JPEG has no alpha, so the cleared half has to appear as a real colour.
      EXPECT_LE(MaxChannelDiff(p.at(13, 8), 0xFFFDFDFD), 6) << c.name << ": outside is the JPEG key colour";
    } else {
      EXPECT_EQ(p.at(13, 8) >> 24, 0u) << c.name << ": outside is transparent";
    }
  }
}

TEST(ClipTile, WithBaseShowsTheBaseOutside) {
  Half g;
  Pixels withHole = Solid(16, 16, kRed);
  // Row 8, column 2: words are stored row by row, so the index is 8 * 16 + 2 = 130.
  withHole.words[8 * 16 + 2] = kClear;  // transparent inside the clip area
  auto tile24 = Encode(withHole, Kind::Png24);
  auto base24 = Encode(Solid(16, 16, kBlue), Kind::Png24);
  auto out = NewStream();
  ASSERT_EQ(CacheUtils::ClipTile(tile24, base24, out, g.tileGeometry, g.leftHalf, 1.0, u"PNG24", kMode), S_OK);
  EXPECT_EQ(PngColorType(out), 2);
  Pixels p;
  ASSERT_TRUE(Decode(out, &p));
  // Exact comparison is possible because PNG24 keeps colours without loss; the JPEG cases below
  // need a margin.
  EXPECT_EQ(p.at(1, 8), kRed);
  EXPECT_EQ(p.at(12, 8), kBlue);
  EXPECT_EQ(p.at(2, 8) >> 24, 0u) << "the tile's key pixel becomes the base key and stays transparent";

  struct Case {
    const char* name;
    const char16_t* word;
    ComPtr<IMemoryBlobStream> tile, base;
    // Whether the output is PNG rather than JPEG. The word alone does not decide it: "JPEG" gives
    // a PNG here when the tile itself is PNG, and "MIXED" does when the base is PNG.
    bool png;
  } cases[] = {
      {"JPEG over JPEG", u"JPEG", Encode(Solid(16, 16, kRed), Kind::Jpeg), Encode(Solid(16, 16, kBlue), Kind::Jpeg),
       false},
      {"JPEG word, PNG tile", u"JPEG", Encode(Solid(16, 16, kRed), Kind::Png32),
       Encode(Solid(16, 16, kBlue), Kind::Jpeg), true},
      {"MIXED, PNG base", u"MIXED", Encode(Solid(16, 16, kRed), Kind::Jpeg), Encode(Solid(16, 16, kBlue), Kind::Png32),
       true},
      {"PNG32", u"PNG32", Encode(Solid(16, 16, kRed), Kind::Png32), Encode(Solid(16, 16, kBlue), Kind::Png32), true},
      {"PNG8", u"PNG8", Encode(Solid(16, 16, kRed), Kind::Png8), Encode(Solid(16, 16, kBlue), Kind::Png8), true},
  };
  for (const auto& c : cases) {
    auto o = NewStream();
    ASSERT_EQ(CacheUtils::ClipTile(c.tile, c.base, o, g.tileGeometry, g.leftHalf, 1.0, c.word, kMode), S_OK) << c.name;
    EXPECT_EQ(IsPngBytes(o), c.png) << c.name;
    Pixels q;
    ASSERT_TRUE(Decode(o, &q)) << c.name;
    // Alpha is part of this comparison, so both halves must also come out opaque: nothing of the
    // cleared area may remain once the base is laid under it.
    EXPECT_LE(MaxChannelDiff(q.at(2, 8), kRed), 6) << c.name;
    EXPECT_LE(MaxChannelDiff(q.at(13, 8), kBlue), 6) << c.name;
  }
}

// The mode is passed through the interface but must have no effect, so two different values have
// to give the same bytes and not merely similar pictures.
TEST(ClipTile, ExporterModeDoesNotChangeTheResult) {
  Half g;
  auto tile = Encode(Solid(16, 16, kRed), Kind::Png32);
  auto a = NewStream(), b = NewStream();
  ASSERT_EQ(CacheUtils::ClipTile(tile, a, g.tileGeometry, g.leftHalf, 1.0, u"PNG32", kovoCacheExporterMode(0), false),
            S_OK);
  ASSERT_EQ(CacheUtils::ClipTile(tile, b, g.tileGeometry, g.leftHalf, 1.0, u"PNG32", kovoCacheExporterMode(7), false),
            S_OK);
  EXPECT_EQ(BytesOf(a), BytesOf(b));
}

TEST(ClipTile, FailuresLeaveTheOutputEmpty) {
  Half g;
  auto tile = Encode(Solid(16, 16, kRed), Kind::Png32);
  // Half the width of the tile, for the case where base and tile do not match in size.
  auto small = Encode(Solid(8, 16, kBlue), Kind::Png32);
  // Begins with the first four bytes of the PNG signature and then breaks off, so it looks like a
  // PNG at first glance but cannot be decoded.
  auto garbage = StreamOf({0x89, 'P', 'N', 'G', 1, 2, 3});
  // Starting from three bytes lets the checks tell an output that was emptied from one that was
  // never touched.
  auto prefilled = [] { return StreamOf({1, 2, 3}); };

  struct NoBase {
    const char* name;
    ComPtr<IMemoryBlobStream> tile;
    const char16_t* word;
    double resolution;
    HRESULT expected;
  } noBase[] = {
      {"unknown word", tile, u"LERC", 1.0, E_INVALIDARG},
      {"damaged PNG", garbage, u"PNG32", 1.0, E_FAIL},
      {"PNG read as JPEG", tile, u"JPEG", 1.0, E_FAIL},
      {"no cell size", tile, u"PNG32", 0.0, E_INVALIDARG},
  };
  for (const auto& c : noBase) {
    auto out = prefilled();
    EXPECT_EQ(CacheUtils::ClipTile(c.tile, out, g.tileGeometry, g.leftHalf, c.resolution, c.word, kMode, false),
              c.expected)
        << c.name;
    // A word that names no format is refused before anything is touched.
    EXPECT_EQ(BytesOf(out).empty(), std::string(c.name) != "unknown word") << c.name;
  }

  // With a base, an unknown word is reported as E_FAIL, while the call without a base answers
  // E_INVALIDARG. In both, the output keeps its three bytes.
  struct WithBase {
    const char* name;
    ComPtr<IMemoryBlobStream> base;
    const char16_t* word;
    HRESULT expected;
  } withBase[] = {
      {"unknown word", tile, u"LERC", E_FAIL},
      {"base of another size", small, u"PNG32", E_INVALIDARG},
      {"damaged base", garbage, u"PNG24", E_FAIL},
  };
  for (const auto& c : withBase) {
    auto out = prefilled();
    HRESULT hr = CacheUtils::ClipTile(tile, c.base, out, g.tileGeometry, g.leftHalf, 1.0, c.word, kMode);
    EXPECT_EQ(hr, c.expected) << c.name;
    EXPECT_EQ(BytesOf(out).empty(), std::string(c.name) != "unknown word") << c.name;
  }
  // A missing tile geometry is reported as a pointer error before any of the other results matter.
  auto out = NewStream();
  EXPECT_EQ(CacheUtils::ClipTile(tile, out, nullptr, g.leftHalf, 1.0, u"PNG32", kMode, false), E_POINTER);
}

TEST(ClipTile, OutputMayBeTheTile) {
  Half g;
  auto expected = NewStream();
  ASSERT_EQ(CacheUtils::ClipTile(Encode(Solid(16, 16, kRed), Kind::Png32), expected, g.tileGeometry, g.leftHalf, 1.0,
                                 u"PNG32", kMode, false),
            S_OK);
  // Encoded again from the same picture, so this run starts from the same input as the one above.
  // The bytes can match only if the tile is read before the output replaces it.
  auto tile = Encode(Solid(16, 16, kRed), Kind::Png32);
  ASSERT_EQ(CacheUtils::ClipTile(tile, tile, g.tileGeometry, g.leftHalf, 1.0, u"PNG32", kMode, false), S_OK);
  EXPECT_EQ(BytesOf(tile), BytesOf(expected));
}

// The tile as output keeps its bytes when the clipped tile cannot be written whole (it does not
// fit the stream's fixed memory: the base shows outside).
TEST(ClipTile, TheTileAsOutputKeepsItsBytesWhenTheNewTileCannotBeWritten) {
  Half g;
  for (auto [word, kind] : {std::pair{u"PNG32", Kind::Png32}, std::pair{u"PNG24", Kind::Png24}}) {
    SCOPED_TRACE(kind == Kind::Png32 ? "PNG32" : "PNG24");
    // Declared before the stream, so it is destroyed after it; the stream stands on this memory.
    std::vector<uint8_t> memory;
    auto tile = FixedCopy(Encode(Solid(16, 16, kRed), kind), memory);
    ASSERT_TRUE(tile);
    const auto before = BytesOf(tile);
    // The solid red tile compresses to few bytes, and those bytes are all the room there is. The
    // noise base shows in the right half and hardly compresses, so the new tile needs more room
    // than the old one had.
    EXPECT_TRUE(FAILED(CacheUtils::ClipTile(tile, Encode(Noise(16, 16), kind), tile, g.tileGeometry, g.leftHalf, 1.0,
                                            word, kMode)));
    EXPECT_EQ(BytesOf(tile), before);
  }
}

TEST(ClipTile, MaskObjectsThatCannotBeMadeAreReported) {
  Half g;
  auto tile = Encode(Solid(16, 16, kRed), Kind::Png24);
  for (CLSID clsid : {CLSID_FunctionRaster, CLSID_ClipFunction, CLSID_RasterProps}) {
    // Lasts for one pass of the loop, so one class at a time is refused. The code it is given must
    // come back unchanged from both forms of ClipTile.
    com::ScopedCreationFailure failure(clsid, E_ACCESSDENIED);
    auto out = StreamOf({5});
    EXPECT_EQ(CacheUtils::ClipTile(tile, out, g.tileGeometry, g.leftHalf, 1.0, u"PNG24", kMode, false), E_ACCESSDENIED);
    EXPECT_TRUE(BytesOf(out).empty());
    // The tile serves as its own base: sizes and formats match, which leaves the refused object as
    // the only reason to fail.
    EXPECT_EQ(CacheUtils::ClipTile(tile, tile, out, g.tileGeometry, g.leftHalf, 1.0, u"PNG24", kMode), E_ACCESSDENIED);
  }
}

TEST(ClipTile, ClipGeometryInAnotherSpatialReferenceIsProjected) {
  ComPtr<ISpatialReferenceFactory> factory;
  ASSERT_EQ(CreateObject(kSpatialReferenceEnvironmentClass, &factory), S_OK);
  ComPtr<ISpatialReference> mercator, geographic;
  // 3857 is Web Mercator in metres and 4326 is longitude and latitude in degrees. Taken as metres,
  // the clip polygon would be 1.79 wide and 5 high and would miss the first cell centre at 50 km,
  // so the mask shows that projection took place.
  ASSERT_EQ(factory->CreateSpatialReference(3857, &mercator), S_OK);
  ASSERT_EQ(factory->CreateSpatialReference(4326, &geographic), S_OK);
  auto tileGeometry = Envelope(0, 0, 400000, 400000);  // 4 x 4 cells of 100 km
  tileGeometry->putref_SpatialReference(mercator);
  // Longitudes 0 to 1.79 degrees: up to about 199 km east, so the two left columns.
  auto clip = Polygon({{{0, 0}, {1.79, 0}, {1.79, 5}, {0, 5}}});
  clip->putref_SpatialReference(geographic);
  auto tile = Encode(Solid(4, 4, kRed), Kind::Png32);
  auto out = NewStream();
  // 400000 / 100000 gives the 4 cells of the tile's width. The clip's edge at about 199 km lies
  // between the centres of columns 1 and 2, at 150 and 250 km, and 5 degrees north is beyond the
  // tile's top.
  ASSERT_EQ(CacheUtils::ClipTile(tile, out, tileGeometry, clip, 100000.0, u"PNG32", kMode, false), S_OK);
  EXPECT_EQ(MaskOf(out), "##../##../##../##../");
}
