// Report classes of caching runs and per-layer version classes, in the workspace an output path
// or a folder names.
#include "tessik/ReportClasses.h"

#include <utility>
#include <vector>

#include "cachejobs/StatusSchema.h"
#include "platform/model/geodatabase/DataSources.h"
#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/Variant.h"

namespace CacheUtils {

using status_schema::FieldSpec;
using status_schema::MakeFields;

namespace {

// Short names that keep the field tables below readable.
constexpr kovoFieldType kOID = kovoFieldTypeOID, kShape = kovoFieldTypeGeometry, kInt = kovoFieldTypeInteger,
                        kText = kovoFieldTypeString, kDouble = kovoFieldTypeDouble;

// Opens path with a factory of the given class and asks the workspace for its feature interface. A
// workspace that opens but lacks that interface gives E_NOINTERFACE, so success means out is set.
HRESULT OpenWith(const CLSID& factoryClass, const String& path, ComPtr<IFeatureWorkspace>& out) {
  ComPtr<IWorkspaceFactory> factory;
  ComPtr<IWorkspace> ws;
  HRESULT hr = CreateObject(factoryClass, &factory);
  if (FAILED(hr) || FAILED(hr = factory->OpenFromFile(path.c_str(), 0, &ws))) return hr;
  out = ws.As<IFeatureWorkspace>();
  return out ? S_OK : E_NOINTERFACE;
}

// The folder workspace of the version classes and the class name of the layer.
HRESULT VersionWorkspace(const OLECHAR* parent, const OLECHAR* folderName, const OLECHAR* layerName,
                         ComPtr<IFeatureWorkspace>& out, String* className) {
  // Create, get and delete all derive the class name here, which is how they find the same class.
  // A null or empty layer becomes "_alllayers", and "World Streets" becomes "World_Streets"; a
  // layer already named with the underscore therefore shares that class.
  String name(layerName ? layerName : u"");
  if (name.IsEmpty()) name = u"_alllayers";
  name.Replace(u" ", u"_");
  *className = name;
  // The folder is opened, not created, so it has to exist already.
  return OpenWith(kFolderWorkspaceFactoryClass,
                  FileSystemPath(parent ? parent : u"").Append(folderName ? folderName : u"").GetPath(), out);
}

// The workspace an output path names by its last four characters.
HRESULT ReportWorkspace(const OLECHAR* outputPath, ComPtr<IFeatureWorkspace>& out) {
  const String path(outputPath ? outputPath : u"");
  // A path shorter than four characters is compared whole, matches neither ending and is treated
  // as a folder. The comparison ignores case.
  const String tail = path.GetLength() >= 4 ? path.Right(4) : path;
  CLSID factory = kFolderWorkspaceFactoryClass;
  if (tail.EqualsNoCase(u".gdb")) {
    factory = kFileGDBWorkspaceFactoryClass;
    // Only a geodatabase is made on demand; a folder or connection file that cannot be opened is a
    // failure.
    if (!File::Exists(path.c_str())) {
      ComPtr<IWorkspaceFactory> gdb;
      ComPtr<IWorkspaceName> made;
      const FileSystemPath p(path);
      String parent = p.GetPath(true);
      // A bare name such as "run.gdb" has no parent part, so it is created in the current
      // directory, where the later open by the same relative path looks for it.
      if (parent.IsEmpty()) parent = u".";
      // Under its own name, ".GDB" included: made under the name that is then opened.
      HRESULT hr = CreateObject(kFileGDBWorkspaceFactoryClass, &gdb);
      if (FAILED(hr) || FAILED(hr = gdb->Create(parent.c_str(), p.GetFileName().c_str(), nullptr, 0, &made))) return hr;
    }
  } else if (tail.EqualsNoCase(u".zdw")) {
    factory = kConnectionFileWorkspaceFactoryClass;
  }
  // Failures to open are all reported as E_FAIL, while a failed creation above returns its own
  // code.
  return SUCCEEDED(OpenWith(factory, path, out)) ? S_OK : E_FAIL;
}

// Builds the field set with the spatial reference first, so a bad field list fails before anything
// is added to the workspace. shapeField must name the geometry entry of that list.
HRESULT CreateIn(IFeatureWorkspace* fw, const OLECHAR* className, const std::vector<FieldSpec>& fields,
                 const OLECHAR* shapeField, ISpatialReference* sr, IFeatureClass** out) {
  ComPtr<IFields> made;
  HRESULT hr = MakeFields(fields, sr, made);
  if (FAILED(hr)) return hr;
  return fw->CreateFeatureClass(className ? className : u"", made.Get(), nullptr, nullptr, kovoFTSimple, shapeField, u"", out);
}

// Opens the report class of that name when it exists (openExisting), else creates it.
HRESULT OutputClass(const OLECHAR* outputPath, const OLECHAR* className, bool openExisting,
                    const std::vector<FieldSpec>& fields, const OLECHAR* shapeField, ISpatialReference* sr,
                    IFeatureClass** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IFeatureWorkspace> fw;
  HRESULT hr = ReportWorkspace(outputPath, fw);
  if (FAILED(hr)) return hr;
  // An existing class is returned as it stands: its fields are not compared with the list, and sr
  // is not applied to it. Any failure to open, not just a missing class, leads on to creation.
  if (openExisting && SUCCEEDED(fw->OpenFeatureClass(className ? className : u"", out))) return S_OK;
  return CreateIn(fw.Get(), className, fields, shapeField, sr, out);
}

// Inserts one row through a buffer and cursor of its own, so calls share no state and leave no
// cursor to close. Values are matched to fields by name.
HRESULT InsertOne(IFeatureClass* fc, IGeometry* shape, const std::vector<std::pair<const OLECHAR*, Variant>>& values) {
  if (!fc || !shape) return E_POINTER;
  ComPtr<IFeatureBuffer> buffer;
  ComPtr<IInsertCursor> cursor;
  HRESULT hr;
  if (FAILED(hr = fc->CreateFeatureBuffer(&buffer)) || FAILED(hr = fc->Insert(VARIANT_TRUE, &cursor)) ||
      FAILED(hr = buffer->putref_Shape(shape)))
    return hr;
  for (const auto& [name, value] : values) {
    LONG at = -1;
    // Only an exact S_OK writes the value; any other result skips the field without failing the
    // insert. A misspelled name therefore shows up as an unset field, not as an error.
    if (fc->FindField(name, &at) == S_OK) buffer->put_Value(at, &value);
  }
  Variant id;
  if (FAILED(hr = cursor->InsertRow(buffer.Get(), &id))) return hr;
  // The flush result is the function's result, so a row that fails only when the cursor is flushed
  // is still reported.
  return cursor->Flush();
}

// A text value; a null text is a BSTR VARIANT holding null.
Variant TextValue(const OLECHAR* text) {
  Variant v;
  v.vt = VT_BSTR;
  // Null and empty text stay distinct: null stores a null BSTR, empty text an allocated one of
  // length zero. The text is copied, so the caller's string need not outlive the call.
  v.bstrVal = text ? SysAllocString(text) : nullptr;
  return v;
}

}  // namespace

// Creates the layer's class and drops the reference to it on return; callers that need the class
// fetch it with GetVersionFeatureClass, passing the same three names.
HRESULT CreateVersionFeatureClass(const OLECHAR* parentFolder, const OLECHAR* workspaceFolderName,
                                  const OLECHAR* layerName, ISpatialReference* sr) {
  ComPtr<IFeatureWorkspace> fw;
  String name;
  HRESULT hr = VersionWorkspace(parentFolder, workspaceFolderName, layerName, fw, &name);
  if (FAILED(hr)) return hr;
  ComPtr<IFeatureClass> made;
  return CreateIn(fw.Get(), name.c_str(),
                  {{u"Shape", kShape}, {u"Version", kInt}, {u"LevelFrom", kInt}, {u"LevelTo", kInt}}, u"Shape", sr, &made);
}

HRESULT GetVersionFeatureClass(const OLECHAR* parentFolder, const OLECHAR* workspaceFolderName,
                               const OLECHAR* layerName, IFeatureClass** featureClass) {
  // The result is nulled before any step that can fail, so a caller never sees a stale pointer
  // after an error.
  if (!featureClass) return E_POINTER;
  *featureClass = nullptr;
  ComPtr<IFeatureWorkspace> fw;
  String name;
  HRESULT hr = VersionWorkspace(parentFolder, workspaceFolderName, layerName, fw, &name);
  if (FAILED(hr)) return hr;
  return fw->OpenFeatureClass(name.c_str(), featureClass);
}

// Opens the class first, so deleting one that cannot be opened returns the error of the open.
HRESULT DeleteVersionFeatureClass(const OLECHAR* parentFolder, const OLECHAR* workspaceFolderName,
                                  const OLECHAR* layerName) {
  ComPtr<IFeatureClass> fc;
  HRESULT hr = GetVersionFeatureClass(parentFolder, workspaceFolderName, layerName, &fc);
  if (FAILED(hr)) return hr;
  ComPtr<IDataset> dataset = fc.As<IDataset>();
  return dataset ? dataset->Delete() : E_NOINTERFACE;
}

HRESULT CreateOutputPointFeatureClass(const OLECHAR* outputPath, const OLECHAR* className, ISpatialReference* sr,
                                      IFeatureClass** featureClass) {
  // Passing false skips the attempt to open: each call asks for a new class, unlike the tile and
  // bundle classes below.
  return OutputClass(outputPath, className, false,
                     {{u"I", kOID}, {u"TileShape", kShape, 0, 0, nullptr, kovoGeometryPoint}, {u"Cooked", kText}},
                     u"TileShape", sr, featureClass);
}

HRESULT CreateOutputFeatureClass(const OLECHAR* outputPath, const OLECHAR* className, ISpatialReference* sr,
                                 IFeatureClass** featureClass) {
  // Passing true reuses a class of this name, so rows of a later run are added to those already
  // there.
  return OutputClass(outputPath, className, true,
                     {{u"I", kOID},
                      {u"TileShape", kShape},
                      {u"Level", kInt},
                      {u"Row", kInt},
                      {u"Column", kInt},
                      {u"Status", kText}},
                     u"TileShape", sr, featureClass);
}

HRESULT CreateOutputBundleFeatureClass(const OLECHAR* outputPath, const OLECHAR* className, ISpatialReference* sr,
                                       IFeatureClass** featureClass) {
  // The bundle class is likewise reused when present. The two text fields that carry a 30 here are
  // state and BundleName.
  return OutputClass(outputPath, className, true,
                     {{u"I", kOID},
                      {u"BundleShape", kShape},
                      {u"TileCount", kInt},
                      {u"state", kText, 30},
                      {u"Percent", kDouble},
                      {u"BundleName", kText, 30}},
                     u"BundleShape", sr, featureClass);
}

HRESULT InsertPointFeature(IFeatureClass* featureClass, IGeometry* point, const OLECHAR* cooked) {
  return InsertOne(featureClass, point, {{u"Cooked", TextValue(cooked)}});
}

// The names given here have to agree with the fields CreateOutputFeatureClass lists, because
// InsertOne passes over a name it does not find.
HRESULT InsertFeature(IFeatureClass* featureClass, IGeometry* tile, LONG level, LONG row, LONG column,
                      const OLECHAR* status) {
  return InsertOne(featureClass, tile,
                   {{u"Level", Variant(level)}, {u"Row", Variant(row)}, {u"Column", Variant(column)},
                    {u"Status", TextValue(status)}});
}

HRESULT InsertBundleFeature(IFeatureClass* featureClass, IGeometry* bundle, LONG tileCount, const OLECHAR* state,
                            double percent, const OLECHAR* bundleName) {
  // Looked up as "percent" and "bundleName": field names match without regard to case.
  return InsertOne(featureClass, bundle,
                   {{u"TileCount", Variant(tileCount)}, {u"state", TextValue(state)}, {u"percent", Variant(percent)},
                    {u"bundleName", TextValue(bundleName)}});
}

}  // namespace CacheUtils
