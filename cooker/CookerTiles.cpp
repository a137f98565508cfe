// Exploded tiles: tile paths, writing a tile with its attributes, reading it back, and the tile
// attributes themselves.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "cachestore/CacheFileNames.h"
#include "platform/basekit/File.h"
#include "platform/drawkit/FileAttributes.h"
#include "platform/model/raster/RasterCache.h"
#include "platform/ole/SafeArray.h"
#include "platform/win/FileApi.h"
#include "platform/win/Time.h"
#include "tessik/BasicMapCooker.h"
#include "tessik/CacheNaming.h"

// The attribute records below point straight at native doubles and integers and nothing swaps
// their bytes, so another byte order would change the stored form.
static_assert(std::endian::native == std::endian::little, "tile attributes are stored little-endian");

namespace {

constexpr size_t kDigestBytes = 17;
constexpr const char* kExpiryName = "ExpiryDateTime";
constexpr const char* kStateName = "TileState";
constexpr const char* kDigestName = "Digest";
constexpr const char* kFailureCountName = "FailureCnt";
// Passed as a failure count to WriteTileAttributes, this means that the count is left out of the
// records written.
constexpr ULONG kNoFailureCount = 0xFFFFFFFFu;

// The expiry with all 64 bits set: no expiry, never later than now.
double NoExpiry() { return std::bit_cast<double>(~uint64_t{0}); }

// A digest counts only as a one-dimensional byte array of exactly 17 elements.
bool DigestBytes(SAFEARRAY* digest, BYTE out[kDigestBytes]) {
  // Zeroed before any test, so a refused digest leaves 17 zero bytes. WriteTileAttributes ignores
  // the result and relies on this.
  std::memset(out, 0, kDigestBytes);
  VARTYPE vt = VT_EMPTY;
  LONG lower = 0, upper = -1;
  // The dimension count is tested before the bounds of dimension 1 are asked for. The length is
  // computed in 64 bits because upper - lower can overflow a LONG; bounds 0 to 16 and 1 to 17 both
  // give 17.
  if (!digest || SafeArrayGetDim(digest) != 1 || FAILED(SafeArrayGetVartype(digest, &vt)) || vt != VT_UI1 ||
      FAILED(SafeArrayGetLBound(digest, 1, &lower)) || FAILED(SafeArrayGetUBound(digest, 1, &upper)) ||
      static_cast<LONGLONG>(upper) - lower + 1 != static_cast<LONGLONG>(kDigestBytes))
    return false;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(digest, &data))) return false;
  std::memcpy(out, data, kDigestBytes);
  SafeArrayUnaccessData(digest);
  return true;
}

// *digest = a new 17-element byte array of the bytes; left as it was when none can be made.
void OutDigest(const BYTE bytes[kDigestBytes], SAFEARRAY** digest) {
  // The new array belongs to the caller once it is stored in *digest. Until then it is owned here,
  // so the failure path below has to destroy it.
  SAFEARRAY* made = SafeArrayCreateVector(VT_UI1, 0, kDigestBytes);
  if (!made) return;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(made, &data))) {
    SafeArrayDestroy(made);
    return;
  }
  std::memcpy(data, bytes, kDigestBytes);
  SafeArrayUnaccessData(made);
  *digest = made;
}

bool IsFolder(const String& path) { return File::IsDirectory(path.c_str()); }

// CreateDirectoryW makes just the last folder of a path, so callers go down from the root one part
// at a time. A failure is not reported here; it shows when the tile is written.
void MakeFolder(const String& path) {
  if (!File::Exists(path.c_str())) CreateDirectoryW(path.c_str(), nullptr);
}

}  // namespace

// The time is UTC, so expiries compared with it have to be UTC too. A DATE counts days, which
// makes 1.0 one day.
double BasicMapCooker::CurrentVariantTime() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  DATE date = 0;
  SystemTimeToVariantTime(&now, &date);
  return date;
}

