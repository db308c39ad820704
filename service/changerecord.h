// The record of a change over several queue files (a hold, release or cancel
// of every job). Each new file is written beside its old one first; before
// the first is put in place, the new content of all of them is put durably
// in ZQQUEUES.CHG, and the record goes once every file holds it. A start-up
// that finds the record completes the change, so a service killed between
// two renames never leaves the files mixed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "os2.h"

namespace zqs {

class QueueSet;

// The new content of one queue file of a change.
struct ChangedFile {
    int queue = 0;
    std::string path;  // OS/2 name of the queue file
    const std::vector<unsigned char>* content = nullptr;
};

// Puts the record of the change in place, synced: 0, or the code of the
// failure (nothing of the change is in place then).
APIRET WriteChangeRecord(const std::vector<ChangedFile>& files);
// The record's queues whose files do not yet hold the change; once the last
// of them is written (ChangeRecordQueueWritten) the record goes.
void ChangeRecordPending(unsigned queueMask);
void ChangeRecordQueueWritten(int queue);
// Takes the change of `queueMask` out of the record before any file holds
// it (the change is refused), keeping what the record owes an earlier change:
// 0 when done, so a restart will not make it; else the change must stand.
APIRET WithdrawChangeRecord(unsigned queueMask);

// Start-up, before the queues are read: each file the record names that
// still holds what it held when the record was written gets its new content,
// replaced atomically; a file written since is left as it is. The record then
// goes. Returned: the files that could not take their content (a full disk);
// the record stays for them, and their queues are read from what is returned.
struct RecordedFile {
    int queue = 0;
    std::vector<unsigned char> content;
};
std::vector<RecordedFile> CompleteChangeRecord();

// Test hook: the service ends (or stops) itself at step `step` of a change
// it records (0: the record is in place, n: the nth file is in place), as
// the environment's ZQSCHED_TEST_CHANGE_STEP says: a list of "<step>:KILL" or
// "<step>:STOP" ("-" for none), one for each such change in turn.
void TestChangeStep(int step);

}  // namespace zqs
