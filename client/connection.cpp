// The connection to the service: the exchange on the pipe, the connect and
// close requests, the stop request, and request bodies in the shared block.
#include "connection.h"

#include <algorithm>
#include <cstring>

namespace zqc {

std::atomic<void*> ShareMemPtr{nullptr};
std::atomic<std::uint32_t> ZorquelPID{0};

ULONG OwnPid() {
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    if (DosGetInfoBlocks(&tib, &pib) != NO_ERROR || pib == nullptr) return 0;
    return pib->pib_ulpid;
}

std::uint32_t TokenOf(void* base) { return base ? os2::SharedMemToken(base) : 0; }

RequestBody::RequestBody(void* base, std::uint32_t size) : base_(base), size_(size) {
    PVOID p = nullptr;
    rc_ = DosSubAllocMem(base_, &p, size_);
    if (rc_ != NO_ERROR) return;
    data_ = static_cast<unsigned char*>(p);
    // Never touch memory the block does not hold, whatever the heap handed out.
    const auto* first = static_cast<unsigned char*>(base_);
    const std::uint32_t blockSize = os2::SharedMemSize(base_);
    if (data_ < first || static_cast<std::uint64_t>(data_ - first) + size_ > blockSize) {
        DosSubFreeMem(base_, p, size_);  // the heap's own bookkeeping takes it back
        data_ = nullptr;
        rc_ = ERROR_DOSSUB_NOMEM;
    }
}

RequestBody::~RequestBody() { Release(); }

std::uint32_t RequestBody::offset() const {
    return static_cast<std::uint32_t>(data_ - static_cast<unsigned char*>(base_));
}

APIRET RequestBody::Release() {
    if (data_ == nullptr) return NO_ERROR;
    const APIRET rc = DosSubFreeMem(base_, data_, size_);
    data_ = nullptr;
    return rc;
}

namespace {

// Request 9: registers the caller's event semaphore; only the body's own
// sub-allocation and release count, not what the service answered.
std::uint32_t RegisterSemaphore(const char* name, ULONG pid) {
    zq::REG_SEM_NAME_CMD reg{};
    const std::size_t n = strnlen(name, zq::SEM_NAME_SIZE - 1);
    std::memcpy(reg.SysSemName, name, n);
    reg.ClientPID = pid;
    const Outcome o = BodyRequest(
        zq::PIPE_CMD_REG_SEM, sizeof reg, [&](unsigned char* body) { std::memcpy(body, &reg, sizeof reg); },
        [](unsigned char*, const Outcome&) {});
    return o.sent ? o.release : o.code;
}

}  // namespace

}  // namespace zqc

using namespace zqc;

std::uint32_t ZQTransaction(zq::PIPE_MSG* SendMsgPtr, zq::PIPE_MSG* ReceiveMsgPtr) {
    for (;;) {
        ULONG got = 0;
        const APIRET rc = DosCallNPipe(PIPE_NAME, SendMsgPtr, sizeof *SendMsgPtr, ReceiveMsgPtr,
                                       sizeof *ReceiveMsgPtr, &got, SEM_INDEFINITE_WAIT);
        if (rc == ERROR_PIPE_BUSY) {
            // Another client is being served: wait our turn, however long.
            if (DosWaitNPipe(PIPE_NAME, SEM_INDEFINITE_WAIT) != NO_ERROR) DosSleep(10);
            continue;
        }
        if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND || rc == ERROR_BAD_PIPE)
            return Code(zq::ZQE_NOT_CONNECTED);
        // A cut answer is no answer: the service went away mid-exchange.
        if (rc == NO_ERROR && got != sizeof *ReceiveMsgPtr) return ERROR_BROKEN_PIPE;
        return rc;
    }
}

int ZQOpen(const char* SemNamePtr, std::uint32_t* ErrorCodePtr) {
    const ULONG pid = OwnPid();
    zq::PIPE_MSG send{zq::PIPE_CMD_OPEN, 0, 0, pid};
    zq::PIPE_MSG answer{};
    std::uint32_t code = ZQTransaction(&send, &answer);
    if (code == 0) {
        ZorquelPID = answer.PipeMemOff;
        code = static_cast<std::uint32_t>(answer.PipeError);
        void* base = nullptr;
        // The answer names the block by its token; map it for reading and writing.
        if (code == 0) code = DosGetSharedMem(answer.PipeMemPtr, &base, PAG_READ | PAG_WRITE);
        ShareMemPtr = code == 0 ? base : nullptr;
    }
    if (code == 0 && SemNamePtr != nullptr) code = RegisterSemaphore(SemNamePtr, pid);
    return Finish(code, ErrorCodePtr);
}

int ZQQueryService(std::uint32_t* TokenPtr, std::uint32_t* PidPtr, std::uint32_t* ErrorCodePtr) {
    zq::PIPE_MSG send{zq::PIPE_CMD_OPEN, 0, 0, OwnPid()};
    zq::PIPE_MSG answer{};
    std::uint32_t code = ZQTransaction(&send, &answer);
    if (code == 0) code = static_cast<std::uint32_t>(answer.PipeError);
    if (TokenPtr) *TokenPtr = code == 0 ? answer.PipeMemPtr : 0;
    if (PidPtr) *PidPtr = code == 0 ? answer.PipeMemOff : 0;
    return Finish(code, ErrorCodePtr);
}

std::uint32_t ZQConnectedToken() { return TokenOf(ShareMemPtr.load()); }

int ZQClose(std::uint32_t* ErrorCodePtr) {
    zq::PIPE_MSG send{zq::PIPE_CMD_CLOSE, 0, 0, OwnPid()};
    zq::PIPE_MSG answer{};
    std::uint32_t code = ZQTransaction(&send, &answer);
    if (code == 0) code = static_cast<std::uint32_t>(answer.PipeError);
    ShareMemPtr = nullptr;
    ZorquelPID = 0;
    return Finish(code, ErrorCodePtr);
}

int ZQTerminate(std::uint32_t* ErrorCodePtr) {
    zq::PIPE_MSG send{zq::PIPE_CMD_TERMINATE, 0, TokenOf(ShareMemPtr.load()), 0};
    zq::PIPE_MSG answer{};
    std::uint32_t code = ZQTransaction(&send, &answer);
    if (code == 0) code = static_cast<std::uint32_t>(answer.PipeError);
    return Finish(code, ErrorCodePtr);
}
