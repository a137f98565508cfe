// The map model (maps, group and feature layers, selections, the view and its events), arrays
// and UIDs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/basekit/Utf.h"
#include "platform/model/array/Array.h"
#include "platform/model/array/UID.h"
#include "platform/model/map/Map.h"
#include "support/ModelObjects.h"

using modeltest::Listen;
using modeltest::New;

namespace {

// Builds small maps, layer trees, arrays and ids through the COM interfaces and checks what they
// hand back, in which order, and which arguments they refuse. Layers are given names so that a
// whole enumeration can be compared with a list of strings. Event tests register a recording
// listener, trigger calls on the layer or map, and then compare the recorded sequence, so the
// listener must be in place before the calls it should see. Many steps work on state left by the
// previous ones, and moving a line usually changes the expected counts and lists.
ComPtr<ILayer> Layer(REFCLSID clsid, const OLECHAR* name) {
  auto l = New<ILayer>(clsid);
  l->put_Name(name);
  return l;
}

// The string starts as null so that Take is not given an uninitialised pointer should the getter
// write nothing.
std::u16string NameOf(ILayer* l) {
  BSTR b = nullptr;
  l->get_Name(&b);
  return modeltest::Take(b);
}

// Turns one enumeration into the list of names in the order delivered. A null filter is passed on
// as a null UID, which asks for every layer. Layers in one map need distinct names here, or the
// lists could not tell them apart.
std::vector<std::u16string> Walk(IMap* map, const GUID* filter, bool recursive) {
  ComPtr<IEnumLayer> e;
  ComPtr<IUID> uid = filter ? MakeUID(*filter) : nullptr;
  EXPECT_EQ(S_OK, ComPtr<IBasicMap>::QueryFrom(map)->get_Layers(uid, recursive ? VARIANT_TRUE : VARIANT_FALSE, &e));
  std::vector<std::u16string> names;
  ComPtr<ILayer> l;
  while (e->Next(&l) == S_OK) names.push_back(NameOf(l));
  // Enumeration ends with a result other than S_OK and a cleared output, so a caller is not left
  // holding the last layer after its loop.
  EXPECT_EQ(nullptr, l.Get()) << "null after the last";
  return names;
}

}  // namespace

TEST(Arrays, ValuesAndObjectsByIndex) {
  auto longs = New<ILongArray>(kLongArrayClass);
  EXPECT_EQ(S_OK, longs->Add(5));
  EXPECT_EQ(S_OK, longs->Add(7));
  EXPECT_EQ(S_OK, longs->Insert(0, 3));
  // Valid insert positions run from 0 to the count. The array is 3, 5, 7 at this point, so
  // position 3 appends 9; with four items 5 is then out of range.
  EXPECT_EQ(S_OK, longs->Insert(3, 9)) << "count appends";
  EXPECT_EQ(E_INVALIDARG, longs->Insert(5, 1));
  EXPECT_EQ(E_INVALIDARG, longs->Insert(-1, 1));
  LONG count = 0, v = 0;
  longs->get_Count(&count);
  EXPECT_EQ(4, count);
  const LONG want[] = {3, 5, 7, 9};
  for (LONG i = 0; i < 4; ++i) {
    longs->get_Element(i, &v);
    EXPECT_EQ(want[i], v);
  }
  EXPECT_EQ(E_INVALIDARG, longs->get_Element(4, &v));
  // The index is valid here, so the result shows that a missing output pointer has an error of its
  // own, apart from a bad index.
  EXPECT_EQ(E_POINTER, longs->get_Element(0, nullptr));
  EXPECT_EQ(S_OK, longs->put_Element(1, 6));
  // The array is 3, 6, 7, 9 before this call and 6, 7, 9 after it. Later items move down, so index
  // 3, valid a moment ago, is refused below.
  EXPECT_EQ(S_OK, longs->Remove(0));
  longs->get_Element(0, &v);
  EXPECT_EQ(6, v);
  EXPECT_EQ(E_INVALIDARG, longs->Remove(3));
  longs->RemoveAll();
  longs->get_Count(&count);
  EXPECT_EQ(0, count);

  auto doubles = New<IDoubleArray>(kDoubleArrayClass);
  doubles->Add(0.5);
  double d = 0;
  doubles->get_Element(0, &d);
  EXPECT_EQ(0.5, d);

  auto objects = New<IArray>(kArrayClass);
  auto layer = New<IUnknown>(kFeatureLayerClass);
  // Release returns the count that remains, so a pair of AddRef and Release reads it without
  // changing it. Only differences from this baseline are compared, never an absolute number.
  layer->AddRef();
  const ULONG before = layer->Release();
  EXPECT_EQ(S_OK, objects->Add(layer));
  // Null is a legal item and takes up an index: reading it succeeds with a null pointer, whereas
  // an index past the end is an error.
  EXPECT_EQ(S_OK, objects->Add(nullptr));
  layer->AddRef();
  EXPECT_EQ(before + 1, layer->Release()) << "the array holds a reference";
  ComPtr<IUnknown> out;
  EXPECT_EQ(S_OK, objects->get_Element(0, &out));
  EXPECT_TRUE(IsSameObject(out, layer));
  EXPECT_EQ(S_OK, objects->get_Element(1, &out));
  EXPECT_EQ(nullptr, out.Get());
  EXPECT_EQ(E_INVALIDARG, objects->get_Element(2, &out));
  objects->RemoveAll();
  // The test's own pointer is emptied before the last count, so that a return to the baseline can
  // only mean the array has released its reference.
  out = nullptr;
  layer->AddRef();
  EXPECT_EQ(before, layer->Release());
}

