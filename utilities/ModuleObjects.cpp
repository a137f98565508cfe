// The one place that orders the library's process-wide objects. Objects of one translation unit
// are built in the order they are defined here and destroyed in reverse, so the performance log
// is built last and written out and closed first at unload.
#include "utilities/ModuleObjects.h"

#include "tessik/PerformanceLogger.h"
#include "tessik/ServiceUtilities.h"

// 1. The exporter lock.
QzCriticalSection ExporterUtilLock;

// 2. The service type names (read by the service URL parser).
const String ServiceTypeNames[kServiceTypeNameCount] = {
    u"MapServer",     u"FeatureServer", u"ImageServer",          u"GPServer",      u"GlobeServer",
    u"SceneServer",   u"VectorTileServer", u"StreamServer",      u"KnowledgeGraphServer",
    u"GeocodeServer", u"3DTilesServer", u"VideoServer",          u"OGCFeatureServer",
};

// 3. The performance log (reads its setting once).
JQDLogger::PerformanceLogger JQDLogger::PerformanceLogger::st_instance;
