#include "protocol.h"

#include <algorithm>
#include <cstring>

#include "clients.h"
#include "globals.h"
#include "jobthreads.h"
#include "requests.h"

namespace zqs {

namespace {

// One request as its handler sees it: the message (request 1 answers in it)
// and, for a request with a body, the body checked to lie inside the block.
struct Request {
    zq::PIPE_MSG& msg;
    unsigned char* body;
    std::uint32_t bodySize;
};

// How many bytes a request's body has, given the bytes that lie inside the
// block from its offset (`room`). 0 when even its head does not fit.
using BodySizer = std::uint32_t (*)(const unsigned char* body, std::uint32_t room);
using Handler = std::int32_t (*)(Request& request);

template <std::uint32_t N>
std::uint32_t Fixed(const unsigned char*, std::uint32_t room) {
    return room >= N ? N : 0;
}

template <std::int32_t (*H)(unsigned char*, std::uint32_t)>
std::int32_t WithBody(Request& r) {
    return H(r.body, r.bodySize);
}

std::int32_t Open(Request& r) { return SetUpNewClient(r.msg); }
// The client names itself by its process id in the offset field.
std::int32_t Close(Request& r) { return TerminateClient(r.msg.PipeMemOff); }
std::int32_t Stop(Request&) { return ShutDownRoutine(); }

struct RequestKind {
    std::uint16_t code;
    BodySizer size;         // null: the request has no body
    Handler handler;        // null: the request does nothing and answers 0
    bool postClientSems;    // after the handler, whatever its result
    bool endsService;       // the loop ends once an answer of 0 is sent
};

const RequestKind RequestKinds[] = {
    {zq::PIPE_CMD_OPEN, nullptr, Open, false, false},
    {zq::PIPE_CMD_CLOSE, nullptr, Close, false, false},
    {zq::PIPE_CMD_SUBMIT, SubmitBodySize, WithBody<QueueClientJob>, true, false},
    {zq::PIPE_CMD_GET_SCMD, Fixed<sizeof(zq::GET_SCMD_BODY)>, WithBody<GetSCmd>, false, false},
    {zq::PIPE_CMD_GET_JOB, GetJobBodySize, WithBody<GetJob>, false, false},
    {zq::PIPE_CMD_GET_LIST, GetListBodySize, WithBody<GetAllQueueEntries>, false, false},
    {zq::PIPE_CMD_RESERVED, nullptr, nullptr, false, false},
    {zq::PIPE_CMD_CHANGE_STATUS, Fixed<sizeof(zq::CHANGE_STATUS_CMD)>, WithBody<ChangeJobStatus>, true, false},
    {zq::PIPE_CMD_REG_SEM, Fixed<sizeof(zq::REG_SEM_NAME_CMD)>, WithBody<RegisterClientSem>, false, false},
    {zq::PIPE_CMD_CHG_QSTATUS, Fixed<sizeof(zq::QUEUE_STATUS_CMD)>, WithBody<ChangeQueueStatus>, true, false},
    {zq::PIPE_CMD_GET_QSTATUS, Fixed<sizeof(zq::QUEUE_STATUS_CMD)>, WithBody<GetQueueStatus>, false, false},
    {zq::PIPE_CMD_GET_JOB_END, Fixed<sizeof(zq::JOBTERMQENTRY)>, WithBody<GetJobCompMsg>, false, false},
    {zq::PIPE_CMD_TERMINATE, nullptr, Stop, false, true},
};

const RequestKind* FindKind(std::uint16_t code) {
    for (const auto& k : RequestKinds)
        if (k.code == code) return &k;
    return nullptr;
}

// Runs a request with a body: the body must lie wholly inside one live
// allocation of this service's block, or nothing is read or written. A body
// in a free chunk, over the heap's own bookkeeping or reaching into the next
// allocation would touch bytes that are not the client's to give.
std::int32_t RunBodyRequest(const RequestKind& kind, PVOID ShareMemPtr, zq::PIPE_MSG& msg) {
    if (msg.PipeMemPtr != SharedMemToken) return zq::ZQE_NOT_CONNECTED;
    const std::uint32_t blockSize = zq::SHARED_BLOCK_SIZE;
    if (ShareMemPtr == nullptr || msg.PipeMemOff >= blockSize) return zq::ERR_INVALID_PARAMETER;
    unsigned char* body = static_cast<unsigned char*>(ShareMemPtr) + msg.PipeMemOff;
    // Found and pinned under the heap's lock: should the client die while it
    // is served, its allocation is not reclaimed for another client while the
    // handler still uses it. `room` is what lies from the body to the end of
    // that allocation.
    ULONG room = 0;
    const APIRET pin = os2::PinSubMem(ShareMemPtr, body, &room);
    // A client stopped inside the heap's lock keeps the allocations from
    // being looked at: this request fails, the service serves on.
    if (pin == ERROR_TIMEOUT) return static_cast<std::int32_t>(pin);
    if (pin != NO_ERROR) return zq::ERR_INVALID_PARAMETER;
    room = std::min<ULONG>(room, blockSize - msg.PipeMemOff);
    const std::uint32_t size = kind.size(body, room);
    std::int32_t code = zq::ERR_INVALID_PARAMETER;
    if (size != 0 && size <= room) {
        Request request{msg, body, size};
        code = kind.handler(request);
    }
    os2::UnpinSubMem(ShareMemPtr, body);
    return code;
}

}  // namespace

bool DispatchRequest(PVOID ShareMemPtr, zq::PIPE_MSG& msg, std::int32_t* ErrorCodePtr) {
    *ErrorCodePtr = 0;
    const RequestKind* kind = FindKind(msg.PipeCmd);
    if (kind == nullptr || kind->handler == nullptr) return true;  // unknown codes: nothing
    if (kind->size) {
        *ErrorCodePtr = RunBodyRequest(*kind, ShareMemPtr, msg);
    } else {
        Request request{msg, nullptr, 0};
        *ErrorCodePtr = kind->handler(request);
    }
    if (kind->postClientSems) ClearClientSems();
    return !(kind->endsService && *ErrorCodePtr == 0);
}

}  // namespace zqs
