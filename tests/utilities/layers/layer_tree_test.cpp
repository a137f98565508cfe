// Layer search, parents, unwrapping and service layer kinds.
#include <gtest/gtest.h>

#include "support/MapBuilders.h"
#include "tessik/LayerTree.h"

using namespace modeltest;
using Names = std::vector<std::u16string>;

namespace {

// roads; group G (L2, wrapper W around X, inner group H (L4 hidden)); the basic graphics layer
// holds one graphics layer, notes.
struct Tree {
  // Members are initialised in the order they are declared, so each layer must stand above the
  // wrapper, group or map that takes it.
  ComPtr<ILayer> roads = MakeLayer(kFeatureLayerClass, u"roads");
  ComPtr<ILayer> l2 = MakeLayer(kFeatureLayerClass, u"L2");
  ComPtr<ILayer> x = MakeLayer(kFeatureLayerClass, u"X");
  // Wrapper and inner layer are both kept, so that a test can hide one without the other.
  ComPtr<ILayer> w = MakeWrapper(u"W", x);
  ComPtr<ILayer> l4 = MakeLayer(kFeatureLayerClass, u"L4", false);
  ComPtr<ILayer> h = MakeGroup(u"H", {l4});
  ComPtr<ILayer> g = MakeGroup(u"G", {l2, w, h});
  ComPtr<IMap> map = MakeMap({roads, g});
  ComPtr<ILayer> notes = MakeLayer(kGraphicsLayerClass, u"notes");
  ComPtr<ILayer> basic;

  Tree() {
    ComPtr<ICompositeGraphicsLayer> b;
    map->get_BasicGraphicsLayer(&b);
    // The map supplies this layer itself. It gets a name here because the tests compare results by
    // name.
    basic = As<ILayer>(b);
    basic->put_Name(u"basic");
    EXPECT_EQ(S_OK, As<ICompositeGraphicsLayer>(b)->AddLayer(notes));
  }
};

// Takes the flags in the order of the case table and starts with an empty output, so each result
// is that of one search alone.
Names Find(IMap* map, const GUID* iid, int recurse, int visibleOnly, int basic, int unwrap) {
  BaseArray<ILayer*> out;
  FindMatchingLayers(map, iid, recurse, visibleOnly, basic, out, unwrap);
  return NamesOf(out);
}

}  // namespace

TEST(FindMatchingLayers, RecurseVisibleOnlyUnwrapAndTheBasicGraphicsLayer) {
  Tree t;
  // A null interface id is no filter: each layer the search reaches is reported.
  const GUID* any = nullptr;
  // The filter decides what is reported, not what is entered: G and H are no feature layers, yet
  // L2 and L4 inside them are found.
  const GUID* features = &IFeatureLayer::iid;
  const GUID* graphics = &IGraphicsLayer::iid;
  struct Case {
    const char* name;
    const GUID* iid;
    // Kept as int because any value other than 0 switches a flag on, which the last case tries
    // with 7, -1 and 2.
    int recurse, visibleOnly, basic, unwrap;
    Names want;
  } cases[] = {
      {"top level", any, 0, 0, 0, 0, {u"roads", u"G"}},
      {"recursive, pre-order", any, 1, 0, 0, 0, {u"roads", u"G", u"L2", u"W", u"H", u"L4"}},
      {"unwrapped", any, 1, 0, 0, 1, {u"roads", u"G", u"L2", u"X", u"H", u"L4"}},
      {"visible only", any, 1, 1, 0, 0, {u"roads", u"G", u"L2", u"W", u"H"}},
      {"feature layers, a wrapper is not one", features, 1, 0, 0, 0, {u"roads", u"L2", u"L4"}},
      {"feature layers through wrappers", features, 1, 0, 0, 1, {u"roads", u"L2", u"X", u"L4"}},
      {"basic graphics layer first", any, 1, 0, 1, 0, {u"basic", u"notes", u"roads", u"G", u"L2", u"W", u"H", u"L4"}},
      {"graphics layers: the basic graphics layer is none", graphics, 1, 0, 1, 0, {u"notes"}},
      {"flags count when not 0", features, 7, -1, 0, 2, {u"roads", u"L2", u"X"}},
  };
  for (const Case& k : cases)
    EXPECT_EQ(k.want, Find(t.map, k.iid, k.recurse, k.visibleOnly, k.basic, k.unwrap)) << k.name;

  // A hidden group ends its branch, whatever is visible below it.
  t.g->put_Visible(VARIANT_FALSE);
  EXPECT_EQ((Names{u"roads"}), Find(t.map, any, 1, 1, 0, 0));
  // Visibility is judged after unwrapping: the inner layer's, not the wrapper's.
  t.g->put_Visible(VARIANT_TRUE);
  t.w->put_Visible(VARIANT_FALSE);
  // W is hidden and X visible, so X is listed; with the two exchanged below, X is gone.
  EXPECT_EQ((Names{u"roads", u"G", u"L2", u"X", u"H"}), Find(t.map, any, 1, 1, 0, 1));
  t.x->put_Visible(VARIANT_FALSE);
  t.w->put_Visible(VARIANT_TRUE);
  EXPECT_EQ((Names{u"roads", u"G", u"L2", u"H"}), Find(t.map, any, 1, 1, 0, 1));
}

