// libFuzzer target: any bytes as queue 1's file, restored at start-up. A crash,
// a leak or a restored queue that disagrees with itself or with the file is a
// finding.
#include <cstdint>
#include <cstdio>
#include <set>

#include "fuzz_world.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zqfuzz::MakeWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string host = (zqfuzz::WorldRoot() / "c" / "ZQQUEUE1.DAT").string();
    std::FILE* f = std::fopen(host.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    zqs::Queues.ReadQueueFromDisk();

    // Every restored job is a whole job of the file, numbered 1, 2, ... in
    // file order; the other queues have no file and stay empty and active.
    std::size_t bytes = 0;
    std::set<std::uint16_t> ids;
    for (const zqs::JobEntry* e = zqs::Queues[1].BeginOfQueue(); e; e = e->Next) {
        bytes += e->Size();
        ids.insert(e->Job().JobID);
    }
    const std::size_t count = zqfuzz::CheckQueue(1);
    if (size > 0 && zqs::Queues[1].QueueStatus() != static_cast<char>(data[0])) std::abort();
    if (bytes + (size > 0) > size || ids.size() != count || (count && (*ids.begin() != 1 || *ids.rbegin() != count)))
        std::abort();
    for (int n = 2; n <= zqs::NUM_QUEUES; ++n)
        if (zqfuzz::CheckQueue(n) != 0 || zqs::Queues[n].QueueStatus() != zq::QUEUE_ACTIVE) std::abort();

    zqfuzz::ResetQueues();
    return 0;
}
