/*
 * Holds a colour as one packed integer plus separate transparency and null values, and registers
 * the class so that other code can create it by class ID. The red, green and blue accessors are
 * views of the packed integer, so a change through either route shows in the other.
 */
#include "platform/model/color/Color.h"

#include "platform/com/ObjectHelpers.h"
#include "platform/model/symbol/Defaults.h"

namespace {

class RgbColor final : public ComObject<IRgbColor> {
 public:
  HRESULT get_RGB(LONG* rgb) override { return OutValue(rgb_, rgb); }
  HRESULT put_RGB(LONG rgb) override { return PutValue(rgb_, rgb & 0xFFFFFF); }
  HRESULT get_Transparency(BYTE* alpha) override { return OutValue(alpha_, alpha); }
  HRESULT put_Transparency(BYTE alpha) override { return PutValue(alpha_, alpha); }
  HRESULT get_NullColor(VARIANT_BOOL* isNull) override { return OutBool(null_, isNull); }
  HRESULT put_NullColor(VARIANT_BOOL isNull) override { return PutBool(null_, isNull); }

  HRESULT get_Red(LONG* red) override { return OutValue(Channel(0), red); }
  HRESULT put_Red(LONG red) override { return SetChannel(0, red); }
  HRESULT get_Green(LONG* green) override { return OutValue(Channel(8), green); }
  HRESULT put_Green(LONG green) override { return SetChannel(8, green); }
  HRESULT get_Blue(LONG* blue) override { return OutValue(Channel(16), blue); }
  HRESULT put_Blue(LONG blue) override { return SetChannel(16, blue); }

 private:
  LONG Channel(int shift) const { return (rgb_ >> shift) & 0xFF; }
  HRESULT SetChannel(int shift, LONG value) {
    // Clears the channel's 8 bits, then sets the new ones, leaving the other two alone. Green 300
    // at shift 8 clears 0xFF00 and stores 44 << 8.
    rgb_ = (rgb_ & ~(0xFF << shift)) | ((value & 0xFF) << shift);
    return S_OK;
  }

  LONG rgb_ = NewObject::kColorRGB;
  BYTE alpha_ = NewObject::kColorTransparency;
  bool null_ = NewObject::kColorNull;
};

}  // namespace

QZ_REGISTER_CLASS(RgbColor, CLSID_RgbColor, u"kovoDisplay.RgbColor");