TEST(UIDs, ValueTextsProgIdsAndGuids) {
  auto uid = New<IUID>(kUIDClass);
  VARIANT v;
  ASSERT_EQ(S_OK, uid->get_Value(&v));
  EXPECT_EQ(VT_EMPTY, v.vt);
  GUID g{};
  // A new UID has no value, which reads as VT_EMPTY and makes GuidOfUID answer false; callers must
  // check that answer before they use the GUID.
  EXPECT_FALSE(GuidOfUID(uid, &g));

  // Covers the accepted spellings, a braced GUID, a bare one in lower case and a ProgID, plus a
  // text that is none of them.
  struct Case {
    const OLECHAR* text;
    HRESULT hr;
    GUID want;
  } cases[] = {
      {u"{9336A280-C9A3-11D1-847E-0000F875B9C6}", S_OK, IFeatureSelection::iid},
      {u"9336a280-c9a3-11d1-847e-0000f875b9c6", S_OK, IFeatureSelection::iid},
      {u"kovoCarto.Map", S_OK, kMapClass},
      {u"not an id", E_INVALIDARG, GUID_NULL},
  };
  for (const Case& k : cases) {
    // A fresh UID for each case, so that a refused text cannot be masked by a value from an
    // earlier one.
    auto u = New<IUID>(kUIDClass);
    VARIANT in;
    in.vt = VT_BSTR;
    in.bstrVal = SysAllocString(k.text);
    EXPECT_EQ(k.hr, u->put_Value(in)) << Utf16ToUtf8(k.text);
    // The caller owns the string it passed in and frees it before the UID is read, so the UID must
    // not depend on it.
    VariantClear(&in);
    EXPECT_EQ(SUCCEEDED(k.hr), GuidOfUID(u, &g));
    // After a refused text g still holds the GUID of an earlier case, so it is compared only on
    // success.
    if (SUCCEEDED(k.hr)) {
      EXPECT_TRUE(g == k.want);
    }
  }
  VARIANT number;
  number.vt = VT_I4;
  number.lVal = 3;
  EXPECT_EQ(E_INVALIDARG, uid->put_Value(number));

  auto a = MakeUID(kMapClass, 2);
  ASSERT_TRUE(a);
  ASSERT_EQ(S_OK, a->get_Value(&v));
  // Whatever the UID was made from, here a class id, its value reads as text with braces and
  // upper-case digits.
  EXPECT_EQ(u"{538B5BE1-3069-44F8-9BBF-C5BC8A8BFAE4}", std::u16string(v.bstrVal));
  VariantClear(&v);
  VARIANT_BOOL same = VARIANT_FALSE;
  a->Compare(MakeUID(kMapClass, 2), &same);
  EXPECT_EQ(VARIANT_TRUE, same);
  a->Compare(MakeUID(kMapClass, 0), &same);
  EXPECT_EQ(VARIANT_FALSE, same) << "the sub-type counts";
  // While this object lives, creating a UID fails, and MakeUID reports that with a null pointer.
  // It stands at the end of the test because later UIDs in the same scope would fail as well.
  com::ScopedCreationFailure fail(kUIDClass, E_OUTOFMEMORY);
  EXPECT_EQ(nullptr, MakeUID(kMapClass).Get());
}

