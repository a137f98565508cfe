// Scale updates of a map cache: the new scales merged into the levels, the level folders of every
// layer folder removed, renumbered and made to match, the level list and description rewritten.
//
// The merge and the new level list are made in memory first, so bad input changes nothing. On
// disk the renumbered folders first move aside to "<level>Temp" (a failure moves back what moved
// and ends the update before anything is deleted), then the removed levels' folders go, then the
// aside folders move to their new names. Moves never replace: a leftover aside folder, or a
// target that cannot be cleared, fails the update with the tiles still in their aside folder.
#include <algorithm>
#include <cmath>
#include <vector>

#include "cachestore/CacheFileNames.h"
#include "cooker/CookerFolders.h"
#include "platform/basekit/File.h"
#include "platform/win/FileApi.h"
#include "tessik/BasicMapCooker.h"
#include "tessik/CacheNaming.h"
#include "tessik/MapUtilities.h"

namespace names = CacheUtils::names;
using cooker_folders::Join;

namespace {

constexpr LONG kScaleNoticeCode = 10005;
constexpr LONG kMissingFolderCode = 10006;
constexpr double kNearPercent = 2;

String LevelFolder(const String& layerFolder, LONG id) {
  String name;
  CacheUtils::GenerateLevelSubDirName(id, name);
  return Join(layerFolder, name.view());
}

bool MoveWithoutReplace(const String& from, const String& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}

// One level folder of one layer folder on its way to its new name; `aside` is empty when the
// level had no folder there.
struct LevelMove {
  String source;
  String aside;
  String target;
};

struct Renumbering {
  LONG from;
  LONG to;
};

// The registered layer folders, when all exist; the first missing one is logged.
bool ExistingLayerFolders(const cooker_parts::FolderNames& registered, std::vector<String>* folders) {
  for (int32_t i = 0; i < registered.count; ++i) {
    const String folder = registered.elements[i] ? *registered.elements[i] : String();
    if (!File::IsDirectory(folder)) {
      AddMessageToGavrinServerLog(1, kMissingFolderCode,
                                  String::Format(u"Map Cache Layer Directory: %s does not exist.", folder.c_str()));
      return false;
    }
    folders->push_back(folder);
  }
  return true;
}

// Moves every existing source folder aside. False when one cannot move, after moving back the
// ones already moved (a folder that cannot move back stays aside, with its tiles).
bool MoveAside(const std::vector<String>& layers, const std::vector<Renumbering>& renames,
               std::vector<LevelMove>* moves) {
  for (const String& layer : layers) {
    for (const Renumbering& r : renames) {
      LevelMove m{LevelFolder(layer, r.from), String(), LevelFolder(layer, r.to)};
      if (File::Exists(m.source)) {
        m.aside = m.source + names::kLevelAsideSuffix;
        if (!MoveWithoutReplace(m.source, m.aside)) {
          for (auto it = moves->rbegin(); it != moves->rend(); ++it)
            if (!it->aside.IsEmpty()) MoveWithoutReplace(it->aside, it->source);
          moves->clear();
          return false;
        }
      }
      moves->push_back(std::move(m));
    }
  }
  return true;
}

// Clears each target of a stale folder and moves the aside folder in. False when any aside folder
// stays where it is.
bool MoveIn(const std::vector<LevelMove>& moves) {
  bool all = true;
  for (const LevelMove& m : moves) {
    if (File::Exists(m.target)) File::DeleteDirectory(m.target);
    if (!m.aside.IsEmpty() && !MoveWithoutReplace(m.aside, m.target)) all = false;
  }
  return all;
}

void DeleteLevels(const std::vector<String>& layers, const std::vector<LONG>& ids) {
  for (const String& layer : layers)
    for (LONG id : ids) File::DeleteDirectory(LevelFolder(layer, id));
}

// Deletes a stale folder at the name first, so the level starts empty.
void CreateLevels(const std::vector<String>& layers, const std::vector<LONG>& ids) {
  for (const String& layer : layers) {
    for (LONG id : ids) {
      const String folder = LevelFolder(layer, id);
      if (File::Exists(folder)) File::DeleteDirectory(folder);
      CreateDirectoryW(folder.c_str(), nullptr);
    }
  }
}

struct Entry {
  double resolution;
  double scale;
};

}  // namespace

