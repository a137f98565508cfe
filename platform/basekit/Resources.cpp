// Module handles and string tables.
//
// A handle is the address of a record that lives until the process ends (base modules) or until
// FreeLibrary (localized catalogs). Base modules are found with dladdr, one record per loaded
// object. A localized catalog is a UTF-8 text file "<module base name>.<lang>.msg":
//
//   # comment
//   6627<TAB>Text with \t, \n and \\ escapes
//
// Lines without a numeric id, a tab, or with an id outside 0..4294967295 are skipped; the first
// line of an id wins. A localized entry is used only when its placeholders (printf conversions
// and "%n"/"%n!x!" markers, in order) are those of the base module's English entry.
#include "platform/basekit/Resources.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <unordered_map>

#include "platform/basekit/File.h"
#include "platform/win/LastError.h"
#include "platform/win/WinError.h"

namespace {

struct ModuleRecord {
  bool catalog = false;
  std::string path;  // UTF-8 file path
  // Base module: its compiled-in table.
  const StringTableEntry* entries = nullptr;
  size_t count = 0;
  // Catalog: its module and its entries.
  ModuleRecord* base = nullptr;
  std::unordered_map<UINT, std::u16string> texts;
};

struct Registry {
  std::shared_mutex mutex;
  std::map<const void*, ModuleRecord*> byBase;  // dli_fbase -> record (never freed)
  std::set<ModuleRecord*> catalogs;             // live catalogs
  std::set<ModuleRecord*> bases;
};

Registry& Modules() {
  static Registry* r = new Registry;  // outlives every static destructor that may log a message
  return *r;
}

// Caller holds the lock.
ModuleRecord* Lookup(Registry& r, HMODULE module) {
  auto* rec = static_cast<ModuleRecord*>(module);
  if (r.bases.count(rec) || r.catalogs.count(rec)) return rec;
  return nullptr;
}

const OLECHAR* FindInTable(const ModuleRecord* rec, UINT id) {
  for (size_t i = 0; i < rec->count; ++i)
    if (rec->entries[i].id == id) return rec->entries[i].text;
  return nullptr;
}

// The placeholders of a text, in order, as comparable tokens.
std::vector<std::u16string> Placeholders(std::u16string_view t) {
  std::vector<std::u16string> out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != u'%') continue;
    if (i + 1 >= t.size()) break;
    if (t[i + 1] == u'%') {
      ++i;
      continue;
    }
    if (t[i + 1] >= u'1' && t[i + 1] <= u'9') {
      size_t p = i + 1;
      std::u16string tok = u"m";
      int digits = 0;
      while (p < t.size() && t[p] >= u'0' && t[p] <= u'9' && digits < 2) {
        tok += t[p++];
        ++digits;
      }
      std::u16string conv = u"s";
      if (p < t.size() && t[p] == u'!') {
        size_t close = t.find(u'!', p + 1);
        if (close != std::u16string_view::npos) {
          conv = std::u16string(t.substr(p + 1, close - p - 1));
          p = close + 1;
        }
      }
      tok += u'!' + conv;
      out.push_back(tok);
      i = p - 1;
      continue;
    }
    // printf conversion: flags, width, precision, length, letter.
    size_t p = i + 1;
    while (p < t.size() && std::u16string_view(u"-+ #0").find(t[p]) != std::u16string_view::npos) ++p;
    while (p < t.size() && ((t[p] >= u'0' && t[p] <= u'9') || t[p] == u'*' || t[p] == u'.')) ++p;
    while (p < t.size() && std::u16string_view(u"hlLwI0123456789").find(t[p]) != std::u16string_view::npos) ++p;
    if (p < t.size() && std::u16string_view(u"diouxXcCsSpfFeEgGaAn").find(t[p]) != std::u16string_view::npos) {
      out.push_back(u"p" + std::u16string(t.substr(i + 1, p - i)));
      i = p;
    }
  }
  return out;
}

std::string LocaleName() { return platform::UserLanguageLocaleName(); }

// "de_DE.UTF-8@euro" -> {"de_DE", "de"}; none for "C" and "POSIX" or anything unsafe in a name.
std::vector<std::string> LanguageCandidates(std::string loc) {
  size_t cut = loc.find_first_of(".@");
  if (cut != std::string::npos) loc.resize(cut);
  std::vector<std::string> out;
  if (loc.empty() || loc == "C" || loc == "POSIX") return out;
  for (char c : loc) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return out;
  }
  out.push_back(loc);
  size_t us = loc.find_first_of("_-");
  if (us != std::string::npos && us > 0) out.push_back(loc.substr(0, us));
  return out;
}

std::u16string Unescape(std::string_view utf8) {
  std::string s;
  s.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    if (c == '\\' && i + 1 < utf8.size()) {
      char n = utf8[i + 1];
      if (n == 't') {
        s += '\t';
        ++i;
        continue;
      }
      if (n == 'n') {
        s += '\n';
        ++i;
        continue;
      }
      if (n == '\\') {
        s += '\\';
        ++i;
        continue;
      }
    }
    s += c;
  }
  return Utf8ToUtf16(s);
}

constexpr size_t kMaxCatalogBytes = 16 << 20;

