// Internals of the client library shared by its source files: the connection
// globals, the exchange of a request with a body, and the result convention.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "os2.h"
#include "zqclient.h"

namespace zqc {

using zq::PIPE_NAME;

// Base of this process's mapping of the service's block; null = not connected.
// Two threads may call the library at once, so both globals are atomic.
extern std::atomic<void*> ShareMemPtr;
// The service's process id from request 1; kept for completeness only.
extern std::atomic<std::uint32_t> ZorquelPID;

// This process's id.
ULONG OwnPid();

// Token that names the block of a mapping (0 for none).
std::uint32_t TokenOf(void* base);

// Puts the code where the caller asked for it; 1 when it is 0.
inline int Finish(std::uint32_t code, std::uint32_t* ErrorCodePtr) {
    if (ErrorCodePtr) *ErrorCodePtr = code;
    return code == 0 ? 1 : 0;
}

inline constexpr std::uint32_t Code(std::int32_t c) { return static_cast<std::uint32_t>(c); }

// A request body sub-allocated in the service's block for one exchange; freed
// on Release or at the end of its scope. Its memory is checked to lie wholly
// inside the mapped block before anyone touches it.
class RequestBody {
public:
    RequestBody(void* base, std::uint32_t size);
    ~RequestBody();
    RequestBody(const RequestBody&) = delete;
    RequestBody& operator=(const RequestBody&) = delete;

    APIRET rc() const { return rc_; }
    unsigned char* data() const { return data_; }
    std::uint32_t size() const { return size_; }
    // Offset of the body from the block's base, as requests carry it.
    std::uint32_t offset() const;
    APIRET Release();

private:
    void* base_;
    unsigned char* data_ = nullptr;
    std::uint32_t size_;
    APIRET rc_ = NO_ERROR;
};

// What became of a request with a body.
struct Outcome {
    // Before sending: -5 or the sub-allocation's code; after: the exchange's
    // code, or the answer's PipeError when the exchange succeeded.
    std::uint32_t code = 0;
    bool sent = false;       // the exchange was made
    bool answered = false;   // ... and it succeeded
    bool cut = false;        // the block was found cut short: nothing read from it holds
    APIRET release = NO_ERROR;
};

// The code of a request whose block its owner cut short under it.
inline constexpr std::uint32_t BLOCK_CUT = ERROR_INVALID_BLOCK;

// The common steps of a request with a body: connection check, sub-allocation,
// zeroing, fill(body), exchange, copyOut(body, outcome) while the body is
// still held, release.
template <class Fill, class CopyOut>
Outcome BodyRequest(std::uint16_t cmd, std::uint32_t size, Fill&& fill, CopyOut&& copyOut) {
    Outcome out;
    void* base = ShareMemPtr.load();
    if (base == nullptr) {
        out.code = Code(zq::ZQE_NOT_CONNECTED);
        return out;
    }
    RequestBody body(base, size);
    if (body.rc() != NO_ERROR) {
        out.code = body.rc();
        return out;
    }
    std::fill(body.data(), body.data() + size, 0);
    fill(body.data());
    if (!os2::SharedMemCut(base)) {
        zq::PIPE_MSG send{cmd, 0, TokenOf(base), body.offset()};
        zq::PIPE_MSG answer{};
        const std::uint32_t rc = ZQTransaction(&send, &answer);
        out.sent = true;
        out.answered = rc == 0;
        out.code = out.answered ? static_cast<std::uint32_t>(answer.PipeError) : rc;
        copyOut(body.data(), out);
    }
    out.release = body.Release();
    // Checked after the last read: what copyOut took may be zeros.
    if (os2::SharedMemCut(base)) {
        out.cut = true;
        out.answered = false;
        out.code = out.release = BLOCK_CUT;
    }
    return out;
}

// The usual result: a failed release replaces the code.
inline std::uint32_t WithRelease(const Outcome& o) { return o.release != NO_ERROR ? o.release : o.code; }

}  // namespace zqc
