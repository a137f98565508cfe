// Print and export options from JSON.
#include "cartojson/CartoJSONAccess.h"
#include "platform/basekit/Variant.h"
#include "platform/model/json/JSONConverterGeometry.h"
#include "tessik/JSONDeserializerCarto.h"

using namespace cartojson;

namespace {

// kovoUnits words, in the order they are tried.
constexpr Word kUnitWords[] = {
    {u"kovoMiles", 5},         {u"miles", 5},          {u"kovoMeters", 9},
    {u"meters", 9},            {u"kovoKilometers", 10}, {u"kilometers", 10},
    {u"kovoFeet", 3},          {u"feet", 3},           {u"kovoYards", 4},
    {u"yards", 4},             {u"kovoUnknownUnits", 0}, {u"kovoInches", 1},
    {u"inches", 1},            {u"kovoPoints", 2},     {u"points", 2},
    {u"kovoNauticalMiles", 6}, {u"nauticalMiles", 6},  {u"kovoMillimeters", 7},
    {u"millimeters", 7},       {u"kovoCentimeters", 8}, {u"centimeters", 8},
    {u"kovoDecimalDegrees", 11}, {u"decimalDegrees", 11}, {u"kovoDecimeters", 12},
    {u"decimeters", 12},
};

String TextOf(IJSONObject* json, const OLECHAR* key) {
  BString text;
  ReadText(json, key, text);
  return text.ToString();
}

}  // namespace

// A null word and an unknown one both give 0, which is also the value of kovoUnknownUnits, so
// callers can't tell these cases apart.
LONG JSONDeserializerCarto::ConvertStringUnit(BString word) {
  const Word* w = word.Get() ? FindWord(kUnitWords, word, true) : nullptr;
  return w ? w->value : 0;
}

// Without "exportOptions" this succeeds and leaves the record untouched. When the object is there
// but has no "dpi", the record gets 96.
HRESULT JSONDeserializerCarto::ReadExportOptions(IJSONObject* json, ExportOptions* options) {
  if (!json || !options) return E_POINTER;
  ComPtr<IJSONObject> exportOptions = ReadObject(json, u"exportOptions");
  if (!exportOptions) return S_OK;
  double dpi = 96.0;
  ReadDouble(exportOptions, u"dpi", &dpi);
  ComPtr<IJSONArray> size = ReadArray(exportOptions, u"outputSize");
  // Width and height come from the first two entries; a shorter array leaves both as they were,
  // and further entries are ignored.
  if (CountOf(size) >= 2) {
    VARIANT_BOOL found = VARIANT_FALSE;
    size->TryGetValueAsLong(0, &options->width, &found);
    size->TryGetValueAsLong(1, &options->height, &found);
  }
  // Negative and NaN values fail this test and keep the record's earlier dpi; 0 passes.
  if (dpi >= 0) options->dpi = dpi;
  return S_OK;
}

// Fills the record from two independent objects, "layoutOptions" and "mapOptions"; either may be
// absent, and its part of the record is then left alone.
HRESULT JSONDeserializerCarto::ReadLayoutOptions(IJSONObject* json, LayoutOptions* options) {
  if (!json || !options) return E_POINTER;
  ComPtr<IJSONObject> mapOptions = ReadObject(json, u"mapOptions");
  // mapOptions may be null at this point, so ReadObject has to accept a null object.
  ComPtr<IJSONObject> extent = ReadObject(mapOptions, u"extent");
  // Refused before anything is written, so a failure leaves the record as it was.
  if (extent && !m_geometryConverter) return E_FAIL;

  if (ComPtr<IJSONObject> layout = ReadObject(json, u"layoutOptions")) {
    String title = TextOf(layout, u"titleText");
    String copyright = TextOf(layout, u"copyrightText");
    String author = TextOf(layout, u"authorText");
    if (ComPtr<IJSONObject> scaleBar = ReadObject(layout, u"scaleBarOptions")) {
      ScaleBarOptions& bar = options->scaleBarOptions;
      const LONG metric = ConvertStringUnit(BString(TextOf(scaleBar, u"metricUnit")));
      const LONG nonMetric = ConvertStringUnit(BString(TextOf(scaleBar, u"nonMetricUnit")));
      // Only meters (9) and kilometers (10) count as metric: "kilometers" is kept as 10, while
      // "feet" converts to 3 and is stored as 0. These numbers and the range below are those of
      // kUnitWords and must change along with it.
      bar.metricUnit = metric == 9 || metric == 10 ? metric : 0;
      // The range 3 to 6 covers feet, yards, miles and nautical miles; inches (1) fall outside and
      // become 0.
      bar.nonMetricUnit = nonMetric >= 3 && nonMetric <= 6 ? nonMetric : 0;
      bar.metricLabel = TextOf(scaleBar, u"metricLabel");
      bar.nonMetricLabel = TextOf(scaleBar, u"nonMetricLabel");
    }
    // All three texts are replaced whenever "layoutOptions" is present, so one missing from the
    // JSON becomes empty. The scale bar record changes only if its own object is there.
    options->titleText = std::move(title);
    options->copyrightText = std::move(copyright);
    options->authorText = std::move(author);

    ComPtr<IJSONArray> elements = ReadArray(layout, u"customTextElements");
    for (LONG i = 0, count = CountOf(elements); i < count; ++i) {
      ComPtr<IJSONObject> element = ObjectAt(elements, i);
      LONG members = 0;
      // An element is an object whose first member gives the name and the text, as in {"Date":
      // "May"}. Further members are ignored, and elements without a named string value are
      // skipped.
      if (!element || FAILED(element->get_MemberCount(&members)) || members < 1) continue;
      BString name;
      Variant value;
      if (FAILED(element->GetMemberAt(0, &name, &value)) || name.IsEmpty() || value.vt != VT_BSTR) continue;
      // The length comes from the BSTR itself, so embedded null characters survive and a null BSTR
      // gives an empty text.
      options->customText.Insert(name.ToString(), String(value.bstrVal, SysStringLen(value.bstrVal)));
    }
  }

  if (mapOptions) {
    MapOptions& map = options->mapOptions;
    // Reset first, so that a missing "scale" gives 0 and not the value of an earlier read.
    map.scale = 0.0;
    ReadDouble(mapOptions, u"scale", &map.scale);
    if (extent) {
      // map.extent is a raw pointer that owns its reference. The old envelope is released before
      // the new one is written over it, and the null in between keeps a conversion that writes
      // nothing from leaving a released pointer behind.
      if (map.extent) map.extent->Release();
      map.extent = nullptr;
      m_geometryConverter->ToEnvelope(extent, &map.extent);
    }
  }
  return S_OK;
}