bool ReadCatalog(const std::string& path, std::unordered_map<UINT, std::u16string>* texts) {
  std::string data;
  if (FAILED(File::ReadWhole(Utf8ToUtf16(path).c_str(), &data, kMaxCatalogBytes))) return false;
  if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) data.erase(0, 3);
  std::istringstream lines(data);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab > 10) continue;
    uint64_t id = 0;
    bool ok = true;
    for (size_t k = 0; k < tab; ++k) {
      if (line[k] < '0' || line[k] > '9') {
        ok = false;
        break;
      }
      id = id * 10 + static_cast<uint64_t>(line[k] - '0');
    }
    if (!ok || id > 0xFFFFFFFFull) continue;
    texts->emplace(static_cast<UINT>(id), Unescape(std::string_view(line).substr(tab + 1)));
  }
  return true;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

HMODULE GetModuleHandleForAddress(const void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info) || !info.dli_fbase) return nullptr;
  Registry& r = Modules();
  std::unique_lock<std::shared_mutex> lock(r.mutex);
  auto it = r.byBase.find(info.dli_fbase);
  if (it != r.byBase.end()) return it->second;
  auto* rec = new ModuleRecord;
  std::string path = info.dli_fname ? info.dli_fname : "";
  if (path.find('/') == std::string::npos) {
    // The main program reports the name it was started by; ask the kernel for its file.
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) path.assign(buf, static_cast<size_t>(n));
  } else if (char* real = realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  rec->path = path;
  r.byBase.emplace(info.dli_fbase, rec);
  r.bases.insert(rec);
  return rec;
}

String GetModuleFileName(HMODULE module) {
  Registry& r = Modules();
  std::shared_lock<std::shared_mutex> lock(r.mutex);
  ModuleRecord* rec = Lookup(r, module);
  return rec ? String::FromUtf8(rec->path) : String();
}

void RegisterStringTable(HMODULE module, const StringTableEntry* entries, size_t count) {
  Registry& r = Modules();
  std::unique_lock<std::shared_mutex> lock(r.mutex);
  ModuleRecord* rec = Lookup(r, module);
  if (!rec || rec->catalog) return;
  rec->entries = entries;
  rec->count = entries ? count : 0;
}

bool LoadStringResource(HMODULE module, UINT id, String* out) {
  if (!out) return false;
  out->Empty();
  Registry& r = Modules();
  std::shared_lock<std::shared_mutex> lock(r.mutex);
  ModuleRecord* rec = Lookup(r, module);
  if (!rec) return false;
  if (!rec->catalog) {
    const OLECHAR* t = FindInTable(rec, id);
    if (!t) return false;
    *out = t;
    return true;
  }
  const OLECHAR* english = FindInTable(rec->base, id);
  auto it = rec->texts.find(id);
  if (it != rec->texts.end() && english && Placeholders(it->second) == Placeholders(english)) {
    *out = String(it->second);
    return true;
  }
  if (!english) return false;
  *out = english;
  return true;
}

String::String(UINT id, HMODULE module) { LoadStringResource(module, id, this); }

void DisableThreadLibraryCalls(HMODULE) {}

BOOL FreeLibrary(HMODULE module) {
  Registry& r = Modules();
  std::unique_lock<std::shared_mutex> lock(r.mutex);
  auto* rec = static_cast<ModuleRecord*>(module);
  if (r.catalogs.erase(rec)) {
    delete rec;
    return TRUE;
  }
  // Base modules stay loaded for the life of the process.
  if (rec && r.bases.count(rec)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

namespace KOVOLocale {
HMODULE LoadLocalizedRes(HMODULE module) {
  std::string modulePath;
  ModuleRecord* base = nullptr;
  {
    Registry& r = Modules();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    base = Lookup(r, module);
    if (!base || base->catalog) return nullptr;
    modulePath = base->path;
  }
  std::vector<std::string> langs = LanguageCandidates(LocaleName());
  if (langs.empty() || modulePath.empty()) return nullptr;
  const char* dirEnv = std::getenv("TESSIK_LOCALE_DIR");
  std::string dir = dirEnv && *dirEnv ? dirEnv : DirName(modulePath) + "/locale";
  std::string name = BaseName(modulePath);
  for (const std::string& lang : langs) {
    std::string path = dir + "/" + name + "." + lang + ".msg";
    auto* rec = new ModuleRecord;
    if (!ReadCatalog(path, &rec->texts)) {
      delete rec;
      continue;
    }
    rec->catalog = true;
    rec->path = path;
    rec->base = base;
    Registry& r = Modules();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    r.catalogs.insert(rec);
    return rec;
  }
  return nullptr;
}

LCID GetLocale() { return GetUserDefaultLCID(); }

bool IsRightToLeft() {
  std::string name = LocaleName();
  const size_t cut = name.find_first_of("_.@-");
  if (cut != std::string::npos) name.resize(cut);
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* rtl : {"ar", "arc", "ckb", "dv", "fa", "he", "iw", "ks", "ps", "sd", "syr", "ug", "ur", "yi"})
    if (name == rtl) return true;
  return false;
}
}  // namespace KOVOLocale
