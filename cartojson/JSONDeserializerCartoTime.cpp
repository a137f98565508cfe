// Time settings of layer descriptions, time values, and dataset helpers.
#include <cmath>

#include "cartojson/CartoJSONAccess.h"
#include "platform/basekit/JSTime.h"
#include "platform/model/map/Map.h"
#include "platform/servekit/TimeHelpers.h"
#include "tessik/JSONDeserializerCarto.h"

using namespace cartojson;

namespace {

// The time of element i: none for a JSON null, a non-number or a time outside the OLE range.
ComPtr<ITime> TimeAt(IJSONArray* array, LONG i) {
  VARIANT_BOOL isNull = VARIANT_FALSE, found = VARIANT_FALSE;
  double ms = 0;
  if (FAILED(array->IsValueNull(i, &isNull)) || isNull) return nullptr;
  if (FAILED(array->TryGetValueAsDouble(i, &ms, &found)) || !IsFound(found)) return nullptr;
  ComPtr<ITime> time = New<ITime>(kTimeClass);
  if (!time || FAILED(time->put_JavaScriptTime(ms))) return nullptr;
  return time;
}

// The dataset a time data object stands for: a feature layer's class, a standalone table's table.
ComPtr<IUnknown> DatasetOf(ITimeData* timeData) {
  ComPtr<IUnknown> dataset;
  // A feature layer without a class ends here with a null dataset; the standalone table branch is
  // tried only for objects that are not feature layers.
  if (ComPtr<IFeatureLayer> layer = ComPtr<IFeatureLayer>::QueryFrom(timeData)) {
    ComPtr<IFeatureClass> featureClass;
    layer->get_FeatureClass(&featureClass);
    if (featureClass) dataset = featureClass.As<IUnknown>();
  } else if (ComPtr<IStandaloneTable> table = ComPtr<IStandaloneTable>::QueryFrom(timeData)) {
    ComPtr<ITable> data;
    table->get_Table(&data);
    if (data) dataset = data.As<IUnknown>();
  }
  return dataset;
}

}  // namespace

// The leading :: picks the global function; without it the method would call itself without end.
double JSONDeserializerCarto::ConvertToJStime(double oleDate) { return ::ConvertToJStime(oleDate); }

// The length of the array decides the kind of value: one element gives an instant, two or more
// give an extent made from the first two, and an empty or null array gives null. Elements after
// the second are ignored.
ComPtr<ITimeValue> JSONDeserializerCarto::GetTimeValue(IJSONArray* array) {
  LONG count = 0;
  if (!array || FAILED(array->get_Count(&count)) || count <= 0) return nullptr;
  if (count > 1) {
    ComPtr<ITimeExtent> extent = New<ITimeExtent>(kTimeExtentClass);
    if (!extent) return nullptr;
    // TimeAt gives null for a JSON null, so one end can stay open: [null, 1000] has no start and
    // ends one second after the 1970 epoch.
    extent->putref_StartTime(TimeAt(array, 0));
    extent->putref_EndTime(TimeAt(array, 1));
    return extent.As<ITimeValue>();
  }
  VARIANT_BOOL isNull = VARIANT_FALSE;
  // [null] gives no value at all, rather than an instant without a time.
  if (FAILED(array->IsValueNull(0, &isNull)) || isNull) return nullptr;
  ComPtr<ITimeInstant> instant = New<ITimeInstant>(kTimeInstantClass);
  if (!instant) return nullptr;
  instant->putref_Time(TimeAt(array, 0));
  return instant.As<ITimeValue>();
}

// Goes from the dataset to its owner interface, then to the helper that owner holds, and asks that
// for the implementation interface. If this yields no helper the result is E_FAIL. On success the
// caller owns the returned reference.
HRESULT JSONDeserializerCarto::GetFSDatasetHelperImpl(IFeatureClass* featureClass, ITimeData* timeData,
                                                      IFeatureServiceDatasetHelperImpl** out) {
  if (!out) return E_POINTER;
  // A feature class passed in wins; timeData is consulted only when there is none.
  ComPtr<IUnknown> dataset = featureClass ? ComPtr<IUnknown>::QueryFrom(featureClass) : DatasetOf(timeData);
  ComPtr<IDatasetHelperOwner> owner = ComPtr<IDatasetHelperOwner>::QueryFrom(dataset);
  ComPtr<IUnknown> held;
  if (owner) owner->get_DatasetHelper(&held);
  ComPtr<IFeatureServiceDatasetHelperImpl> helper = ComPtr<IFeatureServiceDatasetHelperImpl>::QueryFrom(held);
  if (!helper) return E_FAIL;
  *out = helper.Detach();
  return S_OK;
}

