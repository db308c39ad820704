// ZQLIST32: lists every job of the three queues, one line per job.
//
//   ZQLIST32            (arguments are ignored)
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "output.h"
#include "zqclient.h"

namespace {

constexpr std::uint16_t FIRST_AREA_LINES = 50;

// Asks for the list, growing the area by the number of jobs the service
// counted for as long as the lines do not fit. False when the area could not
// be had; *code then stays as the last answer left it.
bool GetList(std::vector<zq::D_LIST>& area, std::uint16_t& numberOfJobs, std::uint32_t& code) {
    std::uint16_t userExpJobs = FIRST_AREA_LINES;
    for (;;) {
        try {
            area.assign(userExpJobs, zq::D_LIST{});
        } catch (const std::bad_alloc&) {
            return false;
        }
        numberOfJobs = 0;
        if (ZQGetList(area.data(), &userExpJobs, &numberOfJobs, &code) ||
            zqt::AsSigned(code) != zq::ERR_BUFFER_OVERFLOW)
            return true;
        // The count is 16 bits; at its top the service's block refuses the
        // body (311) and the loop ends there rather than wrapping to a small area.
        const std::uint32_t grown = std::uint32_t{userExpJobs} + numberOfJobs;
        userExpJobs = static_cast<std::uint16_t>(grown > 0xFFFF ? 0xFFFF : grown);
    }
}

void PrintJobs(const std::vector<zq::D_LIST>& area, std::uint16_t numberOfJobs) {
    zqt::PrintJobHeadings();
    // Lines of empty queues carry job number 0 and are not counted.
    unsigned printed = 0;
    for (const zq::D_LIST& line : area) {
        if (printed >= numberOfJobs) break;
        if (line.JobID == 0) continue;
        std::fputs(zqt::FormatJobLine(zqt::FromListLine(line)).c_str(), stdout);
        ++printed;
    }
}

}  // namespace

int main() {
    std::uint32_t code = 0;
    if (!ZQOpen(nullptr, &code)) {
        // A service that does not answer is not an empty queue: show why.
        zqt::PrintDetailCode(code, zqt::ErrorForm::Common);
        return 0;
    }
    std::vector<zq::D_LIST> area;
    std::uint16_t numberOfJobs = 0;
    if (!GetList(area, numberOfJobs, code)) {
        zqt::PrintDetailCode(zq::ERR_NOT_ENOUGH_MEMORY, zqt::ErrorForm::Common);
        return 0;
    }
    if (code == 0)
        PrintJobs(area, numberOfJobs);
    else if (zqt::AsSigned(code) == zq::ZQE_QUEUE_EMPTY)
        std::printf("No jobs in queue. \n\n");
    else
        zqt::PrintDetailCode(code, zqt::ErrorForm::Common);
    return 0;
}
