#include "calendar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "zqrecords.h"

namespace zq {

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool AllDigits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The local clock's offset from UTC at an instant, in seconds.
long OffsetAt(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

// What the local clock reads at an instant, counted as if it were UTC.
std::time_t ReadingAt(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return timegm(&local);
}

}  // namespace

std::int64_t FirstLocalInstant(int year, int month, int day, int hour, int minute) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    const std::time_t reading = timegm(&fields);  // normalises out-of-range fields
    // The offsets in force around that reading: a zone changes its offset at
    // most a few times a year, never twice within a day.
    const long offsets[] = {OffsetAt(reading - 86400), OffsetAt(reading), OffsetAt(reading + 86400)};
    // Each offset names one instant; it counts when the clock reads the time
    // there. Two count in a repeated hour: the earlier is the first occurrence.
    bool found = false;
    std::time_t first = 0;
    for (const long offset : offsets) {
        const std::time_t t = reading - offset;
        if (OffsetAt(t) == offset && (!found || t < first)) {
            first = t;
            found = true;
        }
    }
    if (found) return first;
    // None counts: the clock jumps over the time. The instant sought is the
    // jump, the first whose reading is later, found between the readings the
    // offsets before and after it would give.
    std::time_t before = reading - *std::max_element(std::begin(offsets), std::end(offsets));
    std::time_t after = reading - *std::min_element(std::begin(offsets), std::end(offsets));
    while (after - before > 1) {
        const std::time_t mid = before + (after - before) / 2;
        (ReadingAt(mid) >= reading ? after : before) = mid;
    }
    return after;
}

bool IsDateText(std::string_view text) {
    if (text.size() != DATE_SIZE || !AllDigits(text)) return false;
    const auto year = static_cast<std::int16_t>(LeadingNumber(text.data(), 4));
    const auto month = static_cast<std::int16_t>(LeadingNumber(text.data() + 4, 2));
    const auto day = static_cast<std::int16_t>(LeadingNumber(text.data() + 6, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= GetDaysInMonth(month, year);
}

bool IsTimeText(std::string_view text) {
    if (text.size() != TIME_SIZE || !AllDigits(text)) return false;
    return LeadingNumber(text.data(), 2) <= 23 && LeadingNumber(text.data() + 2, 2) <= 59;
}

std::int16_t GetDaysInMonth(std::int16_t Month, std::int16_t Year) {
    switch (Month) {
        case 2: return IsLeap(Year) ? 29 : 28;
        case 4: case 6: case 9: case 11: return 30;
        default: return 31;
    }
}

std::int64_t GetTimeValues(const char* Date, std::tm* tmTimePtr) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(LeadingNumber(Date, 4)) - 1900;
    tm.tm_mon = static_cast<int>(LeadingNumber(Date + 4, 2)) - 1;
    tm.tm_mday = static_cast<int>(LeadingNumber(Date + 6, 2));
    const std::time_t t = timegm(&tm);  // normalises and fills weekday and day of the year
    if (tmTimePtr) *tmTimePtr = tm;
    return static_cast<std::int64_t>(t);
}

void GetElapsedDate(std::int64_t StartTime, std::uint16_t ElapsedDays, char* ElapsedDate) {
    const std::time_t t = static_cast<std::time_t>(StartTime + std::int64_t{ElapsedDays} * 86400);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", (tm.tm_year + 1900) % 10000, tm.tm_mon + 1, tm.tm_mday);
    std::memcpy(ElapsedDate, buf, 8);
}

void GetNewStartDate(const char* OldStartDate, std::uint16_t RecurPeriod, char* NewStartDate) {
    std::tm fields{};
    const std::int64_t start = GetTimeValues(OldStartDate, &fields);
    const auto month = static_cast<std::int16_t>(fields.tm_mon + 1);
    const auto year = static_cast<std::int16_t>(fields.tm_year + 1900);
    const auto daysThisMonth = static_cast<std::uint16_t>(GetDaysInMonth(month, year));
    const bool leapFebruary = GetDaysInMonth(2, year) == 29;
    std::uint16_t days = 7;  // weekdays and every period outside 1..40
    if (RecurPeriod == 1) days = 1;
    else if (RecurPeriod == 2) days = 2;
    else if (RecurPeriod >= 10 && RecurPeriod <= 37) days = daysThisMonth;
    // The 29th and the 30th skip a February that lacks them.
    else if (RecurPeriod == 38) days = month == 1 ? (leapFebruary ? 31 : 59) : daysThisMonth;
    else if (RecurPeriod == 39) days = month == 1 ? (leapFebruary ? 60 : 59) : daysThisMonth;
    else if (RecurPeriod == 40)
        days = static_cast<std::uint16_t>(GetDaysInMonth(static_cast<std::int16_t>(month + 1), year));
    GetElapsedDate(start, days, NewStartDate);
}

}  // namespace zq
