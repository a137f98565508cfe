// Service field names in renderers turned into the feature class's own, through a real
// geodatabase feature class carrying a feature service helper.
#include "support/RendererJSON.h"
#include "support/ServiceFeatureClass.h"

namespace {
using namespace renderertest;
using tessiktest::ServiceFeatureClass;

// Each pair holds the service's name first and the class's own name second. The cases depend on B,
// Tilt, other and area being absent here: adding one of them would turn a name that is expected to
// stay into a translated one.
const ServiceFeatureClass::Names kNames = {{u"A", u"a_own"}, {u"POP", u"pop_own"}, {u"Heading", u"heading_own"}};

// A refused document is recorded as a failure but doesn't stop the test, so the result can be null
// and a caller has to check it before passing it to FieldsOf.
ComPtr<IFeatureRenderer> ReadRenderer(const std::string& doc) {
  Reader r;
  ComPtr<IFeatureRenderer> renderer;
  EXPECT_EQ(S_OK, r.ToIFeatureRenderer(Parse(doc), &renderer)) << doc;
  return renderer;
}

// Collects the names by asking the renderer for each interface in turn, so one that is neither
// unique value nor class breaks yields the rotation expression alone. That expression comes last
// even when it is empty: fields A and B with A translated give {"a_own", "B", ""}.
std::vector<std::string> FieldsOf(IFeatureRenderer* renderer) {
  std::vector<std::string> out;
  if (auto u = ComPtr<IUniqueValueRenderer>::QueryFrom(renderer)) {
    for (LONG i = 0, n = Get(&IUniqueValueRenderer::get_FieldCount, u); i < n; ++i) {
      BString f;
      u->get_Field(i, &f);
      out.push_back(f.ToString().ToUtf8());
    }
  }
  if (auto b = ComPtr<IClassBreaksRenderer>::QueryFrom(renderer)) {
    out.push_back(TextOf(&IClassBreaksRenderer::get_Field, b));
    out.push_back(TextOf(&IDataNormalization::get_NormalizationField, b.As<IDataNormalization>()));
  }
  BString x, y, z;
  // The query result is used unchecked, so the renderer must support IRotationRenderer, as the
  // three kinds read in these tests do.
  ComPtr<IRotationRenderer>::QueryFrom(renderer)->GetRotationExpressions(&x, &y, &z);
  out.push_back(z.ToString().ToUtf8());
  return out;
}

TEST(FieldFixing, TranslatedNamesReplaceTheServicesAndOthersStay) {
  struct Case {
    const char* what;
    std::string doc;
    std::vector<std::string> fields;  // fields, then the rotation expression
  } cases[] = {
      {"unique value fields, one translated",
       R"({"type": "uniqueValue", "field1": "A", "field2": "B", "fieldDelimiter": ","})", {"a_own", "B", ""}},
      {"class breaks field and normalization field translated",
       R"({"type": "classBreaks", "field": "POP", "normalizationField": "A"})", {"pop_own", "a_own", ""}},
      {"class breaks names without a translation stay",
       R"({"type": "classBreaks", "field": "other", "normalizationField": "area"})", {"other", "area", ""}},
      {"rotation arguments, one without a translation",
       R"({"type": "simple", "symbol": )" + kMarker + R"(, "rotationExpression": "[Heading] + [Tilt] * 2 - \"[A]\""})",
       {R"([heading_own] + [Tilt] * 2 - "[A]")"}},
      {"a malformed rotation expression stays",
       R"({"type": "simple", "symbol": )" + kMarker + R"(, "rotationExpression": "[Heading"})", {"[Heading"}},
  };
  ServiceFeatureClass fc(kNames);
  for (const auto& c : cases) {
    // The renderer is changed in place, so each case reads its own; the feature class is shared by
    // all cases.
    ComPtr<IFeatureRenderer> renderer = ReadRenderer(c.doc);
    ASSERT_TRUE(renderer) << c.what;
    EXPECT_EQ(S_OK, JSONDeserializerCarto::FixServiceLayerRendererFields(fc.Get(), renderer)) << c.what;
    EXPECT_EQ(c.fields, FieldsOf(renderer)) << c.what;
  }
}

TEST(FieldFixing, ClassesThatAreNoServiceDatasetChangeNothing) {
  const std::string doc = R"({"type": "uniqueValue", "field1": "A", "rotationExpression": "[Heading]"})";
  const std::vector<std::string> unchanged = {"A", "[Heading]"};
  ServiceFeatureClass plain({}, false);
  ComPtr<IFeatureRenderer> renderer = ReadRenderer(doc);
  EXPECT_EQ(S_OK, JSONDeserializerCarto::FixServiceLayerRendererFields(plain.Get(), renderer));
  EXPECT_EQ(unchanged, FieldsOf(renderer));
  EXPECT_EQ(S_OK, JSONDeserializerCarto::FixServiceLayerRendererFields(nullptr, renderer));
  // A null renderer is accepted like a null class: both give S_OK, as there is nothing to rename.
  EXPECT_EQ(S_OK, JSONDeserializerCarto::FixServiceLayerRendererFields(plain.Get(), nullptr));
  EXPECT_EQ(unchanged, FieldsOf(renderer));

  // A helper of another kind: no translation can be had.
  ServiceFeatureClass other(kNames);
  // A colour object is set as the helper because it is a valid object of an unrelated kind. The
  // call then reports E_POINTER instead of S_OK, and the renderer, still the one read above, must
  // keep its names.
  ComPtr<IColor> notAHelper;
  ASSERT_EQ(S_OK, CreateObject(CLSID_RgbColor, &notAHelper));
  other.SetHelper(notAHelper);
  EXPECT_EQ(E_POINTER, JSONDeserializerCarto::FixServiceLayerRendererFields(other.Get(), renderer));
  EXPECT_EQ(unchanged, FieldsOf(renderer));
}

}  // namespace
