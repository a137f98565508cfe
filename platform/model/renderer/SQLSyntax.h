#pragma once
// The SQL of a data source, as the where clauses built for it need it: how identifiers are
// delimited and what its functions are called. Two forms: the standard one (identifiers in
// double quotes, the logarithm "LOG"; SQLite and most databases) and a basic one without
// function names, for sources that have no mathematical functions.
#include "platform/com/ClassRegistry.h"

// Function codes (GetFunctionName). Only the functions the library builds clauses with.
enum kovoSQLFunctionName : int32_t {
  kovoSQL_Log = 33,  // the logarithm
};

// Special characters (GetSpecialCharacter).
enum kovoSQLSpecialCharacter : int32_t {
  kovoSQL_DelimitedIdentifierPrefix = 1,
  kovoSQL_DelimitedIdentifierSuffix = 2,
};

QZ_INTERFACE(ISQLSyntax, IUnknown, "{9B15A846-2721-4FED-B5EA-DD221507A2BD}")
  // The name of the function; E_NOTIMPL (name null) when the source has none by that code.
  virtual HRESULT GetFunctionName(kovoSQLFunctionName code, BSTR* name) = 0;
  // The character as text; E_INVALIDARG for an unknown kind.
  virtual HRESULT GetSpecialCharacter(kovoSQLSpecialCharacter kind, BSTR* character) = 0;
};

// ProgIDs "kovoGeoDatabase.StandardSQLSyntax" and "kovoGeoDatabase.BasicSQLSyntax".
constexpr CLSID kStandardSQLSyntaxClass = MakeGuid("{F35613C5-1917-4CA8-A630-58345163C7E7}");
constexpr CLSID kBasicSQLSyntaxClass = MakeGuid("{41B28504-9C38-48AE-BF83-D3FA0295B8D5}");