// Builds layer folder, level folder, row folder and file name from m_currentLayerFolder, which the
// caller must have set first. Row 26 and column 255 of a PNG cache end in R0000001a and
// C000000ff.png. The png argument matters for mixed caches alone; otherwise m_format picks the
// extension, with .png for names not listed.
String BasicMapCooker::GetTileFile(LONG level, LONG row, LONG column, bool noCreate, bool png, bool staging, bool band,
                                   LONG bandIndex) {
  // The staging folder is used when the caller asks for it, local caching is on and the storage is
  // not exploded. In all other cases the path starts at the current layer folder.
  const bool fromStaging = staging && m_localCaching && m_storageFormat != kovoMapCacheStorageModeExploded;
  const String root = fromStaging ? m_localStagingPath.ToString() : String(m_currentLayerFolder);
  // No root gives an empty path, which callers must test for before using it as a file name.
  if (root.IsEmpty()) return String();
  FileSystemPath path(root);
  if (!noCreate) MakeFolder(path.GetPath());
  String levelName;
  CacheUtils::GenerateLevelSubDirName(level, levelName);
  path.Append(levelName);
  if (!noCreate) MakeFolder(path.GetPath());
  if (band) {
    path.Append(String::Format(CacheUtils::names::kBandFolderFormat, bandIndex));
    MakeFolder(path.GetPath());
  }
  path.Append(String::Format(u"R%08x", row));
  if (!noCreate) MakeFolder(path.GetPath());

  const OLECHAR* extension = u".png";
  if (m_isMixed) {
    extension = png ? u".png" : u".jpg";
  } else {
    const String format = m_format.ToString();
    if (format.EqualsNoCase(u"RAW")) {
      extension = u".raw";
    } else if (format.EqualsNoCase(u"JPEG")) {
      extension = u".jpg";
    } else if (format.EqualsNoCase(u"LERC") || format.EqualsNoCase(u"LERC2D")) {
      extension = u".lerc";
    }
  }
  path.Append(String::Format(u"C%08x%s", column, extension));
  return path.GetPath();
}

// The lock name joins row and column and sits directly in the level folder, so no row folder is
// needed: row 1, column 2 starts with R00000001C00000002. Here the staging argument alone picks
// the root, without the other conditions of GetTileFile.
String BasicMapCooker::GetCompactTileLock(LONG level, LONG row, LONG column, bool noCreate, bool staging) {
  const String root = staging ? m_localStagingPath.ToString() : String(m_currentLayerFolder);
  if (root.IsEmpty()) return String();
  FileSystemPath path(root);
  String levelName;
  CacheUtils::GenerateLevelSubDirName(level, levelName);
  if (!noCreate) MakeFolder(path.GetPath());
  path.Append(levelName);
  if (!noCreate) MakeFolder(path.GetPath());
  path.Append(String::Format(u"R%08xC%08x%s", row, column, CacheUtils::names::kLockSuffix));
  return path.GetPath();
}

// A tile stored this way has a NaN expiry, which compares false with any time. PutTileData
// therefore does not count it as fresh, and the next put replaces it.
HRESULT BasicMapCooker::PutTile(ILayer* layer, LONG level, LONG row, LONG column, SAFEARRAY** data) {
  return static_cast<IMapCookerImpl*>(this)->PutTileData(layer, level, row, column, data, NoExpiry(),
                                                         kovoTileStateNormal, nullptr);
}

