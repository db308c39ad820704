// ZQSUBMIT: builds a five-record job around one command file and submits it.
//
//   ZQSUBMIT CMDFile ["JobName"] [/JobStatus] [StartDate StartTime]
//            [/SingleRecurring] [/RecurringPeriod] [/QueueNumber] [/JobPriority]
//            [+CMDArgument]
//
// When the job falls due the service runs CMD.EXE with "/C <CMDFile> <CMDArgument>",
// the path in double quotes when it holds a blank.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "jobargs.h"
#include "output.h"
#include "usage.h"
#include "zqclient.h"

namespace {

// Field sizes of the command line, without their NULs.
constexpr std::size_t MAX_PATH_CHARS = 122;
constexpr std::size_t MAX_ARG_CHARS = 119;
constexpr std::size_t MAX_NAME_CHARS = 30;
// "/C ", path, blank, argument text and a NUL within the input record's text.
constexpr std::size_t INPUT_OVERHEAD = 3 + 1 + 1;

void PrintUsage() {
    std::printf("For Your Information . . .\n"
                "\n"
                "Calling Format: \n"
                "   ZQSUBMIT CMDFile [\"JobName\"] [/JobStatus] [StartDate StartTime] \n");
    std::printf("%s", zqt::FORMAT_CONTINUATION);
    std::printf("\n"
                "The CMDFILE is required;  all other parameters are optional.\n"
                "\n"
                "CMDFile           : The command file name with full path\n"
                "JobName           : The job name starting with alpha (max. 30)\n");
    std::printf("%s", zqt::OPTION_HELP);
    std::printf("+CMDArgument      : Any parameters to be passed to the CMDFile (120 max)\n"
                "\n"
                "NO JOB IS SUBMITTED !!\n");
}

struct SubmitArgs {
    std::string CmdFilePath;
    std::string JobName;
    zqt::JobOptions Options;
    zqt::StartArgs Start;
    std::string CmdArg;
};

SubmitArgs ReadArguments(int argc, char** argv) {
    SubmitArgs a;
    a.CmdFilePath = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (zqt::ReadJobOption(arg, a.Options)) continue;
        if (!arg.empty() && arg[0] == '+') {
            a.CmdArg = arg.substr(1);
        } else if (!zqt::ReadStartAt(argc, argv, i, a.Start)) {
            a.JobName = arg;
        }
    }
    return a;
}

// The name after the last ':', '\' or '/' at the second position or later (a
// leading separator belongs to the name), else the whole path.
std::string JobNameFromPath(std::string_view path) {
    const std::size_t sep = path.find_last_of(":\\/");
    if (sep == std::string_view::npos || sep == 0) return std::string(path);
    return std::string(path.substr(sep + 1));
}

std::string DecideJobName(const SubmitArgs& a) {
    std::string name = a.JobName.empty() ? JobNameFromPath(a.CmdFilePath) : a.JobName;
    name.resize(zq::Utf8Fit(name, MAX_NAME_CHARS));
    return name;
}

// A cut path would name another file and cut arguments would run another
// command, so texts that do not fit their records refuse the job.
bool FitsRecords(const SubmitArgs& a) {
    return a.CmdFilePath.size() <= MAX_PATH_CHARS && a.CmdArg.size() <= MAX_ARG_CHARS &&
           zq::PathIsQuotable(a.CmdFilePath) &&
           zq::RunPath(a.CmdFilePath).size() + a.CmdArg.size() + INPUT_OVERHEAD <= zq::CMD_TEXT_SIZE;
}

// An empty path (an unset variable) or one of blanks names no file: the job
// would run nothing and end as if it had done its work.
bool NamesAFile(std::string_view path) { return path.find_first_not_of(' ') != std::string_view::npos; }

// What the job would be made of is refused before anything is sent: a path
// that names nothing, texts that do not fit, a name or argument text that
// would forge lines of the job log and the job list, a start in another form.
bool Acceptable(const SubmitArgs& a) {
    return NamesAFile(a.CmdFilePath) && FitsRecords(a) && !zq::HoldsControlCharacter(a.JobName) &&
           !zq::HoldsControlCharacter(a.CmdArg) && a.Start.AllWellFormed;
}


void BuildJob(const SubmitArgs& a, zq::SUBMITTED_JOB& job) {
    std::memset(&job, 0, sizeof job);
    zq::S_COMMANDS& s = job.S;
    s.CommandType = zq::CMD_JOB;
    zq::SetField(s.JobName, DecideJobName(a));
    zq::CopyQueueName(1, s.QueueName);
    s.JobStatus = zq::JOB_PENDING;
    s.CmdFileType = zq::FILETYPE_CMD;
    s.SingleRecurFlag = zq::SINGLE_JOB;
    s.RecurPeriod = zq::PERIOD_EVERY_DAY;
    s.NumberOfLines = 5;
    s.JobPriority = zq::PRIORITY_REGULAR;
    zqt::ApplyJobOptions(a.Options, s);
    if (a.Start.Last) zqt::ApplyStartAt(*a.Start.Last, s);

    // FitsRecords has checked every text against the 128 bytes of its record.
    zq::WriteRunRecords(job, a.CmdFilePath, a.CmdArg);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage();
        return 0;
    }
    const SubmitArgs args = ReadArguments(argc, argv);
    if (!Acceptable(args)) {
        PrintUsage();
        return 0;
    }
    zq::SUBMITTED_JOB job;
    BuildJob(args, job);

    std::uint32_t code = 0;
    const int opened = ZQOpen(nullptr, &code);
    std::printf("ZQOpen ErrorCode=%d, ResultCode=%d\n", zqt::AsSigned(code), opened ? 1 : 0);

    // Sent also without a connection: the library then answers -5 itself.
    std::uint16_t jobId = 0;
    if (ZQSubmit(&job, &jobId, &code))
        std::printf("Job Submitted Successfully,  JobID = %d\n", jobId);
    else
        zqt::PrintDetailCode(code, zqt::ErrorForm::Submit);
    return 0;
}
