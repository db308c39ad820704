#include "os2/datetime.h"
#include "os2/nls.h"

#include <ctime>
#include <vector>

#include "os2/semaphores.h"
#include "os2_test_util.h"

namespace {

using os2test::kEventMs;
using os2test::MsSince;

class DateTime : public os2test::ObjectsDir {
protected:
    void TearDown() override {
        unsetenv("TZ");
        tzset();
        ObjectsDir::TearDown();
    }
};

TEST_F(DateTime, LocalTimeFollowsTz) {
    struct Case {
        const char* tz;
        SHORT west;
    } cases[] = {{"UTC0", 0}, {"EST5", 300}, {"JST-9", -540}, {"<+0530>-5:30", -330}};
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        DATETIME dt{};
        time_t before = time(nullptr);
        ASSERT_EQ(DosGetDateTime(&dt), NO_ERROR);
        EXPECT_EQ(dt.timezone, c.west) << c.tz;
        struct tm t {};
        tzset();
        localtime_r(&before, &t);
        EXPECT_EQ(dt.year, t.tm_year + 1900) << c.tz;
        EXPECT_EQ(dt.month, t.tm_mon + 1) << c.tz;
        EXPECT_EQ(dt.day, t.tm_mday) << c.tz;
        EXPECT_EQ(dt.weekday, t.tm_wday) << c.tz;
        EXPECT_EQ(dt.hours, t.tm_hour) << c.tz;  // (fails only across an hour's edge)
        EXPECT_LT(dt.hundredths, 100) << c.tz;
    }
    EXPECT_EQ(DosGetDateTime(nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(DateTime, TimersPostTheirSemaphoreOnceDue) {
    HEV early = 0, late = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &early, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\TIMER1", &late, 0, FALSE), NO_ERROR);
    // The late one is far enough behind that a slow wake-up from the early
    // one still finds it pending.
    constexpr int kEarly = 50, kLate = 1500;
    auto start = std::chrono::steady_clock::now();
    HTIMER t1 = 0, t2 = 0;
    ASSERT_EQ(DosAsyncTimer(kLate, late, &t2), NO_ERROR);
    ASSERT_EQ(DosAsyncTimer(kEarly, early, &t1), NO_ERROR);  // a later start that falls due first
    EXPECT_NE(t1, t2);
    EXPECT_EQ(DosWaitEventSem(early, kEventMs), NO_ERROR);
    EXPECT_GE(MsSince(start), kEarly - 5);
    EXPECT_EQ(DosWaitEventSem(late, 0), ERROR_TIMEOUT);
    EXPECT_EQ(DosWaitEventSem(late, kEventMs), NO_ERROR);
    EXPECT_GE(MsSince(start), kLate - 5);
    // One shot: posted once, and gone from the timers (a timer is removed
    // under the same lock it posts under).
    ULONG count = 0;
    EXPECT_EQ(DosQueryEventSem(late, &count), NO_ERROR);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(DosStopTimer(t2), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosAsyncTimer(10, 12345, &t1), ERROR_INVALID_HANDLE);
    DosCloseEventSem(early);
    DosCloseEventSem(late);
}

// The even timers are stopped. They fall due seconds after they are started,
// so none can fire before it is stopped even on a slow machine; the last odd
// one falls due after all of them. Timers fire in the order they fall due, so
// once it has posted, a stopped timer that still ran would have posted too.
TEST_F(DateTime, StoppedTimersNeverPostWhileOthersStillFire) {
    constexpr int kTimers = 20;
    const auto dueMs = [](int i) -> ULONG {
        if (i == kTimers - 1) return 2500;
        return i % 2 == 0 ? 2000 + 5 * i : 100 + 5 * i;
    };
    std::vector<HEV> sems(kTimers);
    std::vector<HTIMER> timers(kTimers);
    for (int i = 0; i < kTimers; ++i) {
        ASSERT_EQ(DosCreateEventSem(nullptr, &sems[i], 0, FALSE), NO_ERROR);
        ASSERT_EQ(DosAsyncTimer(dueMs(i), sems[i], &timers[i]), NO_ERROR);
    }
    for (int i = 0; i < kTimers; i += 2) EXPECT_EQ(DosStopTimer(timers[i]), NO_ERROR) << i;
    for (int i = 1; i < kTimers; i += 2) EXPECT_EQ(DosWaitEventSem(sems[i], kEventMs), NO_ERROR) << i;
    for (int i = 0; i < kTimers; i += 2) EXPECT_EQ(DosWaitEventSem(sems[i], 0), ERROR_TIMEOUT) << i;
    for (HEV h : sems) DosCloseEventSem(h);
}

}  // namespace

namespace {

// The country's date order and separators come from LC_TIME; the C locale
// writes dates as month/day/year with a 24-hour clock.
TEST(CountryInfo, CurrentCountryFollowsTheLocale) {
    const char* saved = std::getenv("LC_ALL");
    const std::string keep = saved ? saved : "";
    setenv("LC_ALL", "C", 1);
    COUNTRYCODE code{0, 0};
    COUNTRYINFO info{};
    ULONG got = 0;
    EXPECT_EQ(DosQueryCtryInfo(sizeof info, &code, &info, &got), NO_ERROR);
    EXPECT_EQ(got, 44u);
    EXPECT_EQ(info.fsDateFmt, 0u);
    EXPECT_EQ(info.szDateSeparator[0], '/');
    EXPECT_EQ(info.szTimeSeparator[0], ':');
    EXPECT_EQ(info.fsTimeFmt, 1);

    COUNTRYINFO part{};
    part.fsDateFmt = 7;
    EXPECT_EQ(DosQueryCtryInfo(8, &code, &part, &got), NO_ERROR);
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(part.fsDateFmt, 7u) << "a short buffer is filled only as far as it goes";

    COUNTRYCODE other{49, 0};
    EXPECT_EQ(DosQueryCtryInfo(sizeof info, &other, &info, &got), ERROR_NLS_NO_COUNTRY_FILE);
    EXPECT_EQ(DosQueryCtryInfo(sizeof info, nullptr, &info, &got), ERROR_INVALID_PARAMETER);
    if (saved) setenv("LC_ALL", keep.c_str(), 1);
    else unsetenv("LC_ALL");
}

}  // namespace
