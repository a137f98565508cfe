// Service layer credits.
#include "tessik/ServiceLayerCredits.h"

#include "platform/basekit/Resources.h"
#include "platform/stratakit/ExtensionHelper.h"
#include "tessik/LayerTree.h"
#include "tessik/MapExtent.h"
#include "tessik/PrimeHashMap.h"

namespace {

bool Empty(const OLECHAR* text) { return !text || !*text; }

// An empty result tells CollectServiceLayerCredits to leave layer names out. When names are
// wanted, a null or empty separator therefore becomes ": " and never stays empty.
String NameSeparator(bool withLayerNames, const OLECHAR* nameSeparator) {
  if (!withLayerNames) return String();
  return Empty(nameSeparator) ? String(u": ") : String(nameSeparator);
}

// Whether the layer's area, projected into the extent's reference, meets the extent.
bool InExtent(ILayer* layer, IEnvelope* extent, ISpatialReference* sr, const WKSEnvelope& outputBox) {
  ComPtr<IEnvelope> area;
  // Failures here and below count as outside the extent, so a layer that cannot be located
  // contributes no credit.
  if (FAILED(layer->get_AreaOfInterest(&area)) || !area) return false;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(area->get_IsEmpty(&empty)) || empty) return false;
  ComPtr<IGeometry> polygon;
  if (FAILED(CreateObject(kPolygonClass, &polygon)) || !polygon) return false;
  auto ring = ComPtr<ISegmentCollection>::QueryFrom(polygon);
  if (!ring || FAILED(ring->SetRectangle(area))) return false;
  // The area must be in the extent's reference before its box is compared with `outputBox`, which
  // holds coordinates in that reference.
  polygon->Project(sr);
  WKSEnvelope box{};
  auto bounds = ComPtr<IGeometry2>::QueryFrom(polygon);
  // The box comparison rejects distant layers before the relational test on the real shapes is
  // needed.
  if (!bounds || FAILED(bounds->QueryWKSEnvelope(&box)) || !box.Intersects(outputBox)) return false;
  auto relation = ComPtr<IRelationalOperator>::QueryFrom(extent);
  VARIANT_BOOL disjoint = VARIANT_TRUE;
  return relation && SUCCEEDED(relation->Disjoint(polygon, &disjoint)) && !disjoint;
}

void CollectServiceLayerCredits(IMap* map, const String& nameSeparator, FixedHashMap& credits) {
  if (!map) return;
  BaseArray<ILayer*> layers;
  FindMatchingLayers(map, &ILayer::iid, 1, 1, 0, layers, 1);
  ComPtr<IEnvelope> extent = GetOutputExtent(map);
  // Without an output extent no layer can be tested, so the map adds nothing.
  if (!extent) return;
  ComPtr<ISpatialReference> sr;
  extent->get_SpatialReference(&sr);
  WKSEnvelope outputBox{};
  extent->QueryWKSCoords(&outputBox);
  double scale = 0;
  map->get_MapScale(&scale);
  const bool rightToLeft = KOVOLocale::IsRightToLeft();
  for (int32_t i = 0; i < layers.count; ++i) {
    ILayer* layer = layers.elements[i];
    if (!IsMapServiceLayer(layer, false) || !InExtent(layer, extent, sr, outputBox)) continue;
    short varies = 0;
    String text = ExtensionHelper::GetCopyrightText(layer, extent, scale, &varies);
    if (!nameSeparator.IsEmpty()) {
      BSTR name = nullptr;
      layer->get_Name(&name);
      String layerName(name, SysStringLen(name));
      SysFreeString(name);
      // The order follows the reading direction. For layer "Roads" with credit "City data" and
      // separator ": ", the text is "Roads: City data", or "City data: Roads" from right to left.
      text = rightToLeft ? text + nameSeparator + layerName : layerName + nameSeparator + text;
    }
    // The finished text is its own key, so equal credits from several layers share one key. With
    // layer names included, the same credit under two different names makes two keys.
    credits.Insert(text, text);
  }
}

String ListSeparator() {
  OLECHAR list[16] = {};
  const int length = GetLocaleInfoW(KOVOLocale::GetLocale(), LOCALE_SLIST, list, 16);
  // The returned length includes the terminating null: 0 means failure and 1 an empty separator.
  // Both fall back to a single space.
  if (length <= 1) return String(u" ");
  // The space goes on the side where the next entry follows, so a comma becomes ", " or, from
  // right to left, " ,".
  return KOVOLocale::IsRightToLeft() ? String(u" ") + String(list) : String(list) + String(u" ");
}

void FormatServiceLayerCredits(BString& out, const FixedHashMap& credits, const OLECHAR* separator) {
  String sep = Empty(separator) ? String() : String(separator);
  // The locale is consulted only when the caller gave no separator and there are credits to join.
  if (sep.IsEmpty() && credits.Count() > 0) sep = ListSeparator();
  String result;
  credits.ForEach([&](const String&, const String& value) {
    // Testing `result` rather than a position keeps separators away from empty texts. The values
    // "", "A", "", "B" joined with ", " give "A, B".
    if (result.IsEmpty()) {
      result = value;
    } else if (!value.IsEmpty()) {
      result += sep;
      result += value;
    }
  });
  out = BString(result);
}

}  // namespace

BString GetServiceLayerCredits(IMap* map, const OLECHAR* separator, bool withLayerNames, const OLECHAR* nameSeparator) {
  BString line;
  if (!map) return line;
  FixedHashMap credits;
  CollectServiceLayerCredits(map, NameSeparator(withLayerNames, nameSeparator), credits);
  FormatServiceLayerCredits(line, credits, separator);
  return line;
}

BString GetServiceLayerCredits(IPageLayout* layout, const OLECHAR* separator, bool withLayerNames,
                               const OLECHAR* nameSeparator) {
  BString line;
  auto elements = ComPtr<IElementContainer>::QueryFrom(layout);
  if (!layout) return line;
  ComPtr<IEnumElement> frames;
  ComPtr<IUID> kind = MakeUID(IMapFrame::iid);
  if (elements && kind) elements->get_ElementsByKind(kind, VARIANT_TRUE, &frames);
  const String names = NameSeparator(withLayerNames, nameSeparator);
  // One map gathers the credits of all frames, so a text that occurs in several of them falls
  // under the same key.
  FixedHashMap credits;
  if (frames) {
    frames->Reset();
    ComPtr<IElement> element;
    // Any answer other than S_OK, including the S_FALSE that marks the end, stops the loop.
    while (frames->Next(&element) == S_OK) {
      auto frame = ComPtr<IMapFrame>::QueryFrom(element);
      ComPtr<IMap> map;
      if (frame && SUCCEEDED(frame->get_Map(&map)) && map) CollectServiceLayerCredits(map, names, credits);
    }
  }
  FormatServiceLayerCredits(line, credits, separator);
  return line;
}
