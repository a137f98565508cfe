#pragma once
// Page layouts: a page with elements on it, among them map frames that show a map. A page layout
// answers IPageLayout, IActiveView (its own view), IGraphicsContainer (the elements on the page)
// and IElementContainer.
#include "platform/basekit/Units.h"
#include "platform/model/array/UID.h"
#include "platform/model/map/Graphics.h"
#include "platform/model/map/Map.h"

// The paper of a page layout; a new page is 8.5 by 11 inches.
QZ_INTERFACE(IPage, IUnknown, "{74CD1BB5-4920-46F4-B515-34D69BA8C128}")
  virtual HRESULT get_Units(kovoUnits* units) = 0;
  // The size keeps its numbers (nothing is converted).
  virtual HRESULT put_Units(kovoUnits units) = 0;
  virtual HRESULT QuerySize(double* width, double* height) = 0;
  // Each side positive and finite, else E_INVALIDARG.
  virtual HRESULT PutSize(double width, double height) = 0;
};

QZ_INTERFACE(IPageLayout, IUnknown, "{DD94D76A-836D-11D0-87EC-080009EC732A}")
  // The layout's own page (always the same object).
  virtual HRESULT get_Page(IPage** page) = 0;
};

QZ_INTERFACE(IEnumElement, IUnknown, "{97FD1A07-54B8-4837-BBA1-62FA5BF6799A}")
  // The next element with a new reference; S_FALSE and null after the last.
  virtual HRESULT Next(IElement** element) = 0;
  virtual HRESULT Reset() = 0;
};

// Elements of one kind.
QZ_INTERFACE(IElementContainer, IUnknown, "{B81253FA-CCD4-47C8-A244-38262370CA1B}")
  // The elements that answer the interface `kind` names (all for null), in the order added, as
  // they are now. Elements hold no elements in this model, so `recursive` finds nothing more.
  virtual HRESULT get_ElementsByKind(IUID* kind, VARIANT_BOOL recursive, IEnumElement** elements) = 0;
};

// An element that shows a map.
QZ_INTERFACE(IMapFrame, IElement, "{9B00131B-9ED7-11D0-859E-0800091A2A72}")
  // Null (S_FALSE) while it shows none.
  virtual HRESULT get_Map(IMap** map) = 0;
  // Held with a reference.
  virtual HRESULT putref_Map(IMap* map) = 0;
};

constexpr CLSID kPageLayoutClass = MakeGuid("{99C51355-589D-4C42-B210-DF5129B8884F}");  // "kovoCarto.PageLayout"
constexpr CLSID kMapFrameClass = MakeGuid("{5E813F37-BD5E-40C3-ACFB-BFBD1127EF4B}");    // "kovoCarto.MapFrame"
