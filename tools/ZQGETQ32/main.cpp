// ZQGETQ32: shows the status letter of each of the three queues.
//
//   ZQGETQ32            (arguments are ignored)
#include <cstdio>

#include "output.h"
#include "zqclient.h"

int main() {
    std::uint32_t code = 0;
    if (!ZQOpen(nullptr, &code)) {
        zqt::PrintDetailCode(code, zqt::ErrorForm::Common);
        return 0;
    }
    for (int n = 1; n <= 3; ++n) {
        char queueName[zq::QUEUE_NAME_SIZE];
        zq::CopyQueueName(n, queueName);
        char status = 0;
        if (ZQGetQStatus(queueName, &status, &code))
            std::printf("Current %s Status = %c\n", queueName, zqt::ShownLetter(status));
        else
            zqt::PrintDetailCode(code, zqt::ErrorForm::Common);  // the other queues still print
    }
    return 0;
}
