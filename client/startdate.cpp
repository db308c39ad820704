// First start date of a recurring job: the first date on or after today that
// matches its period; from then on the service steps the date itself.
#include <cstring>
#include <ctime>

#include "calendar.h"
#include "connection.h"

namespace {

// Writes v as exactly n decimal digits with leading zeros (no terminator).
void PutDigits(char* out, int v, int n) {
    unsigned u = v < 0 ? 0u : static_cast<unsigned>(v);
    for (int i = n - 1; i >= 0; --i, u /= 10) out[i] = static_cast<char>('0' + u % 10);
}

// The date that is `days` days after today, by the shared calendar helpers.
void DateAfter(const char* today, long days, char* out) {
    std::tm fields{};
    const std::int64_t midnight = zq::GetTimeValues(today, &fields);
    zq::GetElapsedDate(midnight, static_cast<std::uint16_t>(days), out);
}

// Days from today (day D of month M, weekday W) to the first matching date.
long DaysToFirstDate(std::uint16_t period, int D, int M, int year, int W, long now, long start) {
    const auto m = static_cast<std::int16_t>(M);
    const auto y = static_cast<std::int16_t>(year);
    const long L = zq::GetDaysInMonth(m, y);
    const long L2 = zq::GetDaysInMonth(static_cast<std::int16_t>(M + 1), y);  // December: 13 gives 31
    const bool leap = zq::GetDaysInMonth(2, y) == 29;

    if (period == zq::PERIOD_EVERY_DAY || period == zq::PERIOD_EVERY_OTHER_DAY) return now > start ? 1 : 0;
    if (period == zq::PERIOD_FIRST_MONTHDAY) return D == 1 ? 0 : L - D + 1;
    if (period >= 11 && period <= 37) {
        const long N = period - 9;
        return D <= N ? N - D : L - D + N;
    }
    if (period == 38) {  // the 29th: passes over a February without one
        if (M == 1) return D <= 29 ? 29 - D : (leap ? L - D + 29 : L2 + L - D + 29);
        if (M == 2) {
            if (D == 29) return 0;
            if (D == 28) return leap ? 1 : 29;
            return L - D + 29;
        }
        return D <= 29 ? 29 - D : L - D + 29;
    }
    if (period == zq::PERIOD_LAST_MONTHDAY) {  // the 30th: never in February
        if (M == 1) return D <= 30 ? 30 - D : L2 + L - D + 30;
        if (M == 2) return L - D + 30;
        return D <= 30 ? 30 - D : L - D + 30;
    }
    if (period == zq::PERIOD_LAST_DAY) return L - D;
    // A weekday, and every period outside 1..40: the next such weekday.
    const long diff = (static_cast<long>(period) - 3 - W + 7) % 7;
    return diff < 0 ? diff + 7 : diff;
}

}  // namespace

void ComputeStartDateAt(const ZQClock& now, std::uint16_t RecurPeriod, char* StartTime, char* StartDate) {
    char today[zq::DATE_SIZE];
    PutDigits(today, now.year, 4);
    PutDigits(today + 4, now.month, 2);
    PutDigits(today + 6, now.day, 2);
    std::memcpy(StartDate, today, zq::DATE_SIZE);

    const long nowHHMM = now.hour * 100L + now.minute;
    if (std::strncmp(StartTime, "NOW", 3) == 0 || StartTime[0] == ' ' || StartTime[0] == '\0') {
        PutDigits(StartTime, now.hour, 2);
        PutDigits(StartTime + 2, now.minute, 2);
    }
    char time[zq::TIME_SIZE];
    std::memcpy(time, StartTime, zq::TIME_SIZE);
    const long start = static_cast<long>(zq::LeadingNumber(time));

    std::tm fields{};
    zq::GetTimeValues(today, &fields);
    const long days = DaysToFirstDate(RecurPeriod, now.day, now.month, now.year, fields.tm_wday, nowHHMM, start);
    DateAfter(today, days, StartDate);
    // Today matches but its start time has passed: take the service's next step.
    if (days == 0 && nowHHMM > start) zq::GetNewStartDate(today, RecurPeriod, StartDate);
}

void ComputeStartDate(std::uint16_t RecurPeriod, char* StartTime, char* StartDate) {
    DATETIME dt{};
    DosGetDateTime(&dt);
    const ZQClock now{dt.year, dt.month, dt.day, dt.hours, dt.minutes};
    ComputeStartDateAt(now, RecurPeriod, StartTime, StartDate);
}
