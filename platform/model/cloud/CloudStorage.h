#pragma once
// The object model's cloud store: a container or bucket seen as folders of files, with a current
// folder. Every store (local folder, Azure Blob, S3) answers ICloudStorage, ICloudStorage2 and
// IRasterCloudStorage.
//
// Paths are "/" separated. A path beginning with "/" starts at the store's root, any other at the
// current folder; "." stays, ".." goes one level up, repeated "/" count as one, and "\" is an
// ordinary character of a name (the Azure Blob store refuses it: its service reads it as "/"). An
// empty path, a NUL, or ".." above the root is E_INVALIDARG, so no path leaves the store's root. Folders are not objects of their own: a folder exists while a
// file lies somewhere below it.
//
// One store object may be used by several threads; its current folder is one value shared by
// all of them, so threads that work in parallel pass absolute paths.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/ole/Variant.h"

struct ITrackCancel;

QZ_INTERFACE(ICloudStorage, IUnknown, "{FF23F317-9916-4134-808F-D97C2374CD03}")
  // The current folder, absolute ("/" at the root, else "/a/b" without a trailing "/").
  virtual HRESULT get_CurrentFolder(BSTR* folder) = 0;
  // VARIANT_TRUE when a file lies at the path.
  virtual HRESULT HasFile(BSTR path, VARIANT_BOOL* exists) = 0;
  // VARIANT_TRUE when any file lies below the path, at any depth.
  virtual HRESULT HasFolder(BSTR path, VARIANT_BOOL* exists) = 0;
  // The file is gone after success (also when there was none).
  virtual HRESULT RemoveFile(BSTR path) = 0;
  // Moves the current folder; the folder need not exist yet (uploads make it).
  virtual HRESULT ChangeFolder(BSTR path) = 0;
  // Copies a local file to the store. Readers see the old file or the whole new one, never a part.
  virtual HRESULT Upload(BSTR localPath, BSTR cloudPath, BSTR options) = 0;
  // Copies a file of the store to a local path (replacing what is there). The local path gets the
  // whole file or is left as it was: no partial file is left on failure.
  virtual HRESULT Download(BSTR cloudPath, BSTR localPath, BSTR options) = 0;
  // The direct children of the folder as bare names sorted by UTF-16 code units, folders ending
  // in "/", all of them (every page of a long listing); a null array when there are none.
  virtual HRESULT ListFolder(BSTR path, SAFEARRAY** names) = 0;
};

QZ_INTERFACE(ICloudStorage2, ICloudStorage, "{D5FFB135-BD89-4287-9156-11138AD32945}")
  // Deletes every file below the folder.
  virtual HRESULT DeleteFolder(BSTR path) = 0;
  // A path of this process that names the store's root: "/vsitessik/<n>". Paths below it reach
  // the store from anywhere in the process while the store is open (cloud paths, transfers).
  virtual HRESULT get_VSIRoot(BSTR* root) = 0;
  // The service's address as "host:port" (empty for a local-folder store).
  virtual HRESULT get_EndPoint(BSTR* endPoint) = 0;
  // Points the store at another "host:port" (E_INVALIDARG for any other form; E_NOTIMPL for a
  // local-folder store).
  virtual HRESULT put_EndPoint(BSTR endPoint) = 0;
};

QZ_INTERFACE(IRasterCloudStorage, IUnknown, "{5E3A9C71-2B84-4F0D-9C6E-71A2D04B8E13}")
  // Every file below the folder, down to maxDepth folder levels (-1: all), as paths relative to
  // the folder ("L00/R0000C0000.bundle") sorted by UTF-16 code units, with their sizes in bytes.
  // Both arrays are null when there is none.
  virtual HRESULT ListFiles(BSTR folder, LONG maxDepth, SAFEARRAY** paths, SAFEARRAY** sizes) = 0;
  // The size of one file; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is none.
  virtual HRESULT GetFileSize(BSTR path, LONGLONG* size) = 0;
};

