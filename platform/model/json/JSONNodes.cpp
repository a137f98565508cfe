// JSON objects and arrays: ordered members, typed reads with found flags, shared children.
#include "platform/model/json/JSONNodes.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "platform/com/ObjectHelpers.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"

namespace json_detail {
namespace {

// Callers that don't care whether the value was there may pass a null found.
void SetFound(VARIANT_BOOL* found, bool f) {
  if (found) *found = f ? VARIANT_TRUE : VARIANT_FALSE;
}

// Only a JSON boolean counts; the number 1 or the text "true" is not found, and out keeps what it
// held.
bool AsBool(const Value& v, VARIANT_BOOL* out) {
  if (v.type != kovoJSONTypeBoolean) return false;
  *out = v.b ? VARIANT_TRUE : VARIANT_FALSE;
  return true;
}

// The double bounds are -2^63 and 2^63. The lower one fits a LONGLONG and is let in; the upper one
// is one past the largest LONGLONG and is kept out, so the cast can't overflow. 96.5, NaN and
// infinity are refused with out untouched.
bool AsInt64(const Value& v, LONGLONG* out) {
  if (v.type == kovoJSONTypeInteger) {
    *out = v.i;
    return true;
  }
  // Writers that keep every number as a double write 96 as 96.0; a whole value still counts.
  if (v.type == kovoJSONTypeDouble && std::isfinite(v.d) && std::trunc(v.d) == v.d && v.d >= -9223372036854775808.0 &&
      v.d < 9223372036854775808.0) {
    *out = static_cast<LONGLONG>(v.d);
    return true;
  }
  return false;
}

// The value goes through a 64-bit local first, so 2147483648 is reported as not found instead of
// being cut to 32 bits, and out isn't written.
bool AsLong(const Value& v, LONG* out) {
  LONGLONG x = 0;
  if (!AsInt64(v, &x) || x < std::numeric_limits<LONG>::min() || x > std::numeric_limits<LONG>::max()) return false;
  *out = static_cast<LONG>(x);
  return true;
}

// Integers are taken too, but past 2^53 they may round: 9007199254740993 reads as
// 9007199254740992.
bool AsDouble(const Value& v, double* out) {
  if (v.type == kovoJSONTypeDouble) {
    *out = v.d;
    return true;
  }
  if (v.type == kovoJSONTypeInteger) {
    *out = static_cast<double>(v.i);
    return true;
  }
  return false;
}

// Strings, objects and arrays: a JSON null is found and reads as null.
HRESULT AsString(const Value& v, BSTR* out, bool* ok) {
  *ok = false;
  if (v.type == kovoJSONTypeNull) {
    *out = nullptr;
    *ok = true;
    return S_OK;
  }
  // A member of another type is no error: the call succeeds and ok stays false.
  if (v.type != kovoJSONTypeString) return S_OK;
  // The length is passed along so that a text with a zero character inside is copied whole.
  BSTR b = SysAllocStringLen(v.s.data(), static_cast<UINT>(v.s.size()));
  if (!b) return E_OUTOFMEMORY;
  *out = b;
  *ok = true;
  return S_OK;
}

// The caller gets a reference of its own to the shared node, not a copy, and must release it.
bool AsObject(const Value& v, IJSONObject** out) {
  if (v.type == kovoJSONTypeNull) {
    *out = nullptr;
    return true;
  }
  if (v.type != kovoJSONTypeObject) return false;
  *out = v.o.Get();
  if (*out) (*out)->AddRef();
  return true;
}

bool AsArray(const Value& v, IJSONArray** out) {
  if (v.type == kovoJSONTypeNull) {
    *out = nullptr;
    return true;
  }
  if (v.type != kovoJSONTypeArray) return false;
  *out = v.a.Get();
  if (*out) (*out)->AddRef();
  return true;
}

Value MakeBool(VARIANT_BOOL b) {
  Value v;
  v.type = kovoJSONTypeBoolean;
  // Any nonzero input counts as true, so a caller's 1 is stored as true and reads back as
  // VARIANT_TRUE.
  v.b = b != VARIANT_FALSE;
  return v;
}
Value MakeInt(LONGLONG i) {
  Value v;
  v.type = kovoJSONTypeInteger;
  v.i = i;
  return v;
}
// A precision of -1 lets PrintDouble choose the shortest digits; 0 or more fixes the number of
// digits after the point.
Value MakeDouble(double d, int precision = -1) {
  Value v;
  v.type = kovoJSONTypeDouble;
  v.d = d;
  v.precision = precision;
  return v;
}
// A null pointer leaves the default value, a JSON null, while an empty text becomes an empty JSON
// string.
Value MakeString(const OLECHAR* s) {
  Value v;
  if (s) {
    v.type = kovoJSONTypeString;
    v.s = s;
  }
  return v;
}

// Whether `target` lies in the tree below (or is) `root`; walked without recursion so that a
// deep tree can't exhaust the stack, and with a visited set since children may be shared.
bool Reaches(IUnknown* root, const IUnknown* target) {
  std::vector<IUnknown*> todo{root};
  std::unordered_set<IUnknown*> seen;
  // Nodes are compared by their canonical IUnknown, so the same object reached through different
  // interface pointers counts as one.
  auto push = [&](const Value& v) {
    if (v.type == kovoJSONTypeObject && v.o) todo.push_back(v.o->Canonical());
    if (v.type == kovoJSONTypeArray && v.a) todo.push_back(v.a->Canonical());
  };
  while (!todo.empty()) {
    IUnknown* n = todo.back();
    todo.pop_back();
    if (n == target) return true;
    // A shared child is expanded once. Without this, 30 levels that each hold the next one twice
    // would mean about 2^30 visits.
    if (!seen.insert(n).second) continue;
    if (auto* o = dynamic_cast<JSONObjectImpl*>(n)) {
      for (const auto& m : o->members()) push(m.second);
    } else if (auto* a = dynamic_cast<JSONArrayImpl*>(n)) {
      for (const auto& e : a->items()) push(e);
    }
  }
  return false;
}

// The walk starts at the child and looks for self. If A already holds B, adding A to B finds B
// below A and is refused; adding A to itself is caught at the first node. A loop would keep its
// nodes' reference counts from ever reaching zero and would give the printer a tree without end.
HRESULT ChildValue(IUnknown* self, IJSONObject* obj, Value* out) {
  if (!obj) return S_OK;  // a null child is a JSON null
  JSONObjectImpl* impl = AsImpl(obj);
  // Another implementation of IJSONObject is refused, since a Value holds its child as a
  // JSONObjectImpl and the walk can only look inside the classes of this file.
  if (!impl) return E_INVALIDARG;
  if (Reaches(impl->Canonical(), self)) return E_INVALIDARG;
  out->type = kovoJSONTypeObject;
  out->o = impl;
  return S_OK;
}

// The array case keeps the same rule; the walk passes through objects and arrays alike, as a loop
// may run through both.
HRESULT ChildValue(IUnknown* self, IJSONArray* arr, Value* out) {
  if (!arr) return S_OK;
  JSONArrayImpl* impl = AsImpl(arr);
  if (!impl) return E_INVALIDARG;
  if (Reaches(impl->Canonical(), self)) return E_INVALIDARG;
  out->type = kovoJSONTypeArray;
  out->a = impl;
  return S_OK;
}

// The text is made by the UTF-8 printer and then widened, so BSTR and UTF-8 callers get the same
// JSON. A failed print returns before text is written.
HRESULT TextOf(IUnknown* node, BSTR* text) {
  if (!text) return E_POINTER;
  std::string utf8;
  HRESULT hr = json::ToUtf8(node, &utf8);
  if (FAILED(hr)) return hr;
  return OutText(Utf8ToUtf16(utf8), text);
}

bool ValidPrecision(LONG p) { return p >= 0 && p <= 17; }

// A typed read of a member or element v (null when there is none).
template <class T, bool (*As)(const Value&, T*)>
HRESULT Read(const Value* v, T* value, VARIANT_BOOL* found) {
  // A null value pointer fails before found is touched. A missing member or a wrong type is S_OK
  // with found false, and value keeps the caller's preset.
  if (!value) return E_POINTER;
  SetFound(found, v && As(*v, value));
  return S_OK;
}

// Kept apart from Read because copying a text can run out of memory. Found is cleared first and
// set from ok at the end, so a failed copy also reads as not found.
HRESULT ReadString(const Value* v, BSTR* value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  SetFound(found, false);
  if (!v) return S_OK;
  bool ok = false;
  HRESULT hr = AsString(*v, value, &ok);
  SetFound(found, ok);
  return hr;
}

// Parses text whose top value must be of kind want into v, recording the reason of a failure
// for json::LastParseError and, when given, the reader.
bool ParseTop(std::string_view utf8, kovoJSONType want, IJSONReader* reader, Value* v) {
  // An empty reason is the mark of success, so ParseKind has to leave a text whenever it fails.
  // The reason is passed on after a success too, which replaces the one from an earlier failure.
  std::u16string error;
  ParseKind(utf8, want, v, &error);
  if (reader) SetReaderError(reader, error);
  SetLastParseError(error);
  return error.empty();
}

// The text must not be null; the ParseString methods check that before they come here.
bool ParseText(const OLECHAR* text, kovoJSONType want, Value* v) {
  return ParseTop(Utf16ToUtf8(text), want, nullptr, v);
}

bool ParseReader(IJSONReader* reader, kovoJSONType want, Value* v) {
  // This is a view and not a copy, so the text behind it has to stay unchanged until the parse is
  // done.
  std::string_view utf8;
  return ReaderText(reader, &utf8) && ParseTop(utf8, want, reader, v);
}

}  // namespace

// Gives null both for a null pointer and for an object of another implementation; callers that
// treat null as a JSON null must test for it beforehand, as ChildValue does.
JSONObjectImpl* AsImpl(IJSONObject* p) { return p ? dynamic_cast<JSONObjectImpl*>(p) : nullptr; }
JSONArrayImpl* AsImpl(IJSONArray* p) { return p ? dynamic_cast<JSONArrayImpl*>(p) : nullptr; }

// ---- JSONObjectImpl ----

size_t JSONObjectImpl::Position(std::u16string_view key) const {
  // Small objects have no index and are scanned. Either way the member count is the answer for a
  // key that isn't there.
  if (slots_.empty()) {
    for (size_t i = 0; i < members_.size(); ++i)
      if (members_[i].first == key) return i;
    return members_.size();
  }
  // The table size is a power of two, so the mask takes the place of a modulo.
  const size_t mask = slots_.size() - 1;
  // Linear probing: a key sits at its hash slot or in the run of used slots after it, so the first
  // empty slot proves it absent. The loop ends because IndexAdd and Reindex keep the table at most
  // half full.
  for (size_t s = std::hash<std::u16string_view>{}(key) & mask;; s = (s + 1) & mask) {
    // A slot holds the member's position plus one, which leaves 0 to mean empty: member 0 is
    // stored as 1.
    const uint32_t p = slots_[s];
    if (p == 0) return members_.size();
    if (members_[p - 1].first == key) return p - 1;
  }
}

// Runs after the member was appended, since the size tests count it. The key must be new: the
// probe takes the first empty slot and compares no keys.
void JSONObjectImpl::IndexAdd(size_t position) {
  if (members_.size() < kIndexFrom) return;
  if (slots_.empty() || members_.size() * 2 > slots_.size()) {
    Reindex();
    return;
  }
  const size_t mask = slots_.size() - 1;
  size_t s = std::hash<std::u16string_view>{}(members_[position].first) & mask;
  while (slots_[s] != 0) s = (s + 1) & mask;
  slots_[s] = static_cast<uint32_t>(position + 1);
}

// Builds the index from nothing. The size is the first power of two from 64 up that is at least
// four times the member count: an index built at 100 members gets 512 slots and is next rebuilt by
// an add at member 257, when 514 exceeds 512. Below kIndexFrom the table stays empty and Position
// scans.
void JSONObjectImpl::Reindex() {
  slots_.clear();
  if (members_.size() < kIndexFrom) return;
  size_t size = 64;
  while (size < members_.size() * 4) size *= 2;
  slots_.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t i = 0; i < members_.size(); ++i) {
    size_t s = std::hash<std::u16string_view>{}(members_[i].first) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<uint32_t>(i + 1);
  }
}

