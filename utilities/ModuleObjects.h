#pragma once
// The library's process-wide objects, built at load in the order of utilities/ModuleObjects.cpp.
#include "platform/basekit/Sync.h"

// Serialises vector exporter creation and the choice of unique file names across the process.
extern QzCriticalSection ExporterUtilLock;
