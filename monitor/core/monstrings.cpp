/*
 * Holds the monitor's fixed texts in one table and hands them out by id. MonitorString finds an
 * entry, and LoadMonitorString builds on it to copy the text into a caller's buffer, cut to fit.
 * The table is constant, so both threads can read it without a lock, and a pointer from
 * MonitorString stays valid for the whole run.
 */
#include "monstrings.h"

#include <cstring>
#include <iterator>

namespace qd {

namespace {

// Some runs of ids are reached by adding to the first one, so their entries must stay in step with
// the numbers. Recurrence period 1 is 18 (Every Day), period 3 is 20 (Sunday), period 10 is 27
// (First Day of Month) and period 40 is 57 (Last Day of Month).
const StringEntry Strings[] = {
    {1, "Window creation failed!"},
    {2, "Window positioning failed!"},
    {10, "QD4006"},
    {11, "Zorquel Monitor"},
    {12, "Job"},
    // The job number column holds five digits, so the texts after "ID" stand
    // two columns further right than over a three-digit column.
    {13, " ID    Job Name               Start Date"},
    {14, "Start           Single/"},
    {15, "Time   Status   Recurring"},
    {16, "Single"},
    {17, "Recurring"},
    {18, "Every Day"},
    {19, "Every Other Day"},
    {20, "Sunday"},
    {21, "Monday"},
    {22, "Tuesday"},
    {23, "Wednesday"},
    {24, "Thursday"},
    {25, "Friday"},
    {26, "Saturday"},
    {27, "First Day of Month"},
    {28, "2nd Day of Month"},
    {29, "3rd Day of Month"},
    {30, "4th Day of Month"},
    {31, "5nd Day of Month"},
    {32, "6th Day of Month"},
    {33, "7th Day of Month"},
    {34, "8th Day of Month"},
    {35, "9th Day of Month"},
    {36, "10th Day of Month"},
    {37, "11th Day of Month"},
    {38, "12th Day of Month"},
    {39, "13th Day of Month"},
    {40, "14th Day of Month"},
    {41, "15th Day of Month"},
    {42, "16th Day of Month"},
    {43, "17th Day of Month"},
    {44, "18th Day of Month"},
    {45, "19th Day of Month"},
    {46, "20th Day of Month"},
    {47, "21st Day of Month"},
    {48, "22nd Day of Month"},
    {49, "23rd Day of Month"},
    {50, "24th Day of Month"},
    {51, "25th Day of Month"},
    {52, "26th Day of Month"},
    {53, "27th Day of Month"},
    {54, "28th Day of Month"},
    {55, "29th Day of Month"},
    {56, "30th Day of Month"},
    {57, "Last Day of Month"},
    {58, "Error Retrieving Job"},
    {60, "Error Retrieving Directory and Files"},
    {61, "Command File not specified"},
    {63, "QUEUE-1"},
    {64, "QUEUE-2"},
    {65, "QUEUE-3"},
    {66, "Idle-time(low)"},
    {67, "Regular"},
    {68, "Time-critical(high)"},
    {69, "Server"},
    {70, "Job completed with no errors."},
    {71, "Job completed with errors, see log."},
    {72, "Cannot close with active jobs in queue."},
    // The job list's one line while the service the monitor connected to no
    // longer answers.
    {73, "Connection lost: the Zorquel service has ended."},
    // A job chosen before the monitor reconnected is not acted on: the
    // service numbers its jobs afresh at every start.
    {74, "The Zorquel service was restarted: nothing was changed. Choose the job again."},
    {201, "Invalid Date Entry"},
    {202, "Invalid Time Entry"},
    {203, "Invalid Recurring Period"},
    {204, "Command File Not Found"},
    {205, "Command File Arguments Exceeded Limit"},
    {206, "Invalid File Type (must be .CMD file)"},
    {207, "Must select Single or Recurring Job"},
    {208, "A direct manipulation error occurred."},
    {209, "Error accessing drag information."},
    {210, "Error freeing drag information."},
    {212, "Drag query string is empty."},
};

}  // namespace

// The two pointers bound the table for a caller's own walk; the end pointer is one past the last
// entry and must not be read.
const StringEntry* StringTableBegin() { return std::begin(Strings); }
const StringEntry* StringTableEnd() { return std::end(Strings); }

// A plain scan from the front, so gaps between ids do no harm, and of two entries with the same id
// the first would win.
const char* MonitorString(std::uint16_t id) {
    for (const StringEntry& s : Strings)
        if (s.Id == id) return s.Text;
    return nullptr;
}

std::uint32_t LoadMonitorString(std::uint16_t id, char* buf, std::uint32_t size) {
    // A size of 0 must leave here, as size - 1 below would wrap round to a huge limit.
    if (buf == nullptr || size == 0) return 0;
    const char* text = MonitorString(id);
    std::size_t n = text != nullptr ? std::strlen(text) : 0;
    // With size 10, string 71 is cut to the nine characters "Job compl" and the NUL takes the
    // tenth byte.
    if (n > size - 1) n = size - 1;
    // For an unknown id text is null and n is 0, so memcpy must not be reached; the NUL alone is
    // written.
    if (n > 0) std::memcpy(buf, text, n);
    buf[n] = '\0';
    return static_cast<std::uint32_t>(n);
}

}  // namespace qd
