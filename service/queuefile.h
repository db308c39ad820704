// The queue files ZQQUEUE1.DAT..ZQQUEUE3.DAT.
#pragma once

namespace zqs {

// Rewrites queue n's file from memory (caller holds the queue's lock).
void WriteQueueToDisk(int queueNumber);
// Rebuilds the three queues from their files; start-up only, single-threaded.
void ReadQueueFromDisk();

}  // namespace zqs
