/*
 * Answers questions about workspaces, datasets and expressions from values put into small COM
 * objects, with no data store opened behind them. Setters keep a value, a copy or a reference, and
 * getters hand back text, numbers or new objects made from it. A workspace description also
 * chooses per request which interfaces it admits to, so its release, lowest release and properties
 * have to be put before a client asks for the interfaces that read them. The registrations at the
 * end tie the four public classes to their class ids, while the helper classes are made here as
 * results of getters.
 */
#include "platform/model/geodatabase/DataSources.h"

#include <map>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/basekit/Variant.h"
#include "platform/com/Enumerator.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/array/UID.h"
#include "platform/model/propertyset/PropertySet.h"

namespace geodatabase {
namespace {

// The factory of a class this process does not have: it tells its class id and opens nothing.
class FactoryDescription final : public ComObject<IWorkspaceFactory> {
 public:
  explicit FactoryDescription(const CLSID& id) : id_(id) {}
  // The out pointer is cleared before the refusal, so a caller that releases what it got finds
  // null and not an old value.
  HRESULT Create(const OLECHAR*, const OLECHAR*, IPropertySet*, LONG, IWorkspaceName** name) override {
    if (name) *name = nullptr;
    return E_NOTIMPL;
  }
  HRESULT OpenFromFile(const OLECHAR*, LONG, IWorkspace** workspace) override {
    if (workspace) *workspace = nullptr;
    return E_NOTIMPL;
  }
  HRESULT IsWorkspace(const OLECHAR*, VARIANT_BOOL* is) override { return OutBool(false, is); }
  // Makes a new IUID from the kept id, which is how a client still learns which factory belongs to
  // the workspace.
  HRESULT GetClassID(IUID** classId) override { return OutNew(MakeUID(id_), classId); }

 private:
  CLSID id_;
};

// Kept together in one optional, so the four values are either all put or all absent.
struct ReleaseNumbers {
  VARIANT_BOOL current;
  LONG major, minor, bugfix;
};

// A snapshot of one property: the value is copied in the constructor, so a later put_Property does
// not change an object already handed out.
class WorkspaceProperty final : public ComObject<IWorkspaceProperty> {
 public:
  explicit WorkspaceProperty(const VARIANT* value) {
    if (value) value_ = *value;
  }
  HRESULT get_Value(VARIANT* value) override { return OutVariant(value_, value); }
  // Support is read from the type, not the value: a property put as VT_BOOL false is supported,
  // while a null passed to the constructor leaves VT_EMPTY and so unsupported.
  HRESULT get_IsSupported(VARIANT_BOOL* supported) override { return OutBool(value_.vt != VT_EMPTY, supported); }

