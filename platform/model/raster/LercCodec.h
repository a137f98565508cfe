#pragma once
// The object model's LERC codec, on liblerc: one-band blocks of samples with their validity bits
// to and from LERC blobs.
//
//   ComPtr<ILercCodec> codec;  CreateObject(CLSID_LercCodec, &codec);
//   codec->Decode(blobBytes, block);            // block: initialised, one band, the blob's size and type
//   SAFEARRAY* out; codec->Encode(block, 0.01, &out);   // a new VT_UI1 array; SafeArrayDestroy it
//
// Pixel types map to LERC's data types one to one (PT_CHAR char, PT_UCHAR uchar, PT_SHORT short,
// PT_USHORT ushort, PT_LONG int, PT_ULONG uint, PT_FLOAT float, PT_DOUBLE double); the bit-packed
// types have no LERC form and are refused (E_INVALIDARG).
#include "platform/Export.h"
#include "platform/com/Unknown.h"
#include "platform/model/raster/Raster.h"
#include "platform/ole/SafeArray.h"

QZ_INTERFACE(ILercCodec, IUnknown, "{0C4A7515-4A1B-4DCF-83D1-5F58756B7669}")
  // A blob is untrusted. It is decoded only when liblerc reads its header as one band of depth 1
  // with the block's columns, rows and data type, and a blob size within the array's bytes:
  // E_FAIL for bytes that are not a whole LERC blob (or whose data fails to decode), E_INVALIDARG
  // for a blob of another shape or type, E_UNEXPECTED for a block without its size. A refused
  // blob leaves the block as it was; one whose data fails to decode leaves it all zeros, invalid.
  virtual HRESULT Decode(SAFEARRAY* blob, IPixelBlock* block) = 0;
  // Encodes band 0 and the validity bits with the given maximum error per sample (finite and not
  // negative, else E_INVALIDARG); *blob is null on failure.
  virtual HRESULT Encode(IPixelBlock* block, double maxError, SAFEARRAY** blob) = 0;
};

constexpr CLSID CLSID_LercCodec = MakeGuid("{EBC10962-5CCA-4BB1-9881-BDA14DA1573E}");
// ProgID "kovoRaster.LercCodec".
