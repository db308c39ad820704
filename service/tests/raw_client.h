// A bare client of the service's pipe protocol for the service's own tests:
// it speaks the 14-byte messages and places bodies in the shared block by hand,
// so tests can also send what no well-behaved client would.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "os2.h"
#include "packed.h"
#include "service_process.h"
#include "zqrecords.h"

namespace zqtest {

// One request on a fresh connection. The answer is awaited up to `timeoutMs`:
// long enough for a service that first serves slow clients on a loaded machine.
inline zq::PIPE_MSG Call(std::uint16_t cmd, std::uint32_t memPtr = 0, std::uint32_t memOff = 0,
                         ULONG timeoutMs = 30000) {
    zq::PIPE_MSG in{cmd, 0, memPtr, memOff};
    zq::PIPE_MSG out{};
    ULONG got = 0;
    APIRET rc = DosCallNPipe("\\PIPE\\ZQPIPE", &in, sizeof in, &out, sizeof out, &got, timeoutMs);
    if (rc != NO_ERROR) {
        out = {};
        out.PipeCmd = 0xFFFF;
        out.PipeError = static_cast<std::int32_t>(0x7FFF0000 | rc);
    }
    return out;
}

// Sends raw bytes on a fresh connection; returns the answer's bytes (none when
// the service answered nothing). `closeAtOnce` leaves without reading.
inline std::vector<unsigned char> SendRaw(const TempWorld& world, const void* data, std::size_t n,
                                          bool closeAtOnce = false) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (world.Objects() / "PIPE" / "ZQPIPE").string();
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    std::vector<unsigned char> answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        if (n > 0) (void)send(fd, data, n, MSG_NOSIGNAL);
        if (!closeAtOnce && n > 0) {
            timeval tv{30, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            unsigned char buf[64];
            ssize_t got = recv(fd, buf, sizeof buf, 0);
            if (got > 0) answer.assign(buf, buf + got);
        }
    }
    close(fd);
    return answer;
}

// Connected to a service: its block mapped, bodies sub-allocated in it.
class RawClient {
public:
    bool Open() {
        zq::PIPE_MSG m = Call(zq::PIPE_CMD_OPEN, 0, static_cast<std::uint32_t>(getpid()));
        if (m.PipeError != 0) return false;
        token_ = m.PipeMemPtr;
        servicePid_ = m.PipeMemOff;
        return DosGetSharedMem(token_, &base_, PAG_READ | PAG_WRITE) == NO_ERROR;
    }
    ~RawClient() {
        for (auto& b : bodies_) DosSubFreeMem(base_, b.first, b.second);
        if (base_) DosFreeMem(base_);
    }

    // A zeroed body of n bytes in the block.
    unsigned char* Alloc(ULONG n) {
        PVOID p = nullptr;
        if (DosSubAllocMem(base_, &p, n) != NO_ERROR) return nullptr;
        std::memset(p, 0, n);
        bodies_.emplace_back(p, n);
        return static_cast<unsigned char*>(p);
    }
    // Gives a body back to the block at once (the block is only 64 KB).
    void Free(const void* body) {
        for (auto it = bodies_.begin(); it != bodies_.end(); ++it) {
            if (it->first == body) {
                DosSubFreeMem(base_, it->first, it->second);
                bodies_.erase(it);
                return;
            }
        }
    }
    std::uint32_t Offset(const void* body) const {
        return static_cast<std::uint32_t>(static_cast<const unsigned char*>(body) -
                                          static_cast<const unsigned char*>(base_));
    }
    zq::PIPE_MSG Request(std::uint16_t cmd, const void* body) { return Call(cmd, token_, Offset(body)); }
    zq::PIPE_MSG RequestAt(std::uint16_t cmd, std::uint32_t offset) { return Call(cmd, token_, offset); }

    std::uint32_t Token() const { return token_; }
    std::uint32_t ServicePid() const { return servicePid_; }
    unsigned char* Base() const { return static_cast<unsigned char*>(base_); }

    // Submits a job of records; its number, or -(code) when refused.
    int Submit(const std::vector<unsigned char>& records) {
        unsigned char* body = Alloc(static_cast<ULONG>(records.size()));
        if (!body) return -1;
        std::memcpy(body, records.data(), records.size());
        zq::PIPE_MSG m = Request(zq::PIPE_CMD_SUBMIT, body);
        const int id = reinterpret_cast<zq::S_COMMANDS*>(body)->JobID;
        Free(body);
        return m.PipeError != 0 ? -m.PipeError : id;
    }

    // Request 8 for one job (or 0 for every job).
    std::int32_t Change(std::uint16_t id, char letter, const char* date = nullptr, const char* time = nullptr) {
        auto* cmd = reinterpret_cast<zq::CHANGE_STATUS_CMD*>(Alloc(sizeof(zq::CHANGE_STATUS_CMD)));
        cmd->JobID = id;
        cmd->NewJobStatus = letter;
        if (date) std::memcpy(cmd->StartDate, date, 8);
        if (time) std::memcpy(cmd->StartTime, time, 4);
        const std::int32_t code = Request(zq::PIPE_CMD_CHANGE_STATUS, cmd).PipeError;
        Free(cmd);
        return code;
    }

