// Exploded tiles: tile paths, PutTileData's states and attributes, the adjusted reads, ReadTile
// and Mask, the public attribute operations.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cooker/support/TileCooker.h"
#include "platform/basekit/File.h"
#include "platform/drawkit/FileAttributes.h"
#include "platform/encodekit/JpgIO.h"
#include "platform/encodekit/PngIO.h"
#include "platform/model/raster/RasterCache.h"
#include "platform/win/FileApi.h"
#include "platform/win/Time.h"
#include "support/TempFolder.h"

using cookertest::Bytes;
using cookertest::ExplodedCooker;
using cookertest::TakeBytes;
using cookertest::TileCookerObject;
using tessiktest::TempFolder;

namespace {

// Puts tiles into temporary caches and checks what reaches the disk: the path, the bytes, and the
// attributes kept as extended attributes of the tile file. The ExplodedTiles tests share one tile
// address and a fixed clock, so expiry is written as kNow plus or minus days. Seed puts a tile and
// then sets its attributes directly, Put runs the write under test, and FileBytes, FailureCount
// and RawAttribute read the file back. The remaining tests build their own cookers for paths,
// masks, the stream and the raster dataset.
constexpr double kNow = 47000.5;  // 2028-09-04 12:00 UTC
// All bits set is a NaN, which compares unequal even to itself, so it has to be recognised with
// isnan and never with ==.
const double kNoExpiry = std::bit_cast<double>(~uint64_t{0});

SYSTEMTIME NowUtc() {
  SYSTEMTIME t{};
  VariantTimeToSystemTime(kNow, &t);
  return t;
}

// A w x h tile of one colour, encoded by the coder.
std::string EncodedTile(ImageIO& coder, LONG w, LONG h, uint32_t pixel) {
  QzBitmap bitmap;
  bitmap.Create(w, h, 32);
  // One value fills the whole bitmap, which lets a test look at a single pixel or mask byte after
  // decoding.
  for (LONG i = 0; i < w * h; ++i) bitmap.GetPixels()[i] = pixel;
  coder.SetSurface(&bitmap);
  std::string out;
  ImageIOStringSink sink(&out);
  EXPECT_EQ(kImageIOSuccess, coder.Save(&sink));
  return out;
}

// Tests encode the same colour again to get the expected bytes, which relies on the coder giving
// equal output for equal input.
std::string PngTile(uint32_t pixel = 0xFF336699) {
  PngIO png(0, 128);
  return EncodedTile(png, 16, 16, pixel);
}
std::string JpegTile() {
  JpgIO jpg(75, false, false);
  return EncodedTile(jpg, 16, 16, 0xFF808080);
}

// The raw bytes of one attribute of a file ("" and false when it has none).
bool RawAttribute(const std::string& path, const std::string& name, std::string* value) {
  // Room for the values stored here, the longest being the 17-byte digest. A value over 64 bytes
  // makes getxattr fail, and it would then be reported as absent.
  char buffer[64];
  const ssize_t n = getxattr(path.c_str(), ("user." + name).c_str(), buffer, sizeof buffer);
  if (n < 0) return false;
  value->assign(buffer, static_cast<size_t>(n));
  return true;
}

// The names in a folder, hidden ones included.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  // Names come in the order the cursor finds them, so callers compare folders that should hold a
  // single file.
  DirectoryCursor c(String::FromUtf8(folder).c_str());
  while (c.Next())
    if (c.GetName() != u"." && c.GetName() != u"..") names.push_back(c.GetName().ToUtf8());
  return names;
}

