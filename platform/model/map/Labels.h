#pragma once
// Labelling of feature layers: whether labels are drawn, the layer's renderer, and its label
// classes, each with the expression that makes its label text and the parser that reads it.
#include "platform/model/map/Layer.h"
#include "platform/model/renderer/Renderer.h"

struct ILabelClassCollection;

// Answered by feature layers.
QZ_INTERFACE(ILabelingLayer, IUnknown, "{E156D7E5-22AF-11D3-9F99-00C04F6BC78E}")
  // Whether the layer draws its labels (VARIANT_FALSE for a new layer).
  virtual HRESULT get_DisplayLabels(VARIANT_BOOL* display) = 0;
  virtual HRESULT put_DisplayLabels(VARIANT_BOOL display) = 0;
  // Null (S_FALSE) while it has none.
  virtual HRESULT get_Renderer(IFeatureRenderer** renderer) = 0;
  virtual HRESULT putref_Renderer(IFeatureRenderer* renderer) = 0;
  // The layer's own collection (always the same object; empty for a new layer).
  virtual HRESULT get_LabelClasses(ILabelClassCollection** classes) = 0;
};

QZ_INTERFACE(ILabelClass, IUnknown, "{9356CA6D-D5CF-48D3-8E9C-834AEFD2F204}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(const OLECHAR* name) = 0;
};

// How a label class makes its text.
QZ_INTERFACE(ILabelProperties, IUnknown, "{01004143-0D1C-11D2-A26F-080009B6F22B}")
  virtual HRESULT get_Expression(BSTR* expression) = 0;
  virtual HRESULT put_Expression(const OLECHAR* expression) = 0;
  // The parser (an object answering IExpressionParser, LayerKinds.h) that reads the expression;
  // null (S_FALSE) while none is set.
  virtual HRESULT get_ExpressionParser(IUnknown** parser) = 0;
  virtual HRESULT putref_ExpressionParser(IUnknown* parser) = 0;
};

QZ_INTERFACE(ILabelClassCollection, IUnknown, "{77BCEB45-6B33-4570-9903-89C3BDBDC086}")
  // Holds the class with a reference; null is E_INVALIDARG.
  virtual HRESULT Add(ILabelClass* labelClass) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  // The class at index 0 .. count - 1 (E_INVALIDARG otherwise) with the collections of its
  // placed and unplaced labels; any output may be null. Nothing is placed in this model, so the
  // two collections are always null.
  virtual HRESULT QueryItem(LONG index, ILabelClass** labelClass, IUnknown** placed, IUnknown** unplaced) = 0;
};

// Answers ILabelClass and ILabelProperties.
constexpr CLSID kLabelClassClass = MakeGuid("{C83F9A04-A9F6-4520-9877-A7C7D0A5A335}");  // "kovoCarto.LabelClass"
