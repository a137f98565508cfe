/*
 * A class template that gives a deriving class the state and accessors of three time interfaces by
 * sitting between it and its ComObject base. Setters store into private members and getters hand
 * them back through the shared Put and Out helpers. The settings don't influence one another here,
 * and the two unit setters test their input with IsTimeUnits first.
 */
#pragma once
// The time settings every time-aware data object keeps (ITimeData, ITimeTableDefinition,
// ITimeDataDisplay), for a class to take in with its other interfaces:
//   class StandaloneTable final : public TimeSettings<ComObject<IStandaloneTable, ITimeData, ...>>
#include "platform/basekit/String.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/time/Time.h"

namespace timemodel {

// The enumerators run without gaps from 0 to 10, so two comparisons cover them. The test is needed
// because a caller can cast other integers to the enum: -1 and 11 are refused. A unit added after
// centuries needs the upper bound moved.
inline bool IsTimeUnits(kovoTimeUnits units) {
  return units >= kovoTimeUnitsUnknown && units <= kovoTimeUnitsCenturies;
}

// Base must already bring in the three interfaces, or the overrides below have nothing to
// override. The members are private, so the deriving class reads and sets them through the
// accessors as well.
template <class Base>
class TimeSettings : public Base {
 public:
  HRESULT get_UseTime(VARIANT_BOOL* use) override { return OutBool(useTime_, use); }
  HRESULT put_UseTime(VARIANT_BOOL use) override { return PutBool(useTime_, use); }

  HRESULT get_StartTimeFieldName(BSTR* name) override { return OutText(startField_.view(), name); }
  HRESULT put_StartTimeFieldName(const OLECHAR* name) override { return PutValue(startField_, name); }
  HRESULT get_EndTimeFieldName(BSTR* name) override { return OutText(endField_.view(), name); }
  HRESULT put_EndTimeFieldName(const OLECHAR* name) override { return PutValue(endField_, name); }
  HRESULT get_TrackIdFieldName(BSTR* name) override { return OutText(trackField_.view(), name); }
  HRESULT put_TrackIdFieldName(const OLECHAR* name) override { return PutValue(trackField_, name); }
  HRESULT get_TimeExtent(ITimeExtent** extent) override { return OutObject(extent_, extent); }
  HRESULT putref_TimeExtent(ITimeExtent* extent) override { return PutValue(extent_, extent); }

  HRESULT get_TimeDataCumulative(VARIANT_BOOL* on) override { return OutBool(cumulative_, on); }
  HRESULT put_TimeDataCumulative(VARIANT_BOOL on) override { return PutBool(cumulative_, on); }
  HRESULT get_TimeInterval(double* interval) override { return OutValue(interval_, interval); }
  HRESULT put_TimeInterval(double interval) override { return PutValue(interval_, interval); }
  HRESULT get_TimeIntervalUnits(kovoTimeUnits* units) override { return OutValue(intervalUnits_, units); }
  HRESULT put_TimeIntervalUnits(kovoTimeUnits units) override {
    // A refused value leaves the units that were set before.
    return IsTimeUnits(units) ? PutValue(intervalUnits_, units) : E_INVALIDARG;
  }
  HRESULT get_TimeOffset(double* offset) override { return OutValue(offset_, offset); }
  HRESULT put_TimeOffset(double offset) override { return PutValue(offset_, offset); }
  HRESULT get_TimeOffsetUnits(kovoTimeUnits* units) override { return OutValue(offsetUnits_, units); }
  HRESULT put_TimeOffsetUnits(kovoTimeUnits units) override {
    return IsTimeUnits(units) ? PutValue(offsetUnits_, units) : E_INVALIDARG;
  }

 private:
  bool useTime_ = false;
  String startField_;
  String endField_;
  String trackField_;
  ComPtr<ITimeExtent> extent_;
  bool cumulative_ = false;
  double interval_ = 0;
  kovoTimeUnits intervalUnits_ = kovoTimeUnitsUnknown;
  double offset_ = 0;
  kovoTimeUnits offsetUnits_ = kovoTimeUnitsUnknown;
};

}  // namespace timemodel
