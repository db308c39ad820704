// The job list: the lines the main window shows for the service's answer to
// request 6, and ListBoxInfo, the answer's record behind every line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os2.h"
#include "zqrecords.h"

namespace qd {

// The country's date order (0 month-day-year, 1 day-month-year, 2
// year-month-day) and separators.
struct CountrySettings {
    ULONG DateOrder = 2;
    char DateSeparator = '/';
    char TimeSeparator = ':';
};

// The current country's settings; the defaults above when they cannot be read.
CountrySettings QueryCountrySettings();

// Makes QueryCountrySettings give these (nothing: the country's own again),
// so the list can be seen in every order on any host.
void OverrideCountrySettings(std::optional<CountrySettings> settings);

// "Active", "Pending", "Delayed", "Holding", "Cancelled", or "" for any other letter.
const char* StatusWord(char letter);

// The 10-character date of a "YYYYMMDD" field in the country's order; "" for
// an order other than 0, 1 and 2.
std::string DateText(const char (&StartDate)[zq::DATE_SIZE], const CountrySettings& country);

// "HH:MM" of a "HHMM" field with the country's time separator.
std::string TimeText(const char (&StartTime)[zq::TIME_SIZE], const CountrySettings& country);

// A queue's heading: its name in columns 1-8, its status word from column 28.
std::string HeadingLine(const zq::D_LIST& line);

// A job's line: the whole job number (up to five digits) in columns 1-5, the
// name's first 23 characters from column 7, the date from 31, the time from
// 45, the status word from 52, the single/recurring letter in column 63.
std::string JobLine(const zq::D_LIST& line, const CountrySettings& country);

// ListBoxInfo holds this many entries; a list never needs more (the answer
// must fit the service's 64 KB block).
inline constexpr std::size_t LIST_INFO_SIZE = 1200;

struct JobListLines {
    std::vector<std::string> Text;   // line i as shown
    std::vector<zq::D_LIST> Info;    // the record behind line i
    std::vector<bool> IsHeading;     // line i heads a queue
};

// Walks an answer: a heading for each queue as its first line comes (the
// heading carries that line's record: the queue's first job, or its
// placeholder), then a line per job. Takes at most userExpJobs lines of the
// area and stops at numberOfJobs + 3 list lines or LIST_INFO_SIZE.
JobListLines WalkJobList(const zq::D_LIST* area, std::uint16_t userExpJobs, std::uint16_t numberOfJobs,
                         const CountrySettings& country);

// Asks the service for the job list: 50 lines first, grown by the number of
// jobs after each 111. Returns the code; area, userExpJobs and numberOfJobs
// hold the last answer (its lines are valid for 0, -4 and 111).
std::uint32_t FetchJobList(std::vector<zq::D_LIST>& area, std::uint16_t& userExpJobs, std::uint16_t& numberOfJobs);

// The table the commands find their queue or job in; entry i is list line i
// of the latest refresh that added lines.
extern zq::D_LIST ListBoxInfo[LIST_INFO_SIZE];

// The list line the user chose, followed across refreshes.
struct ChosenLine {
    enum Kind { None, Heading, Job } kind = None;
    char QueueName[zq::QUEUE_NAME_SIZE + 1] = {};
    std::uint16_t JobID = 0;
};

// What line `index` of `lines` is, for following it; None when out of range.
ChosenLine ChosenOf(const JobListLines& lines, long index);

// Where the chosen line is in `lines`: the same job number (wherever it moved),
// or the same queue's heading; -1 when it is gone or nothing was chosen.
long FindChosen(const JobListLines& lines, const ChosenLine& chosen);

}  // namespace qd
