/*
 * Asks a layer or table for its display field, giving an empty string when the interface or call
 * fails.
 */
#include "platform/stratakit/ExpressionHelper.h"

#include "platform/basekit/String.h"
#include "platform/model/map/Layer.h"

String ExpressionHelper::GetDisplayField(IUnknown* layerOrTable) {
  auto source = ComPtr<IDisplayFieldName>::QueryFrom(layerOrTable);
  BString name;
  if (!source || FAILED(source->get_DisplayField(&name))) return String();
  return name.ToString();
}
