// Colour ramps to and from their JSON objects.
#include <gtest/gtest.h>

#include <string>

#include "platform/basekit/String.h"
#include "support/JSONText.h"
#include "support/PropertyGet.h"
#include "tessik/JSONSerializerCarto.h"

namespace {
using testjson::Parse;
using testjson::Text;

// The from and to arguments are pasted in as raw JSON, so a caller can pass an array of any length
// or the bare word null; algorithm goes between quotes unescaped and must not contain a quote
// itself.
std::string Algorithmic(const char* algorithm, const char* from, const char* to) {
  return std::string(R"({"type": "algorithmic", "algorithm": ")") + algorithm + R"(", "fromColor": )" + from +
         R"(, "toColor": )" + to + "}";
}

// A wrong HRESULT is recorded without stopping the test, and the ramp is returned even if it is
// null, so callers assert on the pointer before they call through it.
ComPtr<IColorRamp> Read(const std::string& doc, LONG size, HRESULT expected = S_OK) {
  JSONSerializerCarto w;
  ComPtr<IColorRamp> ramp;
  EXPECT_EQ(w.ToColorRampFromJSONColorRamp(Parse(doc), size, &ramp), expected) << doc;
  return ramp;
}

TEST(ColorRampJSON, AlgorithmicRampWithWordsInAnyCase) {
  struct Case {
    const char* type;
    const char* algorithm;
    kovoColorRampAlgorithm value;
  } cases[] = {
      {"algorithmic", "kovoHSVAlgorithm", kovoHSVAlgorithm},
      {"ALGORITHMIC", "KOVOCIELABALGORITHM", kovoCIELabAlgorithm},
      {"Algorithmic", "kovolablchalgorithm", kovoLabLChAlgorithm},
  };
  for (const auto& c : cases) {
    // The channels are out of byte range on purpose. Keeping the low 8 bits turns 300 into 300 -
    // 256 = 44, -1 into 255 and 256 into 0, so toColor is really 255, 0, 0, 255.
    std::string doc = std::string(R"({"type": ")") + c.type + R"(", "algorithm": ")" + c.algorithm +
                      R"(", "fromColor": [1, 2, 3, 300], "toColor": [-1, 256, 0, 255]})";
    ComPtr<IAlgorithmicColorRamp> ramp = Read(doc, 1).As<IAlgorithmicColorRamp>();
    ASSERT_TRUE(ramp) << doc;
    EXPECT_EQ(Get(&IAlgorithmicColorRamp::get_Algorithm, ramp), c.value);
    EXPECT_EQ(Get(&IColorRamp::get_Size, ramp), 2) << "size 1 is raised to 2";
    ComPtr<IColor> from, to;
    ramp->get_FromColor(&from);
    ramp->get_ToColor(&to);
    // Red sits in the lowest byte: 1 + (2 << 8) + (3 << 16) = 0x030201. By the same packing, pure
    // red in the last check is 0x0000FF.
    EXPECT_EQ(Get(&IColor::get_RGB, from), 0x030201);
    EXPECT_EQ(Get(&IColor::get_Transparency, from), 44) << "alpha 300 keeps its low 8 bits";
    EXPECT_EQ(Get(&IColor::get_RGB, to), 0x0000FF) << "channels keep their low 8 bits";
  }
}

TEST(ColorRampJSON, MultipartDividesItsSizeAmongItsParts) {
  std::string part = Algorithmic("kovoHSVAlgorithm", "[0, 0, 0, 255]", "[255, 255, 255, 255]");
  std::string doc = R"({"type": "MultiPart", "colorRamps": [)" + part + ", " + part + ", " + part + "]}";
  // Each part gets the whole size divided by the three parts, but at least 2: 10 / 3 gives 3,
  // while 2 / 3 gives 0 and is raised to 2. The multipart ramp itself keeps the size it was given,
  // even 0 or -5, unlike an algorithmic ramp, which raises its own.
  struct Case {
    LONG size;
    LONG partSize;
  } cases[] = {{10, 3}, {2, 2}, {0, 2}, {-5, 2}};
  for (const auto& c : cases) {
    ComPtr<IMultiPartColorRamp> multi = Read(doc, c.size).As<IMultiPartColorRamp>();
    ASSERT_TRUE(multi) << c.size;
    EXPECT_EQ(Get(&IColorRamp::get_Size, multi), c.size);
    ASSERT_EQ(Get(&IMultiPartColorRamp::get_NumberOfRamps, multi), 3);
    for (LONG i = 0; i < 3; ++i) {
      ComPtr<IColorRamp> p;
      multi->get_Ramp(i, &p);
      EXPECT_EQ(Get(&IColorRamp::get_Size, p), c.partSize) << c.size << " part " << i;
    }
  }
}

