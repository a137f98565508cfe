// The sharing logger's preparation from a job's "SharingInfo.json".
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/basekit/File.h"
#include "platform/ole/OleAuto.h"
#include "platform/publishkit/ServiceUtilities.h"
#include "platform/publishkit/SharingJob.h"
#include "platform/win/WinError.h"

namespace {
// Names this file's specialisation of SharingLoggerAccess, the friend through which the logger's
// private fields are set.
struct PublishKitTag {};
constexpr size_t kMaxSharingInfoBytes = size_t{1} << 20;

struct SharingFile {
  LONG jobId = 0;
  String jobGuid;
  String serviceName;
};

// Returns false for any rejected content and may leave out partly filled, so the caller must use
// it only after true.
bool ParseSharingFile(const std::string& bytes, SharingFile& out) {
  // With exceptions switched off, malformed text yields a discarded value instead of a throw.
  const nlohmann::json j = nlohmann::json::parse(bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  const auto id = j.find("jobId");
  const auto guid = j.find("jobGuid");
  if (id == j.end() || !id->is_number_integer() || guid == j.end() || !guid->is_string()) return false;
  const auto n = id->get<long long>();
  // An unsigned number too big for long long turns negative in the conversion and fails the first
  // test: 18446744073709551615 becomes -1. Zero is accepted.
  if (n < 0 || n > std::numeric_limits<LONG>::max()) return false;
  out.jobId = static_cast<LONG>(n);
  out.jobGuid = String::FromUtf8(guid->get<std::string>());
  if (out.jobGuid.IsEmpty()) return false;
  // The service name may be absent and then stays empty, but a value of another type rejects the
  // file.
  if (const auto name = j.find("serviceName"); name != j.end()) {
    if (!name->is_string()) return false;
    out.serviceName = String::FromUtf8(name->get<std::string>());
  }
  return true;
}
}  // namespace

template <>
struct SharingLoggerAccess<PublishKitTag> {
  // Leaves the logger's handle and entries alone. The flag is set last, once the job and text are
  // in place.
  static void Start(CSharingLogger& logger, const SharingFile& f) {
    logger.m_currentJob.Initialize(f.jobId, 0, 0, 0, false, false, 0, 0, f.jobGuid, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, ServiceUtilities::kovoWebItemType{}, nullptr,
                                   kovoProcessStatus{}, kovoLogEntryType{}, nullptr);
    logger.m_text = f.serviceName;
    logger.m_initialized = true;
  }
};

namespace ServiceUtilities {

HRESULT InitializeSharingLogger(const OLECHAR* sharingInfoFile, CSharingLogger& logger, SharingInfo& info) {
  if (!sharingInfoFile || !*sharingInfoFile) return E_INVALIDARG;
  std::string bytes;
  HRESULT hr = File::ReadWhole(sharingInfoFile, &bytes, kMaxSharingInfoBytes);
  if (FAILED(hr)) return hr;
  SharingFile f;
  try {
    if (!ParseSharingFile(bytes, f)) return E_INVALIDARG;
  } catch (const std::exception&) {
    return E_INVALIDARG;
  }
  // Both texts are allocated before the record or logger is touched, so running out of memory
  // changes neither. An empty service name still gives a non-null BSTR, so null here means only a
  // failed allocation.
  BSTR guid = SysAllocStringLen(f.jobGuid.c_str(), static_cast<UINT>(f.jobGuid.GetLength()));
  BSTR name = SysAllocStringLen(f.serviceName.c_str(), static_cast<UINT>(f.serviceName.GetLength()));
  if (!guid || !name) {
    // One of the two may have succeeded; SysFreeString ignores null, so both can be passed.
    SysFreeString(guid);
    SysFreeString(name);
    return E_OUTOFMEMORY;
  }
  // Frees what an earlier run left in the record before its slots are overwritten; from here the
  // record owns both new texts.
  ClearSharingInfo(info);
  info.m_number1 = f.jobId;
  info.m_texts[0] = guid;
  info.m_texts[1] = name;
  SharingLoggerAccess<PublishKitTag>::Start(logger, f);
  return S_OK;
}

}  // namespace ServiceUtilities
