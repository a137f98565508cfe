// Colour ramps to and from their JSON objects.
#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONSerializerCarto.h"

using namespace cartojson;

namespace {

// Converts colour ramps to and from JSON, where a ramp is either "algorithmic", two colours and a
// blending method, or "multipart", a list of ramps. ReadRamp and WriteColorRamp each call
// themselves for the parts, and both count depth from 1 and stop past kMaxRampNesting. Discrete
// ramps have no form of their own: they are written as multipart and so come back as multipart.
// The size is not part of the JSON; whoever reads a ramp supplies it.
const Word kAlgorithms[] = {
    {u"kovoHSVAlgorithm", kovoHSVAlgorithm},
    {u"kovoCIELabAlgorithm", kovoCIELabAlgorithm},
    {u"kovoLabLChAlgorithm", kovoLabLChAlgorithm},
};

// Each level of a multipart ramp is an object and its "colorRamps" array, so ramps nested deeper
// than this could not be printed or parsed as JSON; nothing goes further.
constexpr int kMaxRampNesting = kJSONMaxDepth / 2;

// [r, g, b, a] as a new colour; the channels keep their low 8 bits.
HRESULT ReadRampColor(IJSONArray* array, ComPtr<IColor>& out) {
  LONG c[4] = {0, 0, 0, 0};
  for (LONG i = 0; i < 4; ++i) {
    VARIANT_BOOL found = VARIANT_FALSE;
    // All four channels must be present as numbers; one that is missing fails the whole colour
    // instead of counting as 0.
    if (FAILED(array->TryGetValueAsLong(i, &c[i], &found)) || !IsFound(found)) return E_FAIL;
  }
  ComPtr<IRgbColor> color = New<IRgbColor>(CLSID_RgbColor);
  if (!color) return E_FAIL;
  color->put_Red(c[0]);
  color->put_Green(c[1]);
  color->put_Blue(c[2]);
  color->put_Transparency(static_cast<BYTE>(c[3] & 0xFF));
  out = color.As<IColor>();
  return S_OK;
}

// Gives null unless the array has exactly four elements, so [r, g, b] without an alpha is refused.
ComPtr<IJSONArray> FourElements(IJSONObject* json, const OLECHAR* key) {
  ComPtr<IJSONArray> array = ReadArray(json, key);
  LONG count = 0;
  if (array) array->get_Count(&count);
  return count == 4 ? array : nullptr;
}

bool Created(IColorRamp* ramp) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  // Both answers matter: the call can succeed and still report through ok that no ramp was made.
  return SUCCEEDED(ramp->CreateRamp(&ok)) && ok;
}

// Builds the ramp completely before setting out, so a failure leaves out alone. The size is the
// number of colours wanted and is divided among the parts of a multipart ramp.
HRESULT ReadRamp(IJSONObject* json, LONG size, int depth, ComPtr<IColorRamp>& out) {
  if (depth > kMaxRampNesting) return E_FAIL;
  ComPtr<IAlgorithmicColorRamp> algorithmic = New<IAlgorithmicColorRamp>(CLSID_AlgorithmicColorRamp);
  if (!algorithmic) return E_FAIL;
  BString type;
  if (!ReadText(json, u"type", type) || type.IsEmpty()) return E_FAIL;

  if (EqualsNoCase(type.view(), u"algorithmic")) {
    ComPtr<IJSONArray> from = FourElements(json, u"fromColor");
    ComPtr<IJSONArray> to = FourElements(json, u"toColor");
    BString word;
    if (!from || !to || !ReadText(json, u"algorithm", word) || word.IsEmpty()) return E_FAIL;
    const Word* algorithm = FindWord(kAlgorithms, word, true);
    // An unknown algorithm word has its own code, E_INVALIDARG, but a caller sees it only for an
    // outermost ramp.
    if (!algorithm) return E_INVALIDARG;
    algorithmic->put_Algorithm(static_cast<kovoColorRampAlgorithm>(algorithm->value));
    ComPtr<IColor> fromColor, toColor;
    if (FAILED(ReadRampColor(from, fromColor)) || FAILED(ReadRampColor(to, toColor))) return E_FAIL;
    algorithmic->putref_FromColor(fromColor);
    algorithmic->putref_ToColor(toColor);
    // A share from a multipart ramp can be as low as 0, so the size is raised to at least 2, one
    // for each end colour.
    algorithmic->put_Size(size < 2 ? 2 : size);
    if (!Created(algorithmic)) return E_FAIL;
    out = algorithmic.As<IColorRamp>();
    return S_OK;
  }

  if (!EqualsNoCase(type.view(), u"multipart")) return E_FAIL;
  ComPtr<IJSONArray> parts = ReadArray(json, u"colorRamps");
  LONG count = 0;
  if (parts) parts->get_Count(&count);
  if (count < 1) return E_FAIL;
  ComPtr<IMultiPartColorRamp> multi = New<IMultiPartColorRamp>(CLSID_MultiPartColorRamp);
  if (!multi) return E_FAIL;
  multi->put_Size(size);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> element;
    VARIANT_BOOL found = VARIANT_FALSE;
    ComPtr<IColorRamp> part;
    if (FAILED(parts->TryGetValueAsObject(i, &element, &found)) || !IsFound(found) || !element) return E_FAIL;
    // An inner failure is reported as this ramp's failure, whatever its code.
    if (FAILED(ReadRamp(element, size / count, depth + 1, part)) || !part) return E_FAIL;
    if (FAILED(multi->putref_Ramp(i, part))) return E_FAIL;
  }
  if (!Created(multi)) return E_FAIL;
  out = multi.As<IColorRamp>();
  return S_OK;
}

}  // namespace

