/*
 * Converts between the fixed-width job records and ordinary strings and numbers. Names and texts
 * are read by width, since a full field has no NUL. WriteRunRecords builds a job's run records
 * through WriteCommandRecord, which refuses a text that is too long, and ReadCommandText reads
 * such a text back.
 */
#include "zqrecords.h"

#include <cstring>

namespace zq {

int QueueNumberOf(const char (&queueName)[QUEUE_NAME_SIZE]) {
    // The eighth byte is not compared, so the name needs no NUL.
    if (std::memcmp(queueName, "QUEUE-3", 7) == 0) return 3;
    if (std::memcmp(queueName, "QUEUE-2", 7) == 0) return 2;
    return 1;
}

void CopyQueueName(int queueNumber, char (&out)[QUEUE_NAME_SIZE]) {
    std::memcpy(out, "QUEUE-1", 8);  // includes the NUL
    // A number outside 1..3 becomes 1, the same fallback that QueueNumberOf uses.
    out[6] = static_cast<char>('0' + (queueNumber >= 1 && queueNumber <= 3 ? queueNumber : 1));
}

std::string_view JobLogPriorityWord(std::int16_t priority) {
    switch (priority) {
        case PRIORITY_IDLE_TIME: return "Idle-time.";
        case PRIORITY_REGULAR: return "Regular";
        case PRIORITY_TIME_CRITICAL: return "Time-critical";
        case PRIORITY_SERVER: return "Server.";
        default: return "";
    }
}

std::string_view ListPriorityWord(std::int16_t priority) {
    switch (priority) {
        case PRIORITY_IDLE_TIME: return "Idle";
        case PRIORITY_REGULAR: return "Regular";
        case PRIORITY_TIME_CRITICAL: return "Time-cr";
        case PRIORITY_SERVER: return "Server";
        default: return "";
    }
}

std::string ReadCommandText(const void* record) {
    const char* text = static_cast<const char*>(record) + CMD_TEXT_OFFSET;
    return std::string(text, strnlen(text, CMD_TEXT_SIZE));
}

bool WriteCommandRecord(void* record, char type, std::string_view text, char flagToFind,
                        char commandFlag, char fileControl) {
    // Checked before the memset, so a refused text leaves the old record intact.
    if (text.size() > CMD_TEXT_SIZE) return false;
    auto* r = static_cast<char*>(record);
    std::memset(r, 0, RECORD_SIZE);
    r[0] = type;
    r[1] = flagToFind;
    r[2] = commandFlag;
    r[3] = fileControl;
    std::memcpy(r + CMD_TEXT_OFFSET, text.data(), text.size());
    return true;
}

std::string RunPath(const std::string& path) {
    return path.find(' ') == std::string::npos ? path : '"' + path + '"';
}

bool HoldsControlCharacter(std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

std::size_t Utf8Fit(std::string_view text, std::size_t max) {
    const std::size_t n = text.size() < max ? text.size() : max;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Back over the continuation bytes before n to the byte that leads them.
    std::size_t lead = n;
    while (lead > 0 && n - lead < 4 && (byte(lead - 1) & 0xC0) == 0x80) --lead;
    // No lead byte lies within reach, so these bytes form no character and the cut stays at n.
    if (lead == 0 || n - lead >= 4) return n;
    // For "ab" and a 3-byte character with max 4, n is 4, lead stops at 3 and c is the byte at 2;
    // 2 + 3 exceeds 4, so the result is 2.
    const unsigned char c = byte(lead - 1);
    const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
    // Bytes above 0xF4 were given length 3 by the line above and are sorted out here.
    if (length == 1 || c > 0xF4) return n;  // not a lead byte: nothing of a character to split
    // The character starting at lead - 1 is whole when all its bytes are in.
    return lead - 1 + length > n ? lead - 1 : n;
}

bool PathIsQuotable(std::string_view path) {
    return path.find('"') == std::string_view::npos && !HoldsControlCharacter(path);
}

void WriteRunRecords(SUBMITTED_JOB& job, const std::string& path, const std::string& args) {
    WriteCommandRecord(&job.C, CMD_COMMENT, path);
    WriteCommandRecord(&job.I, CMD_INPUT, "/C " + RunPath(path) + " " + args);
    WriteCommandRecord(&job.P, CMD_PROGRAM, "CMD.EXE");
    // Only the type letter is set; the rest of T stays as the caller left it.
    job.T.CommandType = CMD_END;
}

unsigned long LeadingNumber(const char* text, std::size_t n) {
    std::size_t i = 0;
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    unsigned long v = 0;
    // Stops at the first character that is no digit, so "NOW " gives 0.
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + static_cast<unsigned long>(text[i] - '0');
    return v;
}

}  // namespace zq
