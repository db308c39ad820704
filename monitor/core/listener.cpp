#include "listener.h"

#include <cstring>
#include <map>
#include <mutex>

#include "monglobals.h"
#include "monstrings.h"
#include "trace.h"
#include "zqclient.h"

namespace qd {

std::atomic<std::uint16_t> BeepFlag{0};
std::atomic<std::uint16_t> VioFlag{0};
std::atomic<bool> MonitorActive{false};
std::atomic<bool> SecondThreadActive{false};
HEV hZQ = 0;

namespace {

constexpr ULONG MESSAGE_LIMIT = 40;  // string 70 or 71, at most 39 characters

std::mutex NoticeLock;
std::map<std::uintptr_t, NoticeTexts> Notices;
std::uintptr_t NextNoticeKey = 1;

std::atomic<PostCommandFn> Post{nullptr};
TID ListenerTid = 0;

void PostCommand(std::uint16_t cmd, std::uintptr_t mp2) {
    if (PostCommandFn p = Post.load()) p(cmd, mp2);
}

}  // namespace

std::uintptr_t KeepNotice(const NoticeTexts& texts) {
    std::lock_guard lock(NoticeLock);
    const std::uintptr_t key = NextNoticeKey++;
    Notices[key] = texts;
    return key;
}

bool TakeNotice(std::uintptr_t key, NoticeTexts& out) {
    std::lock_guard lock(NoticeLock);
    auto it = Notices.find(key);
    if (it == Notices.end()) return false;
    out = it->second;
    Notices.erase(it);
    return true;
}

void DropNotices() {
    std::lock_guard lock(NoticeLock);
    Notices.clear();
}

void SetListenerPost(PostCommandFn post) { Post = post; }

void ListenToZorquel(ULONG) {
    SecondThreadActive = true;
    // No reset before the first wait: a post made between the window's first
    // refresh and this thread's start must not be lost. A post left from the
    // registration costs one more refresh, nothing else.
    ULONG posts = 0;
    APIRET rc = NO_ERROR;
    while (MonitorActive) {
        rc = DosWaitEventSem(hZQ, SEM_INDEFINITE_WAIT);
        if (TraceOn) TraceErrorDetails("DosWaitEventSem(hZQ) done", rc);
        // A wait that fails would fail again at once: end rather than spin.
        if (rc != NO_ERROR) break;
        // Reset before asking for the entry, not after: a job that ends while
        // the entry is asked for posts again after this reset, so its entry
        // is taken at the next wake-up instead of waiting for some later post.
        rc = DosResetEventSem(hZQ, &posts);
        if (TraceOn) TraceErrorDetails("DosResetEventSem done", rc);
        // The shutdown clears the flag before it posts: whichever side of the
        // reset its post falls, this test or the next wait sees it.
        if (!MonitorActive) break;
        if (TraceOn) TraceErrorDetails("WinPostMsg(Do Refresh)", 0);

        NoticeTexts texts{};
        std::uint32_t ErrorCode = 0;
        if (ZQGetJobEnd(texts.EndJobQueueName, texts.EndJobIdNum, texts.EndJobName, &ErrorCode)) {
            // Read afresh at each job end, so the job-end options apply from
            // the next one on.
            const bool vio = VioFlag == 1;
            const bool beep = BeepFlag == 1;
            if (!vio && beep) PostCommand(CMD_JOB_END_BEEP, 0);
            if (vio) {
                LoadMonitorString(ErrorCode == 0 ? STR_JOB_ENDED_CLEAN : STR_JOB_ENDED_ERRORS, texts.EndJobMessage,
                                  MESSAGE_LIMIT);
                PostCommand(CMD_JOB_END_NOTICE, KeepNotice(texts));
            }
        }
        PostCommand(CMD_REFRESH, 0);
    }
    SecondThreadActive = false;
}

APIRET StartListenZQ() {
    TID tid = 0;
    const APIRET rc = DosCreateThread(&tid, ListenToZorquel, 0, CREATE_READY, 8192);
    if (TraceOn) TraceErrorDetails("SemStartup", rc);
    ListenerTid = rc == NO_ERROR ? tid : 0;
    return rc;
}

void StopListenZQ() {
    MonitorActive = false;
    if (ListenerTid == 0) return;
    DosPostEventSem(hZQ);
    TID tid = ListenerTid;
    DosWaitThread(&tid, DCWW_WAIT);
    ListenerTid = 0;
}

}  // namespace qd
