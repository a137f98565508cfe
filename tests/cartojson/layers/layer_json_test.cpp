// Common layer properties of layer descriptions onto the map model's layers.
#include <gtest/gtest.h>

#include "platform/basekit/String.h"
#include "support/JSONText.h"
#include "support/PropertyGet.h"
#include "tessik/JSONDeserializerCarto.h"

namespace {

using testjson::Parse;

// A feature layer named "old", hidden, scales 123 and 456, transparency 40.
ComPtr<ILayer> Layer(REFCLSID clsid = kFeatureLayerClass) {
  // The starting values differ from what the descriptions set, so a property that was left alone
  // can be told from one that was written.
  ComPtr<ILayer> layer;
  EXPECT_EQ(S_OK, CreateObject(clsid, &layer));
  layer->put_Name(u"old");
  layer->put_Visible(VARIANT_FALSE);
  layer->put_MinimumScale(123);
  layer->put_MaximumScale(456);
  // Group layers don't offer ILayerEffects, so the query gives null and transparency is skipped.
  if (auto e = layer.As<ILayerEffects>()) e->put_Transparency(40);
  return layer;
}

// "name visible min max transparency" of a layer.
std::string Describe(ILayer* layer) {
  BString name;
  layer->get_Name(&name);
  auto e = ComPtr<ILayerEffects>::QueryFrom(layer);
  // The scales are cut to whole numbers for printing. A "-" marks a layer without transparency.
  return name.ToString().ToUtf8() + (Get(&ILayer::get_Visible, layer) ? " shown " : " hidden ") +
         std::to_string(static_cast<long>(Get(&ILayer::get_MinimumScale, layer))) + " " +
         std::to_string(static_cast<long>(Get(&ILayer::get_MaximumScale, layer))) + " " +
         (e ? std::to_string(Get(&ILayerEffects::get_Transparency, e)) : "-");
}

// A missing visibility shows the layer, and an empty title keeps the old name. Each scale is
// looked up by itself, first at the top level and then in layerDefinition: 100 beats 5000, while
// maxScale still comes from the inner 10. Transparency is the rest of opacity in percent, cut
// rather than rounded: 1 - 0.9 is slightly under 0.1 in doubles, hence 9 and not 10. Opacities
// outside 0 to 1 are clamped.
TEST(LayerJSON, CommonPropertiesOfALayerDescription) {
  struct Case {
    const char* doc;
    std::string layer;
  } cases[] = {
      {R"({})", "old shown 123 456 40"},
      {R"({"visibility": false, "title": ""})", "old hidden 123 456 40"},
      {R"({"title": "Roads", "minScale": 0, "maxScale": 0})", "Roads shown 0 0 40"},
      {R"({"layerDefinition": {"minScale": 5000}})", "old shown 5000 456 40"},
      {R"({"minScale": 100, "layerDefinition": {"minScale": 5000, "maxScale": 10}})", "old shown 100 10 40"},
      {R"({"layerDefinition": {"minScale": 5000.5, "maxScale": "big"}})", "old shown 123 456 40"},
      {R"({"opacity": 0.9})", "old shown 123 456 9"},
      {R"({"opacity": 0.75})", "old shown 123 456 25"},
      {R"({"opacity": 1})", "old shown 123 456 0"},
      {R"({"opacity": 0})", "old shown 123 456 100"},
      {R"({"opacity": 1.5})", "old shown 123 456 0"},
      {R"({"opacity": -2})", "old shown 123 456 100"},
      {R"({"opacity": "half"})", "old shown 123 456 40"},
  };
  JSONDeserializerCarto reader;
  for (const auto& c : cases) {
    // A new layer for each case, so nothing set by the previous description remains.
    ComPtr<ILayer> layer = Layer();
    EXPECT_EQ(S_OK, reader.InitCommonLayerProperties(Parse(c.doc), layer)) << c.doc;
    EXPECT_EQ(c.layer, Describe(layer)) << c.doc;
  }
}

TEST(LayerJSON, ALayerWithoutTransparencyIsLeftAloneThere) {
  JSONDeserializerCarto reader;
  ComPtr<ILayer> group = Layer(kGroupLayerClass);
  EXPECT_EQ(S_OK, reader.InitCommonLayerProperties(Parse(R"({"opacity": 0.5, "title": "Group"})"), group));
  EXPECT_EQ("Group shown 123 456 -", Describe(group));
  // The layer itself refuses more than 100, which is why opacity has to be clamped before it is
  // converted: -2 would otherwise ask for 300.
  EXPECT_EQ(E_INVALIDARG, Layer().As<ILayerEffects>()->put_Transparency(101));
  EXPECT_EQ(E_POINTER, reader.InitCommonLayerProperties(nullptr, group));
  EXPECT_EQ(E_POINTER, reader.InitCommonLayerProperties(Parse("{}"), nullptr));
}

}  // namespace
