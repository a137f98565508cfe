// The where clause of a class breaks renderer's exclusion class.
#include <cmath>
#include <vector>

#include "cartojson/CartoJSONAccess.h"
#include "platform/storekit/FdaCoreUtil.h"
#include "tessik/JSONDeserializerCarto.h"

using namespace cartojson;

namespace {

struct Range {
  double lower;
  double upper;
};

// What stands in the clause for the classified value; S_FALSE when no clause can be made.
HRESULT ValueExpression(IJSONObject* json, ISQLSyntax* syntax, const String& field, const String& divisor,
                        String& expression) {
  if (!divisor.IsEmpty()) {
    expression = u"(" + field + u" / " + divisor + u")";
    return S_OK;
  }
  BString type;
  ReadText(json, u"normalizationType", type);
  const std::u16string_view word = type.view();
  if (word.empty()) {
    expression = field;
  } else if (EqualsNoCase(word, u"kovoNormalizeByLog")) {
    BString name;
    if (FAILED(syntax->GetFunctionName(kovoSQL_Log, &name)) || name.IsEmpty()) return S_FALSE;
    expression = name.ToString() + u"( " + field + u" )";
  } else if (EqualsNoCase(word, u"kovoNormalizeByPercentOfTotal")) {
    double total = 1.0;
    ReadDouble(json, u"normalizationTotal", &total);
    const double divide = total / 100.0;
    if (!std::isfinite(divide)) return E_INVALIDARG;
    const String text = String::Format(u"%.6f", divide);
    // A divisor written as zero would divide every value by nothing.
    if (text == u"0.000000" || text == u"-0.000000") return S_FALSE;
    expression = u"( " + field + u" / " + text + u" )";
  } else if (EqualsNoCase(word, u"kovoNormalizeByField")) {
    return S_FALSE;  // no field to divide by
  } else {
    expression = field;  // a word the renderer reader ignores normalizes nothing
  }
  return S_OK;
}

// The class ranges in order; a class takes the previous upper bound when it gives no lower one.
HRESULT ReadRanges(IJSONObject* json, IJSONArray* infos, LONG count, std::vector<Range>& ranges) {
  double running = NAN;
  ReadDouble(json, u"minValue", &running);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> info = ObjectAt(infos, i);
    if (!info) return E_UNEXPECTED;
    double lower = NAN, upper = NAN, given = NAN;
    lower = ReadDouble(info, u"classMinValue", &given) && !std::isnan(given) ? given : running;
    ReadDouble(info, u"classMaxValue", &upper);
    // An infinite bound would be written as "inf", which no database reads as a number.
    if (!std::isfinite(lower) || !std::isfinite(upper)) return E_INVALIDARG;
    ranges.push_back({lower, upper});
    running = upper;
  }
  return S_OK;
}

}  // namespace

HRESULT JSONDeserializerCarto::CreateExclusionClauseFromClassBreaks(IJSONObject* json, double, ISQLSyntax* syntax,
                                                                    BSTR* clause) {
  if (!json || !syntax || !clause) return E_POINTER;
  ComPtr<IJSONArray> infos = ReadArray(json, u"classBreakInfos");
  const LONG count = CountOf(infos);
  if (count <= 0) {
    BSTR all = SysAllocString(u"1 = 1");
    if (!all) return E_OUTOFMEMORY;
    *clause = all;
    return S_OK;
  }

  BString fieldText, divisorText;
  ReadText(json, u"field", fieldText);
  ReadText(json, u"normalizationField", divisorText);
  String field = fieldText.ToString(), divisor = divisorText.ToString();
  HRESULT hr = FdaCoreUtil::AddDelimitersToIdentifier(syntax, field);
  if (FAILED(hr)) return hr;
  if (!divisor.IsEmpty() && FAILED(hr = FdaCoreUtil::AddDelimitersToIdentifier(syntax, divisor))) return hr;

  String value;
  hr = ValueExpression(json, syntax, field, divisor, value);
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;

  std::vector<Range> ranges;
  if (FAILED(hr = ReadRanges(json, infos, count, ranges))) return hr;
  bool contiguous = true;
  for (size_t i = 1; i < ranges.size(); ++i) contiguous = contiguous && ranges[i].lower == ranges[i - 1].upper;
  if (contiguous) ranges = {{ranges.front().lower, ranges.back().upper}};

  String terms;
  for (const Range& r : ranges) {
    if (!terms.IsEmpty()) terms += u" AND ";
    terms += u"NOT (" + value + u" >= " + ValueToUSBString(r.lower) + u" AND " + value + u" <= " +
             ValueToUSBString(r.upper) + u")";
  }
  String text = field + u" IS NULL OR ";
  if (!divisor.IsEmpty()) text += u"(" + divisor + u" IS NULL) OR (" + divisor + u" = 0) OR ";
  text += u"(" + terms + u")";
  BSTR made = text.AllocSysString();
  if (!made) return E_OUTOFMEMORY;
  *clause = made;
  return S_OK;
}
