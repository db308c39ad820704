// Test support: where a request may write in the shared block. A body must
// lie wholly inside the block, or the service touches none of it; inside, it
// fills only its answer fields. Hostile-input tests check every other byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "zqrecords.h"

namespace zqtest {

// Bytes [from, to) of the block.
struct Window {
    std::uint64_t from = 0, to = 0;
    bool Holds(std::uint64_t i) const { return i >= from && i < to; }
};

// The size of the body of request `cmd` at `off`, by the count its head gives
// (read from `block`); `fits` says whether head and body lie inside the block.
// 0 for codes without a body.
inline std::uint32_t BodySize(std::uint16_t cmd, const unsigned char* block, std::uint32_t off, bool* fits) {
    constexpr std::uint32_t BLOCK = zq::SHARED_BLOCK_SIZE;
    auto field16 = [&](std::uint32_t at) {
        std::uint16_t v = 0;
        if (std::uint64_t{off} + at + 2 <= BLOCK) std::memcpy(&v, block + off + at, 2);
        return std::uint32_t{v};
    };
    std::uint32_t head = 0, size = 0;
    switch (cmd) {
        case zq::PIPE_CMD_SUBMIT:
            head = sizeof(zq::S_COMMANDS);
            size = field16(offsetof(zq::S_COMMANDS, NumberOfLines)) * zq::RECORD_SIZE;
            break;
        case zq::PIPE_CMD_GET_SCMD: head = size = sizeof(zq::GET_SCMD_BODY); break;
        case zq::PIPE_CMD_GET_JOB:
            head = sizeof(zq::GET_JOB_CMD);
            size = head + field16(offsetof(zq::GET_JOB_CMD, NumberOfLines)) * zq::RECORD_SIZE;
            break;
        case zq::PIPE_CMD_GET_LIST:
            head = sizeof(zq::GET_LIST_CMD);
            size = head + field16(offsetof(zq::GET_LIST_CMD, UserExpJobs)) * std::uint32_t{sizeof(zq::D_LIST)};
            break;
        case zq::PIPE_CMD_CHANGE_STATUS: head = size = sizeof(zq::CHANGE_STATUS_CMD); break;
        case zq::PIPE_CMD_REG_SEM: head = size = sizeof(zq::REG_SEM_NAME_CMD); break;
        case zq::PIPE_CMD_CHG_QSTATUS:
        case zq::PIPE_CMD_GET_QSTATUS: head = size = sizeof(zq::QUEUE_STATUS_CMD); break;
        case zq::PIPE_CMD_GET_JOB_END: head = size = sizeof(zq::JOBTERMQENTRY); break;
        default:
            if (fits) *fits = false;
            return 0;
    }
    if (fits) *fits = off < BLOCK && std::uint64_t{off} + std::max(head, size) <= BLOCK;
    return size;
}

// The bytes request `cmd` with its body at `off` may change: its answer
// fields, and nothing when the body does not fit.
inline Window WritablePart(std::uint16_t cmd, const unsigned char* block, std::uint32_t off) {
    bool fits = false;
    const std::uint32_t size = BodySize(cmd, block, off, &fits);
    if (!fits) return {};
    auto at = [&](std::uint32_t from, std::uint32_t to) {
        return Window{std::uint64_t{off} + from, std::uint64_t{off} + to};
    };
    switch (cmd) {
        case zq::PIPE_CMD_SUBMIT:  // the number drawn for the job
            return at(offsetof(zq::S_COMMANDS, JobID), offsetof(zq::S_COMMANDS, JobID) + 2);
        case zq::PIPE_CMD_GET_SCMD: return at(2, size);
        case zq::PIPE_CMD_GET_JOB: return at(sizeof(zq::GET_JOB_CMD), size);
        case zq::PIPE_CMD_GET_LIST: return at(offsetof(zq::GET_LIST_CMD, NumberOfJobs), size);
        case zq::PIPE_CMD_GET_QSTATUS:
            return at(offsetof(zq::QUEUE_STATUS_CMD, CurQStatus), offsetof(zq::QUEUE_STATUS_CMD, CurQStatus) + 1);
        case zq::PIPE_CMD_GET_JOB_END: return at(0, size);
        default: return {};  // requests 8, 9 and 10 only read their bodies
    }
}

}  // namespace zqtest
