// pmdisplay: tells a script whether the desktop programs could open a
// display here, before it starts one: exit 0 when they could; else the
// reason on standard output ("cannot connect to :5") and exit 1.
#include <cstdio>

#include "pm/pmdisplay.h"

int main() {
    const std::string reason = PmNoDisplayReason();
    if (reason.empty()) return 0;
    std::printf("%s\n", reason.c_str());
    return 1;
}
