#pragma once
// Maps of the map model. A map object answers, besides IMap:
//   IBasicMap          its layers enumerated by the interface they answer, into group layers too;
//   IActiveView        the view that shows it: extent, screen display, refresh;
//   IMapShapeSource    the shape provider that may say what the map covers;
//   IGraphicsSelection its selected graphic elements (Graphics.h);
//   IStandaloneTableCollection  the tables it shows beside its layers;
//   IMapRefresh        refresh of the map's contents;
//   IViewEvents        announcing a change of the view's contents to its listeners;
//   IModelEventSource  listeners of the map and its view (ModelEvents.h);
//   IMapBackdropSource the backdrop it is drawn on (Backdrop.h).
//
//   ComPtr<IMap> map;  CreateObject(kMapClass, &map);  map->AddLayer(layer);
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/array/UID.h"
#include "platform/model/cancel/TrackCancel.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/map/Backdrop.h"
#include "platform/model/map/Display.h"
#include "platform/model/map/Graphics.h"
#include "platform/model/map/Layer.h"
#include "platform/model/map/ModelEvents.h"
#include "platform/model/spatialref/SpatialReference.h"

// What changed in a view, handed to listeners as given.
enum kovoMapEventHint : int32_t {
  kovoMapEventHintNone = 0,
};

QZ_INTERFACE(IMap, IUnknown, "{1F7513AC-6AE3-414D-860E-017F2DABF8B0}")
  // The map's name (empty for a new map), stored as given.
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(const OLECHAR* name) = 0;
  // The reference the map is drawn in; null (S_FALSE) for a new map. Held as given.
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
  virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;

  // The map's own (top-level) layers, in drawing order.
  virtual HRESULT get_LayerCount(LONG* count) = 0;
  // E_INVALIDARG for an index outside 0 .. count - 1.
  virtual HRESULT get_Layer(LONG index, ILayer** layer) = 0;
  // Appends a layer (held with a reference); null or a layer already in the map: E_INVALIDARG.
  virtual HRESULT AddLayer(ILayer* layer) = 0;
  // S_FALSE when the layer is not one of the map's own.
  virtual HRESULT DeleteLayer(ILayer* layer) = 0;
  virtual HRESULT ClearLayers() = 0;
  // The map's composite graphics layer, held outside its layer list (always the same object; see
  // Graphics.h).
  virtual HRESULT get_BasicGraphicsLayer(ICompositeGraphicsLayer** layer) = 0;
  // The shape the map is clipped to; null (S_FALSE) while none. Held as given.
  virtual HRESULT get_ClipGeometry(IGeometry** clip) = 0;
  virtual HRESULT putref_ClipGeometry(IGeometry* clip) = 0;
  // The scale the map is drawn at (0 for a new map); negative or not finite: E_INVALIDARG.
  virtual HRESULT get_MapScale(double* scale) = 0;
  virtual HRESULT put_MapScale(double scale) = 0;
};

QZ_INTERFACE(IEnumLayer, IUnknown, "{DA3DAEE1-76CD-4084-8178-1C8743DB71FF}")
  // The next layer with a new reference; S_FALSE and null after the last.
  virtual HRESULT Next(ILayer** layer) = 0;
  virtual HRESULT Reset() = 0;
};

QZ_INTERFACE(IBasicMap, IUnknown, "{B9D60C9E-121E-11D4-AB6C-0008C73FD50C}")
  // The top-level layers, as IMap gives them.
  virtual HRESULT get_LayerCount(LONG* count) = 0;
  virtual HRESULT get_Layer(LONG index, ILayer** layer) = 0;
  // The layers that answer the interface `filter` names (all layers for a null filter), in
  // drawing order; with `recursive` also the layers inside group layers, each right after its
  // group. Taken when called: later changes of the map do not reach the enumerator. A layer met
  // twice (in two groups) is listed once.
  virtual HRESULT get_Layers(IUID* filter, VARIANT_BOOL recursive, IEnumLayer** layers) = 0;
};

// A table shown in a map beside its layers (kStandaloneTableClass); it also answers
// IDisplayFieldName and keeps its table's time settings (ITimeData with its table and display
// interfaces, time/Time.h).
QZ_INTERFACE(IStandaloneTable, IUnknown, "{FFC6B179-E3EC-11D3-A096-00C04F6BC626}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(const OLECHAR* name) = 0;
  // Null (S_FALSE) while it has none.
  virtual HRESULT get_Table(ITable** table) = 0;
  // Held with a reference; null clears it.
  virtual HRESULT putref_Table(ITable* table) = 0;
};

