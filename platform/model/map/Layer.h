#pragma once
// Layers of the map model. A layer is told apart from another by COM identity; its kind by the
// interfaces it answers (a group layer answers ICompositeLayer and IGroupLayer, a wrapper layer
// IWrapperLayer, a feature layer IFeatureLayer, IFeatureSelection and ITableSelection); its class
// by IPersist. Service layers are in ServiceLayers.h, graphics and annotation layers in
// Graphics.h, labelling in Labels.h, the other kinds in LayerKinds.h.
//
// No layer holds itself: a group refuses a layer that holds the group, a wrapper a layer that
// holds the wrapper, looking through groups and wrappers at any depth, so every walk down the
// layers ends.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/geodatabase/Geodatabase.h"
#include "platform/model/geometry/Geometry.h"

QZ_INTERFACE(ILayer, IUnknown, "{34C20002-4D3C-11D0-92D8-00805F7C28B0}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(const OLECHAR* name) = 0;
  // Whether the layer is drawn (VARIANT_TRUE for a new layer).
  virtual HRESULT get_Visible(VARIANT_BOOL* visible) = 0;
  virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;
  // A new copy of the area the layer covers (with its spatial reference); null (S_FALSE) when it
  // has none. A feature layer without one of its own gives its feature class's extent.
  virtual HRESULT get_AreaOfInterest(IEnvelope** area) = 0;
  // Keeps a copy; null clears it.
  virtual HRESULT put_AreaOfInterest(IEnvelope* area) = 0;
  // Scale denominators beyond which the layer is not drawn: zoomed out past the minimum scale,
  // zoomed in past the maximum scale. 0 is no limit (a new layer has none); stored as given.
  virtual HRESULT get_MinimumScale(double* scale) = 0;
  virtual HRESULT put_MinimumScale(double scale) = 0;
  virtual HRESULT get_MaximumScale(double* scale) = 0;
  virtual HRESULT put_MaximumScale(double scale) = 0;
};

// How transparent a layer is drawn; answered by feature layers.
QZ_INTERFACE(ILayerEffects, IUnknown, "{09998199-1FB8-11D3-AB4E-000000000000}")
  // Percent, 0 (opaque, a new layer) to 100 (invisible); E_INVALIDARG outside.
  virtual HRESULT get_Transparency(SHORT* percent) = 0;
  virtual HRESULT put_Transparency(SHORT percent) = 0;
};

// Layers inside a layer, in drawing order.
QZ_INTERFACE(ICompositeLayer, IUnknown, "{BA119BC4-939A-11D2-A2F4-080009B6F22B}")
  virtual HRESULT get_Count(LONG* count) = 0;
  // E_INVALIDARG for an index outside 0 .. count - 1.
  virtual HRESULT get_Layer(LONG index, ILayer** layer) = 0;
};

QZ_INTERFACE(IGroupLayer, ILayer, "{5700F9F2-836E-4FE7-8B2C-A5537ED33855}")
  // Appends a layer (held with a reference). Null, the group itself, a layer that holds this
  // group (at any depth, also through wrappers) or a layer already in the group: E_INVALIDARG.
  virtual HRESULT Add(ILayer* layer) = 0;
  // S_FALSE when the layer is not in the group (its own list, not below).
  virtual HRESULT Delete(ILayer* layer) = 0;
  virtual HRESULT Clear() = 0;
};

// A layer that stands for another one, which it owns.
QZ_INTERFACE(IWrapperLayer, IUnknown, "{573411B2-F451-4DD9-AE6D-36EA6C9E77D3}")
  // The inner layer (the same object every time); null (S_FALSE) while there is none.
  virtual HRESULT get_InnerLayer(ILayer** inner) = 0;
  // Holds the layer with a reference; null clears it. The wrapper itself or a layer that holds
  // the wrapper (at any depth): E_INVALIDARG.
  virtual HRESULT putref_InnerLayer(ILayer* inner) = 0;
};

QZ_INTERFACE(IFeatureLayer, ILayer, "{40A9E885-5533-11D0-98BE-00805F7CED21}")
  // Whether the layer's features can be selected (VARIANT_TRUE for a new layer); stored as given.
  virtual HRESULT get_Selectable(VARIANT_BOOL* selectable) = 0;
  virtual HRESULT put_Selectable(VARIANT_BOOL selectable) = 0;
  // The class the layer draws; null (S_FALSE) while it has none.
  virtual HRESULT get_FeatureClass(IFeatureClass** featureClass) = 0;
  virtual HRESULT putref_FeatureClass(IFeatureClass* featureClass) = 0;
};

// The field whose values name the rows of a layer's or a standalone table's data (feature layers
// and standalone tables answer it). Empty while none is set; the name is kept as given.
QZ_INTERFACE(IDisplayFieldName, IUnknown, "{8C62980D-0BDF-4402-A558-3CE62239673A}")
  virtual HRESULT get_DisplayField(BSTR* name) = 0;
  virtual HRESULT put_DisplayField(const OLECHAR* name) = 0;
};

// Selected rows, by object id.
QZ_INTERFACE(ISelectionSet, IUnknown, "{54B897F1-553F-46D4-9CBC-E4FAF0FBE02E}")
  // S_FALSE when the id is selected already.
  virtual HRESULT Add(LONGLONG objectId) = 0;
  // S_FALSE when it was not selected.
  virtual HRESULT Remove(LONGLONG objectId) = 0;
  virtual HRESULT RemoveAll() = 0;
  virtual HRESULT get_Count(LONGLONG* count) = 0;
};

// The features selected on a layer.
QZ_INTERFACE(IFeatureSelection, IUnknown, "{9336A280-C9A3-11D1-847E-0000F875B9C6}")
  // The layer's own selection set (always the same object).
  virtual HRESULT get_SelectionSet(ISelectionSet** set) = 0;
  // Empties the selection set and tells the layer's listeners (kovoModelEventSelectionCleared).
  virtual HRESULT Clear() = 0;
  // Tells the layer's listeners that the selection changed (kovoModelEventSelectionChanged).
  virtual HRESULT SelectionChanged() = 0;
};

// The records selected in a layer's or table's attribute table. A feature layer keeps them apart
// from its feature selection (rows picked in the table without being selected on the map).
QZ_INTERFACE(ITableSelection, IUnknown, "{2C232271-FBAA-11D3-B9D3-00C0F0567A4A}")
  // Always the same object.
  virtual HRESULT get_SelectionSet(ISelectionSet** set) = 0;
};

// A layer described by a service rather than held as an object (ServiceInfos.h has its class).
QZ_INTERFACE(IMapLayerInfo, IUnknown, "{B7BDB2A3-86BB-43B8-BCA0-F703D0A906D9}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(const OLECHAR* name) = 0;
};

constexpr CLSID kGroupLayerClass = MakeGuid("{D89805F7-A89C-4920-83F3-C79944849EC5}");    // "kovoCarto.GroupLayer"
constexpr CLSID kFeatureLayerClass = MakeGuid("{EB9DE1B6-8AD8-4228-8228-47942D9A1500}");  // "kovoCarto.FeatureLayer"
constexpr CLSID kWrapperLayerClass = MakeGuid("{1E0B7C52-94D3-4A6F-B8E1-5C2D07F3A9B4}");  // "kovoCarto.WrapperLayer"