TEST(MapLayers, EnumeratedByInterfaceIntoGroupLayers) {
  auto map = New<IMap>(kMapClass);
  auto roads = Layer(kFeatureLayerClass, u"roads");
  auto group = Layer(kGroupLayerClass, u"group");
  auto rivers = Layer(kFeatureLayerClass, u"rivers");
  auto inner = Layer(kGroupLayerClass, u"inner");
  auto wells = Layer(kFeatureLayerClass, u"wells");
  auto groupOf = [](ILayer* l) { return ComPtr<IGroupLayer>::QueryFrom(l); };
  // Gives a map with roads and group at the top, rivers and inner inside group, and wells inside
  // inner.
  ASSERT_EQ(S_OK, groupOf(inner)->Add(wells));
  ASSERT_EQ(S_OK, groupOf(group)->Add(rivers));
  ASSERT_EQ(S_OK, groupOf(group)->Add(inner));
  ASSERT_EQ(S_OK, map->AddLayer(roads));
  ASSERT_EQ(S_OK, map->AddLayer(group));
  EXPECT_EQ(E_INVALIDARG, map->AddLayer(roads)) << "once per map";
  EXPECT_EQ(E_INVALIDARG, map->AddLayer(nullptr));

  const GUID selection = IFeatureSelection::iid, composite = ICompositeLayer::iid;
  // The filter decides what is listed, not where the walk goes: rivers is found among feature
  // layers although the group around it does not match. A group comes before its contents.
  struct Case {
    const char* name;
    const GUID* filter;
    bool recursive;
    std::vector<std::u16string> want;
  } cases[] = {
      {"all, top level", nullptr, false, {u"roads", u"group"}},
      {"all, recursive", nullptr, true, {u"roads", u"group", u"rivers", u"inner", u"wells"}},
      {"feature layers, top level", &selection, false, {u"roads"}},
      {"feature layers, recursive", &selection, true, {u"roads", u"rivers", u"wells"}},
      {"group layers, recursive", &composite, true, {u"group", u"inner"}},
  };
  for (const Case& k : cases) EXPECT_EQ(k.want, Walk(map, k.filter, k.recursive)) << k.name;

  // A layer in two groups is listed once; no group can hold itself, at any depth.
  ASSERT_EQ(S_OK, groupOf(inner)->Add(rivers));
  // The list is the same as before rivers was also added to inner: the first place it is met,
  // directly under group, fixes its position.
  EXPECT_EQ((std::vector<std::u16string>{u"roads", u"group", u"rivers", u"inner", u"wells"}), Walk(map, nullptr, true));
  EXPECT_EQ(E_INVALIDARG, groupOf(group)->Add(group));
  // Inner already lies in group, so this would close a cycle one level down, not just make a group
  // contain itself.
  EXPECT_EQ(E_INVALIDARG, groupOf(inner)->Add(group));
  EXPECT_EQ(E_INVALIDARG, groupOf(inner)->Add(wells)) << "already in the group";

  LONG count = 0;
  map->get_LayerCount(&count);
  // Counts the map's direct layers only; the layers inside group do not add to it, and get_Layer
  // uses the same numbering from 0 to 1.
  EXPECT_EQ(2, count);
  ComPtr<ILayer> second;
  EXPECT_EQ(S_OK, map->get_Layer(1, &second));
  EXPECT_TRUE(IsSameObject(second, group));
  EXPECT_EQ(E_INVALIDARG, map->get_Layer(2, &second));
  EXPECT_EQ(S_OK, map->DeleteLayer(roads));
  EXPECT_EQ(S_FALSE, map->DeleteLayer(roads));
  EXPECT_EQ(S_FALSE, map->DeleteLayer(rivers)) << "not one of the map's own";
  EXPECT_EQ((std::vector<std::u16string>{u"group"}), Walk(map, nullptr, false));
  ComPtr<IEnumLayer> e;
  auto unset = New<IUID>(kUIDClass);
  // A filter without a value is an error, whereas a null filter lists everything, so an id that
  // failed to parse cannot silently turn into a full listing.
  EXPECT_EQ(E_INVALIDARG, ComPtr<IBasicMap>::QueryFrom(map)->get_Layers(unset, VARIANT_TRUE, &e));
  map->ClearLayers();
  EXPECT_TRUE(Walk(map, nullptr, true).empty());
}

