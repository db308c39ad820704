#include "jobread.h"

#include <cstring>
#include <new>

#include "joblist.h"
#include "zqclient.h"

namespace qd {

LONG CurrLBItem = -1;

namespace {

constexpr std::size_t TEXT_ROOM = 260;

// The text of the first record of type `letter` after the job record, walking
// no further than NumberOfLines records and stopping at the terminator.
const char* FindRecordText(const void* JclPtr, char letter) {
    if (JclPtr == nullptr) return nullptr;
    const auto* base = static_cast<const unsigned char*>(JclPtr);
    const std::uint16_t lines = JobRecordOf(JclPtr)->NumberOfLines;
    for (std::uint16_t i = 1; i < lines; ++i) {
        const auto* rec = reinterpret_cast<const zq::EIP_COMMANDS*>(base + std::size_t{i} * zq::RECORD_SIZE);
        if (rec->CommandType == zq::CMD_END) return nullptr;
        if (rec->CommandType == letter) return rec->CommandArgument;
    }
    return nullptr;
}

// A record's text: up to its NUL or the record's end, with a NUL.
void CopyRecordText(const char* text, char* out) {
    const std::size_t n = strnlen(text, zq::CMD_TEXT_SIZE);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

BOOL GetJobByID(USHORT JobID, JobArea* pJobPtr, ULONG* ErrorCodePtr) {
    zq::S_COMMANDS SCmd{};
    std::uint32_t code = 0;
    if (!ZQGetSCmd(JobID, &SCmd, &code)) {
        *ErrorCodePtr = code;
        return FALSE;
    }
    const std::uint16_t lines = SCmd.NumberOfLines;
    if (lines < zq::MIN_JOB_LINES || lines > zq::MAX_JOB_LINES) {
        *ErrorCodePtr = static_cast<ULONG>(zq::ERR_INVALID_PARAMETER);
        return FALSE;
    }
    JobArea area(new (std::nothrow) unsigned char[std::size_t{lines} * zq::RECORD_SIZE]());
    if (!area) {
        *ErrorCodePtr = static_cast<ULONG>(zq::ERR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    ZQGetJob(JobID, lines, area.get(), &code);
    *ErrorCodePtr = code;
    if (code != 0) return FALSE;
    // The job may have been replaced between the two requests: every walk
    // stops at the records this area holds.
    auto* s = reinterpret_cast<zq::S_COMMANDS*>(area.get());
    if (s->NumberOfLines > lines) s->NumberOfLines = lines;
    *pJobPtr = std::move(area);
    return TRUE;
}

BOOL GetJob(JobArea* pJobPtr, ULONG* ErrorCodePtr) {
    if (CurrLBItem < 0 || static_cast<std::size_t>(CurrLBItem) >= LIST_INFO_SIZE ||
        ListBoxInfo[CurrLBItem].JobID == 0) {
        *ErrorCodePtr = static_cast<ULONG>(zq::ERR_QUE_ELEMENT_NOT_EXIST);
        return FALSE;
    }
    return GetJobByID(ListBoxInfo[CurrLBItem].JobID, pJobPtr, ErrorCodePtr);
}

BOOL GetCmdFilePath(const void* JclPtr, char* Text) {
    Text[0] = '\0';
    const char* text = FindRecordText(JclPtr, zq::CMD_COMMENT);
    if (text == nullptr) return FALSE;
    CopyRecordText(text, Text);
    return TRUE;
}

BOOL GetCmdArg(const void* JclPtr, char* Text) {
    Text[0] = '\0';
    const char* rec = FindRecordText(JclPtr, zq::CMD_INPUT);
    if (rec == nullptr) return FALSE;
    char input[TEXT_ROOM];
    CopyRecordText(rec, input);
    const std::size_t len = std::strlen(input);
    if (len <= 3) return FALSE;
    // After "/C " comes the path: in double quotes it is one word, blanks
    // and all; the arguments follow the first blank after it.
    std::size_t from = 3;
    if (input[3] == '"') {
        const char* close = std::strchr(input + 4, '"');
        if (close == nullptr) return FALSE;
        from = static_cast<std::size_t>(close - input) + 1;
    }
    const char* blank = std::strchr(input + from, ' ');
    if (blank == nullptr || blank[1] == '\0') return FALSE;
    std::strcpy(Text, blank + 1);
    return TRUE;
}

}  // namespace qd
