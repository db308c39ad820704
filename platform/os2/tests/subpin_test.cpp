// Pinned sub-allocations: a reclaim of dead owners' memory leaves them alone
// until they are unpinned, while their owner can still free them.
#include <unistd.h>

#include <vector>

#include "os2/memory.h"
#include "os2_test_util.h"

namespace {

using os2test::Reap;
using os2test::Spawn;

// Size of the whole heap, so valid offsets run from 0 to 65535.
constexpr ULONG kBlock = 65536;
constexpr ULONG kFlags = PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_GETTABLE;
constexpr ULONG kBody = 1000;

// Gives each test a fresh shared heap. Positions are passed around as offsets from its base, which
// suit range checks and can be sent from one process to another.
class SubPin : public os2test::ObjectsDir {
protected:
    void SetUp() override {
        ObjectsDir::SetUp();
        ASSERT_EQ(DosAllocSharedMem(&base_, nullptr, kBlock, kFlags), NO_ERROR);
        // Serialized, because child processes allocate from the same heap as the test.
        ASSERT_EQ(DosSubSetMem(base_, DOSSUB_INIT | DOSSUB_SERIALIZE, kBlock), NO_ERROR);
    }
    void TearDown() override {
        // Still null if the allocation in SetUp failed.
        if (base_) DosFreeMem(base_);
        ObjectsDir::TearDown();
    }
    char* At(ULONG off) const { return static_cast<char*>(base_) + off; }
    ULONG Off(const void* p) const { return static_cast<ULONG>(static_cast<const char*>(p) - At(0)); }

    // The offset of a body of kBody bytes that a process allocated and left
    // behind when it ended.
    ULONG DeadClientsBody() {
        // The child sends the offset through a pipe, as its own variables are lost when it ends. A
        // result of 0 can stand for failure because the heap's own header lies there, never a
        // body.
        int fds[2];
        if (pipe(fds) != 0) return 0;
        PVOID base = base_;
        const pid_t dead = Spawn([base, &fds] {
            PVOID p = nullptr;
            if (DosSubAllocMem(base, &p, kBody) != NO_ERROR) return 1;
            const ULONG off = static_cast<ULONG>(static_cast<char*>(p) - static_cast<char*>(base));
            return write(fds[1], &off, sizeof off) == sizeof off ? 0 : 2;
        });
        ULONG off = 0;
        const bool got = read(fds[0], &off, sizeof off) == sizeof off;
        close(fds[0]);
        close(fds[1]);
        // The child is reaped before the offset is returned, so the body's owner is certainly dead
        // by then.
        return Reap(dead) == 0 && got ? off : 0;
    }

    // Takes every byte the heap gives (reclaiming what it can on the way).
    std::vector<std::pair<ULONG, ULONG>> FillHeap() {
        std::vector<std::pair<ULONG, ULONG>> taken;
        // Large pieces go first and smaller ones fill the gaps. The last pass ends when not even 8
        // bytes can be had, so any memory the heap is able to reclaim has been asked for.
        for (ULONG size : {4096u, 512u, 64u, 8u}) {
            PVOID p = nullptr;
            while (DosSubAllocMem(base_, &p, size) == NO_ERROR) taken.emplace_back(Off(p), size);
        }
        return taken;
    }
    // The size goes back with each offset because the free call needs it.
    void Release(const std::vector<std::pair<ULONG, ULONG>>& taken) {
        for (const auto& [off, size] : taken) ASSERT_EQ(DosSubFreeMem(base_, At(off), size), NO_ERROR);
    }

    PVOID base_ = nullptr;
};

TEST_F(SubPin, PinnedBodyOfADeadClientIsNotReclaimedUntilUnpinned) {
    const ULONG body = DeadClientsBody();
    ASSERT_NE(body, 0u);
    ULONG room = 0;
    // Pinned through a byte inside the body: any byte of an allocation stands for the whole of it.
    ASSERT_EQ(os2::PinSubMem(base_, At(body + 100), &room), NO_ERROR);
    EXPECT_GE(room, kBody - 100) << "the rest of the allocation from the pinned byte";
    // From byte 100 at least 900 bytes remain. The allocation may be rounded up a little, so room
    // can be anything from 900 to 931.
    EXPECT_LT(room, kBody - 100 + 32);

    auto taken = FillHeap();
    // A piece must end at or before the body or start at or after its end. With the body at 4096,
    // a 512-byte piece at 3584 ends exactly there and passes, while one at 3592 overlaps by 8
    // bytes and fails.
    for (const auto& [off, size] : taken)
        ASSERT_TRUE(off + size <= body || off >= body + kBody) << "a pinned body was handed out at " << off;
    Release(taken);

    // Named by its first byte this time, though it was pinned through byte 100.
    ASSERT_EQ(os2::UnpinSubMem(base_, At(body)), NO_ERROR);
    taken = FillHeap();
    bool reclaimed = false;
    // The opposite of the check above: true as soon as one piece shares a byte with the body.
    for (const auto& [off, size] : taken) reclaimed |= off < body + kBody && off + size > body;
    EXPECT_TRUE(reclaimed) << "unpinned, the dead client's body is reclaimed";
    Release(taken);
}

TEST_F(SubPin, OnlyAllocatedBytesPinAndTheOwnerStillFrees) {
    PVOID p = nullptr;
    ASSERT_EQ(DosSubAllocMem(base_, &p, kBody), NO_ERROR);
    const ULONG off = Off(p);
    ULONG room = 0;
    EXPECT_EQ(os2::PinSubMem(base_, At(off + kBody + 200), &room), ERROR_INVALID_ADDRESS) << "free space";
    EXPECT_EQ(os2::PinSubMem(base_, At(off - 4), &room), ERROR_INVALID_ADDRESS) << "the allocation's header";
    // Offset 65536 is the first one outside the heap.
    EXPECT_EQ(os2::PinSubMem(base_, At(kBlock), &room), ERROR_INVALID_ADDRESS) << "past the heap";
    EXPECT_EQ(os2::PinSubMem(base_, At(2), &room), ERROR_INVALID_ADDRESS) << "the heap's own header";

    ASSERT_EQ(os2::PinSubMem(base_, p, &room), NO_ERROR);
    EXPECT_GE(room, kBody);
    // A pin holds off the reclaim, not the owner: the free succeeds without an unpin.
    EXPECT_EQ(DosSubFreeMem(base_, p, kBody), NO_ERROR);
    EXPECT_EQ(os2::UnpinSubMem(base_, p), ERROR_INVALID_ADDRESS) << "freed, it is no allocation any more";
    PVOID all = nullptr;
    // This asks for all but 64 of the 65536 bytes, which fits only if the freed 1000 bytes have
    // merged with the space around them.
    EXPECT_EQ(DosSubAllocMem(base_, &all, 65472), NO_ERROR) << "the freed pin joined the free space";
}

}  // namespace
