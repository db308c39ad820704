#include "jobargs.h"

#include <cctype>

#include "calendar.h"
#include "decimal.h"

namespace zqt {

namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "NOW" is passed as typed: the client library makes it the current time of
// a recurring job's first start, the service reads it as 00:00.
bool StartAtIsWellFormed(const StartAt& at) {
    return zq::IsDateText(at.Date) && (!at.Time || *at.Time == "NOW" || zq::IsTimeText(*at.Time));
}

}  // namespace

bool ReadJobOption(std::string_view arg, JobOptions& opts) {
    if (arg.empty() || arg[0] != '/') return false;
    if (arg.size() < 2) return true;  // a lone '/' names nothing
    const char sel = Upper(arg[1]);
    if (IsDigit(sel)) {
        // No range check: the value is kept in the record's 16 bits as given.
        opts.RecurPeriod = static_cast<std::uint16_t>(ReadDecimal(arg.substr(1)));
    } else if (sel == 'T') {
        const char status = arg.size() > 2 ? Upper(arg[2]) : '\0';
        if (status == zq::JOB_PENDING || status == zq::JOB_DELAYED || status == zq::JOB_HELD ||
            status == zq::JOB_RELEASE)
            opts.JobStatus = status;
    } else if (sel == 'S') {
        opts.SingleRecurFlag = zq::SINGLE_JOB;
    } else if (sel == 'R') {
        opts.SingleRecurFlag = zq::RECURRING_JOB;
    } else if (sel == 'Q') {
        const long n = ReadDecimal(arg.substr(2));
        if (n >= 1 && n <= 3) opts.QueueNumber = static_cast<int>(n);
    } else if (sel == 'J') {
        const long n = ReadDecimal(arg.substr(2));
        if (n >= zq::PRIORITY_IDLE_TIME && n <= zq::PRIORITY_SERVER) opts.JobPriority = static_cast<std::int16_t>(n);
    }
    return true;
}

void ApplyJobOptions(const JobOptions& opts, zq::S_COMMANDS& job) {
    if (opts.JobStatus) job.JobStatus = *opts.JobStatus;
    if (opts.SingleRecurFlag) job.SingleRecurFlag = *opts.SingleRecurFlag;
    if (opts.RecurPeriod) job.RecurPeriod = *opts.RecurPeriod;
    if (opts.QueueNumber) zq::CopyQueueName(*opts.QueueNumber, job.QueueName);
    if (opts.JobPriority) job.JobPriority = *opts.JobPriority;
}

bool IsStartDateArgument(std::string_view arg) {
    return arg.size() >= 2 && arg[0] != '/' && IsDigit(arg[1]);
}

bool ReadStartAt(int argc, char** argv, int& i, StartArgs& starts) {
    if (!IsStartDateArgument(argv[i])) return false;
    StartAt at{argv[i], std::nullopt};
    if (i + 1 < argc) at.Time = argv[++i];
    // An earlier pair in another form is refused too: most often a job name
    // read as a date, with an option taken for its time.
    starts.AllWellFormed = starts.AllWellFormed && StartAtIsWellFormed(at);
    starts.Last = std::move(at);
    return true;
}

void ApplyStartAt(const StartAt& at, zq::S_COMMANDS& job) {
    zq::SetField(job.StartDate, at.Date);
    zq::SetField(job.StartTime, at.Time.value_or(""));
}

std::optional<std::uint16_t> ReadJobId(std::string_view arg) {
    const long n = ReadDecimal(arg);
    if (n < 1 || n > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

}  // namespace zqt
