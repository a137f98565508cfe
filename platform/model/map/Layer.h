#pragma once
// Layers of the map model. A layer is told apart from another by COM identity; its kind by the
// interfaces it answers (a group layer answers ICompositeLayer and IGroupLayer, a feature layer
// IFeatureLayer and IFeatureSelection).
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"

QZ_INTERFACE(ILayer, IUnknown, "{7266565C-D2B2-4B2C-964C-D427CB847C06}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(const OLECHAR* name) = 0;
};

// Layers inside a layer, in drawing order.
QZ_INTERFACE(ICompositeLayer, IUnknown, "{EB648664-5027-4712-BD32-12EF25318B1A}")
  virtual HRESULT get_Count(LONG* count) = 0;
  // E_INVALIDARG for an index outside 0 .. count - 1.
  virtual HRESULT get_Layer(LONG index, ILayer** layer) = 0;
};

QZ_INTERFACE(IGroupLayer, ILayer, "{5700F9F2-836E-4FE7-8B2C-A5537ED33855}")
  // Appends a layer (held with a reference). Null, the group itself, a group that holds this one
  // (at any depth) or a layer already in the group: E_INVALIDARG.
  virtual HRESULT Add(ILayer* layer) = 0;
  // S_FALSE when the layer is not in the group (its own list, not below).
  virtual HRESULT Delete(ILayer* layer) = 0;
  virtual HRESULT Clear() = 0;
};

QZ_INTERFACE(IFeatureLayer, ILayer, "{40A9E885-5533-11D0-98BE-00805F7CED21}")
  // Whether the layer's features can be selected (VARIANT_TRUE for a new layer); stored as given.
  virtual HRESULT get_Selectable(VARIANT_BOOL* selectable) = 0;
  virtual HRESULT put_Selectable(VARIANT_BOOL selectable) = 0;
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

// The selection of a feature layer.
QZ_INTERFACE(IFeatureSelection, IUnknown, "{9336A280-C9A3-11D1-847E-0000F875B9C6}")
  // The layer's own selection set (always the same object).
  virtual HRESULT get_SelectionSet(ISelectionSet** set) = 0;
  // Empties the selection set and tells the layer's listeners (kovoModelEventSelectionCleared).
  virtual HRESULT Clear() = 0;
  // Tells the layer's listeners that the selection changed (kovoModelEventSelectionChanged).
  virtual HRESULT SelectionChanged() = 0;
};

// A layer described by a service rather than held as an object (ServiceInfos.h has its class).
QZ_INTERFACE(IMapLayerInfo, IUnknown, "{B7BDB2A3-86BB-43B8-BCA0-F703D0A906D9}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(const OLECHAR* name) = 0;
};

constexpr CLSID kGroupLayerClass = MakeGuid("{D89805F7-A89C-4920-83F3-C79944849EC5}");    // "kovoCarto.GroupLayer"
constexpr CLSID kFeatureLayerClass = MakeGuid("{EB9DE1B6-8AD8-4228-8228-47942D9A1500}");  // "kovoCarto.FeatureLayer"
