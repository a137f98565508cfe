/*
 * Resets, copies, compares and logs sharing jobs, and frees the record that owns raw texts and
 * arrays. Job copies run through Initialize, which resets the target and refills it, so the copy
 * constructor, the assignment and the logger's copies follow the same rules. Log works only on an
 * initialised logger: it writes through ServerLogger, then stores the status and entry type in the
 * current job.
 */
#include "platform/publishkit/SharingJob.h"

#include "platform/basekit/ServerLogger.h"
#include "platform/win/WinError.h"

void CSharingSubJob::Reset() {
  m_subJobID = -1;
  m_number = 0;
  m_value1 = 0;
  m_value2 = 0;
  m_text1.Empty();
  m_text2.Empty();
  m_text3.Empty();
  m_text4.Empty();
  m_extra1 = 0;
  m_extra2 = 0;
  m_extra3 = 0;
}

void CSharingJob::Reset() {
  m_jobID = -1;
  m_number2 = m_number3 = m_number4 = 0;
  m_flag1 = m_flag2 = false;
  m_value1 = m_value2 = 0;
  for (String* t : {&m_jobGUID, &m_text2, &m_text3, &m_text4, &m_text5, &m_text6, &m_text7, &m_text8, &m_text9,
                    &m_text10})
    t->Empty();
  m_webItemType = ServiceUtilities::kovoWebItemType{};
  m_processStatus = kovoProcessStatus{};
  m_logEntryType = kovoLogEntryType{};
  m_subJobs.clear();
}

void CSharingJob::Initialize(LONG jobID, LONG number2, LONG number3, LONG number4, bool flag1, bool flag2,
                             LONGLONG value1, LONGLONG value2, const OLECHAR* text1, const OLECHAR* text2,
                             const OLECHAR* text3, const OLECHAR* text4, const OLECHAR* text5, const OLECHAR* text6,
                             const OLECHAR* text7, const OLECHAR* text8, const OLECHAR* text9,
                             ServiceUtilities::kovoWebItemType webItemType, const OLECHAR* text10,
                             kovoProcessStatus processStatus, kovoLogEntryType logEntryType,
                             const SubJobMap* subJobs) {
  // The source may be this job's own map (self-copy), so take it before Reset empties it.
  SubJobMap source = subJobs ? *subJobs : SubJobMap();
  Reset();
  m_jobID = jobID;
  m_number2 = number2;
  m_number3 = number3;
  m_number4 = number4;
  m_flag1 = flag1;
  m_flag2 = flag2;
  m_value1 = value1;
  m_value2 = value2;
  m_jobGUID = text1;
  m_text2 = text2;
  m_text3 = text3;
  m_text4 = text4;
  m_text5 = text5;
  m_text6 = text6;
  m_text7 = text7;
  m_text8 = text8;
  m_text9 = text9;
  m_text10 = text10;
  m_webItemType = webItemType;
  m_processStatus = processStatus;
  m_logEntryType = logEntryType;
  for (const auto& [name, sub] : source) {
    // The source is a map and Reset has emptied the target, so emplace meets no duplicate names
    // here.
    if (!name.IsEmpty()) m_subJobs.emplace(name, sub);
  }
}

// Delegating first gives the plain fields defined values, as they have no initialisers of their
// own; the assignment then refills them.
CSharingJob::CSharingJob(const CSharingJob& o) : CSharingJob() { *this = o; }

CSharingJob& CSharingJob::operator=(const CSharingJob& o) {
  // Without this check Initialize would receive pointers to this job's own texts, and its Reset
  // would empty them before they were copied.
  if (this == &o) return *this;
  Initialize(o.m_jobID, o.m_number2, o.m_number3, o.m_number4, o.m_flag1, o.m_flag2, o.m_value1, o.m_value2,
             o.m_jobGUID, o.m_text2, o.m_text3, o.m_text4, o.m_text5, o.m_text6, o.m_text7, o.m_text8, o.m_text9,
             o.m_webItemType, o.m_text10, o.m_processStatus, o.m_logEntryType, &o.m_subJobs);
  return *this;
}

