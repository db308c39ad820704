// Gettable shared memory blocks (files under SHAREMEM/) and the sub-allocation
// heap that lives inside such a block, shared by every process that maps it.
#include "os2/memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/mman.h>
#include <linux/futex.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "os2/errors.h"
#include "os2/objects.h"
#include "os2/processes.h"

namespace {

// ---------------------------------------------------------------- blocks

constexpr off_t kMaxBlock = off_t(1) << 30;

struct Block {
    ULONG token;
    ULONG size;
    pid_t creator;  // the process whose free removes the file
    std::string path;
    int lockFd = -1;  // the creator's: a shared flock on the file says "in use"
};

std::mutex gBlocksMu;
std::map<void*, Block>& Blocks() {
    static auto* m = new std::map<void*, Block>;
    return *m;
}

APIRET BlockPath(ULONG token, std::string& path) {
    char name[32];
    std::snprintf(name, sizeof name, "\\SHAREMEM\\%08X", static_cast<unsigned>(token));
    return os2::ObjectPath(name, path);
}

// Tokens differ between starts: they mix the pid, the clock and a counter;
// O_EXCL settles the rare clash with a block that is still there.
ULONG NextTokenCandidate() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = (std::uint64_t(getpid()) << 32) ^
                      std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<ULONG>(x ^ (x >> 32));
}

APIRET MapFile(int fd, ULONG size, void** base) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return os2::FromErrno(errno, ERROR_NOT_ENOUGH_MEMORY);
    *base = p;
    return NO_ERROR;
}

// ---------------------------------------------------------------- cut blocks
//
// A block's file belongs to the service's user, who may shorten it while
// others map it; a read or write past its new end raises SIGBUS, which would
// end root's tool or the monitor. The blocks this process got are watched: a
// SIGBUS inside one puts zero pages over the whole block and marks it cut,
// and the faulting access goes on against them. The table is fixed and
// atomic, as a signal handler may take no lock.

struct Watch {
    std::atomic<std::uintptr_t> base{0};
    std::atomic<std::size_t> size{0};
    std::atomic<bool> cut{false};
};
constexpr int kWatchSlots = 16;
Watch gWatch[kWatchSlots];
struct sigaction gPreviousBus {};

void OnBus(int sig, siginfo_t* info, void* context) {
    const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Watch& w : gWatch) {
        const std::uintptr_t base = w.base.load();
        const std::size_t size = w.size.load();
        if (base == 0 || addr < base || addr - base >= size) continue;
        void* p = mmap(reinterpret_cast<void*>(base), size, PROT_READ | PROT_WRITE,
                       MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            w.cut.store(true);
            return;
        }
    }
    // Not a watched block: as before this handler.
    if ((gPreviousBus.sa_flags & SA_SIGINFO) && gPreviousBus.sa_sigaction) {
        gPreviousBus.sa_sigaction(sig, info, context);
    } else if (!(gPreviousBus.sa_flags & SA_SIGINFO) && gPreviousBus.sa_handler != SIG_DFL &&
               gPreviousBus.sa_handler != SIG_IGN) {
        gPreviousBus.sa_handler(sig);
    } else {
        // The faulting access runs again and meets the default action.
        signal(SIGBUS, SIG_DFL);
    }
}

void WatchForCuts(void* base, std::size_t size) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction sa {};
        sa.sa_sigaction = OnBus;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, &gPreviousBus);
    });
    for (Watch& w : gWatch) {
        if (w.base.load() != 0) continue;
        w.cut.store(false);
        w.size.store(size);
        w.base.store(reinterpret_cast<std::uintptr_t>(base));
        return;
    }
    // More blocks than slots: this one goes unwatched, as no caller maps so many.
}

Watch* WatchOf(const void* base) {
    for (Watch& w : gWatch)
        if (w.base.load() == reinterpret_cast<std::uintptr_t>(base)) return &w;
    return nullptr;
}