// The result code depends on how the document is bad. A missing or empty algorithm word and a
// malformed colour give E_FAIL, whereas a non-empty but unknown algorithm word gives E_INVALIDARG.
// Colours need exactly four whole numbers, and one bad element refuses a whole multipart ramp even
// when a good part comes before it.
TEST(ColorRampJSON, Refusals) {
  const std::string good = Algorithmic("kovoHSVAlgorithm", "[0, 0, 0, 255]", "[1, 1, 1, 255]");
  struct Case {
    std::string doc;
    HRESULT hr;
  } cases[] = {
      {R"({"algorithm": "kovoHSVAlgorithm"})", E_FAIL},
      {R"({"type": ""})", E_FAIL},
      {R"({"type": "linear"})", E_FAIL},
      {Algorithmic("kovoHSVAlgorithm", "[0, 0, 0]", "[1, 1, 1, 255]"), E_FAIL},
      {Algorithmic("kovoHSVAlgorithm", "[0, 0, 0, 255]", "[1, 1, 1, 255, 0]"), E_FAIL},
      {Algorithmic("kovoHSVAlgorithm", "[0, 0, 0.5, 255]", "[1, 1, 1, 255]"), E_FAIL},
      {Algorithmic("kovoHSVAlgorithm", "[0, 0, 0, 255]", "null"), E_FAIL},
      {Algorithmic("", "[0, 0, 0, 255]", "[1, 1, 1, 255]"), E_FAIL},
      {R"({"type": "algorithmic", "fromColor": [0, 0, 0, 255], "toColor": [1, 1, 1, 255]})", E_FAIL},
      {Algorithmic("kovoRGBAlgorithm", "[0, 0, 0, 255]", "[1, 1, 1, 255]"), E_INVALIDARG},
      {R"({"type": "multipart"})", E_FAIL},
      {R"({"type": "multipart", "colorRamps": []})", E_FAIL},
      {R"({"type": "multipart", "colorRamps": [)" + good + R"(, 7]})", E_FAIL},
      {R"({"type": "multipart", "colorRamps": [)" + good + R"(, null]})", E_FAIL},
      // An inner refusal, whatever its code, is the outer ramp's E_FAIL.
      {R"({"type": "multipart", "colorRamps": [)" + Algorithmic("kovoXAlgorithm", "[0, 0, 0, 255]", "[1, 1, 1, 255]") +
           "]}",
       E_FAIL},
  };
  JSONSerializerCarto w;
  for (const auto& c : cases) {
    // The marker address shows that a refused read leaves the out parameter unwritten. It has to
    // be a raw pointer, because a ComPtr would try to release the bogus address when it went out
    // of scope.
    IColorRamp* untouched = reinterpret_cast<IColorRamp*>(0x1);
    EXPECT_EQ(w.ToColorRampFromJSONColorRamp(Parse(c.doc), 4, &untouched), c.hr) << c.doc;
    EXPECT_EQ(untouched, reinterpret_cast<IColorRamp*>(0x1)) << c.doc;
  }
  ComPtr<IColorRamp> ramp;
  EXPECT_EQ(w.ToColorRampFromJSONColorRamp(nullptr, 4, &ramp), E_INVALIDARG);
  // The document is valid here, so the missing out pointer is the sole reason for E_POINTER.
  EXPECT_EQ(w.ToColorRampFromJSONColorRamp(Parse(good), 4, nullptr), E_POINTER);
}

// The isNull flag makes a colour object that exists but is marked as no colour, which is a
// different input from a null IColor pointer. Transparency is not set here, and the writer then
// puts out 255 as the fourth channel.
ComPtr<IColor> Rgb(LONG rgb, bool isNull = false) {
  ComPtr<IColor> c;
  EXPECT_EQ(CreateObject(CLSID_RgbColor, &c), S_OK);
  c->put_RGB(rgb);
  c->put_NullColor(isNull ? VARIANT_TRUE : VARIANT_FALSE);
  return c;
}

// Either colour may be null and the algorithm may be a cast value outside the enum; the setters'
// results are ignored, so such ramps reach the writer and are judged there.
ComPtr<IAlgorithmicColorRamp> NewAlgorithmic(kovoColorRampAlgorithm algorithm, IColor* from, IColor* to) {
  ComPtr<IAlgorithmicColorRamp> r;
  EXPECT_EQ(CreateObject(CLSID_AlgorithmicColorRamp, &r), S_OK);
  r->put_Algorithm(algorithm);
  r->putref_FromColor(from);
  r->putref_ToColor(to);
  return r;
}

