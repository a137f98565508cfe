/*
 * Answers registry reads from two maps keyed by hive and folded path: values set by tests, which
 * are looked at first, and values parsed from the settings file. A query turns its handle into
 * such a key, folds the value name and searches the maps, all under the one mutex of a
 * process-wide store. The file is parsed on the first open, query or path request. An opened key
 * carries a hive and a path but no values, so it stays usable across a reload. CRegKey sits on
 * top, turning byte counts into characters and unexpected types into errors.
 */
#include "platform/win/Registry.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "platform/win/Utf.h"
#include "platform/win/WinError.h"

// Allocated by RegOpenKeyExW and freed by RegCloseKey. The predefined hive handles are plain
// numbers and must never be dereferenced as this type.
struct HKEY__ {
  int hive;
  std::u16string path;  // normalised: folded case, single "\" between parts, none at the ends
};

namespace {

struct Value {
  DWORD type = REG_NONE;
  std::u16string text;
  DWORD dword = 0;
  bool removed = false;  // test layer only: hides the file's value
};

using KeyId = std::pair<int, std::u16string>;
using Values = std::map<std::u16string, Value>;

// The mutex guards every other member. Reloading replaces only `file`; `test` and `open` survive
// it.
struct Store {
  std::mutex mutex;
  bool loaded = false;
  std::string filePath;
  std::map<KeyId, Values> file;
  std::map<KeyId, Values> test;
  std::set<HKEY> open;
};

Store& TheStore() {
  static Store* s = new Store;  // used by loggers during static destruction
  return *s;
}

std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = FoldCase(c);
  return out;
}

// Separators are dropped at the start and collapsed when repeated, and trailing ones are cut:
// "/A//B/" becomes "A\B", then folded. File sections, test values and opened keys must all pass
// through here, or their map keys would not match.
std::u16string NormalisePath(std::u16string_view p) {
  std::u16string out;
  for (char16_t c : p) {
    if (c == u'/') c = u'\\';
    if (c == u'\\' && (out.empty() || out.back() == u'\\')) continue;
    out += FoldCase(c);
  }
  while (!out.empty() && out.back() == u'\\') out.pop_back();
  return out;
}

// Looks at the handle's numeric value alone and gives 0, 1 or 2, the same numbers HiveFromName
// gives; -1 for any other handle.
int PredefinedHive(HKEY key) {
  auto v = reinterpret_cast<uintptr_t>(key);
  if (v >= 0x80000000u && v <= 0x80000002u) return static_cast<int>(v - 0x80000000u);
  return -1;
}

