// Identifiers delimited for an SQL syntax: always, with the closing delimiter doubled inside.
#include <gtest/gtest.h>

#include "platform/com/ObjectHelpers.h"
#include "platform/storekit/FdaCoreUtil.h"

namespace {

// A syntax whose delimiters the test chooses.
class ChosenSyntax final : public ComObject<ISQLSyntax> {
 public:
  // This double offers no functions, so a call here answers E_NOTIMPL with a null name; the
  // delimiters are the part the tests vary.
  HRESULT GetFunctionName(kovoSQLFunctionName, BSTR* name) override {
    *name = nullptr;
    return E_NOTIMPL;
  }
  // Any kind other than the prefix gets the suffix, so this double does not refuse a kind. A
  // missing or overlong delimiter comes from the strings the test puts in.
  HRESULT GetSpecialCharacter(kovoSQLSpecialCharacter kind, BSTR* c) override {
    return OutText(kind == kovoSQL_DelimitedIdentifierPrefix ? prefix : suffix, c);
  }
  std::u16string prefix, suffix;
};

// The standard syntax delimits with double quotes and doubles a quote inside, so a"b becomes
// "a""b". Quotes already around a name count as text: "Pop" gains two more on either side. Dots do
// not split a name. An empty name and control characters (newline, U+007F, U+009F) are refused.
TEST(IdentifierDelimiters, EveryNameIsDelimitedAndCannotEndEarly) {
  struct Case {
    const char16_t* name;
    HRESULT hr;
    const char16_t* result;
  } cases[] = {
      {u"Pop", S_OK, u"\"Pop\""},
      {u"pop 2020", S_OK, u"\"pop 2020\""},
      {u"a\"b", S_OK, u"\"a\"\"b\""},
      {u"a\" OR 1=1 --", S_OK, u"\"a\"\" OR 1=1 --\""},
      {u"\"Pop\"", S_OK, u"\"\"\"Pop\"\"\""},
      {u"owner.table.field", S_OK, u"\"owner.table.field\""},
      {u"Größe", S_OK, u"\"Größe\""},
      {u"", E_INVALIDARG, u""},
      {u"a\nb", E_INVALIDARG, u"a\nb"},
      {u"a\u007fb", E_INVALIDARG, u"a\u007fb"},
      {u"a\u009fb", E_INVALIDARG, u"a\u009fb"},
  };
  ComPtr<ISQLSyntax> syntax;
  ASSERT_EQ(S_OK, CreateObject(kStandardSQLSyntaxClass, &syntax));
  for (const auto& c : cases) {
    String name(c.name);
    EXPECT_EQ(c.hr, FdaCoreUtil::AddDelimitersToIdentifier(syntax, name)) << String(c.name).ToUtf8();
    // The name is changed in place, so the refused rows expect their input back unaltered.
    EXPECT_EQ(std::u16string(c.result), name.str()) << String(c.name).ToUtf8();
  }
}

// Just the closing delimiter is doubled: between [ and ] the name a]b becomes [a]]b], but between
// backquotes its ] is an ordinary character. Delimiters of no or two characters give E_FAIL and
// leave the name alone.
TEST(IdentifierDelimiters, TheSyntaxsOwnDelimitersOrNone) {
  struct Case {
    const char16_t* prefix;
    const char16_t* suffix;
    HRESULT hr;
    const char16_t* result;
  } cases[] = {
      {u"[", u"]", S_OK, u"[a]]b]"},
      {u"`", u"`", S_OK, u"`a]b`"},
      {u"", u"", E_FAIL, u"a]b"},
      {u"[[", u"]]", E_FAIL, u"a]b"},
  };
  for (const auto& c : cases) {
    ComPtr<ChosenSyntax> syntax = MakeComObject<ChosenSyntax>();
    syntax->prefix = c.prefix;
    syntax->suffix = c.suffix;
    String name(u"a]b");
    EXPECT_EQ(c.hr, FdaCoreUtil::AddDelimitersToIdentifier(syntax.As<ISQLSyntax>(), name));
    EXPECT_EQ(std::u16string(c.result), name.str());
  }
  String name(u"a");
  EXPECT_EQ(E_POINTER, FdaCoreUtil::AddDelimitersToIdentifier(nullptr, name));
}

TEST(IdentifierDelimiters, SyntaxesNameTheLogarithmOrNot) {
  ComPtr<ISQLSyntax> standard, basic;
  ASSERT_EQ(S_OK, CreateObject(kStandardSQLSyntaxClass, &standard));
  ASSERT_EQ(S_OK, CreateObject(kBasicSQLSyntaxClass, &basic));
  BString name;
  EXPECT_EQ(S_OK, standard->GetFunctionName(kovoSQL_Log, &name));
  EXPECT_EQ(u"LOG", name.ToString().str());
  EXPECT_EQ(E_NOTIMPL, basic->GetFunctionName(kovoSQL_Log, &name));
  // The same BString held LOG a moment ago, so a refused call must not leave the earlier name
  // behind.
  EXPECT_FALSE(name.Get());
  EXPECT_EQ(E_NOTIMPL, standard->GetFunctionName(static_cast<kovoSQLFunctionName>(1), &name));
  EXPECT_EQ(E_INVALIDARG, standard->GetSpecialCharacter(static_cast<kovoSQLSpecialCharacter>(99), &name));
}

}  // namespace
