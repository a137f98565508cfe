#pragma once
// What a layer's data comes from, as the map model describes it: datasets with their extent and
// spatial reference, the workspace that holds them, the releases that can read them, and the
// expression items of a class.
//
// Layers hand out their data object (IDataLayer, platform/model/map/LayerKinds.h); a data object
// that is a dataset answers IDataset, which gives its workspace and its name. A workspace
// description (kWorkspaceDescriptionClass) stands for a workspace without opening one: it answers
// IWorkspace, IName (opening it gives itself) and, once they are set, the release interfaces.
//
// Product releases (kovoGavrinVersion) and the geodatabase releases they read
// (StoreKitUtil::GetGDBVersionForGavrinVersion, platform/storekit/StoreKitUtil.h):
//
//   kovoGavrinVersion      value  release  geodatabase release  kovoGeodatabaseVersion
//   kovoGavrinVersion10    0      1.0      10.0.0               kovoGeodatabaseVersion100 (0)
//   kovoGavrinVersion11    1      1.1      10.3.0               kovoGeodatabaseVersion103 (1)
//   kovoGavrinVersion12    2      1.2      10.5.0               kovoGeodatabaseVersion105 (2)
//   kovoGavrinVersion13    3      1.3      10.6.0               kovoGeodatabaseVersion106 (3)
//   kovoGavrinVersion14    4      1.4      10.7.0               kovoGeodatabaseVersion107 (4)
//   kovoGavrinVersion20    5      2.0      10.8.1               kovoGeodatabaseVersion1081 (5)
//   kovoGavrinVersion21    6      2.1      11.0.0               kovoGeodatabaseVersion110 (6)
//
// Releases compare as their values; any other value has no geodatabase release.
#include "platform/Export.h"
#include "platform/model/geodatabase/Geodatabase.h"
#include "platform/model/geometry/Geometry.h"

struct IPropertySet;

enum kovoGavrinVersion : int32_t {
  kovoGavrinVersion10 = 0,
  kovoGavrinVersion11 = 1,
  kovoGavrinVersion12 = 2,
  kovoGavrinVersion13 = 3,
  kovoGavrinVersion14 = 4,
  kovoGavrinVersion20 = 5,
  kovoGavrinVersion21 = 6,
  kovoGavrinVersionCurrent = kovoGavrinVersion21,
};

enum kovoGeodatabaseVersion : int32_t {
  kovoGeodatabaseVersionNone = -1,
  kovoGeodatabaseVersion100 = 0,
  kovoGeodatabaseVersion103 = 1,
  kovoGeodatabaseVersion105 = 2,
  kovoGeodatabaseVersion106 = 3,
  kovoGeodatabaseVersion107 = 4,
  kovoGeodatabaseVersion1081 = 5,
  kovoGeodatabaseVersion110 = 6,
};

// A dataset with a place on the map.
QZ_INTERFACE(IGeoDataset, IUnknown, "{34C20004-4D3C-11D0-92D8-00805F7C28B0}")
  // Null (S_FALSE) when it has none.
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
  // A new copy; null (S_FALSE) when it has none.
  virtual HRESULT get_Extent(IEnvelope** extent) = 0;
};

// Answered by the geodatabase's feature classes too.
QZ_INTERFACE(IDataset, IUnknown, "{89E75917-C287-11D1-AA77-00C04FA33A15}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  // Null (S_FALSE) when none is known.
  virtual HRESULT get_Workspace(IWorkspace** workspace) = 0;
  // The dataset's name object (answering IDatasetName); null (S_FALSE) when it has none.
  virtual HRESULT get_FullName(IUnknown** name) = 0;
  // Removes the dataset and its rows from its workspace; the class object fails afterwards
  // (GDB_E_NO_CLASS, or GDB_E_DISCONNECTED for a class of a folder workspace). A class of a
  // folder workspace that another workspace (in any process) has open is not deleted (E_FAIL).
  // E_NOTIMPL for what cannot be deleted.
  virtual HRESULT Delete() = 0;
};

// The name of a dataset, which knows what reads it.
QZ_INTERFACE(IDatasetName, IUnknown, "{0001DDE7-2E47-11D2-AA95-00C04FA37585}")
  // The object (answering IDatasetVersionSupport) that tells which geodatabase releases read the
  // dataset.
  virtual HRESULT get_VersionSupport(IUnknown** support) = 0;
};

QZ_INTERFACE(IDatasetVersionSupport, IUnknown, "{43D4528B-764A-422B-B893-37590DFF6CEE}")
  virtual HRESULT IsSupported(kovoGeodatabaseVersion version, VARIANT_BOOL* supported) = 0;
};

// Whether a product release reads the workspace.
QZ_INTERFACE(IWorkspaceVersionSupport, IUnknown, "{BB75DA81-8DFE-4122-A9C2-86F07C539AD5}")
  virtual HRESULT IsSupported(kovoGavrinVersion release, VARIANT_BOOL* supported) = 0;
};

// The geodatabase release a workspace is written in.
QZ_INTERFACE(IGeodatabaseRelease, IUnknown, "{FE8F2FEC-85AE-11D4-A0CA-00C04F6BDD84}")
  // Whether it is the newest release there is.
  virtual HRESULT get_CurrentRelease(VARIANT_BOOL* current) = 0;
  virtual HRESULT get_MajorVersion(LONG* major) = 0;
  virtual HRESULT get_MinorVersion(LONG* minor) = 0;
  virtual HRESULT get_BugfixVersion(LONG* bugfix) = 0;
};

