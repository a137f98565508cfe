// Renderer documents: simple, unique value and class breaks renderers, and their rotation.
#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/Messages.h"
#include "tessik/Module.h"

using namespace cartojson;
using namespace TessikMessages;

namespace {
// The rotation axes a service's rotation describes: the map's plane only.
constexpr LONG kServiceRotationAxes = kovoRotationAxisZ;

// Moves a finished renderer into the caller's pointer. The queried reference is detached and
// becomes the caller's, while made releases its own; out is written only on success.
template <class I>
HRESULT HandOut(const ComPtr<I>& made, IFeatureRenderer** out) {
  ComPtr<IFeatureRenderer> r = made.template As<IFeatureRenderer>();
  if (!r) return E_FAIL;
  *out = r.Detach();
  return S_OK;
}

// The symbol of a member object, or none (a refusal is recorded by the symbol reader).
ComPtr<ISymbol> SymbolOf(JSONDeserializerCarto& reader, IJSONObject* json) {
  ComPtr<ISymbol> symbol;
  if (json) reader.ToISymbol(json, &symbol);
  return symbol;
}
}  // namespace

// Formats the resource string with the given text, null counting as empty, and records it. Callers
// return the result as their own, so a message and the refusal go together.
HRESULT JSONDeserializerCarto::AddRendererMessage(UINT id, const OLECHAR* text) {
  return AddError(String::Format(id, g_hResModule, text ? text : u""), false);
}

// Passes no SQL syntax, so a class breaks renderer made through here never gets a generated
// exclusion clause.
HRESULT JSONDeserializerCarto::ToIFeatureRenderer(IJSONObject* json, IFeatureRenderer** out) {
  return ToIFeatureRendererEx(json, nullptr, out);
}

// Dispatches on "type", then applies rotation in one place to whichever renderer supports
// IRotationRenderer. The syntax matters to class breaks only. out is written at the very end, so a
// failure leaves it as the caller set it.
HRESULT JSONDeserializerCarto::ToIFeatureRendererEx(IJSONObject* json, ISQLSyntax* syntax, IFeatureRenderer** out) {
  if (!json || !out) return E_POINTER;
  BString type;
  if (!ReadText(json, u"type", type)) return AddRendererMessage(IDS_RENDERER_MISSING_TYPE);
  ComPtr<IFeatureRenderer> made;
  HRESULT hr;
  if (BSTREquals(type, u"simple")) {
    hr = ToSimpleRenderer(json, &made);
  } else if (BSTREquals(type, u"uniqueValue")) {
    hr = ToUniqueValueRenderer(json, &made);
  } else if (BSTREquals(type, u"classBreaks")) {
    hr = ToClassBreaksRenderer(json, syntax, &made);
  } else {
    return AddRendererMessage(IDS_RENDERER_UNSUPPORTED_TYPE, type);
  }
  if (FAILED(hr)) return hr;

  BString expression;
  ComPtr<IRotationRenderer> rotation = made.As<IRotationRenderer>();
  if (rotation && ReadText(json, u"rotationExpression", expression) && !expression.IsEmpty()) {
    BString rotationType;
    ReadText(json, u"rotationType", rotationType);
    rotation->SetRotationExpressions(u"", u"", expression);
    // Without a rotation type the expression is still set, but the type and axes keep the
    // renderer's defaults. Any word other than "geographic" counts as arithmetic.
    if (!rotationType.IsEmpty()) {
      rotation->put_RotationType(EqualsNoCase(rotationType.view(), u"geographic") ? kovoRotateSymbolGeographic
                                                                                   : kovoRotateSymbolArithmetic);
      rotation->put_RotationAxes(kServiceRotationAxes);
    }
  }
  *out = made.Detach();
  return S_OK;
}

// A missing "symbol" object refuses the renderer. One that is present but can't be read does not:
// a null symbol is set and the renderer is still returned.
HRESULT JSONDeserializerCarto::ToSimpleRenderer(IJSONObject* json, IFeatureRenderer** out) {
  if (!json || !out) return E_POINTER;
  ComPtr<ISimpleRenderer> renderer = New<ISimpleRenderer>(kSimpleRendererClass);
  if (!renderer) return E_FAIL;
  ComPtr<IJSONObject> symbol = ReadObject(json, u"symbol");
  if (!symbol) return AddRendererMessage(IDS_RENDERER_MISSING_SYMBOL);
  renderer->putref_Symbol(SymbolOf(*this, symbol));
  BString text;
  if (ReadText(json, u"label", text)) renderer->put_Label(text);
  if (ReadText(json, u"description", text)) renderer->put_Description(text);
  return HandOut(renderer, out);
}

