// First start dates of recurring jobs, with the clock pinned.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "calendar.h"
#include "zqclient.h"

namespace {

// One row of the table: the first three values after the label go into the call, the last two are
// what must come out. The rows are filled by position, so a change in field order must be made in
// every row too.
struct Case {
    const char* what;
    ZQClock now;
    // As the rows use it: 1 daily, 2 every other day, 3 to 9 Sunday to Saturday, 10 to 39 the 1st
    // to the 30th, 40 the last day. Values outside these wrap as weekdays counted from 3: 41 - 3 =
    // 38 leaves 3 modulo 7, a Wednesday; 0 - 3 = -3 is 4, a Thursday, so 2024-03-21.
    std::uint16_t period;
    // Exactly four bytes are copied, so a literal needs at least four including its NUL: "NOW"
    // supplies the NUL as its fourth.
    const char* timeIn;  // 4 characters as the record holds them
    const char* date;    // expected StartDate
    const char* time;    // expected StartTime
};

// 2024-03-13 is a Wednesday, 2024-03-17 a Sunday, 2024-03-16 a Saturday.
const Case kCases[] = {
    {"daily, start passed: tomorrow", {2024, 3, 13, 14, 30}, 1, "0800", "20240314", "0800"},
    {"daily, NOW: today at now", {2024, 3, 13, 14, 30}, 1, "NOW ", "20240313", "1430"},
    {"daily, blanks: today at now", {2024, 3, 13, 14, 30}, 1, "    ", "20240313", "1430"},
    {"daily, NUL: today at now", {2024, 3, 13, 14, 30}, 1, "\0\0\0", "20240313", "1430"},
    {"daily, start this minute: not passed", {2024, 3, 13, 23, 59}, 1, "2359", "20240313", "2359"},
    {"daily, passed on New Year's Eve", {2024, 12, 31, 10, 0}, 1, "0800", "20250101", "0800"},
    {"other day, start later today", {2024, 3, 13, 7, 0}, 2, "0800", "20240313", "0800"},
    {"other day, passed: tomorrow", {2024, 3, 13, 9, 0}, 2, "0800", "20240314", "0800"},
    {"digits then junk read as leading digits", {2024, 3, 13, 0, 13}, 1, "12ab", "20240314", "12ab"},
    {"Sunday from a Wednesday", {2024, 3, 13, 14, 30}, 3, "0800", "20240317", "0800"},
    {"Sunday on a Sunday before the start", {2024, 3, 17, 7, 0}, 3, "0800", "20240317", "0800"},
    {"Sunday on a Sunday after the start", {2024, 3, 17, 9, 0}, 3, "0800", "20240324", "0800"},
    {"Saturday from a Sunday", {2024, 3, 17, 9, 0}, 9, "0800", "20240323", "0800"},
    {"period 0 counts as a weekday", {2024, 3, 16, 9, 0}, 0, "0800", "20240321", "0800"},
    {"period 41 on its weekday, before", {2024, 3, 13, 7, 0}, 41, "0800", "20240313", "0800"},
    {"period 41 on its weekday, after: a week on", {2024, 3, 13, 9, 0}, 41, "0800", "20240320", "0800"},
    {"1st, on the 1st before the start", {2023, 6, 1, 7, 0}, 10, "0800", "20230601", "0800"},
    {"1st, on the 1st after the start", {2023, 6, 1, 9, 0}, 10, "0800", "20230701", "0800"},
    {"1st, from mid-December", {2023, 12, 15, 9, 0}, 10, "0800", "20240101", "0800"},
    {"2nd, from the 5th of a 31-day month", {2023, 5, 5, 10, 0}, 11, "0800", "20230602", "0800"},
    {"2nd, from February 3rd of a leap year", {2024, 2, 3, 10, 0}, 11, "0800", "20240302", "0800"},
    {"29th, 2023-01-30: March", {2023, 1, 30, 10, 0}, 38, "0800", "20230329", "0800"},
    {"29th, 2024-01-30: leap February", {2024, 1, 30, 10, 0}, 38, "0800", "20240229", "0800"},
    {"29th, 2023-01-29 after the start: March", {2023, 1, 29, 10, 0}, 38, "0800", "20230329", "0800"},
    {"29th, 2023-02-28: March", {2023, 2, 28, 10, 0}, 38, "0800", "20230329", "0800"},
    {"29th, 2024-02-28: tomorrow", {2024, 2, 28, 10, 0}, 38, "0800", "20240229", "0800"},
    {"29th, 2024-02-10: March", {2024, 2, 10, 10, 0}, 38, "0800", "20240329", "0800"},
    {"29th, 2024-02-29 after the start: March", {2024, 2, 29, 10, 0}, 38, "0800", "20240329", "0800"},
    {"29th, from December 30th", {2023, 12, 30, 10, 0}, 38, "0800", "20240129", "0800"},
    {"30th, 2023-01-10", {2023, 1, 10, 10, 0}, 39, "0800", "20230130", "0800"},
    {"30th, 2023-01-31: March", {2023, 1, 31, 10, 0}, 39, "0800", "20230330", "0800"},
    {"30th, 2023-02-10: March", {2023, 2, 10, 10, 0}, 39, "0800", "20230330", "0800"},
    {"30th, 2023-01-30 after the start: March", {2023, 1, 30, 10, 0}, 39, "0800", "20230330", "0800"},
    {"30th, from March 31st", {2023, 3, 31, 10, 0}, 39, "0800", "20230430", "0800"},
    {"last day, on it before the start", {2023, 4, 30, 7, 0}, 40, "0800", "20230430", "0800"},
    {"last day, on it after the start", {2023, 4, 30, 9, 0}, 40, "0800", "20230531", "0800"},
    {"last day, January 31st after: leap February", {2024, 1, 31, 9, 0}, 40, "0800", "20240229", "0800"},
    {"last day, December 31st after", {2023, 12, 31, 9, 0}, 40, "0800", "20240131", "0800"},
    {"last day, mid-February common year", {2023, 2, 15, 9, 0}, 40, "0800", "20230228", "0800"},
    {"last day, NOW on the last day", {2024, 2, 29, 23, 59}, 40, "NOW", "20240229", "2359"},
};

// Runs every row even after a failure, since EXPECT does not stop the loop. For "12ab" at 00:13,
// the leading digits read as 12, which is before 13, so the start has passed and the date is
// tomorrow, while the text itself stays "12ab".
TEST(ComputeStartDate, FirstDateByPeriodTodayAndStartTime) {
    for (const Case& c : kCases) {
        // The date the submitter typed is never kept.
        char date[8];
        std::memcpy(date, "19990101", 8);
        char time[4];
        std::memcpy(time, c.timeIn, 4);
        // Both arrays are rewritten in place and hold no NUL, which is why the strings below are
        // built with explicit lengths.
        ComputeStartDateAt(c.now, c.period, time, date);
        EXPECT_EQ(std::string(date, 8), c.date) << c.what;
        EXPECT_EQ(std::string(time, 4), std::string(c.time, 4)) << c.what;
    }
}

// The wrapper counts from the local date and time. Kiritimati (UTC+14) and
// Pago Pago (UTC-11) are 25 hours apart, so at any moment they are on
// different dates and at least one of them differs from UTC's.
TEST(ComputeStartDate, ClockWrapperCountsFromTheLocalDateAndTime) {
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate the text getenv returned. After that the pointer serves
    // only to tell an unset TZ from an empty one.
    const std::string savedTz = saved ? saved : "";
    // "YYYYMMDDHHMM" by the local clock.
    auto localNow = [] {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%d%H%M", &t);
        return std::string(text);
    };
    // POSIX TZ offsets count westward, so "-14" means UTC+14 and "11" means UTC-11; the part in
    // angle brackets is only the zone's name.
    for (const char* tz : {"<+14>-14", "<-11>11"}) {
        setenv("TZ", tz, 1);
        // localtime_r need not reread TZ by itself, so the new zone is applied explicitly.
        tzset();
        const std::string before = localNow();
        char date[8];
        std::memcpy(date, "19990101", 8);
        char time[4];
        std::memcpy(time, "NOW ", 4);
        ComputeStartDate(zq::PERIOD_EVERY_DAY, time, date);  // NOW never passes: today, at now
        // The minute may turn during the call: with 2359 before and 0000 of the next day after,
        // either reading is accepted, but a mix of one's date and the other's time is not.
        const std::string after = localNow();
        const std::string got = std::string(date, 8) + std::string(time, 4);
        // EXPECT lets the test go on to restore TZ; ASSERT would return here and leave the changed
        // zone to later tests.
        EXPECT_TRUE(got == before || got == after) << tz << ": " << got << ", local " << before << " to " << after;
    }
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    // The zone is process-wide state, so the restored value has to be applied as well as set.
    tzset();
}

}  // namespace
