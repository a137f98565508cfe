// Map content checks: selections, automatic labels, annotation, graphics.
#include <gtest/gtest.h>

#include <functional>

#include "platform/model/map/Labels.h"
#include "support/MapBuilders.h"
#include "tessik/MapContent.h"

using namespace modeltest;

namespace {

// Fills the layer's feature selection and its table selection apart, each with ids counted from 0,
// so a case can leave one empty while the other has rows. `Selected(u"l", 0, 5)` gives an empty
// feature set beside five records. The table in the first test needs the two interfaces to hand
// out different sets.
ComPtr<ILayer> Selected(const OLECHAR* name, LONGLONG features, LONGLONG records, bool visible = true) {
  auto l = MakeLayer(kFeatureLayerClass, name, visible);
  ComPtr<ISelectionSet> f, r;
  As<IFeatureSelection>(l)->get_SelectionSet(&f);
  As<ITableSelection>(l)->get_SelectionSet(&r);
  for (LONGLONG i = 0; i < features; ++i) f->Add(i);
  for (LONGLONG i = 0; i < records; ++i) r->Add(i);
  return l;
}

// Sets the label flag whatever `visible` says, so a hidden layer can still carry it.
ComPtr<ILayer> Labelled(const OLECHAR* name, bool visible) {
  auto l = MakeLayer(kFeatureLayerClass, name, visible);
  As<ILabelingLayer>(l)->put_DisplayLabels(VARIANT_TRUE);
  return l;
}

ComPtr<IElement> Element() { return New<IElement>(kTextElementClass); }

// With `withElement` false the layer is empty, which lets a case show that visibility alone
// decides the answer.
ComPtr<ILayer> Graphics(const OLECHAR* name, bool visible, bool withElement) {
  auto l = MakeLayer(kGraphicsLayerClass, name, visible);
  if (withElement) As<IGraphicsContainer>(l)->AddElement(Element());
  return l;
}

// Hands out the map's own basic graphics layer, not a fresh one. What a test adds or hides through
// the result therefore changes what the map functions see.
ComPtr<ILayer> Basic(IMap* map) {
  ComPtr<ICompositeGraphicsLayer> b;
  map->get_BasicGraphicsLayer(&b);
  return As<ILayer>(b);
}

}  // namespace

TEST(FeaturesAreSelected, FeatureSelectionFirstAndEachLayerByItsOwnVisibility) {
  struct One {
    const char* name;
    LONGLONG features, records;
    bool want;
  } layers[] = {
      {"features", 3, 0, true},
      {"the feature set decides once found", 0, 5, false},
      {"nothing", 0, 0, false},
  };
  // In the second row the feature set is found with 0 rows and the answer is false, although the
  // table selection holds 5. The record set is not a fallback for an empty feature set.
  for (const One& k : layers) EXPECT_EQ(k.want, FeaturesAreSelected(nullptr, Selected(u"l", k.features, k.records))) << k.name;
  EXPECT_FALSE(FeaturesAreSelected(nullptr, MakeLayer(kGroupLayerClass, u"g"))) << "no selection at all";
  EXPECT_FALSE(FeaturesAreSelected(nullptr, nullptr));

  // The first two rows separate a layer's own visibility from its group's. A hidden layer with 2
  // selected features does not count in a visible group, while a visible one counts in a hidden
  // group. The walk goes into groups but not into wrappers.
  struct Map {
    const char* name;
    std::function<ComPtr<IMap>()> make;
    bool want;
  } maps[] = {
      {"a hidden selected layer in a visible group", [] { return MakeMap({MakeGroup(u"g", {Selected(u"a", 2, 0, false)})}); }, false},
      {"a visible selected layer in a hidden group", [] { return MakeMap({MakeGroup(u"g", {Selected(u"a", 2, 0)}, false)}); }, true},
      {"nothing selected", [] { return MakeMap({Selected(u"a", 0, 0), Selected(u"b", 0, 3)}); }, false},
      {"the second top-level layer", [] { return MakeMap({Selected(u"a", 0, 0), Selected(u"b", 1, 0)}); }, true},
      {"not through a wrapper", [] { return MakeMap({MakeWrapper(u"w", Selected(u"a", 1, 0))}); }, false},
  };
  for (const Map& k : maps) EXPECT_EQ(k.want, FeaturesAreSelected(k.make())) << k.name;
  // The cast gives the null a type, so the call resolves to the map form.
  EXPECT_FALSE(FeaturesAreSelected(static_cast<IMap*>(nullptr)));
}

