#pragma once
// Events of the map model. Maps, views and feature selections answer IModelEventSource; every
// listener registered there hears what happens to that object, on the thread that caused it,
// after the change is made. A listener may register or unregister listeners while it is called.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/ole/Variant.h"

enum kovoModelEvent : int32_t {
  kovoModelEventViewRefreshed = 1,    // IActiveView::Refresh
  kovoModelEventContentsChanged = 2,  // IViewEvents::FireContentsChanged (hint and detail as given)
  kovoModelEventMapRefreshed = 3,     // IMapRefresh::RefreshMap
  kovoModelEventSelectionCleared = 4, // IFeatureSelection::Clear
  kovoModelEventSelectionChanged = 5, // IFeatureSelection::SelectionChanged
};

QZ_INTERFACE(IModelEventListener, IUnknown, "{1943568D-B604-44E1-B6A8-A15F55804294}")
  // sender: the source's IUnknown. hint and detail: as the event carries them (0 and VT_EMPTY
  // otherwise). The result is not looked at.
  virtual HRESULT OnModelEvent(IUnknown* sender, kovoModelEvent event, LONG hint, VARIANT detail) = 0;
};

QZ_INTERFACE(IModelEventSource, IUnknown, "{4407A34E-2B3C-4DF2-A83A-4D62A7F28F70}")
  // Holds a reference to the listener until Unadvise; cookie names the registration (never 0).
  virtual HRESULT Advise(IModelEventListener* listener, DWORD* cookie) = 0;
  // E_INVALIDARG for a cookie this source did not give or already took back.
  virtual HRESULT Unadvise(DWORD cookie) = 0;
};
