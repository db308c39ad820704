/*
 * Checks the record helpers and the calendar functions at their edges: texts that exactly fill a
 * field, names that fall back to queue 1, cuts inside a UTF-8 character and month ends around
 * February. Most tests run a table of cases through one function and name the failing case in the
 * message. Records are zeroed or filled with a known byte first, so that stray or missing writes
 * show.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "calendar.h"
#include "zqrecords.h"

namespace {

// Copies n raw bytes, because the names hold embedded NULs or fill the field without one; n may be
// at most QUEUE_NAME_SIZE.
zq::S_COMMANDS JobIn(const char* queue, std::size_t n) {
    zq::S_COMMANDS job{};
    std::memcpy(job.QueueName, queue, n);
    return job;
}

// "QUEUE-3X" still gives 3, since its eighth byte does not count, while lower case, zeros and an
// unknown number fall back to 1.
TEST(QueueNumberRule, FirstSevenBytesDecide) {
    struct Case {
        const char* name;
        std::size_t len;
        int queue;
    } cases[] = {
        {"QUEUE-3\0", 8, 3}, {"QUEUE-3X", 8, 3}, {"QUEUE-2\0", 8, 2}, {"QUEUE-1\0", 8, 1},
        {"queue-3\0", 8, 1}, {"\0\0\0\0\0\0\0\0", 8, 1}, {"QUEUE-4\0", 8, 1}, {"QUEUE 3\0", 8, 1},
    };
    for (const auto& c : cases) {
        zq::S_COMMANDS job = JobIn(c.name, c.len);
        EXPECT_EQ(zq::QueueNumberOf(job.QueueName), c.queue) << std::string(c.name, 7);
    }
}

TEST(CommandRecord, TextStartsAtByteFourWithNulRules) {
    unsigned char rec[zq::RECORD_SIZE];
    // 127 characters are the longest text that still leaves room for a NUL; 128 fill the record to
    // its last byte.
    const std::string t127(127, 'a'), t128(128, 'b');

    ASSERT_TRUE(zq::WriteCommandRecord(rec, zq::CMD_INPUT, t127));
    EXPECT_EQ(rec[0], 'I');
    EXPECT_EQ(rec[1], ' ');
    EXPECT_EQ(rec[3], ' ');
    // The text takes bytes 4 to 130, which leaves byte 131, the last one, for the NUL.
    EXPECT_EQ(rec[131], 0);
    EXPECT_EQ(zq::ReadCommandText(rec), t127);

    ASSERT_TRUE(zq::WriteCommandRecord(rec, zq::CMD_INPUT, t128));
    EXPECT_EQ(rec[131], 'b');  // no NUL: the text ends with the record
    EXPECT_EQ(zq::ReadCommandText(rec), t128);

    // The known fill makes any write by the refused call visible.
    std::memset(rec, 'x', sizeof rec);
    EXPECT_FALSE(zq::WriteCommandRecord(rec, zq::CMD_INPUT, std::string(129, 'c')));
    EXPECT_EQ(rec[0], 'x');  // refused texts leave the record untouched

    // With an empty text the three head bytes are the default blanks and everything from byte 4 on
    // is zero.
    ASSERT_TRUE(zq::WriteCommandRecord(rec, zq::CMD_END, ""));
    for (std::size_t i = 1; i < sizeof rec; ++i) EXPECT_EQ(rec[i], i < 4 ? ' ' : 0);
}

TEST(Fields, ReadWithinTheirWidth) {
    zq::S_COMMANDS job{};
    std::memcpy(job.StartDate, "19951231", 8);
    std::memcpy(job.StartTime, "NOW ", 4);
    EXPECT_EQ(zq::FieldText(job.StartDate), "19951231");  // full field, no NUL: stops at the width
    EXPECT_EQ(zq::LeadingNumber(job.StartDate), 19951231ul);
    EXPECT_EQ(zq::LeadingNumber(job.StartTime), 0ul);
    // 40 characters are cut to the field's 32, which leaves no NUL, so FieldText must stop at the
    // width.
    zq::SetField(job.JobName, std::string(40, 'n'));
    EXPECT_EQ(zq::FieldText(job.JobName), std::string(32, 'n'));
}

TEST(Fields, CutsFallBetweenUtf8Characters) {
    // "é" is 2 bytes, "€" 3, "😀" 4.
    struct Case {
        // Bytes are spelled out as escapes so that a case can hold broken UTF-8; fit is the length
        // expected back for max.
        std::string text;
        std::size_t max;
        std::size_t fit;
    } cases[] = {
        {"abc", 2, 2},
        {"a\xC3\xA9" "b", 2, 1},             // inside é
        {"a\xC3\xA9" "b", 3, 3},             // right after é
        {"ab\xE2\x82\xAC", 4, 2},         // inside €, after its second byte
        {"ab\xE2\x82\xAC", 5, 5},
        {"\xF0\x9F\x98\x80x", 3, 0},      // inside a 4-byte character
        {"\xF0\x9F\x98\x80x", 4, 4},
        {"ab\xC3", 3, 2},                  // a text that already ends in half a character
        {"ab\x80\x80", 3, 3},              // stray continuation bytes count one each
        {"ab\xFF\xFE", 3, 3},              // not UTF-8 at all
        {"\xC0\xAF", 1, 1},                // an overlong lead is no character to keep whole
    };
    for (const Case& c : cases) EXPECT_EQ(zq::Utf8Fit(c.text, c.max), c.fit) << c.text << " at " << c.max;

    // A name that fills the field is cut before the character the width splits.
    zq::S_COMMANDS job{};
    // 31 bytes and a 2-byte character make 33, one more than the field holds. The width falls
    // inside the character, so all of it is dropped and the last byte becomes NUL.
    std::string name(31, 'n');
    name += "\xC3\xA9";
    zq::SetField(job.JobName, name);
    EXPECT_EQ(zq::FieldText(job.JobName), std::string(31, 'n'));
    // 30 + 2 is exactly 32, so nothing is cut.
    zq::SetField(job.JobName, std::string(30, 'n') + "\xC3\xA9");
    EXPECT_EQ(zq::FieldText(job.JobName), std::string(30, 'n') + "\xC3\xA9");
}

// 1900 is a century year not divisible by 400 and has 28 days in February, while 2000 has 29.
// Month 13 matters because GetNewStartDate asks for the month after December.
TEST(Calendar, DaysInMonth) {
    struct Case {
        int month, year, days;
    } cases[] = {{2, 1900, 28}, {2, 1995, 28}, {2, 1996, 29}, {2, 2000, 29}, {13, 1995, 31},
                 {4, 1995, 30}, {11, 1995, 30}, {1, 1995, 31}, {12, 1995, 31}};
    for (const auto& c : cases)
        EXPECT_EQ(zq::GetDaysInMonth(static_cast<std::int16_t>(c.month), static_cast<std::int16_t>(c.year)), c.days)
            << c.month << "/" << c.year;
}

TEST(Calendar, ElapsedDatesCountCalendarDays) {
    std::tm fields{};
    const auto t = zq::GetTimeValues("19951231", &fields);
    EXPECT_EQ(fields.tm_wday, 0);  // 31 Dec 1995 was a Sunday
    // The day of the year counts from 0, so the last day of a 365-day year is 364.
    EXPECT_EQ(fields.tm_yday, 364);
    // GetElapsedDate writes 8 characters and no NUL; the zeroed ninth byte ends the string for the
    // comparison.
    char out[9] = {};
    zq::GetElapsedDate(t, 1, out);
    EXPECT_STREQ(out, "19960101");
    // 31 days of January and 29 of February make 60, so the count ends on the leap day.
    zq::GetElapsedDate(t, 60, out);
    EXPECT_STREQ(out, "19960229");
}

// The next date of a recurring job after each run.
TEST(Calendar, NextStartDates) {
    // Period 38 goes from 29 January by 59 days to 29 March in 1995, but by 31 days to 29 February
    // in 1996. Period 40 adds the length of the following month, so 31 January 1995 plus 28 gives
    // 28 February. Periods 0, 5 and 41 each move on by a week.
    struct Case {
        const char* from;
        std::uint16_t period;
        const char* to;
    } cases[] = {
        {"19951231", 1, "19960101"}, {"19951231", 2, "19960102"}, {"19950101", 10, "19950201"},
        {"19950201", 10, "19950301"}, {"19960201", 10, "19960301"}, {"19950115", 24, "19950215"},
        {"19950129", 38, "19950329"}, {"19960129", 38, "19960229"}, {"19960229", 38, "19960329"},
        {"19950329", 38, "19950429"}, {"19951229", 38, "19960129"}, {"19950130", 39, "19950330"},
        {"19960130", 39, "19960330"}, {"19950330", 39, "19950430"}, {"19950430", 39, "19950530"},
        {"19950131", 40, "19950228"}, {"19950228", 40, "19950331"}, {"19951231", 40, "19960131"},
        {"19960305", 5, "19960312"},  {"19960305", 0, "19960312"},  {"19960305", 41, "19960312"},
    };
    for (const auto& c : cases) {
        char out[9] = {};
        zq::GetNewStartDate(c.from, c.period, out);
        EXPECT_STREQ(out, c.to) << c.from << " period " << c.period;
    }
}

}  // namespace
