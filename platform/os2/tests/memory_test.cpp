/*
 * Tests shared memory blocks and the heap kept inside them, mostly with a second process forked to
 * use the same block. The block calls create, map and free a file-backed mapping known by a token;
 * the DosSub calls then hand out and take back bodies within it. A block has to be allocated and
 * its heap initialised before any body can be taken, which the fixture does for each test.
 * Children report through their exit codes, and Note messages fix the order of steps between
 * processes where it matters.
 */
#include "os2/memory.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "os2_test_util.h"

namespace {

using os2test::KillAndReap;
using os2test::Note;
using os2test::Reap;
using os2test::Spawn;

constexpr ULONG kBlock = 65536;
constexpr ULONG kFullJob = 496 * 132;  // 65472
constexpr ULONG kServiceFlags = 0x157;

class SharedMem : public os2test::ObjectsDir {
protected:
    void SetUp() override {
        ObjectsDir::SetUp();
        ASSERT_EQ(DosAllocSharedMem(&base_, nullptr, kBlock, kServiceFlags), NO_ERROR);
        ASSERT_EQ(DosSubSetMem(base_, DOSSUB_INIT | DOSSUB_SERIALIZE, kBlock), NO_ERROR);
    }
    void TearDown() override {
        if (base_) DosFreeMem(base_);
        ObjectsDir::TearDown();
    }
    // The file is named by the token in eight hex digits, padded with zeros: token 0x1A2B gives
    // SHAREMEM/00001A2B.
    std::string FileOf(ULONG token) const {
        char name[16];
        std::snprintf(name, sizeof name, "%08X", token);
        return "SHAREMEM/" + std::string(name);
    }
    char* At(std::ptrdiff_t off) const { return static_cast<char*>(base_) + off; }