// Reads a cloud connection file and opens the store it describes (see docs/PLATFORM.md, "Cloud
// stores"). Failures leave a reason in the thread's error information.
QZ_INTERFACE(ICloudConnectionFile, IUnknown, "{BB64937E-45A3-44A6-B7E7-019D4007CBCC}")
  virtual HRESULT Open(BSTR path, LONG flags) = 0;
  // The store that Open opened (null before).
  virtual HRESULT get_Connection(IUnknown** store) = 0;
};
constexpr CLSID CLSID_CloudConnectionFile = MakeGuid("{BC099A68-9D19-47B8-B6F3-1F8440B8B939}");

// Process set-up steps that are taken before a store is opened; on this platform they have
// nothing to do and succeed.
QZ_INTERFACE(ICloudProcessSetup, IUnknown, "{283A6CA6-4B32-4DEA-9FAA-57E629965AFE}")
  virtual HRESULT Prepare(LONG flags) = 0;
};
constexpr CLSID CLSID_CloudProcessSetup = MakeGuid("{3AA17A49-B95F-4FD0-AF9A-C66BD4D225FF}");
QZ_INTERFACE(ICloudSessionSetup, IUnknown, "{D847705B-EBD7-4A86-A449-CB6D24B139D0}")
  virtual HRESULT Prepare() = 0;
};
constexpr CLSID CLSID_CloudSessionSetup = MakeGuid("{C5E4E045-7AC8-494F-A674-5CD2289804DD}");

// A path given to a transfer: a store path below a VSI root, or a local path.
QZ_INTERFACE(ICloudPath, IUnknown, "{206216C9-7253-4A4D-92DD-60329FD9D792}")
  virtual HRESULT put_Path(BSTR path) = 0;
  virtual HRESULT get_Path(BSTR* path) = 0;
};
constexpr CLSID CLSID_CloudPath = MakeGuid("{A7F92065-36CE-47B6-A463-4763DA947CC2}");

// Copies files between local folders and stores with several threads. The source is an
// ICloudPath (a file or a folder tree; local or below a VSI root) or an IStringArray of such
// paths, each copied into the destination folder under its own name; the destination is a local
// path or a path below a VSI root, on the other side from the source. Run succeeds only when
// every file arrived whole; it returns E_ABORT once the cancel tracker says stop. A file that
// fails is tried again up to the retry count (-1: the default, 3 tries in all).
QZ_INTERFACE(ICloudTransfer, IUnknown, "{131654F8-F2CD-4E79-9E16-DEBDBDD82470}")
  virtual HRESULT Run(IUnknown* source, BSTR destination, BSTR options, ITrackCancel* cancel) = 0;
  // Threads that copy at once; 0 or less is taken as 4.
  virtual HRESULT put_ThreadCount(LONG threads) = 0;
  virtual HRESULT put_ClientName(BSTR name) = 0;
  virtual HRESULT put_RetryCount(LONG retries) = 0;
  // Files copied and bytes moved by the last run.
  virtual HRESULT get_FilesTransferred(LONGLONG* files) = 0;
  virtual HRESULT get_BytesTransferred(LONGLONG* bytes) = 0;
};
constexpr CLSID CLSID_CloudTransfer = MakeGuid("{C2D240C7-75CA-4530-94D2-5F21A181CD93}");

// Walks the files below a folder of a store with their sizes.
QZ_INTERFACE(ICloudSizeEnumerator, IUnknown, "{C685BE13-4440-4892-A6AC-FF03FD4A3B40}")
  virtual HRESULT Start(IRasterCloudStorage* store, BSTR folder, LONG maxDepth) = 0;
  // S_OK (0) while it stands on an entry, S_FALSE past the last one.
  virtual HRESULT Next() = 0;
  virtual HRESULT get_Size(LONGLONG* size) = 0;
  virtual HRESULT get_Path(BSTR* path) = 0;
};
constexpr CLSID CLSID_CloudSizeEnumerator = MakeGuid("{A8DC6A5C-9A5E-426B-978A-266172F777FD}");

// The name of the machine this process runs on.
QZ_INTERFACE(IHostName, IUnknown, "{7D6332FB-5454-428A-AC19-863E30331367}")
  virtual HRESULT get_HostName(BSTR* name) = 0;
};
constexpr CLSID CLSID_HostName = MakeGuid("{3E0B84E2-847D-4100-8618-0CBF98F73C4F}");
