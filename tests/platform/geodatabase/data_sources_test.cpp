// Workspace descriptions, dataset names and expression items: what a layer's data source says
// about the releases that read it.
#include <gtest/gtest.h>

#include "platform/model/array/UID.h"
#include "platform/model/geodatabase/DataSources.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/ole/OleAuto.h"
#include "support/ModelObjects.h"
#include "support/TempFolder.h"

using modeltest::New;

namespace {
// Checks what description objects say through the interfaces of the things they describe: a
// workspace description read as a workspace, a dataset name asked for its releases, a collection
// of expressions, and a real file geodatabase for comparison. The tests set an object up through
// one interface and read it through another. Whether an interface is there at all can be part of
// the answer, which this helper asks for, letting the reference go at once.
bool Answers(IUnknown* o, REFIID iid) {
  ComPtr<IUnknown> p;
  return SUCCEEDED(o->QueryInterface(iid, reinterpret_cast<void**>(p.GetAddressOf())));
}
}  // namespace

TEST(WorkspaceDescriptions, AnswerWhatIsSetAndOpenAsThemselves) {
  auto d = New<IWorkspaceDescription>(kWorkspaceDescriptionClass);
  auto ws = ComPtr<IWorkspace>::QueryFrom(d);
  ASSERT_TRUE(ws);
  // The set of interfaces depends on what has been put: both are missing here and found after
  // put_Release and put_LowestRelease, so a caller has to query after setting.
  EXPECT_FALSE(Answers(d, IGeodatabaseRelease::iid)) << "no release yet";
  EXPECT_FALSE(Answers(d, IWorkspaceVersionSupport::iid)) << "no lowest release yet";
  // Starts at another value than the expected one, so that a getter which leaves its output alone
  // is noticed.
  kovoWorkspaceType type = kovoRemoteDatabaseWorkspace;
  ws->get_Type(&type);
  EXPECT_EQ(kovoFileSystemWorkspace, type);
  ComPtr<IWorkspaceFactory> factory;
  // Something not set is S_FALSE, which SUCCEEDED() lets through; a caller must compare with S_OK
  // before using the pointer.
  EXPECT_EQ(S_FALSE, ws->get_WorkspaceFactory(&factory));
  ComPtr<IPropertySet> props;
  EXPECT_EQ(S_FALSE, ws->get_ConnectionProperties(&props));

  ASSERT_EQ(S_OK, d->put_Release(VARIANT_TRUE, 10, 8, 1));
  // The negative part is refused, and the getters below still give 10, 8, 1 and the current flag,
  // so the refused call changed nothing.
  EXPECT_EQ(E_INVALIDARG, d->put_Release(VARIANT_FALSE, 10, -1, 0));
  ASSERT_EQ(S_OK, d->put_LowestRelease(kovoGavrinVersion13));
  auto release = ComPtr<IGeodatabaseRelease>::QueryFrom(d);
  ASSERT_TRUE(release);
  LONG major = 0, minor = 0, bugfix = 0;
  VARIANT_BOOL current = 0;
  release->get_MajorVersion(&major);
  release->get_MinorVersion(&minor);
  release->get_BugfixVersion(&bugfix);
  release->get_CurrentRelease(&current);
  EXPECT_EQ(10, major);
  EXPECT_EQ(8, minor);
  EXPECT_EQ(1, bugfix);
  EXPECT_EQ(VARIANT_TRUE, current);
  auto support = ComPtr<IWorkspaceVersionSupport>::QueryFrom(d);
  // -1 is VARIANT_TRUE, so the VARIANT_FALSE below has to be a real answer.
  VARIANT_BOOL supported = -1;
  support->IsSupported(kovoGavrinVersion12, &supported);
  EXPECT_EQ(VARIANT_FALSE, supported);
  // The lowest release itself counts as supported.
  support->IsSupported(kovoGavrinVersion13, &supported);
  EXPECT_EQ(VARIANT_TRUE, supported);

  const CLSID id = MakeGuid("{C81194E7-4DAA-418B-8C83-2942E65D2B8C}");
  d->put_FactoryClassID(&id);
  ASSERT_EQ(S_OK, ws->get_WorkspaceFactory(&factory));
  ComPtr<IUID> uid;
  // The factory must name the class that was put into the description.
  ASSERT_EQ(S_OK, factory->GetClassID(&uid));
  GUID got{};
  EXPECT_TRUE(GuidOfUID(uid, &got) && got == id);

  auto set = New<IPropertySet>(CLSID_PropertySet);
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"Rev2.0");
  BSTR name = SysAllocString(u"CONNPROP-REV");
  set->SetProperty(name, v);
  d->putref_ConnectionProperties(set);
  VariantClear(&v);
  // The caller's set loses the property after it was handed over, so a description holding just a
  // reference to that set would have nothing left to answer. The name is freed last because the
  // lookup below still needs it.
  set->RemoveProperty(name);
  ASSERT_EQ(S_OK, ws->get_ConnectionProperties(&props));
  ASSERT_EQ(S_OK, props->GetProperty(name, &v));
  EXPECT_EQ(u"Rev2.0", std::u16string(v.bstrVal)) << "the description keeps its own copy";
  VariantClear(&v);
  SysFreeString(name);

  ComPtr<IUnknown> opened;
  // The description is also its own name object, and opening it gives back the same COM object.
  ASSERT_EQ(S_OK, ComPtr<IName>::QueryFrom(d)->Open(&opened));
  EXPECT_TRUE(IsSameObject(opened, d));
}

