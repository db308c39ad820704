// ZQCHQ32: holds or releases one queue. Prints nothing when it succeeds.
//
//   ZQCHQ32 QueueNumber NewQStatus      (1, 2 or 3; A to release, H to hold)
#include <cctype>
#include <cstdio>

#include "output.h"
#include "zqclient.h"

namespace {

// Only the first character of an argument counts: "2x" is 2, "hold" is H.
char FirstUpper(const char* arg) { return static_cast<char>(std::toupper(static_cast<unsigned char>(arg[0]))); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("Syntax: zqchq QueueNumber NewQStatus\n");
        return 0;
    }
    const char queue = FirstUpper(argv[1]);
    if (queue < '1' || queue > '3') {
        std::printf("Queue Number must be 1, 2 or 3\n");
        return 0;
    }
    const char status = FirstUpper(argv[2]);
    if (status != zq::QUEUE_ACTIVE && status != zq::QUEUE_HELD) {
        std::printf("Queue Status must be A or H\n");
        return 0;
    }

    std::uint32_t code = 0;
    if (!ZQOpen(nullptr, &code)) {
        zqt::PrintDetailCode(code, zqt::ErrorForm::Common);
        return 0;
    }
    char queueName[zq::QUEUE_NAME_SIZE];
    zq::CopyQueueName(queue - '0', queueName);
    if (!ZQChgQStatus(queueName, status, &code)) zqt::PrintDetailCode(code, zqt::ErrorForm::Common);
    return 0;
}
