#pragma once
// Feature classes that record what a caching run did (report classes: a point per cooked tile, a
// polygon per tile, a polygon per bundle) and, per cached layer, which cache version covers which
// levels (version classes).
//
// A report class goes to the workspace its output path names by its last four characters,
// without regard to case: ".gdb" a file geodatabase (made first when missing), ".zdw" the
// PostgreSQL database of a connection file, anything else a folder workspace (a folder whose
// classes are files in it). Version classes live in the folder workspace <parent>/<folder name>,
// named after the layer: blanks become "_", an empty name is "_alllayers". Class names that could
// leave the workspace (empty, holding "/", "\", ".." or a control character) are E_INVALIDARG.
#include "platform/model/geodatabase/Geodatabase.h"
#include "tessik/Export.h"

namespace CacheUtils {

TESSIK_API HRESULT CreateVersionFeatureClass(const OLECHAR* parentFolder, const OLECHAR* workspaceFolderName,
                                             const OLECHAR* layerName, ISpatialReference* sr);
TESSIK_API HRESULT GetVersionFeatureClass(const OLECHAR* parentFolder, const OLECHAR* workspaceFolderName,
                                          const OLECHAR* layerName, IFeatureClass** featureClass);
TESSIK_API HRESULT DeleteVersionFeatureClass(const OLECHAR* parentFolder, const OLECHAR* workspaceFolderName,
                                             const OLECHAR* layerName);

// "I" (object id), "TileShape" (points), "Cooked"; made even when a class of that name exists
// (the workspace's answer to that is returned). E_FAIL when no workspace opens.
TESSIK_API HRESULT CreateOutputPointFeatureClass(const OLECHAR* outputPath, const OLECHAR* className,
                                                 ISpatialReference* sr, IFeatureClass** featureClass);
// "I", "TileShape" (polygons), "Level", "Row", "Column", "Status"; an existing class of that
// name is opened instead, whatever its fields.
TESSIK_API HRESULT CreateOutputFeatureClass(const OLECHAR* outputPath, const OLECHAR* className, ISpatialReference* sr,
                                            IFeatureClass** featureClass);
// "I", "BundleShape" (polygons), "TileCount", "state" (30), "Percent", "BundleName" (30); an
// existing class is opened instead.
TESSIK_API HRESULT CreateOutputBundleFeatureClass(const OLECHAR* outputPath, const OLECHAR* className,
                                                  ISpatialReference* sr, IFeatureClass** featureClass);

// One feature each, written at once (flushed); the geometry goes in as it is. A field the class
// lacks leaves its value unwritten; a null text writes a null text.
TESSIK_API HRESULT InsertPointFeature(IFeatureClass* featureClass, IGeometry* point, const OLECHAR* cooked);
TESSIK_API HRESULT InsertFeature(IFeatureClass* featureClass, IGeometry* tile, LONG level, LONG row, LONG column,
                                 const OLECHAR* status);
TESSIK_API HRESULT InsertBundleFeature(IFeatureClass* featureClass, IGeometry* bundle, LONG tileCount,
                                       const OLECHAR* state, double percent, const OLECHAR* bundleName);

}  // namespace CacheUtils
