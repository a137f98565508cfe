// The cooker's cache definition: the definition objects, the values copied out of them, the tile
// format and its writers, the squared extent and default levels.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/encodekit/JpgIO.h"
#include "platform/encodekit/PngIO.h"
#include "tessik/BasicMapCooker.h"
#include "tessik/CacheShapes.h"

namespace {

// Levels in a tile cache info's list, -1 when it has no list.
LONG LevelCount(ITileCacheInfo* info) {
  // A null info, a failed list lookup and a failed count all come back as -1, so callers that
  // compare the result with kMaxLevels let those cases pass and deal with them later.
  ComPtr<ILODInfos> lods;
  LONG count = -1;
  // The count is set back to -1 because a failing get_Count may already have written to it.
  if (info && SUCCEEDED(info->get_LODInfos(&lods)) && lods && FAILED(lods->get_Count(&count))) count = -1;
  return count;
}

// Holds `in` and re-reads the definition; E_INVALIDARG (nothing changed) for null.
template <class T>
HRESULT Replace(ComPtr<T>& slot, T* in) {
  // Null is refused before the slot is touched. The re-reading itself is done by the callers,
  // which run UpdateInfo after a success.
  if (!in) return E_INVALIDARG;
  // Putting the object that is already held is still a success, so the caller's UpdateInfo runs
  // and picks up values edited inside that object.
  if (slot.Get() != in) slot = in;
  return S_OK;
}

// A number the way "%ld" reads it: blanks, a sign, digits. False when there is none, or it needs
// more than 32 bits.
bool ReadLong(std::u16string_view text, LONG* out) {
  // Text after the digits is ignored, so " +75abc" gives 75. On a false result *out keeps its
  // value, and put_Format relies on that to keep the old quality.
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t v = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
    v = v * 10 + (text[i] - u'0');
    // The bound is one above the largest LONG so that "-2147483648" still gets through; a positive
    // 2147483648 is refused after the sign is applied. Testing at each digit also keeps the 64-bit
    // sum from overflowing on long input.
    if (v > int64_t(std::numeric_limits<LONG>::max()) + 1) return false;
  }
  if (digits == 0) return false;
  v = negative ? -v : v;
  if (v > std::numeric_limits<LONG>::max()) return false;
  *out = static_cast<LONG>(v);
  return true;
}

// A number the way "%lf" reads it (invariant form, leading blanks and a sign allowed).
bool ReadDouble(std::u16string_view text, double* out) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  std::string ascii;
  // std::from_chars works on char, so the text is narrowed first; copying stops at the first
  // character outside ASCII, which cannot belong to a number.
  for (; i < text.size() && text[i] < 0x80; ++i) ascii += static_cast<char>(text[i]);
  const char* begin = ascii.c_str();
  // std::from_chars accepts a leading minus but not a plus, so the plus is stepped over here.
  if (*begin == '+') ++begin;
  double v = 0;
  auto r = std::from_chars(begin, ascii.c_str() + ascii.size(), v);
  // A number outside the range of double sets r.ec and is refused like missing digits, with *out
  // left alone. Trailing text after a valid number is accepted.
  if (r.ec != std::errc() || r.ptr == begin) return false;
  *out = v;
  return true;
}

// How put_Format treats the text behind a format word: kQuality reads an integer into m_quality,
// kTolerance reads a double into m_lercTolerance, and kQuality75 ignores the text and sets the
// quality to 75.
enum class Value { kQuality, kTolerance, kQuality75, kNone };
struct FormatWord {
  std::u16string_view word;    // matched at the start, without regard to case
  const OLECHAR* stored;       // the m_format it gives
  Value value;
  bool jpeg;
};
// Tested in this order: a longer word before the word it begins with.
constexpr FormatWord kFormatWords[] = {
    {u"Mixed", u"Mixed", Value::kQuality, false},    {u"JPEGPNG", u"JPEGPNG", Value::kQuality, false},
    {u"JPEG32", u"JPEG", Value::kQuality75, true},   {u"JPEG", u"JPEG", Value::kQuality, true},
    {u"LERC2D", u"LERC2D", Value::kTolerance, false}, {u"LERC", u"LERC", Value::kTolerance, false},
};

}  // namespace

// ---- definition objects ------------------------------------------------------------------------

