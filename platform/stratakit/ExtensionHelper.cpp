/*
 * Reads a layer's attribution text by its stored length and frees the BSTR, giving an empty string
 * when the interface or call fails.
 */
#include "platform/stratakit/ExtensionHelper.h"

#include "platform/model/map/ServiceLayers.h"
#include "platform/ole/OleAuto.h"

String ExtensionHelper::GetCopyrightText(ILayer* layer, IEnvelope*, double, short* varies) {
  if (varies) *varies = 0;
  auto attribution = ComPtr<ILayerAttribution>::QueryFrom(layer);
  BSTR text = nullptr;
  if (!attribution || FAILED(attribution->get_AttributionText(&text))) return String();
  String result(text, SysStringLen(text));
  SysFreeString(text);
  return result;
}
