#pragma once
// Fonts of the object model. A font records the description it was made from (face name, size,
// weight, character set, italic, underline, strike-through); no font file is looked up, so any face
// name makes a font. It answers IFont (the properties) and IFontDisp (the form that symbols hold).
// A font made by class id holds NewObject's font values (symbol/Defaults.h).
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"

// Currency: a 64-bit integer of 1/10000 units (a font size of 12 points is 120000).
struct CY {
  LONGLONG int64;
};

struct FONTDESC {
  UINT cbSizeofstruct;  // sizeof(FONTDESC), 40
  LPOLESTR lpstrName;   // face name; null for none
  CY cySize;            // points, in currency units
  SHORT sWeight;        // 400 normal, 700 bold
  SHORT sCharset;
  BOOL fItalic;
  BOOL fUnderline;
  BOOL fStrikethrough;
};
static_assert(sizeof(FONTDESC) == 40, "the description's layout is part of the interface");

QZ_INTERFACE(IFont, IUnknown, "{0B2E8F18-B043-4212-ACD4-C53608601F63}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(const OLECHAR* name) = 0;
  virtual HRESULT get_Size(CY* size) = 0;
  virtual HRESULT put_Size(CY size) = 0;
  virtual HRESULT get_Weight(SHORT* weight) = 0;
  virtual HRESULT put_Weight(SHORT weight) = 0;
  virtual HRESULT get_Charset(SHORT* charset) = 0;
  virtual HRESULT put_Charset(SHORT charset) = 0;
  virtual HRESULT get_Italic(BOOL* italic) = 0;
  virtual HRESULT put_Italic(BOOL italic) = 0;
  virtual HRESULT get_Underline(BOOL* underline) = 0;
  virtual HRESULT put_Underline(BOOL underline) = 0;
  virtual HRESULT get_Strikethrough(BOOL* strikethrough) = 0;
  virtual HRESULT put_Strikethrough(BOOL strikethrough) = 0;
};

// The font as symbols hold it; ask it for IFont to read its properties.
QZ_INTERFACE(IFontDisp, IUnknown, "{DA4214B7-1603-4DAF-BB45-8C84584AEE55}")
};

constexpr CLSID CLSID_StdFont = MakeGuid("{F678A3B8-5DA1-44E3-A091-C6573CAF85E9}");
// ProgID u"kovoStdole.StdFont".

// Makes a font of CLSID_StdFont (so com::SetCreationFailure on that class makes it fail) from
// the description and asks it for iid. E_POINTER for a null description or out-pointer,
// E_INVALIDARG when cbSizeofstruct is not sizeof(FONTDESC); a failed creation gives its result
// with *out null.
PLATFORM_API HRESULT OleCreateFontIndirect(const FONTDESC* desc, REFIID iid, void** out);
