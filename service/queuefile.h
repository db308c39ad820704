// The queue files ZQQUEUE1.DAT..ZQQUEUE3.DAT (each queue rewrites its own:
// JobQueue::WriteQueueToDisk).
#pragma once

#include "os2.h"

namespace zqs {

// Rebuilds the three queues from their files, which it leaves as they are;
// start-up only, single-threaded.
// A rewrite's temporary file that a killed service left is removed first.
void ReadQueueFromDisk();

}  // namespace zqs
