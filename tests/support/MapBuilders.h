/*
 * Builds map trees from the bottom up: plain layers come first, groups and wrappers take them as
 * children, and a map takes the finished layers. Objects are created through New, and As queries
 * the same object for another interface, so a group can be handed around as a plain ILayer. Calls
 * wrapped in EXPECT_EQ record a test failure without ending the test. The NamesOf overloads turn
 * results back into names that a test can compare as one vector.
 */
#pragma once
// Small map trees for tests: layers of any kind by name, groups and wrappers around them, boxes,
// spatial references, and the names of a result array.
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/model/map/LayerKinds.h"
#include "platform/model/map/Map.h"
#include "platform/model/map/ServiceLayers.h"
#include "support/ModelObjects.h"
#include "tessik/BaseArray.h"

namespace modeltest {

template <class I>
ComPtr<I> As(IUnknown* o) {
  return ComPtr<I>::QueryFrom(o);
}

inline ComPtr<ILayer> MakeLayer(REFCLSID clsid, const OLECHAR* name, bool visible = true) {
  auto l = New<ILayer>(clsid);
  l->put_Name(name);
  l->put_Visible(visible ? VARIANT_TRUE : VARIANT_FALSE);
  return l;
}

// Children are added in list order. The list holds raw pointers, so the caller's own references
// must keep the children alive during the call.
inline ComPtr<ILayer> MakeGroup(const OLECHAR* name, std::initializer_list<ILayer*> children, bool visible = true) {
  auto g = MakeLayer(kGroupLayerClass, name, visible);
  for (ILayer* c : children) EXPECT_EQ(S_OK, As<IGroupLayer>(g)->Add(c));
  return g;
}

inline ComPtr<ILayer> MakeWrapper(const OLECHAR* name, ILayer* inner, bool visible = true) {
  auto w = MakeLayer(kWrapperLayerClass, name, visible);
  EXPECT_EQ(S_OK, As<IWrapperLayer>(w)->putref_InnerLayer(inner));
  return w;
}

inline ComPtr<IMap> MakeMap(std::initializer_list<ILayer*> layers) {
  auto m = New<IMap>(kMapClass);
  for (ILayer* l : layers) EXPECT_EQ(S_OK, m->AddLayer(l));
  return m;
}

// A null sr skips the setter, so the envelope keeps the reference it was created with.
inline ComPtr<IEnvelope> MakeBox(double xmin, double ymin, double xmax, double ymax, ISpatialReference* sr = nullptr) {
  auto e = New<IEnvelope>(kEnvelopeClass);
  e->PutCoords(xmin, ymin, xmax, ymax);
  if (sr) e->putref_SpatialReference(sr);
  return e;
}

inline ComPtr<ISpatialReference> MakeSr(LONG wkid) {
  auto f = New<ISpatialReferenceFactory>(kSpatialReferenceEnvironmentClass);
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(S_OK, f->CreateSpatialReference(wkid, &sr)) << wkid;
  return sr;
}

// An object that does not answer as ILayer gives "?", so it still holds its place in a list of
// names.
inline std::u16string NameOf(IUnknown* layer) {
  auto l = As<ILayer>(layer);
  if (!l) return u"?";
  BSTR b = nullptr;
  l->get_Name(&b);
  return Take(b);
}

template <class T>
std::vector<std::u16string> NamesOf(const BaseArray<T*>& a) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < a.count; ++i) names.push_back(NameOf(a.elements[i]));
  return names;
}

inline std::vector<std::u16string> NamesOf(const std::vector<ILayer*>& a) {
  std::vector<std::u16string> names;
  for (ILayer* l : a) names.push_back(NameOf(l));
  return names;
}

}  // namespace modeltest
