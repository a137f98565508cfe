// Service layer credits of maps and page layouts: names, separators, locales, order, extents.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/win/Locale.h"
#include "support/MapBuilders.h"
#include "tessik/PrimeHashMap.h"
#include "tessik/ServiceLayerCredits.h"

using namespace modeltest;

namespace {

// `area` may be null, which gives a service layer without an area. The default class is the map
// service, so a case names a class just where the kind matters.
ComPtr<ILayer> Service(const OLECHAR* name, const OLECHAR* text, IEnvelope* area, REFCLSID clsid = kMapServiceLayerClass,
                       bool visible = true) {
  auto l = MakeLayer(clsid, name, visible);
  As<ILayerAttribution>(l)->put_AttributionText(text);
  l->put_AreaOfInterest(area);
  return l;
}

// A map in web mercator showing 0..1000 on both axes, with the layers.
ComPtr<IMap> Shown(std::initializer_list<ILayer*> layers) {
  auto map = MakeMap(layers);
  // This gives the map its output extent. A map made by `MakeMap` alone has none and lists no
  // credits, as one of the cases below checks.
  As<IActiveView>(map)->put_Extent(MakeBox(0, 0, 1000, 1000, MakeSr(3857)));
  return map;
}

// Lies well within the 0 to 1000 that `Shown` displays, and in the same reference, so no
// projection is involved.
ComPtr<IEnvelope> Inside() { return MakeBox(100, 100, 200, 200, MakeSr(3857)); }

std::u16string Text(const BString& b) { return std::u16string(b.view()); }

// Shortens the calls below. Null separators leave the choice to the user's locale.
std::u16string Credits(IMap* map, const OLECHAR* separator = nullptr, bool names = false,
                       const OLECHAR* nameSeparator = nullptr) {
  return Text(GetServiceLayerCredits(map, separator, names, nameSeparator));
}

}  // namespace

TEST(ServiceLayerCredits, NamesAndSeparatorsLeftToRightAndRightToLeft) {
  auto base = Service(u"Base", u"Data Co", Inside());
  auto roads = Service(u"Roads", u"Street Ltd", Inside(), kTileServiceLayerClass);
  auto one = Shown({base});
  auto two = Shown({MakeGroup(u"g", {base, roads})});
  // The two texts in the credits' own order (bucket, then hash).
  std::vector<std::u16string> texts{u"Data Co", u"Street Ltd"};
  // Rebuilds the expected order from the same hash the credits use: first the remainder modulo 17,
  // then the full hash. The wanted texts below therefore hold without fixed positions for the two
  // names.
  std::sort(texts.begin(), texts.end(), [](const std::u16string& a, const std::u16string& b) {
    const uint32_t ha = FixedHashMap::Hash(a.c_str()), hb = FixedHashMap::Hash(b.c_str());
    return std::make_pair(ha % 17, ha) < std::make_pair(hb % 17, hb);
  });
  // Direction changes two things: right to left puts the text before the name, and the blank
  // before the list separator. The order of the texts stays the same, and a separator given by the
  // caller is used as it is, even in a right to left locale.
  struct Case {
    const char* name;
    const char* locale;
    const char16_t* decimal;
    std::function<std::u16string()> run;
    std::u16string want;
  } cases[] = {
      {"name first", "en_US.UTF-8", nullptr, [&] { return Credits(one, nullptr, true, nullptr); }, u"Base: Data Co"},
      {"text first right to left", "ar_EG.UTF-8", nullptr, [&] { return Credits(one, nullptr, true, u""); }, u"Data Co: Base"},
      {"the caller's name separator", "en_US.UTF-8", nullptr, [&] { return Credits(one, nullptr, true, u" - "); },
       u"Base - Data Co"},
      {"no names, the name separator unused", "en_US.UTF-8", nullptr, [&] { return Credits(one, nullptr, false, u" - "); },
       u"Data Co"},
      {"the list separator and a blank", "en_US.UTF-8", nullptr, [&] { return Credits(two); }, texts[0] + u", " + texts[1]},
      {"a blank and the list separator right to left", "he_IL", nullptr, [&] { return Credits(two, u""); },
       texts[0] + u" ," + texts[1]},
      {"a decimal comma lists with a semicolon", "de_DE", u",", [&] { return Credits(two); }, texts[0] + u"; " + texts[1]},
      {"the caller's separator", "ar_EG", nullptr, [&] { return Credits(two, u" | "); }, texts[0] + u" | " + texts[1]},
  };
  for (const Case& k : cases) {
    // The locale has to be in force while the credits are built. That is why the table holds
    // functions: plain strings would have been computed while the table was filled, before this
    // line.
    platform::ScopedUserLocale locale(k.locale, k.decimal);
    EXPECT_EQ(k.want, k.run()) << k.name;
  }
}