TEST(FindMatchingLayers, AppendsAndLooksThroughOneWrapperAtEachStep) {
  Tree t;
  BaseArray<ILayer*> out;
  FindMatchingLayers(t.roads.Get(), nullptr, 1, 0, out, 0);
  FindMatchingLayers(t.roads.Get(), nullptr, 1, 0, out, 0);
  EXPECT_EQ((Names{u"roads", u"roads"}), NamesOf(out)) << "the output is not emptied";
  EXPECT_EQ(t.roads.Get(), out.elements[0]) << "the caller's pointer itself";

  // Three levels, outer around W around X: unwrapping takes off outer only, and recursion does not
  // go on from W to X.
  auto outer = MakeWrapper(u"outer", t.w);
  BaseArray<ILayer*> through;
  FindMatchingLayers(outer.Get(), nullptr, 1, 0, through, 1);
  EXPECT_EQ((Names{u"W"}), NamesOf(through)) << "the inner wrapper is not unwrapped again";
  EXPECT_EQ(t.w.Get(), through.elements[0]);

  auto empty = New<ILayer>(kWrapperLayerClass);
  BaseArray<ILayer*> none;
  FindMatchingLayers(empty.Get(), nullptr, 1, 0, none, 1);
  FindMatchingLayers(static_cast<ILayer*>(nullptr), nullptr, 1, 0, none, 1);
  FindMatchingLayers(static_cast<IMap*>(nullptr), nullptr, 1, 0, 1, none, 1);
  EXPECT_EQ(0, none.count) << "a wrapper without a layer, a null layer and a null map add nothing";
}

