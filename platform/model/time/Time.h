#pragma once
// Time in the object model: times (one OLE date each), time values (an instant, or an extent
// between two times, either side open), and the time settings of a layer's or a table's data.
//
// A time value writes its times at a zone offset (minutes east of UTC; 0, UTC, for a new value,
// and JavaScript times are UTC). Values hold their times by reference: a time changed after it
// was set shows in the value, and projecting a value to another offset moves the times it holds.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"

// Units of time intervals and offsets.
enum kovoTimeUnits : int32_t {
  kovoTimeUnitsUnknown = 0,
  kovoTimeUnitsMilliseconds = 1,
  kovoTimeUnitsSeconds = 2,
  kovoTimeUnitsMinutes = 3,
  kovoTimeUnitsHours = 4,
  kovoTimeUnitsDays = 5,
  kovoTimeUnitsWeeks = 6,
  kovoTimeUnitsMonths = 7,
  kovoTimeUnitsYears = 8,
  kovoTimeUnitsDecades = 9,
  kovoTimeUnitsCenturies = 10,
};

// A new time is 1970-01-01 00:00 (JavaScript time 0).
QZ_INTERFACE(ITime, IUnknown, "{EBAA03BC-DA70-441C-AEE2-A4337AF52B56}")
  virtual HRESULT get_Time(DATE* date) = 0;
  // E_INVALIDARG (time unchanged) outside the OLE range (years 100 to 9999) or for NaN.
  virtual HRESULT put_Time(DATE date) = 0;
  // The date as milliseconds since 1970-01-01 00:00 (platform/basekit/JSTime.h).
  virtual HRESULT get_JavaScriptTime(double* milliseconds) = 0;
  // E_INVALIDARG (time unchanged) when the time is not finite or outside the OLE range.
  virtual HRESULT put_JavaScriptTime(double milliseconds) = 0;
};

QZ_INTERFACE(ITimeValue, IUnknown, "{EE80EED8-407B-474D-BD36-FA038B226E5A}")
  virtual HRESULT get_TimeZoneOffset(LONG* minutes) = 0;
  // Says at which offset the times are written, without moving them; -1440 .. 1440 minutes
  // (E_INVALIDARG otherwise).
  virtual HRESULT put_TimeZoneOffset(LONG minutes) = 0;
  // Moves the times so that they stand for the same instants written at the new offset.
  // E_INVALIDARG for an offset outside -1440 .. 1440, E_FAIL (nothing moved) when a time would
  // leave the OLE range.
  virtual HRESULT ProjectToTimeZoneOffset(LONG minutes) = 0;
  // ProjectToTimeZoneOffset(0).
  virtual HRESULT ToUTC() = 0;
};

QZ_INTERFACE(ITimeInstant, ITimeValue, "{81899EE9-2E12-4E6C-94F1-2BA31D3CDBC5}")
  // Null (S_OK) while it has none.
  virtual HRESULT get_Time(ITime** time) = 0;
  virtual HRESULT putref_Time(ITime* time) = 0;
};

// A side without a time is open.
QZ_INTERFACE(ITimeExtent, ITimeValue, "{BD724B95-018F-4367-9883-9560D92293A7}")
  virtual HRESULT get_StartTime(ITime** time) = 0;
  virtual HRESULT putref_StartTime(ITime* time) = 0;
  virtual HRESULT get_EndTime(ITime** time) = 0;
  virtual HRESULT putref_EndTime(ITime* time) = 0;
};

// The time settings of a layer's or table's data: whether time is used at all.
QZ_INTERFACE(ITimeData, IUnknown, "{0C3A2646-6CE5-408E-A043-9C6F51BC1DF4}")
  // VARIANT_FALSE for new settings.
  virtual HRESULT get_UseTime(VARIANT_BOOL* use) = 0;
  virtual HRESULT put_UseTime(VARIANT_BOOL use) = 0;
};

// Where the data's times are: its fields and the extent they span. Empty names and no extent
// for new settings.
QZ_INTERFACE(ITimeTableDefinition, IUnknown, "{9F45DF65-DE39-4A88-B174-B2AD3D3020A8}")
  virtual HRESULT get_StartTimeFieldName(BSTR* name) = 0;
  virtual HRESULT put_StartTimeFieldName(const OLECHAR* name) = 0;
  virtual HRESULT get_EndTimeFieldName(BSTR* name) = 0;
  virtual HRESULT put_EndTimeFieldName(const OLECHAR* name) = 0;
  virtual HRESULT get_TrackIdFieldName(BSTR* name) = 0;
  virtual HRESULT put_TrackIdFieldName(const OLECHAR* name) = 0;
  // Held by reference; null (S_OK) while there is none.
  virtual HRESULT get_TimeExtent(ITimeExtent** extent) = 0;
  virtual HRESULT putref_TimeExtent(ITimeExtent* extent) = 0;
};

// How the data is shown over time. New settings: not cumulative, interval 0 and offset 0 in
// unknown units.
QZ_INTERFACE(ITimeDataDisplay, IUnknown, "{F12874C3-3358-40A5-8E32-C824DD1D75FA}")
  virtual HRESULT get_TimeDataCumulative(VARIANT_BOOL* cumulative) = 0;
  virtual HRESULT put_TimeDataCumulative(VARIANT_BOOL cumulative) = 0;
  virtual HRESULT get_TimeInterval(double* interval) = 0;
  virtual HRESULT put_TimeInterval(double interval) = 0;
  virtual HRESULT get_TimeIntervalUnits(kovoTimeUnits* units) = 0;
  // A value outside kovoTimeUnits is E_INVALIDARG.
  virtual HRESULT put_TimeIntervalUnits(kovoTimeUnits units) = 0;
  virtual HRESULT get_TimeOffset(double* offset) = 0;
  virtual HRESULT put_TimeOffset(double offset) = 0;
  virtual HRESULT get_TimeOffsetUnits(kovoTimeUnits* units) = 0;
  virtual HRESULT put_TimeOffsetUnits(kovoTimeUnits units) = 0;
};

// ProgIDs "kovoSystem.Time", "kovoSystem.TimeInstant", "kovoSystem.TimeExtent".
constexpr CLSID kTimeClass = MakeGuid("{354F2AF6-E681-49E6-8E45-DE19C28486CF}");
constexpr CLSID kTimeInstantClass = MakeGuid("{B2CB41D1-C087-494B-BDE1-CE2C2981979A}");
constexpr CLSID kTimeExtentClass = MakeGuid("{4510A8DB-547F-4787-8F88-8CDBF0ACB027}");