// The pointer leads into members_ and is good only until the next add, removal or parse.
const Value* JSONObjectImpl::Find(std::u16string_view key) const {
  const size_t p = Position(key);
  return p < members_.size() ? &members_[p].second : nullptr;
}

// A null key matches nothing, so reads with one report not found, whereas the adding methods
// refuse it.
const Value* JSONObjectImpl::Find(const OLECHAR* key) const { return key ? Find(std::u16string_view(key)) : nullptr; }

void JSONObjectImpl::Put(std::u16string key, Value v) {
  const size_t p = Position(key);
  if (p < members_.size()) {
    // Key and position stay the same, so member order and index need no change.
    members_[p].second = std::move(v);
    return;
  }
  members_.emplace_back(std::move(key), std::move(v));
  IndexAdd(members_.size() - 1);
}

HRESULT JSONObjectImpl::Put(const OLECHAR* key, Value v) {
  if (!key) return E_INVALIDARG;
  Put(std::u16string(key), std::move(v));
  return S_OK;
}

// The slots hold positions in members_, so the two have to move together. A moved-from container
// may hold anything, hence the explicit clears that leave the source a valid empty object.
void JSONObjectImpl::TakeMembers(JSONObjectImpl& from) {
  members_ = std::move(from.members_);
  slots_ = std::move(from.slots_);
  from.members_.clear();
  from.slots_.clear();
}

