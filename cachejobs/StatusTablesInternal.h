#pragma once
// What the status row operations and reports share: lookups with bound values, row values with
// null counts read as 0, the write transaction of a read-modify-write, the combined job words,
// the levels of the description files and times. Not exported.
#include <vector>

#include "platform/basekit/String.h"
#include "platform/basekit/Variant.h"
#include "platform/model/geodatabase/Geodatabase.h"
#include "platform/model/json/JSON.h"

namespace CacheUtils {
namespace status_rows {

// Words of the status classes.
constexpr const OLECHAR* kSubmitted = u"SUBMITTED";
constexpr const OLECHAR* kProcessing = u"PROCESSING";
constexpr const OLECHAR* kCanceled = u"CANCELED";
constexpr const OLECHAR* kFailed = u"FAILED";
constexpr const OLECHAR* kError = u"ERROR";
constexpr const OLECHAR* kPartialError = u"PARTIALERROR";
constexpr const OLECHAR* kDone = u"DONE";

inline String TextOf(const OLECHAR* text) { return String(text ? text : u""); }
inline bool Is(const String& word, const OLECHAR* other) { return word.EqualsNoCase(other); }

HRESULT MakeFilter(const OLECHAR* where, const std::vector<Variant>& values, ComPtr<IQueryFilter>& out);
// The rows of the class that the where clause selects with its values, in the search's order.
HRESULT FindRows(IFeatureClass* fc, const OLECHAR* where, const std::vector<Variant>& values,
                 std::vector<ComPtr<IRow>>* rows);

Variant ValueAt(IRow* row, LONG position);
// A count or number of a row: null (a count never written) reads as 0.
int64_t CountAt(IRow* row, LONG position);
double NumberAt(IRow* row, LONG position);
String TextAt(IRow* row, LONG position);
// The row's value at a position when it holds a geometry, else null.
ComPtr<IGeometry> GeometryAt(IRow* row, LONG position);
// The position of a field by name (-1 without it).
LONG FieldAt(IFeatureClass* fc, const OLECHAR* name);

// The current local time as an OLE date at whole seconds (what the Part's date text writes).
DATE Now();
// Unix seconds of a stored local date counted as UTC; 0 for a null date.
double UnixSecondsOf(const Variant& date);

// The spatial reference of the class's shape field.
ComPtr<ISpatialReference> ClassSpatialReference(IFeatureClass* fc);
// Gives the geometry the reference and clips it in place to the reference's XY domain.
HRESULT ClipToDomain(IGeometry* geometry, ISpatialReference* sr);

// One statement on the workspace with bound values.
HRESULT Execute(IWorkspace* workspace, const OLECHAR* statement, const std::vector<Variant>& values);

// Runs body in one write transaction of the workspace, aborted when body fails.
template <class Body>
HRESULT InWriteTransaction(IWorkspace* workspace, Body body) {
  ComPtr<ITransactions> tx = ComPtr<ITransactions>::QueryFrom(workspace);
  if (!tx) return E_FAIL;
  HRESULT hr = tx->StartTransaction();
  if (FAILED(hr)) return hr;
  hr = body();
  if (FAILED(hr)) {
    tx->AbortTransaction();
    return hr;
  }
  const HRESULT committed = tx->CommitTransaction();
  return FAILED(committed) ? committed : hr;
}

// The facts the combined word of a job is made of, gathered from its rows' words.
struct JobWords {
  bool processing = false;  // "PROCESSING" or "SUBMITTED"
  bool canceled = false;
  bool partial = false;  // "ERROR" or "PARTIALERROR"
  bool failed = false;
  void Add(const String& word);
};
// The orders in which the operations combine the words (each ends in "DONE").
enum class WordOrder { kGetJobStatus, kJobSummary, kJobStatus };
const OLECHAR* CombinedWord(const JobWords& words, WordOrder order);

// A level of the tiling scheme.
struct Level {
  LONG id;
  double scale;
  double resolution;
};
// Which description files a report reads, in order; the last read counts.
enum class LevelFiles { kXmlThenJson, kJsonThenXml, kXmlOnly };
// E_FAIL when none of the files is there; a failing read's code (any read's for kXmlThenJson,
// the last one's otherwise).
HRESULT ReadLevels(const String& statusFolder, LevelFiles files, std::vector<Level>* levels);
// The first level of that scale (double equality), or null.
const Level* LevelOfScale(const std::vector<Level>& levels, double scale);

// A count as a 32-bit member, or a 64-bit one when it does not fit.
HRESULT AddCount(IJSONObject* json, const OLECHAR* key, int64_t value);
// "extent": the envelope of the shape through the JSON geometry converter; E_FAIL for no shape.
HRESULT AddExtent(IJSONObject* json, IGeometry* shape);

}  // namespace status_rows
}  // namespace CacheUtils
