// Print option records: their JSON readers, the unit words, and copies and moves that must
// leave every extent reference and custom text owned once (run under ASan to see the faults).
#include <gtest/gtest.h>

#include <utility>

#include "platform/model/json/JSONConverterGeometry.h"
#include "support/JSONText.h"
#include "tessik/JSONDeserializerCarto.h"

namespace {

using testjson::Parse;

// References held on an object besides the caller's one.
ULONG OtherReferences(IUnknown* p) {
  // Release returns the count that remains, so the pair reads the count without changing it. With
  // one ComPtr and one record holding the object it returns 2, giving 1. The caller must hold a
  // reference itself, or the unsigned subtraction would wrap round.
  p->AddRef();
  return p->Release() - 1;
}

// The envelopes differ in their xmin, which serves as their identity when XMin reads it back.
ComPtr<IEnvelope> Envelope(double xmin) {
  ComPtr<IEnvelope> e;
  EXPECT_EQ(S_OK, CreateObject(kEnvelopeClass, &e));
  e->PutCoords(xmin, 0, xmin + 1, 1);
  return e;
}

double XMin(IEnvelope* e) {
  // A null envelope gives -1, a value none of the test extents uses.
  double v = -1;
  if (e) e->get_XMin(&v);
  return v;
}

TEST(PrintOptions, ExportOptions) {
  // The options start at {1, 2, 150}, so an untouched field is easy to spot. Without exportOptions
  // nothing changes, but once it is present a missing dpi becomes 96. A dpi of -1 keeps the old
  // 150, while 0 is taken as given. An outputSize needs two elements; further ones are ignored,
  // and one that is not a number leaves just its own side unchanged.
  struct Case {
    const char* doc;
    ExportOptions expected;
  } cases[] = {
      {R"({})", {1, 2, 150}},
      {R"({"exportOptions": {}})", {1, 2, 96}},
      {R"({"exportOptions": {"dpi": -1}})", {1, 2, 150}},
      {R"({"exportOptions": {"dpi": 0}})", {1, 2, 0}},
      {R"({"exportOptions": {"dpi": 300, "outputSize": [800]}})", {1, 2, 300}},
      {R"({"exportOptions": {"outputSize": [800, 600, 5]}})", {800, 600, 96}},
      {R"({"exportOptions": {"outputSize": ["wide", 600.0]}})", {1, 600, 96}},
  };
  for (const auto& c : cases) {
    JSONDeserializerCarto reader;
    ExportOptions options{1, 2, 150};
    EXPECT_EQ(S_OK, reader.ReadExportOptions(Parse(c.doc), &options)) << c.doc;
    EXPECT_EQ(c.expected.width, options.width) << c.doc;
    EXPECT_EQ(c.expected.height, options.height) << c.doc;
    EXPECT_EQ(c.expected.dpi, options.dpi) << c.doc;
  }
  EXPECT_EQ(96.0, ExportOptions().dpi);
  JSONDeserializerCarto reader;
  ExportOptions options;
  EXPECT_EQ(E_POINTER, reader.ReadExportOptions(nullptr, &options));
  EXPECT_EQ(E_POINTER, reader.ReadExportOptions(Parse("{}"), nullptr));
}

TEST(PrintOptions, UnitWords) {
  // Words match in any case, with or without the kovo prefix, but must match whole: the trailing
  // space in "meters " makes it unknown. Unknown, empty and null words give 0, the same number as
  // kovoUnknownUnits, so a caller cannot tell them apart.
  struct Case {
    const char16_t* word;
    LONG units;
  } cases[] = {
      {u"kovoMiles", 5},         {u"miles", 5},          {u"kovoMeters", 9},        {u"meters", 9},
      {u"kovoKilometers", 10},   {u"kilometers", 10},    {u"kovoFeet", 3},          {u"feet", 3},
      {u"kovoYards", 4},         {u"yards", 4},          {u"kovoUnknownUnits", 0},  {u"kovoInches", 1},
      {u"inches", 1},            {u"kovoPoints", 2},     {u"points", 2},            {u"kovoNauticalMiles", 6},
      {u"nauticalMiles", 6},     {u"kovoMillimeters", 7}, {u"millimeters", 7},      {u"kovoCentimeters", 8},
      {u"centimeters", 8},       {u"kovoDecimalDegrees", 11}, {u"decimalDegrees", 11}, {u"kovoDecimeters", 12},
      {u"decimeters", 12},       {u"KOVOKILOMETERS", 10}, {u"NauticalMiles", 6},    {u"leagues", 0},
      {u"", 0},                  {u"meters ", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.units, JSONDeserializerCarto::ConvertStringUnit(BString(c.word))) << String(c.word).ToUtf8();
  EXPECT_EQ(0, JSONDeserializerCarto::ConvertStringUnit(BString()));
}

TEST(PrintOptions, LayoutTextsAndScaleBarUnits) {
  // Each side of the scale bar takes its own units. Miles and centimeters are known words, yet end
  // as 0 on the metric side, and so do inches on the other side.
  struct Case {
    const char* metric;
    const char* nonMetric;
    int32_t metricUnit, nonMetricUnit;
  } cases[] = {
      {"Miles", "inches", 0, 0},
      {"KOVOKILOMETERS", "nauticalMiles", 10, 6},
      {"meters", "kovoFeet", 9, 3},
      {"centimeters", "yards", 0, 4},
      {"", "MILES", 0, 5},
  };
  for (const auto& c : cases) {
    JSONDeserializerCarto reader;
    LayoutOptions options;
    // An old title, to show that the document's text replaces what the record held.
    options.titleText = u"old";
    std::string doc = std::string(R"({"layoutOptions": {"titleText": "Roads", "authorText": "Survey",
        "scaleBarOptions": {"metricUnit": ")") + c.metric + R"(", "metricLabel": "km", "nonMetricUnit": ")" +
                      c.nonMetric + R"("}}})";
    EXPECT_EQ(S_OK, reader.ReadLayoutOptions(Parse(doc), &options)) << doc;
    EXPECT_EQ(u"Roads", options.titleText.str());
    EXPECT_EQ(u"", options.copyrightText.str());  // a missing text empties its field
    EXPECT_EQ(u"Survey", options.authorText.str());
    EXPECT_EQ(c.metricUnit, options.scaleBarOptions.metricUnit) << c.metric;
    EXPECT_EQ(c.nonMetricUnit, options.scaleBarOptions.nonMetricUnit) << c.nonMetric;
    EXPECT_EQ(u"km", options.scaleBarOptions.metricLabel.str());
    EXPECT_EQ(u"", options.scaleBarOptions.nonMetricLabel.str());
  }
}