TEST(AutoLabels, TheFlagAtAnyDepthVisibleOrNot) {
  EXPECT_TRUE(AutoLabelsAreVisible(nullptr, Labelled(u"a", false)));
  EXPECT_FALSE(AutoLabelsAreVisible(nullptr, MakeLayer(kFeatureLayerClass, u"a")));
  EXPECT_FALSE(AutoLabelsAreVisible(nullptr, MakeLayer(kMapServiceLayerClass, u"a")));
  // Both the layer and its group are hidden, so a walk that skipped hidden layers at either level
  // would fail here.
  EXPECT_TRUE(HasAutoLabels(MakeMap({MakeGroup(u"g", {Labelled(u"hidden", false)}, false)})))
      << "the only labelled layer is hidden, in a hidden group";
  EXPECT_FALSE(HasAutoLabels(MakeMap({MakeLayer(kFeatureLayerClass, u"a")})));
  EXPECT_FALSE(HasAutoLabels(nullptr));
}

TEST(Annotation, GraphicsOnShowAnnotationLayersAndAnnotationRenderers) {
  auto shown = MakeLayer(kFeatureLayerClass, u"shown");
  auto hidden = MakeLayer(kFeatureLayerClass, u"hidden", false);
  // Builds an empty graphics layer that takes its visibility from another layer. `associated` may
  // be null, and the layer's own flag is set separately through `visible`.
  auto follows = [](ILayer* associated, bool visible = true) {
    auto g = Graphics(u"g", visible, false);
    As<IGraphicsLayer>(g)->put_UseAssociatedLayerVisibility(VARIANT_TRUE);
    As<IGraphicsLayer>(g)->putref_AssociatedLayer(associated);
    return g;
  };
  // A following layer shows labels when its own flag and that of the associated layer are both on.
  // `follows(shown, false)` fails on the first, `follows(hidden)` on the second, and
  // `follows(nullptr)` has no layer to take visibility from.
  struct Labels {
    const char* name;
    ComPtr<ILayer> layer;
    bool want;
  } labels[] = {
      {"a visible graphics layer", Graphics(u"g", true, false), true},
      {"a hidden one", Graphics(u"g", false, false), false},
      {"following a visible layer", follows(shown), true},
      {"following a hidden layer", follows(hidden), false},
      {"following no layer", follows(nullptr), false},
      {"hidden, following a visible layer", follows(shown, false), false},
      {"not a graphics layer", MakeLayer(kFeatureLayerClass, u"f"), false},
  };
  for (const Labels& k : labels) EXPECT_EQ(k.want, LabelsAreVisible(nullptr, k.layer)) << k.name;

  // Gives a plain feature layer a renderer with exactly these phases. The annotation phase has to
  // be found as one bit among others, since the row that expects true combines it with geography.
  auto rendered = [](LONG phases) {
    auto l = MakeLayer(kFeatureLayerClass, u"f");
    auto r = New<IFeatureRenderer>(kSimpleRendererClass);
    As<IRenderPhases>(r)->put_RenderPhases(phases);
    As<ILabelingLayer>(l)->putref_Renderer(r);
    return l;
  };
  // Unlike the label rows above, the annotation layer counts although it is hidden. A visible
  // graphics layer with an element does not count here, so the two questions must stay separate.
  struct Annotations {
    const char* name;
    ComPtr<ILayer> layer;
    bool want;
  } annotations[] = {
      {"a hidden annotation layer", MakeLayer(kAnnotationLayerClass, u"a", false), true},
      {"a renderer drawing annotation", rendered(kovoDrawPhaseGeography | kovoDrawPhaseAnnotation), true},
      {"a renderer drawing geography only", rendered(kovoDrawPhaseGeography), false},
      {"no renderer", MakeLayer(kFeatureLayerClass, u"f"), false},
      {"a graphics layer", Graphics(u"g", true, true), false},
  };
  for (const Annotations& k : annotations) EXPECT_EQ(k.want, FeatureAnnotationIsVisible(nullptr, k.layer)) << k.name;

  // The same map is changed further down, so the three checks for an empty map have to run before
  // the graphics layer is added.
  auto none = MakeMap({MakeLayer(kFeatureLayerClass, u"f")});
  EXPECT_FALSE(HasAnnotation(none)) << "no graphics anywhere";
  EXPECT_FALSE(GraphicsAreSelected(none));
  EXPECT_FALSE(HasGraphics(none));
  // The added layer holds no element. Its visibility alone turns the answer from false to true.
  As<ICompositeGraphicsLayer>(Basic(none))->AddLayer(Graphics(u"labels", true, false));
  EXPECT_TRUE(HasAnnotation(none)) << "a visible graphics layer below the basic graphics layer";
  auto annotated = MakeMap({MakeGroup(u"g", {MakeLayer(kAnnotationLayerClass, u"a", false)}, false)});
  EXPECT_TRUE(HasAnnotation(annotated)) << "annotation in a hidden group";
  EXPECT_FALSE(HasAnnotation(nullptr));
}

