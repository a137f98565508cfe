#pragma once
// Graphics of the map model: elements (text, map frames), the containers that hold them, the
// graphics layers that are such containers, the map's graphics selection, and the annotation and
// feature-linked graphics layers.
//
// Every map holds one composite graphics layer outside its layer list, its basic graphics layer
// (IMap::get_BasicGraphicsLayer): a layer and a graphics container of its own whose sublayers are
// graphics layers. It follows no other layer's visibility, so it is no IGraphicsLayer itself.
#include "platform/model/map/Layer.h"

// Something drawn on a map or a page.
QZ_INTERFACE(IElement, IUnknown, "{DA210F18-8D91-4A69-B778-065F2D92001E}")
  // Null (S_FALSE) while it has none.
  virtual HRESULT get_Geometry(IGeometry** geometry) = 0;
  // Keeps a copy; null clears it.
  virtual HRESULT put_Geometry(IGeometry* geometry) = 0;
};

QZ_INTERFACE(ITextElement, IElement, "{1D83B47E-5B14-4B9C-B22D-84797CDC2026}")
  virtual HRESULT get_Text(BSTR* text) = 0;
  virtual HRESULT put_Text(const OLECHAR* text) = 0;
};

QZ_INTERFACE(IGraphicsContainer, IUnknown, "{D09411D1-4BB4-11D1-B6CC-080009B996CC}")
  // Appends an element (held with a reference); null or one already held: E_INVALIDARG.
  virtual HRESULT AddElement(IElement* element) = 0;
  // S_FALSE when it is not held.
  virtual HRESULT DeleteElement(IElement* element) = 0;
  virtual HRESULT DeleteAllElements() = 0;
  // The container's own enumeration of its elements, in the order added: Reset starts it over,
  // Next gives the next element (S_FALSE and null after the last).
  virtual HRESULT Reset() = 0;
  virtual HRESULT Next(IElement** element) = 0;
};

QZ_INTERFACE(IGraphicsLayer, IUnknown, "{34B2EF81-F4AC-11D1-A245-080009B6F22B}")
  // The layer whose visibility this one follows when UseAssociatedLayerVisibility is set; null
  // (S_FALSE) while none. Held with a reference.
  virtual HRESULT get_AssociatedLayer(ILayer** layer) = 0;
  virtual HRESULT putref_AssociatedLayer(ILayer* layer) = 0;
  // VARIANT_FALSE for a new layer.
  virtual HRESULT get_UseAssociatedLayerVisibility(VARIANT_BOOL* use) = 0;
  virtual HRESULT put_UseAssociatedLayerVisibility(VARIANT_BOOL use) = 0;
};

// Graphics layers inside a composite graphics layer (answered with ILayer, ICompositeLayer and
// IGraphicsContainer).
QZ_INTERFACE(ICompositeGraphicsLayer, IUnknown, "{76BB5E93-CF93-41D8-A3D1-C0BA48636954}")
  // Appends a graphics layer (held with a reference). Null, a layer without IGraphicsLayer, one
  // already held, or one that holds this layer: E_INVALIDARG.
  virtual HRESULT AddLayer(ILayer* layer) = 0;
  // S_FALSE when it is not held.
  virtual HRESULT DeleteLayer(ILayer* layer) = 0;
};

// The map's selection of graphic elements.
QZ_INTERFACE(IGraphicsSelection, IUnknown, "{D09411D2-4BB4-11D1-B6CC-080009B996CC}")
  virtual HRESULT get_ElementSelectionCount(LONG* count) = 0;
  // Null is E_INVALIDARG; S_FALSE when the element is selected already.
  virtual HRESULT SelectElement(IElement* element) = 0;
  // S_FALSE when it was not selected.
  virtual HRESULT UnselectElement(IElement* element) = 0;
  virtual HRESULT UnselectAllElements() = 0;
};

// Marks a layer of annotation (text stored with the data rather than placed at draw time).
QZ_INTERFACE(IAnnotationLayer, IUnknown, "{0C22A4C7-DAFD-11D2-9F46-00C04F6BC78E}")
};

// Marks a graphics layer whose graphics are features of a class, linked to them.
QZ_INTERFACE(IFeatureLinkedGraphicsLayer, IUnknown, "{48E56B3F-EC3A-11D2-9F5C-00C04F6BC6A5}")
};

// ILayer, IGraphicsLayer, IGraphicsContainer.
constexpr CLSID kGraphicsLayerClass = MakeGuid("{E91D3948-E8D1-4A62-AED7-E95717AD0CB4}");                // "kovoCarto.GraphicsLayer"
// ILayer, IGraphicsContainer, ICompositeLayer and ICompositeGraphicsLayer.
constexpr CLSID kCompositeGraphicsLayerClass = MakeGuid("{A210F801-2490-4B75-AF00-FFD58ACB4F57}");       // "kovoCarto.CompositeGraphicsLayer"
// ILayer, IAnnotationLayer.
constexpr CLSID kAnnotationLayerClass = MakeGuid("{CBBA3DAD-D19F-4E8F-A7E3-1EA3765E460B}");              // "kovoCarto.AnnotationLayer"
// ILayer, IGraphicsLayer, IFeatureLinkedGraphicsLayer.
constexpr CLSID kFeatureLinkedGraphicsLayerClass = MakeGuid("{03F1EEBE-F70E-4445-B9A2-7785BA9B02FF}");   // "kovoCarto.FeatureLinkedGraphicsLayer"
// ITextElement.
constexpr CLSID kTextElementClass = MakeGuid("{0BE744A8-C828-40F3-82F3-E65215DEAC05}");                  // "kovoCarto.TextElement"
