#pragma once
// Feature renderers: how a layer's features are drawn, and in which phases of a draw. A view
// draws in three phases (geography, then annotation, then selection); a renderer that places
// labels or annotation with its features draws in the annotation phase too.
#include "platform/com/ClassRegistry.h"

enum kovoDrawPhase : int32_t {
  kovoDrawPhaseGeography = 1,
  kovoDrawPhaseAnnotation = 2,
  kovoDrawPhaseSelection = 4,
};

QZ_INTERFACE(IFeatureRenderer, IUnknown, "{13422B88-4D72-4DB7-B299-2CCA58DDD868}")
  // Whether the renderer draws in the phase.
  virtual HRESULT get_RenderPhase(kovoDrawPhase phase, VARIANT_BOOL* draws) = 0;
};

// The phases a simple renderer draws in: kovoDrawPhaseGeography for a new one.
QZ_INTERFACE(IRenderPhases, IUnknown, "{C83A51E7-0B2D-4F96-9A14-E6D7B2C05F38}")
  // A combination of kovoDrawPhase values; other bits are E_INVALIDARG.
  virtual HRESULT put_RenderPhases(LONG phases) = 0;
  virtual HRESULT get_RenderPhases(LONG* phases) = 0;
};

// Draws every feature with one symbol; answers IFeatureRenderer and IRenderPhases.
constexpr CLSID kSimpleRendererClass = MakeGuid("{6D5E763B-3E3A-472D-8E41-A07C74C8A085}");  // "kovoCarto.SimpleRenderer"
