// A real ZQSched for the monitor's tests (the shared fixture: a fresh world,
// the service stopped at the end), and what they read back from it.
#pragma once

#include "service_fixture.h"

namespace montest {

using ServiceTest = zqtest::ServiceFixture;

// A queue's status letter, '?' when it cannot be read.
inline char QueueStatus(const char* q) {
    char s = 0;
    std::uint32_t code = 0;
    return ZQGetQStatus(q, &s, &code) ? s : '?';
}

// A job's status letter, '-' when there is no such job.
inline char JobStatus(std::uint16_t id) {
    zq::S_COMMANDS s{};
    std::uint32_t code = 0;
    return ZQGetSCmd(id, &s, &code) ? s.JobStatus : '-';
}

}  // namespace montest