// Fields and delimiter are settled first, then the default symbol, then the values. Problems with
// the fields or delimiter refuse the whole renderer, while an unusable value entry is merely
// skipped.
HRESULT JSONDeserializerCarto::ToUniqueValueRenderer(IJSONObject* json, IFeatureRenderer** out) {
  if (!json || !out) return E_POINTER;
  ComPtr<IUniqueValueRenderer> renderer = New<IUniqueValueRenderer>(kUniqueValueRendererClass);
  if (!renderer) return E_FAIL;
  BString fields[3];
  LONG count = 0;
  for (int i = 0; i < 3; ++i) {
    const OLECHAR* keys[] = {u"field1", u"field2", u"field3"};
    ReadText(json, keys[i], fields[i]);
    if (!fields[i].IsEmpty()) ++count;
  }
  if (count == 0) return AddRendererMessage(IDS_RENDERER_MISSING_FIELD);
  renderer->put_FieldCount(count);
  LONG index = 0;
  // Empty names are left out and the rest move up: with field1 and field3 given, the count is 2
  // and field3 gets index 1. The count is set before any field.
  for (const BString& f : fields)
    if (!f.IsEmpty()) renderer->put_Field(index++, f);

  BString delimiter;
  const bool hasDelimiter = ReadText(json, u"fieldDelimiter", delimiter);
  // Several fields need a delimiter to combine their values, so a missing or empty one is refused.
  // With a single field it is optional and passed on if present.
  if (count >= 2 && delimiter.IsEmpty()) return AddRendererMessage(IDS_RENDERER_MISSING_FIELD_DELIMITER);
  if (hasDelimiter) renderer->put_FieldDelimiter(delimiter);

  // The default symbol is switched on only if it could be read; otherwise the renderer keeps its
  // own setting. The default label is set either way.
  if (ComPtr<ISymbol> symbol = SymbolOf(*this, ReadObject(json, u"defaultSymbol"))) {
    renderer->putref_DefaultSymbol(symbol);
    renderer->put_UseDefaultSymbol(VARIANT_TRUE);
  }
  BString text;
  if (ReadText(json, u"defaultLabel", text)) renderer->put_DefaultLabel(text);

  ComPtr<IJSONArray> infos = ReadArray(json, u"uniqueValueInfos");
  for (LONG i = 0, n = CountOf(infos); i < n; ++i) {
    ComPtr<IJSONObject> info = ObjectAt(infos, i);
    if (!info) continue;
    BString value, label, description;
    ReadText(info, u"value", value);
    ReadText(info, u"label", label);
    ReadText(info, u"description", description);
    ComPtr<ISymbol> symbol = SymbolOf(*this, ReadObject(info, u"symbol"));
    // A value already added keeps its first entry whole: texts of a later one would overwrite
    // its label and description.
    if (!symbol || renderer->AddValue(value, u"", symbol) != S_OK) continue;
    // Label and description are addressed by the value, so they can be set only after AddValue has
    // taken it.
    renderer->put_Label(value, label);
    renderer->put_Description(value, description);
  }
  return HandOut(renderer, out);
}

