#pragma once
// Ids of the library's message texts in the string table of g_hResModule. Load one with
// String(id, g_hResModule); texts with "%1"-style placeholders are formatted message-style, the
// others printf-style (noted per id).
#include "platform/win/WinTypes.h"

namespace TessikMessages {
constexpr UINT IDS_ROW_NAME = 6603;                          // "name"
constexpr UINT IDS_ROW_NAME_ALT = 6604;                      // "name"
constexpr UINT IDS_TIME_DAYS = 6605;                         // message: days, hours, minutes, seconds
constexpr UINT IDS_TIME_HOURS = 6606;                        // message: hours, minutes, seconds
constexpr UINT IDS_TIME_MINUTES = 6607;                      // message: minutes, seconds
constexpr UINT IDS_LAYER = 6608;                             // "Layer"
constexpr UINT IDS_UNKNOWN = 6609;                           // "Unknown"
constexpr UINT IDS_SYMBOL_MISSING_TYPE = 6610;
constexpr UINT IDS_SYMBOL_UNSUPPORTED_TYPE = 6611;           // printf: %s
constexpr UINT IDS_TIME_SECONDS = 6612;                      // message: %1
constexpr UINT IDS_SYMBOL_MISSING_CONTENT_TYPE = 6613;
constexpr UINT IDS_SYMBOL_MISSING_STYLE = 6614;
constexpr UINT IDS_SYMBOL_UNSUPPORTED_STYLE = 6615;          // printf: %s
constexpr UINT IDS_MARKER_MISSING_HEIGHT = 6616;
constexpr UINT IDS_SYMBOL_MISSING_URL = 6617;
constexpr UINT IDS_RENDERER_MISSING_TYPE = 6618;
constexpr UINT IDS_RENDERER_UNSUPPORTED_TYPE = 6619;         // printf: %s
constexpr UINT IDS_RENDERER_MISSING_FIELD = 6620;
constexpr UINT IDS_RENDERER_MISSING_FIELD_DELIMITER = 6621;
constexpr UINT IDS_COLOR_INVALID_VALUE = 6622;               // printf: %s, %d
constexpr UINT IDS_LINE_INVALID_WIDTH = 6623;                // printf: %s
constexpr UINT IDS_MARKER_INVALID_SIZE = 6624;               // printf: %s
constexpr UINT IDS_RENDERER_MISSING_SYMBOL = 6625;
constexpr UINT IDS_TASK_STATUS_UNKNOWN = 6626;               // "Unknown"
constexpr UINT IDS_CLOUD_UPLOAD_FAILED = 6627;               // printf: %s
constexpr UINT IDS_CLOUD_UPLOAD_FAILED_WITH_ERROR = 6628;    // message: %1 file, %2 error
constexpr UINT IDS_CALCULATING = 6629;                       // "Calculating"

constexpr UINT kFirstId = 6603;
constexpr UINT kLastId = 6629;
}  // namespace TessikMessages
