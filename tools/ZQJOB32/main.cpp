// ZQJOB32: shows one job: its listing line and the text of each further record.
//
//   ZQJOB32 JobID
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "jobargs.h"
#include "jobbuffer.h"
#include "output.h"
#include "zqclient.h"

namespace {

// A record from its first byte up to its first NUL, never past its 132 bytes.
void PrintRecord(const zq::EIP_COMMANDS& record) {
    const char* bytes = reinterpret_cast<const char*>(&record);
    const std::string text = zqt::Shown(std::string_view(bytes, strnlen(bytes, zq::RECORD_SIZE)));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("Syntax: zqjob JobID \n");
        return 0;
    }
    const std::optional<std::uint16_t> jobId = zqt::ReadJobId(argv[1]);
    if (!jobId) {
        // No queue can hold such a number: the service's own answer for a missing job.
        zqt::PrintDetailCode(zq::ERR_QUE_ELEMENT_NOT_EXIST, zqt::ErrorForm::Common);
        return 0;
    }

    std::uint32_t code = 0;
    zq::S_COMMANDS scmd{};
    if (!ZQOpen(nullptr, &code) || !ZQGetSCmd(*jobId, &scmd, &code)) {
        zqt::PrintDetailCode(code, zqt::ErrorForm::Common);
        return 0;
    }
    zqt::PrintJobHeadings();
    std::fputs(zqt::FormatJobLine(zqt::FromJobRecord(scmd)).c_str(), stdout);

    std::vector<zq::EIP_COMMANDS> job;
    switch (zqt::AllocJobBuffer(scmd.NumberOfLines, job)) {
        case zqt::JobBufferResult::Ok: break;
        case zqt::JobBufferResult::BadCount: return 0;  // nothing a job can hold to show
        case zqt::JobBufferResult::NoMemory: zqt::PrintJobBufferError(); return 0;
    }
    if (!ZQGetJob(*jobId, scmd.NumberOfLines, job.data(), &code)) {
        zqt::PrintDetailCode(code, zqt::ErrorForm::Common);
        return 0;
    }
    for (std::size_t i = 1; i < job.size(); ++i) PrintRecord(job[i]);
    return 0;
}
