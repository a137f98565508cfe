// Picture marker and picture fill symbols to JSON, their copies, and pictures as bytes.
#include "cartojson/CartoJSONAccess.h"
#include "platform/basekit/Digest.h"
#include "tessik/JSONSerializerCarto.h"
#include "tessik/ServiceUtilities.h"

using namespace cartojson;

namespace {

// "type", "url" (the hash of the image bytes), "imageData" and "contentType" of a picture symbol.
HRESULT AddImage(IUnknown* symbol, const OLECHAR* type, IJSONObject* json) {
  ComPtr<ISymbolPictureUriImpl> picture = ComPtr<ISymbolPictureUriImpl>::QueryFrom(symbol);
  SAFEARRAY* raw = nullptr;
  // A symbol without the picture interface, a failed read and a null array all end here, before a
  // key has been added to json.
  if (!picture || FAILED(picture->GetPictureData(&raw)) || !raw) return E_FAIL;
  // The wrapper holds the array from here on, so the return on a failed lock below needs no
  // clean-up of its own.
  ServiceUtilities::AutoSafeArray bytes(raw);
  BString hash;
  // The hash is the MD5 of the image bytes in hex, so equal images get equal url values. The call
  // locks and unlocks the array itself, and leaves hash empty if it cannot lock it.
  JSONSerializerCarto::GenerateUniqueHashString(bytes.get(), hash);
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(bytes.get(), &data))) return E_FAIL;
  // The element count of the first dimension serves as the byte count, which holds for a
  // one-dimensional array of bytes. The text is a string of its own, so the array can be unlocked
  // before the text is added. Three bytes become four characters.
  const std::string base64 = Digest::Base64Encode(data, bytes.get()->rgsabound[0].cElements);
  SafeArrayUnaccessData(bytes.get());
  json->AddString(u"type", type);
  json->AddString(u"url", hash);
  json->AddString(u"imageData", String::FromUtf8(base64));
  json->AddString(u"contentType", u"image/png");
  return S_OK;
}

// Both keys are written in every case; a symbol without the picture interface gets 0 for each.
void AddPictureSize(IUnknown* symbol, IJSONObject* json) {
  double width = 0, height = 0;
  if (ComPtr<ISymbolPictureUriImpl> picture = ComPtr<ISymbolPictureUriImpl>::QueryFrom(symbol))
    picture->GetPictureSize(&width, &height);
  json->AddDouble(u"width", width);
  json->AddDouble(u"height", height);
}

// The checked copy of a picture symbol document: the keys in order, numbers 0 when absent.
HRESULT CopyPicture(IJSONObject* json, IJSONObject** out, const OLECHAR* want, bool fill) {
  if (!json) return E_INVALIDARG;
  if (!out) return E_POINTER;
  *out = nullptr;
  BString type, url, imageData, contentType;
  // The type is compared without regard to case but copied as the document spells it, so KOVOPMS
  // passes for kovoPMS and stays KOVOPMS.
  if (!ReadText(json, u"type", type) || type.IsEmpty() || !EqualsNoCase(type.view(), want)) return E_FAIL;
  ReadText(json, u"url", url);
  ReadText(json, u"imageData", imageData);
  ReadText(json, u"contentType", contentType);
  // A picture needs its content type and at least one of url and imageData: a document with only a
  // url passes, one with both but no content type fails.
  if ((url.IsEmpty() && imageData.IsEmpty()) || contentType.IsEmpty()) return E_FAIL;
  return CopyNew(out, [&](IJSONObject* copy) {
    copy->AddString(u"type", type);
    // Whichever of the two is absent is written as an empty string, so the copy has both keys.
    copy->AddString(u"url", url ? url.Get() : u"");
    copy->AddString(u"imageData", imageData ? imageData.Get() : u"");
    copy->AddString(u"contentType", contentType);
    if (fill) {
      copy->AddJSONArray(u"color", ReadArray(json, u"color"));
      copy->AddJSONObject(u"outline", ReadObject(json, u"outline"));
    }
    // The loop bound cuts this table: a marker takes the first five names, a fill all seven. A new
    // key for both must stand before xscale, and both bounds must grow with it.
    const OLECHAR* const numbers[] = {u"width", u"height", u"angle", u"xoffset", u"yoffset", u"xscale", u"yscale"};
    for (size_t i = 0; i < (fill ? 7u : 5u); ++i) {  // the scales are the fill's alone
      double v = 0;
      ReadDouble(json, numbers[i], &v);
      copy->AddDouble(numbers[i], v);
    }
  });
}

}  // namespace