HRESULT JSONObjectImpl::TryGetValueAsBoolean(const OLECHAR* key, VARIANT_BOOL* value, VARIANT_BOOL* found) {
  return Read<VARIANT_BOOL, AsBool>(Find(key), value, found);
}

HRESULT JSONObjectImpl::TryGetValueAsLong(const OLECHAR* key, LONG* value, VARIANT_BOOL* found) {
  return Read<LONG, AsLong>(Find(key), value, found);
}

HRESULT JSONObjectImpl::TryGetValueAsLongLong(const OLECHAR* key, LONGLONG* value, VARIANT_BOOL* found) {
  return Read<LONGLONG, AsInt64>(Find(key), value, found);
}

HRESULT JSONObjectImpl::TryGetValueAsDouble(const OLECHAR* key, double* value, VARIANT_BOOL* found) {
  return Read<double, AsDouble>(Find(key), value, found);
}

HRESULT JSONObjectImpl::TryGetValueAsString(const OLECHAR* key, BSTR* value, VARIANT_BOOL* found) {
  return ReadString(Find(key), value, found);
}

HRESULT JSONObjectImpl::TryGetValueAsObject(const OLECHAR* key, IJSONObject** value, VARIANT_BOOL* found) {
  return Read<IJSONObject*, AsObject>(Find(key), value, found);
}