// The form that takes a map empties the array before it searches, and the form that takes a group
// appends to it. The group that holds the layer comes first, then the one around it.
TEST(CollectParents, InnermostFirstAlsoThroughWrappers) {
  Tree t;
  auto basic = As<IBasicMap>(t.map);
  // Never added to the map, so the whole tree is searched in vain; the entry left in the array
  // must still go.
  auto ghost = MakeLayer(kFeatureLayerClass, u"ghost");
  struct Case {
    const char* name;
    ILayer* layer;
    Names want;
  } cases[] = {
      {"inside H inside G", t.l4, {u"H", u"G"}},
      {"in G", t.l2, {u"G"}},
      {"through a wrapper: the group that holds it", t.x, {u"G"}},
      {"the wrapper itself", t.w, {u"G"}},
      {"a top-level layer", t.roads, {}},
      {"a top-level group", t.g, {}},
      {"not in the map", ghost, {}},
  };
  for (const Case& k : cases) {
    BaseArray<ICompositeLayer*> parents;
    parents.Add(As<ICompositeLayer>(t.g).Get());  // left from an earlier call
    CollectParents(basic.Get(), k.layer, parents);
    EXPECT_EQ(k.want, NamesOf(parents)) << k.name;
  }
  BaseArray<ICompositeLayer*> parents;
  parents.Add(As<ICompositeLayer>(t.g).Get());
  CollectParents(static_cast<IBasicMap*>(nullptr), t.l2, parents);
  EXPECT_EQ(0, parents.count) << "a null map empties the array too";
  // The capacity is 0 as well, so the array's storage is given up and not merely its count set
  // back.
  EXPECT_EQ(0, parents.capacity);
  parents.Add(As<ICompositeLayer>(t.g).Get());
  EXPECT_EQ(1, parents.count) << "and the emptied array takes new entries";

  // A wrapper at the top is not looked through.
  auto top = MakeWrapper(u"top", t.h);
  // L4 does have a parent, H, but H can only be reached through the top-level wrapper. Inside a
  // group the search does look through a wrapper, as the case of X shows.
  auto map = MakeMap({top});
  BaseArray<ICompositeLayer*> none;
  CollectParents(As<IBasicMap>(map).Get(), t.l4, none);
  EXPECT_EQ(0, none.count);
  BaseArray<ICompositeLayer*> direct;
  // The search starts at the given group, which itself counts as a parent: G comes last, after H.
  EXPECT_TRUE(CollectParents(As<ICompositeLayer>(t.g).Get(), t.l4, direct));
  EXPECT_EQ((Names{u"H", u"G"}), NamesOf(direct));
  // L2 lies in G but not in H. The two entries from the call before must remain, because this form
  // leaves the array alone when it finds nothing.
  EXPECT_FALSE(CollectParents(As<ICompositeLayer>(t.h).Get(), t.l2, direct));
  EXPECT_EQ(2, direct.count) << "nothing appended when not found";
}

// Takes off one wrapper and returns any other layer as it is. An empty wrapper and a null layer
// both give null, so a caller can unwrap first and then test once.
TEST(UnwrapLayer, OneLevel) {
  auto x = MakeLayer(kFeatureLayerClass, u"X");
  auto inner = MakeWrapper(u"inner", x);
  auto outer = MakeWrapper(u"outer", inner);
  EXPECT_EQ(inner.Get(), UnwrapLayer(outer).Get()) << "a wrapper around a wrapper gives the inner wrapper";
  EXPECT_EQ(x.Get(), UnwrapLayer(inner).Get());
  EXPECT_EQ(x.Get(), UnwrapLayer(x).Get());
  EXPECT_EQ(nullptr, UnwrapLayer(New<ILayer>(kWrapperLayerClass)).Get());
  EXPECT_EQ(nullptr, UnwrapLayer(nullptr).Get());
}

// The flag changes the answer for the image service alone; the other four service kinds count
// either way, and feature and group layers never do.
TEST(IsMapServiceLayer, FiveKindsTheImageServiceOnlyWithTheFlag) {
  struct Case {
    const CLSID& clsid;
    bool without, with;
  } cases[] = {
      {kMapServiceLayerClass, true, true},  {kImageServiceLayerClass, false, true},
      {kTileServiceLayerClass, true, true}, {kWMSServiceLayerClass, true, true},
      {kWMTSServiceLayerClass, true, true}, {kFeatureLayerClass, false, false},
      {kGroupLayerClass, false, false},
  };
  for (const Case& k : cases) {
    auto l = New<ILayer>(k.clsid);
    EXPECT_EQ(k.without, IsMapServiceLayer(l, false));
    EXPECT_EQ(k.with, IsMapServiceLayer(l, true));
  }
  EXPECT_FALSE(IsMapServiceLayer(nullptr, true));
  // The map service inside would count, so a caller that may hold a wrapper has to call
  // UnwrapLayer first.
  EXPECT_FALSE(IsMapServiceLayer(MakeWrapper(u"W", New<ILayer>(kMapServiceLayerClass)), true)) << "not unwrapped";
}
