#include "jobread.h"

#include <cstring>
#include <new>
#include <string>

#include "joblist.h"
#include "zqclient.h"

namespace qd {

LONG CurrLBItem = -1;

namespace {

// The first record of type `letter` after the job record, walking no
// further than NumberOfLines records and stopping at the terminator.
const zq::EIP_COMMANDS* FindRecord(const void* JclPtr, char letter) {
    if (JclPtr == nullptr) return nullptr;
    const auto* base = static_cast<const unsigned char*>(JclPtr);
    const std::uint16_t lines = JobRecordOf(JclPtr)->NumberOfLines;
    for (std::uint16_t i = 1; i < lines; ++i) {
        const auto* rec = reinterpret_cast<const zq::EIP_COMMANDS*>(base + std::size_t{i} * zq::RECORD_SIZE);
        if (rec->CommandType == zq::CMD_END) return nullptr;
        if (rec->CommandType == letter) return rec;
    }
    return nullptr;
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
    const zq::EIP_COMMANDS* rec = FindRecord(JclPtr, zq::CMD_COMMENT);
    if (rec == nullptr) return FALSE;
    const std::string text = zq::ReadCommandText(rec);
    std::memcpy(Text, text.c_str(), text.size() + 1);
    return TRUE;
}

BOOL GetCmdArg(const void* JclPtr, char* Text) {
    Text[0] = '\0';
    const zq::EIP_COMMANDS* rec = FindRecord(JclPtr, zq::CMD_INPUT);
    if (rec == nullptr) return FALSE;
    const std::string input = zq::ReadCommandText(rec);
    if (input.size() <= 3) return FALSE;
    // After "/C " comes the path: in double quotes it is one word, blanks
    // and all; the arguments follow the first blank after it.
    std::size_t from = 3;
    if (input[3] == '"') {
        const std::size_t close = input.find('"', 4);
        if (close == std::string::npos) return FALSE;
        from = close + 1;
    }
    const std::size_t blank = input.find(' ', from);
    if (blank == std::string::npos || blank + 1 == input.size()) return FALSE;
    const std::string args = input.substr(blank + 1);
    std::memcpy(Text, args.c_str(), args.size() + 1);
    return TRUE;
}

}  // namespace qd
