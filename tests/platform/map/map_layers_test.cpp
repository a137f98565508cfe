// Layer kinds of the map model: what every layer keeps, cycles refused, feature layers with their
// class, selections and labels, graphics and their containers, page layouts, the view's bounds
// and rotation, shape providers.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/com/Persist.h"
#include "platform/model/map/Labels.h"
#include "platform/model/map/LayerKinds.h"
#include "platform/model/map/PageLayout.h"
#include "platform/model/map/ServiceLayers.h"
#include "platform/model/spatialref/SpatialReference.h"
#include "support/FeatureClassFixture.h"
#include "support/ModelObjects.h"

using modeltest::New;

namespace {

// Drives the map model through its COM interfaces: objects are created by class id, further
// interfaces are reached by query, and both the HRESULT and the value handed back are checked.
// Small helpers build envelopes, read them and switch interfaces, which keeps the test bodies to
// sequences of calls. The tests share no objects, but inside a test later expectations rest on the
// state left by earlier calls, so lines cannot be reordered freely. As a rule S_FALSE means there
// was nothing to give or to change, while E_INVALIDARG means an argument was refused.
ComPtr<IEnvelope> Box(double xmin, double ymin, double xmax, double ymax) {
  auto e = New<IEnvelope>(kEnvelopeClass);
  e->PutCoords(xmin, ymin, xmax, ymax);
  return e;
}

// A null envelope is recorded as a test failure and read as all zeros instead of being
// dereferenced, so the test carries on to its remaining checks.
WKSEnvelope CoordsOf(IEnvelope* e) {
  WKSEnvelope w{};
  EXPECT_TRUE(e);
  if (e) e->QueryWKSCoords(&w);
  return w;
}

// The ComPtr takes over the reference that a successful query adds and releases it on return, so
// asking leaves the object's count as it was.
bool Answers(IUnknown* o, REFIID iid) {
  ComPtr<IUnknown> p;
  return SUCCEEDED(o->QueryInterface(iid, reinterpret_cast<void**>(p.GetAddressOf())));
}

// An object without the interface gives an empty pointer, so the result can itself be used as a
// condition, as the page layout test does with IActiveView.
template <class I>
ComPtr<I> As(IUnknown* o) {
  return ComPtr<I>::QueryFrom(o);
}

}  // namespace

// Runs one set of checks over a table of layer classes, so a further kind is covered by adding a
// row.
TEST(Layers, EveryKindKeepsNameVisibilityAreaAndClass) {
  // The members are references, so the rows must name ids that outlive the table. The second id is
  // an interface the kind has to answer; it need not be unique to it, as three rows share
  // ILayerVersionSupport.
  struct Kind {
    const CLSID& clsid;
    const GUID& answers;
  } kinds[] = {
      {kGroupLayerClass, ICompositeLayer::iid},
      {kWrapperLayerClass, IWrapperLayer::iid},
      {kFeatureLayerClass, IFeatureSelection::iid},
      {kMapServiceLayerClass, IMapServiceLayer::iid},
      {kImageServiceLayerClass, IImageServiceLayer::iid},
      {kTileServiceLayerClass, ILayerVersionSupport::iid},
      {kWMSServiceLayerClass, IWMSServiceLayer::iid},
      {kWMTSServiceLayerClass, ILayerAttribution::iid},
      {kGraphicsLayerClass, IGraphicsContainer::iid},
      {kCompositeGraphicsLayerClass, ICompositeGraphicsLayer::iid},
      {kAnnotationLayerClass, IAnnotationLayer::iid},
      {kFeatureLinkedGraphicsLayerClass, IFeatureLinkedGraphicsLayer::iid},
      {kMosaicLayerClass, IMosaicLayer::iid},
      {kPointCloudLayerClass, IPointCloudLayer::iid},
      {kTerrainLayerClass, ITerrainLayer::iid},
      {kNetworkLayerClass, INetworkLayer::iid},
      {kDimensionLayerClass, IDimensionExpression::iid},
      {kVectorTileLayerClass, ILayerVersionSupport::iid},
      {kSceneLayerClass, ILayerVersionSupport::iid},
  };
  for (const Kind& k : kinds) {
    auto layer = New<ILayer>(k.clsid);
    // A fatal check, because the lines below dereference the layer. It ends the whole test, so the
    // kinds further down the table are then not examined.
    ASSERT_TRUE(layer);
    EXPECT_TRUE(Answers(layer, k.answers));
    EXPECT_TRUE(ClassIdOfObject(layer) == k.clsid);
    VARIANT_BOOL visible = 0;
    layer->get_Visible(&visible);
    EXPECT_EQ(VARIANT_TRUE, visible);
    // VARIANT_TRUE is -1, so reading it back after putting 5 shows that the flag is normalised and
    // not stored as given. Code may therefore compare the result with VARIANT_TRUE directly.
    layer->put_Visible(5);
    layer->get_Visible(&visible);
    EXPECT_EQ(VARIANT_TRUE, visible) << "any non-zero flag reads as true";
    ComPtr<IEnvelope> area;
    EXPECT_EQ(S_FALSE, layer->get_AreaOfInterest(&area));
    auto box = Box(1, 2, 3, 4);
    ASSERT_EQ(S_OK, layer->put_AreaOfInterest(box));
    // Changing the caller's envelope after the put tells a copy from a shared object: with a copy
    // XMax is still 3, with a shared envelope it would read 9.
    box->PutCoords(0, 0, 9, 9);
    ASSERT_EQ(S_OK, layer->get_AreaOfInterest(&area));
    EXPECT_EQ(3, CoordsOf(area).XMax) << "the layer keeps its own copy";
  }
  // Neither a null pointer nor an object without a class id is an error here; both give an empty
  // CLSID, so callers can ask about any object without checking first.
  EXPECT_TRUE(ClassIdOfObject(nullptr) == CLSID{});
  EXPECT_TRUE(ClassIdOfObject(New<IEnvelope>(kEnvelopeClass)) == CLSID{}) << "no IPersist";
}

