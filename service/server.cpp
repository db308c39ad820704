#include "server.h"


#include <cerrno>
#include <algorithm>
#include <cstring>
#include <forward_list>
#include <mutex>

#include "globals.h"
#include "joblog.h"
#include "requests.h"
#include "startup.h"

namespace zqs {

namespace {

// Value of GetClientMsg when the client closed its end (compared only with the
// read's result, never with a request code).
constexpr APIRET PIPE_CLIENT_CLOSED = 99;

// ---- client-semaphore list ---------------------------------------------

// Newest first. Its own lock: the request thread adds and removes while the
// workers post.
std::forward_list<zq::REG_SEM_NAME_CMD> ClientSems;
std::mutex ClientSemLock;

// A registrable name is "\SEM32\" and plain name characters; anything that
// could steer the open elsewhere (a '/', "..", an empty part) is refused.
bool IsPlainSemName(const char* name, std::size_t n) {
    static const char prefix[] = "\\SEM32\\";
    if (n <= sizeof prefix - 1 || strncasecmp(name, prefix, sizeof prefix - 1) != 0) return false;
    std::size_t partLen = 0;
    bool allDots = true;
    for (std::size_t i = sizeof prefix - 1; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '\\') {
            if (partLen == 0 || allDots) return false;
            partLen = 0;
            allDots = true;
            continue;
        }
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        std::strchr("_-.$#@!~&", c) != nullptr;
        if (!ok) return false;
        ++partLen;
        if (c != '.') allDots = false;
    }
    return partLen > 0 && !allDots;
}

// ---- the handlers of this file ---------------------------------------------

void SetUpNewClient(PVOID, zq::PIPE_MSG& msg, std::int32_t* ErrorCodePtr) {
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    APIRET rc = DosGetInfoBlocks(&tib, &pib);
    if (rc != NO_ERROR) {
        *ErrorCodePtr = static_cast<std::int32_t>(rc);
        TraceErrorDetails("SetUpNewClient", nullptr, *ErrorCodePtr);
        return;
    }
    msg.PipeMemPtr = SharedMemToken;
    msg.PipeMemOff = pib->pib_ulpid;
}

void TerminateClient(std::uint32_t ClientPID, std::int32_t* ErrorCodePtr) {
    *ErrorCodePtr = 0;
    std::lock_guard<std::mutex> guard(ClientSemLock);
    auto before = ClientSems.before_begin();
    for (auto it = ClientSems.begin(); it != ClientSems.end(); before = it++) {
        if (it->ClientPID == ClientPID) {
            DosCloseEventSem(it->SemHandle);
            ClientSems.erase_after(before);
            return;
        }
    }
}

// Drops the entries of clients that ended without request 2 (a monitor that
// was killed), so they are neither posted nor kept for ever.
void DropEndedClients() {
    std::lock_guard<std::mutex> guard(ClientSemLock);
    auto before = ClientSems.before_begin();
    for (auto it = ClientSems.begin(); it != ClientSems.end();) {
        if (os2::ProcessEnded(it->ClientPID)) {
            DosCloseEventSem(it->SemHandle);
            it = ClientSems.erase_after(before);
        } else {
            before = it++;
        }
    }
}

void RegisterClientSem(unsigned char* body, std::uint32_t, std::int32_t* ErrorCodePtr) {
    *ErrorCodePtr = 0;
    DropEndedClients();
    zq::REG_SEM_NAME_CMD entry;
    std::memcpy(&entry, body, sizeof entry);
    const std::size_t nameLen = strnlen(entry.SysSemName, zq::SEM_NAME_SIZE);
    if (nameLen == zq::SEM_NAME_SIZE || !IsPlainSemName(entry.SysSemName, nameLen)) {
        *ErrorCodePtr = zq::ERR_INVALID_NAME;
        TraceErrorDetails("RegisterClientSem-OpenSem", nullptr, *ErrorCodePtr);
        return;
    }
    HEV hev = 0;
    APIRET rc = DosOpenEventSem(entry.SysSemName, &hev);
    if (rc != NO_ERROR) {
        *ErrorCodePtr = static_cast<std::int32_t>(rc);
        TraceErrorDetails("RegisterClientSem-OpenSem", nullptr, *ErrorCodePtr);
        return;
    }
    entry.SemHandle = hev;
    entry.NextSemPtr = 0;
    try {
        std::lock_guard<std::mutex> guard(ClientSemLock);
        ClientSems.push_front(entry);
    } catch (const std::bad_alloc&) {
        DosCloseEventSem(hev);
        *ErrorCodePtr = zq::ERR_NOT_ENOUGH_MEMORY;
        TraceErrorDetails("RegisterClientSem-malloc", nullptr, *ErrorCodePtr);
        return;
    }
    DosPostEventSem(hev);
    if (TraceOn) TraceErrorDetails("Client sem registered", nullptr, 0);
}

void GetJobCompMsg(unsigned char* body, std::uint32_t, std::int32_t* ErrorCodePtr) {
    REQUESTDATA request{};
    ULONG size = 0;
    PVOID element = nullptr;
    BYTE priority = 0;
    if (DosReadQueue(JobTermQHandle, &request, &size, &element, 0, DCWW_NOWAIT_Q, &priority, JobTermQSem) !=
            NO_ERROR ||
        element == nullptr) {
        *ErrorCodePtr = zq::ERR_QUE_EMPTY;
        return;
    }
    std::memcpy(body, element, sizeof(zq::JOBTERMQENTRY));
    std::free(element);
    *ErrorCodePtr = 0;
}

// ---- body sizes ----------------------------------------------------------------

template <std::uint32_t N>
std::uint32_t Fixed(const unsigned char*, std::uint32_t room) {
    return room >= N ? N : 0;
}

// ---- dispatch table --------------------------------------------------------

struct RequestKind {
    std::uint16_t code;
    BodySizer size;
    BodyHandler handler;
    bool postClientSems;  // after the handler, whatever its result
};

const RequestKind RequestKinds[] = {
    {zq::PIPE_CMD_SUBMIT, SubmitBodySize, QueueClientJob, true},
    {zq::PIPE_CMD_GET_SCMD, Fixed<sizeof(zq::GET_SCMD_BODY)>, GetSCmd, false},
    {zq::PIPE_CMD_GET_JOB, GetJobBodySize, GetJob, false},
    {zq::PIPE_CMD_GET_LIST, GetListBodySize, GetAllQueueEntries, false},
    {zq::PIPE_CMD_CHANGE_STATUS, Fixed<sizeof(zq::CHANGE_STATUS_CMD)>, ChangeJobStatus, true},
    {zq::PIPE_CMD_REG_SEM, Fixed<sizeof(zq::REG_SEM_NAME_CMD)>, RegisterClientSem, false},
    {zq::PIPE_CMD_CHG_QSTATUS, Fixed<sizeof(zq::QUEUE_STATUS_CMD)>, ChangeQueueStatus, true},
    {zq::PIPE_CMD_GET_QSTATUS, Fixed<sizeof(zq::QUEUE_STATUS_CMD)>, GetQueueStatus, false},
    {zq::PIPE_CMD_GET_JOB_END, Fixed<sizeof(zq::JOBTERMQENTRY)>, GetJobCompMsg, false},
};

const RequestKind* FindKind(std::uint16_t code) {
    for (const auto& k : RequestKinds)
        if (k.code == code) return &k;
    return nullptr;
}

// Runs a request with a body: the body must belong to this service's block
// and lie wholly inside it, or nothing is read or written.
void RunBodyRequest(const RequestKind& kind, PVOID ShareMemPtr, const zq::PIPE_MSG& msg,
                    std::int32_t* ErrorCodePtr) {
    if (msg.PipeMemPtr != SharedMemToken) {
        *ErrorCodePtr = zq::ZQE_NOT_CONNECTED;
        return;
    }
    const std::uint32_t blockSize = zq::SHARED_BLOCK_SIZE;
    if (ShareMemPtr == nullptr || msg.PipeMemOff >= blockSize) {
        *ErrorCodePtr = zq::ERR_INVALID_PARAMETER;
        return;
    }
    unsigned char* body = static_cast<unsigned char*>(ShareMemPtr) + msg.PipeMemOff;
    std::uint32_t room = blockSize - msg.PipeMemOff;
    // Pinned while served: should the client die meanwhile, its allocation
    // is not reclaimed for another client while the handler still uses it.
    // A body that starts in an allocation must end in it; what lies beyond
    // is another client's.
    ULONG held = 0;
    const bool pinned = os2::PinSubMem(ShareMemPtr, body, &held) == NO_ERROR;
    if (pinned) room = std::min<std::uint32_t>(room, held);
    const std::uint32_t size = kind.size(body, room);
    if (size == 0 || size > room)
        *ErrorCodePtr = zq::ERR_INVALID_PARAMETER;
    else
        kind.handler(body, size, ErrorCodePtr);
    if (pinned) os2::UnpinSubMem(ShareMemPtr, body);
}

// ---- pipe steps ----------------------------------------------------------------

void ResetCommPipe(HPIPE pipe) { DosSetNPHState(pipe, NP_READMODE_MESSAGE); }

void InitClientComm(HPIPE pipe) {
    for (;;) {
        APIRET rc = DosConnectNPipe(pipe);
        if (rc == NO_ERROR) return;
        if (rc == ERROR_INTERRUPT || rc == ERROR_BROKEN_PIPE)
            DosDisConnectNPipe(pipe);
        else if (rc == ERROR_PIPE_NOT_CONNECTED)
            ResetCommPipe(pipe);
    }
}

APIRET GetClientMsg(HPIPE pipe, zq::PIPE_MSG* msg, ULONG* got) {
    std::memset(msg, 0, sizeof *msg);
    *got = 0;
    APIRET rc = DosRead(pipe, msg, sizeof *msg, got);
    if (rc != NO_ERROR) {
        TraceErrorDetails("GetClientsMessage", nullptr, static_cast<std::int32_t>(rc));
        *got = 0;
        return rc;
    }
    return *got == 0 ? PIPE_CLIENT_CLOSED : NO_ERROR;
}

APIRET PutClientMsg(HPIPE pipe, const zq::PIPE_MSG* msg) {
    ULONG written = 0;
    APIRET rc = DosWrite(pipe, msg, sizeof *msg, &written);
    if (rc != NO_ERROR) TraceErrorDetails("PutClientMsg", nullptr, static_cast<std::int32_t>(rc));
    return rc;
}

void WaitForClientClose(HPIPE pipe) {
    unsigned char drop[64];
    for (;;) {
        ULONG got = 0;
        if (DosRead(pipe, drop, sizeof drop, &got) != NO_ERROR || got == 0) return;
    }
}

void TermClientComm(HPIPE pipe) { DosDisConnectNPipe(pipe); }

}  // namespace