HRESULT BasicMapCooker::PutTileData(ILayer* layer, LONG level, LONG row, LONG column, SAFEARRAY** data, double expiry,
                                    kovoTileState state, SAFEARRAY* digest) {
  // GetTileFile takes its root from this member, so it has to be set before any path is built. It
  // stays set after the call, which makes it state shared by successive calls on the cooker.
  m_currentLayerFolder = FindLayerCacheName(layer);
  // An unknown layer or a storage other than exploded gives S_FALSE, meaning nothing was stored,
  // and this comes before the data is checked.
  if (!m_currentLayerFolder || m_storageFormat != kovoMapCacheStorageModeExploded) return S_FALSE;
  if (!data || !*data) return E_POINTER;
  VARTYPE vt = VT_EMPTY;
  LONG lower = 0, upper = -1;
  if (SafeArrayGetDim(*data) != 1 || FAILED(SafeArrayGetVartype(*data, &vt)) || vt != VT_UI1 ||
      FAILED(SafeArrayGetLBound(*data, 1, &lower)) || FAILED(SafeArrayGetUBound(*data, 1, &upper)))
    return E_INVALIDARG;
  // Widened before the subtraction so that extreme bounds cannot overflow. An empty array (0 to
  // -1) gives 0 and is accepted; the size limit is tested before the count is narrowed to ULONG.
  const LONGLONG count = static_cast<LONGLONG>(upper) - lower + 1;
  if (count < 0 || static_cast<ULONGLONG>(count) > kMaxMemoryStreamSize) return E_INVALIDARG;
  auto buffer = ComPtr<IMemoryBlobStream2>::QueryFrom(m_blobStream);
  if (!buffer) return E_FAIL;

  // Emptied first so that the stream holds this tile alone when its memory is read back below.
  ResetStream();
  void* bytes = nullptr;
  HRESULT hr = SafeArrayAccessData(*data, &bytes);
  if (FAILED(hr)) return hr;
  // The result is kept and checked after SafeArrayUnaccessData, because returning here would leave
  // the caller's array locked. The signature test also reads the bytes, so it has to come before
  // the unlock.
  hr = buffer->ImportMemory(static_cast<const BYTE*>(bytes), static_cast<ULONG>(count));
  bool png = true;
  if (m_isMixed) {
    static constexpr BYTE kPngSignature[4] = {0x89, 0x50, 0x4E, 0x47};
    // The first four bytes decide the extension in a mixed cache. Data shorter than that, or with
    // another start, is stored as .jpg.
    png = count >= 4 && std::memcmp(bytes, kPngSignature, 4) == 0;
  }
  SafeArrayUnaccessData(*data);
  if (FAILED(hr)) return hr;

  const String path = GetTileFile(level, row, column, false, png, false, false, 0);
  // A MIXED tile may exist under the other extension; it is the tile whose freshness counts, and
  // it goes only once the new one is in place.
  const String other = m_isMixed ? GetTileFile(level, row, column, false, !png, false, false, 0) : String();
  if (path.IsEmpty()) return E_FAIL;

  String existing;
  if (File::Exists(path.c_str())) {
    existing = path;
  } else if (!other.IsEmpty() && File::Exists(other.c_str())) {
    existing = other;
  }
  ULONG failures = 0;
  if (!existing.IsEmpty()) {
    double oldExpiry = NoExpiry();
    kovoTileState oldState = kovoTileStateNormal;
    ULONG oldFailures = 0;
    ReadTileAttributes(existing.c_str(), &oldExpiry, &oldState, nullptr, &oldFailures);
    // A normal tile whose expiry lies ahead is still fresh and is kept, and S_FALSE says so. A
    // past expiry, no expiry or another state lets the new tile in.
    if (oldExpiry > CurrentVariantTime() && oldState == kovoTileStateNormal) return S_FALSE;
    failures = oldFailures;
    // Counts a failure that follows a failure, and stops one above the limit. If c_maxFailureCnt
    // were 3, successive failed puts on a new tile would store 0, 1, 2, 3, 4 and then stay at 4,
    // the first value that ReadAdjustedTileAttributes treats as too many.
    if (oldState == kovoTileStateFailed && state == kovoTileStateFailed && oldFailures <= c_maxFailureCnt) ++failures;
  }

  FileSystemPath rowFolder(FileSystemPath(path).GetPath(false));
  const FileSystemPath levelFolder(rowFolder.GetPath(false));
  if (!IsFolder(FileSystemPath(levelFolder.GetPath(false)).GetPath(false))) return E_FAIL;
  // The folder is looked for again after a failed create, since another process may have made it
  // in between; that counts as success.
  if (!IsFolder(rowFolder.GetPath()) && !CreateDirectoryW(rowFolder.c_str(), nullptr) && !IsFolder(rowFolder.GetPath()))
    return E_FAIL;

  // The tile goes to a hidden file beside its name, takes its attributes there and is then moved
  // in: a reader meets the old tile or the whole new one with its attributes.
  BYTE* memory = nullptr;
  ULONG size = 0;
  hr = m_blobStream->get_Memory(&memory, &size);
  if (FAILED(hr)) return hr;
  FileReplacement replacement(path.c_str());
  // A tile of zero bytes still gets a file, because its state and expiry are stored as attributes
  // of that file.
  hr = size ? replacement.Write(memory, size) : replacement.Create();
  if (FAILED(hr)) return hr;
  WriteTileAttributes(replacement.TempPath().c_str(), expiry, state, digest, failures);
  hr = replacement.Commit();
  if (FAILED(hr)) return hr;
  if (!other.IsEmpty() && File::Exists(other.c_str())) DeleteFileW(other.c_str());
  return S_OK;
}