// An empty return value means the writer handed out no object, so the tests that compare with ""
// check that a failed write leaves json null as well as checking the code.
std::string Write(IColorRamp* ramp, HRESULT expected = S_OK) {
  JSONSerializerCarto w;
  ComPtr<IJSONObject> json;
  EXPECT_EQ(w.ToJSONColorRamp(ramp, &json), expected);
  return json ? Text(json) : "";
}

TEST(ColorRampJSON, WritesAlgorithmicAndMultipartRamps) {
  // A ramp without an end colour is written with "toColor":null. The reader refuses null for a
  // colour, so this text is compared but not read back.
  auto lab = NewAlgorithmic(kovoLabLChAlgorithm, Rgb(0x030201), nullptr);
  EXPECT_EQ(Write(lab), R"({"type":"algorithmic","algorithm":"kovoLabLChAlgorithm","fromColor":[1,2,3,255],)"
                        R"("toColor":null})");
  ComPtr<IMultiPartColorRamp> multi;
  ASSERT_EQ(CreateObject(CLSID_MultiPartColorRamp, &multi), S_OK);
  // A multipart ramp with no parts is refused by the writer, just as the reader refuses an empty
  // colorRamps array.
  EXPECT_EQ(Write(multi, E_INVALIDARG), "");
  // Setting index 0 on an empty ramp, and then index 1, adds parts in that order, and the output
  // keeps the order.
  multi->putref_Ramp(0, lab);
  multi->putref_Ramp(1, NewAlgorithmic(kovoHSVAlgorithm, Rgb(0), Rgb(0xFFFFFF)));
  EXPECT_EQ(Write(multi),
            R"({"type":"multipart","colorRamps":[{"type":"algorithmic","algorithm":"kovoLabLChAlgorithm",)"
            R"("fromColor":[1,2,3,255],"toColor":null},{"type":"algorithmic","algorithm":)"
            R"("kovoHSVAlgorithm","fromColor":[0,0,0,255],"toColor":[255,255,255,255]}]})");
  // The value 3 has no algorithm word to write, so the ramp is refused.
  EXPECT_EQ(Write(NewAlgorithmic(static_cast<kovoColorRampAlgorithm>(3), Rgb(0), Rgb(0)), E_INVALIDARG), "");
  // One bad part fails the whole ramp although the first two are good. The writer passes on the
  // part's E_INVALIDARG, while the reader turns an inner refusal into E_FAIL.
  multi->putref_Ramp(2, NewAlgorithmic(static_cast<kovoColorRampAlgorithm>(-1), Rgb(0), Rgb(0)));
  EXPECT_EQ(Write(multi, E_INVALIDARG), "");
}

// JSON has no discrete type here, so each usable colour becomes an algorithmic ramp that starts
// and ends on that same colour. Nothing in the text records where it came from, which is why
// reading it gives a multipart ramp.
TEST(ColorRampJSON, DiscreteColoursGoOutAsMultipartAndComeBackMultiPart) {
  ComPtr<IDiscreteColorRamp> discrete;
  ASSERT_EQ(CreateObject(CLSID_DiscreteColorRamp, &discrete), S_OK);
  EXPECT_EQ(Write(discrete, E_INVALIDARG), "");
  // Four slots are filled but two parts are written: slot 1 is marked as no colour and slot 2
  // holds a null pointer, and both are skipped. Slot 0 is 0x0000FF, red in the low byte, hence
  // [255,0,0,255].
  discrete->putref_Color(0, Rgb(0x0000FF));
  discrete->putref_Color(1, Rgb(0x00FF00, true));
  discrete->putref_Color(2, nullptr);
  discrete->putref_Color(3, Rgb(0xFF0000));
  std::string doc = Write(discrete);
  EXPECT_EQ(
      doc,
      R"({"type":"multipart","colorRamps":[)"
      R"({"type":"algorithmic","algorithm":"kovoHSVAlgorithm","fromColor":[255,0,0,255],"toColor":[255,0,0,255]},)"
      R"({"type":"algorithmic","algorithm":"kovoHSVAlgorithm","fromColor":[0,0,255,255],"toColor":[0,0,255,255]}]})");
  ComPtr<IColorRamp> back = Read(doc, 4);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back.As<IMultiPartColorRamp>());
  EXPECT_FALSE(back.As<IDiscreteColorRamp>());

  ComPtr<IDiscreteColorRamp> empty;
  ASSERT_EQ(CreateObject(CLSID_DiscreteColorRamp, &empty), S_OK);
  // Both slots are skipped, which leaves no part to write. That gives E_FAIL, whereas a discrete
  // ramp with no slots at all gives E_INVALIDARG.
  empty->putref_Color(0, Rgb(0, true));
  empty->putref_Color(1, nullptr);
  EXPECT_EQ(Write(empty, E_FAIL), "");
}