// Holds SHAREMEM/.lock (lower case: no block name can be it), so a block is
// never swept between its creation and its creator's lock.
class SweepLock {
public:
    explicit SweepLock(const std::string& blockPath)
        : dir_(blockPath.substr(0, blockPath.rfind('/'))),
          fd_(open((dir_ + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~SweepLock() {
        if (fd_ >= 0) close(fd_);
    }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
    int fd_;
};

// Removes the blocks that killed creators left behind: files no one holds
// a lock on. Clients that still map one keep their mapping.
void SweepDeadBlocks(const SweepLock& lock) {
    DIR* dir = opendir(lock.Dir().c_str());
    if (!dir) return;
    while (const dirent* e = readdir(dir)) {
        if (std::strlen(e->d_name) != 8 || std::strspn(e->d_name, "0123456789ABCDEF") != 8) continue;
        const std::string path = lock.Dir() + "/" + e->d_name;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
        close(fd);
    }
    closedir(dir);
}

ULONG KnownBlockSize(const void* base) {
    std::lock_guard<std::mutex> g(gBlocksMu);
    auto it = Blocks().find(const_cast<void*>(base));
    return it == Blocks().end() ? 0 : it->second.size;
}

// ---------------------------------------------------------------- heap
//
// Layout: an 8-byte header (magic and size in eighths, then the lock word),
// then chunks that tile the rest of the heap. Each chunk starts with 8 bytes:
// its size including the header (a multiple of 8, bit 0 set when in use, bit
// 1 while pinned) and the pid of its owner. The header is kept that small so that the largest
// request body (a 64 KB block less a list's 20 spare bytes) fits an empty
// block. Every walk checks each header against the heap's bounds, so a
// damaged header ends the call with ERROR_INVALID_DATA instead of a loop or a
// stray write.

constexpr std::uint32_t kHeapMagic = 0x5A51;  // "ZQ"
constexpr std::uint32_t kInUse = 1;
constexpr std::uint32_t kPinned = 2;  // a reclaim leaves it to its owner
constexpr std::uint32_t kChunkHeader = 8;
constexpr std::uint32_t kMinChunk = kChunkHeader + 8;
constexpr std::uint32_t kMaxHeap = 0xFFFF * 8;

struct HeapHeader {
    std::uint16_t magic;
    std::uint16_t eighths;  // the heap's size / 8
    std::uint32_t lock;     // pid of the process inside the heap, 0 when none
};
constexpr std::uint32_t Round8(std::uint64_t n) { return static_cast<std::uint32_t>((n + 7) & ~std::uint64_t(7)); }
constexpr std::uint32_t kHeapHeader = Round8(sizeof(HeapHeader));
static_assert(kHeapHeader + kChunkHeader + Round8(4 + 862 * 76) <= 65536, "the largest list body must fit");
static_assert(kHeapHeader + kChunkHeader + 65472 <= 65536, "a full 64 KB job body must fit");

struct Chunk {
    std::uint32_t sizeFlags;
    std::uint32_t owner;
    std::uint32_t Size() const { return sizeFlags & ~(kInUse | kPinned); }
    bool InUse() const { return sizeFlags & kInUse; }
    bool Pinned() const { return sizeFlags & kPinned; }
};

class Heap {
public:
    // 0 when base holds a heap whose size fits its block.
    static APIRET Attach(void* base, Heap& heap) {
        if (!base || reinterpret_cast<std::uintptr_t>(base) % 8) return ERROR_INVALID_PARAMETER;
        auto* h = static_cast<HeapHeader*>(base);
        if (__atomic_load_n(&h->magic, __ATOMIC_ACQUIRE) != kHeapMagic) return ERROR_INVALID_PARAMETER;
        std::uint32_t size = std::uint32_t{h->eighths} * 8;
        ULONG block = KnownBlockSize(base);
        if (size < kHeapHeader + kMinChunk || size % 8 || (block && size > block)) return ERROR_INVALID_DATA;
        heap.base_ = static_cast<char*>(base);
        heap.end_ = size;
        return NO_ERROR;
    }

    HeapHeader* Header() const { return reinterpret_cast<HeapHeader*>(base_); }

    APIRET Allocate(std::uint32_t need, void** out) {
        std::uint32_t off = 0;
        APIRET rc = FirstFit(need, off);
        if (rc == ERROR_DOSSUB_NOMEM && ReclaimDeadOwners()) rc = FirstFit(need, off);
        if (rc == NO_ERROR) *out = base_ + off + kChunkHeader;
        return rc;
    }

    APIRET Free(std::uint32_t bodyOff, std::uint32_t need) {
        std::uint32_t prev = 0, off = kHeapHeader;
        while (off < end_) {
            Chunk* c = ChunkAt(off);
            if (!c) return ERROR_INVALID_DATA;
            if (off + kChunkHeader == bodyOff) {
                if (!c->InUse()) return ERROR_DOSSUB_OVERLAP;  // freed twice
                if (need > c->Size() || c->Size() - need >= kMinChunk) return ERROR_DOSSUB_BADSIZE;
                c->owner = 0;
                c->sizeFlags = c->Size();
                MergeFollowing(off);
                if (prev) {
                    Chunk* p = ChunkAt(prev);
                    if (p && !p->InUse()) MergeFollowing(prev);
                }
                return NO_ERROR;
            }
            if (off + kChunkHeader > bodyOff) break;
            prev = off;
            off += c->Size();
        }
        return ERROR_DOSSUB_OVERLAP;  // not the start of an allocation
    }

    // Sets or clears the pin of the allocation whose data holds the byte at
    // off; *room is how many bytes of it lie from off on.
    APIRET Pin(std::uint32_t off, bool pin, std::uint32_t* room) {
        for (std::uint32_t at = kHeapHeader; at < end_;) {
            Chunk* c = ChunkAt(at);
            if (!c) return ERROR_INVALID_DATA;
            if (off < at + c->Size()) {
                if (!c->InUse() || off < at + kChunkHeader) return ERROR_INVALID_ADDRESS;
                c->sizeFlags = pin ? c->sizeFlags | kPinned : c->sizeFlags & ~kPinned;
                if (room) *room = at + c->Size() - off;
                return NO_ERROR;
            }
            at += c->Size();
        }
        return ERROR_INVALID_ADDRESS;
    }

    std::uint32_t End() const { return end_; }

private:
    // The chunk at off when its header is sound, else null.
    Chunk* ChunkAt(std::uint32_t off) const {
        if (off < kHeapHeader || off % 8 || off > end_ - kMinChunk) return nullptr;
        auto* c = reinterpret_cast<Chunk*>(base_ + off);
        std::uint32_t size = c->Size();
        if (size < kMinChunk || size % 8 || size > end_ - off) return nullptr;
        return c;
    }

    // Joins the free chunks that follow the free chunk at off into it.
    void MergeFollowing(std::uint32_t off) {
        Chunk* c = ChunkAt(off);
        while (c && off + c->Size() < end_) {
            Chunk* next = ChunkAt(off + c->Size());
            if (!next || next->InUse()) break;
            c->sizeFlags = c->Size() + next->Size();
        }
    }

    APIRET FirstFit(std::uint32_t need, std::uint32_t& found) {
        for (std::uint32_t off = kHeapHeader; off < end_;) {
            Chunk* c = ChunkAt(off);
            if (!c) return ERROR_INVALID_DATA;
            if (!c->InUse()) {
                MergeFollowing(off);
                std::uint32_t size = c->Size();
                if (size >= need) {
                    // The remainder's header is written before this chunk
                    // shrinks, so a crash in between leaves a sound heap.
                    if (size - need >= kMinChunk) {
                        auto* rest = reinterpret_cast<Chunk*>(base_ + off + need);
                        rest->owner = 0;
                        rest->sizeFlags = size - need;
                        size = need;
                    }
                    c->owner = static_cast<std::uint32_t>(getpid());
                    c->sizeFlags = size | kInUse;
                    found = off;
                    return NO_ERROR;
                }
            }
            off += c->Size();
        }
        return ERROR_DOSSUB_NOMEM;
    }

    // Frees what processes that no longer exist left allocated.
    bool ReclaimDeadOwners() {
        bool any = false;
        for (std::uint32_t off = kHeapHeader; off < end_;) {
            Chunk* c = ChunkAt(off);
            if (!c) return any;
            if (c->InUse() && !c->Pinned() && c->owner != 0 && os2::ProcessEnded(c->owner)) {
                c->owner = 0;
                c->sizeFlags = c->Size();
                any = true;
            }
            off += c->Size();
        }
        return any;
    }

    char* base_ = nullptr;
    std::uint32_t end_ = 0;
};

// Holds the heap's lock: a word with the holder's pid, taken by compare and
// swap, slept on as a futex, with the top bit set while others wait. A holder
// that died leaves the heap sound (see FirstFit), so a waiter that finds the
// holder ended takes the lock over. (A robust pthread mutex does the same but
// is too large for the header, see above.) A holder that is stopped (Ctrl+Z,
// a debugger) neither ends nor lets go, and no work inside the heap takes
// long, so a wait is bounded: past kLockBound the call fails with
// ERROR_TIMEOUT and the caller goes on, rather than every user of the block
// waiting on that one process.
class HeapLock {
public:
    explicit HeapLock(HeapHeader* h) : lock_(&h->lock), word_(h->lock) {
        const std::uint32_t self = static_cast<std::uint32_t>(getpid());
        std::uint32_t v = 0;
        if (word_.compare_exchange_strong(v, self)) {
            held_ = true;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + kLockBound;
        for (;;) {
            v = word_.load();
            if (v == 0) {
                // Others may still wait: keep the bit, so our release wakes one.
                if (word_.compare_exchange_strong(v, self | kWaiters)) break;
                continue;
            }
            if (!(v & kWaiters)) {
                if (!word_.compare_exchange_strong(v, v | kWaiters)) continue;
                v |= kWaiters;
            }
            if (std::chrono::steady_clock::now() >= deadline) return;
            timespec pause{0, 20 * 1000 * 1000};
            syscall(SYS_futex, lock_, FUTEX_WAIT, v, &pause, nullptr, 0);
            if (word_.load() == v && os2::ProcessEnded(v & ~kWaiters) && word_.compare_exchange_strong(v, self | kWaiters))
                break;
        }
        held_ = true;
    }
    ~HeapLock() {
        if (held_ && (word_.exchange(0) & kWaiters)) syscall(SYS_futex, lock_, FUTEX_WAKE, 1, nullptr, nullptr, 0);
    }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;

    // NO_ERROR when held, else the code the call returns.
    APIRET Result() const { return held_ ? NO_ERROR : ERROR_TIMEOUT; }

private:
    static constexpr std::uint32_t kWaiters = 0x80000000u;
    static constexpr auto kLockBound = std::chrono::seconds(2);
    std::uint32_t* lock_;
    std::atomic_ref<std::uint32_t> word_;
    bool held_ = false;
};

APIRET InitHeap(void* base, ULONG cb) {
    auto* h = static_cast<HeapHeader*>(base);
    __atomic_store_n(&h->magic, std::uint16_t{0}, __ATOMIC_RELEASE);
    h->lock = 0;
    h->eighths = static_cast<std::uint16_t>(cb / 8);
    auto* first = reinterpret_cast<Chunk*>(static_cast<char*>(base) + kHeapHeader);
    first->owner = 0;
    first->sizeFlags = cb - kHeapHeader;
    __atomic_store_n(&h->magic, static_cast<std::uint16_t>(kHeapMagic), __ATOMIC_RELEASE);
    return NO_ERROR;
}

}  // namespace

APIRET DosAllocSharedMem(PPVOID ppb, PCSZ pszName, ULONG cb, ULONG) {
    if (!ppb || pszName || cb == 0 || off_t(cb) > kMaxBlock) return ERROR_INVALID_PARAMETER;
    for (int attempt = 0; attempt < 64; ++attempt) {
        ULONG token = NextTokenCandidate();
        if (token == 0) continue;
        std::string path;
        APIRET rc = BlockPath(token, path);
        if (rc != NO_ERROR) return rc;
        SweepLock sweep(path);
        SweepDeadBlocks(sweep);
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return os2::FromErrno(errno);
        }
        flock(fd, LOCK_SH);
        // Reserve the space now: a full disk later would kill a writer with SIGBUS.
        int err = ftruncate(fd, cb) == 0 ? posix_fallocate(fd, 0, cb) : errno;
        if (err == EOPNOTSUPP || err == EINVAL) err = 0;
        void* base = nullptr;
        rc = err ? os2::FromErrno(err, ERROR_NOT_ENOUGH_MEMORY) : MapFile(fd, cb, &base);
        if (rc != NO_ERROR) {
            unlink(path.c_str());
            close(fd);
            return rc;
        }
        std::lock_guard<std::mutex> g(gBlocksMu);
        Blocks()[base] = Block{token, cb, getpid(), path, fd};
        *ppb = base;
        return NO_ERROR;
    }
    return ERROR_NOT_ENOUGH_MEMORY;
}

APIRET DosGetSharedMem(ULONG token, PPVOID ppb, ULONG) {
    if (!ppb) return ERROR_INVALID_PARAMETER;
    if (token == 0) return ERROR_INVALID_ADDRESS;
    {
        std::lock_guard<std::mutex> g(gBlocksMu);
        for (auto& [base, b] : Blocks()) {
            if (b.token == token) {
                *ppb = base;
                return NO_ERROR;
            }
        }
    }
    std::string path;
    APIRET rc = BlockPath(token, path);
    if (rc != NO_ERROR) return rc;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? ERROR_INVALID_ADDRESS : os2::FromErrno(errno);
    struct stat st {};
    void* base = nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxBlock)
        rc = ERROR_INVALID_ADDRESS;
    else
        rc = MapFile(fd, static_cast<ULONG>(st.st_size), &base);
    close(fd);
    if (rc != NO_ERROR) return rc;
    std::lock_guard<std::mutex> g(gBlocksMu);
    Blocks()[base] = Block{token, static_cast<ULONG>(st.st_size), 0, path};
    WatchForCuts(base, static_cast<std::size_t>(st.st_size));
    *ppb = base;
    return NO_ERROR;
}

APIRET DosFreeMem(PVOID pb) {
    Block b;
    {
        std::lock_guard<std::mutex> g(gBlocksMu);
        auto it = Blocks().find(pb);
        if (it == Blocks().end()) return ERROR_INVALID_ADDRESS;
        b = it->second;
        Blocks().erase(it);
        if (Watch* w = WatchOf(pb)) w->base.store(0);
    }
    munmap(pb, b.size);
    if (b.creator == getpid()) {
        unlink(b.path.c_str());
        if (b.lockFd >= 0) close(b.lockFd);
    }
    return NO_ERROR;
}

APIRET DosSubSetMem(PVOID pbBase, ULONG flag, ULONG cb) {
    if (!pbBase || reinterpret_cast<std::uintptr_t>(pbBase) % 8) return ERROR_INVALID_PARAMETER;
    if (flag & ~(DOSSUB_INIT | DOSSUB_SPARSE_OBJ | DOSSUB_SERIALIZE)) return ERROR_DOSSUB_BADFLAG;
    if (!(flag & DOSSUB_INIT)) {
        Heap heap;
        return Heap::Attach(pbBase, heap);
    }
    cb &= ~ULONG(7);
    ULONG block = KnownBlockSize(pbBase);
    if (cb < kHeapHeader + kMinChunk || cb > kMaxHeap || (block && cb > block)) return ERROR_DOSSUB_BADSIZE;
    return InitHeap(pbBase, cb);
}

APIRET DosSubAllocMem(PVOID pbBase, PPVOID ppb, ULONG cb) {
    if (!ppb || cb == 0) return ERROR_INVALID_PARAMETER;
    Heap heap;
    APIRET rc = Heap::Attach(pbBase, heap);
    if (rc != NO_ERROR) return rc;
    if (cb > heap.End()) return ERROR_DOSSUB_NOMEM;
    HeapLock lock(heap.Header());
    if (lock.Result() != NO_ERROR) return lock.Result();
    return heap.Allocate(Round8(cb) + kChunkHeader, ppb);
}

APIRET DosSubFreeMem(PVOID pbBase, PVOID pb, ULONG cb) {
    if (cb == 0) return ERROR_INVALID_PARAMETER;
    Heap heap;
    APIRET rc = Heap::Attach(pbBase, heap);
    if (rc != NO_ERROR) return rc;
    auto off = static_cast<char*>(pb) - static_cast<char*>(pbBase);
    if (!pb || off < std::ptrdiff_t(kHeapHeader + kChunkHeader) || off >= std::ptrdiff_t(heap.End()) || off % 8 ||
        cb > heap.End())
        return ERROR_INVALID_PARAMETER;
    HeapLock lock(heap.Header());
    if (lock.Result() != NO_ERROR) return lock.Result();
    return heap.Free(static_cast<std::uint32_t>(off), Round8(cb) + kChunkHeader);
}

APIRET DosSubUnsetMem(PVOID pbBase) {
    Heap heap;
    APIRET rc = Heap::Attach(pbBase, heap);
    if (rc != NO_ERROR) return rc;
    HeapLock lock(heap.Header());
    if (lock.Result() != NO_ERROR) return lock.Result();
    __atomic_store_n(&heap.Header()->magic, std::uint16_t{0}, __ATOMIC_RELEASE);
    return NO_ERROR;
}

namespace os2 {

ULONG SharedMemToken(PVOID base) {
    std::lock_guard<std::mutex> g(gBlocksMu);
    auto it = Blocks().find(base);
    return it == Blocks().end() ? 0 : it->second.token;
}

ULONG SharedMemSize(PVOID base) { return KnownBlockSize(base); }

bool SharedMemCut(PVOID base) {
    std::lock_guard<std::mutex> g(gBlocksMu);
    const Watch* w = base ? WatchOf(base) : nullptr;
    return w && w->cut.load();
}

namespace {

APIRET SetPin(PVOID pbBase, PVOID pb, bool pin, PULONG room) {
    Heap heap;
    APIRET rc = Heap::Attach(pbBase, heap);
    if (rc != NO_ERROR) return rc;
    const auto off = static_cast<char*>(pb) - static_cast<char*>(pbBase);
    if (!pb || off < 0 || off >= std::ptrdiff_t(heap.End())) return ERROR_INVALID_ADDRESS;
    HeapLock lock(heap.Header());
    if (lock.Result() != NO_ERROR) return lock.Result();
    std::uint32_t bytes = 0;
    rc = heap.Pin(static_cast<std::uint32_t>(off), pin, &bytes);
    if (rc == NO_ERROR && room) *room = bytes;
    return rc;
}

}  // namespace

APIRET PinSubMem(PVOID pbBase, PVOID pb, PULONG room) { return SetPin(pbBase, pb, true, room); }

APIRET UnpinSubMem(PVOID pbBase, PVOID pb) { return SetPin(pbBase, pb, false, nullptr); }

}  // namespace os2
