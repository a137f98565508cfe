#pragma once
// Dataset helpers: an object a dataset carries for the code that reads it through something else
// than its own store. A feature class that stands for a feature service's dataset carries a
// feature service dataset helper, which translates the service's field names into the class's
// own; the host that made the class fills the translation.
//
//   ComPtr<IFeatureServiceFieldNames> names;  CreateObject(kFeatureServiceDatasetHelperClass, &names);
//   names->AddFieldName(u"POP2020", u"pop_2020");
//   featureClass.As<IDatasetHelperOwner>()->putref_DatasetHelper(names);
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"

// Answered by feature classes.
QZ_INTERFACE(IDatasetHelperOwner, IUnknown, "{4FDB83FB-82D2-412A-A507-748A98B9A9C9}")
  // The helper the dataset carries; null (S_FALSE) while it has none.
  virtual HRESULT get_DatasetHelper(IUnknown** helper) = 0;
  // Held with a reference; null removes it.
  virtual HRESULT putref_DatasetHelper(IUnknown* helper) = 0;
};

QZ_INTERFACE(IFeatureServiceDatasetHelperImpl, IUnknown, "{171D6FFB-8B48-43FD-B73F-A836DA18C422}")
  // The class's name of a service field: S_OK with the name, or S_FALSE with an empty text when
  // the name has no translation.
  virtual HRESULT TranslateFieldName(const OLECHAR* serviceName, BSTR* name) = 0;
};

// The translation, as the host fills it. Service names are matched without regard to case, like
// field names.
QZ_INTERFACE(IFeatureServiceFieldNames, IUnknown, "{B0E9FF23-755C-49EB-AF18-291CDABCD05F}")
  // Adds or replaces the translation of serviceName. Empty names are E_INVALIDARG.
  virtual HRESULT AddFieldName(const OLECHAR* serviceName, const OLECHAR* name) = 0;
  virtual HRESULT get_FieldNameCount(LONG* count) = 0;
};

// Answers IFeatureServiceDatasetHelperImpl and IFeatureServiceFieldNames.
constexpr CLSID kFeatureServiceDatasetHelperClass = MakeGuid("{6216173D-1DBC-4F75-AA3B-AA8DB99968C8}");
// ProgID "kovoGeoDatabase.FeatureServiceDatasetHelper".
