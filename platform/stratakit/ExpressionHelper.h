#pragma once
// StrataKit's expression helpers over layers and tables.
#include "platform/Export.h"
#include "platform/basekit/String.h"
#include "platform/com/Unknown.h"

class PLATFORM_API ExpressionHelper {
 public:
  // The display field of a layer or standalone table (IDisplayFieldName); empty for one that
  // has none or names none.
  static String GetDisplayField(IUnknown* layerOrTable);
};