    // Request 12: the oldest job-end entry kept; its answer code.
    std::int32_t JobEnd(zq::JOBTERMQENTRY* out) {
        unsigned char* body = Alloc(sizeof(zq::JOBTERMQENTRY));
        const std::int32_t code = Request(zq::PIPE_CMD_GET_JOB_END, body).PipeError;
        std::memcpy(out, body, sizeof *out);
        Free(body);
        return code;
    }

    std::int32_t QueueStatus(int n, char* letter) {
        auto* q = reinterpret_cast<zq::QUEUE_STATUS_CMD*>(Alloc(sizeof(zq::QUEUE_STATUS_CMD)));
        zq::CopyQueueName(n, q->QueueName);
        const std::int32_t code = Request(zq::PIPE_CMD_GET_QSTATUS, q).PipeError;
        *letter = q->CurQStatus;
        Free(q);
        return code;
    }

    std::int32_t SetQueue(int n, char letter) {
        auto* q = reinterpret_cast<zq::QUEUE_STATUS_CMD*>(Alloc(sizeof(zq::QUEUE_STATUS_CMD)));
        zq::CopyQueueName(n, q->QueueName);
        q->NewQStatus = letter;
        const std::int32_t code = Request(zq::PIPE_CMD_CHG_QSTATUS, q).PipeError;
        Free(q);
        return code;
    }

    // The job list as (id, status) pairs in list order, placeholders left out.
    std::vector<std::pair<int, char>> List(std::int32_t* code = nullptr) {
        const std::uint16_t room = 800;
        unsigned char* body = Alloc(4 + room * sizeof(zq::D_LIST));
        if (!body) {
            if (code) *code = -9999;
            return {};
        }
        std::memcpy(body, &room, 2);
        zq::PIPE_MSG m = Request(zq::PIPE_CMD_GET_LIST, body);
        if (code) *code = m.PipeError;
        std::vector<std::pair<int, char>> out;
        for (int i = 0; i < room; ++i) {
            auto* line = reinterpret_cast<zq::D_LIST*>(body + 4 + i * sizeof(zq::D_LIST));
            if (line->JobID != 0) out.emplace_back(line->JobID, line->JobStatus);
        }
        Free(body);
        return out;
    }

    // The job record of a job (request 4); false when not found.
    bool JobRecord(std::uint16_t id, zq::S_COMMANDS* out) {
        unsigned char* body = Alloc(sizeof(zq::GET_SCMD_BODY));
        std::memcpy(body, &id, 2);
        const bool found = Request(zq::PIPE_CMD_GET_SCMD, body).PipeError == 0;
        if (found) std::memcpy(out, body + 2, sizeof *out);
        Free(body);
        return found;
    }

private:
    std::uint32_t token_ = 0;
    std::uint32_t servicePid_ = 0;
    PVOID base_ = nullptr;
    std::vector<std::pair<PVOID, ULONG>> bodies_;
};

// Builds a job of records: the job record, then (type, text) lines, then 'T'.
inline std::vector<unsigned char> MakeJob(const std::string& name, int queue,
                                          const std::vector<std::pair<char, std::string>>& lines,
                                          char status = 'P', const char* date = nullptr, const char* time = nullptr) {
    const std::size_t count = lines.size() + 2;
    std::vector<unsigned char> job(count * zq::RECORD_SIZE, 0);
    auto* s = reinterpret_cast<zq::S_COMMANDS*>(job.data());
    s->CommandType = zq::CMD_JOB;
    zq::SetField(s->JobName, name);
    zq::CopyQueueName(queue, s->QueueName);
    if (date) std::memcpy(s->StartDate, date, 8);
    if (time) std::memcpy(s->StartTime, time, 4);
    s->JobStatus = status;
    s->CmdFileType = zq::FILETYPE_CMD;
    s->SingleRecurFlag = zq::SINGLE_JOB;
    s->NumberOfLines = static_cast<std::uint16_t>(count);
    s->JobPriority = zq::PRIORITY_REGULAR;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A text that does not fit would leave an empty line and a test that
        // runs something else than it says.
        if (!zq::WriteCommandRecord(job.data() + (i + 1) * zq::RECORD_SIZE, lines[i].first, lines[i].second))
            throw std::length_error("command text over " + std::to_string(zq::CMD_TEXT_SIZE) + " bytes: " +
                                    lines[i].second);
    }
    zq::WriteCommandRecord(job.data() + (count - 1) * zq::RECORD_SIZE, zq::CMD_END, "", 0, 0, 0);
    return job;
}

// A job that runs `script` with /bin/sh.
inline std::vector<unsigned char> ShellJob(const std::string& name, int queue, const std::string& script,
                                           char status = 'P') {
    return MakeJob(name, queue, {{'I', "-c \"" + script + "\""}, {'P', "/bin/sh"}}, status);
}

}  // namespace zqtest
