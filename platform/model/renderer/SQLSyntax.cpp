/*
 * Builds both SQL syntax objects from one stateless template, whose flag decides whether function
 * names are given, and registers each instantiation as its own class.
 */
#include "platform/model/renderer/SQLSyntax.h"

#include "platform/com/ObjectHelpers.h"

namespace renderer {
namespace {

template <bool WithFunctions>
class SQLSyntax final : public ComObject<ISQLSyntax> {
 public:
  HRESULT GetFunctionName(kovoSQLFunctionName code, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    // The basic form falls through to E_NOTIMPL for every code, kovoSQL_Log included.
    if (WithFunctions && code == kovoSQL_Log) return OutText(u"LOG", name);
    return E_NOTIMPL;
  }
  HRESULT GetSpecialCharacter(kovoSQLSpecialCharacter kind, BSTR* character) override {
    if (!character) return E_POINTER;
    *character = nullptr;
    switch (kind) {
      // Both kinds give the same quote, so a caller wraps NAME as "NAME".
      case kovoSQL_DelimitedIdentifierPrefix:
      case kovoSQL_DelimitedIdentifierSuffix: return OutText(u"\"", character);
    }
    return E_INVALIDARG;
  }
};

using StandardSQLSyntax = SQLSyntax<true>;
using BasicSQLSyntax = SQLSyntax<false>;

}  // namespace
}  // namespace renderer

QZ_REGISTER_CLASS(renderer::StandardSQLSyntax, kStandardSQLSyntaxClass, u"kovoGeoDatabase.StandardSQLSyntax");
QZ_REGISTER_CLASS(renderer::BasicSQLSyntax, kBasicSQLSyntaxClass, u"kovoGeoDatabase.BasicSQLSyntax");
