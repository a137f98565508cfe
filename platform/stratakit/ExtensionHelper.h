#pragma once
// StrataKit, the layer library's helpers over the object model's layers.
#include "platform/Export.h"
#include "platform/basekit/String.h"
#include "platform/model/map/Layer.h"

class PLATFORM_API ExtensionHelper {
 public:
  // The credit a layer gives for its data shown in `extent` at `scale`: its attribution text
  // (ILayerAttribution), empty for a layer without one. `varies` (may be null) becomes 1 when the
  // text changes with extent and scale, else 0; a service's text here is one for all, so 0.
  static String GetCopyrightText(ILayer* layer, IEnvelope* extent, double scale, short* varies);
};