bool DispatchRequest(PVOID ShareMemPtr, zq::PIPE_MSG& msg, std::int32_t* ErrorCodePtr) {
    *ErrorCodePtr = 0;
    switch (msg.PipeCmd) {
        case zq::PIPE_CMD_OPEN: SetUpNewClient(ShareMemPtr, msg, ErrorCodePtr); return true;
        case zq::PIPE_CMD_CLOSE: TerminateClient(msg.PipeMemOff, ErrorCodePtr); return true;
        case zq::PIPE_CMD_TERMINATE: return ShutDownRoutine(ErrorCodePtr) != 0;
        default: break;
    }
    const RequestKind* kind = FindKind(msg.PipeCmd);
    if (kind == nullptr || kind->handler == nullptr) return true;  // 7 and unknown codes: nothing
    RunBodyRequest(*kind, ShareMemPtr, msg, ErrorCodePtr);
    if (kind->postClientSems) ClearClientSems();
    return true;
}

void ProcessCommunications(PVOID ShareMemPtr, HPIPE CommPipeHandle) {
    bool serving = true;
    while (serving) {
        InitClientComm(CommPipeHandle);
        zq::PIPE_MSG msg;
        ULONG got = 0;
        GetClientMsg(CommPipeHandle, &msg, &got);
        if (got > 0) {
            std::int32_t ErrorCode = 0;
            // A short message runs nothing and is answered as received.
            if (got == sizeof msg) serving = DispatchRequest(ShareMemPtr, msg, &ErrorCode);
            msg.PipeError = ErrorCode;
            PutClientMsg(CommPipeHandle, &msg);
        }
        WaitForClientClose(CommPipeHandle);
        TermClientComm(CommPipeHandle);
    }
}

void ClearClientSems() {
    std::lock_guard<std::mutex> guard(ClientSemLock);
    for (const auto& entry : ClientSems) {
        APIRET rc = DosPostEventSem(entry.SemHandle);
        if (TraceOn) TraceErrorDetails("ClearClientSems-Clear", nullptr, static_cast<std::int32_t>(rc));
    }
}

void CloseClientSems() {
    std::lock_guard<std::mutex> guard(ClientSemLock);
    for (const auto& entry : ClientSems) {
        DosPostEventSem(entry.SemHandle);
        DosCloseEventSem(entry.SemHandle);
    }
    ClientSems.clear();
}

}  // namespace zqs
