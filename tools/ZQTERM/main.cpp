// ZQTERM: asks the service to stop. The service refuses (ZQE1) while the first
// job of a queue is running.
//
//   ZQTERM              (arguments are ignored)
#include <cstdio>

#include "output.h"
#include "zqclient.h"

int main() {
    std::uint32_t code = 0;
    if (ZQOpen(nullptr, &code)) ZQTerminate(&code);
    if (code == 0)
        std::printf("\n\nZorquel Terminated Successfully\n\n");
    else
        zqt::PrintDetailCode(code, zqt::ErrorForm::Term);
    return 0;
}