HRESULT JSONObjectImpl::TryGetValueAsArray(const OLECHAR* key, IJSONArray** value, VARIANT_BOOL* found) {
  return Read<IJSONArray*, AsArray>(Find(key), value, found);
}

// A member that holds a JSON null exists as well; only a missing key gives false.
HRESULT JSONObjectImpl::DoesMemberExist(const OLECHAR* key, VARIANT_BOOL* exists) {
  return OutBool(Find(key) != nullptr, exists);
}

HRESULT JSONObjectImpl::GetMemberType(const OLECHAR* key, LONG* type) {
  if (!type) return E_POINTER;
  const Value* v = Find(key);
  if (!v) return E_INVALIDARG;
  *type = v->type;
  return S_OK;
}

HRESULT JSONObjectImpl::get_MemberCount(LONG* count) { return OutCount(members_, count); }

HRESULT JSONObjectImpl::GetMemberName(LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  if (index < 0 || static_cast<size_t>(index) >= members_.size()) return E_INVALIDARG;
  return OutText(members_[static_cast<size_t>(index)].first, name);
}

HRESULT JSONObjectImpl::GetMemberAt(LONG index, BSTR* name, VARIANT* value) {
  if (index < 0 || static_cast<size_t>(index) >= members_.size()) return E_INVALIDARG;
  const auto& m = members_[static_cast<size_t>(index)];
  // The value is built in a local and handed over last, so a failure leaves the caller's VARIANT
  // untouched.
  VARIANT v;
  VariantInit(&v);
  const Value& x = m.second;
  switch (x.type) {
    case kovoJSONTypeNull: v.vt = VT_NULL; break;
    case kovoJSONTypeBoolean:
      v.vt = VT_BOOL;
      v.boolVal = x.b ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case kovoJSONTypeInteger:
      // The variant type depends on the number and not on how it was added: 2147483647 comes as
      // VT_I4, 2147483648 as VT_I8.
      if (x.i >= INT32_MIN && x.i <= INT32_MAX) {
        v.vt = VT_I4;
        v.lVal = static_cast<LONG>(x.i);
      } else {
        v.vt = VT_I8;
        v.llVal = x.i;
      }
      break;
    case kovoJSONTypeDouble:
      v.vt = VT_R8;
      v.dblVal = x.d;
      break;
    case kovoJSONTypeString:
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocStringLen(x.s.data(), static_cast<UINT>(x.s.size()));
      if (!v.bstrVal) return E_OUTOFMEMORY;
      break;
    case kovoJSONTypeObject:
      v.vt = VT_UNKNOWN;
      v.punkVal = x.o ? static_cast<IUnknown*>(static_cast<IJSONObject*>(x.o.Get())) : nullptr;
      // The variant owns this reference; VariantClear releases it, here or at the caller.
      if (v.punkVal) v.punkVal->AddRef();
      break;
    case kovoJSONTypeArray:
      v.vt = VT_UNKNOWN;
      v.punkVal = x.a ? static_cast<IUnknown*>(static_cast<IJSONArray*>(x.a.Get())) : nullptr;
      if (v.punkVal) v.punkVal->AddRef();
      break;
  }
  if (name) {
    *name = SysAllocStringLen(m.first.data(), static_cast<UINT>(m.first.size()));
    if (!*name) {
      // By now v may own a text or a reference, which would leak without this.
      VariantClear(&v);
      return E_OUTOFMEMORY;
    }
  }
  if (value) {
    *value = v;  // an out-parameter: what it held before is not freed
  } else {
    // The caller wants only the name, so the copied text or the added reference is given back.
    VariantClear(&v);
  }
  return S_OK;
}

