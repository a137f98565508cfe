#pragma once
// Distributed commanders run raster commands on workers of their own. The platform makes none;
// hosts that run raster work in parallel supply them, and the library's helpers end a command
// through these interfaces. Methods keep the order callers rely on.
#include "platform/com/Unknown.h"
#include "platform/win/WinTypes.h"

QZ_INTERFACE(IRasterCommand, IUnknown, "{6E618B48-EF04-4315-B5DB-EEE90CFEB0FE}")
  virtual HRESULT Execute() = 0;
};

QZ_INTERFACE(IDistributedCommander, IUnknown, "{663EEC42-6D09-4E13-B84A-7023E39A99CA}")
  // Queues a command for the workers.
  virtual HRESULT Submit(IRasterCommand* command) = 0;
  // Takes a queued command back; S_FALSE when it already runs or ran.
  virtual HRESULT Cancel(IRasterCommand* command) = 0;
  virtual HRESULT CancelAll() = 0;
  virtual HRESULT get_PendingCount(LONG* count) = 0;
  virtual HRESULT get_RunningCount(LONG* count) = 0;
  virtual HRESULT get_CompletedCount(LONG* count) = 0;
  virtual HRESULT get_FailedCount(LONG* count) = 0;
  virtual HRESULT put_MaxWorkers(LONG workers) = 0;
  virtual HRESULT get_MaxWorkers(LONG* workers) = 0;
  // How long Complete waits for one command, in milliseconds.
  virtual HRESULT put_Timeout(LONG milliseconds) = 0;
  virtual HRESULT get_Timeout(LONG* milliseconds) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT get_IsStarted(VARIANT_BOOL* started) = 0;
};

QZ_INTERFACE(IDistributedCommander2, IDistributedCommander, "{30F361A3-8E96-4D0E-8E07-65D283B48BBD}")
  // Stops the workers once no command is queued or running.
  virtual HRESULT Stop() = 0;
  // Ends one command: waits for it at most the timeout, then forgets it.
  virtual HRESULT Complete(IRasterCommand* command) = 0;
};

// Older commanders are only started, paused, resumed and stopped.
QZ_INTERFACE(IRasterCommanderControl, IUnknown, "{274F01B9-5DF8-4175-B879-F68981FC314C}")
  virtual HRESULT Start() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Resume() = 0;
  virtual HRESULT Stop() = 0;
};