HRESULT JSONSerializerCarto::ToColorRampFromJSONColorRamp(IJSONObject* json, LONG size, IColorRamp** out) {
  if (!json) return E_INVALIDARG;
  if (!out) return E_POINTER;
  ComPtr<IColorRamp> ramp;
  // The outermost ramp is depth 1, the same start that ToJSONColorRamp uses, so reading and
  // writing accept the same nesting.
  HRESULT hr = ReadRamp(json, size, 1, ramp);
  if (FAILED(hr)) return hr;
  *out = ramp.Detach();
  return S_OK;
}

// Tries the kinds in a fixed order and stops at the first match, so at most one of the three
// pointers is set and the branches below can rely on that. out is set only on success.
HRESULT JSONSerializerCarto::WriteColorRamp(IColorRamp* ramp, int depth, IJSONObject** out) {
  if (!ramp) return E_INVALIDARG;
  if (depth > kMaxRampNesting) return E_FAIL;
  ComPtr<IAlgorithmicColorRamp> algorithmic = ComPtr<IAlgorithmicColorRamp>::QueryFrom(ramp);
  ComPtr<IMultiPartColorRamp> multi = algorithmic ? nullptr : ComPtr<IMultiPartColorRamp>::QueryFrom(ramp);
  ComPtr<IDiscreteColorRamp> discrete = algorithmic || multi ? nullptr : ComPtr<IDiscreteColorRamp>::QueryFrom(ramp);
  if (!algorithmic && !multi && !discrete) return E_INVALIDARG;
  ComPtr<IJSONObject> json = NewJSONObject();
  if (!json) return E_FAIL;
  HRESULT hr = S_OK;

  if (algorithmic) {
    json->AddString(u"type", u"algorithmic");
    kovoColorRampAlgorithm algorithm = kovoHSVAlgorithm;
    algorithmic->get_Algorithm(&algorithm);
    const OLECHAR* word = WordOf(kAlgorithms, algorithm, nullptr);
    // A ramp whose algorithm is not in kAlgorithms can't be expressed, and is refused rather than
    // written without the word.
    if (!word) return E_INVALIDARG;
    json->AddString(u"algorithm", word);
    ComPtr<IColor> from, to;
    algorithmic->get_FromColor(&from);
    algorithmic->get_ToColor(&to);
    for (auto [key, color] : {std::pair{u"fromColor", from.Get()}, std::pair{u"toColor", to.Get()}}) {
      ComPtr<IJSONArray> array;
      if (FAILED(hr = ToJSONColorJA(color, &array))) return hr;
      json->AddJSONArray(key, array);
    }
  } else {
    json->AddString(u"type", u"multipart");
    ComPtr<IJSONArray> parts = NewJSONArray();
    if (!parts) return E_FAIL;
    LONG count = 0;
    if (multi)
      multi->get_NumberOfRamps(&count);
    else
      discrete->get_NumberOfColors(&count);
    if (count == 0) return E_INVALIDARG;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IColorRamp> part;
      if (multi) {
        multi->get_Ramp(i, &part);
      } else {
        // Each colour becomes a ramp from that colour to itself; missing and null ones are left out.
        ComPtr<IColor> color;
        VARIANT_BOOL isNull = VARIANT_TRUE;
        discrete->get_Color(i, &color);
        if (!color || FAILED(color->get_NullColor(&isNull)) || isNull) continue;
        // CreateRamp is not needed on this temporary ramp, because writing it reads just the
        // algorithm and the two end colours.
        ComPtr<IAlgorithmicColorRamp> one = New<IAlgorithmicColorRamp>(CLSID_AlgorithmicColorRamp);
        if (!one) return E_FAIL;
        one->put_Algorithm(kovoHSVAlgorithm);
        one->putref_FromColor(color);
        one->putref_ToColor(color);
        part = one.As<IColorRamp>();
      }
      ComPtr<IJSONObject> partJson;
      // The parts of a discrete ramp use up a level too, so a discrete ramp at the deepest allowed
      // level fails here.
      if (FAILED(hr = WriteColorRamp(part, depth + 1, &partJson))) return hr;
      parts->AddJSONObject(partJson);
    }
    LONG written = 0;
    parts->get_Count(&written);
    // Reached by a discrete ramp whose colours were all skipped; an empty "colorRamps" would be
    // refused by ReadRamp.
    if (written == 0) return E_FAIL;
    json->AddJSONArray(u"colorRamps", parts);
  }
  *out = json.Detach();
  return S_OK;
}

HRESULT JSONSerializerCarto::ToJSONColorRamp(IColorRamp* ramp, IJSONObject** out) {
  if (!ramp) return E_INVALIDARG;
  if (!out) return E_POINTER;
  return WriteColorRamp(ramp, 1, out);
}