HRESULT JSONObjectImpl::AddBoolean(const OLECHAR* key, VARIANT_BOOL value) { return Put(key, MakeBool(value)); }
HRESULT JSONObjectImpl::AddLong(const OLECHAR* key, LONG value) { return Put(key, MakeInt(value)); }
HRESULT JSONObjectImpl::AddLongLong(const OLECHAR* key, LONGLONG value) { return Put(key, MakeInt(value)); }
HRESULT JSONObjectImpl::AddDouble(const OLECHAR* key, double value) { return Put(key, MakeDouble(value)); }
HRESULT JSONObjectImpl::AddDoubleEx(const OLECHAR* key, double value, LONG precision) {
  // This also keeps out -1, which MakeDouble uses for the shortest form.
  if (!ValidPrecision(precision)) return E_INVALIDARG;
  return Put(key, MakeDouble(value, precision));
}
HRESULT JSONObjectImpl::AddString(const OLECHAR* key, const OLECHAR* value) { return Put(key, MakeString(value)); }
HRESULT JSONObjectImpl::AddNull(const OLECHAR* key) { return Put(key, Value()); }

HRESULT JSONObjectImpl::AddJSONObject(const OLECHAR* key, IJSONObject* value) {
  if (!key) return E_INVALIDARG;
  Value v;
  // Checked before Put, so a refused child leaves the members as they were. The check walks the
  // child's whole tree, so adding a large subtree costs time in proportion to its size.
  HRESULT hr = ChildValue(Canonical(), value, &v);
  if (FAILED(hr)) return hr;
  return Put(key, std::move(v));
}

