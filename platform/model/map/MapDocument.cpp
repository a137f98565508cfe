/*
 * Turns a JSON map service definition into a list of small read-only item objects and hands that
 * list out by index. Open builds the list in local variables and swaps it in under the mutex as
 * its last step, so a failed Open leaves the earlier definition in place. GetDefinition needs one
 * successful Open first, and gives each caller a new collection over a copy of the list.
 */
#include "platform/model/map/MapDocument.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/basekit/File.h"
#include "platform/basekit/String.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/json/JSON.h"
#include "platform/win/WinError.h"

namespace {

class DefinitionItem : public ComObject<IDefinitionItem> {
 public:
  explicit DefinitionItem(String type) : type_(std::move(type)) {}
  HRESULT get_Type(BSTR* type) override { return OutText(type_.view(), type); }

 private:
  String type_;
};

class DefinitionMap final : public ComObject<IDefinitionItem, IDefinitionMap> {
 public:
  explicit DefinitionMap(String name) : name_(std::move(name)) {}
  HRESULT get_Type(BSTR* type) override { return OutText(u"map", type); }
  HRESULT get_Name(BSTR* name) override { return OutText(name_.view(), name); }

 private:
  String name_;
};

// The vector is not changed after construction, so reads need no lock. It holds its own
// references, so the items outlive the document and a later Open.
class DefinitionItems final : public ComObject<IDefinitionItems> {
 public:
  explicit DefinitionItems(std::vector<ComPtr<IUnknown>> items) : items_(std::move(items)) {}
  HRESULT get_Count(LONG* count) override { return OutCount(items_, count); }
  HRESULT get_Item(LONG index, IUnknown** item) override { return OutElement(items_, index, item); }

 private:
  std::vector<ComPtr<IUnknown>> items_;
};

// A null object, a failed read and an absent key all give an empty string, so callers cannot tell
// them from empty text.
String Text(IJSONObject* o, const OLECHAR* key) {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!o || FAILED(o->TryGetValueAsString(key, &value, &found)) || !found) return String();
  return String(value.view());
}

class MapDocument final : public ComObject<IMapDocumentReader> {
 public:
  HRESULT Open(const OLECHAR* path, LONG mode) override {
    if (!path || !*path || mode != 0) return E_INVALIDARG;
    std::string bytes;
    HRESULT hr = File::ReadWhole(path, &bytes, kMapDocumentMaxBytes);
    if (FAILED(hr)) return hr;
    ComPtr<IJSONObject> root;
    if (FAILED(json::ParseObject(bytes, &root)) || !root || Text(root.Get(), u"type") != u"mapServiceDefinition")
      return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    ComPtr<IJSONArray> list;
    VARIANT_BOOL found = VARIANT_FALSE;
    // The result is not looked at: without an array here, list stays null, count stays 0 and the
    // document opens with no items.
    root->TryGetValueAsArray(u"items", &list, &found);
    std::vector<ComPtr<IUnknown>> items;
    LONG count = 0;
    if (list) list->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IJSONObject> entry;
      found = VARIANT_FALSE;
      list->TryGetValueAsObject(i, &entry, &found);
      // One entry that yields no object rejects the whole file, even when the entries before it
      // were good.
      if (!entry) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
      const String type = Text(entry.Get(), u"type");
      ComPtr<IDefinitionItem> item = type == u"map"
                                         ? MakeComObject<DefinitionMap, IDefinitionItem>(Text(entry.Get(), u"name"))
                                         : MakeComObject<DefinitionItem, IDefinitionItem>(type);
      if (!item) return E_OUTOFMEMORY;
      items.emplace_back(item.Get());
    }
    // Locked only for the swap, so reading and parsing a large file does not hold up GetDefinition
    // on another thread.
    std::lock_guard<std::mutex> lock(mutex_);
    items_ = std::move(items);
    open_ = true;
    return S_OK;
  }

  HRESULT GetDefinition(LONG kind, IUnknown** definition) override {
    if (!definition) return E_POINTER;
    *definition = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return E_UNEXPECTED;
    if (kind != kMapDocumentDefinitionItems) return S_FALSE;
    return OutNew(MakeComObject<DefinitionItems, IDefinitionItems>(items_), definition);
  }

 private:
  std::mutex mutex_;
  bool open_ = false;
  std::vector<ComPtr<IUnknown>> items_;
};

}  // namespace

QZ_REGISTER_CLASS(MapDocument, kMapDocumentClass, u"kovoCarto.MapDocument");
