#pragma once
// PublishKit's records of a sharing (publishing) job and its logger. The logger carries the
// current job; the job holds its sub-jobs by name. The library exports these records whole;
// the meaning of their numbered fields belongs to PublishKit and its callers.
#include <cstdint>
#include <map>
#include <set>

#include "platform/Export.h"
#include "platform/basekit/String.h"
#include "platform/ole/SafeArray.h"

namespace ServiceUtilities {
enum kovoWebItemType : int32_t {};
}  // namespace ServiceUtilities

// Process states of a job; 6, 7 and 8 are the failure states.
enum kovoProcessStatus : int32_t {};
enum kovoLogEntryType : int32_t {};

class PLATFORM_API CSharingSubJob {
 public:
  CSharingSubJob() { Reset(); }
  // Every field back to its reset value: the id -1, numbers 0, texts empty.
  void Reset();

  LONG m_subJobID;
  LONG m_number;
  LONGLONG m_value1;
  LONGLONG m_value2;
  String m_text1;
  String m_text2;
  String m_text3;
  String m_text4;
  LONG m_extra1;
  LONG m_extra2;
  LONG m_extra3;
};

class PLATFORM_API CSharingJob {
 public:
  // Sub-jobs by name, ordered by the names' code units (case significant), one per name.
  using SubJobMap = std::map<String, CSharingSubJob>;

  CSharingJob() { Reset(); }
  // An empty job, reset, then initialised from every field of the source: sub-jobs with an empty
  // name are dropped.
  CSharingJob(const CSharingJob& other);
  // Unless both are one object: Initialize from every field of the source.
  CSharingJob& operator=(const CSharingJob& other);

  // Job id -1, numbers 0, flags false, texts empty, enumerations 0, no sub-jobs.
  void Reset();
  // Reset, then these fields; absent texts become empty. Every sub-job of the map (null: none)
  // whose name is not empty is copied in, the first of a name winning. Note the order: the web
  // item type stands between text 9 and text 10.
  void Initialize(LONG jobID, LONG number2, LONG number3, LONG number4, bool flag1, bool flag2, LONGLONG value1,
                  LONGLONG value2, const OLECHAR* text1, const OLECHAR* text2, const OLECHAR* text3,
                  const OLECHAR* text4, const OLECHAR* text5, const OLECHAR* text6, const OLECHAR* text7,
                  const OLECHAR* text8, const OLECHAR* text9, ServiceUtilities::kovoWebItemType webItemType,
                  const OLECHAR* text10, kovoProcessStatus processStatus, kovoLogEntryType logEntryType,
                  const SubJobMap* subJobs);
  // Every field but the sub-jobs; texts compare exactly.
  bool operator==(const CSharingJob& other) const;
  // The first sub-job in map order whose name equals `name` without regard to case; false with
  // `it` at the end for a null name or none.
  bool FindSubJob(const OLECHAR* name, SubJobMap::iterator& it);

  LONG m_jobID;
  LONG m_number2;
  LONG m_number3;
  LONG m_number4;
  bool m_flag1;
  bool m_flag2;
  LONGLONG m_value1;
  LONGLONG m_value2;
  String m_jobGUID;  // text 1
  String m_text2;
  String m_text3;
  String m_text4;
  String m_text5;
  String m_text6;
  String m_text7;
  String m_text8;
  String m_text9;
  String m_text10;
  ServiceUtilities::kovoWebItemType m_webItemType;
  kovoProcessStatus m_processStatus;
  kovoLogEntryType m_logEntryType;
  SubJobMap m_subJobs;
};

// One plain 16-byte entry of the logger's ordered set.
struct SharingLogEntry {
  LONGLONG key;
  LONGLONG value;
  friend bool operator<(const SharingLogEntry& a, const SharingLogEntry& b) {
    return a.key != b.key ? a.key < b.key : a.value < b.value;
  }
  friend bool operator==(const SharingLogEntry& a, const SharingLogEntry& b) {
    return a.key == b.key && a.value == b.value;
  }
};
static_assert(sizeof(SharingLogEntry) == 16);

// PublishKit's own operations on the logger's fields (each user names its own tag type).
template <class Tag>
struct SharingLoggerAccess;

class PLATFORM_API CSharingLogger {
 public:
  // Not initialised, with a reset job.
  CSharingLogger();
  ~CSharingLogger();
  // Member 1, the flag, the job (by the job's copy rules), the text and the entries.
  CSharingLogger(const CSharingLogger& other);
  // The same; the entries are replaced only when source and target are two objects.
  CSharingLogger& operator=(const CSharingLogger& other);

  bool IsInitialized() const { return m_initialized; }
  LONG GetCurrentJobID() const { return m_currentJob.m_jobID; }
  String GetCurrentJobGUID() const { return m_currentJob.m_jobGUID; }
  kovoProcessStatus GetCurrentProcessStatus() const { return m_currentJob.m_processStatus; }
  // Writes one server log record (level 1 for entry type 0, 2 for type 2, 100 for any other;
  // the source, the code, and the text followed by the detail when one is given) and takes the
  // status and entry type into the current job. `flag` has no effect in this logger. S_FALSE,
  // nothing written, while the logger is not initialised.
  HRESULT Log(const OLECHAR* text, kovoLogEntryType type, kovoProcessStatus status, LONG code, const OLECHAR* detail,
              bool flag, const OLECHAR* source);
  // Resets the current job and marks the logger not initialised; the rest stays.
  void Reset() {
    m_currentJob.Reset();
    m_initialized = false;
  }

 private:
  template <class Tag>
  friend struct SharingLoggerAccess;
  static bool IsFailureStatus(kovoProcessStatus status) { return status >= 6 && status <= 8; }

  LONGLONG m_handle;
  bool m_initialized;
  CSharingJob m_currentJob;
  String m_text;
  std::set<SharingLogEntry> m_entries;
};

// The record PublishKit's logger initialisation fills. A new record holds the clean-up values;
// its texts and arrays are owned and freed by ClearSharingInfo (also when the record goes).
struct PLATFORM_API SharingInfo {
  SharingInfo() = default;
  ~SharingInfo();
  SharingInfo(const SharingInfo&) = delete;
  SharingInfo& operator=(const SharingInfo&) = delete;

  LONG m_number1 = 0;
  LONG m_number2 = -1;
  LONG m_number3 = 0x10000;
  LONG m_number4 = 0x10000;
  LONGLONG m_value1 = -1;
  LONGLONG m_value2 = -1;
  LONG m_number5 = 0;
  BSTR m_texts[22] = {};
  SAFEARRAY* m_arrays[2] = {};
  VARIANT_BOOL m_flag1 = 0;
  BSTR m_moreTexts[2] = {};
  VARIANT_BOOL m_flag2 = 0;
};

// Frees the record's texts and arrays and gives every field its clean-up value.
PLATFORM_API void ClearSharingInfo(SharingInfo& info);