bool CSharingJob::operator==(const CSharingJob& o) const {
  return m_jobID == o.m_jobID && m_number2 == o.m_number2 && m_number3 == o.m_number3 && m_number4 == o.m_number4 &&
         m_flag1 == o.m_flag1 && m_flag2 == o.m_flag2 && m_value1 == o.m_value1 && m_value2 == o.m_value2 &&
         m_jobGUID == o.m_jobGUID && m_text2 == o.m_text2 && m_text3 == o.m_text3 && m_text4 == o.m_text4 &&
         m_text5 == o.m_text5 && m_text6 == o.m_text6 && m_text7 == o.m_text7 && m_text8 == o.m_text8 &&
         m_text9 == o.m_text9 && m_text10 == o.m_text10 && m_webItemType == o.m_webItemType &&
         m_processStatus == o.m_processStatus && m_logEntryType == o.m_logEntryType;
}

// Scans the whole map instead of using its find, because the map's order is case significant.
// "Roads" and "roads" can therefore both be present; "Roads" is returned for either spelling, as
// upper case sorts first.
bool CSharingJob::FindSubJob(const OLECHAR* name, SubJobMap::iterator& it) {
  // A null name ends the loop before its first step, so EqualsNoCase is not reached with null.
  for (it = m_subJobs.begin(); name && it != m_subJobs.end(); ++it) {
    if (it->first.EqualsNoCase(name)) return true;
  }
  it = m_subJobs.end();
  return false;
}

CSharingLogger::CSharingLogger() : m_handle(0), m_initialized(false) {}
CSharingLogger::~CSharingLogger() = default;

CSharingLogger::CSharingLogger(const CSharingLogger& o)
    : m_handle(o.m_handle), m_initialized(o.m_initialized), m_currentJob(o.m_currentJob), m_text(o.m_text),
      m_entries(o.m_entries) {}

CSharingLogger& CSharingLogger::operator=(const CSharingLogger& o) {
  m_handle = o.m_handle;
  m_initialized = o.m_initialized;
  // The job's own assignment handles the case where both loggers are one object.
  m_currentJob = o.m_currentJob;
  m_text = o.m_text;
  if (this != &o) m_entries = o.m_entries;
  return *this;
}

SharingInfo::~SharingInfo() { ClearSharingInfo(*this); }

void ClearSharingInfo(SharingInfo& info) {
  // Takes the pointer by reference and nulls it, so clearing a record again, as the destructor
  // does after an explicit clear, frees nothing twice.
  auto freeText = [](BSTR& b) {
    if (b) SysFreeString(b);
    b = nullptr;
  };
  for (BSTR& b : info.m_texts) freeText(b);
  for (BSTR& b : info.m_moreTexts) freeText(b);
  for (SAFEARRAY*& a : info.m_arrays) {
    if (a) SafeArrayDestroy(a);
    a = nullptr;
  }
  // These values repeat the member initialisers of SharingInfo; change both together, or a cleared
  // record will differ from a new one.
  info.m_number1 = 0;
  info.m_number2 = -1;
  info.m_number3 = 0x10000;
  info.m_number4 = 0x10000;
  info.m_value1 = -1;
  info.m_value2 = -1;
  info.m_number5 = 0;
  info.m_flag1 = 0;
  info.m_flag2 = 0;
}

HRESULT CSharingLogger::Log(const OLECHAR* text, kovoLogEntryType type, kovoProcessStatus status, LONG code,
                            const OLECHAR* detail, bool, const OLECHAR* source) {
  // Returns before the current job is touched, so a call on an uninitialised logger leaves its
  // status and entry type as they were. S_FALSE is a success code, which a FAILED test does not
  // catch.
  if (!m_initialized) return S_FALSE;
  const LONG level = type == 0 ? 1 : type == 2 ? 2 : 100;
  String message(text ? text : u"");
  // A null or empty detail adds no trailing space; "Copied" with "3 files" becomes "Copied 3
  // files".
  if (detail && *detail) message += String(u" ") + detail;
  ServerLogger().LogMessage(level, source ? source : u"", code, message.c_str());
  m_currentJob.m_processStatus = status;
  m_currentJob.m_logEntryType = type;
  return S_OK;
}