// The standalone tables of a map, in the order added, each once (by COM identity).
QZ_INTERFACE(IStandaloneTableCollection, IUnknown, "{3C2ACEAA-E3DC-11D3-A096-00C04F6BC626}")
  virtual HRESULT get_StandaloneTableCount(LONG* count) = 0;
  // E_INVALIDARG for an index outside 0 .. count - 1.
  virtual HRESULT get_StandaloneTable(LONG index, IStandaloneTable** table) = 0;
  // Null or a table the map holds: E_INVALIDARG.
  virtual HRESULT AddStandaloneTable(IStandaloneTable* table) = 0;
  // S_FALSE when the map does not hold it.
  virtual HRESULT RemoveStandaloneTable(IStandaloneTable* table) = 0;
  virtual HRESULT RemoveAllStandaloneTables() = 0;
};

QZ_INTERFACE(IActiveView, IUnknown, "{DD94D76B-836D-11D0-87EC-080009EC732A}")
  // A new copy of the visible extent (the screen display's visible bounds); null while none is set.
  virtual HRESULT get_Extent(IEnvelope** extent) = 0;
  virtual HRESULT put_Extent(IEnvelope* extent) = 0;
  virtual HRESULT get_ScreenDisplay(IScreenDisplay** display) = 0;
  // Draws the view into the device context `dc` (a 32-bit handle) at `dpi` dots per inch, inside
  // the pixel rectangle `frame`, showing `bounds` (null: the view's extent); `cancel` (may be
  // null) can stop it early, which gives S_FALSE. Nothing of this model draws yet, so the
  // context keeps what it holds. E_INVALIDARG for a handle that is no device context, a null
  // frame or a resolution below 1.
  virtual HRESULT Output(OLE_HANDLE dc, LONG dpi, RECT* frame, IEnvelope* bounds, ITrackCancel* cancel) = 0;
  // Redraws the view: its listeners hear kovoModelEventViewRefreshed.
  virtual HRESULT Refresh() = 0;
};

QZ_INTERFACE(IMapRefresh, IUnknown, "{07E11311-D615-11D1-A21B-080009B6F22B}")
  // The map's listeners hear kovoModelEventMapRefreshed.
  virtual HRESULT RefreshMap() = 0;
};

QZ_INTERFACE(IViewEvents, IUnknown, "{54493C85-095F-49E7-BBD2-7A772BADD10A}")
  // The view's listeners hear kovoModelEventContentsChanged with the hint and detail.
  virtual HRESULT FireContentsChanged(kovoMapEventHint hint, VARIANT detail) = 0;
};

struct IMapShapeProvider;

// Who says what shape a map covers (for a map shown through a page's frame, the frame's shape).
QZ_INTERFACE(IMapShapeSource, IUnknown, "{19CE42E7-9A21-4699-B2A4-66586189D4A6}")
  // Null (S_FALSE) while none is set.
  virtual HRESULT get_ShapeProvider(IMapShapeProvider** provider) = 0;
  // Held with a reference.
  virtual HRESULT putref_ShapeProvider(IMapShapeProvider* provider) = 0;
};

// A shape provider (kMapShapeProviderClass): the map it serves and the shape it gives it.
QZ_INTERFACE(IMapShapeProvider, IUnknown, "{B87D2D75-47B7-4411-9FED-5959BDDA76AC}")
  // The map is not held with a reference (the map holds its provider); null while none.
  virtual HRESULT get_Map(IMap** map) = 0;
  virtual HRESULT putref_Map(IMap* map) = 0;
  // Null (S_FALSE) while none. Held as given.
  virtual HRESULT get_Shape(IGeometry** shape) = 0;
  virtual HRESULT putref_Shape(IGeometry* shape) = 0;
};

constexpr CLSID kMapShapeProviderClass = MakeGuid("{C10F2788-4370-43EB-B555-DD6CC9E91E94}");  // "kovoCarto.MapShapeProvider"
constexpr CLSID kMapClass = MakeGuid("{538B5BE1-3069-44F8-9BBF-C5BC8A8BFAE4}");  // "kovoCarto.Map"
constexpr CLSID kStandaloneTableClass = MakeGuid("{4D1E6C1D-F1F9-48DA-8296-EE7FDB06A78A}");  // "kovoCarto.StandaloneTable"
