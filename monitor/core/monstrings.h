// The monitor's string table, by id.
#pragma once

#include <cstdint>

namespace qd {

enum : std::uint16_t {
    STR_WINDOW_CREATION_FAILED = 1,
    STR_WINDOW_POSITIONING_FAILED = 2,
    STR_APP_NAME = 10,
    STR_TITLE = 11,
    STR_HEADING_1 = 12,
    STR_HEADING_2 = 13,
    STR_HEADING_3 = 14,
    STR_HEADING_4 = 15,
    STR_SINGLE = 16,
    STR_RECURRING = 17,
    STR_FIRST_PERIOD = 18,  // 18 + n - 1 for recurrence period n, 1..40
    STR_ERROR_RETRIEVING_JOB = 58,
    STR_ERROR_RETRIEVING_FILES = 60,
    STR_NO_CMD_FILE_GIVEN = 61,
    STR_FIRST_QUEUE = 63,
    STR_FIRST_PRIORITY = 66,
    STR_JOB_ENDED_CLEAN = 70,
    STR_JOB_ENDED_ERRORS = 71,
    STR_CLOSE_REFUSED = 72,
    STR_SERVICE_LOST = 73,
    STR_SERVICE_RESTARTED = 74,
    STR_DRAG_ERROR = 208,
    STR_DRAG_ACCESS_ERROR = 209,
    STR_DRAG_FREE_ERROR = 210,
    STR_DRAG_STRING_EMPTY = 212,
};

struct StringEntry {
    std::uint16_t Id;
    const char* Text;
};

// The whole table, in id order.
const StringEntry* StringTableBegin();
const StringEntry* StringTableEnd();

// The text of a string id; null for an id the table does not hold.
const char* MonitorString(std::uint16_t id);

// Copies string `id` into buf as a string-table load does: at most size - 1
// characters and a NUL. Returns the number of characters copied (0 for an
// unknown id, with buf empty).
std::uint32_t LoadMonitorString(std::uint16_t id, char* buf, std::uint32_t size);

}  // namespace qd