// Works through the breaks, then the normalization, then the exclusion class that carries the
// default symbol. The JSON gives each class its upper limit; lower limits are derived from the
// class before.
HRESULT JSONDeserializerCarto::ToClassBreaksRenderer(IJSONObject* json, ISQLSyntax* syntax, IFeatureRenderer** out) {
  if (!json || !out) return E_POINTER;
  BString field;
  if (!ReadText(json, u"field", field)) return AddRendererMessage(IDS_RENDERER_MISSING_FIELD);
  ComPtr<IClassBreaksRenderer> renderer = New<IClassBreaksRenderer>(kClassBreaksRendererClass);
  if (!renderer) return E_FAIL;
  renderer->put_Field(field);
  double minValue = 0;
  // Starts from the renderer's own minimum, so minValue holds a usable number even if the JSON has
  // none. It later serves as the first class's low break and goes into the exclusion clause.
  renderer->get_MinimumBreak(&minValue);
  if (ReadDouble(json, u"minValue", &minValue)) renderer->put_MinimumBreak(minValue);

  bool explicitLowerBound = false;
  ComPtr<IJSONArray> infos = ReadArray(json, u"classBreakInfos");
  if (infos) {
    const LONG n = CountOf(infos);
    ComPtr<IClassBreaksUIProperties> lowBreaks = renderer.As<IClassBreaksUIProperties>();
    // The count has to be set before the calls below address breaks by index. It includes entries
    // that are skipped later, so the remaining ones keep their array positions.
    renderer->put_BreakCount(n);
    if (lowBreaks && n > 0) lowBreaks->put_LowBreak(0, minValue);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IJSONObject> info = ObjectAt(infos, i);
      if (!info) continue;
      double upper = 0, lower = 0;
      ReadDouble(info, u"classMaxValue", &upper);
      BString label, description;
      ReadText(info, u"label", label);
      ReadText(info, u"description", description);
      if (ComPtr<IJSONObject> symbol = ReadObject(info, u"symbol")) {
        renderer->putref_Symbol(i, SymbolOf(*this, symbol));
        renderer->put_Description(i, description);
        renderer->put_Break(i, upper);
        // Each upper limit is also the next class's low break. With minValue 0 and upper limits 10
        // and 20, the low breaks are 0 and 10; the last limit has no class after it. An entry
        // without a "symbol" object sets neither its own break nor the next low one.
        if (lowBreaks && i + 1 < n) lowBreaks->put_LowBreak(i + 1, upper);
        renderer->put_Label(i, label);
      }
      // Only the presence of "classMinValue" counts, even on an entry without a symbol; the number
      // itself isn't used here. One such member is enough to turn on the exclusion class below.
      if (ReadDouble(info, u"classMinValue", &lower)) explicitLowerBound = true;
    }
  }

  BString normalizationField, normalizationType;
  ReadText(json, u"normalizationField", normalizationField);
  ReadText(json, u"normalizationType", normalizationType);
  if (ComPtr<IDataNormalization> normalization = renderer.As<IDataNormalization>()) {
    // A field by itself implies normalizing by field. The type word is handled afterwards and so
    // overrides it: a field together with "kovoNormalizeByLog" ends up as log, while an unknown
    // word leaves the by-field setting in place.
    if (!normalizationField.IsEmpty()) {
      normalization->put_NormalizationType(kovoNormalizeByField);
      normalization->put_NormalizationField(normalizationField);
    }
    if (!normalizationType.IsEmpty()) {
      const std::u16string_view word = normalizationType.view();
      if (EqualsNoCase(word, u"kovoNormalizeByLog")) {
        normalization->put_NormalizationType(kovoNormalizeByLog);
      } else if (EqualsNoCase(word, u"kovoNormalizeByField")) {
        normalization->put_NormalizationType(kovoNormalizeByField);
      } else if (EqualsNoCase(word, u"kovoNormalizeByPercentOfTotal")) {
        double total = 1.0;
        // The total stays 1 when the JSON doesn't give one.
        ReadDouble(json, u"normalizationTotal", &total);
        normalization->put_NormalizationType(kovoNormalizeByPercentOfTotal);
        normalization->put_NormalizationTotal(total);
      }
    }
  }

  ComPtr<IJSONObject> defaultSymbol = ReadObject(json, u"defaultSymbol");
  ComPtr<IDataExclusion> exclusion = renderer.As<IDataExclusion>();
  // The default symbol and label are stored as the symbol and label of the exclusion class. If
  // only explicit lower bounds brought us here, defaultSymbol is null, SymbolOf returns none, and
  // the class is shown with a null symbol.
  if (exclusion && (defaultSymbol || explicitLowerBound)) {
    ComPtr<ISymbol> symbol = SymbolOf(*this, defaultSymbol);
    BString clause;  // none when it can't be built, or without a syntax
    if (syntax) CreateExclusionClauseFromClassBreaks(json, minValue, syntax, &clause);
    BString label;
    ReadText(json, u"defaultLabel", label);
    exclusion->putref_ExclusionSymbol(symbol);
    exclusion->put_ExclusionClause(clause);
    exclusion->put_ShowExclusionClass(VARIANT_TRUE);
    exclusion->put_ExclusionLabel(label);
  }
  return HandOut(renderer, out);
}
