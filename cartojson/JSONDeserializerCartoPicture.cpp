// Picture marker and picture fill symbols from JSON, their images inline or fetched by URL.
#include <cmath>
#include <cstring>

#include "cartojson/CartoJSONAccess.h"
#include "platform/basekit/StrmUtil.h"
#include "platform/basekit/Variant.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/model/propertyset/PropertySet.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/Messages.h"

using namespace cartojson;
using namespace TessikMessages;

namespace {

// HIMETRIC (hundredths of a millimetre) to points.
double PictureHeightInPoints(ISymbolPictureUriImpl* symbol) {
  // Works for markers and fills alike by asking the symbol which of the two interfaces it has. A
  // result of -1 means there is no picture or its height can't be read, which ReadPictureSource
  // turns into a failure.
  ComPtr<IPicture> picture;
  ComPtr<IPictureMarkerSymbol> marker = ComPtr<IPictureMarkerSymbol>::QueryFrom(symbol);
  ComPtr<IPictureFillSymbol> fill = ComPtr<IPictureFillSymbol>::QueryFrom(symbol);
  if (marker) marker->get_Picture(&picture);
  else if (fill) fill->get_Picture(&picture);
  OLE_YSIZE_HIMETRIC height = 0;
  if (!picture || FAILED(picture->get_Height(&height))) return -1;
  // An inch is 2540 HIMETRIC units or 72 points, so a height of 1270 gives 36.
  return height / 2540.0 * 72.0;
}

// False when the member is absent or NaN. A NaN has by then been written to value, so callers may
// use it only after true.
bool ReadNumber(IJSONObject* json, const OLECHAR* key, double* value) {
  return ReadDouble(json, key, value) && !std::isnan(*value);
}

}  // namespace

// Tells the image type from the leading bytes, not from any name or header. Fewer than 4 bytes are
// refused up front because the longest signature compares 4; an unknown signature gives an empty
// string, which callers take as "type not known".
BString JSONDeserializerCarto::GetContentType(IMemoryBlobStream* stream) {
  BYTE* data = nullptr;
  ULONG size = 0;
  if (!stream || FAILED(stream->get_Memory(&data, &size)) || size < 4) return BString();
  static const struct {
    const char* signature;
    size_t length;
    const OLECHAR* type;
  } kSignatures[] = {
      {"\x89PNG", 4, u"image/png"},
      // Every JPEG starts with its start-of-image marker and another marker (E0, E1, DB, ...).
      {"\xFF\xD8\xFF", 3, u"image/jpeg"},
      {"GIF", 3, u"image/gif"},
      {"BM", 2, u"image/bmp"},
  };
  for (const auto& s : kSignatures)
    if (std::memcmp(data, s.signature, s.length) == 0) return BString(s.type);
  return BString();
}

// Fetches the image named by "url", or takes it from m_pictureCache, and hands its bytes to the
// symbol together with a picture type.
HRESULT JSONDeserializerCarto::DownloadPictureData(IJSONObject* json, ISymbolPictureUriImpl* target) {
  if (!json || !target) return E_POINTER;
  BString url;
  ReadText(json, u"url", url);
  if (url.IsEmpty()) return AddSymbolMessage(IDS_SYMBOL_MISSING_URL);
  const String key(url.view());
  ComPtr<IUnknown> data;
  // The key is the URL text exactly as written, so two spellings of one address are fetched
  // separately. A hit needs neither a request nor credentials.
  if (const ComPtr<IUnknown>* cached = m_pictureCache.Find(key)) {
    data = *cached;
  } else {
    ComPtr<IServiceRequest> request;
    HRESULT hr = CreateObject(kServiceRequestClass, &request);
    if (FAILED(hr)) return hr;
    // The connection properties have to be on the request before FetchURL runs; without
    // credentials the request goes out uninitialized.
    if (!m_credentials.empty()) {
      ComPtr<IPropertySet> properties;
      PrepareConnectionProperties(key, properties.GetAddressOf());
      if (properties) request->Init(properties.Get());
    }
    if (FAILED(hr = request->FetchURL(key, &data))) return hr;
    // Reached only after a successful fetch, so a failed one is tried again the next time the URL
    // is named.
    m_pictureCache.Insert(key, data);
  }

  ComPtr<IMemoryBlobStream> stream = ComPtr<IMemoryBlobStream>::QueryFrom(data.Get());
  BString contentType;
  ReadText(json, u"contentType", contentType);
  // A type stated in the JSON wins; the bytes are examined only when there is none.
  if (contentType.IsEmpty()) contentType = GetContentType(stream.Get());
  const std::u16string_view type = contentType.view();
  // "image/jpeg" gives "jpeg", and a type without a slash is taken whole. Any subtype other than
  // "jpeg", an empty one included, gets picture type 2.
  const size_t slash = type.rfind(u'/');
  const std::u16string_view subtype = slash == std::u16string_view::npos ? type : type.substr(slash + 1);
  if (ComPtr<ISymbolPictureType> pictureType = ComPtr<ISymbolPictureType>::QueryFrom(target))
    pictureType->put_PictureType(subtype == u"jpeg" ? 3 : 2);

  if (!stream) return E_FAIL;
  Variant bytes;
  HRESULT hr = stream->ExportToVariant(&bytes);
  if (FAILED(hr)) return hr;
  return target->SetPictureData(bytes.parray);
}

