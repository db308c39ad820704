// Gettable shared memory blocks (files under SHAREMEM/) and the sub-allocation
// heap that lives inside such a block, shared by every process that maps it.
#include "os2/memory.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "os2/errors.h"
#include "os2/objects.h"

namespace {

// ---------------------------------------------------------------- blocks

constexpr off_t kMaxBlock = off_t(1) << 30;

struct Block {
    ULONG token;
    ULONG size;
    pid_t creator;  // the process whose free removes the file
    std::string path;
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

ULONG KnownBlockSize(const void* base) {
    std::lock_guard<std::mutex> g(gBlocksMu);
    auto it = Blocks().find(const_cast<void*>(base));
    return it == Blocks().end() ? 0 : it->second.size;
}

// ---------------------------------------------------------------- heap
//
// Layout: a header (magic, size, robust mutex), then chunks that tile the rest
// of the heap. Each chunk starts with 8 bytes: its size including the header
// (a multiple of 8, bit 0 set when in use) and the pid of its owner. Every
// walk checks each header against the heap's bounds, so a damaged header ends
// the call with ERROR_INVALID_DATA instead of a loop or a stray write.

constexpr std::uint32_t kHeapMagic = 0x5A514850;  // "ZQHP"
constexpr std::uint32_t kInUse = 1;
constexpr std::uint32_t kChunkHeader = 8;
constexpr std::uint32_t kMinChunk = kChunkHeader + 8;

struct HeapHeader {
    std::uint32_t magic;
    std::uint32_t size;
    pthread_mutex_t mutex;
};
constexpr std::uint32_t Round8(std::uint64_t n) { return static_cast<std::uint32_t>((n + 7) & ~std::uint64_t(7)); }
constexpr std::uint32_t kHeapHeader = Round8(sizeof(HeapHeader));
static_assert(kHeapHeader + kChunkHeader + 65472 <= 65536, "a full 64 KB job body must fit");

struct Chunk {
    std::uint32_t sizeFlags;
    std::uint32_t owner;
    std::uint32_t Size() const { return sizeFlags & ~kInUse; }
    bool InUse() const { return sizeFlags & kInUse; }
};

class Heap {
public:
    // 0 when base holds a heap whose size fits its block.
    static APIRET Attach(void* base, Heap& heap) {
        if (!base || reinterpret_cast<std::uintptr_t>(base) % 8) return ERROR_INVALID_PARAMETER;
        auto* h = static_cast<HeapHeader*>(base);
        if (h->magic != kHeapMagic) return ERROR_INVALID_PARAMETER;
        std::uint32_t size = h->size;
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
            if (c->InUse() && c->owner != 0 && kill(static_cast<pid_t>(c->owner), 0) != 0 && errno == ESRCH) {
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

// Holds the heap's mutex. A process that died holding it leaves the heap
// sound (see FirstFit), so its successor marks the mutex consistent and goes on.
class HeapLock {
public:
    explicit HeapLock(HeapHeader* h) : m_(&h->mutex) {
        int rc = pthread_mutex_lock(m_);
        if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(m_);
        ok_ = rc == 0;
    }
    ~HeapLock() {
        if (ok_) pthread_mutex_unlock(m_);
    }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;
    bool ok() const { return ok_; }

private:
    pthread_mutex_t* m_;
    bool ok_;
};

APIRET InitHeap(void* base, ULONG cb) {
    auto* h = static_cast<HeapHeader*>(base);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    int rc = pthread_mutex_init(&h->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) return os2::FromErrno(rc, ERROR_NOT_ENOUGH_MEMORY);
    h->size = cb;
    auto* first = reinterpret_cast<Chunk*>(static_cast<char*>(base) + kHeapHeader);
    first->owner = 0;
    first->sizeFlags = cb - kHeapHeader;
    __atomic_store_n(&h->magic, kHeapMagic, __ATOMIC_RELEASE);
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
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return os2::FromErrno(errno);
        }
        // Reserve the space now: a full disk later would kill a writer with SIGBUS.
        int err = ftruncate(fd, cb) == 0 ? posix_fallocate(fd, 0, cb) : errno;
        if (err == EOPNOTSUPP || err == EINVAL) err = 0;
        void* base = nullptr;
        rc = err ? os2::FromErrno(err, ERROR_NOT_ENOUGH_MEMORY) : MapFile(fd, cb, &base);
        close(fd);
        if (rc != NO_ERROR) {
            unlink(path.c_str());
            return rc;
        }
        std::lock_guard<std::mutex> g(gBlocksMu);
        Blocks()[base] = Block{token, cb, getpid(), path};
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
    }
    munmap(pb, b.size);
    if (b.creator == getpid()) unlink(b.path.c_str());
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
    if (cb < kHeapHeader + kMinChunk || (block && cb > block)) return ERROR_DOSSUB_BADSIZE;
    return InitHeap(pbBase, cb);
}

APIRET DosSubAllocMem(PVOID pbBase, PPVOID ppb, ULONG cb) {
    if (!ppb || cb == 0) return ERROR_INVALID_PARAMETER;
    Heap heap;
    APIRET rc = Heap::Attach(pbBase, heap);
    if (rc != NO_ERROR) return rc;
    if (cb > heap.End()) return ERROR_DOSSUB_NOMEM;
    HeapLock lock(heap.Header());
    if (!lock.ok()) return ERROR_INVALID_DATA;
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
    if (!lock.ok()) return ERROR_INVALID_DATA;
    return heap.Free(static_cast<std::uint32_t>(off), Round8(cb) + kChunkHeader);
}

APIRET DosSubUnsetMem(PVOID pbBase) {
    Heap heap;
    APIRET rc = Heap::Attach(pbBase, heap);
    if (rc != NO_ERROR) return rc;
    HeapLock lock(heap.Header());
    __atomic_store_n(&heap.Header()->magic, 0u, __ATOMIC_RELEASE);
    return NO_ERROR;
}

namespace os2 {

ULONG SharedMemToken(PVOID base) {
    std::lock_guard<std::mutex> g(gBlocksMu);
    auto it = Blocks().find(base);
    return it == Blocks().end() ? 0 : it->second.token;
}

ULONG SharedMemSize(PVOID base) { return KnownBlockSize(base); }

}  // namespace os2
