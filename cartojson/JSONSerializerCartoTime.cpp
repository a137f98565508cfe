// Time values as the time parameter of service requests.
#include "platform/basekit/JSTime.h"
#include "tessik/JSONSerializerCarto.h"

namespace {
// "%.0f" of the time's JavaScript time, or fallback without a time.
String TimeText(ITime* time, const OLECHAR* fallback) {
  DATE date = 0;
  if (!time || FAILED(time->get_Time(&date))) return String(fallback);
  return String::Format(u"%.0f", ConvertToJStime(date));
}
}  // namespace

HRESULT JSONSerializerCarto::TimeValueToParameterStr(ITimeValue* value, BSTR* text) {
  if (!text) return E_POINTER;
  String result;
  if (value) {
    value->ToUTC();
    if (ComPtr<ITimeInstant> instant = ComPtr<ITimeInstant>::QueryFrom(value)) {
      ComPtr<ITime> time;
      instant->get_Time(&time);
      result = TimeText(time, u"");
    } else if (ComPtr<ITimeExtent> extent = ComPtr<ITimeExtent>::QueryFrom(value)) {
      ComPtr<ITime> start, end;
      extent->get_StartTime(&start);
      extent->get_EndTime(&end);
      result = TimeText(start, u"null") + u"," + TimeText(end, u"null");
    }
  }
  *text = result.AllocSysString();
  return S_OK;
}