HRESULT BasicMapCooker::ReadTile(const OLECHAR* path) {
  // MIXED, LERC and formats without a writer cannot decode here.
  if (!m_writer) return E_FAIL;
  const ImageIOErrorsEnum result = m_writer->Load(path, nullptr, nullptr);
  if (result == kImageIOCorruptData) {
    // With the corrupt file gone, a later PutTileData finds no existing tile whose freshness could
    // hold off the replacement.
    DeleteFileW(path);
    return E_FAIL;
  }
  if (result != kImageIOSuccess) return E_FAIL;
  // Mask compares pixels with this colour, so it must be set first. For JPEG the colour already
  // held stays in use.
  if (!m_format.ToString().EqualsNoCase(u"JPEG")) m_backgroundColor = m_writer->GetColorKeyTransparency();
  return Mask();
}

// Each pixel that equals the background colour is set to 0 and its bit in the 1-bit mask is set.
// Without a bitmap, mask or valid tile size there is nothing to do, and that is S_OK.
HRESULT BasicMapCooker::Mask() {
  if (m_tileHeight < 1 || m_tileWidth < 1 || !m_bitmap || !m_maskBitmap) return S_OK;
  QzBitmap& mask = *m_maskBitmap.get();
  // A mask that already has the tile's size and depth is used again; any other is created anew.
  if (mask.IsEmpty() || mask.GetBitsPerPixel() != 1 || mask.GetWidth() != m_tileWidth ||
      mask.GetHeight() != m_tileHeight) {
    if (!mask.Create(m_tileWidth, m_tileHeight, 1)) return E_OUTOFMEMORY;
  }
  uint32_t* pixels = m_bitmap->GetPixels();
  if (!pixels) return S_OK;
  const uint32_t key = ColorKeyToPixel(m_backgroundColor);
  // Limited to both the tile and the bitmap, so a bitmap smaller than the tile is not read past
  // its end and a larger one does not overrun the mask.
  const LONG height = std::min(m_tileHeight, m_bitmap->GetHeight());
  const LONG width = std::min(m_tileWidth, m_bitmap->GetWidth());
  const size_t rowWords = static_cast<size_t>(m_bitmap->GetStride()) / 4;
  BYTE* bits = mask.GetBits();
  const size_t maskStride = static_cast<size_t>(mask.GetStride());
  for (LONG y = 0; y < height; ++y) {
    uint32_t* row = pixels + static_cast<size_t>(y) * rowWords;
    BYTE* maskRow = bits + static_cast<size_t>(y) * maskStride;
    for (LONG x = 0; x < width; ++x) {
      if (row[x] != key) continue;
      row[x] = 0;
      // The leftmost pixel is the highest bit of its byte: x = 10 lands in byte 1 as 0x80 >> 2,
      // which is 0x20.
      maskRow[x >> 3] |= static_cast<BYTE>(0x80u >> (x & 7));
    }
  }
  return S_OK;
}

void BasicMapCooker::ResetStream() {
  if (!m_blobStream) return;
  LARGE_INTEGER start{};
  // SetSize does not move the position of a stream, so without this seek the next write could
  // start beyond the new end.
  m_blobStream->Seek(start, STREAM_SEEK_SET, nullptr);
  ULARGE_INTEGER empty{};
  m_blobStream->SetSize(empty);
}

void BasicMapCooker::WriteTileAttributes(const OLECHAR* path, double expiry, kovoTileState state, SAFEARRAY* digest,
                                         ULONG failureCount) {
  int32_t stateValue = state;
  BYTE digestBytes[kDigestBytes];
  DigestBytes(digest, digestBytes);
  uint32_t failures = failureCount;
  WGX::kovoWGXFileAttributeInfo records[] = {
      {kExpiryName, &expiry, sizeof expiry},
      {kStateName, &stateValue, sizeof stateValue},
      {kDigestName, digestBytes, static_cast<uint16_t>(kDigestBytes)},
      {kFailureCountName, &failures, sizeof failures},
  };
  // The failure count is the last record so that passing 3 instead of 4 leaves it out. Keep it
  // last when adding a record.
  WGX::WriteFileAttributes(path, records, failureCount == kNoFailureCount ? 3 : 4);
}

