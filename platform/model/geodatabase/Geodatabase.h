#pragma once
// The geodatabase interfaces that maps and layers name: feature classes, workspaces, their names
// and factories. Workspaces on a store answer them; so do the workspace descriptions of
// DataSources.h, which say what a layer's data source is without opening it.
#include "platform/com/ClassRegistry.h"

struct IPropertySet;
struct IUID;
struct IWorkspaceFactory;

enum kovoWorkspaceType : int32_t {
  kovoFileSystemWorkspace = 0,
  kovoLocalDatabaseWorkspace = 1,
  kovoRemoteDatabaseWorkspace = 2,
};

// Names an object that can be opened.
QZ_INTERFACE(IName, IUnknown, "{4BA33331-D55F-11D1-8882-0000F877762D}")
  // The workspace (answering IWorkspace) the name stands for.
  virtual HRESULT Open(IUnknown** object) = 0;
};

QZ_INTERFACE(IWorkspace, IUnknown, "{D4803EE1-79F4-11D0-97FC-0080C7F79481}")
  // The geodatabase folder.
  virtual HRESULT get_PathName(BSTR* path) = 0;
  // The factory that opens workspaces of this kind; null (S_FALSE) when none is known.
  virtual HRESULT get_WorkspaceFactory(IWorkspaceFactory** factory) = 0;
  // What the workspace was opened with (a new copy); null (S_FALSE) when nothing.
  virtual HRESULT get_ConnectionProperties(IPropertySet** properties) = 0;
  virtual HRESULT get_Type(kovoWorkspaceType* type) = 0;
};

QZ_INTERFACE(IWorkspaceFactory, IUnknown, "{F173FC16-D63A-11D1-AA81-00C04FA33A15}")
  // The factory's class id as a new UID.
  virtual HRESULT GetClassID(IUID** classId) = 0;
};

QZ_INTERFACE(IFeatureClass, IUnknown, "{AD34D5B8-A819-451D-95EC-DFB02C0C6A57}")
  virtual HRESULT get_Name(BSTR* name) = 0;
};
