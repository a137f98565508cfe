// Snapping resolutions and views to the cooker's levels.
#include <algorithm>
#include <cmath>

#include "tessik/BasicMapCooker.h"

namespace {
// NaN fails the first comparison, so NaN, infinity, zero and negative values are all refused.
bool PositiveFinite(double v) { return v > 0 && std::isfinite(v); }
}  // namespace

HRESULT BasicMapCooker::Snap(double resolution, LONG* level) {
  return Snap2(resolution, kovoRasterResamplingNearest, level);
}

// The index found by Snap is also used on the LOD list, so m_resolutions and that list must be in
// the same order. The answer is the level's ID, which may differ from its index.
HRESULT BasicMapCooker::Snap2(double resolution, kovoRasterResamplingHint hint, LONG* level) {
  if (!level) return E_POINTER;
  if (hint < 0 || hint > 4) return E_INVALIDARG;
  const LONG i = Snap(resolution, hint);
  if (i < 0) return E_FAIL;
  ComPtr<ILODInfos> lods;
  ComPtr<ILODInfo> lod;
  if (!m_tileCacheInfo || FAILED(m_tileCacheInfo->get_LODInfos(&lods)) || !lods) return E_FAIL;
  HRESULT hr = lods->get_Element(i, &lod);
  if (FAILED(hr)) return hr;
  return lod ? lod->get_LevelID(level) : E_FAIL;
}

HRESULT BasicMapCooker::GetResolution(LONG level, double* resolution) {
  if (!resolution) return E_POINTER;
  const LONG n = std::min(m_numLevels, kMaxLevels);
  for (LONG i = 0; i < n; ++i) {
    if (m_levelIds[i] == level) {
      *resolution = m_resolutions[i];
      return S_OK;
    }
  }
  return E_FAIL;
}

// Returns an index into m_resolutions, not a level ID, or -1. One pass finds the nearest level on
// each side, so the levels need no particular order.
LONG BasicMapCooker::Snap(double resolution, kovoRasterResamplingHint hint) {
  if (hint < 0 || hint > 4 || !PositiveFinite(resolution)) return -1;
  const LONG n = std::min(m_numLevels, kMaxLevels);
  LONG coarser = -1, finer = -1;
  for (LONG i = 0; i < n; ++i) {
    const double r = m_resolutions[i];
    if (std::fabs(r - resolution) / resolution < 1e-10) return i;
    if (r > resolution) {
      if (coarser < 0 || r < m_resolutions[coarser]) coarser = i;
    } else if (r > 0) {
      if (finer < 0 || r > m_resolutions[finer]) finer = i;
    }
  }
  // Beyond either end of the range the nearest level is taken; with no usable level at all this
  // gives -1.
  if (coarser < 0 || finer < 0) return coarser < 0 ? finer : coarser;
  const double rf = m_resolutions[finer], rc = m_resolutions[coarser];
  // With a threshold of 0.5, finer 10 and coarser 20, a resolution of 15 stays at 10 and 16 goes
  // to 20.
  return resolution - rf > (rc - rf) * s_Threshold[hint] ? coarser : finer;
}

HRESULT BasicMapCooker::Snap(LONG width, LONG height, double& xmin, double& ymin, double& xmax, double& ymax,
                             LONG& level, double& resolutionX, double& resolutionY) {
  if (width < 1 || height < 1) return E_INVALIDARG;
  resolutionX = (xmax - xmin) / width;
  resolutionY = (ymax - ymin) / height;
  const LONG i = Snap((resolutionX + resolutionY) / 2, kovoRasterResamplingBilinear);
  if (i < 0) return E_FAIL;
  level = m_levelIds[i];
  const double r = m_resolutions[i];
  resolutionX = resolutionY = r;
  const double cx = (xmin + xmax) / 2, cy = (ymin + ymax) / 2;
  const LONG halfWidth = width / 2, halfHeight = height / 2;
  // The centre moves onto the pixel grid counted from the origin. With r 10, origin 0, width 256
  // and centre 1234 it becomes 1230, so xmin is -50 and xmax 2510.
  xmin = std::floor((cx - m_originX) / r) * r + m_originX - halfWidth * r;
  ymax = m_originY - std::floor((m_originY - cy) / r) * r + halfHeight * r;
  xmax = xmin + width * r;
  ymin = ymax - height * r;
  return S_OK;
}

// The result is an index, and it is 0 even when there are no levels.
LONG BasicMapCooker::FinestResolution() {
  const LONG n = std::min(m_numLevels, kMaxLevels);
  LONG finest = 0;
  for (LONG i = 1; i < n; ++i)
    if (m_resolutions[i] < m_resolutions[finest]) finest = i;
  return finest;
}

double BasicMapCooker::Round(double value) { return std::floor(value + 0.5); }

// The 2 percent is taken of a, so the order matters: 100 accepts 98.01, but 98.01 does not accept
// 100.
bool BasicMapCooker::CanTreatResolutionsAsEqual(double a, double b) { return a == b || (b >= 0.98 * a && b <= 1.02 * a); }