HRESULT JSONObjectImpl::AddJSONArray(const OLECHAR* key, IJSONArray* value) {
  if (!key) return E_INVALIDARG;
  Value v;
  HRESULT hr = ChildValue(Canonical(), value, &v);
  if (FAILED(hr)) return hr;
  return Put(key, std::move(v));
}

// Needs no loop check, because a new object has nothing below it. The parent and the caller each
// end up with one reference, so the child can be filled after it was added. An existing member of
// that name is replaced.
HRESULT JSONObjectImpl::CreateMemberObject(const OLECHAR* key, IJSONObject** child) {
  if (!child) return E_POINTER;
  *child = nullptr;
  if (!key) return E_INVALIDARG;
  ComPtr<JSONObjectImpl> c = MakeComObject<JSONObjectImpl>();
  if (!c) return E_OUTOFMEMORY;
  Value v;
  v.type = kovoJSONTypeObject;
  v.o = c;
  HRESULT hr = Put(key, std::move(v));
  if (FAILED(hr)) return hr;
  *child = c.Get();
  (*child)->AddRef();
  return S_OK;
}

HRESULT JSONObjectImpl::RemoveMember(const OLECHAR* key) {
  if (!key) return E_INVALIDARG;
  const size_t p = Position(key);
  if (p == members_.size()) return S_FALSE;
  // The members after it move up one place; the index follows (as linear as the erase).
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(p));
  // Clearing a single slot would not do: later positions have shifted, and a gap in a probe run
  // would hide the keys behind it.
  Reindex();
  return S_OK;
}

HRESULT JSONObjectImpl::RemoveAll() {
  members_.clear();
  // Slots left behind would point past the end of the emptied members_, and Position would read
  // there.
  slots_.clear();
  return S_OK;
}

HRESULT JSONObjectImpl::ToJSONString(BSTR* text) { return TextOf(Canonical(), text); }

HRESULT JSONObjectImpl::ParseString(const OLECHAR* text) {
  if (!text) return E_POINTER;
  // The text is parsed into a separate object, and its members are taken over only on success;
  // that is what keeps the old content after malformed text.
  Value v;
  if (!ParseText(text, kovoJSONTypeObject, &v)) return E_INVALIDARG;
  TakeMembers(*v.o);
  return S_OK;
}

HRESULT JSONObjectImpl::ParseJSON(IJSONReader* reader) {
  if (!reader) return E_POINTER;
  Value v;
  // As in ParseString, but a failed parse also leaves its reason on the reader.
  if (!ParseReader(reader, kovoJSONTypeObject, &v)) return E_INVALIDARG;
  TakeMembers(*v.o);
  return S_OK;
}

// ---- JSONArrayImpl ----

const Value* JSONArrayImpl::At(LONG index) const {
  // Null stands for an index outside the array, which the typed reads turn into not found and
  // GetValueType and Remove into E_INVALIDARG.
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
  return &items_[static_cast<size_t>(index)];
}

HRESULT JSONArrayImpl::Append(Value v) {
  items_.push_back(std::move(v));
  return S_OK;
}

HRESULT JSONArrayImpl::get_Count(LONG* count) { return OutCount(items_, count); }

// False doesn't prove that there is an element: an index outside the array gives it too.
HRESULT JSONArrayImpl::IsValueNull(LONG index, VARIANT_BOOL* isNull) {
  const Value* v = At(index);
  return OutBool(v && v->type == kovoJSONTypeNull, isNull);
}

HRESULT JSONArrayImpl::GetValueType(LONG index, LONG* type) {
  if (!type) return E_POINTER;
  const Value* v = At(index);
  if (!v) return E_INVALIDARG;
  *type = v->type;
  return S_OK;
}