    // A test that frees the block itself sets this to null, or TearDown would free it a second
    // time.
    PVOID base_ = nullptr;
};

TEST_F(SharedMem, BlockIsAnOwnerOnlyFileOtherProcessesMapByToken) {
    ULONG token = os2::SharedMemToken(base_);
    ASSERT_NE(token, 0u);
    EXPECT_EQ(os2::SharedMemSize(base_), kBlock);
    struct stat st {};
    ASSERT_EQ(stat(Path(FileOf(token)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, off_t(kBlock));

    PVOID other = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&other, nullptr, 4096, kServiceFlags), NO_ERROR);
    EXPECT_NE(os2::SharedMemToken(other), token);
    EXPECT_EQ(DosFreeMem(other), NO_ERROR);

    std::strcpy(At(1000), "from the creator");
    PVOID base = base_;
    pid_t child = Spawn([token, base] {
        DosFreeMem(base);  // the copy fork made is not the client's own mapping
        PVOID mine = nullptr;
        if (DosGetSharedMem(token, &mine, PAG_READ | PAG_WRITE) != NO_ERROR) return 1;
        if (std::strcmp(static_cast<char*>(mine) + 1000, "from the creator") != 0) return 2;
        std::strcpy(static_cast<char*>(mine) + 2000, "from the client");
        if (os2::SharedMemSize(mine) != kBlock || os2::SharedMemToken(mine) != token) return 3;
        return 0;
    });
    // Waiting for the child's exit guarantees that its text is written before the next line reads
    // it.
    EXPECT_EQ(Reap(child), 0);
    EXPECT_STREQ(At(2000), "from the client");

    PVOID none = nullptr;
    EXPECT_EQ(DosGetSharedMem(token ^ 0x5A5A5A5A, &none, PAG_READ | PAG_WRITE), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosGetSharedMem(0, &none, PAG_READ | PAG_WRITE), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosAllocSharedMem(&none, "\\SHAREMEM\\X", kBlock, kServiceFlags), ERROR_INVALID_PARAMETER);
    // Only the base address of a block frees it; an address inside is refused and the block stays
    // mapped.
    EXPECT_EQ(DosFreeMem(At(8)), ERROR_INVALID_ADDRESS);

    // The creator's free removes the file; the block is gone for late comers.
    EXPECT_EQ(DosFreeMem(base_), NO_ERROR);
    base_ = nullptr;
    EXPECT_FALSE(Exists(FileOf(token)));
    EXPECT_EQ(DosGetSharedMem(token, &none, PAG_READ | PAG_WRITE), ERROR_INVALID_ADDRESS);
}

TEST_F(SharedMem, ClientMappingOutlivesTheCreatorsFree) {
    ULONG token = os2::SharedMemToken(base_);
    // "mapped" holds back the creator's free until the child has its own mapping, and "freed"
    // holds back the child's heap calls until that free is done.
    Note mapped, freed;
    pid_t child = Spawn([&] {
        DosFreeMem(base_);  // the copy fork made is not the client's own mapping
        PVOID mine = nullptr;
        if (DosGetSharedMem(token, &mine, PAG_READ | PAG_WRITE) != NO_ERROR) return 1;
        mapped.Send();
        if (!freed.Received()) return 2;
        PVOID body = nullptr;
        if (DosSubAllocMem(mine, &body, 54) != NO_ERROR) return 3;
        std::memset(body, 0x11, 54);
        return DosSubFreeMem(mine, body, 54) == NO_ERROR ? 0 : 4;
    });
    ASSERT_TRUE(mapped.Received());
    ASSERT_EQ(DosFreeMem(base_), NO_ERROR);
    base_ = nullptr;
    freed.Send();
    EXPECT_EQ(Reap(child), 0);
}

TEST_F(SharedMem, FullJobBodyFitsAnEmptyHeap) {
    PVOID body = nullptr, more = nullptr;
    ASSERT_EQ(DosSubAllocMem(base_, &body, kFullJob), NO_ERROR);
    EXPECT_GE(static_cast<char*>(body), At(0));
    EXPECT_LE(static_cast<char*>(body) + kFullJob, At(kBlock));
    std::memset(body, 0x5A, kFullJob);
    EXPECT_EQ(DosSubFreeMem(base_, body, kFullJob), NO_ERROR);
    // The largest list body (room for 862 lines) fits too, and fills the heap.
    constexpr ULONG kLargestList = 4 + 862 * 76;
    // The size is 65516, which rounds up to 65520 and leaves 16 bytes of the block. The heap's own
    // bookkeeping has to fit in those, so any growth of it breaks this case.
    ASSERT_EQ(DosSubAllocMem(base_, &body, kLargestList), NO_ERROR);
    EXPECT_LE(static_cast<char*>(body) + kLargestList, At(kBlock));
    EXPECT_EQ(DosSubAllocMem(base_, &more, 8), ERROR_DOSSUB_NOMEM);
    EXPECT_EQ(DosSubFreeMem(base_, body, kLargestList), NO_ERROR);
    EXPECT_EQ(DosSubAllocMem(base_, &more, kBlock), ERROR_DOSSUB_NOMEM);
    ASSERT_EQ(DosSubAllocMem(base_, &body, kFullJob), NO_ERROR);
    EXPECT_EQ(DosSubFreeMem(base_, body, kFullJob), NO_ERROR);
}

TEST_F(SharedMem, AllocationRulesAndBadFrees) {
    PVOID a, b, c, d;
    ASSERT_EQ(DosSubAllocMem(base_, &a, 100), NO_ERROR);
    ASSERT_EQ(DosSubAllocMem(base_, &b, 1), NO_ERROR);
    ASSERT_EQ(DosSubAllocMem(base_, &c, 76), NO_ERROR);
    for (PVOID p : {a, b, c}) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
    EXPECT_GE(static_cast<char*>(b), static_cast<char*>(a) + 104);  // 100 rounds to 104
    // Even a one-byte body takes up a full eight bytes.
    EXPECT_GE(static_cast<char*>(c), static_cast<char*>(b) + 8);

    // A free must name the start of a body and its size. Too large a size, an address inside a
    // body and an address beyond the heap each have their own error.
    EXPECT_EQ(DosSubFreeMem(base_, a, 200), ERROR_DOSSUB_BADSIZE);
    EXPECT_EQ(DosSubFreeMem(base_, static_cast<char*>(a) + 8, 8), ERROR_DOSSUB_OVERLAP);
    EXPECT_EQ(DosSubFreeMem(base_, At(kBlock + 64), 8), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosSubAllocMem(base_, &d, 0), ERROR_INVALID_PARAMETER);

    // Freed neighbours join: a and b together take a body of their sum.
    EXPECT_EQ(DosSubFreeMem(base_, b, 1), NO_ERROR);
    // The same space freed twice is reported as an overlap, so a double free cannot go unnoticed.
    EXPECT_EQ(DosSubFreeMem(base_, b, 1), ERROR_DOSSUB_OVERLAP);
    EXPECT_EQ(DosSubFreeMem(base_, a, 100), NO_ERROR);
    // The rounded sizes of a and b are 104 + 8 = 112. Without joining, neither piece could hold
    // this body, and it would land after c instead of at a.
    ASSERT_EQ(DosSubAllocMem(base_, &d, 112), NO_ERROR);
    EXPECT_EQ(d, a);  // first fit
    EXPECT_EQ(DosSubFreeMem(base_, d, 112), NO_ERROR);
    EXPECT_EQ(DosSubFreeMem(base_, c, 76), NO_ERROR);
    ASSERT_EQ(DosSubAllocMem(base_, &d, kFullJob), NO_ERROR);  // all joined again
    EXPECT_EQ(DosSubFreeMem(base_, d, kFullJob), NO_ERROR);
}

// Both processes allocate, fill, check and free at once; a body that another
// allocation overlapped would lose its pattern.
int Hammer(PVOID base, unsigned seed, int rounds) {
    std::mt19937 rng(seed);
    struct Held {
        char* p;
        ULONG cb;
        char fill;
    };
    std::vector<Held> held;
    // The result tells what went wrong: 1 for an unexpected allocation error, 2 for a damaged
    // pattern, 3 for a refused free.
    for (int i = 0; i < rounds; ++i) {
        if (held.size() < 12) {
            // The size runs from 1 to 3000, never 0, which the heap refuses. Two processes with 12
            // bodies each can ask for up to 72000 bytes, more than the block, so running out of
            // room is an accepted outcome.
            ULONG cb = 1 + rng() % 3000;
            PVOID p = nullptr;
            APIRET rc = DosSubAllocMem(base, &p, cb);
            if (rc == NO_ERROR) {
                char fill = static_cast<char>(rng());
                std::memset(p, fill, cb);
                held.push_back({static_cast<char*>(p), cb, fill});
            } else if (rc != ERROR_DOSSUB_NOMEM) {
                return 1;
            }
        }
        // With 12 bodies held one is always freed; below that it is an even chance, so the number
        // held keeps moving.
        if (!held.empty() && (held.size() >= 12 || rng() % 2)) {
            std::size_t k = rng() % held.size();
            Held h = held[k];
            for (ULONG j = 0; j < h.cb; ++j) {
                if (h.p[j] != h.fill) return 2;
            }
            if (DosSubFreeMem(base, h.p, h.cb) != NO_ERROR) return 3;
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    // Whatever is still held goes back, since the caller then expects the whole heap to be one
    // free piece.
    for (auto& h : held) {
        if (DosSubFreeMem(base, h.p, h.cb) != NO_ERROR) return 3;
    }
    return 0;
}

TEST_F(SharedMem, TwoProcessesAllocateAtOnceWithoutOverlap) {
    PVOID base = base_;
    // Different seeds give the two processes different sequences of sizes and frees.
    pid_t child = Spawn([base] { return Hammer(base, 1, 100000); });
    EXPECT_EQ(Hammer(base_, 2, 100000), 0);
    EXPECT_EQ(Reap(child), 0);
    PVOID all = nullptr;
    EXPECT_EQ(DosSubAllocMem(base_, &all, kFullJob), NO_ERROR);  // nothing leaked, all joined
}

TEST_F(SharedMem, DeadOwnersAllocationsAreReclaimed) {
    PVOID base = base_;
    // A client that died between its allocation and its free.
    pid_t dead = Spawn([base] {
        PVOID p = nullptr;
        return DosSubAllocMem(base, &p, 60000) == NO_ERROR ? 0 : 1;
    });
    ASSERT_EQ(Reap(dead), 0);
    // A live one keeps what it holds.
    Note holds;
    pid_t live = Spawn([base, &holds] {
        PVOID p = nullptr;
        if (DosSubAllocMem(base, &p, 30000) != NO_ERROR) return 1;
        holds.Send();
        pause();
        return 0;
    });
    ASSERT_TRUE(holds.Received());
    PVOID p = nullptr;
    // The live child's 30000 bytes and these 40000 exceed the block, so this must fail without
    // taking anything from the child.
    EXPECT_EQ(DosSubAllocMem(base_, &p, 40000), ERROR_DOSSUB_NOMEM);
    // This fits beside the live child's 30000 only if the dead child's 60000 have been reclaimed.
    ASSERT_EQ(DosSubAllocMem(base_, &p, 30000), NO_ERROR);
    EXPECT_EQ(DosSubFreeMem(base_, p, 30000), NO_ERROR);
    KillAndReap(live);
    ASSERT_EQ(DosSubAllocMem(base_, &p, kFullJob), NO_ERROR);
    EXPECT_EQ(DosSubFreeMem(base_, p, kFullJob), NO_ERROR);
}

TEST_F(SharedMem, ClientKilledInsideTheHeapStopsNobody) {
    PVOID base = base_;
    for (int round = 0; round < 5; ++round) {
        Note busyNow;
        pid_t busy = Spawn([base, &busyNow] {
            for (long i = 0;; ++i) {
                PVOID p = nullptr;
                if (DosSubAllocMem(base, &p, 64) == NO_ERROR) DosSubFreeMem(base, p, 64);
                // The message comes only after a thousand rounds, so the kill strikes a process in
                // steady use of the heap. Five repetitions give it more chances to land inside a
                // call.
                if (i == 1000) busyNow.Send();
            }
            return 0;
        });
        ASSERT_TRUE(busyNow.Received()) << "round " << round;  // killed in the midst of its calls
        KillAndReap(busy);
        // A fresh process must get nearly the whole block, which fails if the killed one left the
        // heap locked, a body taken or the free space split.
        pid_t next = Spawn([base] {
            PVOID p = nullptr;
            if (DosSubAllocMem(base, &p, kFullJob) != NO_ERROR) return 1;
            return DosSubFreeMem(base, p, kFullJob) == NO_ERROR ? 0 : 2;
        });
        ASSERT_EQ(Reap(next), 0) << "round " << round;
    }
}

TEST_F(SharedMem, DamagedHeaderGivesAnErrorNotAHang) {
    PVOID a = nullptr, b = nullptr;
    ASSERT_EQ(DosSubAllocMem(base_, &a, 64), NO_ERROR);
    // Two 32-bit words stand directly before each body, and the loop overwrites the first of them.
    auto* header = static_cast<std::uint32_t*>(a) - 2;
    const std::uint32_t saved = header[0];
    // The values include zero, numbers that are not multiples of eight, such as 12, and numbers as
    // large as the block or larger.
    for (std::uint32_t bad : {0u, 4u, 12u, 0xFFFFFFF8u, 0x7FFFFFF9u, kBlock}) {
        header[0] = bad;
        // The calls run in a child so that a crash would end only that process. It sees the damage
        // because the block is shared.
        pid_t child = Spawn([this, &b] {
            // 50000 bytes would fit beside the 64 already taken, so a failure here comes from the
            // damaged header and not from lack of room.
            APIRET rc = DosSubAllocMem(base_, &b, 100000 / 2);
            APIRET rc2 = DosSubFreeMem(base_, At(4096), 8);
            return (rc != NO_ERROR && rc2 != NO_ERROR) ? 0 : 1;
        });
        EXPECT_EQ(Reap(child), 0) << bad;
    }
    // The right value has to be back before the free, which would otherwise meet the damage
    // itself.
    header[0] = saved;
    EXPECT_EQ(DosSubFreeMem(base_, a, 64), NO_ERROR);
    // A heap size larger than the block is refused rather than trusted.
    // (The header's second 16-bit word is the heap's size in eighths.)
    auto* heapEighths = static_cast<std::uint16_t*>(base_) + 1;
    *heapEighths = kBlock * 4 / 8;
    // The size word now says 32768 eighths, or 262144 bytes, four times the block. Believing it
    // would let bodies run past the mapping.
    EXPECT_EQ(DosSubAllocMem(base_, &b, 8), ERROR_INVALID_DATA);
    *heapEighths = kBlock / 8;
    EXPECT_EQ(DosSubAllocMem(base_, &b, 8), NO_ERROR);
}

}  // namespace
