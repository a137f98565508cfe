#pragma once
// The thumbnail description of an item: the encoded picture (PNG bytes) that stands for a map or
// a document in listings.
//
//   ComPtr<IThumbnailInfo> info;  CreateObject(kThumbnailInfoClass, &info);
//   info->put_Image(&bytes);      // a one-dimensional VT_UI1 array, copied
#include "platform/Export.h"
#include "platform/com/Unknown.h"
#include "platform/ole/SafeArray.h"

QZ_INTERFACE(IThumbnailInfo, IUnknown, "{553E8170-17F7-4F05-BFEF-BE392BC0A3C8}")
  // A new one-dimensional VT_UI1 array (lower bound 0) of the bytes; null (S_FALSE) while the
  // description holds none.
  virtual HRESULT get_Image(SAFEARRAY** image) = 0;
  // Copies the bytes of a one-dimensional VT_UI1 array (any other array: E_INVALIDARG, the held
  // bytes stay); a null array clears them.
  virtual HRESULT put_Image(SAFEARRAY** image) = 0;
  virtual HRESULT get_ImageSize(LONG* bytes) = 0;
};

constexpr CLSID kThumbnailInfoClass = MakeGuid("{90578C48-5D05-4EFA-8AD8-783B8464B7A7}");  // "kovoSystem.ThumbnailInfo"
