// Calendar helpers shared by the service (next dates of recurring jobs) and
// the client library (first dates). They count in UTC, so adding days gives the
// same date in every time zone and across daylight-saving changes. Where a
// local date and time becomes an instant, FirstLocalInstant is the one rule.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

namespace zq {

// The forms of a job's start as a user types it: "YYYYMMDD", eight digits
// that name a day of the calendar, and "HHMM", four digits that name a minute
// of the day (00..23, 00..59). Any other text (another length, separators,
// "NOW") is not one.
bool IsDateText(std::string_view text);
bool IsTimeText(std::string_view text);

// The first instant (a time value) at which the local clock (TZ) reads the
// given date and time or later: a time that the change to daylight saving
// skips is reached when the skipped hour has passed, a time that the change
// back repeats is reached at its first occurrence. Fields out of range carry
// over as on a calendar (minute 60 is the next hour's first).
std::int64_t FirstLocalInstant(int year, int month, int day, int hour, int minute);

// Days of a month 1..12 (13 counts as the month after December: 31).
std::int16_t GetDaysInMonth(std::int16_t Month, std::int16_t Year);

// Time value of the date's midnight ("YYYYMMDD"; each part read as its leading
// digits) and the date's calendar fields (weekday, day of the year) in *tmTimePtr.
std::int64_t GetTimeValues(const char* Date, std::tm* tmTimePtr);

// The date ElapsedDays days after the date of StartTime, as "YYYYMMDD" (8
// characters, no terminator).
void GetElapsedDate(std::int64_t StartTime, std::uint16_t ElapsedDays, char* ElapsedDate);

// The next start date of a recurring job after OldStartDate for its period, as
// "YYYYMMDD" (8 characters, no terminator): the recurrence step the service
// takes after every run and the client takes when today's time has passed.
void GetNewStartDate(const char* OldStartDate, std::uint16_t RecurPeriod, char* NewStartDate);

}  // namespace zq