// Each attempt builds its own small graph and returns the HRESULT of the call that would close the
// cycle. Both ways of holding a layer, groups and wrappers, have to be followed by the check,
// alone and mixed.
TEST(Layers, NoLayerCanHoldItselfThroughGroupsOrWrappers) {
  auto group = [] { return New<IGroupLayer>(kGroupLayerClass); };
  auto wrap = [] { return New<IWrapperLayer>(kWrapperLayerClass); };
  auto L = [](IUnknown* o) { return As<ILayer>(o); };
  // The calls are kept as functions so that they run inside the loop, where a failure can be
  // reported with the attempt's name. The lambdas capture the helpers by reference, which holds
  // because the helpers are declared before the table and outlive it.
  struct Attempt {
    const char* name;
    std::function<HRESULT()> run;
  } refused[] = {
      {"a wrapper around itself", [&] { auto w = wrap(); return w->putref_InnerLayer(L(w)); }},
      {"a group holding a wrapper around it",
       [&] { auto g = group(); auto w = wrap(); w->putref_InnerLayer(g); return g->Add(L(w)); }},
      {"a wrapper around the group that holds it",
       [&] { auto g = group(); auto w = wrap(); g->Add(L(w)); return w->putref_InnerLayer(g); }},
      {"two wrappers around each other",
       [&] { auto a = wrap(); auto b = wrap(); a->putref_InnerLayer(L(b)); return b->putref_InnerLayer(L(a)); }},
      {"a wrapper deep inside the groups it would wrap",
       [&] {
         // Outer holds inner, inner holds ww, and ww wraps w. Letting w wrap outer would give w,
         // outer, inner, ww and back to w, so looking only at direct children would miss it.
         auto outer = group(); auto inner = group(); auto w = wrap(); auto ww = wrap();
         outer->Add(inner); ww->putref_InnerLayer(L(w)); inner->Add(L(ww));
         return w->putref_InnerLayer(outer);
       }},
  };
  // Being refused has to show in the HRESULT at the moment of the call; a cycle let in here would
  // send any recursive walk of the layers round without end.
  for (const Attempt& a : refused) EXPECT_EQ(E_INVALIDARG, a.run()) << a.name;

  // One layer in two places is no cycle.
  auto g = group(), h = group();
  auto shared = wrap();
  EXPECT_EQ(S_OK, g->Add(L(shared)));
  EXPECT_EQ(S_OK, h->Add(L(shared)));
  // Now g reaches the shared layer directly and again through h. A check that refused whatever it
  // met twice would reject this; only a path leading back to the holder counts.
  EXPECT_EQ(S_OK, g->Add(h));

  auto wrapper = wrap();
  auto feature = New<ILayer>(kFeatureLayerClass);
  ASSERT_EQ(S_OK, wrapper->putref_InnerLayer(feature));
  ComPtr<ILayer> first, second;
  wrapper->get_InnerLayer(&first);
  wrapper->get_InnerLayer(&second);
  // Comparing raw pointers is deliberate: the wrapper hands back the very pointer it was given,
  // with no proxy in between, so callers may use it for identity.
  EXPECT_EQ(first.Get(), second.Get()) << "the same object every time";
  EXPECT_EQ(feature.Get(), first.Get());
  // Null is a valid argument and empties the wrapper. The getter then reports S_FALSE and leaves
  // null in the caller's pointer, not the feature layer it held from the earlier call.
  EXPECT_EQ(S_OK, wrapper->putref_InnerLayer(nullptr));
  EXPECT_EQ(S_FALSE, wrapper->get_InnerLayer(&first));
  EXPECT_EQ(nullptr, first.Get());

  auto graphics = New<ICompositeGraphicsLayer>(kCompositeGraphicsLayerClass);
  // Two different rules share one error code: a composite may not contain itself, and it takes
  // graphics layers only. The feature layer is outside any wrapper by now, so its kind alone
  // explains the refusal.
  EXPECT_EQ(E_INVALIDARG, graphics->AddLayer(As<ILayer>(graphics))) << "itself";
  EXPECT_EQ(E_INVALIDARG, graphics->AddLayer(feature)) << "not a graphics layer";
  EXPECT_EQ(S_OK, graphics->AddLayer(New<ILayer>(kGraphicsLayerClass)));
}