// A property of a workspace, by group and number.
QZ_INTERFACE(IWorkspaceProperty, IUnknown, "{79293688-DC8B-4F20-9A68-1D1BEF632610}")
  virtual HRESULT get_Value(VARIANT* value) = 0;
  virtual HRESULT get_IsSupported(VARIANT_BOOL* supported) = 0;
};

QZ_INTERFACE(IWorkspaceProperties, IUnknown, "{0F1B2257-E2D8-4046-B749-7FF1B058A943}")
  // A new property object; a property the workspace does not have is unsupported, VT_EMPTY.
  virtual HRESULT get_Property(LONG group, LONG property, IWorkspaceProperty** out) = 0;
};

// The table properties of a workspace, and the one the model knows: true when the rows of its
// tables are not to be counted (a count would be slow or not given).
constexpr LONG kWorkspacePropertyGroupTable = 2;
constexpr LONG kWorkspaceTablePropertyNoRowCount = 1;

// Setting up a workspace description (kWorkspaceDescriptionClass). A new one has an empty path,
// no connection properties, type kovoFileSystemWorkspace, no factory and no release: it answers
// IGeodatabaseRelease only once a release is put, IWorkspaceVersionSupport only once a lowest
// release is put, IWorkspaceProperties only once a property is put.
QZ_INTERFACE(IWorkspaceDescription, IUnknown, "{6E2E03F1-49E4-4C5B-9F0C-5B3E1C7A2D40}")
  virtual HRESULT put_PathName(const OLECHAR* path) = 0;
  // Keeps a copy; null clears them.
  virtual HRESULT putref_ConnectionProperties(IPropertySet* properties) = 0;
  virtual HRESULT put_Type(kovoWorkspaceType type) = 0;
  // The class id of the workspace's factory; null: no factory.
  virtual HRESULT put_FactoryClassID(const CLSID* classId) = 0;
  // Negative numbers are E_INVALIDARG.
  virtual HRESULT put_Release(VARIANT_BOOL current, LONG major, LONG minor, LONG bugfix) = 0;
  // Releases from this one on read the workspace.
  virtual HRESULT put_LowestRelease(kovoGavrinVersion release) = 0;
  // Gives the workspace the property (a copy of the value); VT_EMPTY takes it away again. The
  // description answers IWorkspaceProperties only once a property was put.
  virtual HRESULT put_Property(LONG group, LONG property, VARIANT value) = 0;
};

// Setting up a dataset name (kDatasetNameClass): geodatabase releases from `version` on read the
// dataset (every release for a new name). The name is its own version support object.
QZ_INTERFACE(IDatasetNameDescription, IUnknown, "{0B6A4E3D-2F8C-4A61-8D5E-7C1B9F20E4A3}")
  virtual HRESULT put_LowestGeodatabaseVersion(kovoGeodatabaseVersion version) = 0;
};

// An expression a class keeps with its data (a rule or a calculated attribute): the text and
// the language it is written in.
QZ_INTERFACE(IExpressionItem, IUnknown, "{F9316364-F92A-11D3-80D3-00C04F601565}")
  virtual HRESULT get_Expression(BSTR* text) = 0;
  virtual HRESULT put_Expression(const OLECHAR* text) = 0;
  virtual HRESULT get_Language(BSTR* language) = 0;
  virtual HRESULT put_Language(const OLECHAR* language) = 0;
};

QZ_INTERFACE(IEnumExpressionItem, IUnknown, "{2B0E6F47-8D3A-4C9B-A1E5-34F7C09D6B12}")
  // The next item with a new reference; S_FALSE and null after the last.
  virtual HRESULT Next(IExpressionItem** item) = 0;
  virtual HRESULT Reset() = 0;
};

// The expression items of a class (kExpressionItemCollectionClass), in the order added.
QZ_INTERFACE(IExpressionItemCollection, IUnknown, "{6558FE26-DA81-11D3-80CE-00C04F601565}")
  // Holds the item with a reference; null is E_INVALIDARG.
  virtual HRESULT Add(IExpressionItem* item) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  // The items as they are now; later additions do not reach the enumerator.
  virtual HRESULT get_Items(IEnumExpressionItem** items) = 0;
};

// Answered by classes that keep expression items.
QZ_INTERFACE(IClassExpressionItems, IUnknown, "{9D4C1B27-6A35-4E08-B2F1-E83A5C7D0F69}")
  // The class's collection (answering IExpressionItemCollection); null (S_FALSE) when it has none.
  virtual HRESULT get_ExpressionItems(IUnknown** items) = 0;
};

constexpr CLSID kWorkspaceDescriptionClass = MakeGuid("{3C71A9E2-5B04-4F6D-8E29-D1F6A3B80C57}");      // "kovoGeoDatabase.WorkspaceDescription"
constexpr CLSID kDatasetNameClass = MakeGuid("{A2E95C14-7D38-4B6F-9C01-4E8B2F67D3A9}");               // "kovoGeoDatabase.DatasetName"
constexpr CLSID kExpressionItemClass = MakeGuid("{5F18C7D2-3A6E-4B91-8E4C-07D2B5A9F13E}");            // "kovoGeoDatabase.ExpressionItem"
constexpr CLSID kExpressionItemCollectionClass = MakeGuid("{C4D2E8F1-6B7A-4390-A5E1-9F3C2B8D7A60}");  // "kovoGeoDatabase.ExpressionItemCollection"