HRESULT JSONArrayImpl::TryGetValueAsBoolean(LONG index, VARIANT_BOOL* value, VARIANT_BOOL* found) {
  return Read<VARIANT_BOOL, AsBool>(At(index), value, found);
}

HRESULT JSONArrayImpl::TryGetValueAsLong(LONG index, LONG* value, VARIANT_BOOL* found) {
  return Read<LONG, AsLong>(At(index), value, found);
}

HRESULT JSONArrayImpl::TryGetValueAsDouble(LONG index, double* value, VARIANT_BOOL* found) {
  return Read<double, AsDouble>(At(index), value, found);
}

HRESULT JSONArrayImpl::TryGetValueAsString(LONG index, BSTR* value, VARIANT_BOOL* found) {
  return ReadString(At(index), value, found);
}

HRESULT JSONArrayImpl::TryGetValueAsObject(LONG index, IJSONObject** value, VARIANT_BOOL* found) {
  return Read<IJSONObject*, AsObject>(At(index), value, found);
}

HRESULT JSONArrayImpl::TryGetValueAsArray(LONG index, IJSONArray** value, VARIANT_BOOL* found) {
  return Read<IJSONArray*, AsArray>(At(index), value, found);
}

HRESULT JSONArrayImpl::AddBoolean(VARIANT_BOOL value) { return Append(MakeBool(value)); }
HRESULT JSONArrayImpl::AddLong(LONG value) { return Append(MakeInt(value)); }
HRESULT JSONArrayImpl::AddLongLong(LONGLONG value) { return Append(MakeInt(value)); }
HRESULT JSONArrayImpl::AddDouble(double value) { return Append(MakeDouble(value)); }
HRESULT JSONArrayImpl::AddString(const OLECHAR* value) { return Append(MakeString(value)); }
HRESULT JSONArrayImpl::AddNull() { return Append(Value()); }

HRESULT JSONArrayImpl::AddJSONObject(IJSONObject* value) {
  Value v;
  // An array can loop as well: adding an object that holds this array somewhere below it is
  // refused. A null value appends a JSON null.
  HRESULT hr = ChildValue(Canonical(), value, &v);
  if (FAILED(hr)) return hr;
  return Append(std::move(v));
}

HRESULT JSONArrayImpl::AddJSONArray(IJSONArray* value) {
  Value v;
  HRESULT hr = ChildValue(Canonical(), value, &v);
  if (FAILED(hr)) return hr;
  return Append(std::move(v));
}

HRESULT JSONArrayImpl::Remove(LONG index) {
  // Tests both bounds before the iterator arithmetic. Later elements move down by one, so a caller
  // that removes several should go from the highest index to the lowest.
  if (!At(index)) return E_INVALIDARG;
  items_.erase(items_.begin() + index);
  return S_OK;
}

HRESULT JSONArrayImpl::RemoveAll() {
  items_.clear();
  return S_OK;
}

HRESULT JSONArrayImpl::ToJSONString(BSTR* text) { return TextOf(Canonical(), text); }

HRESULT JSONArrayImpl::ParseString(const OLECHAR* text) {
  if (!text) return E_POINTER;
  Value v;
  if (!ParseText(text, kovoJSONTypeArray, &v)) return E_INVALIDARG;
  // The parsed array is held only by v, so its elements can be moved out. Unlike an object's
  // members, they have no index to bring along.
  items_ = std::move(v.a->items());
  return S_OK;
}

HRESULT JSONArrayImpl::ParseJSON(IJSONReader* reader) {
  if (!reader) return E_POINTER;
  Value v;
  if (!ParseReader(reader, kovoJSONTypeArray, &v)) return E_INVALIDARG;
  items_ = std::move(v.a->items());
  return S_OK;
}

// ---- printing ----