HRESULT BasicMapCooker::putref_TileCacheInfo(ITileCacheInfo* info) {
  // The level count is tested before the object is held, so a list that is too long leaves the
  // former definition in place. A null info counts as -1, passes this test and is refused by
  // Replace.
  if (LevelCount(info) > kMaxLevels) return E_INVALIDARG;
  HRESULT hr = Replace(m_tileCacheInfo, info);
  return FAILED(hr) ? hr : UpdateInfo();
}
HRESULT BasicMapCooker::putref_TileImageInfo(ITileImageInfo* info) {
  HRESULT hr = Replace(m_tileImageInfo, info);
  return FAILED(hr) ? hr : UpdateInfo();
}
HRESULT BasicMapCooker::putref_CacheStorageInfo(ICacheStorageInfo* info) { return PutCacheStorageInfo(info); }
HRESULT BasicMapCooker::putref_CacheDatasetInfo(ICacheDatasetInfo* info) { return PutCacheDatasetInfo(info); }
HRESULT BasicMapCooker::PutCacheStorageInfo(ICacheStorageInfo* info) {
  HRESULT hr = Replace(m_cacheStorageInfo, info);
  return FAILED(hr) ? hr : UpdateInfo();
}
HRESULT BasicMapCooker::PutCacheDatasetInfo(ICacheDatasetInfo* info) {
  HRESULT hr = Replace(m_cacheDatasetInfo, info);
  return FAILED(hr) ? hr : UpdateInfo();
}

// Copies values out of the held definition objects into the cooker's members. A tile cache or tile
// image getter that fails leaves its member unchanged, while a failing storage getter ends the
// call with its error, after the earlier parts have been taken over.
HRESULT BasicMapCooker::UpdateInfo() {
  // The level tables hold 40 levels; a longer list changes nothing.
  if (LevelCount(m_tileCacheInfo) > kMaxLevels) return E_INVALIDARG;
  if (m_tileCacheInfo) {
    LONG v = 0;
    if (SUCCEEDED(m_tileCacheInfo->get_TileCols(&v))) m_tileWidth = v;
    if (SUCCEEDED(m_tileCacheInfo->get_TileRows(&v))) m_tileHeight = v;
    ComPtr<ILODInfos> lods;
    LONG count = 0;
    if (SUCCEEDED(m_tileCacheInfo->get_LODInfos(&lods)) && lods && SUCCEEDED(lods->get_Count(&count))) {
      m_numLevels = count;
      for (LONG i = 0; i < count; ++i) {
        ComPtr<ILODInfo> lod;
        // A level that cannot be read keeps whatever its slot held before, yet it still counts in
        // m_numLevels.
        if (FAILED(lods->get_Element(i, &lod)) || !lod) continue;
        LONG id = 0;
        double resolution = 0;
        if (SUCCEEDED(lod->get_LevelID(&id))) m_levelIds[i] = id;
        if (SUCCEEDED(lod->get_Resolution(&resolution))) m_resolutions[i] = resolution;
      }
    }
  }
  if (m_tileImageInfo) {
    BString word;
    m_tileImageInfo->get_Format(&word);
    LONG quality = 0;
    // The quality must be known before the format text is built, because the text carries it:
    // "JPEG" with quality 80 becomes "JPEG 80", and put_Format reads the 80 back into m_quality.
    if (SUCCEEDED(m_tileImageInfo->get_CompressionQuality(&quality))) m_quality = quality;
    String text = word.ToString();
    if (text.EqualsNoCase(u"Mixed") || text.EqualsNoCase(u"JPEG")) {
      text = String::Format(u"%s %ld", text.c_str(), m_quality);
    } else if (text.EqualsNoCase(u"LERC") || text.EqualsNoCase(u"LERC2D")) {
      if (auto info2 = ComPtr<ITileImageInfo2>::QueryFrom(m_tileImageInfo)) {
        double tolerance = 0;
        if (SUCCEEDED(info2->get_LERCError(&tolerance))) m_lercTolerance = tolerance;
      }
      // Every digit, so the text reads back as the same tolerance.
      text = String::Format(u"%s %.17g", text.c_str(), m_lercTolerance);
    }
    // Without a format word put_Format gets null and refuses it; that result is ignored, so the
    // current format and writers stay as they are.
    put_Format(word.Get() ? text.c_str() : nullptr);
    if (auto info3 = ComPtr<ITileImageInfo3>::QueryFrom(m_tileImageInfo)) {
      VARIANT_BOOL on = 0;
      if (SUCCEEDED(info3->get_Antialiasing(&on))) m_antialiasing = on;
    }
  }
  if (m_cacheStorageInfo) {
    kovoMapCacheStorageFormat format = kovoMapCacheStorageModeCompact;
    HRESULT hr = m_cacheStorageInfo->get_StorageFormat(&format);
    if (FAILED(hr)) return hr;
    m_storageFormat = format;
    LONG packet = 0;
    hr = m_cacheStorageInfo->get_PacketSize(&packet);
    if (FAILED(hr)) return hr;
    m_packetSize = packet;
  }
  return S_OK;
}

// ---- tile format -------------------------------------------------------------------------------