TEST(Graphics, SelectionAndGraphicsOnShow) {
  auto map = MakeMap({});
  EXPECT_FALSE(GraphicsAreSelected(map));
  auto e = Element();
  // The element is selected without being added to any container, so the true answer below comes
  // from the map's selection and not from its contents.
  As<IGraphicsSelection>(map)->SelectElement(e);
  EXPECT_TRUE(GraphicsAreSelected(map));
  EXPECT_FALSE(GraphicsAreSelected(nullptr));

  // Each `build` gets a new map and that map's basic graphics layer, and uses the one it needs.
  // The later rows show that a visible graphics layer counts inside a hidden group, and that a
  // visible feature-linked layer counts with no element added.
  struct Case {
    const char* name;
    std::function<void(IMap*, ILayer* basic)> build;
    bool want;
  } cases[] = {
      {"no graphics anywhere", [](IMap*, ILayer*) {}, false},
      {"an element in the visible basic graphics layer",
       [](IMap*, ILayer* b) { As<IGraphicsContainer>(b)->AddElement(Element()); }, true},
      {"hidden, but a visible sublayer shows it",
       [](IMap*, ILayer* b) {
         // The element goes into the hidden basic layer itself and the sublayer stays empty. It
         // counts because a visible sublayer is enough; the next row differs only in hiding that
         // sublayer, and expects false.
         b->put_Visible(VARIANT_FALSE);
         As<ICompositeGraphicsLayer>(b)->AddLayer(Graphics(u"empty", true, false));
         As<IGraphicsContainer>(b)->AddElement(Element());
       },
       true},
      {"hidden with hidden sublayers",
       [](IMap*, ILayer* b) {
         b->put_Visible(VARIANT_FALSE);
         As<ICompositeGraphicsLayer>(b)->AddLayer(Graphics(u"empty", false, false));
         As<IGraphicsContainer>(b)->AddElement(Element());
       },
       false},
      {"a visible graphics layer in the map holds one",
       [](IMap* m, ILayer*) { m->AddLayer(MakeGroup(u"g", {Graphics(u"g", true, true)}, false)); }, true},
      {"a hidden graphics layer holds one", [](IMap* m, ILayer*) { m->AddLayer(Graphics(u"g", false, true)); }, false},
      {"a visible feature-linked graphics layer",
       [](IMap* m, ILayer*) { m->AddLayer(MakeLayer(kFeatureLinkedGraphicsLayerClass, u"f")); }, true},
      {"a hidden feature-linked graphics layer",
       [](IMap* m, ILayer*) { m->AddLayer(MakeLayer(kFeatureLinkedGraphicsLayerClass, u"f", false)); }, false},
      {"an element in a sublayer of the basic graphics layer",
       [](IMap*, ILayer* b) { As<ICompositeGraphicsLayer>(b)->AddLayer(Graphics(u"s", true, true)); }, true},
  };
  for (const Case& k : cases) {
    // `build` alters the map, so a map shared between rows would carry graphics from one case into
    // the next.
    auto m = MakeMap({});
    k.build(m, Basic(m));
    EXPECT_EQ(k.want, HasGraphics(m)) << k.name;
  }
  EXPECT_FALSE(HasGraphics(nullptr));
}
