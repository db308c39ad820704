// The job details dialog's texts from a job list line.
#include <gtest/gtest.h>

#include <cstring>

#include "details.h"

namespace {

using namespace qd;

// Checks the texts ListLineDetails makes from one job list line: status letter, priority and
// recurrence period become words, and date and time get their separators. Line fixes the job
// number, queue, name, date and time and takes the coded fields as arguments, so the cases differ
// only in those. Its array parameter makes the compiler insist on a period of two characters plus
// the NUL.
zq::D_LIST Line(char status, char recur, const char (&period)[3], std::int16_t priority) {
    zq::D_LIST l{};
    l.JobID = 64001;
    zq::SetField(l.QueueName, "QUEUE-2");
    zq::SetField(l.JobName, "NIGHTLY");
    std::memcpy(l.StartDate, "19960307", 8);
    std::memcpy(l.StartTime, "0930", 4);
    l.JobStatus = status;
    l.RecurFlag = recur;
    std::memcpy(l.RecurPeriod, period, 2);
    l.JobPriority = priority;
    return l;
}

TEST(JobDetails, TextsOfAListLine) {
    struct Case {
        zq::D_LIST line;
        const char* priority;
        const char* status;
        const char* singleRecur;
        bool showsPeriod;
        // The numbers 0 and 41, just outside the range 1 to 40, and text that is no number give an
        // empty period, yet showsPeriod stays true for them because it follows the recurrence
        // flag.
        const char* period;
    } const cases[] = {
        {Line('P', 'S', " 5", 1), "Idle-time(low)", "Pending", "Single", false, ""},
        {Line('A', 'R', "40", 2), "Regular", "Active", "Recurring", true, "Last Day of Month"},
        {Line('D', 'R', " 1", 3), "Time-critical(high)", "Delayed", "Recurring", true, "Every Day"},
        {Line('H', 'R', "10", 4), "Server", "Holding", "Recurring", true, "First Day of Month"},
        {Line('C', 'R', "41", 0), "", "Cancelled", "Recurring", true, ""},
        {Line('C', 'R', " 0", 5), "", "Cancelled", "Recurring", true, ""},
        {Line('C', 'R', "xx", 2), "Regular", "Cancelled", "Recurring", true, ""},
        {Line('Q', 'X', "12", 2), "Regular", "Q", "", false, ""},
    };
    for (const Case& c : cases) {
        const JobDetailTexts t = ListLineDetails(c.line);
        SCOPED_TRACE(std::string(1, c.line.JobStatus) + c.line.RecurFlag);
        EXPECT_EQ(t.JobId, "64001");
        EXPECT_EQ(t.JobName, "NIGHTLY");
        EXPECT_EQ(t.Queue, "QUEUE-2");
        EXPECT_EQ(t.StartDate, "03/07/96");
        EXPECT_EQ(t.StartTime, "09:30");
        EXPECT_EQ(t.Priority, c.priority);
        EXPECT_EQ(t.Status, c.status);
        EXPECT_EQ(t.SingleRecur, c.singleRecur);
        EXPECT_EQ(t.ShowsPeriod, c.showsPeriod);
        EXPECT_EQ(t.Period, c.period);
    }
}

TEST(JobDetails, AFullNameIsShownWhole) {
    zq::D_LIST l = Line('P', 'S', "  ", 2);
    // Takes all 32 bytes of the field, so the reader has to stop at the field's length.
    std::memcpy(l.JobName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);  // no NUL
    EXPECT_EQ(ListLineDetails(l).JobName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
}

}  // namespace
