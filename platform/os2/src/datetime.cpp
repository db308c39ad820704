// Local date and time, and one-shot timers that post event semaphores. All
// timers of a process share one helper thread that sleeps until the earliest.
#include "os2/datetime.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "os2/errors.h"
#include "os2/semaphores.h"

APIRET DosGetDateTime(PDATETIME pdt) {
    if (!pdt) return ERROR_INVALID_PARAMETER;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tzset();  // TZ may have changed since the last call
    struct tm t {};
    if (!localtime_r(&now.tv_sec, &t)) return ERROR_INVALID_DATA;
    pdt->hours = static_cast<UCHAR>(t.tm_hour);
    pdt->minutes = static_cast<UCHAR>(t.tm_min);
    pdt->seconds = static_cast<UCHAR>(t.tm_sec);
    pdt->hundredths = static_cast<UCHAR>(now.tv_nsec / 10000000);
    pdt->day = static_cast<UCHAR>(t.tm_mday);
    pdt->month = static_cast<UCHAR>(t.tm_mon + 1);
    pdt->year = static_cast<USHORT>(t.tm_year + 1900);
    pdt->timezone = static_cast<SHORT>(-t.tm_gmtoff / 60);  // minutes west of UTC
    pdt->weekday = static_cast<UCHAR>(t.tm_wday);
    return NO_ERROR;
}

namespace {

using Clock = std::chrono::steady_clock;

// The wall clock in milliseconds, as DosGetDateTime reads it.
std::int64_t WallMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// How often a waiting timer looks at the wall clock: no event tells when it is
// set or the machine resumes from a suspend.
constexpr auto kWallCheck = std::chrono::seconds(1);

// A timer is due when its interval has passed by either clock. The monotonic
// clock alone would oversleep a wall clock set forward, and it stands still
// while the machine sleeps; a timer that waits for a date and time (the
// service's delayed jobs) must then fire at once. A clock set back only
// makes the wall deadline later, and the monotonic one still fires: its
// waiter looks at the date again and waits anew.
struct Timer {
    Clock::time_point due;
    std::int64_t wallDue;
    HEV hev;
};

class Timers {
public:
    HTIMER Start(ULONG msec, HEV hev) {
        std::lock_guard<std::mutex> g(mu_);
        EnsureThreadLocked();
        while (next_ == 0 || timers_.count(next_)) ++next_;
        HTIMER h = next_++;
        timers_[h] = Timer{Clock::now() + std::chrono::milliseconds(msec), WallMs() + std::int64_t{msec}, hev};
        changed_.notify_one();
        return h;
    }

    bool Stop(HTIMER h) {
        std::lock_guard<std::mutex> g(mu_);
        return timers_.erase(h) != 0;
    }

private:
    // A forked child has no helper thread even though its parent had one.
    void EnsureThreadLocked() {
        if (threadPid_ == getpid()) return;
        threadPid_ = getpid();
        std::thread([this] { Run(); }).detach();
    }

    // Posts under the lock, so once DosStopTimer returns 0 its timer never posts.
    void Run() {
        std::unique_lock<std::mutex> lock(mu_);
        while (true) {
            const auto now = Clock::now();
            const std::int64_t wallNow = WallMs();
            auto earliest = Clock::time_point::max();
            for (auto it = timers_.begin(); it != timers_.end();) {
                if (it->second.due <= now || it->second.wallDue <= wallNow) {
                    DosPostEventSem(it->second.hev);
                    it = timers_.erase(it);
                } else {
                    earliest = std::min(earliest, it->second.due);
                    ++it;
                }
            }
            if (earliest == Clock::time_point::max())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, std::min(earliest, now + kWallCheck));
        }
    }

    std::mutex mu_;
    std::condition_variable changed_;
    std::map<HTIMER, Timer> timers_;
    HTIMER next_ = 1;
    pid_t threadPid_ = 0;
};

Timers& AllTimers() {
    static auto* t = new Timers;  // its thread runs until the process ends
    return *t;
}

}  // namespace

APIRET DosAsyncTimer(ULONG msec, HSEM hsem, PHTIMER phtimer) {
    if (!phtimer) return ERROR_INVALID_PARAMETER;
    ULONG count = 0;
    APIRET rc = DosQueryEventSem(hsem, &count);
    if (rc != NO_ERROR) return rc;
    *phtimer = AllTimers().Start(msec, hsem);
    return NO_ERROR;
}

APIRET DosStopTimer(HTIMER htimer) {
    return AllTimers().Stop(htimer) ? NO_ERROR : ERROR_INVALID_HANDLE;
}
