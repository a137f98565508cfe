#include "platform/model/spatialref/ProjContext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace spatialref {
namespace {

// Bounded: a thread that meets many references drops its caches and starts again.
constexpr size_t kMaxCached = 64;

// ---- what a context may open -----------------------------------------------------------------
// Reference texts come from description files, and PROJ opens the grid and init files that the
// objects built from them name. So each context gets a file API that opens only regular files
// whose real path lies below one of PROJ's search paths, read only: no file elsewhere, no link
// out of those folders, no fifo or device (opened without blocking, then refused).

std::string RealPath(const char* path) {
  if (!path || !*path) return std::string();
  char buffer[PATH_MAX];
  return ::realpath(path, buffer) ? std::string(buffer) : std::string();
}

struct DataFolders {
  std::vector<std::string> roots;  // real paths, each ending in "/"

  explicit DataFolders(PJ_CONTEXT* ctx) {
    std::string list;
    {
      // proj_info fills static storage.
      static std::mutex infoMutex;
      std::lock_guard<std::mutex> lock(infoMutex);
      const PJ_INFO info = proj_info();
      if (info.searchpath) list = info.searchpath;
    }
    if (const char* user = proj_context_get_user_writable_directory(ctx, 0)) list += std::string(":") + user;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      const std::string folder = RealPath(list.substr(start, end - start).c_str());
      if (!folder.empty()) roots.push_back(folder.back() == '/' ? folder : folder + "/");
      start = end + 1;
    }
  }

  // The real path of a regular file below a root, or empty.
  std::string Allowed(const char* name) const {
    const std::string real = RealPath(name);
    if (real.empty()) return real;
    for (const std::string& root : roots)
      if (real.compare(0, root.size(), root) == 0) return real;
    return std::string();
  }
};

struct DataFile {
  int fd;
  unsigned long long pos;
};

PROJ_FILE_HANDLE* DataOpen(PJ_CONTEXT*, const char* name, PROJ_OPEN_ACCESS access, void* user) {
  if (access != PROJ_OPEN_ACCESS_READ_ONLY) return nullptr;
  const std::string real = static_cast<const DataFolders*>(user)->Allowed(name);
  if (real.empty()) return nullptr;
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return reinterpret_cast<PROJ_FILE_HANDLE*>(new DataFile{fd, 0});
}

