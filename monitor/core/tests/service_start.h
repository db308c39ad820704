// A real ZQSched for the monitor's tests, waited for as long as any positive
// wait here (30 s): on a loaded machine the service can take longer to answer
// than the shared fixture's own start allows.
#pragma once

#include "service_fixture.h"

namespace montest {

inline bool StartService(zqtest::ServiceProcess& service) {
    if (!service.Start(false)) return false;
    return zqtest::WaitFor([&] { return zqtest::ServiceProcess::Answers() || !service.Running(); },
                           std::chrono::seconds(30)) &&
           service.Running();
}

// The shared fixture (a fresh world, the service stopped at the end), started
// with that allowance.
class ServiceTest : public zqtest::ServiceFixture {
protected:
    void SetUp() override { ASSERT_TRUE(StartService(service)) << "ZQSched did not start"; }
};

}  // namespace montest