void BasicMapCooker::ReadTileAttributes(const OLECHAR* path, double* expiry, kovoTileState* state, SAFEARRAY** digest,
                                        ULONG* failureCount) {
  // A request for the digest alone ends here, with *digest untouched.
  if (!expiry && !state && !failureCount) return;
  BYTE digestBytes[kDigestBytes] = {};
  WGX::kovoWGXFileAttributeInfo records[4];
  int count = 0;
  // The records point at the caller's own variables, so the values are read straight into them,
  // and a null output adds no record.
  if (expiry) records[count++] = {kExpiryName, expiry, sizeof *expiry};
  if (state) records[count++] = {kStateName, state, sizeof *state};
  if (digest) records[count++] = {kDigestName, digestBytes, static_cast<uint16_t>(kDigestBytes)};
  if (failureCount) records[count++] = {kFailureCountName, failureCount, sizeof *failureCount};
  WGX::ReadFileAttributes(path, records, count);
  // The buffer starts as zeros, so a tile without a stored digest yields an array of zero bytes,
  // not a null one.
  if (digest) OutDigest(digestBytes, digest);
}

void BasicMapCooker::ReadAdjustedTileAttributes(const OLECHAR* path, double* expiry, kovoTileState* state,
                                                SAFEARRAY** digest) {
  if (!expiry && !state) return;
  double ownExpiry = NoExpiry();
  kovoTileState ownState = kovoTileStateNormal;
  // The adjustment needs both state and expiry, so a local takes the place of whichever output is
  // null. The references let the code below change either without a null test.
  double& e = expiry ? *expiry : ownExpiry;
  kovoTileState& s = state ? *state : ownState;
  BYTE digestBytes[kDigestBytes] = {};
  uint32_t failures = 0;
  WGX::kovoWGXFileAttributeInfo records[] = {
      {kExpiryName, &e, sizeof e},
      {kStateName, &s, sizeof s},
      {kDigestName, digestBytes, static_cast<uint16_t>(kDigestBytes)},
      {kFailureCountName, &failures, sizeof failures},
  };
  WGX::ReadFileAttributes(path, records, 4);
  // A tile that failed too often is reported as missing, with a digest of all 0xFF bytes and a new
  // expiry; the file itself is not changed. The expiry is the earlier of two days after the stored
  // one and a day from now: stored 10.0 at time 11.5 gives 12.0, not 12.5. A count equal to the
  // limit is still reported as failed.
  if (s == kovoTileStateFailed && failures > c_maxFailureCnt) {
    // fmin: a tile without expiry (NaN) gets a day from now.
    e = std::fmin(e + 2.0, CurrentVariantTime() + 1.0);
    std::memset(digestBytes, 0xFF, sizeof digestBytes);
    s = kovoTileStateMissing;
  }
  if (digest) OutDigest(digestBytes, digest);
}

HRESULT BasicMapCooker::ReadTileAttributes(LONG level, LONG row, LONG column, double* expiry, kovoTileState* state,
                                           SAFEARRAY** digest) {
  String path;
  if (!CurrentTileOfDefaultFolder(level, row, column, &path)) return S_FALSE;
  // A tile with no file also ends in S_OK, with the outputs as the caller set them, so callers
  // should give them starting values.
  if (File::Exists(path.c_str())) ReadTileAttributes(path.c_str(), expiry, state, digest, nullptr);
  return S_OK;
}

HRESULT BasicMapCooker::WriteTileAttributes(LONG level, LONG row, LONG column, double expiry, kovoTileState state,
                                            SAFEARRAY* digest) {
  String path;
  if (!CurrentTileOfDefaultFolder(level, row, column, &path)) return S_FALSE;
  // The position overload knows no failure count, so it passes the marker that keeps the count out
  // of the write.
  if (File::Exists(path.c_str())) WriteTileAttributes(path.c_str(), expiry, state, digest, kNoFailureCount);
  return S_OK;
}

