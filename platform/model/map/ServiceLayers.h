#pragma once
// Layers drawn from a map service: five kinds, each answering its own interface beside ILayer,
// and the attribution text a service gives for its data (StrataKit's ExtensionHelper reads it).
// The tile service layer also answers ILayerVersionSupport (LayerKinds.h).
#include "platform/model/map/Layer.h"

QZ_INTERFACE(IMapServiceLayer, IUnknown, "{E9B56157-7EB7-4DB3-9958-AFBF3B5E1470}")
};
QZ_INTERFACE(IImageServiceLayer, IUnknown, "{B059B902-5C7A-4287-982E-EF0BC77C6AAB}")
};
QZ_INTERFACE(ITileServiceLayer, IUnknown, "{3397EAED-AA6F-4E64-AA43-B83175ADB59E}")
};
QZ_INTERFACE(IWMSServiceLayer, IUnknown, "{2299E53E-5612-496E-B577-CE0849C744B5}")
};
QZ_INTERFACE(IWMTSServiceLayer, IUnknown, "{CC22E766-607F-4C98-932E-E1A08A928A33}")
};

// The credit a service gives for its data ("Imagery (c) Example Co"); empty for a new layer.
QZ_INTERFACE(ILayerAttribution, IUnknown, "{7D3F0A69-2C8B-4E15-A4D7-B95E16C30F82}")
  virtual HRESULT get_AttributionText(BSTR* text) = 0;
  virtual HRESULT put_AttributionText(const OLECHAR* text) = 0;
};

constexpr CLSID kMapServiceLayerClass = MakeGuid("{4F7B2D18-93C6-4E0A-8B51-D2A6E9F3C714}");    // "kovoCarto.MapServiceLayer"
constexpr CLSID kImageServiceLayerClass = MakeGuid("{B8E41C73-5A2F-4D96-9E07-31C8F5A2B6D0}");  // "kovoCarto.ImageServiceLayer"
constexpr CLSID kTileServiceLayerClass = MakeGuid("{2A9D6F04-C1E7-4B38-A5F2-8E3B0D71C96A}");   // "kovoCarto.TileServiceLayer"
constexpr CLSID kWMSServiceLayerClass = MakeGuid("{E5C0B39A-7F24-4A1D-B6E8-0D93F2A47C5B}");    // "kovoCarto.WMSServiceLayer"
constexpr CLSID kWMTSServiceLayerClass = MakeGuid("{91F6A2C8-3D5B-4E70-8A1C-6B4E07D9F2E3}");   // "kovoCarto.WMTSServiceLayer"
