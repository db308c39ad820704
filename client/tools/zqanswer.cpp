// zqanswer: prints the process id of the service that answers on the pipe
// of these OS2_OBJECTS, so a script can tell which service it would reach
// (exit 1, and nothing printed, when none answers).
#include <cstdio>

#include "zqclient.h"

int main() {
    std::uint32_t token = 0, pid = 0, code = 0;
    if (!ZQQueryService(&token, &pid, &code)) return 1;
    std::printf("%u\n", static_cast<unsigned>(pid));
    return 0;
}
