#include "tessik/ScaleList.h"

#include "platform/com/ComPtr.h"

HRESULT ExtractConvertAndSortScalesFromLODInfos(ILODInfos* levels, BaseArray<double>& scales, double d1, double d2) {
  if (!levels) return E_POINTER;
  LONG n = 0;
  if (FAILED(levels->get_Count(&n))) n = 0;
  const double ratio = d2 / d1;
  const int32_t first = scales.count;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<ILODInfo> lod;
    double scale = 0;
    if (FAILED(levels->get_Element(i, &lod)) || !lod || FAILED(lod->get_Scale(&scale))) continue;
    scales.Add(scale * ratio);
  }
  // Exchange passes over this call's entries: a later entry that is strictly greater moves up,
  // equal ones never change places.
  for (int32_t i = first; i + 1 < scales.count; ++i)
    for (int32_t j = i + 1; j < scales.count; ++j)
      if (scales.elements[j] > scales.elements[i]) std::swap(scales.elements[i], scales.elements[j]);
  return S_OK;
}
