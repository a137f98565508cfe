#pragma once
// A feature class of a real geodatabase (in its own temporary folder) that stands for a feature
// service's dataset: it carries a feature service helper with the given field name translations.
//
//   tessiktest::ServiceFeatureClass fc({{u"POP", u"pop_2020"}});
//   JSONDeserializerCarto::FixServiceLayerRendererFields(fc.Get(), renderer);
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/model/geodatabase/DatasetHelper.h"
#include "platform/model/geodatabase/Geodatabase.h"
#include "support/TempFolder.h"

namespace tessiktest {

class ServiceFeatureClass {
 public:
  using Names = std::vector<std::pair<const char16_t*, const char16_t*>>;

  // With withHelper false the class carries no helper at all.
  explicit ServiceFeatureClass(const Names& names = {}, bool withHelper = true) {
    ComPtr<IWorkspaceFactory> factory;
    ComPtr<IWorkspaceName> name;
    ComPtr<IWorkspace> workspace;
    EXPECT_EQ(S_OK, CreateObject(kFileGDBWorkspaceFactoryClass, &factory));
    EXPECT_EQ(S_OK, factory->Create(dir_.Path().c_str(), u"Service.gdb", nullptr, 0, &name));
    EXPECT_EQ(S_OK, factory->OpenFromFile(dir_.Path("Service.gdb").c_str(), 0, &workspace));
    ComPtr<IFieldsEdit> fields;
    ComPtr<IFieldEdit> id;
    EXPECT_EQ(S_OK, CreateObject(kFieldsClass, &fields));
    EXPECT_EQ(S_OK, CreateObject(kFieldClass, &id));
    id->put_Name(u"ObjectID");
    id->put_Type(kovoFieldTypeOID);
    fields->AddField(id.As<IField>().Get());
    EXPECT_EQ(S_OK, workspace.As<IFeatureWorkspace>()->CreateFeatureClass(
                        u"Features", fields.As<IFields>().Get(), nullptr, nullptr, kovoFTSimple, u"", u"", &class_));
    if (!withHelper || !class_) return;
    ComPtr<IFeatureServiceFieldNames> helper;
    EXPECT_EQ(S_OK, CreateObject(kFeatureServiceDatasetHelperClass, &helper));
    for (const auto& [service, own] : names) EXPECT_EQ(S_OK, helper->AddFieldName(service, own));
    EXPECT_EQ(S_OK, class_.As<IDatasetHelperOwner>()->putref_DatasetHelper(helper));
  }

  IFeatureClass* Get() const { return class_.Get(); }
  // Replaces the helper with any object (one that is no feature service helper, say).
  void SetHelper(IUnknown* helper) { class_.As<IDatasetHelperOwner>()->putref_DatasetHelper(helper); }

 private:
  TempFolder dir_;
  ComPtr<IFeatureClass> class_;
};

}  // namespace tessiktest
