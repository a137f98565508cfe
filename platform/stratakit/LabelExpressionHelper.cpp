/*
 * Takes a label expression apart into field names and a template, and fills such a template again.
 * Both directions run through Scan, which hands text and bracket arguments to callbacks in order,
 * so they agree on what is a field. The callbacks collect into locals, and the outputs are
 * assigned only after the whole text has passed.
 */
#include "platform/stratakit/LabelExpressionHelper.h"

namespace {

// Walks an expression: calls text(piece) for what stands outside the field arguments and
// field(name) for each argument. False when a bracket or a quote is not closed.
template <class Text, class Field>
bool Scan(std::u16string_view s, Text text, Field field) {
  size_t i = 0;
  while (i < s.size()) {
    const char16_t c = s[i];
    if (c == u'"' || c == u'\'') {
      size_t j = i + 1;
      for (;;) {
        if (j >= s.size()) return false;
        if (s[j] == c) {
          // A doubled quote is skipped as a pair, so "a""b" ends at its last quote, not at the
          // second.
          if (j + 1 < s.size() && s[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      text(s.substr(i, j + 1 - i));
      i = j + 1;
    } else if (c == u'[') {
      std::u16string name;
      size_t j = i + 1;
      for (;;) {
        if (j >= s.size()) return false;
        if (s[j] == u']') {
          if (j + 1 < s.size() && s[j + 1] == u']') {
            name += u']';
            j += 2;
            continue;
          }
          break;
        }
        name += s[j++];
      }
      field(String(std::move(name)));
      i = j + 1;
    } else {
      size_t j = i;
      while (j < s.size() && s[j] != u'"' && s[j] != u'\'' && s[j] != u'[') ++j;
      text(s.substr(i, j - i));
      i = j;
    }
  }
  return true;
}

// Undoes Scan's reading of "]]": the name a]b is written as [a]]b].
void AppendArgument(std::u16string& out, const String& name) {
  out += u'[';
  for (char16_t c : name.view()) {
    out += c;
    if (c == u']') out += c;
  }
  out += u']';
}

}  // namespace

bool LabelExpressionHelper::ExtractArguments(const String& expression, StringArray& arguments, String& pattern) {
  StringArray found;
  std::u16string out;
  bool ok = Scan(
      expression.view(), [&](std::u16string_view piece) { out += piece; },
      [&](String name) {
        found.push_back(std::move(name));
        out += u"[]";
      });
  if (!ok) return false;
  arguments = std::move(found);
  pattern = String(std::move(out));
  return true;
}

bool LabelExpressionHelper::InsertArguments(const String& pattern, const StringArray& arguments, String& expression) {
  std::u16string out;
  size_t next = 0;
  bool isTemplate = true;
  bool ok = Scan(
      pattern.view(), [&](std::u16string_view piece) { out += piece; },
      [&](const String& name) {
        // Scan cannot be stopped from a callback, so the mismatch is noted and reported after the
        // scan.
        if (!name.IsEmpty() || next >= arguments.size()) {
          isTemplate = false;
          return;
        }
        AppendArgument(out, arguments[next++]);
      });
  // The last test catches arguments left over when the template has too few empty brackets.
  if (!ok || !isTemplate || next != arguments.size()) return false;
  expression = String(std::move(out));
  return true;
}
