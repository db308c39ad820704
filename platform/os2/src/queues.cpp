// The system queue, inside one process: elements are the writer's pointers,
// handed over as they are; the reader owns (and frees) what it takes.
#include "os2/queues.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "handle_table.h"
#include "objnames.h"
#include "os2/semaphores.h"

namespace {

// One message in a queue. Only the pointer in data is kept, never a copy of the cb bytes, so the
// writer must leave that memory alone once the write has succeeded.
struct Element {
    ULONG request;
    ULONG cb;
    PVOID data;
    BYTE priority;
    PID writer;
};

// closed and notify are guarded by mu as well. Once closed is set it stays set, and reads and
// writes that reach the queue later fail with ERROR_QUE_INVALID_HANDLE.
struct Queue {
    std::string name;
    std::mutex mu;
    std::condition_variable arrived;
    std::deque<Element> elements;  // guarded by mu
    bool closed = false;
    HEV notify = 0;  // posted at the next write, for a reader that did not wait
};

using QueueTable = os2::detail::HandleTable<Queue>;

// Never destroyed, so a thread still running while the process exits finds the table intact.
QueueTable& Queues() {
    static auto* t = new QueueTable;
    return *t;
}

}  // namespace

APIRET DosCreateQueue(PHQUEUE phq, ULONG priority, PCSZ pszName) {
    if (!phq || !pszName) return ERROR_INVALID_PARAMETER;
    // QUE_CONVERT_ADDRESS is masked out before the test: it is accepted and changes nothing here.
    if ((priority & ~QUE_CONVERT_ADDRESS) != QUE_FIFO) return ERROR_INVALID_PARAMETER;  // FIFO only
    std::string name;
    APIRET rc = os2::detail::NormalizeObjectName(pszName, name);
    if (rc != NO_ERROR) return rc;
    if (!os2::detail::IsObjectKind(name, "QUEUES")) return ERROR_INVALID_NAME;
    auto make = [&] {
        auto q = std::make_shared<Queue>();
        q->name = name;
        return q;
    };
    ULONG handle = 0;
    // Names are compared after normalizing, so two spellings with the same normal form count as
    // duplicates.
    if (!Queues().AddUnless([&](const Queue& q) { return q.name == name; }, make, &handle))
        return ERROR_QUE_DUPLICATE;
    *phq = handle;
    return NO_ERROR;
}

APIRET DosCloseQueue(HQUEUE hq) {
    auto q = Queues().Remove(hq);
    if (!q) return ERROR_QUE_INVALID_HANDLE;
    std::deque<Element> left;
    {
        // A writer may have found the queue before Remove. Under mu it either adds its element
        // before the swap, which is then freed below, or sees closed and keeps its memory.
        std::lock_guard<std::mutex> g(q->mu);
        q->closed = true;
        left.swap(q->elements);
    }
    q->arrived.notify_all();
    // Nobody will read them: their memory came from malloc and is ours now.
    for (auto& e : left) std::free(e.data);
    return NO_ERROR;
}

// The priority is cut to a byte and handed back to the reader; it does not affect the order. On an
// error the caller still owns pbData.
APIRET DosWriteQueue(HQUEUE hq, ULONG request, ULONG cbData, PVOID pbData, ULONG priority) {
    auto q = Queues().Find(hq);
    if (!q) return ERROR_QUE_INVALID_HANDLE;
    HEV notify = 0;
    {
        std::lock_guard<std::mutex> g(q->mu);
        if (q->closed) return ERROR_QUE_INVALID_HANDLE;
        q->elements.push_back(Element{request, cbData, pbData, static_cast<BYTE>(priority), PID(getpid())});
        notify = q->notify;
    }
    q->arrived.notify_one();
    // Posted from a copy, after mu is released, so the semaphore call does not hold up other users
    // of the queue.
    if (notify) DosPostEventSem(notify);  // "already posted" is fine
    return NO_ERROR;
}

APIRET DosReadQueue(HQUEUE hq, PREQUESTDATA pRequest, PULONG pcbData, PPVOID ppbuf, ULONG element,
                    BOOL32 wait, PBYTE ppriority, HEV hsem) {
    if (!pRequest || !pcbData || !ppbuf) return ERROR_INVALID_PARAMETER;
    auto q = Queues().Find(hq);
    if (!q) return ERROR_QUE_INVALID_HANDLE;
    std::unique_lock<std::mutex> lock(q->mu);
    if (element != 0) return ERROR_QUE_ELEMENT_NOT_EXIST;  // only the first is ever read
    if (wait == DCWW_NOWAIT_Q) {
        // Stored before the empty test and under the same lock as writes, so no write slips
        // between: it is either found here or posts hsem. The handle stays for later writes until
        // another one replaces it.
        if (hsem) q->notify = hsem;
        if (q->closed) return ERROR_QUE_INVALID_HANDLE;
        if (q->elements.empty()) return ERROR_QUE_EMPTY;
    } else {
        // The condition is tested again after each wakeup, as another reader may have taken the
        // element first.
        q->arrived.wait(lock, [&] { return q->closed || !q->elements.empty(); });
        if (q->closed) return ERROR_QUE_INVALID_HANDLE;
    }
    Element e = q->elements.front();
    q->elements.pop_front();
    pRequest->pid = e.writer;
    pRequest->ulData = e.request;
    *pcbData = e.cb;
    *ppbuf = e.data;
    if (ppriority) *ppriority = e.priority;
    return NO_ERROR;
}

// The count is a snapshot; it can change as soon as mu is released.
APIRET DosQueryQueue(HQUEUE hq, PULONG pcbEntries) {
    if (!pcbEntries) return ERROR_INVALID_PARAMETER;
    auto q = Queues().Find(hq);
    if (!q) return ERROR_QUE_INVALID_HANDLE;
    std::lock_guard<std::mutex> g(q->mu);
    *pcbEntries = static_cast<ULONG>(q->elements.size());
    return NO_ERROR;
}