// A ramp that implements IColorRamp but none of the specific ramp interfaces the other tests use.
// Its methods return E_NOTIMPL, so the E_INVALIDARG expected for it must be the writer's own
// verdict and not a code passed through from here.
class ForeignRamp final : public ComObject<IColorRamp> {
 public:
  HRESULT get_Size(LONG*) override { return E_NOTIMPL; }
  HRESULT put_Size(LONG) override { return E_NOTIMPL; }
  HRESULT CreateRamp(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_Colors(IEnumColors**) override { return E_NOTIMPL; }
};

TEST(ColorRampJSON, WriterArguments) {
  JSONSerializerCarto w;
  ComPtr<IJSONObject> json;
  EXPECT_EQ(w.ToJSONColorRamp(nullptr, &json), E_INVALIDARG);
  auto ramp = NewAlgorithmic(kovoHSVAlgorithm, Rgb(0), Rgb(0));
  EXPECT_EQ(w.ToJSONColorRamp(ramp, nullptr), E_POINTER);
  EXPECT_EQ(w.ToJSONColorRamp(MakeComObject<ForeignRamp, IColorRamp>(), &json), E_INVALIDARG);
}

// Each multipart level is an object and an array, so 128 levels are as deep as JSON text may be.
TEST(ColorRampJSON, NestingStopsAtTheJSONLimit) {
  // The innermost algorithmic ramp counts as a level. At 128 levels there are 127 multipart ramps
  // of two nestings each, plus the innermost object and its colour arrays: 127 * 2 + 2 = 256 deep.
  // One more level makes 258 and must be refused.
  struct Case {
    int levels;
    HRESULT hr;
  } cases[] = {{100, S_OK}, {128, S_OK}, {129, E_FAIL}, {400, E_FAIL}};
  for (const auto& c : cases) {
    // The object model's chain, innermost first.
    ComPtr<IColorRamp> ramp = NewAlgorithmic(kovoHSVAlgorithm, Rgb(0), Rgb(0)).As<IColorRamp>();
    // The same chain as a JSON tree built in code (text that deep would not parse).
    ComPtr<IJSONObject> doc = Parse(Algorithmic("kovoHSVAlgorithm", "[0, 0, 0, 255]", "[0, 0, 0, 255]"));
    // Starting at 1 accounts for the innermost ramp already built. Each pass wraps both chains
    // once, so they keep the same depth and can share one expected result.
    for (int i = 1; i < c.levels; ++i) {
      ComPtr<IMultiPartColorRamp> multi;
      ASSERT_EQ(CreateObject(CLSID_MultiPartColorRamp, &multi), S_OK);
      multi->putref_Ramp(0, ramp);
      ramp = multi.As<IColorRamp>();
      ComPtr<IJSONObject> outer = Parse(R"({"type": "multipart"})");
      ComPtr<IJSONArray> parts;
      ASSERT_EQ(CreateObject(CLSID_JSONArray, &parts), S_OK);
      parts->AddJSONObject(doc);
      outer->AddJSONArray(u"colorRamps", parts);
      doc = outer;
    }
    JSONSerializerCarto w;
    ComPtr<IJSONObject> json;
    EXPECT_EQ(w.ToJSONColorRamp(ramp, &json), c.hr) << c.levels;
    // For the depths that are written, the text must also parse again, so the writer's limit may
    // not be looser than the parser's.
    if (json) {
      std::string text = Text(json);
      ComPtr<IJSONObject> reparsed;
      EXPECT_EQ(json::ParseObject(text, &reparsed), S_OK) << c.levels;
    }
    ComPtr<IColorRamp> read;
    // The reader gets the tree built in code and not the writer's output, so its own depth check
    // is tested even at 129 and 400 levels, where there is no output to read.
    EXPECT_EQ(w.ToColorRampFromJSONColorRamp(doc, 2, &read), c.hr) << c.levels;
  }
}

}  // namespace
