#include "clients.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <mutex>
#include <new>

#include "globals.h"
#include "joblog.h"

namespace zqs {

namespace {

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

// The oldest job-end entry, taken off the queue (the caller frees it), or
// null when none waits or the queue is closed.
void* TakeOldestJobEnd() {
    REQUESTDATA request{};
    ULONG size = 0;
    PVOID element = nullptr;
    BYTE priority = 0;
    if (DosReadQueue(JobTermQHandle, &request, &size, &element, 0, DCWW_NOWAIT_Q, &priority, JobTermQSem) !=
        NO_ERROR)
        return nullptr;
    return element;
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

}  // namespace

std::int32_t SetUpNewClient(zq::PIPE_MSG& msg) {
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    APIRET rc = DosGetInfoBlocks(&tib, &pib);
    if (rc != NO_ERROR) {
        TraceErrorDetails("SetUpNewClient", nullptr, static_cast<std::int32_t>(rc));
        return static_cast<std::int32_t>(rc);
    }
    msg.PipeMemPtr = SharedMemToken;
    msg.PipeMemOff = pib->pib_ulpid;
    return 0;
}

std::int32_t TerminateClient(std::uint32_t ClientPID) {
    std::lock_guard<std::mutex> guard(ClientSemLock);
    auto before = ClientSems.before_begin();
    for (auto it = ClientSems.begin(); it != ClientSems.end(); before = it++) {
        if (it->ClientPID == ClientPID) {
            DosCloseEventSem(it->SemHandle);
            ClientSems.erase_after(before);
            return 0;
        }
    }
    return 0;
}

std::int32_t RegisterClientSem(unsigned char* body, std::uint32_t) {
    DropEndedClients();
    zq::REG_SEM_NAME_CMD entry;
    std::memcpy(&entry, body, sizeof entry);
    const std::size_t nameLen = strnlen(entry.SysSemName, zq::SEM_NAME_SIZE);
    if (nameLen == zq::SEM_NAME_SIZE || !IsPlainSemName(entry.SysSemName, nameLen)) {
        TraceErrorDetails("RegisterClientSem-OpenSem", nullptr, zq::ERR_INVALID_NAME);
        return zq::ERR_INVALID_NAME;
    }
    HEV hev = 0;
    APIRET rc = DosOpenEventSem(entry.SysSemName, &hev);
    if (rc != NO_ERROR) {
        TraceErrorDetails("RegisterClientSem-OpenSem", nullptr, static_cast<std::int32_t>(rc));
        return static_cast<std::int32_t>(rc);
    }
    entry.SemHandle = hev;
    entry.NextSemPtr = 0;
    try {
        std::lock_guard<std::mutex> guard(ClientSemLock);
        ClientSems.push_front(entry);
    } catch (const std::bad_alloc&) {
        DosCloseEventSem(hev);
        TraceErrorDetails("RegisterClientSem-malloc", nullptr, zq::ERR_NOT_ENOUGH_MEMORY);
        return zq::ERR_NOT_ENOUGH_MEMORY;
    }
    DosPostEventSem(hev);
    if (TraceOn) TraceErrorDetails("Client sem registered", nullptr, 0);
    return 0;
}

std::int32_t GetJobCompMsg(unsigned char* body, std::uint32_t) {
    void* element = TakeOldestJobEnd();
    if (element == nullptr) return zq::ERR_QUE_EMPTY;
    std::memcpy(body, element, sizeof(zq::JOBTERMQENTRY));
    std::free(element);
    return 0;
}

APIRET PostJobEnd(zq::JOBTERMQENTRY* entry) {
    // Workers end jobs at once: the lock keeps the count and the writes of
    // two of them from passing the bound together.
    static std::mutex PostLock;
    std::lock_guard<std::mutex> guard(PostLock);
    ULONG waiting = 0;
    while (DosQueryQueue(JobTermQHandle, &waiting) == NO_ERROR && waiting >= MAX_JOB_END_ENTRIES) {
        void* oldest = TakeOldestJobEnd();
        if (oldest == nullptr) break;
        std::free(oldest);
    }
    const APIRET rc = DosWriteQueue(JobTermQHandle, 0, sizeof *entry, entry, 0);
    if (rc != NO_ERROR) std::free(entry);
    return rc;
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
