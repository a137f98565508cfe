#pragma once
// Maps, layers and spatial references of the map model, made small for the cooker tests.
#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/model/geometry/Geometry.h"
#include "platform/model/map/Map.h"
#include "platform/model/spatialref/SpatialReference.h"

namespace cookertest {

inline ComPtr<ISpatialReference> Sr(LONG wkid) {
  ComPtr<ISpatialReferenceFactory> factory;
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(S_OK, CreateObject(kSpatialReferenceEnvironmentClass, &factory));
  EXPECT_EQ(S_OK, factory->CreateSpatialReference(wkid, &sr));
  return sr;
}

inline ComPtr<IEnvelope> Box(double xmin, double ymin, double xmax, double ymax) {
  ComPtr<IEnvelope> e;
  EXPECT_EQ(S_OK, CreateObject(kEnvelopeClass, &e));
  EXPECT_EQ(S_OK, e->PutCoords(xmin, ymin, xmax, ymax));
  return e;
}

inline ComPtr<ILayer> NewLayer(const OLECHAR* name) {
  ComPtr<ILayer> layer;
  EXPECT_EQ(S_OK, CreateObject(kFeatureLayerClass, &layer));
  EXPECT_EQ(S_OK, layer->put_Name(name));
  return layer;
}

// A map with a name, a view extent (none for a null box), a reference (none for wkid 0) and layers.
inline ComPtr<IMap> NewMap(const OLECHAR* name, IEnvelope* extent, LONG wkid = 0,
                           std::initializer_list<ILayer*> layers = {}) {
  ComPtr<IMap> map;
  EXPECT_EQ(S_OK, CreateObject(kMapClass, &map));
  EXPECT_EQ(S_OK, map->put_Name(name));
  if (extent) {
    EXPECT_EQ(S_OK, ComPtr<IActiveView>::QueryFrom(map.Get())->put_Extent(extent));
  }
  if (wkid) {
    EXPECT_EQ(S_OK, map->putref_SpatialReference(Sr(wkid)));
  }
  for (ILayer* l : layers) EXPECT_EQ(S_OK, map->AddLayer(l));
  return map;
}

}  // namespace cookertest
