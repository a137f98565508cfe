#pragma once
// Displays of the map model: what a view draws into and how map units become device units.
// Nothing is drawn here; the objects hold the view's bounds, resolution and rotation. A display
// transformation answers IDisplayTransformation and IDisplayTransformationBounds.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/ole/Picture.h"

// A surface that can be drawn on (declared for the signatures that take one).
QZ_INTERFACE(IDisplay, IUnknown, "{EFCD89D6-D2FD-4755-BF85-5D7078FA02A6}")
};

QZ_INTERFACE(IDisplayTransformation, IUnknown, "{9B112D47-923F-4149-9DD1-0E382004C00A}")
  // A new copy of the visible bounds; null (S_OK) while none are set.
  virtual HRESULT get_VisibleBounds(IEnvelope** bounds) = 0;
  // Keeps a copy; null clears them.
  virtual HRESULT put_VisibleBounds(IEnvelope* bounds) = 0;
  // Device resolution in dots per inch (96 for a new transformation); not positive and finite is
  // E_INVALIDARG.
  virtual HRESULT get_Resolution(double* dpi) = 0;
  virtual HRESULT put_Resolution(double dpi) = 0;
  // Degrees counterclockwise that the view turns the map by (0 for a new transformation); not
  // finite is E_INVALIDARG.
  virtual HRESULT get_Rotation(double* degrees) = 0;
  virtual HRESULT put_Rotation(double degrees) = 0;
};

// The full bounds a display transformation can show, beside its visible bounds.
QZ_INTERFACE(IDisplayTransformationBounds, IUnknown, "{7184DF56-E8C0-43F7-AF05-C731F00C47CA}")
  // A new copy; while none are set, of the visible bounds (null when neither is set).
  virtual HRESULT get_Bounds(IEnvelope** bounds) = 0;
  // Keeps a copy; null clears them.
  virtual HRESULT put_Bounds(IEnvelope* bounds) = 0;
};

QZ_INTERFACE(IScreenDisplay, IDisplay, "{5CB19E31-DC82-4EC6-9A10-81391FE365DF}")
  // The display's own transformation (always the same object).
  virtual HRESULT get_DisplayTransformation(IDisplayTransformation** transformation) = 0;
  // The window it shows in, as a 32-bit handle (0, the screen, for a new display); its device
  // context (GetDC) is the one memory contexts for drawing the view are made compatible with.
  virtual HRESULT get_hWnd(OLE_HANDLE* window) = 0;
  virtual HRESULT put_hWnd(OLE_HANDLE window) = 0;
};