TEST(PrintOptions, CustomTextElementsKeepTheLastTextOfEachName) {
  JSONDeserializerCarto reader;
  LayoutOptions options;
  // Kept are "y", the later of the two notes, and "other case", since names are case-sensitive.
  // The number, the empty name, the loose string, the null and the empty object add nothing, and
  // of the last element only the first member counts.
  EXPECT_EQ(S_OK, reader.ReadLayoutOptions(Parse(R"({"layoutOptions": {"customTextElements": [
      {"note": "x"}, {"note": "y"}, {"count": 5}, {"": "z"}, "loose", null, {}, {"Note": "other case", "more": "w"}]}})"),
                                           &options));
  EXPECT_EQ(2, options.customText.Count());
  ASSERT_TRUE(options.customText.Find(u"note"));
  EXPECT_EQ(u"y", options.customText.Find(u"note")->str());
  ASSERT_TRUE(options.customText.Find(u"Note"));
  EXPECT_EQ(u"other case", options.customText.Find(u"Note")->str());
  EXPECT_FALSE(options.customText.Find(u"more"));
}

TEST(PrintOptions, MapOptionsAreReadBesideTheLayout) {
  // The record starts with scale 7 and an extent at xmin 3. When mapOptions is present a missing
  // scale becomes 0, whereas a missing extent stays; without mapOptions both stay.
  struct Case {
    const char* doc;
    double scale;
    double xmin;  // -1 for no extent
  } cases[] = {
      {R"({"mapOptions": {"scale": 5000, "extent": {"xmin": 10, "ymin": 0, "xmax": 20, "ymax": 5}}})", 5000, 10},
      {R"({"mapOptions": {"extent": {"xmin": 10, "ymin": 0, "xmax": 20, "ymax": 5}}})", 0, 10},
      {R"({"mapOptions": {"scale": 250}})", 250, 3},  // a missing extent keeps the current one
      {R"({"layoutOptions": {}})", 7, 3},
  };
  for (const auto& c : cases) {
    JSONDeserializerCarto reader;
    LayoutOptions options;
    options.mapOptions.scale = 7;
    // The record's extent is a raw pointer that owns one reference. Detach hands over the ComPtr's
    // reference without a Release, so the counts balance when the record lets it go.
    options.mapOptions.extent = Envelope(3).Detach();
    EXPECT_EQ(S_OK, reader.ReadLayoutOptions(Parse(c.doc), &options)) << c.doc;
    EXPECT_EQ(c.scale, options.mapOptions.scale) << c.doc;
    EXPECT_EQ(c.xmin, XMin(options.mapOptions.extent)) << c.doc;
  }
}

