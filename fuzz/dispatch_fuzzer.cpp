// libFuzzer target: sequences of requests handed to the request dispatcher,
// bodies placed anywhere in (and beyond) the shared block. A crash, a write
// outside a body's answer fields or queues that disagree with themselves is
// a finding.
//
// Input: messages of 9 head bytes and a body: flags (bit 0: body near the
// block's end, bit 1: offset taken inside the block, bit 2: a wrong token),
// PipeCmd (2), PipeMemOff (4), the body's length (2), then the body's bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "body_window.h"
#include "clients.h"
#include "fuzz_world.h"
#include "protocol.h"

namespace {

constexpr std::uint32_t BLOCK = zq::SHARED_BLOCK_SIZE;
constexpr int MAX_MESSAGES = 16;

unsigned char* Block = nullptr;
std::vector<unsigned char> Pattern(BLOCK);
std::vector<unsigned char> Expected(BLOCK);

// True when [from, to) of the block holds what it should.
bool Unchanged(std::uint64_t from, std::uint64_t to) {
    return from >= to || std::memcmp(Block + from, Expected.data() + from, to - from) == 0;
}

template <class T>
T Take(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void OneRequest(std::uint8_t flags, std::uint16_t cmd, std::uint32_t off, const std::uint8_t* body, std::size_t len) {
    if (flags & 1) off = BLOCK - (off & 0x3FF);
    else if (flags & 2) off &= 0xFFFF;
    // A fresh pattern around the body, so any stray write shows.
    std::memcpy(Block, Pattern.data(), BLOCK);
    if (off < BLOCK) std::memcpy(Block + off, body, std::min<std::size_t>(len, BLOCK - off));
    std::memcpy(Expected.data(), Block, BLOCK);

    const bool rightToken = (flags & 4) == 0;
    zq::PIPE_MSG msg{cmd, 0, rightToken ? zqs::SharedMemToken : ~zqs::SharedMemToken, off};
    std::int32_t code = 0;
    if (!zqs::DispatchRequest(Block, msg, &code)) std::abort();  // no stop was sent

    const zqtest::Window writable = rightToken ? zqtest::WritablePart(cmd, Expected.data(), off) : zqtest::Window{};
    const std::uint64_t from = std::min<std::uint64_t>(writable.from, BLOCK);
    const std::uint64_t to = std::min<std::uint64_t>(std::max(writable.to, from), BLOCK);
    if (!Unchanged(0, from) || !Unchanged(to, BLOCK)) __builtin_trap();
    for (int n = 1; n <= zqs::NUM_QUEUES; ++n) zqfuzz::CheckQueue(n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zqfuzz::MakeWorld();
    PVOID base = nullptr;
    if (DosAllocSharedMem(&base, nullptr, BLOCK, PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_GETTABLE) != NO_ERROR)
        std::abort();
    Block = static_cast<unsigned char*>(base);
    for (std::uint32_t i = 0; i < BLOCK; ++i) Pattern[i] = static_cast<unsigned char>(i * 131 + (i >> 8));
    zqs::SharedMemBase = base;
    zqs::SharedMemToken = os2::SharedMemToken(base);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (int i = 0; i < MAX_MESSAGES && size >= 9; ++i) {
        const std::uint8_t flags = data[0];
        const auto cmd = Take<std::uint16_t>(data + 1);
        const auto off = Take<std::uint32_t>(data + 3);
        const std::size_t len = std::min<std::size_t>(Take<std::uint16_t>(data + 7), size - 9);
        data += 9;
        size -= 9;
        // The stop request pauses and ends the service; it is not the dispatcher's to fuzz.
        if (cmd != zq::PIPE_CMD_TERMINATE) OneRequest(flags, cmd, off, data, len);
        data += len;
        size -= len;
    }
    zqs::CloseClientSems();
    zqfuzz::ResetQueues();
    return 0;
}
