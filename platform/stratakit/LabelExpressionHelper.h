#pragma once
// StrataKit's label expressions: texts that name a feature's fields, as label and rotation
// expressions do. The syntax:
//
//   [name]      a field argument. Inside the brackets "]]" stands for one "]", so any name can
//               be written; "[" and quotes inside are part of the name.
//   "..." '...' a literal outside the brackets: brackets in it name no field. The quote doubled
//               inside stands for itself ("it""s [x]" is one literal).
//   anything else is kept as written.
//
// An expression is malformed when a bracket or a quote is never closed. Its template is the
// expression with every argument emptied ("[]"), so ExtractArguments and InsertArguments take
// an expression apart and put it together again unchanged:
//
//   360 - [Heading] * 2 + "[x]"   ->  arguments {Heading}, template 360 - [] * 2 + "[x]"
#include "platform/Export.h"
#include "platform/basekit/String.h"

class PLATFORM_API LabelExpressionHelper {
 public:
  // The field arguments in order, and the template; false (outputs unchanged) when malformed.
  static bool ExtractArguments(const String& expression, StringArray& arguments, String& pattern);
  // Fills the template's empty arguments in order; false (expression unchanged) when the
  // template is malformed, holds a non-empty argument, or has another number of arguments.
  static bool InsertArguments(const String& pattern, const StringArray& arguments, String& expression);
};