TEST(ServiceLayerCredits, EachTextOnceInTheCreditsOrderEmptyTextsWithoutSeparator) {
  platform::ScopedUserLocale locale("en_US.UTF-8");
  // "abc" (hash 108966) falls in bucket 13 of 17, "b" (98) in bucket 13 too but before it, "c" (99) in 14.
  auto a = Service(u"a", u"abc", Inside());
  auto b = Service(u"b", u"b", Inside());
  auto c = Service(u"c", u"c", Inside());
  EXPECT_EQ(u"b, abc, c", Credits(Shown({a, b, c})));
  EXPECT_EQ(u"b, abc, c", Credits(Shown({c, a, b}))) << "the layer order does not count";
  // The two layers have different names but equal text, so duplicates are judged by the text.
  EXPECT_EQ(u"abc", Credits(Shown({a, Service(u"again", u"abc", Inside())}))) << "equal texts once";
  // An empty text must leave no separator behind, whether its layer comes first, last or alone.
  auto empty = Service(u"e", u"", Inside());
  EXPECT_EQ(u"abc", Credits(Shown({empty, a})));
  EXPECT_EQ(u"abc", Credits(Shown({a, empty})));
  EXPECT_EQ(u"", Credits(Shown({empty})));
}

TEST(ServiceLayerCredits, OnlyVisibleServiceLayersInTheOutputExtent) {
  platform::ScopedUserLocale locale("en_US.UTF-8");
  auto wgs84 = MakeSr(4326);
  // An area that merely shares the corner (1000, 1000) with the extent counts as overlapping.
  // Areas in degrees are projected first: 0.001 to 0.002 degrees become about 111 to 223 m, inside
  // 1000, while 10 degrees become about 1113195 m. Here a hidden group does hide its layers, and a
  // wrapper is looked through.
  struct Case {
    const char* name;
    std::function<ComPtr<IMap>()> map;
    std::u16string want;
  } cases[] = {
      {"inside", [] { return Shown({Service(u"s", u"T", Inside())}); }, u"T"},
      {"outside", [] { return Shown({Service(u"s", u"T", MakeBox(5000, 5000, 6000, 6000, MakeSr(3857)))}); }, u""},
      {"touching the extent's corner", [] { return Shown({Service(u"s", u"T", MakeBox(1000, 1000, 2000, 2000, MakeSr(3857)))}); },
       u"T"},
      {"degrees projected inside", [&] { return Shown({Service(u"s", u"T", MakeBox(0.001, 0.001, 0.002, 0.002, wgs84))}); }, u"T"},
      {"degrees projected outside", [&] { return Shown({Service(u"s", u"T", MakeBox(10, 10, 11, 11, wgs84))}); }, u""},
      {"no area", [] { return Shown({Service(u"s", u"T", nullptr)}); }, u""},
      {"hidden", [] { return Shown({Service(u"s", u"T", Inside(), kMapServiceLayerClass, false)}); }, u""},
      {"in a hidden group", [] { return Shown({MakeGroup(u"g", {Service(u"s", u"T", Inside())}, false)}); }, u""},
      {"through a wrapper", [] { return Shown({MakeWrapper(u"w", Service(u"s", u"T", Inside()))}); }, u"T"},
      {"an image service is no map service here",
       [] { return Shown({Service(u"s", u"T", Inside(), kImageServiceLayerClass)}); }, u""},
      {"every other kind", [] {
         return Shown({Service(u"1", u"W", Inside(), kWMSServiceLayerClass), Service(u"2", u"M", Inside(), kWMTSServiceLayerClass)});
       }, u"W, M"},  // "W" (87) in bucket 2, "M" (77) in bucket 9
      {"no output extent", [] { return MakeMap({Service(u"s", u"T", Inside())}); }, u""},
      {"no service layers", [] { return Shown({MakeLayer(kFeatureLayerClass, u"f")}); }, u""},
  };
  for (const Case& k : cases) EXPECT_EQ(k.want, Credits(k.map())) << k.name;
  EXPECT_EQ(u"", Credits(nullptr));
}

TEST(ServiceLayerCredits, APageLayoutListsATextOnceOverItsFrames) {
  platform::ScopedUserLocale locale("en_US.UTF-8");
  auto shared = Service(u"s", u"Shared Co", Inside());
  auto layout = New<IPageLayout>(kPageLayoutClass);
  auto page = As<IGraphicsContainer>(layout);
  // One layer is shared by the first two maps, so its text would appear twice if the frames were
  // listed separately. The null map at the end leaves its frame without a map, which must not stop
  // the listing.
  for (auto map : {Shown({shared}), Shown({shared, Service(u"t", u"Tiles Co", Inside())}), ComPtr<IMap>()}) {
    auto frame = New<IMapFrame>(kMapFrameClass);
    if (map) frame->putref_Map(map);
    page->AddElement(frame);
  }
  // An element that is no map frame has to be passed over.
  page->AddElement(New<IElement>(kTextElementClass));
  const std::u16string line = Text(GetServiceLayerCredits(layout, nullptr, false, nullptr));
  // Either order is accepted here, since it follows from the hashes. The next check narrows it to
  // the order that a single map with both layers gives.
  EXPECT_TRUE(line == u"Shared Co, Tiles Co" || line == u"Tiles Co, Shared Co") << std::string(line.begin(), line.end());
  EXPECT_EQ(line, Text(GetServiceLayerCredits(Shown({shared, Service(u"t", u"Tiles Co", Inside())}), nullptr, false, nullptr)))
      << "the same as one map with both";
  EXPECT_EQ(u"", Text(GetServiceLayerCredits(static_cast<IPageLayout*>(nullptr), nullptr, false, nullptr)));
  // A layout with no elements gives the same empty text as a null one.
  EXPECT_EQ(u"", Text(GetServiceLayerCredits(New<IPageLayout>(kPageLayoutClass), nullptr, false, nullptr)));
}
