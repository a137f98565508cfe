// The sample host's map: a small map in web mercator whose group holds two service layers, each
// with its own attribution text, and the credit line the map service prints under it; then which
// layers a release 1.0 map could not read.
#include <cstdio>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/model/map/Map.h"
#include "platform/model/map/ServiceLayers.h"
#include "platform/model/spatialref/SpatialReference.h"
#include "tessik/LayerCompatibility.h"
#include "tessik/ServiceLayerCredits.h"

namespace {

// Asks an object for another of its interfaces. The callers here use the result at once without
// testing it, so o must be an object whose class implements I.
template <class I>
ComPtr<I> As(IUnknown* o) {
  return ComPtr<I>::QueryFrom(o);
}

// Returns null only when the class cannot be created; the results of the setters are not looked
// at. The caller tests both layers for null before it puts them in the group.
ComPtr<ILayer> ServiceLayer(REFCLSID clsid, const OLECHAR* name, const OLECHAR* attribution, IEnvelope* area) {
  ComPtr<ILayer> layer;
  if (FAILED(CreateObject(clsid, &layer))) return nullptr;
  layer->put_Name(name);
  As<ILayerAttribution>(layer)->put_AttributionText(attribution);
  layer->put_AreaOfInterest(area);
  return layer;
}

}  // namespace

int RunSampleMap() {
  ComPtr<ISpatialReferenceFactory> factory;
  ComPtr<ISpatialReference> mercator;
  ComPtr<IEnvelope> world;
  ComPtr<IMap> map;
  ComPtr<ILayer> group;
  if (FAILED(CreateObject(kSpatialReferenceEnvironmentClass, &factory)) ||
      FAILED(factory->CreateSpatialReference(3857, &mercator)) || FAILED(CreateObject(kEnvelopeClass, &world)) ||
      FAILED(CreateObject(kMapClass, &map)) || FAILED(CreateObject(kGroupLayerClass, &group))) {
    std::fprintf(stderr, "cannot make the sample map\n");
    return 1;
  }
  // The square that web mercator covers, in metres: half a side is pi times the earth radius
  // 6378137, or 20037508.34. The envelope carries its own spatial reference, so the same object
  // can serve both layers and the view.
  world->PutCoords(-20037508.34, -20037508.34, 20037508.34, 20037508.34);
  world->putref_SpatialReference(mercator);

  auto imagery = ServiceLayer(kTileServiceLayerClass, u"Imagery", u"Imagery (c) Sample Satellites", world);
  auto streets = ServiceLayer(kMapServiceLayerClass, u"Streets", u"Streets (c) Sample Mapping", world);
  group->put_Name(u"Basemap");
  // The order matters: the null tests come first because || stops at the first failure, and the
  // group has both layers before the map receives it.
  if (!imagery || !streets || FAILED(As<IGroupLayer>(group)->Add(imagery)) ||
      FAILED(As<IGroupLayer>(group)->Add(streets)) || FAILED(map->AddLayer(group)) ||
      FAILED(As<IActiveView>(map)->put_Extent(world))) {
    std::fprintf(stderr, "cannot fill the sample map\n");
    return 1;
  }
  // Level 0 of the web mercator scheme, the same scale as kScale0 in sample_status.cpp, rounded to
  // two decimals.
  map->put_MapScale(591657527.59);

  std::printf("\nmap: group \"Basemap\" with two service layers\n");
  std::printf("credits: %s\n", String(GetServiceLayerCredits(map, nullptr, false, nullptr).view()).ToUtf8().c_str());
  std::printf("credits with names: %s\n",
              String(GetServiceLayerCredits(map, u" | ", true, nullptr).view()).ToUtf8().c_str());

  // The vector holds plain pointers that keep no reference. The layers stay alive because imagery
  // and streets hold them until the function returns.
  std::vector<ILayer*> unreadable;
  for (ILayer* layer : {imagery.Get(), streets.Get()}) CheckLayersDataSource(layer, kovoGavrinVersion10, &unreadable);
  std::printf("layers release 1.0 cannot read: %zu\n", unreadable.size());
  return 0;
}