// A PNG whose header declares a width far beyond the decoders' limits (its checksum put right).
std::string OversizedPng(std::string png) {
  // The width is a big-endian number at bytes 16 to 19, after the 8-byte signature and the length
  // and type of the header chunk: 0x00004e20 is 20000.
  png[16] = png[17] = 0;  // 20000 pixels wide
  png[18] = 0x4e;
  png[19] = 0x20;
  uint32_t crc = 0xFFFFFFFFu;
  // The checksum covers the chunk's type and its 13 data bytes, so bytes 12 to 28, and is stored
  // at 29 to 32. With a wrong one the file would count as damaged rather than as too large, and
  // ReadTile treats those two differently.
  for (size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<uint8_t>(png[i]);
    // The term 0 - (crc & 1) is all ones or zero, so the polynomial is applied only when the bit
    // shifted out is set.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  // Highest byte first: the shifts are 24, 16, 8 and 0.
  for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<char>(crc >> (24 - 8 * k));
  return png;
}

// Gives the value's bytes as they lie in memory, the form in which the attributes are stored.
template <class T>
std::string Raw(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Every test here works on an exploded cache in a fresh folder with a fixed "now".
class ExplodedTiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // FAIL in SetUp keeps the test body from running, so a file system without these attributes
    // gives this one message instead of many misleading failures.
    if (!WGX::FileAttributesSupported(dir.Path().c_str())) FAIL() << "no user extended attributes here";
    cooker = ExplodedCooker(dir);
  }
  // The defaults name the tile that Put writes: 26 is 0x1a and 47 is 0x2f, which gives
  // L03/R0000001a/C0000002f.png.
  std::string TilePath(const std::string& ext = "png", int level = 3, int row = 0x1a, int column = 0x2f) const {
    char name[64];
    std::snprintf(name, sizeof name, "cache/_alllayers/L%02d/R%08x/C%08x.%s", level, row, column, ext.c_str());
    return dir.Utf8(name);
  }
  // Puts the bytes as tile (3, 26, 47).
  HRESULT Put(const std::string& bytes, double expiry, kovoTileState state, SAFEARRAY* digest = nullptr) {
    Bytes data(bytes);
    return cooker->PutTileData(nullptr, 3, 26, 47, data.address(), expiry, state, digest);
  }
  // A tile file whose attributes are set directly.
  void Seed(const std::string& ext, double expiry, kovoTileState state, ULONG failures) {
    // The attributes need a file to sit on, so a tile is put first. It must not meet a fresh
    // normal tile, since the put would then answer S_FALSE and the seeding would stop here.
    ASSERT_EQ(S_OK, Put("old tile", kNoExpiry, kovoTileStateNormal));
    if (ext != "png") {
      ASSERT_TRUE(File::Move(String::FromUtf8(TilePath("png")), String::FromUtf8(TilePath(ext)), false));
    }
    // Written past PutTileData, so state, expiry and count can be combined freely, even in ways
    // that would take many puts to reach.
    cooker->WriteTileAttributes(String::FromUtf8(TilePath(ext)).c_str(), expiry, state, nullptr, failures);
  }
  ULONG FailureCount(const std::string& ext = "png") {
    // A read leaves the variable alone when the attribute is missing, so a tile without a count
    // reports 0.
    ULONG n = 0;
    cooker->ReadTileAttributes(String::FromUtf8(TilePath(ext)).c_str(), nullptr, nullptr, nullptr, &n);
    return n;
  }
  std::string FileBytes(const std::string& path) {
    std::string bytes;
    File::ReadWhole(String::FromUtf8(path).c_str(), &bytes);
    return bytes;
  }

  TempFolder dir;
  // Members are destroyed in reverse order: the cooker goes first, then the clock, then the folder
  // they worked in.
  platform::ScopedFixedClock clock{NowUtc()};
  ComPtr<TileCookerObject> cooker;
};

// ---- tile paths

struct PathCase {
  const char16_t* format;
  // Decides the extension for MIXED, where true gives .png and false gives .jpg; the JPEG, raw and
  // LERC rows show that a fixed format keeps its own.
  bool png;
  bool band;
  kovoMapCacheStorageFormat storage;
  bool localCaching, staging;
  const char* root;  // "live" or "staging"
  // Starts at the level folder. Below the staging root there is no layer folder in between, unlike
  // below the live root.
  const char* tail;
};

