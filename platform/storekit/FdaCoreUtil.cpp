/*
 * Quotes an SQL identifier with the delimiters that the data source's syntax object reports, after
 * checking both the name and the delimiters.
 */
#include "platform/storekit/FdaCoreUtil.h"

namespace FdaCoreUtil {

HRESULT AddDelimitersToIdentifier(ISQLSyntax* syntax, String& identifier) {
  if (!syntax) return E_POINTER;
  if (identifier.IsEmpty()) return E_INVALIDARG;
  for (OLECHAR c : identifier.view())
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return E_INVALIDARG;
  BString prefix, suffix;
  if (FAILED(syntax->GetSpecialCharacter(kovoSQL_DelimitedIdentifierPrefix, &prefix)) ||
      FAILED(syntax->GetSpecialCharacter(kovoSQL_DelimitedIdentifierSuffix, &suffix)) || prefix.IsEmpty() ||
      suffix.IsEmpty())
    return E_FAIL;
  // Doubling only works for a one-character suffix; a longer one can't be escaped reliably.
  if (suffix.Length() != 1) return E_FAIL;
  const OLECHAR end = suffix.view()[0];
  // The result is built apart from identifier, so the failure returns above leave the caller's
  // name untouched.
  std::u16string out(prefix.view());
  for (OLECHAR c : identifier.view()) {
    out += c;
    // With [ and ] as delimiters, a]b becomes [a]]b]; an inner [ is copied once.
    if (c == end) out += c;
  }
  out += suffix.view();
  identifier = String(std::move(out));
  return S_OK;
}

}  // namespace FdaCoreUtil
