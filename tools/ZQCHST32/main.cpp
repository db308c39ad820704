// ZQCHST32: changes a waiting job. It reads the job, deletes it and submits
// an edited copy under the same job number.
//
//   ZQCHST32 JobId [/JobStatus] [StartDate StartTime] [/SingleRecurring]
//            [/RecurringPeriod] [/QueueNumber] [/JobPriority]
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "jobargs.h"
#include "jobbuffer.h"
#include "output.h"
#include "usage.h"
#include "zqclient.h"

namespace {

void PrintUsage() {
    std::printf("For Your Information . . .\n"
                "\n"
                "Calling Format: \n"
                "   ZQCHST JobId [/JobStatus] [StartDate StartTime] \n");
    std::printf("%s", zqt::FORMAT_CONTINUATION);
    std::printf("\n"
                "The JobId and at least one parameter are required.\n"
                "All other parameters are optional.\n"
                "\n"
                "JobId             : The job Id number.\n");
    std::printf("%s", zqt::OPTION_HELP);
    std::printf("\n"
                "JOB NOT CHANGED !!\n");
}

void PrintNotFound() { std::printf("Job not found!\n\n"); }

struct ChangeArgs {
    zqt::JobOptions Options;
    zqt::StartArgs Start;
};

// Options and a start date and time pair; a job name or argument text changes nothing.
ChangeArgs ReadArguments(int argc, char** argv) {
    ChangeArgs a;
    for (int i = 2; i < argc; ++i)
        if (!zqt::ReadJobOption(argv[i], a.Options)) (void)zqt::ReadStartAt(argc, argv, i, a.Start);
    return a;
}

// Puts the job back as it was read: the copy was refused and the job must not
// be lost. The caller's buffer stays as it was (a recurring job's start date
// would be rewritten in the records submitted). 0, or the refusal's code.
std::uint32_t Restore(const std::vector<zq::EIP_COMMANDS>& asRead) {
    std::vector<zq::EIP_COMMANDS> job = asRead;
    std::uint16_t jobId = 0;
    std::uint32_t code = 0;
    return ZQSubmit(job.data(), &jobId, &code) ? 0 : code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        PrintUsage();
        return 0;
    }
    const std::optional<std::uint16_t> jobId = zqt::ReadJobId(argv[1]);
    if (!jobId) {
        PrintNotFound();
        return 0;
    }
    const ChangeArgs args = ReadArguments(argc, argv);
    // Refused before the job is touched: a start in another form would be
    // read as some other start.
    if (!args.Start.AllWellFormed) {
        PrintUsage();
        return 0;
    }

    std::uint32_t code = 0;
    zq::S_COMMANDS scmd{};
    if (!ZQOpen(nullptr, &code) || !ZQGetSCmd(*jobId, &scmd, &code)) {
        PrintNotFound();
        return 0;
    }

    std::vector<zq::EIP_COMMANDS> job;
    switch (zqt::AllocJobBuffer(scmd.NumberOfLines, job)) {
        case zqt::JobBufferResult::Ok: break;
        case zqt::JobBufferResult::BadCount: PrintNotFound(); return 0;
        case zqt::JobBufferResult::NoMemory: zqt::PrintJobBufferError(); return 0;
    }
    if (!ZQGetJob(*jobId, scmd.NumberOfLines, job.data(), &code)) {
        PrintNotFound();
        return 0;
    }

    char queueName[zq::QUEUE_NAME_SIZE];
    std::memcpy(queueName, scmd.QueueName, sizeof queueName);
    if (!ZQChangeStatus(queueName, *jobId, zq::JOB_CANCELLED, nullptr, nullptr, &code)) {
        std::printf("Error deleting old job!\n\n");
        // Refused, not gone: the job stays as it was, and why is shown.
        if (zq::IsRefusedChange(zqt::AsSigned(code))) zqt::PrintDetailCode(code, zqt::ErrorForm::Change);
        return 0;
    }

    const std::vector<zq::EIP_COMMANDS> asRead = job;
    zqt::ApplyJobOptions(args.Options, scmd);
    if (args.Start.Last) zqt::ApplyStartAt(*args.Start.Last, scmd);
    std::memcpy(job.data(), &scmd, sizeof scmd);

    std::uint16_t newId = 0;
    if (ZQSubmit(job.data(), &newId, &code)) {
        std::printf("Job Re-Submitted Successfully, New JobID = %d\n", newId);
    } else {
        const std::uint32_t lost = Restore(asRead);
        zqt::PrintDetailCode(code, zqt::ErrorForm::Submit);
        // Deleted and neither replaced nor put back: said plainly, with why.
        if (lost != 0) zqt::PrintDetailCode(lost, zqt::ErrorForm::Lost);
    }
    return 0;
}
