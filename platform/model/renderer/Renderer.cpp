#include "platform/model/renderer/Renderer.h"

#include "platform/com/ObjectHelpers.h"

namespace renderer {
namespace {

constexpr LONG kAllPhases = kovoDrawPhaseGeography | kovoDrawPhaseAnnotation | kovoDrawPhaseSelection;

class SimpleRenderer final : public ComObject<IFeatureRenderer, IRenderPhases> {
 public:
  HRESULT get_RenderPhase(kovoDrawPhase phase, VARIANT_BOOL* draws) override {
    return OutBool((phases_ & phase) != 0, draws);
  }
  HRESULT put_RenderPhases(LONG phases) override {
    if (phases & ~kAllPhases) return E_INVALIDARG;
    phases_ = phases;
    return S_OK;
  }
  HRESULT get_RenderPhases(LONG* phases) override { return OutValue(phases_, phases); }

 private:
  LONG phases_ = kovoDrawPhaseGeography;
};

}  // namespace
}  // namespace renderer

QZ_REGISTER_CLASS(renderer::SimpleRenderer, kSimpleRendererClass, u"kovoCarto.SimpleRenderer");