TEST(FeatureLayers, TheirClassSelectionsLabelsAndExpressions) {
  auto layer = New<IFeatureLayer>(kFeatureLayerClass);
  // The fixture's spatial reference and extent are set directly, so the test knows the exact
  // pointer and numbers the layer has to pass on from its class.
  auto fc = MakeComObject<modeltest::FixtureFeatureClass>();
  auto f = New<ISpatialReferenceFactory>(kSpatialReferenceEnvironmentClass);
  f->CreateSpatialReference(3857, &fc->spatialReference);
  fc->extent = Box(10, 20, 30, 40);

  ComPtr<IEnvelope> area;
  EXPECT_EQ(S_FALSE, layer->get_AreaOfInterest(&area)) << "no class yet";
  ComPtr<IUnknown> data;
  EXPECT_EQ(S_FALSE, As<IDataLayer>(layer)->get_DataObject(&data));
  ASSERT_EQ(S_OK, layer->putref_FeatureClass(fc.Get()));
  ASSERT_EQ(S_OK, layer->get_AreaOfInterest(&area));
  EXPECT_EQ(30, CoordsOf(area).XMax) << "the class's extent";
  // Two sources can supply the area, and the layer's own wins: XMax was 30 from the class's extent
  // and becomes 1 once an area is put, although the class is still attached.
  layer->put_AreaOfInterest(Box(0, 0, 1, 1));
  layer->get_AreaOfInterest(&area);
  EXPECT_EQ(1, CoordsOf(area).XMax) << "its own area comes first";
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(S_OK, As<IGeoDataset>(layer)->get_SpatialReference(&sr));
  EXPECT_EQ(fc->spatialReference.Get(), sr.Get());
  As<IDataLayer>(layer)->get_DataObject(&data);
  // One COM object may be reached through interface pointers with different addresses, so identity
  // is tested with IsSameObject and not by comparing the pointers.
  EXPECT_TRUE(IsSameObject(data, fc->Canonical())) << "its data is its class";
  EXPECT_TRUE(Answers(layer, IFeatureLayerRules::iid));

  ComPtr<ISelectionSet> features, records;
  As<IFeatureSelection>(layer)->get_SelectionSet(&features);
  As<ITableSelection>(layer)->get_SelectionSet(&records);
  ASSERT_TRUE(features && records);
  EXPECT_FALSE(IsSameObject(features, records)) << "features and records are selected apart";
  // The id goes into the record selection only. The feature selection must still count 0, and
  // since n starts at -1 that 0 has to come from the getter.
  records->Add(7);
  LONGLONG n = -1;
  features->get_Count(&n);
  EXPECT_EQ(0, n);

  auto labels = As<ILabelingLayer>(layer);
  // Starts as -1, which is VARIANT_TRUE, so the expected VARIANT_FALSE cannot be a leftover of the
  // initial value.
  VARIANT_BOOL display = -1;
  labels->get_DisplayLabels(&display);
  EXPECT_EQ(VARIANT_FALSE, display);
  ComPtr<IFeatureRenderer> renderer;
  EXPECT_EQ(S_FALSE, labels->get_Renderer(&renderer));
  ComPtr<ILabelClassCollection> classes, again;
  labels->get_LabelClasses(&classes);
  labels->get_LabelClasses(&again);
  // The layer keeps one collection and gives it out each time; a label class added through one
  // pointer is therefore seen by whoever asks the layer later.
  EXPECT_EQ(classes.Get(), again.Get());
  auto labelClass = New<ILabelClass>(kLabelClassClass);
  As<ILabelProperties>(labelClass)->putref_ExpressionParser(New<IUnknown>(kPythonExpressionParserClass));
  ASSERT_EQ(S_OK, classes->Add(labelClass));
  ComPtr<ILabelClass> got;
  // Both pointers begin with an envelope in them, so the checks for null after QueryItem do not
  // start from pointers that were null anyway.
  ComPtr<IUnknown> placed = New<IUnknown>(kEnvelopeClass), unplaced = placed;
  ASSERT_EQ(S_OK, classes->QueryItem(0, &got, &placed, &unplaced));
  EXPECT_EQ(labelClass.Get(), got.Get());
  EXPECT_EQ(nullptr, placed.Get());
  EXPECT_EQ(nullptr, unplaced.Get());
  // Each output of QueryItem is optional, so a caller may pass null for what it does not need. The
  // index is still checked: with one item, 0 is valid and 1 is refused.
  EXPECT_EQ(S_OK, classes->QueryItem(0, nullptr, nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, classes->QueryItem(1, &got, nullptr, nullptr));

  ComPtr<IUnknown> parser;
  As<ILabelProperties>(labelClass)->get_ExpressionParser(&parser);
  // The parser was handed over as a plain IUnknown before the label class joined the collection;
  // its class id and its language show that the same kind comes back.
  EXPECT_TRUE(ClassIdOfObject(parser) == kPythonExpressionParserClass);
  BSTR language = nullptr;
  As<IExpressionParser>(parser)->get_Language(&language);
  EXPECT_EQ(u"Python", modeltest::Take(language));
}

// Phases are set together as a combination of flags but asked about one at a time. The expected
// answers go true, false, true, so each call has to overwrite the answer before it.
TEST(Renderers, DrawPhases) {
  auto renderer = New<IFeatureRenderer>(kSimpleRendererClass);
  auto phases = As<IRenderPhases>(renderer);
  VARIANT_BOOL draws = 0;
  renderer->get_RenderPhase(kovoDrawPhaseGeography, &draws);
  EXPECT_EQ(VARIANT_TRUE, draws);
  renderer->get_RenderPhase(kovoDrawPhaseAnnotation, &draws);
  EXPECT_EQ(VARIANT_FALSE, draws);
  ASSERT_EQ(S_OK, phases->put_RenderPhases(kovoDrawPhaseGeography | kovoDrawPhaseAnnotation));
  renderer->get_RenderPhase(kovoDrawPhaseAnnotation, &draws);
  EXPECT_EQ(VARIANT_TRUE, draws);
  // Not every number is a phase set; an unacceptable one is refused at the put, so drawing code
  // does not have to deal with it.
  EXPECT_EQ(E_INVALIDARG, phases->put_RenderPhases(8));
}

TEST(Graphics, ContainersTheBasicGraphicsLayerAndTheSelection) {
  auto map = New<IMap>(kMapClass);
  ComPtr<ICompositeGraphicsLayer> basic, again;
  ASSERT_EQ(S_OK, map->get_BasicGraphicsLayer(&basic));
  map->get_BasicGraphicsLayer(&again);
  EXPECT_EQ(basic.Get(), again.Get()) << "always the same object";
  EXPECT_TRUE(Answers(basic, ICompositeLayer::iid) && Answers(basic, ILayer::iid));
  // Code that walks graphics layers cannot take IGraphicsLayer for granted: the map's basic layer
  // is a layer and a composite, yet lacks that interface.
  EXPECT_FALSE(Answers(basic, IGraphicsLayer::iid)) << "it follows no associated layer";
  LONG count = -1;
  map->get_LayerCount(&count);
  EXPECT_EQ(0, count) << "outside the map's layer list";

  auto container = As<IGraphicsContainer>(basic);
  auto a = New<IElement>(kTextElementClass), b = New<IElement>(kTextElementClass);
  ASSERT_EQ(S_OK, container->AddElement(a));
  ASSERT_EQ(S_OK, container->AddElement(b));
  // The two refused calls must leave the container untouched, which the walk below confirms by
  // finding two elements and then the end.
  EXPECT_EQ(E_INVALIDARG, container->AddElement(a));
  EXPECT_EQ(E_INVALIDARG, container->AddElement(nullptr));
  ComPtr<IElement> e;
  // The container is its own cursor, since Reset and Next are called on it and not on a separate
  // enumerator. A walk should begin with Reset, and nested walks over one container would disturb
  // each other.
  container->Reset();
  EXPECT_EQ(S_OK, container->Next(&e));
  EXPECT_EQ(a.Get(), e.Get());
  EXPECT_EQ(S_OK, container->Next(&e));
  EXPECT_EQ(S_FALSE, container->Next(&e));
  EXPECT_EQ(nullptr, e.Get());
  container->Reset();
  container->Next(&e);
  EXPECT_EQ(a.Get(), e.Get()) << "Reset starts over";

  auto graphics = As<IGraphicsLayer>(New<ILayer>(kGraphicsLayerClass));
  VARIANT_BOOL follow = -1;
  graphics->get_UseAssociatedLayerVisibility(&follow);
  EXPECT_EQ(VARIANT_FALSE, follow);
  ComPtr<ILayer> associated;
  EXPECT_EQ(S_FALSE, graphics->get_AssociatedLayer(&associated));

  // The selection belongs to the map, while the element selected was added to its basic graphics
  // layer.
  auto selection = As<IGraphicsSelection>(map);
  ASSERT_TRUE(selection);
  EXPECT_EQ(S_OK, selection->SelectElement(a));
  // Selecting an element again is no error but changes nothing, which S_FALSE reports; the count
  // below stays at 1.
  EXPECT_EQ(S_FALSE, selection->SelectElement(a));
  EXPECT_EQ(E_INVALIDARG, selection->SelectElement(nullptr));
  selection->get_ElementSelectionCount(&count);
  EXPECT_EQ(1, count);
  selection->UnselectAllElements();
  selection->get_ElementSelectionCount(&count);
  EXPECT_EQ(0, count);
}

TEST(PageLayouts, ElementsOfOneKindInTheOrderAdded) {
  auto layout = New<IPageLayout>(kPageLayoutClass);
  auto page = As<IGraphicsContainer>(layout);
  auto text = New<IElement>(kTextElementClass);
  auto first = New<IMapFrame>(kMapFrameClass), second = New<IMapFrame>(kMapFrameClass);
  auto map = New<IMap>(kMapClass);
  first->putref_Map(map);
  page->AddElement(first);
  page->AddElement(text);
  page->AddElement(second);
  // Collects raw pointers without references. They stay valid because the layout and the test's
  // own ComPtrs keep the elements alive while the vectors are compared.
  auto Kinds = [&](IUID* kind) {
    ComPtr<IEnumElement> e;
    // This check does not stop the test, so the loop below also guards against a null enumerator.
    EXPECT_EQ(S_OK, As<IElementContainer>(layout)->get_ElementsByKind(kind, VARIANT_TRUE, &e));
    std::vector<IElement*> found;
    ComPtr<IElement> el;
    while (e && e->Next(&el) == S_OK) found.push_back(el.Get());
    return found;
  };
  // The text element was added between the two frames, so the filter has to skip it and still keep
  // the order of adding.
  EXPECT_EQ((std::vector<IElement*>{first.Get(), second.Get()}), Kinds(MakeUID(IMapFrame::iid)));
  // A null kind means no filter and gives all 3 elements. A UID that was created but never given a
  // value is something else, and is refused below.
  EXPECT_EQ(3u, Kinds(nullptr).size());
  ComPtr<IEnumElement> e;
  EXPECT_EQ(E_INVALIDARG, As<IElementContainer>(layout)->get_ElementsByKind(New<IUID>(kUIDClass), VARIANT_TRUE, &e));
  ComPtr<IMap> shown;
  first->get_Map(&shown);
  EXPECT_EQ(map.Get(), shown.Get());
  EXPECT_EQ(S_FALSE, second->get_Map(&shown));
  EXPECT_TRUE(As<IActiveView>(layout)) << "a page layout is a view of its own";
}

TEST(MapView, RotationAndFullBounds) {
  auto map = New<IMap>(kMapClass);
  ComPtr<IScreenDisplay> display;
  ComPtr<IDisplayTransformation> t;
  // The transformation is reached from the map through its view and then its display; what is set
  // on it here is state of that map's view.
  As<IActiveView>(map)->get_ScreenDisplay(&display);
  display->get_DisplayTransformation(&t);
  double degrees = -1;
  t->get_Rotation(&degrees);
  EXPECT_EQ(0, degrees);
  EXPECT_EQ(S_OK, t->put_Rotation(30));
  // Only a finite angle is accepted, and a refused one must not disturb the stored value: the
  // rotation still reads 30 afterwards.
  EXPECT_EQ(E_INVALIDARG, t->put_Rotation(std::numeric_limits<double>::infinity()));
  t->get_Rotation(&degrees);
  EXPECT_EQ(30, degrees);

  auto bounds = As<IDisplayTransformationBounds>(t);
  ComPtr<IEnvelope> b;
  // Unlike the getters that answer S_FALSE when there is nothing, this one succeeds and gives
  // null, so callers must test the pointer and not just the result.
  EXPECT_EQ(S_OK, bounds->get_Bounds(&b));
  EXPECT_EQ(nullptr, b.Get()) << "neither bounds set";
  As<IActiveView>(map)->put_Extent(Box(0, 0, 10, 10));
  bounds->get_Bounds(&b);
  EXPECT_EQ(10, CoordsOf(b).XMax) << "the visible bounds while no full bounds are set";
  // Full and visible bounds are separate values, and the getter falls back to the visible ones
  // only while no full bounds exist. Here it moves from 10 to 50, while the view's extent stays at
  // 10.
  bounds->put_Bounds(Box(-5, -5, 50, 50));
  bounds->get_Bounds(&b);
  EXPECT_EQ(50, CoordsOf(b).XMax);
  EXPECT_EQ(S_OK, As<IActiveView>(map)->get_Extent(&b));
  EXPECT_EQ(10, CoordsOf(b).XMax) << "the extent stays the visible bounds";

  // A negative scale is refused at the setter; the scale is the number after the colon, so 25000
  // stands for 1:25000.
  EXPECT_EQ(E_INVALIDARG, map->put_MapScale(-1));
  EXPECT_EQ(S_OK, map->put_MapScale(25000));
  double scale = 0;
  map->get_MapScale(&scale);
  EXPECT_EQ(25000, scale);
}

// The map holds its provider, while the provider only refers back to the map. If both held
// references, neither could ever be released.
TEST(MapShapeProviders, ServeAMapWithoutKeepingItAlive) {
  auto provider = New<IMapShapeProvider>(kMapShapeProviderClass);
  {
    auto map = New<IMap>(kMapClass);
    ASSERT_EQ(S_OK, provider->putref_Map(map));
    ASSERT_EQ(S_OK, As<IMapShapeSource>(map)->putref_ShapeProvider(provider));
    // This pointer is itself a reference to the map, so it has to end with the inner block too;
    // otherwise the map would outlive the block and the check after it would mean nothing.
    ComPtr<IMap> served;
    ASSERT_EQ(S_OK, provider->get_Map(&served));
    EXPECT_EQ(map.Get(), served.Get());
  }
  ComPtr<IMap> served;
  // The provider has to notice that its map is gone and answer with null, instead of handing out a
  // pointer to a destroyed object.
  EXPECT_EQ(S_FALSE, provider->get_Map(&served)) << "the map that held it is gone";
  EXPECT_EQ(nullptr, served.Get());
}
