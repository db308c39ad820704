// The queue files ZQQUEUE1.DAT..ZQQUEUE3.DAT.
#pragma once

#include "os2.h"

namespace zqs {

// Rewrites queue n's file from memory (caller holds the queue's lock): the
// explicit step after each change of the queue. 0 when the file now holds
// the queue, else the code of the failure, after which the file keeps its
// previous content.
APIRET WriteQueueToDisk(int queueNumber);
// Rebuilds the three queues from their files, which it leaves as they are;
// start-up only, single-threaded.
// A rewrite's temporary file that a killed service left is removed first.
void ReadQueueFromDisk();

}  // namespace zqs
