// Label expressions taken apart into field arguments and a template, and put together again.
#include <gtest/gtest.h>

#include "platform/stratakit/LabelExpressionHelper.h"

namespace {

// Takes label expressions through a round trip: extraction splits one string into the text of its
// bracketed fields and a template with an empty pair of brackets for each field, and insertion
// joins the two again. The first test feeds one into the other, so both must agree on brackets and
// quotes. The other tests give each side bad input and check that its outputs keep the value they
// held before the call. Utf8 turns the arguments into plain strings for comparing and printing.
std::vector<std::string> Utf8(const StringArray& a) {
  std::vector<std::string> out;
  for (const String& s : a) out.push_back(s.ToUtf8());
  return out;
}

TEST(LabelExpressions, ArgumentsAndTemplateAndBackUnchanged) {
  struct Case {
    const char16_t* expression;
    std::vector<std::string> arguments;
    const char16_t* pattern;
  } cases[] = {
      {u"[Heading]", {"Heading"}, u"[]"},
      {u"360 - [Heading] * 2 + [Tilt]", {"Heading", "Tilt"}, u"360 - [] * 2 + []"},
      {u"no fields", {}, u"no fields"},
      {u"", {}, u""},
      {u"[]", {""}, u"[]"},
      {u"[a]]b] + [c[d]", {"a]b", "c[d"}, u"[] + []"},
      {u"\"[x]\" + '[y]' + [z]", {"z"}, u"\"[x]\" + '[y]' + []"},
      {u"\"it\"\"s [x]\" & [it's]", {"it's"}, u"\"it\"\"s [x]\" & []"},
      {u"[na\"me]", {"na\"me"}, u"[]"},
  };
  // Inside a field "]]" stands for one "]" and "[" is ordinary text, so "[a]]b]" yields "a]b" and
  // "[c[d]" yields "c[d". Brackets between quotes are text and stay in the template, while a quote
  // inside a field opens no string.
  for (const auto& c : cases) {
    StringArray arguments;
    String pattern;
    ASSERT_TRUE(LabelExpressionHelper::ExtractArguments(c.expression, arguments, pattern)) << String(c.expression).ToUtf8();
    EXPECT_EQ(c.arguments, Utf8(arguments)) << String(c.expression).ToUtf8();
    EXPECT_EQ(std::u16string(c.pattern), pattern.str());
    String rebuilt;
    ASSERT_TRUE(LabelExpressionHelper::InsertArguments(pattern, arguments, rebuilt));
    EXPECT_EQ(std::u16string(c.expression), rebuilt.str());
  }
}

TEST(LabelExpressions, MalformedExpressionsLeaveTheOutputsAlone) {
  // In "[a]] + 1" the doubled bracket is an escaped "]", so the field is still open when the text
  // ends.
  for (const char16_t* bad : {u"[Heading", u"[a]] + 1", u"\"open", u"'open [x]", u"[a] + [b"}) {
    StringArray arguments{String(u"kept")};
    String pattern(u"kept");
    EXPECT_FALSE(LabelExpressionHelper::ExtractArguments(bad, arguments, pattern)) << String(bad).ToUtf8();
    EXPECT_EQ(1u, arguments.size());
    EXPECT_EQ(u"kept", pattern.str());
  }
}

TEST(LabelExpressions, InsertingNeedsATemplateWithOneSlotPerArgument) {
  struct Case {
    const char16_t* pattern;
    StringArray arguments;
    bool ok;
    const char16_t* expression;
  } cases[] = {
      {u"[] + []", {u"a", u"b]c"}, true, u"[a] + [b]]c]"},
      {u"[]", {u""}, true, u"[]"},
      {u"[] + []", {u"a"}, false, u"kept"},
      {u"[]", {u"a", u"b"}, false, u"kept"},
      {u"[x]", {u"a"}, false, u"kept"},
      {u"[", {}, false, u"kept"},
  };
  // A "]" in an argument is doubled on the way in: "b]c" becomes "[b]]c]". Too few arguments, too
  // many, a slot that already holds text and an unclosed bracket are each refused, and the output
  // stays "kept".
  for (const auto& c : cases) {
    String expression(u"kept");
    EXPECT_EQ(c.ok, LabelExpressionHelper::InsertArguments(c.pattern, c.arguments, expression))
        << String(c.pattern).ToUtf8();
    EXPECT_EQ(std::u16string(c.expression), expression.str());
  }
}

}  // namespace