size_t DataRead(PJ_CONTEXT*, PROJ_FILE_HANDLE* h, void* buffer, size_t size, void*) {
  auto* f = reinterpret_cast<DataFile*>(h);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(f->fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(f->pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  f->pos += done;
  return done;
}

size_t DataWrite(PJ_CONTEXT*, PROJ_FILE_HANDLE*, const void*, size_t, void*) { return 0; }

int DataSeek(PJ_CONTEXT*, PROJ_FILE_HANDLE* h, long long offset, int whence, void*) {
  auto* f = reinterpret_cast<DataFile*>(h);
  long long base = 0;
  if (whence == SEEK_CUR) {
    base = static_cast<long long>(f->pos);
  } else if (whence == SEEK_END) {
    struct stat st {};
    if (::fstat(f->fd, &st) != 0) return 0;
    base = st.st_size;
  } else if (whence != SEEK_SET) {
    return 0;
  }
  if (offset < 0 ? base < -offset : base > LLONG_MAX - offset) return 0;
  f->pos = static_cast<unsigned long long>(base + offset);
  return 1;
}

unsigned long long DataTell(PJ_CONTEXT*, PROJ_FILE_HANDLE* h, void*) { return reinterpret_cast<DataFile*>(h)->pos; }

void DataClose(PJ_CONTEXT*, PROJ_FILE_HANDLE* h, void*) {
  auto* f = reinterpret_cast<DataFile*>(h);
  ::close(f->fd);
  delete f;
}

int DataExists(PJ_CONTEXT*, const char* name, void* user) {
  const std::string real = static_cast<const DataFolders*>(user)->Allowed(name);
  struct stat st {};
  return !real.empty() && ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Nothing is made, removed or renamed: without network access PROJ has no cache to keep.
int DataRefuse(PJ_CONTEXT*, const char*, void*) { return 0; }
int DataRefuseRename(PJ_CONTEXT*, const char*, const char*, void*) { return 0; }

const PROJ_FILE_API kDataFileApi = {1,         DataOpen,   DataRead,   DataWrite,  DataSeek,        DataTell,
                                    DataClose, DataExists, DataRefuse, DataRefuse, DataRefuseRename};

// ---- file names in outside text ------------------------------------------------------------

// PROJ-string parameters whose values are file names (grid lists, init files, models).
constexpr std::string_view kFileKeys[] = {"init", "nadgrids", "geoidgrids", "grids",  "file",
                                          "model", "xy_grids", "z_grids",    "catalog"};

// A name PROJ can only look up in its search paths.
bool BareName(std::string_view v) {
  if (v.empty() || v.front() == '.' || v.front() == '~') return false;
  for (char c : v)
    if (c == '/' || c == '\\' || c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

bool IsKey(std::string_view k) {
  if (k.empty() || !(std::isalpha(static_cast<unsigned char>(k.front())) || k.front() == '_')) return false;
  for (char c : k)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Whether a text read as a PROJ string names a file by more than a bare name. PROJ drops the
// spaces around "=" and "," and accepts keys without "+", so the text is read the same way.
bool ProjStringNamesFile(std::string_view text) {
  std::string s;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
      const bool besideJoin = (j < text.size() && (text[j] == '=' || text[j] == ',')) ||
                              (!s.empty() && (s.back() == '=' || s.back() == ','));
      if (!besideJoin) s += ' ';
      i = j - 1;
    } else {
      s += c;
    }
  }
  std::vector<std::pair<std::string_view, std::string_view>> params;
  bool projString = false;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find(' ', start);
    if (end == std::string::npos) end = s.size();
    std::string_view token(s.data() + start, end - start);
    start = end + 1;
    while (!token.empty() && token.front() == '+') token.remove_prefix(1);
    const size_t eq = token.find('=');
    if (eq == std::string_view::npos || !IsKey(token.substr(0, eq))) continue;
    params.emplace_back(token.substr(0, eq), token.substr(eq + 1));
    projString = projString || EqualNoCase(params.back().first, "proj");
  }
  for (const auto& [key, value] : params) {
    bool fileKey = false;
    for (std::string_view k : kFileKeys) fileKey = fileKey || EqualNoCase(key, k);
    if (!fileKey) {
      // In a PROJ string a path is refused in any parameter, whatever PROJ may read as a file.
      if (projString && (value.find('/') != std::string_view::npos || (!value.empty() && value.front() == '~')))
        return true;
      continue;
    }
    size_t from = 0;
    while (from <= value.size()) {
      size_t comma = value.find(',', from);
      if (comma == std::string_view::npos) comma = value.size();
      std::string_view entry = value.substr(from, comma - from);
      if (!entry.empty() && entry.front() == '@') entry.remove_prefix(1);
      if (!BareName(entry)) return true;
      from = comma + 1;
    }
  }
  return false;
}

struct ThreadState {
  PJ_CONTEXT* ctx = nullptr;
  std::unique_ptr<DataFolders> folders;  // the file API's rule; outlives the context
  std::map<std::string, PjPtr> crs;
  std::map<std::pair<std::string, std::string>, PjPtr> transforms;

  ThreadState() {
    ctx = proj_context_create();
    if (!ctx) return;
    proj_log_level(ctx, PJ_LOG_NONE);
    proj_context_set_enable_network(ctx, 0);
    folders = std::make_unique<DataFolders>(ctx);
    if (!proj_context_set_fileapi(ctx, &kDataFileApi, folders.get())) {
      // A context that would open any file is not handed out.
      proj_context_destroy(ctx);
      ctx = nullptr;
    }
  }
  ~ThreadState() {
    // Objects go before the context that owns them.
    transforms.clear();
    crs.clear();
    if (ctx) proj_context_destroy(ctx);
  }
};

ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

}  // namespace

PJ_CONTEXT* ThreadContext() { return State().ctx; }

bool WktNamesOutsideFile(const std::string& wkt) {
  // Keywords of the open brackets, and how many values each has seen.
  std::vector<std::pair<std::string, int>> nodes;
  std::string word;
  for (size_t i = 0; i < wkt.size(); ++i) {
    const char c = wkt[i];
    if (c == '"') {
      std::string text;
      for (++i; i < wkt.size(); ++i) {
        if (wkt[i] == '"') {
          if (i + 1 < wkt.size() && wkt[i + 1] == '"') {
            text += '"';
            ++i;
            continue;
          }
          break;
        }
        text += wkt[i];
      }
      if (ProjStringNamesFile(text)) return true;
      if (!nodes.empty() && EqualNoCase(nodes.back().first, "PARAMETERFILE") && nodes.back().second == 1 &&
          !BareName(text))
        return true;
      word.clear();
    } else if (c == '[' || c == '(') {
      nodes.emplace_back(word, 0);
      word.clear();
    } else if (c == ']' || c == ')') {
      if (!nodes.empty()) nodes.pop_back();
      word.clear();
    } else if (c == ',') {
      if (!nodes.empty()) ++nodes.back().second;
      word.clear();
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += c;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      word.clear();
    }
  }
  return false;
}

PJ* CachedCrs(const std::string& wkt) {
  ThreadState& s = State();
  if (!s.ctx || wkt.empty()) return nullptr;
  auto it = s.crs.find(wkt);
  if (it != s.crs.end()) return it->second.get();
  if (s.crs.size() >= kMaxCached) {
    s.transforms.clear();
    s.crs.clear();
  }
  PJ* pj = proj_create_from_wkt(s.ctx, wkt.c_str(), nullptr, nullptr, nullptr);
  if (!pj) return nullptr;
  return s.crs.emplace(wkt, PjPtr(pj)).first->second.get();
}

std::pair<PJ*, PJ*> CachedCrsPair(const std::string& a, const std::string& b) {
  ThreadState& s = State();
  // Room for both first, so that the second lookup cannot drop the first one's object.
  if (s.crs.size() + 2 > kMaxCached) {
    s.transforms.clear();
    s.crs.clear();
  }
  PJ* pa = CachedCrs(a);
  PJ* pb = CachedCrs(b);
  return {pa, pb};
}

PJ* CachedTransform(const std::string& fromWkt, const std::string& toWkt) {
  ThreadState& s = State();
  auto key = std::make_pair(fromWkt, toWkt);
  auto it = s.transforms.find(key);
  if (it != s.transforms.end()) return it->second.get();
  auto [from, to] = CachedCrsPair(fromWkt, toWkt);
  if (!from || !to) return nullptr;
  if (s.transforms.size() >= kMaxCached) s.transforms.clear();
  PjPtr op(proj_create_crs_to_crs_from_pj(s.ctx, from, to, nullptr, nullptr));
  if (!op) return nullptr;
  PjPtr norm(proj_normalize_for_visualization(s.ctx, op.get()));
  if (!norm) return nullptr;
  return s.transforms.emplace(std::move(key), std::move(norm)).first->second.get();
}

}  // namespace spatialref
