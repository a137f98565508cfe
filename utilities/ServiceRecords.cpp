// The service records and scoped owners.
#include "platform/basekit/File.h"
#include "platform/win/FileApi.h"
#include "platform/win/Utf.h"
#include "tessik/ServiceUtilities.h"

namespace ServiceUtilities {

sServerObjectNameItem::sServerObjectNameItem(const sServerObjectNameItem& o)
    : object(o.object), name(o.name), type(o.type), id(o.id) {
  // The copy takes its own reference, because each item's destructor releases the object it points
  // to.
  if (object) object->AddRef();
}

sServerObjectNameItem::sServerObjectNameItem(sServerObjectNameItem&& o) noexcept
    : object(o.object), name(std::move(o.name)), type(std::move(o.type)), id(o.id) {
  // The reference moves over without an AddRef, so the source must be emptied or its destructor
  // would release it a second time.
  o.object = nullptr;
}

sServerObjectNameItem& sServerObjectNameItem::operator=(const sServerObjectNameItem& o) {
  if (this != &o) {
    // The new reference is taken before the old one is dropped, so the count cannot touch zero in
    // between when both items point to the same object.
    if (o.object) o.object->AddRef();
    if (object) object->Release();
    object = o.object;
    name = o.name;
    type = o.type;
    id = o.id;
  }
  return *this;
}

sServerObjectNameItem& sServerObjectNameItem::operator=(sServerObjectNameItem&& o) noexcept {
  // Without this check a self-move would release the object and then null the only pointer to it.
  if (this != &o) {
    if (object) object->Release();
    object = o.object;
    o.object = nullptr;
    name = std::move(o.name);
    type = std::move(o.type);
    id = o.id;
  }
  return *this;
}

sServerObjectNameItem::~sServerObjectNameItem() {
  if (object) object->Release();
}

namespace {
// A null on either side yields 0x7FFFFFFF, so even two nulls count as different.
int Compare(const OLECHAR* a, const OLECHAR* b) { return !a || !b ? 0x7FFFFFFF : ::CompareNoCase(a, b); }
}  // namespace

int CompareNoCase(const OLECHAR* a, const OLECHAR* b) { return Compare(a, b); }
int CompareNoCase(OLECHAR* a, const OLECHAR* b) { return Compare(a, b); }
int CompareNoCase(const OLECHAR* a, OLECHAR* b) { return Compare(a, b); }
int CompareNoCase(OLECHAR* a, OLECHAR* b) { return Compare(a, b); }

AutoSafeArray& AutoSafeArray::operator=(AutoSafeArray&& other) noexcept {
  if (this != &other) {
    SAFEARRAY* taken = other.release();
    // The destructor sees only the last array held, so the earlier one has to be destroyed here.
    if (array_) SafeArrayDestroy(array_);
    array_ = taken;
  }
  return *this;
}

AutoSafeArray::~AutoSafeArray() {
  if (array_) SafeArrayDestroy(array_);
}

AutoDeleteFolder::~AutoDeleteFolder() {
  // An empty path means there is nothing to delete, and a failed deletion goes unreported.
  if (!path_.IsEmpty()) File::DeleteDirectory(path_);
}

AutoDeleteFile::~AutoDeleteFile() {
  if (!path_.IsEmpty()) DeleteFileW(path_);
}

}  // namespace ServiceUtilities

namespace ServiceConstants {

UserTypeExtensionMap::UserTypeExtensionMap(const UserTypeExtensionMap& other) : entries(other.entries) {}

UserTypeExtensionMap& UserTypeExtensionMap::operator=(const UserTypeExtensionMap& other) {
  // The guard matters because clearing first would empty the map on self-assignment.
  if (this != &other) {
    entries.clear();
    entries = other.entries;
  }
  return *this;
}

UserTypeExtensionMap::~UserTypeExtensionMap() = default;

}  // namespace ServiceConstants
