#pragma once
// What a map service tells about itself, for the hosts that cook the tiles of a service rather
// than of a map object: the service, its layers (IMapLayerInfo, Layer.h) and an image service.
// Each holds a name (empty for a new object), stored as given.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/map/Layer.h"

QZ_INTERFACE(IMapServerInfo, IUnknown, "{EAAA384E-37D2-44A6-BFB9-20E060253610}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(const OLECHAR* name) = 0;
};

QZ_INTERFACE(IImageServiceInfo, IUnknown, "{B63CB11F-A057-4F92-AE87-B4C73514C698}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(const OLECHAR* name) = 0;
};

constexpr CLSID kMapServerInfoClass = MakeGuid("{8E8218A8-0D46-4AE1-906E-8BD6D8745684}");     // "kovoCarto.MapServerInfo"
constexpr CLSID kMapLayerInfoClass = MakeGuid("{5A3EF65E-7571-4C15-A0FA-126775CA02B9}");      // "kovoCarto.MapLayerInfo"
constexpr CLSID kImageServiceInfoClass = MakeGuid("{18170D15-228A-4F0D-BEDD-ED0F20F56C71}");  // "kovoCarto.ImageServiceInfo"
