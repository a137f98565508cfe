/*
 * Implements the two links between a map and the colour under it, each a single held reference
 * that starts empty. Neither object creates the other: a caller makes both through their
 * registered classes and joins them with the putref methods, in either order.
 */
#include "platform/model/map/Backdrop.h"

#include "platform/com/ObjectHelpers.h"
#include "platform/model/map/MapInternal.h"

namespace {

using mapmodel::OutHeld;

class Background final : public ComObject<IBackground> {
 public:
  HRESULT get_Color(IColor** color) override { return OutHeld(color_, color); }
  HRESULT putref_Color(IColor* color) override { return PutValue(color_, color); }

 private:
  ComPtr<IColor> color_;
};

class Backdrop final : public ComObject<IBackdrop> {
 public:
  HRESULT get_Background(IBackground** background) override { return OutHeld(background_, background); }
  HRESULT putref_Background(IBackground* background) override { return PutValue(background_, background); }

 private:
  ComPtr<IBackground> background_;
};

}  // namespace

QZ_REGISTER_CLASS(Backdrop, kBackdropClass, u"kovoCarto.Backdrop");
QZ_REGISTER_CLASS(Background, kBackgroundClass, u"kovoCarto.Background");