TEST(MapLayers, FeatureSelectionsAndTheirEvents) {
  auto layer = Layer(kFeatureLayerClass, u"roads");
  auto selection = ComPtr<IFeatureSelection>::QueryFrom(layer);
  auto feature = ComPtr<IFeatureLayer>::QueryFrom(layer);
  ASSERT_TRUE(selection && feature);
  VARIANT_BOOL selectable = 0;
  feature->get_Selectable(&selectable);
  EXPECT_EQ(VARIANT_TRUE, selectable);

  ComPtr<ISelectionSet> set;
  selection->get_SelectionSet(&set);
  EXPECT_EQ(S_OK, set->Add(4));
  EXPECT_EQ(S_FALSE, set->Add(4));
  // Ids are 64-bit: 1LL << 40 does not fit in 32 bits and would be cut to 0. The repeated 4 is not
  // counted again, which leaves 2.
  EXPECT_EQ(S_OK, set->Add(1LL << 40));
  LONGLONG n = 0;
  set->get_Count(&n);
  EXPECT_EQ(2, n);

  DWORD cookie = 0;
  // Registered only after the adds above, so the recorded events belong to the calls that follow.
  auto listener = Listen(layer, &cookie);
  auto source = ComPtr<IModelEventSource>::QueryFrom(layer);
  EXPECT_NE(0u, cookie);
  // Clear raises its own event and leaves announcing the change to the caller, which is why
  // exactly two events are expected. The set fetched earlier must read 0 too, so it is emptied in
  // place and not replaced.
  selection->Clear();
  selection->SelectionChanged();
  set->get_Count(&n);
  EXPECT_EQ(0, n);
  EXPECT_EQ((std::vector<kovoModelEvent>{kovoModelEventSelectionCleared, kovoModelEventSelectionChanged}),
            listener->events);
  EXPECT_TRUE(IsSameObject(listener->senders[0], layer));
  EXPECT_EQ(S_OK, source->Unadvise(cookie));
  // A cookie is good for one Unadvise; using it again is refused.
  EXPECT_EQ(E_INVALIDARG, source->Unadvise(cookie));
  selection->SelectionChanged();
  EXPECT_EQ(2u, listener->events.size()) << "no longer registered";
}

TEST(MapView, ExtentDisplayRefreshAndContentsChanged) {
  auto map = New<IMap>(kMapClass);
  auto view = ComPtr<IActiveView>::QueryFrom(map);
  ASSERT_TRUE(view);
  ComPtr<IEnvelope> extent;
  // Having no extent is a success with a null pointer, so the result code alone does not tell a
  // caller that there is an envelope to read.
  EXPECT_EQ(S_OK, view->get_Extent(&extent));
  EXPECT_EQ(nullptr, extent.Get()) << "no extent yet";
  auto e = New<IEnvelope>(kEnvelopeClass);
  e->PutCoords(1, 2, 3, 4);
  ASSERT_EQ(S_OK, view->put_Extent(e));
  // The caller's envelope is altered after the put, and the view must still answer 1 and 4, not 0
  // and 9.
  e->PutCoords(0, 0, 9, 9);
  ASSERT_EQ(S_OK, view->get_Extent(&extent));
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  EXPECT_EQ(1, xmin);
  EXPECT_EQ(4, ymax);

  ComPtr<IScreenDisplay> display;
  ComPtr<IDisplayTransformation> t;
  ASSERT_EQ(S_OK, view->get_ScreenDisplay(&display));
  ASSERT_EQ(S_OK, display->get_DisplayTransformation(&t));
  ComPtr<IEnvelope> bounds;
  t->get_VisibleBounds(&bounds);
  bounds->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  EXPECT_EQ(3, xmax) << "the view's extent is its display's visible bounds";
  double dpi = 0;
  t->get_Resolution(&dpi);
  EXPECT_EQ(96, dpi);
  // The resolution must be greater than zero to be usable as dots per inch; a new display starts
  // at 96.
  EXPECT_EQ(E_INVALIDARG, t->put_Resolution(0));
  EXPECT_EQ(S_OK, t->put_Resolution(300));

  DWORD cookie = 0;
  auto listener = Listen(map, &cookie);
  auto source = ComPtr<IModelEventSource>::QueryFrom(map);
  // A listener may unregister while it is called; the event still reaches everyone registered.
  auto second = Listen(map);
  // The first listener leaves during its own call. The second was registered after it, so it is
  // the one that would be skipped if the removal shifted the list being walked.
  listener->onEvent = [&] { source->Unadvise(cookie); };
  view->Refresh();
  // The callback captures locals of this test by reference, so it is dropped as soon as its one
  // use is over.
  listener->onEvent = nullptr;
  ComPtr<IMapRefresh>::QueryFrom(map)->RefreshMap();
  VARIANT detail;
  detail.vt = VT_I4;
  detail.lVal = 8;
  // The hint and the detail are free for the sender to choose; they must arrive unchanged with the
  // third event, at index 2.
  ComPtr<IViewEvents>::QueryFrom(map)->FireContentsChanged(static_cast<kovoMapEventHint>(3), detail);
  // The listener that left has just the event during which it did so; the later two reach the
  // second listener alone.
  EXPECT_EQ((std::vector<kovoModelEvent>{kovoModelEventViewRefreshed}), listener->events);
  EXPECT_EQ((std::vector<kovoModelEvent>{kovoModelEventViewRefreshed, kovoModelEventMapRefreshed,
                                         kovoModelEventContentsChanged}),
            second->events);
  EXPECT_EQ(3, second->hints[2]);
  EXPECT_EQ(VT_I4, second->detailTypes[2]);
  EXPECT_EQ(E_INVALIDARG, source->Advise(nullptr, &cookie));
}
