/*
 * Holds the English message texts in one constant array, each paired with its id, and hands out a
 * pointer to that array together with its length.
 */
#include "resources/StringTable.h"

#include <iterator>

#include "tessik/Messages.h"

namespace {
using namespace TessikMessages;

// The placeholders follow different conventions: %1 and %1!d! are numbered inserts in the style of
// FormatMessage, while %s and %d are printf style. An edited text must keep the style, order and
// types that its formatting code expects.
const StringTableEntry kEnglish[] = {
    {IDS_ROW_NAME, u"name"},
    {IDS_ROW_NAME_ALT, u"name"},
    {IDS_TIME_DAYS, u"%1!d! days %2!d! hours %3!d! minutes %4!d! seconds"},
    {IDS_TIME_HOURS, u"%1!d! hours %2!d! minutes %3!d! seconds"},
    {IDS_TIME_MINUTES, u"%1!d! minutes %2!d! seconds"},
    {IDS_LAYER, u"Layer"},
    {IDS_UNKNOWN, u"Unknown"},
    {IDS_SYMBOL_MISSING_TYPE, u"Missing 'type' in symbol."},
    {IDS_SYMBOL_UNSUPPORTED_TYPE, u"Unsupported 'type' in symbol: %s."},
    {IDS_TIME_SECONDS, u"%1 seconds"},
    {IDS_SYMBOL_MISSING_CONTENT_TYPE, u"Missing or invalid 'contentType' in symbol."},
    {IDS_SYMBOL_MISSING_STYLE, u"Missing 'style' in symbol."},
    {IDS_SYMBOL_UNSUPPORTED_STYLE, u"Unsupported 'style' in symbol: %s."},
    {IDS_MARKER_MISSING_HEIGHT, u"Missing or invalid 'height' in marker symbol."},
    {IDS_SYMBOL_MISSING_URL, u"Missing 'url' in symbol."},
    {IDS_RENDERER_MISSING_TYPE, u"Missing 'type' in renderer."},
    {IDS_RENDERER_UNSUPPORTED_TYPE, u"Unsupported 'type' in renderer: %s."},
    {IDS_RENDERER_MISSING_FIELD, u"Missing 'field' in renderer."},
    {IDS_RENDERER_MISSING_FIELD_DELIMITER, u"Missing 'fieldDelimiter' in unique value renderer."},
    {IDS_COLOR_INVALID_VALUE, u"Invalid %s value in color: %d."},
    {IDS_LINE_INVALID_WIDTH, u"Invalid width for line symbol: %s."},
    {IDS_MARKER_INVALID_SIZE, u"Invalid size for marker symbol: %s."},
    {IDS_RENDERER_MISSING_SYMBOL, u"Missing 'symbol' in simple renderer."},
    {IDS_TASK_STATUS_UNKNOWN, u"Unknown"},
    {IDS_CLOUD_UPLOAD_FAILED, u"Failed to upload file %s to cloud store."},
    {IDS_CLOUD_UPLOAD_FAILED_WITH_ERROR, u"Failed to upload file %1 to cloud with the following error: %2."},
    {IDS_CALCULATING, u"Calculating"},
};
// Stops the build when an id is added without a text. It compares counts only, so a duplicate
// entry that hides a missing one still passes.
static_assert(std::size(kEnglish) == kLastId - kFirstId + 1, "one entry per id");
}  // namespace

namespace TessikResources {
// The array has static storage, so the pointer stays valid and must not be freed. count is written
// without a test and must not be null.
const StringTableEntry* EnglishStringTable(size_t* count) {
  *count = std::size(kEnglish);
  return kEnglish;
}
}  // namespace TessikResources
