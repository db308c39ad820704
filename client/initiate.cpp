// Starting the service (and, on request, a second program beside it).
#include <array>
#include <cstring>
#include <string>

#include "connection.h"

using namespace zqc;

namespace {

// The argument block: program text and arguments each take at most this much
// together, so the block always fits its 258 bytes.
constexpr std::size_t MAX_START_TEXTS = 252;
constexpr std::size_t ARG_BLOCK_SIZE = 258;
constexpr std::size_t FAILED_MODULE_SIZE = 128;

bool TraceModeIs(const char* mode, const char* a, const char* b) {
    return mode != nullptr && (std::strcmp(mode, a) == 0 || std::strcmp(mode, b) == 0);
}

// Program text, NUL, the product directory (and " T1" for service tracing),
// NUL, NUL.
std::array<char, ARG_BLOCK_SIZE> ServiceArguments(const char* program, const char* path, bool trace) {
    std::array<char, ARG_BLOCK_SIZE> block{};
    const std::size_t p = std::strlen(program);
    const std::size_t d = std::strlen(path);
    std::memcpy(block.data(), program, p);
    std::memcpy(block.data() + p + 1, path, d);
    if (trace) std::memcpy(block.data() + p + 1 + d, " T1", 3);
    return block;
}

}  // namespace

int ZQInitiate(const char* ZQPgmPtr, const char* ZQPgmPtr2, const char* ZQPath, const char* TraceMode,
               std::uint32_t* ErrorCodePtr) {
    const char* path = ZQPath ? ZQPath : "";
    // Texts that do not fit the block are refused before anything is built.
    if (ZQPgmPtr == nullptr || std::strlen(ZQPgmPtr) + std::strlen(path) > MAX_START_TEXTS)
        return Finish(ERROR_INVALID_PARAMETER, ErrorCodePtr);
    const auto args = ServiceArguments(ZQPgmPtr, path, TraceModeIs(TraceMode, "T1", "T3"));

    std::uint32_t code = 0;
    if (ZQOpen(nullptr, &code)) return Finish(Code(zq::ZQE_ALREADY_RUNNING), ErrorCodePtr);

    char failedModule[FAILED_MODULE_SIZE] = {};
    RESULTCODES started{0, 0};
    code = DosExecPgm(failedModule, sizeof failedModule, EXEC_BACKGROUND, args.data(), nullptr, &started,
                      ZQPgmPtr);
    if (code != NO_ERROR || ZQPgmPtr2 == nullptr) return Finish(code, ErrorCodePtr);

    std::string input = path;
    if (TraceModeIs(TraceMode, "T2", "T3")) input += " T2";
    return Finish(os2::StartDetached(ZQPgmPtr2, input.c_str(), nullptr), ErrorCodePtr);
}
