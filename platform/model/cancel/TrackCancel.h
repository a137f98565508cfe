#pragma once
// Cancel trackers: a long operation polls `Continue` between steps; another thread may call
// `Cancel` at any time. The tracker holds one flag, read and written atomically.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"

QZ_INTERFACE(ITrackCancel, IUnknown, "{3F2D7B60-5C1E-4F0B-9A43-6E1B2C7D8A90}")
  // Asks the operation to stop.
  virtual HRESULT Cancel() = 0;
  // Clears a cancel, so the tracker can be used again.
  virtual HRESULT Reset() = 0;
  // VARIANT_TRUE while the operation is to go on, VARIANT_FALSE once cancelled.
  virtual HRESULT Continue(VARIANT_BOOL* goOn) = 0;
};

constexpr CLSID CLSID_CancelTracker = MakeGuid("{8B4C2E19-7A3D-4C61-B5F2-0D9E3A6C1B47}");
// ProgID "kovoSystem.CancelTracker".