TEST(TilePaths, FormatsBandsAndStagingRoots) {
  TempFolder dir;
  const PathCase cases[] = {
      {u"PNG8", true, false, kovoMapCacheStorageModeExploded, false, false, "live", "L03/R0000001a/C0000002f.png"},
      {u"JPEG", true, false, kovoMapCacheStorageModeExploded, false, false, "live", "L03/R0000001a/C0000002f.jpg"},
      {u"raw", true, false, kovoMapCacheStorageModeExploded, false, false, "live", "L03/R0000001a/C0000002f.raw"},
      {u"LERC", true, false, kovoMapCacheStorageModeExploded, false, false, "live", "L03/R0000001a/C0000002f.lerc"},
      {u"lerc2d", true, false, kovoMapCacheStorageModeExploded, false, false, "live", "L03/R0000001a/C0000002f.lerc"},
      {u"JPEGPNG", true, false, kovoMapCacheStorageModeExploded, false, false, "live", "L03/R0000001a/C0000002f.png"},
      {u"PNG", true, false, kovoMapCacheStorageModeExploded, false, false, "live", "L03/R0000001a/C0000002f.png"},
      {u"MIXED", true, false, kovoMapCacheStorageModeExploded, false, false, "live", "L03/R0000001a/C0000002f.png"},
      {u"MIXED", false, false, kovoMapCacheStorageModeExploded, false, false, "live", "L03/R0000001a/C0000002f.jpg"},
      {u"PNG8", true, true, kovoMapCacheStorageModeExploded, false, false, "live", "L03/Band02/R0000001a/C0000002f.png"},
      // Staging only for a cache that is not exploded and with local caching on.
      {u"PNG8", true, false, kovoMapCacheStorageModeExploded, true, true, "live", "L03/R0000001a/C0000002f.png"},
      {u"PNG8", true, false, kovoMapCacheStorageModeCompact, false, true, "live", "L03/R0000001a/C0000002f.png"},
      {u"PNG8", true, false, kovoMapCacheStorageModeCompact, true, true, "staging", "L03/R0000001a/C0000002f.png"},
      {u"PNG8", true, false, kovoMapCacheStorageModeCompactV2, true, true, "staging", "L03/R0000001a/C0000002f.png"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(String(c.format).ToUtf8() + " " + c.tail);
    auto cooker = ExplodedCooker(dir, c.format);
    cooker->M().m_storageFormat = c.storage;
    cooker->M().m_localCaching = c.localCaching;
    cooker->PutLocalStagingPath(dir.Path("staging").c_str());
    // The fourth argument is false so that the folders are made. The last one is the band number,
    // which appears as "Band02" only in the row that has band set.
    const String path = cooker->GetTileFile(3, 26, 47, false, c.png, c.staging, c.band, 2);
    const std::string root = std::string(c.root) == "live" ? "cache/_alllayers/" : "staging/";
    EXPECT_EQ(dir.Utf8(root + c.tail), path.ToUtf8());
    // The folders above the file are made.
    EXPECT_TRUE(File::IsDirectory(FileSystemPath(path).GetPath(false).c_str()));
  }
}

TEST(TilePaths, NoCreateMakesOnlyTheBandFolder) {
  TempFolder dir;
  auto cooker = ExplodedCooker(dir);
  EXPECT_EQ(dir.Utf8("cache/_alllayers/L05/R00000000/C00000001.png"),
            cooker->GetTileFile(5, 0, 1, true, true, false, false, 0).ToUtf8());
  // With creation off, working out a path must leave no trace, so that looking up a tile does not
  // fill the cache with empty folders.
  EXPECT_FALSE(dir.Has("cache/_alllayers/L05"));
  cooker->GetTileFile(5, 0, 1, true, true, false, true, 0);
  EXPECT_FALSE(dir.Has("cache/_alllayers/L05/Band00"));  // its level folder is missing: nothing made
  CreateDirectoryW(dir.Path("cache/_alllayers/L05").c_str(), nullptr);
  cooker->GetTileFile(5, 0, 1, true, true, false, true, 0);
  EXPECT_TRUE(dir.Has("cache/_alllayers/L05/Band00"));
  EXPECT_FALSE(dir.Has("cache/_alllayers/L05/Band00/R00000000"));
}

// A lock's name joins row and column in one file directly in the level folder, without a row
// folder. The path is only worked out here: creation, when allowed, stops at the level folder and
// leaves the lock file itself to others.
TEST(TilePaths, CompactLockPath) {
  TempFolder dir;
  auto cooker = ExplodedCooker(dir);
  cooker->PutLocalStagingPath(dir.Path("staging").c_str());
  // Staging asked: the staging folder whatever the storage and local caching.
  EXPECT_EQ(dir.Utf8("staging/L03/R0000001aC0000002f.lock"), cooker->GetCompactTileLock(3, 26, 47, true, true).ToUtf8());
  EXPECT_FALSE(dir.Has("staging"));
  EXPECT_EQ(dir.Utf8("cache/_alllayers/L03/R0000001aC0000002f.lock"),
            cooker->GetCompactTileLock(3, 26, 47, false, false).ToUtf8());
  EXPECT_TRUE(dir.Has("cache/_alllayers/L03"));
  EXPECT_FALSE(dir.Has("cache/_alllayers/L03/R0000001aC0000002f.lock"));
}

// Without a root the answer must be empty. A path beginning at the level folder would be relative
// and would land in the working directory.
TEST(TilePaths, NothingBelowAnUnsetRoot) {
  TempFolder dir;
  auto cooker = ExplodedCooker(dir);
  cooker->M().m_currentLayerFolder = nullptr;
  EXPECT_TRUE(cooker->GetTileFile(3, 26, 47, false, true, false, false, 0).IsEmpty());
  EXPECT_TRUE(cooker->GetCompactTileLock(3, 26, 47, false, false).IsEmpty());
  // Staging asked with no staging folder set.
  EXPECT_TRUE(cooker->GetCompactTileLock(3, 26, 47, false, true).IsEmpty());
  EXPECT_FALSE(dir.Has("L03"));
}

// ---- PutTileData

TEST_F(ExplodedTiles, PutTileTwiceOverwrites) {
  Bytes first(PngTile(0xFF112233)), second(PngTile(0xFF445566));
  ASSERT_EQ(S_OK, cooker->PutTile(nullptr, 3, 26, 47, first.address()));
  // PutTile takes no expiry, and a tile put this way does not hold off the next one: the second
  // call answers S_OK, not S_FALSE.
  ASSERT_EQ(S_OK, cooker->PutTile(nullptr, 3, 26, 47, second.address()));
  EXPECT_EQ(PngTile(0xFF445566), FileBytes(TilePath()));
  // Nothing but the tile in its folder: the hidden file it was written to is gone.
  // Nothing but the tile in its folder: the hidden file it was written to is gone.
  EXPECT_EQ(std::vector<std::string>{"C0000002f.png"}, Entries(dir.Utf8("cache/_alllayers/L03/R0000001a")));
}

struct StateCase {
  const char* name;
  bool exists;
  double expiry;  // of the tile there, days from now (NaN: none)
  kovoTileState oldState;
  // The failure count stored with the tile that is already there.
  ULONG oldCount;
  kovoTileState newState;
  // S_OK means that the new bytes were written, S_FALSE that the old tile was kept.
  HRESULT hr;
  ULONG count;
};

// In these cases a tile is kept only when it is normal and its expiry lies ahead. The count rises
// only when a failure replaces a failure, so 50 becomes 51 and 51 stays; other replacements carry
// the old count over, and a first tile starts at 0 even when it is a failure.
TEST_F(ExplodedTiles, FreshnessAndFailureCounts) {
  const double none = std::nan("");
  const StateCase cases[] = {
      {"new tile", false, 0, kovoTileStateNormal, 0, kovoTileStateFailed, S_OK, 0},
      {"fresh normal tile kept", true, 1, kovoTileStateNormal, 0, kovoTileStateNormal, S_FALSE, 0},
      {"expired tile replaced", true, -1, kovoTileStateNormal, 0, kovoTileStateNormal, S_OK, 0},
      {"no expiry replaced", true, none, kovoTileStateNormal, 7, kovoTileStateNormal, S_OK, 7},
      {"fresh failed tile replaced", true, 1, kovoTileStateFailed, 0, kovoTileStateFailed, S_OK, 1},
      {"failure over failure", true, -1, kovoTileStateFailed, 50, kovoTileStateFailed, S_OK, 51},
      {"count stops at 51", true, -1, kovoTileStateFailed, 51, kovoTileStateFailed, S_OK, 51},
      {"success keeps the count", true, -1, kovoTileStateFailed, 5, kovoTileStateNormal, S_OK, 5},
      {"failure over a normal tile", true, -1, kovoTileStateNormal, 3, kovoTileStateFailed, S_OK, 3},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may leave a fresh normal tile, which would make the put inside Seed answer
    // S_FALSE. Deleting the file also drops its attributes.
    DeleteFileW(String::FromUtf8(TilePath()).c_str());
    if (c.exists) Seed("png", std::isnan(c.expiry) ? kNoExpiry : kNow + c.expiry, c.oldState, c.oldCount);
    EXPECT_EQ(c.hr, Put("new tile", kNow + 1, c.newState));
    EXPECT_EQ(c.hr == S_OK ? "new tile" : "old tile", FileBytes(TilePath()));
    EXPECT_EQ(c.count, FailureCount());
  }
}

TEST_F(ExplodedTiles, ThreeFailuresCountThree) {
  // A failed tile has to be there first. Starting from nothing, the first failure would count 0
  // and three puts would reach only 2.
  Seed("png", kNow - 1, kovoTileStateFailed, 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(S_OK, Put("failed", kNow - 1, kovoTileStateFailed));
  EXPECT_EQ(3u, FailureCount());
}

TEST_F(ExplodedTiles, AttributeBytesAsStored) {
  std::string digest17(17, '\0');
  for (int i = 0; i < 17; ++i) digest17[i] = static_cast<char>(i + 1);
  // A digest is stored only when it is an array of exactly 17 bytes; otherwise 17 zeros take its
  // place and the put still succeeds. The last row has 68 bytes as 17 four-byte elements, so its
  // length is right and just the element type is wrong.
  struct Case {
    const char* name;
    std::string digestBytes;
    VARTYPE vt;
    std::string stored;
  } cases[] = {
      {"17 bytes", digest17, VT_UI1, digest17},
      {"16 bytes", std::string(16, '\x7f'), VT_UI1, std::string(17, '\0')},
      {"18 bytes", std::string(18, '\x7f'), VT_UI1, std::string(17, '\0')},
      {"not bytes", std::string(68, '\x7f'), VT_I4, std::string(17, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes digest(c.digestBytes, c.vt);
    // The expiry is already past and the state is failed, so each case can replace the tile of the
    // one before.
    ASSERT_EQ(S_OK, Put("tile", kNow - 0.5, kovoTileStateFailed, digest.get()));
    std::string value;
    ASSERT_TRUE(RawAttribute(TilePath(), "ExpiryDateTime", &value));
    EXPECT_EQ(Raw(kNow - 0.5), value);
    ASSERT_TRUE(RawAttribute(TilePath(), "TileState", &value));
    EXPECT_EQ(Raw(int32_t{2}), value);
    ASSERT_TRUE(RawAttribute(TilePath(), "Digest", &value));
    EXPECT_EQ(c.stored, value);
    ASSERT_TRUE(RawAttribute(TilePath(), "FailureCnt", &value));
    // Just the size is compared, because the count itself grows from case to case as one failure
    // replaces another.
    EXPECT_EQ(4u, value.size());
  }
  // No digest at all: 17 zeros too.
  ASSERT_EQ(S_OK, Put("tile", kNow - 0.5, kovoTileStateNormal, nullptr));
  std::string value;
  ASSERT_TRUE(RawAttribute(TilePath(), "Digest", &value));
  EXPECT_EQ(std::string(17, '\0'), value);
}

TEST_F(ExplodedTiles, RefusedData) {
  EXPECT_EQ(E_POINTER, cooker->PutTileData(nullptr, 3, 26, 47, nullptr, kNow, kovoTileStateNormal, nullptr));
  // A valid address that holds no array is refused like a null address.
  SAFEARRAY* none = nullptr;
  EXPECT_EQ(E_POINTER, cooker->PutTileData(nullptr, 3, 26, 47, &none, kNow, kovoTileStateNormal, nullptr));
  Bytes words(std::string(8, 'x'), VT_I4);
  EXPECT_EQ(E_INVALIDARG, cooker->PutTileData(nullptr, 3, 26, 47, words.address(), kNow, kovoTileStateNormal, nullptr));
  // The arguments are checked before any path is made, so a refused call leaves no level folder
  // behind.
  EXPECT_FALSE(dir.Has("cache/_alllayers/L03"));

  // Not written: a layer without a folder, a cache that is not exploded.
  ComPtr<ILayer> layer;
  ASSERT_EQ(S_OK, CreateObject(kFeatureLayerClass, &layer));
  Bytes tile(std::string("tile"));
  // The layer was never registered, so it has no folder. That is answered with S_FALSE, as nothing
  // written, and not as an error.
  EXPECT_EQ(S_FALSE, cooker->PutTileData(layer, 3, 26, 47, tile.address(), kNow, kovoTileStateNormal, nullptr));
  cooker->M().m_storageFormat = kovoMapCacheStorageModeCompactV2;
  EXPECT_EQ(S_FALSE, cooker->PutTileData(nullptr, 3, 26, 47, tile.address(), kNow, kovoTileStateNormal, nullptr));
  EXPECT_FALSE(dir.Has("cache/_alllayers/L03"));

  // The layer folder gone: E_FAIL, nothing made in its place.
  cooker->M().m_storageFormat = kovoMapCacheStorageModeExploded;
  // The inner folder goes first, then the one around it; no tile was written above, so both are
  // empty at this point.
  File::DeleteDirectory(dir.Path("cache/_alllayers").c_str());
  File::DeleteDirectory(dir.Path("cache").c_str());
  EXPECT_EQ(E_FAIL, cooker->PutTileData(nullptr, 3, 26, 47, tile.address(), kNow, kovoTileStateNormal, nullptr));
  EXPECT_FALSE(dir.Has("cache"));
}

TEST_F(ExplodedTiles, FailedMoveKeepsTheOldTileAndItsAttributes) {
  Seed("png", kNow - 1, kovoTileStateFailed, 4);
  {
    // The new bytes go to a hidden file that is then moved onto the tile's path, so failing this
    // move stops the put at its last step.
    platform::ScopedFileFailure fail(platform::FileOp::Move, String::FromUtf8(TilePath()).c_str(), 1, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(FAILED(Put("new tile", kNow + 1, kovoTileStateFailed)));
  }
  EXPECT_EQ("old tile", FileBytes(TilePath()));
  // A failure over this failed tile would have made the count 5. It is still 4, so the count
  // changes only together with the bytes.
  EXPECT_EQ(4u, FailureCount());
  // The hidden file must be removed on failure too, or each failed put would leave one behind.
  EXPECT_EQ(std::vector<std::string>{"C0000002f.png"}, Entries(dir.Utf8("cache/_alllayers/L03/R0000001a")));
}

TEST_F(ExplodedTiles, MixedTilesChangeExtension) {
  cooker->put_Format(u"MIXED");
  ASSERT_TRUE(cooker->M().m_isMixed);
  // JPEG bytes over a ".png" tile: the ".jpg" comes, then the ".png" goes.
  ASSERT_EQ(S_OK, Put(PngTile(), kNow - 1, kovoTileStateNormal));
  // Under MIXED the bytes choose the extension. The expiry in the past lets this put replace the
  // tile before it, which freshness would otherwise prevent.
  ASSERT_EQ(S_OK, Put(JpegTile(), kNow - 1, kovoTileStateNormal));
  EXPECT_FALSE(File::Exists(String::FromUtf8(TilePath("png")).c_str()));
  EXPECT_EQ(JpegTile(), FileBytes(TilePath("jpg")));
  // Fewer than four bytes are no PNG.
  ASSERT_EQ(S_OK, Put("\x89P", kNow - 1, kovoTileStateNormal));
  // The escape ends at P, which is no hex digit, so the tile is two bytes long: 0x89 and 'P'. Too
  // short to be told as a PNG, it goes under .jpg.
  EXPECT_EQ("\x89P", FileBytes(TilePath("jpg")));
  // A fresh tile under the other extension is kept, whatever the new bytes are.
  ASSERT_EQ(S_OK, Put(PngTile(), kNow + 1, kovoTileStateNormal));
  EXPECT_FALSE(File::Exists(String::FromUtf8(TilePath("jpg")).c_str()));
  // The freshness check has to look under both extensions. Looking only for .jpg would find
  // nothing, and the two files would then stand for one tile.
  EXPECT_EQ(S_FALSE, Put(JpegTile(), kNow + 1, kovoTileStateNormal));
  EXPECT_EQ(PngTile(), FileBytes(TilePath("png")));
  EXPECT_FALSE(File::Exists(String::FromUtf8(TilePath("jpg")).c_str()));
}

// ---- attribute reads

TEST_F(ExplodedTiles, AdjustedReadsOfFailedTiles) {
  const String path = String::FromUtf8(TilePath());
  // A count of 50 is read as stored. At 51 the tile is reported as missing with a digest of 0xff
  // bytes, and the expiry comes out one day from now: an expiry 3 days past reads as 1 day past,
  // one 5 days ahead as 1 day ahead, and no expiry also as 1 day ahead.
  struct Case {
    ULONG count;
    double expiry;
    kovoTileState state;
    double expiryRead;
    std::string digest;
  } cases[] = {
      {50, kNow - 3, kovoTileStateFailed, kNow - 3, std::string(17, '\x05')},
      {51, kNow - 3, kovoTileStateMissing, kNow - 1, std::string(17, '\xff')},
      {51, kNow + 5, kovoTileStateMissing, kNow + 1, std::string(17, '\xff')},
      {51, kNoExpiry, kovoTileStateMissing, kNow + 1, std::string(17, '\xff')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // Seeding over the previous case works even when its expiry lies ahead, because a failed tile
    // is replaced whether fresh or not.
    Seed("png", c.expiry, kovoTileStateFailed, c.count);
    Bytes digest(std::string(17, '\x05'));
    // Seed stores no digest, so the attributes are written again with one that can be told from
    // both the zeros and the 0xff bytes.
    cooker->WriteTileAttributes(path.c_str(), c.expiry, kovoTileStateFailed, digest.get(), c.count);
    double expiry = 0;
    kovoTileState state = kovoTileStateNormal;
    SAFEARRAY* read = nullptr;
    cooker->ReadAdjustedTileAttributes(path.c_str(), &expiry, &state, &read);
    if (std::isnan(c.expiryRead)) {
      EXPECT_TRUE(std::isnan(expiry));
    } else {
      // The adjusted expiry is computed from the clock; 1e-6 of a day is about 0.09 seconds.
      EXPECT_NEAR(c.expiryRead, expiry, 1e-6);
    }
    EXPECT_EQ(c.state, state);
    EXPECT_EQ(c.digest, TakeBytes(read));
    // Stored values stay as they were.
    EXPECT_EQ(c.count, FailureCount());
  }
  // Only a digest asked: nothing is read.
  SAFEARRAY* untouched = reinterpret_cast<SAFEARRAY*>(0x1);
  cooker->ReadAdjustedTileAttributes(path.c_str(), nullptr, nullptr, &untouched);
  cooker->ReadTileAttributes(path.c_str(), nullptr, nullptr, &untouched, nullptr);
  // The value 1 is no real array and is never followed. It just shows that neither read wrote to
  // the pointer.
  EXPECT_EQ(reinterpret_cast<SAFEARRAY*>(0x1), untouched);
}

TEST_F(ExplodedTiles, ReadsKeepWhatTheFileLacks) {
  const String path = String::FromUtf8(TilePath());
  Seed("png", kNow, kovoTileStateNormal, 0xFFFFFFFFu);
  // Success here also proves that Seed had stored the count, so the read below meets a file that
  // lacks just this one attribute.
  ASSERT_EQ(0, removexattr(TilePath().c_str(), "user.FailureCnt"));
  double expiry = 0;
  kovoTileState state = kovoTileStateMissing;
  ULONG count = 99;
  cooker->ReadTileAttributes(path.c_str(), &expiry, &state, nullptr, &count);
  EXPECT_EQ(kNow, expiry);
  EXPECT_EQ(kovoTileStateNormal, state);
  // The start values differ from the stored ones, so expiry and state show that they were read and
  // 99 shows that the count was not. Callers therefore have to set a default before they read.
  EXPECT_EQ(99u, count);
}

TEST_F(ExplodedTiles, PublicAttributeOperations) {
  Seed("png", kNow - 1, kovoTileStateFailed, 9);
  Bytes digest(std::string(17, '\x2a'));
  // This overload takes the tile's address and finds the file itself, while the one used by Seed
  // takes a path.
  EXPECT_EQ(S_OK, cooker->WriteTileAttributes(3, 26, 47, kNow + 2, kovoTileStateNormal, digest.get()));
  double expiry = 0;
  kovoTileState state = kovoTileStateFailed;
  SAFEARRAY* read = nullptr;
  EXPECT_EQ(S_OK, cooker->ReadTileAttributes(3, 26, 47, &expiry, &state, &read));
  EXPECT_EQ(kNow + 2, expiry);
  EXPECT_EQ(kovoTileStateNormal, state);
  EXPECT_EQ(std::string(17, '\x2a'), TakeBytes(read));
  EXPECT_EQ(9u, FailureCount());  // the public write leaves the count alone
  // A tile that is not there: nothing read, nothing made.
  expiry = 1;
  // Column 48 has no file. The answer is still S_OK, so a caller can tell this only from its
  // values being unchanged.
  EXPECT_EQ(S_OK, cooker->ReadTileAttributes(3, 26, 48, &expiry, &state, nullptr));
  EXPECT_EQ(1, expiry);
  EXPECT_EQ(S_OK, cooker->WriteTileAttributes(4, 0, 0, kNow, kovoTileStateNormal, nullptr));
  EXPECT_FALSE(dir.Has("cache/_alllayers/L04"));

  // MIXED: the ".jpg" tile when there is no ".png".
  cooker->put_Format(u"MIXED");
  // Extended attributes belong to the file and survive the rename, so the expiry written above can
  // be read through the new name.
  ASSERT_TRUE(File::Move(String::FromUtf8(TilePath("png")), String::FromUtf8(TilePath("jpg")), false));
  EXPECT_EQ(S_OK, cooker->ReadTileAttributes(3, 26, 47, &expiry, nullptr, nullptr));
  EXPECT_EQ(kNow + 2, expiry);
}

TEST_F(ExplodedTiles, PublicAttributesNeedOneDefaultFolder) {
  double expiry = 0;
  cooker->Register(dir.Path("cache/Roads").c_str());
  // With two folders registered the address alone does not say which layer is meant, so the call
  // declines. It also clears the current folder that ExplodedCooker had set, as the next check
  // shows.
  EXPECT_EQ(S_FALSE, cooker->ReadTileAttributes(3, 26, 47, &expiry, nullptr, nullptr));
  EXPECT_EQ(nullptr, cooker->M().m_currentLayerFolder);
  EXPECT_EQ(S_FALSE, cooker->WriteTileAttributes(3, 26, 47, kNow, kovoTileStateNormal, nullptr));

  // One folder, but not a default one: its path merely holds the word.
  TempFolder other;
  auto single = MakeMapCooker<cookertest::TileCooker>();
  // The folder's own name is Roads and the word stands in its parent, so the test for a default
  // folder must look at the last part of the path.
  single->Register(other.Path("_alllayers_of/Roads").c_str());
  EXPECT_EQ(S_FALSE, single->ReadTileAttributes(3, 26, 47, &expiry, nullptr, nullptr));
}

// ---- reading tiles back

TEST_F(ExplodedTiles, ReadTileDecodesMasksOrDeletes) {
  // The tile size must match the 16 x 16 tiles that EncodedTile makes.
  cooker->M().m_tileWidth = 16;
  cooker->M().m_tileHeight = 16;
  const String path = String::FromUtf8(TilePath());
  // Background pixels come back as the key's pixel form and are masked.
  ASSERT_EQ(S_OK, Put(PngTile(0x00FDFDFD), kNoExpiry, kovoTileStateNormal));
  EXPECT_EQ(S_OK, cooker->ReadTile(path.c_str()));
  EXPECT_EQ(0u, cooker->M().m_bitmap->GetPixels()[0]);
  // One mask byte covers eight pixels, so 0xFF says that the first eight are all background.
  EXPECT_EQ(0xFF, cooker->M().m_maskBitmap->GetBits()[0]);

  struct Case {
    const char* name;
    std::string bytes;
    bool kept;
  } cases[] = {
      {"damaged (7): deleted", "not a png at all", false},
      {"beyond the size limits: kept", OversizedPng(PngTile()), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written directly, since a put would add attributes and handle the old tile. It also brings
    // the file back after the case that deletes it.
    dir.Write("cache/_alllayers/L03/R0000001a/C0000002f.png", c.bytes);
    EXPECT_EQ(E_FAIL, cooker->ReadTile(path.c_str()));
    // Damaged bytes cost the file, while a well-formed PNG that is merely too large stays, so the
    // kind of decoding error decides about deletion.
    EXPECT_EQ(c.kept, File::Exists(path.c_str()));
  }

  // No writer (MIXED): E_FAIL, the file kept.
  ASSERT_EQ(S_OK, Put(PngTile(), kNoExpiry, kovoTileStateNormal));
  // Switched after the put, so the file itself is a good PNG and the failure comes from the format
  // alone.
  cooker->put_Format(u"MIXED");
  EXPECT_EQ(E_FAIL, cooker->ReadTile(path.c_str()));
  EXPECT_TRUE(File::Exists(path.c_str()));
}

TEST(TileMask, RowsOfBackground) {
  auto cooker = MakeMapCooker<cookertest::TileCooker>();
  auto& m = cooker->M();
  m.m_tileWidth = 256;
  m.m_tileHeight = 2;
  m.m_backgroundColor = 0x00332211;  // COLORREF: red 0x11
  // The colour has red in its lowest byte and the pixel has blue there, so 0x00332211 turns into
  // 0x00112233.
  const uint32_t key = 0x00112233;
  struct Case {
    LONG bitmapWidth;
    size_t maskedBytes;
  } cases[] = {{256, 32}, {100, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitmapWidth);
    // Mask does not clear old bits, so the full row of the 256-pixel case would still show in the
    // 100-pixel case without this.
    m.m_maskBitmap->Destroy();
    ASSERT_TRUE(m.m_bitmap->Create(c.bitmapWidth, 2, 32));
    for (LONG x = 0; x < c.bitmapWidth; ++x) {
      m.m_bitmap->GetPixels()[x] = key;
      // Same colour but a different alpha. The whole 32-bit value is compared, so these pixels are
      // neither masked nor set to zero.
      m.m_bitmap->GetPixels()[c.bitmapWidth + x] = key | 0xFF000000u;  // opaque: not the key
    }
    EXPECT_EQ(S_OK, cooker->Mask());
    // The mask takes the tile's size and not the bitmap's, and stays 256 wide for the bitmap of
    // 100 pixels.
    ASSERT_EQ(256, m.m_maskBitmap->GetWidth());
    ASSERT_EQ(2, m.m_maskBitmap->GetHeight());
    const BYTE* bits = m.m_maskBitmap->GetBits();
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(i < c.maskedBytes ? 0xFF : i == c.maskedBytes && c.bitmapWidth % 8 ? 0xF0 : 0, bits[i]) << i;
    for (LONG x = 0; x < c.bitmapWidth; ++x) ASSERT_EQ(0u, m.m_bitmap->GetPixels()[x]);
    // The second mask row begins one stride after the first, which need not be the 32 bytes that
    // hold its pixels.
    for (LONG i = 0; i < 32; ++i) EXPECT_EQ(0, bits[m.m_maskBitmap->GetStride() + i]);
    EXPECT_EQ(key | 0xFF000000u, m.m_bitmap->GetPixels()[c.bitmapWidth]);
  }
  // The mask is not cleared first: bits set before stay.
  m.m_bitmap->GetPixels()[0] = 0xFFFFFFFFu;
  EXPECT_EQ(S_OK, cooker->Mask());
  // Pixel 0 is no longer background, yet its bit from the previous call remains.
  EXPECT_EQ(0xFF, m.m_maskBitmap->GetBits()[0]);
}

TEST(TileStream, ResetEmptiesTheStream) {
  auto cooker = MakeMapCooker<cookertest::TileCooker>();
  ULONG written = 0;
  cooker->M().m_blobStream->Write("abc", 3, &written);
  cooker->ResetStream();
  // Starts at 1, so a call that sets nothing cannot pass for an empty stream.
  ULONG size = 1;
  cooker->M().m_blobStream->get_Size(&size);
  EXPECT_EQ(0u, size);
}

}  // namespace

namespace {

TEST(CacheRasterDataset, SetUpOnceOnAnExistingCache) {
  TempFolder dir;
  auto cooker = ExplodedCooker(dir, u"PNG32");
  ComPtr<IEnvelope> extent;
  ASSERT_EQ(S_OK, CreateObject(kEnvelopeClass, &extent));
  extent->PutCoords(0, 0, 100, 100);
  cooker->M().m_extent = extent;
  cooker->M().m_tileCacheInfo->put_TileCols(512);
  // The checks below compare the addresses of these buffers, not their contents, so their
  // different lengths do not matter.
  unsigned char key[4] = {1, 2, 3, 4}, other[1] = {9};

  cooker->put_Path(dir.Path("missing").c_str());
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), cooker->CreateCacheRasterDataset(key, false));
  // Were the half-made cache kept, the next call would take the setup as done and never reach the
  // corrected path.
  EXPECT_EQ(nullptr, cooker->M().m_rasterCache.Get());  // a failed setup is not kept

  cooker->put_Path(dir.Path("cache").c_str());
  ASSERT_EQ(S_OK, cooker->CreateCacheRasterDataset(key, false));
  auto cache = ComPtr<IRasterCache>::QueryFrom(cooker->M().m_rasterCache);
  ASSERT_TRUE(cache);
  LONG width = 0, a = 0, b = 0;
  cache->get_TileWidth(&width);
  EXPECT_EQ(512, width);
  BYTE* given = nullptr;
  cache->get_Key(&given);
  // The cache hands back the caller's own pointer and not a copy, so the buffer has to stay alive
  // as long as the cache uses it.
  EXPECT_EQ(key, given);
  ComPtr<IUnknown> reader;
  cache->get_TileReader(&reader);
  // The cooker itself serves as the cache's tile reader; IsSameObject is used because interface
  // pointers to one object may differ in value.
  EXPECT_TRUE(IsSameObject(reader, static_cast<ITileReader*>(cooker.Get())));
  cache->get_SettingA(&a);
  cache->get_SettingB(&b);
  EXPECT_EQ(-1, a);
  EXPECT_EQ(-1, b);
  auto dataset = ComPtr<ICacheRasterDataset>::QueryFrom(cooker->M().m_rasterDataset);
  ASSERT_TRUE(dataset);
  EXPECT_EQ(dir.Path("cache").str(), cookertest::Take([&] {
              BSTR p = nullptr;
              dataset->get_Path(&p);
              return p;
            }()));
  ComPtr<IRasterCacheProperties> properties;
  ASSERT_EQ(S_OK, dataset->get_Properties(&properties));
  ComPtr<IUnknown> helper;
  properties->get_Helper(&helper);
  EXPECT_TRUE(ComPtr<IRasterCacheHelper>::QueryFrom(helper));

  // Once set up, a call only hands over the new data.
  ASSERT_EQ(S_OK, cooker->CreateCacheRasterDataset(other, true));
  cache->get_Key(&given);
  EXPECT_EQ(other, given);
  // The dataset is still the same object after the second call, so references taken earlier remain
  // good.
  EXPECT_EQ(dataset.Get(), ComPtr<ICacheRasterDataset>::QueryFrom(cooker->M().m_rasterDataset).Get());
}

}  // namespace