HRESULT BasicMapCooker::put_Format(const OLECHAR* format) {
  // Splits the text into a format word and its value, then rebuilds the tile writers. For "jpeg
  // 80" the word is JPEG, m_format becomes "JPEG" and m_quality becomes 80.
  if (!format || !*format) return E_INVALIDARG;
  try {
    const std::u16string_view text(format);
    const FormatWord* found = nullptr;
    for (const FormatWord& w : kFormatWords) {
      if (text.size() >= w.word.size() && CompareNoCase(text.substr(0, w.word.size()), w.word) == 0) {
        found = &w;
        break;
      }
    }
    if (!found) {
      // Text that begins with none of the listed words, such as "PNG32", is stored as given and
      // the quality drops to 0.
      m_format = format;
      m_quality = 0;
    } else {
      m_format = found->stored;
      // The value starts one character after the word (a blank or "_" usually); nothing there
      // reads no value and the member keeps its own.
      const size_t at = found->word.size() + 1;
      // For "LERC 0.5" the word has 4 characters, so the value starts at index 5 and reads "0.5".
      const std::u16string_view rest = text.size() > at ? text.substr(at) : std::u16string_view();
      if (found->value == Value::kQuality) {
        ReadLong(rest, &m_quality);
      } else if (found->value == Value::kTolerance) {
        ReadDouble(rest, &m_lercTolerance);
      } else if (found->value == Value::kQuality75) {
        m_quality = 75;
      }
      if (found->jpeg) m_isJpeg = true;
    }
    // MakeWriters fills only the writers its format needs, so all three are emptied first;
    // otherwise a writer of the former format would live on.
    m_writer.reset();
    m_pngWriter.reset();
    m_jpegWriter.reset();
    // The original text is compared because m_format already holds plain "JPEG" for JPEG32. The
    // whole text must match, in any case, for the alpha channel to be encoded.
    MakeWriters(CompareNoCase(text, u"JPEG32") == 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Chooses by m_format and takes m_quality as it stands, so both must be set beforehand. A format
// without a branch here, such as LERC, ends with no writer.
void BasicMapCooker::MakeWriters(bool alpha) {
  auto png = [](int mode, bool trueAlpha) {
    auto w = std::make_unique<PngIO>(0, 128);
    w->SetImageMode(mode);
    w->SetTrueAlpha(trueAlpha);
    return w;
  };
  auto jpeg = [this] {
    auto w = std::make_unique<JpgIO>(-1, 0, 0);
    w->SetImageMode(24);
    w->SetQuality(m_quality);
    return w;
  };
  const String format = m_format.ToString();
  if (format.EqualsNoCase(u"PNG8")) {
    m_writer.reset(png(8, false));
  } else if (format.EqualsNoCase(u"PNG24")) {
    m_writer.reset(png(24, false));
  } else if (format.EqualsNoCase(u"PNG32")) {
    // PNG32 uses the same image mode as PNG24 and differs in the true alpha flag.
    m_writer.reset(png(24, true));
  } else if (format.EqualsNoCase(u"JPEG")) {
    auto w = jpeg();
    if (alpha) w->SetEncodeAlphaChannel(1);
    m_writer.reset(std::move(w));
  } else if (format.EqualsNoCase(u"MIXED")) {
    // Mixed tiles need two encoders, so m_writer stays empty and the PNG and JPEG writers stand
    // side by side.
    m_pngWriter.reset(png(24, true));
    m_jpegWriter.reset(jpeg());
    m_isMixed = true;
  }
  for (auto* w : {&m_writer, &m_pngWriter, &m_jpegWriter}) {
    if (!*w) continue;
    (*w)->SetColorKeyTransparency(m_backgroundColor);
    (*w)->SetSurface(m_bitmap.get());
  }
}

HRESULT BasicMapCooker::put_Antialiasing(VARIANT_BOOL on) {
  m_antialiasing = on;
  // The held tile image info is changed along with the member, since the next UpdateInfo copies
  // the flag back from that object and would undo the call.
  if (auto info3 = ComPtr<ITileImageInfo3>::QueryFrom(m_tileImageInfo)) info3->put_Antialiasing(on);
  return S_OK;
}

// ---- extent and levels -------------------------------------------------------------------------

HRESULT BasicMapCooker::put_Extent(IEnvelope* extent) {
  if (!extent) return E_INVALIDARG;
  ComPtr<IEnvelope> copy;
  // The cooker works on a clone, so later changes to the caller's envelope do not move the cache
  // extent.
  HRESULT hr = CloneEnvelope(extent, &copy);
  if (FAILED(hr)) return hr;
  if (!copy) return E_FAIL;
  m_extent = copy;
  if (m_tileCacheInfo) {
    ComPtr<IPoint> origin;
    m_tileCacheInfo->get_Origin(&origin);
    ComPtr<IPoint> corner;
    // A definition without an origin gets the extent's upper left corner. This has to precede
    // AdjustExtent, which reads the origin back.
    if (!origin && SUCCEEDED(m_extent->get_UpperLeft(&corner)) && corner) m_tileCacheInfo->put_Origin(corner);
  }
  return AdjustExtent();
}

HRESULT BasicMapCooker::AdjustExtent() {
  if (m_numLevels < 1 || !m_extent) return S_OK;
  const double r = m_resolutions[FinestResolution()];
  // Written as a negation so that NaN is caught along with zero and negative values; r divides
  // below.
  if (!(r > 0) || !std::isfinite(r)) return S_OK;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  m_extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  m_originX = xmin;
  m_extentYMin = ymin;
  m_extentXMax = xmax;
  m_originY = ymax;
  if (m_tileCacheInfo) {
    ComPtr<IPoint> origin;
    m_tileCacheInfo->get_Origin(&origin);
    if (origin) {
      // An origin in the definition overrides the extent's corner, so the squared area starts
      // there.
      origin->QueryCoords(&m_originX, &m_originY);
    } else if (SUCCEEDED(CreateObject(kPointClass, &origin)) && origin) {
      origin->PutCoords(xmin, ymax);
      m_tileCacheInfo->put_Origin(origin);
    }
  }
  // Pixels are counted in double: a fine level over a wide extent has more than 2^31 of them.
  const double columns = std::trunc((m_extentXMax - m_originX) / r + 0.5);
  const double rows = std::trunc((m_originY - m_extentYMin) / r + 0.5);
  // The longer side sets the square, which grows right and down from the origin. With origin (0,
  // 100), xmax 200, ymin 0 and r 10 there are 20 columns and 10 rows, so n is 20, m_extentXMax
  // stays 200 and m_extentYMin becomes -100. m_extent itself is not changed.
  const double n = std::max(columns, rows);
  m_extentXMax = m_originX + n * r;
  m_extentYMin = m_originY - n * r;
  m_firstTileColumn = m_firstTileRow = 0;
  return S_OK;
}

HRESULT BasicMapCooker::SetDefaultLODInfos(LONG levels) {
  if (!m_extent) return E_PENDING;
  if (levels < 1 || levels > kMaxLevels) return E_INVALIDARG;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  m_extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  m_numLevels = levels;
  // At the finest level the shorter side spans 2^(levels + 8) pixels. For 3 levels over 4096 by
  // 2048 units, d is 2048 and r is min(1, 2) = 1, so levels 2, 1 and 0 get resolutions 1, 2 and 4.
  const double d = std::ldexp(1.0, levels + 8);
  double r = std::min((ymax - ymin) / d, (xmax - xmin) / d);
  for (LONG i = levels - 1; i >= 0; --i, r *= 2) {
    m_levelIds[i] = i;
    m_resolutions[i] = r;
  }
  if (m_tileCacheInfo) {
    ComPtr<ILODInfos> lods;
    m_tileCacheInfo->get_LODInfos(&lods);
    if (!lods && SUCCEEDED(CreateObject(kLODInfosClass, &lods)) && lods) m_tileCacheInfo->put_LODInfos(lods);
    if (lods) {
      // An existing list is emptied first, so the defaults replace its levels and are not appended
      // to them.
      lods->RemoveAll();
      for (LONG i = 0; i < levels; ++i) {
        ComPtr<ILODInfo> lod;
        if (FAILED(CreateObject(kLODInfoClass, &lod)) || !lod) continue;
        lod->put_LevelID(m_levelIds[i]);
        lod->put_Resolution(m_resolutions[i]);
        lods->Add(lod);
      }
    }
    m_tileCacheInfo->RecalcLODs();
  }
  // Comes last because it reads the finest resolution from the tables filled above.
  return AdjustExtent();
}

HRESULT BasicMapCooker::WriteTilingSchemeEx(ITileCacheInfo* tiles, ITileImageInfo* images, ICacheStorageInfo* storage,
                                            ICacheDatasetInfo* dataset, const OLECHAR* text1, const OLECHAR* text2) {
  // The checks and puts alternate: when the dataset is null, the storage object has already been
  // taken over. The tile and image objects go on to WriteTilingScheme without a check here.
  if (!storage) return E_INVALIDARG;
  HRESULT hr = PutCacheStorageInfo(storage);
  if (FAILED(hr)) return hr;
  if (!dataset) return E_INVALIDARG;
  hr = PutCacheDatasetInfo(dataset);
  if (FAILED(hr)) return hr;
  return WriteTilingScheme(tiles, images, text1, text2);
}