// Applies the field names and time extent first, then the use-time switch, then the display
// settings. The order matters for the switch, which can be set twice. Keys that are absent leave
// the object's present settings alone.
HRESULT JSONDeserializerCarto::SetupTimeInfo(ITimeData* timeData, IJSONObject* json, IFeatureClass* featureClass) {
  if (!timeData || !json) return E_INVALIDARG;
  ComPtr<IJSONObject> exportOptions = ReadObject(json, u"exportOptions");

  if (ComPtr<ITimeTableDefinition> table = ComPtr<ITimeTableDefinition>::QueryFrom(timeData)) {
    ComPtr<IFeatureServiceDatasetHelperImpl> helper;
    // The result is ignored on purpose: with no helper, translate hands back the service's names
    // unchanged.
    GetFSDatasetHelperImpl(featureClass, timeData, &helper);
    // A name without a translation keeps the service's name rather than becoming empty.
    auto translate = [&](const BString& name) {
      BString translated;
      if (helper && SUCCEEDED(helper->TranslateFieldName(name, &translated)) && !translated.IsEmpty())
        return translated.ToString();
      return name.ToString();
    };
    BString start, end, track;
    // A start or end name that is present but empty is still passed on, while an empty track name
    // is skipped.
    if (ReadText(json, u"startTimeField", start)) table->put_StartTimeFieldName(translate(start));
    if (ReadText(json, u"endTimeField", end)) table->put_EndTimeFieldName(translate(end));
    if (ReadText(json, u"trackIdField", track) && !track.IsEmpty()) table->put_TrackIdFieldName(translate(track));
    if (ComPtr<IJSONArray> extent = ReadArray(json, u"timeExtent")) {
      if (ComPtr<ITimeExtent> value = GetTimeValue(extent).As<ITimeExtent>()) table->putref_TimeExtent(value);
    }
    // Naming a start field turns time on, but this is only a default: an explicit "useTime" read
    // below overrides it.
    if (!start.IsEmpty()) timeData->put_UseTime(VARIANT_TRUE);
  }

  VARIANT_BOOL flag = VARIANT_FALSE;
  // When "exportOptions" exists it is the only place searched, with no fallback to the outer
  // object. With a start field and "useTime" false in the options, time is switched on above and
  // off again here.
  if (ReadBool(exportOptions ? exportOptions.Get() : json, u"useTime", &flag)) timeData->put_UseTime(flag);

  ComPtr<ITimeDataDisplay> display = ComPtr<ITimeDataDisplay>::QueryFrom(timeData);
  // Without "exportOptions" none of the display settings are applied, not even the interval,
  // although its two keys are read from the outer object.
  if (display && exportOptions) {
    double number = 0;
    BString units;
    if (ReadBool(exportOptions, u"timeDataCumulative", &flag)) display->put_TimeDataCumulative(flag);
    // The value goes through ReadDouble, and a NaN is dropped so that the display keeps its
    // present interval.
    if (ReadDouble(json, u"timeInterval", &number) && !std::isnan(number)) display->put_TimeInterval(number);
    if (ReadText(json, u"timeIntervalUnits", units))
      display->put_TimeIntervalUnits(ServeKitTimeHelpers::ConvertXMLStringToTimeUnits(units));
    // An offset of 0 is not written, so it does not reset an offset the display already has.
    if (ReadDouble(exportOptions, u"timeOffset", &number) && number != 0.0) display->put_TimeOffset(number);
    if (ReadText(exportOptions, u"timeOffsetUnits", units))
      display->put_TimeOffsetUnits(ServeKitTimeHelpers::ConvertXMLStringToTimeUnits(units));
  }
  return S_OK;
}