HRESULT JSONSerializerCarto::QueryJSONPictureMarkerJO(IPictureMarkerSymbol* marker, IJSONObject* json) {
  if (!marker) return S_FALSE;
  if (!json) return E_POINTER;
  // The image goes first because it is the only step whose failure is passed on; when it fails,
  // none of the size and position keys have been written.
  HRESULT hr = AddImage(marker, u"kovoPMS", json);
  if (FAILED(hr)) return hr;
  AddPictureSize(marker, json);
  double angle = 0, xOffset = 0, yOffset = 0;
  marker->get_Angle(&angle);
  marker->get_XOffset(&xOffset);
  marker->get_YOffset(&yOffset);
  json->AddDouble(u"angle", angle);
  json->AddDouble(u"xoffset", xOffset);
  json->AddDouble(u"yoffset", yOffset);
  return S_OK;
}

HRESULT JSONSerializerCarto::ToJSONPictureMarkerJO(IPictureMarkerSymbol* marker, IJSONObject** out) {
  return WriteNew(marker, out, [this](IPictureMarkerSymbol* m, IJSONObject* j) { return QueryJSONPictureMarkerJO(m, j); });
}

HRESULT JSONSerializerCarto::QueryJSONPictureFillJO(IPictureFillSymbol* fill, IJSONObject* json) {
  if (!fill) return S_FALSE;
  if (!json) return E_POINTER;
  HRESULT hr = AddImage(fill, u"kovoPFS", json);
  if (FAILED(hr)) return hr;
  ComPtr<ILineSymbol> outline;
  fill->get_Outline(&outline);
  if (!outline) {
    json->AddNull(u"outline");
  } else {
    ComPtr<IJSONObject> line;
    // The result is not looked at, so the outline key is added either way, with whatever line
    // holds after the call.
    ToJSONSimpleLineJO(ComPtr<ISimpleLineSymbol>::QueryFrom(outline.Get()).Get(), &line);
    json->AddJSONObject(u"outline", line);
  }
  AddPictureSize(fill, json);
  double angle = 0, xOffset = 0, yOffset = 0, xScale = 0, yScale = 0;
  fill->get_Angle(&angle);
  // The offsets come from a second interface of the same symbol, while angle and scales come from
  // the fill itself. Without that interface the offsets are written as 0.
  if (ComPtr<IFillProperties> offsets = ComPtr<IFillProperties>::QueryFrom(fill)) {
    offsets->get_XOffset(&xOffset);
    offsets->get_YOffset(&yOffset);
  }
  fill->get_XScale(&xScale);
  fill->get_YScale(&yScale);
  json->AddDouble(u"angle", angle);
  json->AddDouble(u"xoffset", xOffset);
  json->AddDouble(u"yoffset", yOffset);
  json->AddDouble(u"xscale", xScale);
  json->AddDouble(u"yscale", yScale);
  return S_OK;
}

HRESULT JSONSerializerCarto::ToJSONPictureFillJO(IPictureFillSymbol* fill, IJSONObject** out) {
  return WriteNew(fill, out, [this](IPictureFillSymbol* f, IJSONObject* j) { return QueryJSONPictureFillJO(f, j); });
}

HRESULT JSONSerializerCarto::CopyJSONPictureMarkerJO(IJSONObject* json, IJSONObject** out) {
  // The false leaves out colour, outline and the two scales, which CopyPicture handles for fills
  // alone.
  return CopyPicture(json, out, u"kovoPMS", false);
}

HRESULT JSONSerializerCarto::CopyJSONPictureFillJO(IJSONObject* json, IJSONObject** out) {
  return CopyPicture(json, out, u"kovoPFS", true);
}

HRESULT JSONSerializerCarto::Picture2Stream(IPicture* picture, IStream** out) {
  if (!out) return E_POINTER;
  // SavePictureBytes serves both this method and Picture2Array; the null argument marks the form
  // that is not wanted.
  return SavePictureBytes(picture, out, nullptr);
}

HRESULT JSONSerializerCarto::Picture2Array(IPicture* picture, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  return SavePictureBytes(picture, nullptr, out);
}