std::optional<int> HiveFromName(std::u16string_view name) {
  if (EqualsNoCase(name, u"HKEY_CLASSES_ROOT") || EqualsNoCase(name, u"HKCR")) return 0;
  if (EqualsNoCase(name, u"HKEY_CURRENT_USER") || EqualsNoCase(name, u"HKCU")) return 1;
  if (EqualsNoCase(name, u"HKEY_LOCAL_MACHINE") || EqualsNoCase(name, u"HKLM")) return 2;
  return std::nullopt;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A quoted text with \" and \\ escapes; nothing may follow the closing quote.
std::optional<std::string> Unquote(const std::string& s) {
  if (s.size() < 2 || s.front() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    // A backslash before any other character is kept as it is, so "C:\new" needs no doubling. A
    // final backslash does: in "C:\dir\" the last quote counts as escaped and the text has no end.
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) {
      out += s[++i];
    } else if (c == '"') {
      if (i + 1 != s.size()) return std::nullopt;
      return out;
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

std::optional<Value> ParseValue(const std::string& raw) {
  Value v;
  if (raw.size() >= 6 && strncasecmp(raw.c_str(), "dword:", 6) == 0) {
    std::string n = Trim(raw.substr(6));
    int base = 10;
    if (n.size() > 2 && n[0] == '0' && (n[1] == 'x' || n[1] == 'X')) {
      base = 16;
      n = n.substr(2);
    }
    // Ten characters are enough for 4294967295, and even ten hex digits stay below 2^40, so the
    // sum cannot overflow 64 bits before the range check. A bare "0x" stays decimal and fails on
    // the "x".
    if (n.empty() || n.size() > 10) return std::nullopt;
    uint64_t x = 0;
    for (char c : n) {
      int d = (c >= '0' && c <= '9')                 ? c - '0'
              : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                     : -1;
      if (d < 0) return std::nullopt;
      x = x * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    if (x > 0xFFFFFFFFull) return std::nullopt;
    v.type = REG_DWORD;
    v.dword = static_cast<DWORD>(x);
    return v;
  }
  v.type = REG_SZ;
  if (!raw.empty() && raw.front() == '"') {
    auto q = Unquote(raw);
    if (!q) return std::nullopt;
    v.text = Utf8ToUtf16(*q);
  } else {
    // Without quotes nothing is unescaped; backslashes and inner quotes stay in the text.
    v.text = Utf8ToUtf16(raw);
  }
  return v;
}

// An empty variable counts as unset, and a relative XDG_CONFIG_HOME is passed over in favour of
// HOME. Empty when no variable gives a place.
std::string FindSettingsFile() {
  if (const char* f = std::getenv("TESSIK_SETTINGS_FILE"); f && *f) return f;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return std::string(x) + "/tessik/settings.ini";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/tessik/settings.ini";
  return std::string();
}

constexpr std::streamoff kMaxSettingsBytes = 4 << 20;

// Caller holds the lock. `loaded` is set before the file is opened, so a missing or rejected file
// is not tried again by each query, only by ReloadSettings.
void LoadFile(Store& s) {
  s.file.clear();
  s.filePath = FindSettingsFile();
  s.loaded = true;
  if (s.filePath.empty()) return;
  std::ifstream in(s.filePath, std::ios::binary);
  if (!in) return;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // A failed tellg gives -1 and lands here too, before the size is used for the allocation.
  if (size <= 0 || size > kMaxSettingsBytes) return;
  in.seekg(0);
  std::string data(static_cast<size_t>(size), '\0');
  in.read(data.data(), size);
  if (!in) return;
  // Left in place, the byte order mark would hide the "[" of a first-line section and its values
  // would be skipped.
  if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) data.erase(0, 3);
  std::istringstream lines(data);
  std::string line;
  std::optional<KeyId> section;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      // Forget the previous section first, so that the values below a malformed header or an
      // unknown hive are skipped instead of landing in the key above.
      section.reset();
      if (line.back() != ']') continue;
      std::u16string name = Utf8ToUtf16(line.substr(1, line.size() - 2));
      size_t slash = name.find_first_of(u"\\/");
      auto hive = HiveFromName(std::u16string_view(name).substr(0, slash));
      if (!hive) continue;
      // The part kept still starts with its separator, which NormalisePath drops. A header with
      // just a hive name gives the empty path, the hive itself.
      section = KeyId{*hive, slash == std::u16string::npos ? std::u16string() : NormalisePath(name.substr(slash))};
      s.file[*section];  // the key exists even with no values
      continue;
    }
    if (!section) continue;
    // The first "=" splits the line, so a value may contain more of them but a name cannot, even
    // in quotes.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = Trim(line.substr(0, eq));
    if (!name.empty() && name.front() == '"') {
      auto q = Unquote(name);
      if (!q) continue;
      name = *q;
    }
    if (name.empty()) continue;
    auto v = ParseValue(Trim(line.substr(eq + 1)));
    if (!v) continue;
    // A repeated name takes the later value, and a section that appears twice is merged.
    s.file[*section][Fold(Utf8ToUtf16(name))] = *v;
  }
}

void EnsureLoaded(Store& s) {
  if (!s.loaded) LoadFile(s);
}

bool KeyExists(const Store& s, const KeyId& id) {
  if (id.second.empty()) return true;  // a hive itself
  std::u16string prefix = id.second + u"\\";
  for (const auto* layer : {&s.file, &s.test}) {
    if (layer->count(id)) return true;
    // Keys are sorted by hive and then path, so the first entry not below the prefix is a subkey
    // if there is one. The backslash in the prefix keeps "a\bc" from passing as a child of "a\b".
    auto it = layer->lower_bound(KeyId{id.first, prefix});
    if (it != layer->end() && it->first.first == id.first && it->first.second.compare(0, prefix.size(), prefix) == 0)
      return true;
  }
  return false;
}

// Caller holds the lock. Null when the value is missing (or hidden by a test).
const Value* Find(const Store& s, const KeyId& id, const std::u16string& foldedName) {
  // The layers merge value by value: a test value hides only its namesake in the file. A removed
  // entry ends the search, since going on would find the file's value. The pointer returned is
  // into the store and is good only while the lock is held.
  for (const auto* layer : {&s.test, &s.file}) {
    auto k = layer->find(id);
    if (k == layer->end()) continue;
    auto v = k->second.find(foldedName);
    if (v == k->second.end()) continue;
    return v->second.removed ? nullptr : &v->second;
  }
  return nullptr;
}

bool ResolveKey(const Store& s, HKEY key, KeyId* out) {
  int hive = PredefinedHive(key);
  if (hive >= 0) {
    *out = KeyId{hive, std::u16string()};
    return true;
  }
  // Membership in `open` is checked before the handle is dereferenced, so a closed or made-up one
  // is refused without touching its memory.
  if (!key || !s.open.count(key)) return false;
  *out = KeyId{key->hive, key->path};
  return true;
}

// Handles other than the three hives are ignored without an error. The entry also makes its key
// exist for RegOpenKeyExW, even when it only hides a value.
void SetTest(HKEY hive, const OLECHAR* keyPath, const OLECHAR* name, Value v) {
  int h = PredefinedHive(hive);
  if (h < 0) return;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.test[KeyId{h, NormalisePath(keyPath ? keyPath : u"")}][Fold(name ? name : u"")] = std::move(v);
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  constexpr REGSAM kWriteRights = 0x0002 | 0x0004 | 0x0020 | 0x00010000 | 0x00040000 | 0x00080000 | 0x40000000;
  // KEY_READ (0x20019) has no bit in common with the mask and passes.
  if (access & kWriteRights) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  EnsureLoaded(s);
  KeyId id;
  if (!ResolveKey(s, key, &id)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  std::u16string sub = NormalisePath(subKey ? subKey : u"");
  // A null or empty subkey opens the same key again under a new handle, which needs its own close.
  if (!sub.empty()) id.second = id.second.empty() ? sub : id.second + u"\\" + sub;
  if (!KeyExists(s, id)) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  HKEY h = new HKEY__{id.first, id.second};
  s.open.insert(h);
  *result = h;
  return static_cast<LSTATUS>(ERROR_SUCCESS);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataBytes) {
  if (reserved || (data && !dataBytes)) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  EnsureLoaded(s);
  KeyId id;
  if (!ResolveKey(s, key, &id)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  const Value* v = Find(s, id, Fold(valueName ? valueName : u""));
  if (!v) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  if (type) *type = v->type;
  const void* src = v->type == REG_DWORD ? static_cast<const void*>(&v->dword) : static_cast<const void*>(v->text.c_str());
  // Text is counted with its terminator: "ab" needs (2 + 1) * 2 = 6 bytes.
  DWORD need = v->type == REG_DWORD ? 4u : static_cast<DWORD>((v->text.size() + 1) * sizeof(char16_t));
  if (!dataBytes) return static_cast<LSTATUS>(ERROR_SUCCESS);
  if (!data) {
    *dataBytes = need;
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  }
  if (*dataBytes < need) {
    *dataBytes = need;
    return ERROR_MORE_DATA;
  }
  // `src` points into the store, so the copy has to be done before the lock is released.
  std::memcpy(data, src, need);
  *dataBytes = need;
  return static_cast<LSTATUS>(ERROR_SUCCESS);
}

LSTATUS RegCloseKey(HKEY key) {
  if (PredefinedHive(key) >= 0) return static_cast<LSTATUS>(ERROR_SUCCESS);
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Erasing first makes a second close of the same handle an error instead of a double delete.
  if (!key || !s.open.erase(key)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  delete key;
  return static_cast<LSTATUS>(ERROR_SUCCESS);
}

LSTATUS CRegKey::Open(HKEY parent, LPCWSTR keyName, REGSAM access) {
  HKEY h = nullptr;
  LSTATUS rc = RegOpenKeyExW(parent, keyName, 0, access, &h);
  if (rc == static_cast<LSTATUS>(ERROR_SUCCESS)) {
    // The old key is closed only once the new one is open: a failed open keeps it, and `parent`
    // may be this object's own m_hKey.
    Close();
    m_hKey = h;
  }
  return rc;
}

LSTATUS CRegKey::Close() {
  if (!m_hKey) return static_cast<LSTATUS>(ERROR_SUCCESS);
  LSTATUS rc = RegCloseKey(m_hKey);
  m_hKey = nullptr;
  return rc;
}

LSTATUS CRegKey::QueryStringValue(LPCWSTR valueName, LPWSTR value, ULONG* chars) {
  if (!chars) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  DWORD type = REG_NONE;
  DWORD bytes = 0;
  LSTATUS rc = RegQueryValueExW(m_hKey, valueName, nullptr, &type, nullptr, &bytes);
  if (rc != static_cast<LSTATUS>(ERROR_SUCCESS)) return rc;
  if (type != REG_SZ) return ERROR_INVALID_DATA;
  ULONG need = bytes / sizeof(char16_t);
  if (!value || *chars < need) {
    *chars = need;
    return value ? ERROR_MORE_DATA : static_cast<LSTATUS>(ERROR_SUCCESS);
  }
  // Offers the whole buffer, not the size found above; the lock was released in between, and the
  // second query checks the size again.
  bytes = *chars * static_cast<DWORD>(sizeof(char16_t));
  rc = RegQueryValueExW(m_hKey, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  *chars = bytes / sizeof(char16_t);
  return rc;
}

LSTATUS CRegKey::QueryDWORDValue(LPCWSTR valueName, DWORD& value) {
  DWORD type = REG_NONE;
  DWORD v = 0;
  DWORD bytes = sizeof v;
  LSTATUS rc = RegQueryValueExW(m_hKey, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&v), &bytes);
  // A longer text overflows the four bytes and gives ERROR_MORE_DATA, while a one-character text
  // fits exactly ("5" and its terminator) and is caught by its type. `value` is written only on
  // success.
  if (rc == ERROR_MORE_DATA || (rc == static_cast<LSTATUS>(ERROR_SUCCESS) && type != REG_DWORD))
    return ERROR_INVALID_DATA;
  if (rc == static_cast<LSTATUS>(ERROR_SUCCESS)) value = v;
  return rc;
}

namespace platform {
// Open handles keep their paths and read the new values; a key that has gone gives
// ERROR_FILE_NOT_FOUND on the next query.
void ReloadSettings() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  LoadFile(s);
}

std::u16string SettingsFilePath() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  EnsureLoaded(s);
  return Utf8ToUtf16(s.filePath);
}

void SetRegistryStringForTest(HKEY hive, const OLECHAR* keyPath, const OLECHAR* name, const OLECHAR* value) {
  Value v;
  v.type = REG_SZ;
  v.text = value ? value : u"";
  SetTest(hive, keyPath, name, std::move(v));
}

void SetRegistryDwordForTest(HKEY hive, const OLECHAR* keyPath, const OLECHAR* name, DWORD value) {
  Value v;
  v.type = REG_DWORD;
  v.dword = value;
  SetTest(hive, keyPath, name, std::move(v));
}

void RemoveRegistryValueForTest(HKEY hive, const OLECHAR* keyPath, const OLECHAR* name) {
  Value v;
  v.removed = true;
  SetTest(hive, keyPath, name, std::move(v));
}

void ClearRegistryTestValues() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.test.clear();
}
}  // namespace platform