TEST(PrintOptions, ReaderWithoutGeometryConverterRefusesAnExtentAndChangesNothing) {
  // Stands before the reader, so creating the geometry converter fails for as long as the reader
  // lives.
  com::ScopedCreationFailure noConverter(CLSID_JSONConverterGeometry, E_OUTOFMEMORY);
  JSONDeserializerCarto reader;
  LayoutOptions options;
  options.titleText = u"kept";
  EXPECT_EQ(E_FAIL, reader.ReadLayoutOptions(Parse(R"({"layoutOptions": {"titleText": "new"},
      "mapOptions": {"scale": 1, "extent": {"xmin": 0, "ymin": 0, "xmax": 1, "ymax": 1}}})"),
                                             &options));
  // The title comes first in the document but is still unchanged, so a failed read must not leave
  // the record half filled.
  EXPECT_EQ(u"kept", options.titleText.str());
  EXPECT_EQ(0.0, options.mapOptions.scale);
  // Without an extent the converter is not needed, and the same reader succeeds.
  EXPECT_EQ(S_OK, reader.ReadLayoutOptions(Parse(R"({"mapOptions": {"scale": 1}})"), &options));
  EXPECT_EQ(E_POINTER, reader.ReadLayoutOptions(nullptr, &options));
  EXPECT_EQ(E_POINTER, reader.ReadLayoutOptions(Parse("{}"), nullptr));
}

