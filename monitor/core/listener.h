// The listener thread: waits on the monitor's semaphore, takes at most one
// job-end entry per wake-up, and tells the window thread what to do by posted
// commands only (it never touches a window itself).
#pragma once

#include <cstdint>

#include "os2.h"

namespace qd {

// One job-end notice's texts. Each notice gets its own copy, kept here until
// the window thread takes it, so a later job end cannot overwrite it.
struct NoticeTexts {
    char EndJobQueueName[9];
    char EndJobIdNum[6];
    char EndJobName[33];
    char EndJobMessage[55];
};

// Keeps a copy; the key the notice command carries.
std::uintptr_t KeepNotice(const NoticeTexts& texts);
// Takes the copy kept under `key`; false when there is none.
bool TakeNotice(std::uintptr_t key, NoticeTexts& out);
// Forgets every copy not taken (at shutdown, after the listener ended).
void DropNotices();

// How the listener reaches the window thread: posts WM_COMMAND `cmd` with `mp2`
// to the client window. Must be safe from any thread.
using PostCommandFn = void (*)(std::uint16_t cmd, std::uintptr_t mp2);
void SetListenerPost(PostCommandFn post);

// Starts the listener thread (trace entry "SemStartup" with the result).
APIRET StartListenZQ();

// The thread's procedure.
void ListenToZorquel(ULONG);

// Clears MonitorActive, posts hZQ and waits, without spinning, until the
// listener has ended. Nothing when it never started.
void StopListenZQ();

}  // namespace qd
