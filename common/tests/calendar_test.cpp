// Where a local date and time becomes an instant, and the date and time forms
// users type, as tables of cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "calendar.h"
#include "faketime.h"

namespace {

// Sets TZ for one test and puts it back.
class Zoned : public ::testing::Test {
protected:
    void TearDown() override {
        env_.reset();
        tzset();
    }
    void Zone(const char* tz) {
        env_.emplace();
        env_->Set("TZ", tz);
        tzset();
    }

private:
    std::optional<zqtest::ScopedEnv> env_;
};

std::int64_t Utc(int year, int month, int day, int hour, int minute) {
    return zqtest::UtcTimeValue(year, month, day, hour, minute);
}

TEST_F(Zoned, FirstLocalInstant) {
    struct Case {
        const char* zone;
        int year, month, day, hour, minute;
        std::int64_t expected;
    } const cases[] = {
        // Europe/Berlin 2031: forward at 01:00 UTC on 30 March, back at 01:00 UTC on 26 October.
        {"Europe/Berlin", 2031, 3, 30, 1, 59, Utc(2031, 3, 30, 0, 59)},
        {"Europe/Berlin", 2031, 3, 30, 2, 0, Utc(2031, 3, 30, 1, 0)},  // skipped: 03:00 summer time
        {"Europe/Berlin", 2031, 3, 30, 2, 30, Utc(2031, 3, 30, 1, 0)},
        {"Europe/Berlin", 2031, 3, 30, 2, 59, Utc(2031, 3, 30, 1, 0)},
        {"Europe/Berlin", 2031, 3, 30, 3, 0, Utc(2031, 3, 30, 1, 0)},
        {"Europe/Berlin", 2031, 3, 30, 3, 30, Utc(2031, 3, 30, 1, 30)},
        {"Europe/Berlin", 2031, 10, 26, 1, 59, Utc(2031, 10, 25, 23, 59)},
        {"Europe/Berlin", 2031, 10, 26, 2, 0, Utc(2031, 10, 26, 0, 0)},  // repeated: the first, in summer time
        {"Europe/Berlin", 2031, 10, 26, 2, 30, Utc(2031, 10, 26, 0, 30)},
        {"Europe/Berlin", 2031, 10, 26, 2, 59, Utc(2031, 10, 26, 0, 59)},
        {"Europe/Berlin", 2031, 10, 26, 3, 0, Utc(2031, 10, 26, 2, 0)},
        {"Europe/Berlin", 2031, 7, 14, 10, 30, Utc(2031, 7, 14, 8, 30)},
        {"Europe/Berlin", 2031, 12, 31, 23, 60, Utc(2031, 12, 31, 23, 0)},  // minute 60 carries into the new year
        // West of UTC: forward at 07:00 UTC on 9 March, back at 06:00 UTC on 2 November.
        {"America/New_York", 2031, 3, 9, 2, 30, Utc(2031, 3, 9, 7, 0)},
        {"America/New_York", 2031, 11, 2, 1, 30, Utc(2031, 11, 2, 5, 30)},
        // A change of half an hour: forward at 02:00 on 5 October 2031, back at 02:00 on 6 April.
        {"Australia/Lord_Howe", 2031, 10, 5, 2, 15, Utc(2031, 10, 4, 15, 30)},
        {"Australia/Lord_Howe", 2031, 4, 6, 1, 45, Utc(2031, 4, 5, 14, 45)},
        {"UTC", 2031, 3, 30, 2, 30, Utc(2031, 3, 30, 2, 30)},
    };
    for (const auto& c : cases) {
        Zone(c.zone);
        EXPECT_EQ(zq::FirstLocalInstant(c.year, c.month, c.day, c.hour, c.minute), c.expected)
            << c.zone << " " << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute;
    }
}

// "YYYYMMDD" naming a calendar day and "HHMM" naming a minute of the day; no
// other length, separator or word.
TEST(StartTexts, DateAndTimeForms) {
    for (const char* date : {"20270301", "20240229", "20000229", "99991231", "00010101"})
        EXPECT_TRUE(zq::IsDateText(date)) << date;
    for (const char* date : {"", "2027030", "202703011", "2027-03-", "2027/3/1", "20270001", "20271301", "20270300",
                             "20270230", "21000229", "20270431", " 2027030", "2027030 "})
        EXPECT_FALSE(zq::IsDateText(date)) << date;
    for (const char* time : {"0000", "2359", "0930"}) EXPECT_TRUE(zq::IsTimeText(time)) << time;
    for (const char* time : {"", "930", "09:30", "23591", "2400", "2360", "NOW", "NOW ", " 930", "+930"})
        EXPECT_FALSE(zq::IsTimeText(time)) << time;
}

}  // namespace
