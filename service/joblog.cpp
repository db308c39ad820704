/*
 * Turns service events into text for two files: the job log and the trace. A log entry is built
 * whole as one string and handed to AppendToLog, which opens the log for that one append, while
 * the trace stays open in TraceFileHnd from OpenTrace to CloseTrace. Trace entries are written
 * only while TraceOn is set, and under TraceFileLock. When a job's add, start or end cannot be
 * logged, the failure goes to the trace instead. No function here holds LogLock and TraceFileLock
 * together.
 */
#include "joblog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "globals.h"

namespace zqs {

namespace {

// Null while no trace is open, which is a normal state even with TraceOn set.
std::FILE* TraceFileHnd = nullptr;

// Formats twice: the first pass only measures, the second fills a string of that length, its
// terminator landing on the string's own. A format error (negative n) gives an empty string.
// Arguments go through C varargs, so strings must be passed as c_str().
std::string Format(const char* fmt, auto... args) {
    int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(s.data(), s.size() + 1, fmt, args...);
    return s;
}

// The first line of a job event: time, queue name, number in 5 columns, job name.
std::string JobLine(const std::string& timeText, const char (&queueName)[zq::QUEUE_NAME_SIZE],
                    unsigned jobId, const char (&jobName)[zq::JOB_NAME_SIZE]) {
    // Job 42 fills the column as "   42"; a number over five digits is not cut but pushes the name
    // to the right.
    std::string number = std::to_string(jobId);
    return Format("%-s %-s %5s %-s\n", timeText.c_str(), zq::FieldText(queueName).c_str(),
                  number.c_str(), zq::FieldText(jobName).c_str());
}

std::string MessageLine(std::string_view message) {
    return "                                  " + std::string(message) + "\n";
}

// The log's line, and the standard error's, for a product file set aside.
std::string SetAsideText(const os2::SetAside& a) {
    return a.name + " refused: " + a.why + "; set aside as " + a.asideAs;
}

void SayOnStandardError(const os2::SetAside& a) { std::fprintf(stderr, "ZQSched: %s\n", SetAsideText(a).c_str()); }

// Appends text to the log under LogLock, and under the log's writer lock,
// which the monitor takes to clear the log, so a pair of lines is never split
// or half cleared. False when the log did not open. A log set aside is
// followed by a new one that begins by saying so.
bool AppendToLog(const std::string& text) {
    // Declared before the file, so it is destroyed after it: the log is closed before another
    // thread can get LogLock.
    SemLock lock(LogLock);
    os2::SetAside aside;
    os2::LockedText f = os2::OpenLockedText(LogFilename, false, &aside);
    if (!aside.asideAs.empty()) SayOnStandardError(aside);
    if (!f) return false;
    if (!aside.asideAs.empty()) os2::WriteText(f.get(), zq::ServiceLogLine(TimeTextNow(), SetAsideText(aside) + "."));
    os2::WriteText(f.get(), text);
    return true;
}

int AppendJobEvent(const char* routine, const std::string& timeText, const zq::S_COMMANDS& job,
                   std::string_view message) {
    // Both lines go in one string, so a single append keeps them together.
    std::string text = JobLine(timeText, job.QueueName, job.JobID, job.JobName) + MessageLine(message);
    if (AppendToLog(text)) return 1;
    if (TraceOn) TraceErrorDetails(std::string("** Error ** ") + routine, nullptr, 0);
    return 0;
}

// The caller holds TraceFileLock, so CloseTrace cannot close the handle between the test and the
// write.
void WriteTrace(const std::string& text) {
    if (TraceFileHnd) os2::WriteText(TraceFileHnd, text);
}

}  // namespace

std::string TimeTextOf(std::int32_t seconds) { return zq::LocalTimeText(static_cast<std::time_t>(seconds)); }

std::string TimeTextNow() { return zq::LocalTimeText(std::time(nullptr)); }

// The three codes are independent and each nonzero one adds its part. With code 0, term 2 and
// result 5 the text is "... completed with errors - OS/2 Termination TRAP ERROR OS/2 Job Return
// 5".
std::string JobEndMessage(const zq::JOBTERMQENTRY& e) {
    const std::int32_t code = static_cast<std::int32_t>(e.ZQErrorCode);
    const std::int32_t term = static_cast<std::int32_t>(e.ReturnCodes.codeTerminate);
    const std::int32_t result = static_cast<std::int32_t>(e.ReturnCodes.codeResult);
    if (code == 0 && term == 0 && result == 0) return "... ended with no errors.";
    std::string m = "... completed with errors - ";
    if (code != 0) m += "ZQ ERROR " + std::to_string(code) + " ";
    if (term != 0) {
        static const char* const words[] = {"", "HARD ERROR", "TRAP ERROR", "USER ERROR", "EXCEPTION ERROR"};
        m += "OS/2 Termination ";
        // The range test guards the table index; a termination code outside it, say 7, is shown as
        // its number.
        m += (term >= 1 && term <= 4) ? std::string(words[term]) : std::to_string(term);
        m += " ";
    }
    if (result != 0) m += "OS/2 Job Return " + std::to_string(result);
    return m;
}

int AppendJobLogAdd(const zq::S_COMMANDS& job) {
    return AppendJobEvent("AppendJobLogAdd", TimeTextNow(), job, "... added to queue.");
}

int AppendJobLogStart(const zq::S_COMMANDS& job) {
    std::string message = "... started, priority - " + std::string(zq::JobLogPriorityWord(job.JobPriority));
    // Stamped with the job's own ExecuteTime, not the time of writing.
    return AppendJobEvent("AppendJobLogStart", TimeTextOf(job.ExecuteTime), job, message);
}

int AppendJobLogEnd(const zq::JOBTERMQENTRY& e, std::int32_t jobEndTime) {
    std::string text = JobLine(TimeTextOf(jobEndTime), e.QueueName, e.JobID, e.JobName) +
                       MessageLine(JobEndMessage(e));
    if (AppendToLog(text)) return 1;
    if (TraceOn) TraceErrorDetails("** Error ** AppendJobLogEnd", nullptr, 0);
    return 0;
}

int AppendJobLogChange(const zq::S_COMMANDS& job, std::string_view message) {
    // A failed open costs the entry; status changes trace nothing for it.
    std::string text = JobLine(TimeTextNow(), job.QueueName, job.JobID, job.JobName) + MessageLine(message);
    return AppendToLog(text) ? 1 : 0;
}

int AppendJobLogQueueStatus(int queueNumber, bool active) {
    return AppendJobLogQueueLine(queueNumber, active ? "Queue active." : "Queue held.");
}

int AppendJobLogQueueLine(int queueNumber, std::string_view text) {
    std::string name = "Queue-" + std::to_string(queueNumber);
    std::string line = Format("%-s %-s        %-s\n", TimeTextNow().c_str(), name.c_str(), std::string(text).c_str());
    return AppendToLog(line) ? 1 : 0;
}

int AppendJobLogZQStart() {
    AppendToLog(zq::ServiceLogLine(TimeTextNow(), "ZORQUEL Started."));
    // Returns 1 even when the log did not open, unlike the job and queue entries.
    return 1;
}

int AppendLogZQStop() {
    AppendToLog(zq::ServiceLogLine(TimeTextNow(), "ZORQUEL Stopped."));
    return 1;
}

std::FILE* OpenProductFile(const std::string& os2Path, const char* mode, bool* setAside) {
    os2::SetAside aside;
    std::FILE* f = os2::OpenStream(os2Path, mode, os2::Access::OwnerOnly, &aside);
    // Saved here because the reporting below does I/O of its own that can change errno; the caller
    // must see the code of this open.
    const int err = errno;
    if (setAside) *setAside = !aside.asideAs.empty();
    if (!aside.asideAs.empty()) {
        SayOnStandardError(aside);
        AppendToLog(zq::ServiceLogLine(TimeTextNow(), SetAsideText(aside) + "."));
    }
    errno = err;
    return f;
}

bool OpenTrace(const std::string& os2Path) {
    // Mode "w" empties an earlier trace. Opening does not set TraceOn, so nothing is traced until
    // that is set elsewhere.
    TraceFileHnd = OpenProductFile(os2Path, "w");
    return TraceFileHnd != nullptr;
}

void CloseTrace() {
    SemLock lock(TraceFileLock);
    if (TraceFileHnd) std::fclose(TraceFileHnd);
    // Cleared under the lock, so a thread that was waiting to trace finds null and drops its text
    // instead of using a closed file.
    TraceFileHnd = nullptr;
}

void TraceErrorDetails(std::string_view message, const zq::S_COMMANDS* job, std::int32_t code) {
    if (!TraceOn) return;
    SemLock lock(TraceFileLock);
    std::string text = "\n\nZORQUEL ERROR OCCURRED - \n\n";
    if (job) {
        // One byte longer than the field, so a name that fills it without a terminator still ends
        // in a zero.
        char name[zq::JOB_NAME_SIZE + 1] = {};
        std::memcpy(name, job->JobName, zq::JOB_NAME_SIZE);
        text += Format("JOB:  JID: %5d  %-32s \n\n", static_cast<int>(job->JobID), name);
    }
    std::string msg(message);
    // Product codes are shown without their sign: -12 would print as ZQE12.
    if (zq::IsProductCode(code))
        text += Format("Error Code: ZQE%d  Message:  %-s\n", -code, msg.c_str());
    else
        text += Format("Error Code: %d  Message:  %-s\n", code, msg.c_str());
    if (code == zq::ERR_NOT_ENOUGH_MEMORY) text += "\n **** Not Enough Memory **** \n\n";
    WriteTrace(text);
    // Flushed at each entry, so what was traced before a crash is not lost in the stream's buffer.
    if (TraceFileHnd) std::fflush(TraceFileHnd);
}

void TraceJobDetails(std::string_view title, const unsigned char* records, std::size_t lines) {
    if (!TraceOn) return;
    SemLock lock(TraceFileLock);
    std::string text = "\n\n" + std::string(title) + "\n\n";
    bool sawEnd = false;
    // Stops at the first zero type byte or CMD_END record, and at `lines` records at the latest,
    // so the block needs no end mark.
    for (std::size_t i = 0; i < lines; ++i) {
        const unsigned char* r = records + i * zq::RECORD_SIZE;
        const char type = static_cast<char>(r[0]);
        if (type == '\0') break;
        if (type == zq::CMD_END) {
            sawEnd = true;
            break;
        }
        std::string line;
        if (type == zq::CMD_JOB) {
            const auto& s = *reinterpret_cast<const zq::S_COMMANDS*>(r);
            char name[33] = {}, date[9] = {}, time[5] = {};
            std::memcpy(name, s.JobName, 32);
            std::memcpy(date, s.StartDate, 8);
            std::memcpy(time, s.StartTime, 4);
            line = Format("CMD: %c  JID: %5d  %-32s Date: %-8s Time: %-4s Lines: %3d\n", type,
                          static_cast<int>(s.JobID), name, date, time, static_cast<int>(s.NumberOfLines));
        } else if (type == zq::CMD_ENV || type == zq::CMD_INPUT || type == zq::CMD_PROGRAM) {
            // Zero bytes among the first four become blanks, so the prefix is always four
            // characters wide and puts no NUL into the text.
            for (int h = 0; h < 4; ++h) line += r[h] ? static_cast<char>(r[h]) : ' ';
            line += zq::ReadCommandText(r) + "\n";
        } else {
            line = Format("ERROR - INVALID COMMAND TYPE:  %c", type) + "\n";
        }
        // A record line ends at its first line end.
        if (auto nl = line.find('\n'); nl != std::string::npos) line.resize(nl + 1);
        text += line;
    }
    // Written only when a CMD_END record was met; its absence shows that the records stopped at a
    // zero type or at the count.
    if (sawEnd) text += Format("CMD: %c\n\n", zq::CMD_END);
    WriteTrace(text);
    if (TraceFileHnd) std::fflush(TraceFileHnd);
}

}  // namespace zqs
