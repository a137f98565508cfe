#pragma once
// StoreKit's helpers for the SQL that the library writes for a data source.
#include "platform/Export.h"
#include "platform/basekit/String.h"
#include "platform/model/renderer/SQLSyntax.h"

namespace FdaCoreUtil {
// Delimits identifier in place with the syntax's delimiters, always, doubling every suffix
// character inside it, so that no name (`a" OR 1=1 --` included) can end the identifier early:
// Pop -> "Pop", a"b -> "a""b". E_POINTER without a syntax; E_INVALIDARG for an empty name or one
// holding a control character (U+0000 to U+001F, U+007F to U+009F); E_FAIL when the syntax names
// no delimiters. The identifier is unchanged on failure.
PLATFORM_API HRESULT AddDelimitersToIdentifier(ISQLSyntax* syntax, String& identifier);
}  // namespace FdaCoreUtil