TEST(DatasetNames, GeodatabaseReleasesFromTheLowestOn) {
  auto name = New<IDatasetNameDescription>(kDatasetNameClass);
  ComPtr<IUnknown> s;
  ComPtr<IDatasetName>::QueryFrom(name)->get_VersionSupport(&s);
  auto support = ComPtr<IDatasetVersionSupport>::QueryFrom(s);
  ASSERT_TRUE(support);
  VARIANT_BOOL supported = 0;
  support->IsSupported(kovoGeodatabaseVersion100, &supported);
  EXPECT_EQ(VARIANT_TRUE, supported) << "every release for a new name";
  // The support object was fetched before this call and still follows it: 106 is refused
  // afterwards, while the lowest release bounds nothing above, so 1081 is supported.
  name->put_LowestGeodatabaseVersion(kovoGeodatabaseVersion107);
  support->IsSupported(kovoGeodatabaseVersion106, &supported);
  EXPECT_EQ(VARIANT_FALSE, supported);
  support->IsSupported(kovoGeodatabaseVersion1081, &supported);
  EXPECT_EQ(VARIANT_TRUE, supported);
}

TEST(ExpressionItems, ACollectionEnumeratesASnapshot) {
  auto items = New<IExpressionItemCollection>(kExpressionItemCollectionClass);
  auto a = New<IExpressionItem>(kExpressionItemClass);
  a->put_Expression(u"$feature.x * 2");
  a->put_Language(u"Python");
  EXPECT_EQ(E_INVALIDARG, items->Add(nullptr));
  ASSERT_EQ(S_OK, items->Add(a));
  ComPtr<IEnumExpressionItem> e;
  ASSERT_EQ(S_OK, items->get_Items(&e));
  // Added after get_Items, so the enumerator ends after one item although the count at the end is
  // 2.
  items->Add(New<IExpressionItem>(kExpressionItemClass));
  ComPtr<IExpressionItem> got;
  EXPECT_EQ(S_OK, e->Next(&got));
  // The same object comes back, not a copy of it.
  EXPECT_EQ(a.Get(), got.Get());
  EXPECT_EQ(S_FALSE, e->Next(&got)) << "the second came after the enumerator was made";
  BSTR language = nullptr;
  a->get_Language(&language);
  EXPECT_EQ(u"Python", modeltest::Take(language));
  LONG count = 0;
  items->get_Count(&count);
  EXPECT_EQ(2, count);
}

TEST(WorkspaceDescriptions, AFileGeodatabaseDescribesItselfAndARegisteredFactoryIsTheRealOne) {
  tessiktest::TempFolder dir;
  auto factory = New<IWorkspaceFactory>(kFileGDBWorkspaceFactoryClass);
  ComPtr<IWorkspaceName> name;
  ASSERT_EQ(S_OK, factory->Create(dir.Path().c_str(), u"Data.gdb", nullptr, 0, &name));
  ComPtr<IWorkspace> ws;
  ASSERT_EQ(S_OK, factory->OpenFromFile(dir.Path("Data.gdb").c_str(), 0, &ws));
  kovoWorkspaceType type = kovoFileSystemWorkspace;
  ws->get_Type(&type);
  EXPECT_EQ(kovoLocalDatabaseWorkspace, type);
  ComPtr<IPropertySet> props;
  ASSERT_EQ(S_OK, ws->get_ConnectionProperties(&props));
  VARIANT v;
  VariantInit(&v);
  BSTR key = SysAllocString(u"DATABASE");
  ASSERT_EQ(S_OK, props->GetProperty(key, &v));
  SysFreeString(key);
  // The DATABASE property holds the path of the geodatabase folder itself.
  EXPECT_EQ(std::u16string(dir.Path("Data.gdb").c_str()), std::u16string(v.bstrVal));
  VariantClear(&v);
  ComPtr<IWorkspaceFactory> own;
  ASSERT_EQ(S_OK, ws->get_WorkspaceFactory(&own));
  ComPtr<IUID> uid;
  ASSERT_EQ(S_OK, own->GetClassID(&uid));
  GUID id{};
  EXPECT_TRUE(GuidOfUID(uid, &id) && id == kFileGDBWorkspaceFactoryClass);
  // Ends the connection; IsWorkspace below recognises the geodatabase without it.
  ComPtr<IWorkspaceDisconnect>::QueryFrom(ws)->Disconnect();

  // A description naming that factory hands out the real one, which can open the geodatabase.
  auto d = New<IWorkspaceDescription>(kWorkspaceDescriptionClass);
  // Only the class ID is set, so the factory cannot have come from a workspace opened earlier.
  d->put_FactoryClassID(&kFileGDBWorkspaceFactoryClass);
  ComPtr<IWorkspaceFactory> described;
  ASSERT_EQ(S_OK, ComPtr<IWorkspace>::QueryFrom(d)->get_WorkspaceFactory(&described));
  VARIANT_BOOL is = VARIANT_FALSE;
  described->IsWorkspace(dir.Path("Data.gdb").c_str(), &is);
  EXPECT_EQ(VARIANT_TRUE, is);
}