TEST(PrintOptions, MapOptionsCopiesShareTheExtentAndMovesTakeItOver) {
  ComPtr<IEnvelope> a = Envelope(1), b = Envelope(2);
  {
    MapOptions first;
    first.extent = a.Get();
    // The field is a raw pointer, so the reference the record will release has to be added by
    // hand.
    a->AddRef();
    first.scale = 10;
    MapOptions copy(first);
    EXPECT_EQ(a.Get(), copy.extent);
    EXPECT_EQ(10, copy.scale);
    // One reference for first and one for copy. The move below passes copy's reference on, so the
    // count stays at 2 and copy is left null.
    EXPECT_EQ(2u, OtherReferences(a));
    MapOptions moved(std::move(copy));
    EXPECT_EQ(nullptr, copy.extent);
    EXPECT_EQ(2u, OtherReferences(a));

    MapOptions other;
    other.extent = b.Get();
    b->AddRef();
    other = first;  // b released, a shared
    EXPECT_EQ(0u, OtherReferences(b));
    // Held by first, moved and other.
    EXPECT_EQ(3u, OtherReferences(a));
    other = first;  // the same extent again: nothing changes hands
    EXPECT_EQ(3u, OtherReferences(a));
    other = std::move(moved);  // the same extent: each keeps its reference
    // Both sides held the same extent, so nothing is taken over: moved keeps its pointer and its
    // reference, unlike the source of an ordinary move.
    EXPECT_EQ(3u, OtherReferences(a));
    MapOptions& self = other;
    other = self;
    // Moving a record onto itself must neither release its extent nor set it to null.
    other = std::move(self);
    EXPECT_EQ(a.Get(), other.extent);
    EXPECT_EQ(3u, OtherReferences(a));

    MapOptions withB;
    withB.extent = b.Get();
    b->AddRef();
    other = std::move(withB);
    EXPECT_EQ(nullptr, withB.extent);
    EXPECT_EQ(b.Get(), other.extent);
    // Taking over b made other release its share of a, which leaves first and moved. The reference
    // to b came from withB, so its count stays at 1.
    EXPECT_EQ(2u, OtherReferences(a));
    EXPECT_EQ(1u, OtherReferences(b));
  }
  // The inner block has destroyed the records by now, so a count above 0 here would mean a
  // reference was not released.
  EXPECT_EQ(0u, OtherReferences(a));
  EXPECT_EQ(0u, OtherReferences(b));
}

TEST(PrintOptions, LayoutOptionsCopiesOwnTheirCustomTexts) {
  ComPtr<IEnvelope> extent = Envelope(1);
  // Builds a filled record whose custom texts are their names with "!" added, such as "a!". It
  // adds the reference to the extent that the record will release.
  auto filled = [&] {
    LayoutOptions o;
    o.titleText = u"title";
    o.scaleBarOptions.metricLabel = u"km";
    o.mapOptions.extent = extent.Get();
    extent->AddRef();
    for (const char16_t* name : {u"a", u"b", u"c", u"d", u"e"}) o.customText.Insert(name, String(name) + u"!");
    return o;
  };
  {
    LayoutOptions source = filled();
    LayoutOptions copy(source);
    // Changing the source after the copy shows that the texts were duplicated: a shared table
    // would lose its five entries here.
    source.customText.Clear();
    source.customText.Insert(u"a", u"changed");
    EXPECT_EQ(5, copy.customText.Count());
    EXPECT_EQ(u"a!", copy.customText.Find(u"a")->str());

    LayoutOptions assigned;
    assigned.customText.Insert(u"old", u"gone");
    assigned = copy;
    // Assignment replaces the whole set of texts and does not merge into it, so the old entry is
    // gone.
    EXPECT_FALSE(assigned.customText.Find(u"old"));
    EXPECT_EQ(u"e!", assigned.customText.Find(u"e")->str());
    EXPECT_EQ(u"km", assigned.scaleBarOptions.metricLabel.str());
    EXPECT_EQ(extent.Get(), assigned.mapOptions.extent);

    LayoutOptions moved(std::move(copy));
    EXPECT_EQ(0, copy.customText.Count());
    EXPECT_EQ(nullptr, copy.mapOptions.extent);
    EXPECT_EQ(5, moved.customText.Count());
    EXPECT_EQ(u"title", moved.titleText.str());
    copy.customText.Insert(u"again", u"fine");  // a moved-from record takes entries again
    EXPECT_EQ(u"fine", copy.customText.Find(u"again")->str());

    assigned = std::move(moved);
    EXPECT_EQ(5, assigned.customText.Count());
    // The custom texts move over even though the extent, being the same on both sides, stays with
    // each record.
    EXPECT_EQ(0, moved.customText.Count());
    // source, assigned, and moved: it held the same extent as assigned, so it kept its reference
    EXPECT_EQ(3u, OtherReferences(extent));
  }
  // The records are destroyed at the end of the block, so each reference added by filled or by a
  // copy must have been released once.
  EXPECT_EQ(0u, OtherReferences(extent));
}

}  // namespace
