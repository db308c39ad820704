/*
 * Turns detail codes and job data into the console tools' printed text. List lines and job records
 * are both first copied into a JobLine, so one formatter serves both listings. Texts in it are
 * still raw: FormatJobLine passes them through Shown as it builds the line, so a caller that
 * prints a JobLine field itself must do the same.
 */
#include "output.h"

#include <algorithm>
#include <cstdio>

namespace zqt {

namespace {

struct CodeTexts {
    const char* product;  // takes the code without its sign
    const char* other;    // takes the signed code
};

// Common leaves the switch for the final return, which also serves a value outside the enum.
CodeTexts TextsOf(ErrorForm form) {
    switch (form) {
        case ErrorForm::Term: return {" ZQ Error Code ZQE%d ", "OS/2  Error Code:  %d "};
        case ErrorForm::Submit:
            return {"JOB NOT SUBMITTED  - ZQ Error Code ZQE%d ", "JOB NOT SUBMITTED - DOS Error Code:  %d "};
        case ErrorForm::Change:
            return {"JOB NOT CHANGED  - ZQ Error Code ZQE%d ", "JOB NOT CHANGED - DOS Error Code:  %d "};
        case ErrorForm::Lost:
            return {"OLD JOB DELETED, NOT PUT BACK  - ZQ Error Code ZQE%d ",
                    "OLD JOB DELETED, NOT PUT BACK - DOS Error Code:  %d "};
        case ErrorForm::Common: break;
    }
    return {"ZQ Error Code ZQE%d ", "OS/2  Error Code:  %d "};
}

// The first n characters of a fixed-width field, never reading past it.
template <std::size_t N>
std::string Prefix(const char (&field)[N], std::size_t n) {
    std::string text = zq::FieldText(field);
    if (text.size() > n) text.resize(n);
    return text;
}

// The listing's 15-byte name column: whole characters only.
constexpr std::size_t NAME_COLUMN = 15;

}  // namespace

std::string Shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // A C1 character is two bytes in UTF-8, so both are consumed for one '?'. A lone 0xC2 at
        // the end sees next as 0 and is copied as it is.
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F
            out += '?';
            ++i;
        } else {
            // Bytes from 0x80 up pass unchanged, which keeps accented UTF-8 names readable.
            out += (c != 0 && c < 0x20) || c == 0x7F ? '?' : static_cast<char>(c);
        }
    }
    return out;
}

// One byte can't match the two-byte case, so the result has exactly one character and [0] is
// valid, even for NUL.
char ShownLetter(char c) { return Shown(std::string_view(&c, 1))[0]; }

void PrintDetailCode(std::uint32_t code, ErrorForm form) {
    const std::int32_t value = AsSigned(code);
    const CodeTexts texts = TextsOf(form);
    // 4294966795 becomes -501 and prints as ZQE501; 87 stays positive and takes the other text.
    if (IsToolProductCode(value))
        std::printf(texts.product, -value);
    else
        std::printf(texts.other, value);
    std::printf("\n\n");
}

void PrintJobHeadings() {
    std::printf("JID Job Name         Job  Start  Start  C/J R/S P Execute Queue   Job\n");
    std::printf("                     Stat Date   Time             Time    Name    Priority\n\n\n");
}

JobLine FromListLine(const zq::D_LIST& line) {
    JobLine out;
    out.JobID = line.JobID;
    out.JobName = zq::FieldText(line.JobName);
    out.JobStatus = line.JobStatus;
    out.StartDate = zq::FieldText(line.StartDate);
    out.StartTime = zq::FieldText(line.StartTime);
    out.CmdFileType = line.CmdFileType;
    out.RecurFlag = line.RecurFlag;
    out.RecurPeriod = zq::FieldText(line.RecurPeriod);
    out.ExecuteTime = static_cast<std::uint32_t>(line.ExecuteTime);
    out.QueueName = Prefix(line.QueueName, 7);
    out.JobPriority = line.JobPriority;
    return out;
}

JobLine FromJobRecord(const zq::S_COMMANDS& job) {
    JobLine out;
    out.JobID = job.JobID;
    out.JobName = zq::FieldText(job.JobName);
    out.JobStatus = job.JobStatus;
    out.StartDate = zq::FieldText(job.StartDate);
    out.StartTime = zq::FieldText(job.StartTime);
    out.CmdFileType = job.CmdFileType;
    out.RecurFlag = job.SingleRecurFlag;
    // The job record holds a number where the list line holds text. The listing cuts it to two
    // characters, so 300 would show as 30.
    out.RecurPeriod = std::to_string(job.RecurPeriod);
    out.ExecuteTime = static_cast<std::uint32_t>(job.ExecuteTime);
    out.QueueName = Prefix(job.QueueName, 7);
    out.JobPriority = job.JobPriority;
    return out;
}

std::string FormatJobLine(const JobLine& l) {
    std::string name = Shown(l.JobName);
    // Cut after Shown, since replacing a C1 character shortens the text by a byte. Otherwise the
    // %-15.15s below could split a multibyte character.
    name.resize(zq::Utf8Fit(name, NAME_COLUMN));
    // Room for the widest line: every field at its largest, and more.
    char buf[256];
    // The widths of date, time and queue are minimums and cut nothing. snprintf returns the length
    // the full line needs, which may exceed the buffer, hence the cap at 255 below; a negative
    // result gives an empty line.
    const int n = std::snprintf(buf, sizeof buf, "%3u  %-15.15s  %c  %8s  %4s   %c  %c  %2.2s%4lu    %7s %7s \n", l.JobID,
                  name.c_str(), ShownLetter(l.JobStatus), Shown(l.StartDate).c_str(), Shown(l.StartTime).c_str(),
                  ShownLetter(l.CmdFileType), ShownLetter(l.RecurFlag), Shown(l.RecurPeriod).c_str(),
                  static_cast<unsigned long>(l.ExecuteTime), Shown(l.QueueName).c_str(),
                  zq::ListPriorityWord(l.JobPriority).data());
    // By length, as a status letter may be a NUL byte that printf writes too.
    return std::string(buf, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

void PrintJobBufferError() { std::printf("** ERROR **  memlloc JobListPtr\n"); }

}  // namespace zqt
