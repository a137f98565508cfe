// Times, instants, extents and the standalone table's time settings.
#include "platform/model/time/Time.h"

#include <cmath>
#include <vector>

#include "platform/basekit/JSTime.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/time/TimeDataInternal.h"

namespace timemodel {
namespace {

constexpr LONG kMaxOffsetMinutes = 1440;
constexpr double kUnixEpoch = 25569.0;  // 1970-01-01 as an OLE date

class Time final : public ComObject<ITime> {
 public:
  HRESULT get_Time(DATE* date) override { return OutValue(date_, date); }
  HRESULT put_Time(DATE date) override {
    // Through the JavaScript form, which checks the OLE range.
    DATE checked = 0;
    if (!ConvertFromJStime(ConvertToJStime(date), &checked)) return E_INVALIDARG;
    // The date is stored as it was given, not as converted there and back, so the check can't
    // round it.
    return PutValue(date_, date);
  }
  HRESULT get_JavaScriptTime(double* ms) override { return OutValue(ConvertToJStime(date_), ms); }
  // The field itself is the output, so keeping the time unchanged on failure rests on
  // ConvertFromJStime not writing to it then.
  HRESULT put_JavaScriptTime(double ms) override { return ConvertFromJStime(ms, &date_) ? S_OK : E_INVALIDARG; }

 private:
  DATE date_ = kUnixEpoch;
};

// The zone offset and its projection over the times a value holds.
template <class... Interfaces>
class TimeValue : public ComObject<Interfaces...> {
 public:
  HRESULT get_TimeZoneOffset(LONG* minutes) override { return OutValue(offset_, minutes); }
  HRESULT put_TimeZoneOffset(LONG minutes) override {
    if (minutes < -kMaxOffsetMinutes || minutes > kMaxOffsetMinutes) return E_INVALIDARG;
    return PutValue(offset_, minutes);
  }
  // Works in two passes, collecting and checking first and moving after, so a failure leaves times
  // and offset as they were. A time that another value also holds moves there too, while that
  // value's own offset stays.
  HRESULT ProjectToTimeZoneOffset(LONG minutes) override {
    if (minutes < -kMaxOffsetMinutes || minutes > kMaxOffsetMinutes) return E_INVALIDARG;
    // From offset 60 to -300 the shift is -360 minutes, or -21600000 ms: 12:00 written at one hour
    // east becomes 06:00 at five hours west, the same instant.
    const double shift = (static_cast<double>(minutes) - offset_) * 60000.0;
    // One time held on both sides moves once; every new date is checked before any is set.
    std::vector<ComPtr<ITime>> times;
    for (ITime* t : Times()) {
      bool seen = false;
      for (const auto& held : times) seen = seen || IsSameObject(held.Get(), t);
      // Null stands for an unset time or an open side and is passed over. Without the identity
      // test, an extent whose start and end are one object would shift it twice.
      if (t && !seen) times.emplace_back(t);
    }
    std::vector<double> moved;
    for (const auto& t : times) {
      double ms = 0;
      DATE check = 0;
      if (FAILED(t->get_JavaScriptTime(&ms)) || !ConvertFromJStime(ms + shift, &check)) return E_FAIL;
      moved.push_back(ms + shift);
    }
    // The class Time puts these through the same conversion that just accepted them, so it refuses
    // none here.
    for (size_t i = 0; i < times.size(); ++i) times[i]->put_JavaScriptTime(moved[i]);
    offset_ = minutes;
    return S_OK;
  }
  HRESULT ToUTC() override { return ProjectToTimeZoneOffset(0); }

 protected:
  // The times to move, as borrowed pointers that may be null; the deriving class keeps the
  // references.
  virtual std::vector<ITime*> Times() = 0;

 private:
  LONG offset_ = 0;
};

class TimeInstant final : public TimeValue<ITimeInstant> {
 public:
  HRESULT get_Time(ITime** time) override { return OutObject(time_, time); }
  HRESULT putref_Time(ITime* time) override { return PutValue(time_, time); }

 protected:
  std::vector<ITime*> Times() override { return {time_.Get()}; }

 private:
  ComPtr<ITime> time_;
};

class TimeExtent final : public TimeValue<ITimeExtent> {
 public:
  HRESULT get_StartTime(ITime** time) override { return OutObject(start_, time); }
  HRESULT putref_StartTime(ITime* time) override { return PutValue(start_, time); }
  HRESULT get_EndTime(ITime** time) override { return OutObject(end_, time); }
  HRESULT putref_EndTime(ITime* time) override { return PutValue(end_, time); }

 protected:
  std::vector<ITime*> Times() override { return {start_.Get(), end_.Get()}; }

 private:
  ComPtr<ITime> start_;
  ComPtr<ITime> end_;
};

}  // namespace
}  // namespace timemodel

QZ_REGISTER_CLASS(timemodel::Time, kTimeClass, u"kovoSystem.Time");
QZ_REGISTER_CLASS(timemodel::TimeInstant, kTimeInstantClass, u"kovoSystem.TimeInstant");
QZ_REGISTER_CLASS(timemodel::TimeExtent, kTimeExtentClass, u"kovoSystem.TimeExtent");