void PrintString(std::u16string_view s, std::string& out) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    char16_t c = s[i];
    if (c >= 0x80) {
      // A run of non-ASCII text goes through the one UTF-16 -> UTF-8 conversion (lone
      // surrogates become U+FFFD there).
      size_t j = i;
      while (j < s.size() && s[j] >= 0x80) ++j;
      // Converting the whole run at once keeps surrogate pairs together: the two units of U+1F600
      // become one four-byte sequence.
      out += Utf16ToUtf8(s.substr(i, j - i));
      i = j;
      continue;
    }
    switch (c) {
      case u'"': out += "\\\""; break;
      case u'\\': out += "\\\\"; break;
      case u'\b': out += "\\b"; break;
      case u'\f': out += "\\f"; break;
      case u'\n': out += "\\n"; break;
      case u'\r': out += "\\r"; break;
      case u'\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void PrintDouble(double d, int precision, std::string& out) {
  if (!std::isfinite(d)) {
    out += "null";  // JSON has no NaN or infinity
    return;
  }
  // The longest fixed form has a sign, 309 digits, the point and 17 more digits, 328 characters in
  // all, so to_chars can't run out of room and its error code isn't tested.
  char buf[400];
  std::to_chars_result r;
  if (precision >= 0) {
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, precision);
  } else {
    // The shortest digits that read back as the same double: 0.1 prints as 0.1, and 96 as 96
    // before the fraction is added below.
    r = std::to_chars(buf, buf + sizeof buf, d);
  }
  std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  // The test that follows turns 96 into 96.0 but leaves 1e+30 alone, as the exponent already marks
  // a double. An explicit precision of 0 asks for no fraction, so 95.7 then prints as 96.
  out += text;
  // Keep a double a double when it is read back.
  if (precision != 0 && text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

// The depth counts the containers around v. The top one is at 0 and one at depth 256 is refused,
// so 256 nested containers print and a 257th fails; plain values add no level. After false, out
// holds a half-written text that the caller must discard.
bool PrintValue(const Value& v, std::string& out, int depth) {
  switch (v.type) {
    case kovoJSONTypeNull: out += "null"; return true;
    case kovoJSONTypeBoolean: out += v.b ? "true" : "false"; return true;
    case kovoJSONTypeInteger: out += std::to_string(v.i); return true;
    case kovoJSONTypeDouble: PrintDouble(v.d, v.precision, out); return true;
    case kovoJSONTypeString: PrintString(v.s, out); return true;
    case kovoJSONTypeObject: {
      if (!v.o) {
        out += "null";
        return true;
      }
      if (depth >= kJSONMaxDepth) return false;
      out += '{';
      bool first = true;
      for (const auto& m : v.o->members()) {
        if (!first) out += ',';
        first = false;
        // Names are escaped like values, since a key may hold quotes or control characters.
        PrintString(m.first, out);
        out += ':';
        if (!PrintValue(m.second, out, depth + 1)) return false;
      }
      out += '}';
      return true;
    }
    case kovoJSONTypeArray: {
      if (!v.a) {
        out += "null";
        return true;
      }
      if (depth >= kJSONMaxDepth) return false;
      out += '[';
      bool first = true;
      for (const auto& e : v.a->items()) {
        if (!first) out += ',';
        first = false;
        if (!PrintValue(e, out, depth + 1)) return false;
      }
      out += ']';
      return true;
    }
  }
  return false;
}

}  // namespace json_detail

namespace json {
using namespace json_detail;

HRESULT ToUtf8(IUnknown* node, std::string* out) {
  if (!out) return E_POINTER;
  Value v;
  if (!WrapNode(node, &v)) return E_INVALIDARG;
  // Printing goes to a local text, so out changes only when the whole tree was printed.
  std::string text;
  if (!PrintValue(v, text, 0)) return E_FAIL;
  *out = std::move(text);
  return S_OK;
}

}  // namespace json

QZ_REGISTER_CLASS(json_detail::JSONObjectImpl, CLSID_JSONObject, u"kovoSystem.JSONObject");
QZ_REGISTER_CLASS(json_detail::JSONArrayImpl, CLSID_JSONArray, u"kovoSystem.JSONArray");
