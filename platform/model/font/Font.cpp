/*
 * Keeps a font's description as plain properties and builds such a font from a FONTDESC.
 * OleCreateFontIndirect checks its arguments, creates the object through the class registry,
 * passes each field to the matching setter and finally asks for the requested interface. The
 * members start with usable values, so a font created by class id needs no further calls.
 */
#include "platform/model/font/Font.h"

#include <string>

#include "platform/com/ObjectHelpers.h"
#include "platform/model/symbol/Defaults.h"

namespace {

class StdFont final : public ComObject<IFont, IFontDisp> {
 public:
  HRESULT get_Name(BSTR* name) override { return OutText(name_, name); }
  HRESULT put_Name(const OLECHAR* name) override { return PutValue(name_, name ? name : u""); }
  HRESULT get_Size(CY* size) override { return OutValue(size_, size); }
  HRESULT put_Size(CY size) override { return PutValue(size_, size); }
  HRESULT get_Weight(SHORT* weight) override { return OutValue(weight_, weight); }
  HRESULT put_Weight(SHORT weight) override { return PutValue(weight_, weight); }
  HRESULT get_Charset(SHORT* charset) override { return OutValue(charset_, charset); }
  HRESULT put_Charset(SHORT charset) override { return PutValue(charset_, charset); }
  HRESULT get_Italic(BOOL* italic) override { return OutValue(italic_, italic); }
  // A nonzero value is stored as TRUE, so a caller that puts 5 reads back TRUE; the two flags
  // below do the same.
  HRESULT put_Italic(BOOL italic) override { return PutValue(italic_, italic ? TRUE : FALSE); }
  HRESULT get_Underline(BOOL* underline) override { return OutValue(underline_, underline); }
  HRESULT put_Underline(BOOL underline) override { return PutValue(underline_, underline ? TRUE : FALSE); }
  HRESULT get_Strikethrough(BOOL* strike) override { return OutValue(strike_, strike); }
  HRESULT put_Strikethrough(BOOL strike) override { return PutValue(strike_, strike ? TRUE : FALSE); }

 private:
  std::u16string name_ = NewObject::kFontName;
  CY size_{NewObject::kFontSize};
  SHORT weight_ = NewObject::kFontWeight;
  SHORT charset_ = NewObject::kFontCharset;
  BOOL italic_ = FALSE;
  BOOL underline_ = FALSE;
  BOOL strike_ = FALSE;
};

}  // namespace

QZ_REGISTER_CLASS(StdFont, CLSID_StdFont, u"kovoStdole.StdFont");

HRESULT OleCreateFontIndirect(const FONTDESC* desc, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!desc) return E_POINTER;
  if (desc->cbSizeofstruct != sizeof(FONTDESC)) return E_INVALIDARG;
  ComPtr<IFont> font;
  HRESULT hr = CreateObject(CLSID_StdFont, &font);
  if (FAILED(hr)) return hr;
  if (!font) return E_FAIL;
  // The setters replace every default, so a null face name gives a font with an empty name and not
  // the default face.
  font->put_Name(desc->lpstrName ? desc->lpstrName : u"");
  font->put_Size(desc->cySize);
  font->put_Weight(desc->sWeight);
  font->put_Charset(desc->sCharset);
  font->put_Italic(desc->fItalic);
  font->put_Underline(desc->fUnderline);
  font->put_Strikethrough(desc->fStrikethrough);
  // The caller's reference comes from this call; the local one is released on return.
  return font->QueryInterface(iid, out);
}
