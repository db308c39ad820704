// Acting as another local user (nobody) beside a service of this user, for the
// tests of what such a user can and cannot reach. Needs root, as switching
// users does; tests skip with CannotActAsAnotherUser() as their reason.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace zqtest {

inline constexpr uid_t kNobody = 65534;

// Why this process cannot act as another user, or "" when it can.
inline std::string CannotActAsAnotherUser() {
    return geteuid() == 0 ? "" : "needs root to act as another user";
}

// A process of user and group nobody that runs `fn` at once, reports its
// result, and keeps whatever it opened or locked until End (or the object's
// end), when it is killed. Its result is 100 when it could not switch users.
class AnotherUserProcess {
public:
    explicit AnotherUserProcess(const std::function<int()>& fn) {
        int report[2];
        if (pipe(report) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that dies
            close(report[0]);
            int result = 100;
            if (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0) result = fn();
            (void)!write(report[1], &result, sizeof result);
            for (;;) pause();
        }
        close(report[1]);
        reportFd_ = report[0];
    }
    ~AnotherUserProcess() {
        End();
        if (reportFd_ >= 0) close(reportFd_);
    }
    AnotherUserProcess(const AnotherUserProcess&) = delete;
    AnotherUserProcess& operator=(const AnotherUserProcess&) = delete;

    // What `fn` returned; -1 when the process ended or was not started.
    int Result() {
        if (!reported_ && reportFd_ >= 0) {
            reported_ = read(reportFd_, &result_, sizeof result_) == static_cast<ssize_t>(sizeof result_);
            if (!reported_) result_ = -1;
        }
        return result_;
    }

    // Ends the process, letting go of all it holds.
    void End() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int reportFd_ = -1;
    bool reported_ = false;
    int result_ = -1;
};

// Runs fn as user and group nobody in a child; its result.
inline int AsNobody(const std::function<int()>& fn) { return AnotherUserProcess(fn).Result(); }

}  // namespace zqtest