// The image of a picture symbol from "imageData" or "url"; E_FAIL when the symbol ends up with
// no picture.
HRESULT JSONDeserializerCarto::ReadPictureSource(IJSONObject* json, ISymbolPictureUriImpl* symbol) {
  BString imageData;
  HRESULT hr;
  // Inline data takes precedence over "url". Once "imageData" is present there is no falling back:
  // data whose type isn't recognized is refused even if a URL is given too.
  if (ReadText(json, u"imageData", imageData)) {
    ComPtr<IMemoryBlobStream> decoded;
    // The decoded copy serves only to find the content type. The symbol receives the original
    // base64 text inside a data URI, such as "data:image/png;base64," followed by that text.
    if (FAILED(hr = CreateMemoryStream(0, &decoded))) return hr;
    StrmUtil::DecodeStreamFromBase64(imageData, decoded.Get(), kMaxPictureBytes);
    BString contentType = GetContentType(decoded.Get());
    if (contentType.IsEmpty()) return AddSymbolMessage(IDS_SYMBOL_MISSING_CONTENT_TYPE);
    String uri = String(u"data:") + String(contentType.view()) + u";base64," + String(imageData.view());
    BString text(uri);
    if (FAILED(hr = symbol->put_PictureUri(text))) return hr;
  } else if (FAILED(hr = DownloadPictureData(json, symbol))) {
    return hr;
  }
  // Setting the source can succeed and still leave no usable picture, so the height is what
  // decides. Both callers rely on this and use the height afterwards without testing it for -1.
  return PictureHeightInPoints(symbol) < 0 ? E_FAIL : S_OK;
}

// The image is loaded before anything else because its height is the default size; color, angle
// and offsets follow.
HRESULT JSONDeserializerCarto::ToPictureMarkerSymbol(IJSONObject* json, ISymbol** out) {
  if (!json || !out) return E_POINTER;
  *out = nullptr;
  ComPtr<IPictureMarkerSymbol> marker = New<IPictureMarkerSymbol>(CLSID_PictureMarkerSymbol);
  ComPtr<ISymbolPictureUriImpl> picture = ComPtr<ISymbolPictureUriImpl>::QueryFrom(marker.Get());
  if (!marker || !picture) return E_FAIL;
  HRESULT hr = ReadPictureSource(json, picture.Get());
  if (FAILED(hr)) return hr;

  double size = PictureHeightInPoints(picture.Get()), width = 0, height = 0;
  ReadDouble(json, u"width", &width);
  ReadDouble(json, u"height", &height);
  // A marker has a single size, so the larger side is used: 20 by 30 gives 30, and a width of 20
  // alone gives 20. With neither above 0 the picture's own height stays.
  if (width > 0 || height > 0) size = std::max(width, height);
  marker->put_Size(size);
  ComPtr<IColor> color;
  if (FAILED(ReadSymbolColor(json, u"color", color))) return E_FAIL;
  marker->putref_Color(color);
  double v = 0;
  if (ReadNumber(json, u"angle", &v)) marker->put_Angle(v);
  if (ReadNumber(json, u"xoffset", &v)) marker->put_XOffset(v);
  if (ReadNumber(json, u"yoffset", &v)) marker->put_YOffset(v);
  return marker->QueryInterface(__uuidof(ISymbol), reinterpret_cast<void**>(out));
}

// Follows the same path as the marker, but a fill has separate width and height, an outline and
// scales, and its offsets are set through IFillProperties.
HRESULT JSONDeserializerCarto::ToPictureFillSymbol(IJSONObject* json, ISymbol** out) {
  if (!json || !out) return E_POINTER;
  *out = nullptr;
  ComPtr<IPictureFillSymbol> fill = New<IPictureFillSymbol>(CLSID_PictureFillSymbol);
  ComPtr<ISymbolPictureUriImpl> picture = ComPtr<ISymbolPictureUriImpl>::QueryFrom(fill.Get());
  ComPtr<IFillProperties> offsets = ComPtr<IFillProperties>::QueryFrom(fill.Get());
  if (!fill || !picture || !offsets) return E_FAIL;
  HRESULT hr = ReadPictureSource(json, picture.Get());
  if (FAILED(hr)) return hr;

  double side = PictureHeightInPoints(picture.Get()), width = 0, height = 0;
  // The starting size is a square with the picture's height as its side. It is replaced only when
  // both width and height are above 0; one alone is ignored, unlike for a marker.
  picture->SetPictureSize(&side, &side);
  ReadDouble(json, u"width", &width);
  ReadDouble(json, u"height", &height);
  if (width > 0 && height > 0) picture->SetPictureSize(&width, &height);
  ComPtr<IColor> color;
  if (FAILED(ReadSymbolColor(json, u"color", color))) return E_FAIL;
  fill->putref_Color(color);
  if (ComPtr<IJSONObject> outline = ReadObject(json, u"outline")) {
    ComPtr<ISymbol> symbol;
    // A refused outline doesn't fail the fill. symbol then stays null, putref_Outline isn't called
    // and the fill keeps the outline it was created with, whereas an absent "outline" clears it.
    ToLineSymbol(outline, &symbol);
    if (ComPtr<ILineSymbol> line = ComPtr<ILineSymbol>::QueryFrom(symbol.Get())) fill->putref_Outline(line);
  } else {
    fill->putref_Outline(nullptr);
  }
  // v is shared by the reads below. Each setter runs only after its own read succeeded, so one
  // member's value can't end up in another's property.
  double v = 0;
  if (ReadNumber(json, u"angle", &v)) fill->put_Angle(v);
  if (ReadNumber(json, u"xoffset", &v)) offsets->put_XOffset(v);
  if (ReadNumber(json, u"yoffset", &v)) offsets->put_YOffset(v);
  if (ReadNumber(json, u"xscale", &v)) fill->put_XScale(v);
  if (ReadNumber(json, u"yscale", &v)) fill->put_YScale(v);
  return fill->QueryInterface(__uuidof(ISymbol), reinterpret_cast<void**>(out));
}