 private:
  Variant value_;
};

// One object plays six roles over the same fields. Fields without a usable default are optionals
// or carry a flag, and Withholds turns their absence into a refused interface.
class WorkspaceDescription final
    : public ComObject<IWorkspaceDescription, IWorkspace, IName, IGeodatabaseRelease, IWorkspaceVersionSupport,
                       IWorkspaceProperties> {
 public:
  // ---- IWorkspaceDescription
  HRESULT put_PathName(const OLECHAR* path) override { return PutValue(path_, path); }
  HRESULT putref_ConnectionProperties(IPropertySet* properties) override {
    // Cloned before the old set is given up, so a failed copy leaves the description as it was. A
    // null argument gives a null copy, passes the check and clears the properties.
    ComPtr<IPropertySet> copy = CloneOf(properties);
    if (properties && !copy) return E_OUTOFMEMORY;
    properties_ = copy;
    return S_OK;
  }
  HRESULT put_Type(kovoWorkspaceType type) override { return PutValue(type_, type); }
  // Only stores the id; whether such a factory can be created is found out in
  // get_WorkspaceFactory.
  HRESULT put_FactoryClassID(const CLSID* classId) override {
    factory_ = classId ? std::optional<CLSID>(*classId) : std::nullopt;
    return S_OK;
  }
  HRESULT put_Release(VARIANT_BOOL current, LONG major, LONG minor, LONG bugfix) override {
    if (major < 0 || minor < 0 || bugfix < 0) return E_INVALIDARG;
    // Any nonzero flag becomes VARIANT_TRUE: a caller's 1 is stored as -1, so clients that compare
    // with VARIANT_TRUE get the right answer.
    release_ = ReleaseNumbers{current ? VARIANT_TRUE : VARIANT_FALSE, major, minor, bugfix};
    return S_OK;
  }
  HRESULT put_LowestRelease(kovoGavrinVersion release) override {
    lowest_ = release;
    return S_OK;
  }
  HRESULT put_Property(LONG group, LONG property, VARIANT value) override {
    try {
      if (value.vt == VT_EMPTY) {
        workspaceProperties_.erase({group, property});
      } else {
        Variant copy(value);
        // A copy that fails without throwing shows as a changed type. It is checked before the map
        // is touched, so the former value of the property survives.
        if (copy.vt != value.vt) return E_OUTOFMEMORY;
        workspaceProperties_[{group, property}] = std::move(copy);
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // Set after an erase too and not reset by this class: with its last property taken away, the
    // description still answers IWorkspaceProperties and reports the property as unsupported.
    answersProperties_ = true;
    return S_OK;
  }

  // ---- IWorkspaceProperties (answered once a property was put)
  HRESULT get_Property(LONG group, LONG property, IWorkspaceProperty** out) override {
    // An unknown key is not an error; it yields a property object built from null.
    auto it = workspaceProperties_.find({group, property});
    return OutNew(MakeComObject<WorkspaceProperty, IWorkspaceProperty>(it == workspaceProperties_.end() ? nullptr : &it->second),
                  out);
  }

  // ---- IWorkspace
  HRESULT get_PathName(BSTR* path) override { return OutText(path_.view(), path); }
  HRESULT get_WorkspaceFactory(IWorkspaceFactory** factory) override {
    if (!factory) return E_POINTER;
    *factory = nullptr;
    if (!factory_) return S_FALSE;
    // The real factory is preferred. When it cannot be created, a FactoryDescription carries the
    // id instead, so the caller gets an object that tells the class id and S_FALSE keeps meaning
    // that no id was put.
    if (SUCCEEDED(CreateObject(*factory_, factory))) return S_OK;
    return OutNew(MakeComObject<FactoryDescription, IWorkspaceFactory>(*factory_), factory);
  }
  HRESULT get_ConnectionProperties(IPropertySet** properties) override {
    if (!properties) return E_POINTER;
    *properties = nullptr;
    if (!properties_) return S_FALSE;
    // Copied on the way out as well as on the way in, so neither the setter's caller nor the
    // getter's can alter the stored set through its own object.
    return OutNew(CloneOf(properties_.Get()), properties);
  }
  HRESULT get_Type(kovoWorkspaceType* type) override { return OutValue(type_, type); }

  // ---- IName: a description names itself.
  HRESULT Open(IUnknown** object) override { return OutObject(Canonical(), object); }

  // ---- IGeodatabaseRelease (answered once a release is put)
  HRESULT get_CurrentRelease(VARIANT_BOOL* current) override { return OutValue(release_->current, current); }
  // These getters read release_ without a test. They rely on Withholds refusing the interface
  // until put_Release has run, and on nothing emptying release_ afterwards.
  HRESULT get_MajorVersion(LONG* major) override { return OutValue(release_->major, major); }
  HRESULT get_MinorVersion(LONG* minor) override { return OutValue(release_->minor, minor); }
  HRESULT get_BugfixVersion(LONG* bugfix) override { return OutValue(release_->bugfix, bugfix); }

  // ---- IWorkspaceVersionSupport (answered once a lowest release is put)
  HRESULT IsSupported(kovoGavrinVersion release, VARIANT_BOOL* supported) override {
    // With a lowest release of kovoGavrinVersion12 (2), release 1 gives false and releases 2 and 3
    // give true. lowest_ is set by then for the same reason as release_ above.
    return OutBool(release >= *lowest_, supported);
  }

  // The release interfaces only once their values are put, so a description without them reads
  // as a workspace that cannot tell.
  bool Withholds(REFIID riid) const override {
    return (riid == IGeodatabaseRelease::iid && !release_) || (riid == IWorkspaceVersionSupport::iid && !lowest_) ||
           (riid == IWorkspaceProperties::iid && !answersProperties_);
  }

 private:
  String path_;
  ComPtr<IPropertySet> properties_;
  kovoWorkspaceType type_ = kovoFileSystemWorkspace;
  std::optional<CLSID> factory_;
  std::optional<ReleaseNumbers> release_;
  std::optional<kovoGavrinVersion> lowest_;
  std::map<std::pair<LONG, LONG>, Variant> workspaceProperties_;
  // Kept apart from the map because an empty map can also mean that properties were put and taken
  // away again.
  bool answersProperties_ = false;
};

// Holds one number and serves as its own version support object, so get_VersionSupport hands out
// this same object.
class DatasetName final : public ComObject<IDatasetNameDescription, IDatasetName, IDatasetVersionSupport> {
 public:
  HRESULT put_LowestGeodatabaseVersion(kovoGeodatabaseVersion version) override { return PutValue(lowest_, version); }
  HRESULT get_VersionSupport(IUnknown** support) override { return OutObject(Canonical(), support); }
  HRESULT IsSupported(kovoGeodatabaseVersion version, VARIANT_BOOL* supported) override {
    // With lowest_ at kovoGeodatabaseVersion105 (2), version 103 (1) is refused and 106 (3)
    // accepted. A new name starts at 0, which still refuses kovoGeodatabaseVersionNone (-1).
    return OutBool(version >= lowest_, supported);
  }

 private:
  kovoGeodatabaseVersion lowest_ = kovoGeodatabaseVersion100;
};

class ExpressionItem final : public ComObject<IExpressionItem> {
 public:
  HRESULT get_Expression(BSTR* text) override { return OutText(text_.view(), text); }
  HRESULT put_Expression(const OLECHAR* text) override { return PutValue(text_, text); }
  HRESULT get_Language(BSTR* language) override { return OutText(language_.view(), language); }
  HRESULT put_Language(const OLECHAR* language) override { return PutValue(language_, language); }

 private:
  String text_;
  String language_;
};

class ExpressionItemCollection final : public ComObject<IExpressionItemCollection> {
 public:
  HRESULT Add(IExpressionItem* item) override {
    if (!item) return E_INVALIDARG;
    try {
      // The ComPtr takes the reference that keeps the item alive. Duplicates are not looked for:
      // an item added twice is counted and listed twice.
      items_.emplace_back(item);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT get_Count(LONG* count) override { return OutCount(items_, count); }
  HRESULT get_Items(IEnumExpressionItem** items) override { return OutEnumerator(items_, items); }

 private:
  std::vector<ComPtr<IExpressionItem>> items_;
};

}  // namespace
}  // namespace geodatabase

// The classes sit in an unnamed namespace, so these registrations have to stay in the same source
// file to be able to name them.
QZ_REGISTER_CLASS(geodatabase::WorkspaceDescription, kWorkspaceDescriptionClass, u"kovoGeoDatabase.WorkspaceDescription");
QZ_REGISTER_CLASS(geodatabase::DatasetName, kDatasetNameClass, u"kovoGeoDatabase.DatasetName");
QZ_REGISTER_CLASS(geodatabase::ExpressionItem, kExpressionItemClass, u"kovoGeoDatabase.ExpressionItem");
QZ_REGISTER_CLASS(geodatabase::ExpressionItemCollection, kExpressionItemCollectionClass,
                  u"kovoGeoDatabase.ExpressionItemCollection");
