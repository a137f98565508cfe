/*
 * Maps class ids, and the case-folded ProgIDs that lead to them, to factories and creates objects
 * from them. Creation by ProgID resolves the id first and then takes the same path as creation by
 * id: forced failures, the class entry, the factory or the kept singleton, and last a query for
 * the wanted interface. One process-wide registry behind one mutex holds all of this state.
 */
#include "platform/com/ClassRegistry.h"

#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/win/Utf.h"

namespace {
struct Entry {
  ClassFactory factory;
  bool singleton = false;
  IUnknown* instance = nullptr;  // the singleton, once made; lives until the process ends
};

struct Registry {
  // Recursive because a singleton's factory runs with it held and may create further objects on
  // the same thread.
  std::recursive_mutex mutex;
  std::unordered_map<GUID, Entry, GuidHash> classes;
  std::map<std::u16string, GUID> progIds;  // keys folded to lower case
  std::unordered_map<GUID, HRESULT, GuidHash> failures;
};

Registry& TheRegistry() {
  static Registry* r = new Registry();  // never destroyed: objects may be created during exit
  return *r;
}

std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = FoldCase(c);
  return out;
}
}  // namespace

namespace com {
void RegisterClassFactory(const CLSID& clsid, const std::u16string& progId, ClassFactory factory, bool singleton) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  // Registering an id again replaces its factory and flag but keeps a singleton already made.
  Entry& e = r.classes[clsid];
  e.factory = std::move(factory);
  e.singleton = singleton;
  if (!progId.empty()) r.progIds[Fold(progId)] = clsid;
}

bool IsClassRegistered(const CLSID& clsid) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  return r.classes.count(clsid) != 0;
}

HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* out) {
  if (!progId || !out) return E_POINTER;
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  auto it = r.progIds.find(Fold(progId));
  if (it == r.progIds.end()) return CO_E_CLASSSTRING;
  *out = it->second;
  return S_OK;
}

void SetCreationFailure(const CLSID& clsid, HRESULT hr) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  if (SUCCEEDED(hr)) {
    r.failures.erase(clsid);
  } else {
    r.failures[clsid] = hr;
  }
}

void ClearCreationFailures() {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  r.failures.clear();
}
}  // namespace com

HRESULT QzCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD /*context*/, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  Registry& r = TheRegistry();
  ComPtr<IUnknown> unk;
  {
    std::unique_lock<std::recursive_mutex> lock(r.mutex);
    auto f = r.failures.find(clsid);
    // Checked before the class lookup, so a forced failure also applies to a singleton that
    // already exists.
    if (f != r.failures.end()) return f->second;
    auto it = r.classes.find(clsid);
    if (it == r.classes.end()) return REGDB_E_CLASSNOTREG;
    Entry& e = it->second;
    if (e.singleton) {
      if (!e.instance) {
        IUnknown* made = nullptr;
        // Runs under the lock, so two threads asking at once cannot each make an instance.
        HRESULT hr = e.factory(&made);
        if (FAILED(hr)) return hr;
        if (!made) return E_OUTOFMEMORY;
        e.instance = made;  // the registry keeps this reference
      }
      unk = e.instance;
    } else {
      // Copied because, once the lock is released, another registration may replace the entry's
      // factory.
      ClassFactory factory = e.factory;
      lock.unlock();  // a constructor may create other objects
      IUnknown* made = nullptr;
      HRESULT hr = factory(&made);
      if (FAILED(hr)) return hr;
      if (!made) return E_OUTOFMEMORY;
      // Takes over the factory's reference without adding one; unk releases it on return, even if
      // the query below fails.
      unk.Attach(made);
    }
  }
  return unk->QueryInterface(iid, out);
}

HRESULT QzCreateInstanceByProgID(const OLECHAR* progId, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CLSID clsid;
  HRESULT hr = com::CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) return hr;
  return QzCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, out);
}