bool BasicMapCooker::RemoveCacheLevelDirectories(LONG count, const LONG* levelIds) {
  std::vector<String> layers;
  if (!ExistingLayerFolders(m_layerCacheNames, &layers)) return false;
  DeleteLevels(layers, std::vector<LONG>(levelIds, levelIds + std::max<LONG>(count, 0)));
  return true;
}

bool BasicMapCooker::CreateCacheLevelDirectories(LONG count, const LONG* levelIds) {
  std::vector<String> layers;
  if (!ExistingLayerFolders(m_layerCacheNames, &layers)) return false;
  CreateLevels(layers, std::vector<LONG>(levelIds, levelIds + std::max<LONG>(count, 0)));
  return true;
}

bool BasicMapCooker::RenameCacheLevelDirectories(LONG count, const LONG* fromIds, const LONG* toIds) {
  std::vector<String> layers;
  if (!ExistingLayerFolders(m_layerCacheNames, &layers)) return false;
  std::vector<Renumbering> renames;
  for (LONG i = 0; i < count; ++i) renames.push_back({fromIds[i], toIds[i]});
  std::vector<LevelMove> moves;
  return MoveAside(layers, renames, &moves) && MoveIn(moves);
}

HRESULT BasicMapCooker::UpdateMapServerCacheScales(IDoubleArray* scales) {
  if (!scales) return E_INVALIDARG;
  if (!m_tileCacheInfo) return E_FAIL;
  try {
    ComPtr<ISpatialReference> sr;
    m_tileCacheInfo->get_SpatialReference(&sr);
    double dpi = 0;
    if (auto precise = ComPtr<ITileCacheInfo2>::QueryFrom(m_tileCacheInfo)) {
      precise->get_Dpi(&dpi);
    } else {
      LONG whole = 0;
      m_tileCacheInfo->get_Dpi(&whole);
      dpi = whole;
    }
    double factor = -1.0;
    if (FAILED(ScaleToMapConversion(sr, dpi, &factor))) return E_FAIL;
    ComPtr<ILODInfos> lods;
    HRESULT hr = m_tileCacheInfo->get_LODInfos(&lods);
    if (FAILED(hr)) return hr;
    LONG added = 0;
    if (FAILED(scales->get_Count(&added)) || added < 1 || m_numLevels < 1) return E_FAIL;

    std::vector<Entry> incoming;
    for (LONG i = 0; i < added; ++i) {
      double scale = 0;
      if (FAILED(hr = scales->get_Element(i, &scale))) return hr;
      const double resolution = scale * factor;
      if (!(scale > 0) || !std::isfinite(scale) || !(resolution > 0) || !std::isfinite(resolution)) return E_INVALIDARG;
      incoming.push_back({resolution, scale});
    }
    struct Current {
      LONG id;
      double resolution;
      double scale;
    };
    std::vector<Current> current;
    for (LONG i = 0; i < m_numLevels && i < kMaxLevels; ++i) {
      double scale = 0;
      ComPtr<ILODInfo> lod;
      if (lods && SUCCEEDED(lods->get_Element(i, &lod)) && lod) lod->get_Scale(&scale);
      current.push_back({m_levelIds[i], m_resolutions[i], scale});
    }

    // The merge, with its notices kept until the update is known to go ahead.
    std::vector<String> notices;
    auto notice = [&](const OLECHAR* format, double a, double b) {
      notices.push_back(String::Format(format, a, kNearPercent, b));
    };
    auto nearIn = [](const std::vector<Entry>& list, double resolution) {
      return std::find_if(list.begin(), list.end(),
                          [&](const Entry& e) { return CanTreatResolutionsAsEqual(resolution, e.resolution); });
    };
    std::vector<Entry> merged;
    std::vector<LONG> removed;
    for (const Current& c : current) {
      auto match = nearIn(incoming, c.resolution);
      if (match == incoming.end()) {
        removed.push_back(c.id);
        continue;
      }
      if (match->scale != c.scale)
        notice(u"New scale: %f is within %f percent of an existing Scale: %f. Keeping the existing scale and not "
               u"adding new scale to map tile caching schema.",
               match->scale, c.scale);
      auto kept = nearIn(merged, c.resolution);
      if (kept != merged.end()) {
        if (kept->scale != c.scale)
          notice(u"New scale: %f is within %f percent of an existing Scale: %f in net scale table. Keeping the existing "
                 u"scale and not adding new scale to map tile caching schema.",
                 kept->scale, c.scale);
        continue;
      }
      merged.push_back({c.resolution, c.scale});
    }
    for (const Entry& e : incoming) {
      auto kept = nearIn(merged, e.resolution);
      if (kept != merged.end()) {
        if (kept->scale != e.scale)
          notice(u"New scale: %f is within %f percent of an existing Scale : %f in net scales. Igonoring the new scale.",
                 e.scale, kept->scale);
        continue;
      }
      merged.push_back(e);
    }
    if (merged.size() > static_cast<size_t>(kMaxLevels)) return E_INVALIDARG;
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Entry& a, const Entry& b) { return a.resolution > b.resolution; });

    std::vector<Renumbering> renames;
    std::vector<LONG> created;
    for (size_t j = 0; j < merged.size(); ++j) {
      const LONG id = static_cast<LONG>(j);
      auto same = std::find_if(current.begin(), current.end(),
                               [&](const Current& c) { return c.resolution == merged[j].resolution; });
      if (same == current.end()) {
        created.push_back(id);
      } else if (same->id != id) {
        renames.push_back({same->id, id});
      }
    }
    ComPtr<ILODInfos> levels;
    if (FAILED(hr = CreateObject(kLODInfosClass, &levels))) return hr;
    for (size_t j = 0; j < merged.size(); ++j) {
      ComPtr<ILODInfo> lod;
      if (FAILED(hr = CreateObject(kLODInfoClass, &lod)) || FAILED(hr = lod->put_LevelID(static_cast<LONG>(j))) ||
          FAILED(hr = lod->put_Resolution(merged[j].resolution)) || FAILED(hr = lod->put_Scale(merged[j].scale)) ||
          FAILED(hr = levels->Add(lod)))
        return hr;
    }
    std::vector<String> layers;
    if (!ExistingLayerFolders(m_layerCacheNames, &layers)) return E_FAIL;
    for (const String& text : notices) AddMessageToGavrinServerLog(2, kScaleNoticeCode, text);

    std::vector<LevelMove> moves;
    if (!MoveAside(layers, renames, &moves)) return E_FAIL;
    DeleteLevels(layers, removed);
    if (!MoveIn(moves)) return E_FAIL;
    CreateLevels(layers, created);

    m_numLevels = static_cast<LONG>(merged.size());
    for (LONG i = 0; i < kMaxLevels; ++i) {
      const bool used = i < m_numLevels;
      m_levelIds[i] = used ? i : -1;
      m_resolutions[i] = used ? merged[static_cast<size_t>(i)].resolution : -1.0;
    }
    if (lods) lods->RemoveAll();
    if (FAILED(hr = m_tileCacheInfo->put_LODInfos(levels))) return hr;
    return WriteInfo(Join(m_path, names::kConfXml), m_tileCacheInfo, m_tileImageInfo, m_cacheStorageInfo,
                     m_cacheDatasetInfo);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
