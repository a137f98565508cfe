#pragma once
// The object model's cloud store: a container or bucket seen as folders of files, with a current
// folder. Every store (local folder, Azure Blob, S3) answers these interfaces.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"

QZ_INTERFACE(ICloudStorage, IUnknown, "{FF23F317-9916-4134-808F-D97C2374CD03}")
};
