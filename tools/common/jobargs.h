// The argument rules that ZQSUBMIT and ZQCHST32 share: the '/' options, the
// start date and time pair, and job numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zqrecords.h"

namespace zqt {

// The job record fields that '/' options set; an empty value was not named.
struct JobOptions {
    std::optional<char> JobStatus;        // /Tx: P, D, H or R
    std::optional<char> SingleRecurFlag;  // /S..., /R...
    std::optional<std::uint16_t> RecurPeriod;  // /nn, kept in 16 bits
    std::optional<int> QueueNumber;       // /Qn: 1..3
    std::optional<std::int16_t> JobPriority;  // /Jn: 1..4
};

// Reads one '/' option into opts (a later one overrides an earlier one). Values
// that are not accepted, and unknown letters, change nothing. False when arg
// does not begin with '/'.
bool ReadJobOption(std::string_view arg, JobOptions& opts);

// Writes the named options into the job record; every other field stays.
void ApplyJobOptions(const JobOptions& opts, zq::S_COMMANDS& job);

// A start date argument: one that does not begin with '/' and whose second
// character is a digit. The argument after it is the start time.
bool IsStartDateArgument(std::string_view arg);

// A start date and time pair as typed; no time when the date was the last
// argument.
struct StartAt {
    std::string Date;
    std::optional<std::string> Time;
};

// The start date and time pairs met among the arguments: the last one
// counts, and each one must be well-formed, or the arguments are refused. A
// pair is well-formed when the date is "YYYYMMDD" and the time "HHMM", "NOW"
// or not given (the date was the last argument). Any other form, an empty
// argument too, would be read by its leading digits as some other start,
// mostly one long past, and run the job at once.
struct StartArgs {
    std::optional<StartAt> Last;
    bool AllWellFormed = true;
};

// When argv[i] is a start date argument, takes it and the time after it
// (moving i past the time) into starts; false when it is not one.
bool ReadStartAt(int argc, char** argv, int& i, StartArgs& starts);

// Writes the pair into the record's fields, cut at their widths (8 and 4),
// NUL after a shorter text; no time leaves the field empty, so the service
// takes the time of the submission.
void ApplyStartAt(const StartAt& at, zq::S_COMMANDS& job);

// A job number argument: its decimal value when that is a job number the
// service can hold (1..65535); nothing otherwise, so 65537 never reaches job 1.
std::optional<std::uint16_t> ReadJobId(std::string_view arg);

}  // namespace zqt
