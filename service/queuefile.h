// The queue files ZQQUEUE1.DAT..ZQQUEUE3.DAT.
#pragma once

#include "os2.h"

namespace zqs {

// Rewrites queue n's file from memory (caller holds the queue's lock). The
// result is also kept in the queue's FileError: 0 when the file now holds
// the queue (or the queue is being restored), else the code of the failure,
// after which the file keeps its previous content.
APIRET WriteQueueToDisk(int queueNumber);
// Rebuilds the three queues from their files; start-up only, single-threaded.
// A rewrite's temporary file that a killed service left is removed first.
void ReadQueueFromDisk();

}  // namespace zqs