bool BasicMapCooker::CurrentTileOfDefaultFolder(LONG level, LONG row, LONG column, String* path) {
  // Selects the folder for a null layer and leaves it selected, replacing whichever layer an
  // earlier PutTileData had chosen.
  m_currentLayerFolder = FindLayerCacheName(static_cast<ILayer*>(nullptr));
  if (!m_currentLayerFolder) return false;
  if (m_isMixed) {
    *path = GetTileFile(level, row, column, true, true, false, false, 0);
    // In a mixed cache the .png name is tried first and .jpg is the fallback, returned without a
    // check that it exists; the callers test for the file themselves. Both lookups pass noCreate
    // as true, so asking for a tile makes no folders.
    if (!File::Exists(path->c_str())) *path = GetTileFile(level, row, column, true, false, false, false, 0);
  } else {
    *path = GetTileFile(level, row, column, true, true, false, false, 0);
  }
  return true;
}

HRESULT BasicMapCooker::CreateCacheRasterDataset(unsigned char* data, bool flag) {
  // Once a cache is held, a call just hands it the new data. The flag and the present tile
  // settings have no effect then.
  if (auto held = ComPtr<IRasterCache>::QueryFrom(m_rasterCache)) {
    held->put_Key(data);
    return S_OK;
  }
  ComPtr<IRasterCache> cache;
  HRESULT hr = QzCreateInstance(kRasterCacheClass, nullptr, CLSCTX_ALL, IRasterCache::iid,
                                reinterpret_cast<void**>(cache.GetAddressOf()));
  if (FAILED(hr)) return hr;
  ComPtr<IPoint> origin;
  // The cooker's own tile size is the starting value, used when there is no tile cache info to
  // ask.
  LONG width = m_tileWidth, height = m_tileHeight;
  if (m_tileCacheInfo) {
    m_tileCacheInfo->get_Origin(&origin);
    m_tileCacheInfo->get_TileCols(&width);
    m_tileCacheInfo->get_TileRows(&height);
  }
  // Each step runs only if the one before succeeded, so hr keeps the first failure and Open is not
  // reached with a half-configured cache. The cooker passes itself as the tile reader along the
  // way.
  hr = cache->putref_SpatialReference(m_spatialReference);
  if (SUCCEEDED(hr)) hr = cache->putref_Origin(origin);
  if (SUCCEEDED(hr)) hr = cache->put_TileWidth(width);
  if (SUCCEEDED(hr)) hr = cache->put_TileHeight(height);
  if (SUCCEEDED(hr)) hr = cache->putref_Extent(m_extent);
  if (SUCCEEDED(hr)) hr = cache->putref_TileReader(static_cast<ITileReader*>(this));
  if (SUCCEEDED(hr)) hr = cache->put_Key(data);
  auto opener = ComPtr<IRasterCacheOpen>::QueryFrom(cache);
  // A missing opener becomes E_NOINTERFACE and returns on the next line, so opener can be used
  // below without a test.
  if (SUCCEEDED(hr)) hr = opener ? opener->Open(m_path.c_str()) : E_NOINTERFACE;
  if (FAILED(hr)) return hr;
  m_rasterDataset = nullptr;
  hr = opener->get_Dataset(&m_rasterDataset);
  if (FAILED(hr)) return hr;
  ComPtr<IRasterCacheProperties> properties;
  // The helper is optional: if the dataset, its properties or the helper cannot be had, setup goes
  // on without it.
  if (auto dataset = ComPtr<ICacheRasterDataset>::QueryFrom(m_rasterDataset)) dataset->get_Properties(&properties);
  ComPtr<IUnknown> helper;
  if (properties && SUCCEEDED(CreateObject(kRasterCacheHelperClass, &helper))) properties->putref_Helper(helper);
  const String format = m_format.ToString();
  if (format.EqualsNoCase(u"JPEG") || format.EqualsNoCase(u"PNG32")) {
    // VariantInit makes this VT_EMPTY, so caches in these two formats are given an empty NoData
    // value.
    VARIANT empty;
    VariantInit(&empty);
    cache->put_NoDataValue(empty);
  }
  if (!flag) {
    cache->put_SettingA(-1);
    cache->put_SettingB(-1);
  }
  // Kept only once set up whole: a later call that finds it only hands it new data.
  m_rasterCache = ComPtr<IUnknown>(cache.Get());
  return S_OK;
}
