#include "trace.h"

#include <cstdio>
#include <mutex>

namespace qd {

std::atomic<bool> TraceOn{false};

namespace {
// The listener writes entries too: one lock keeps each entry's lines together.
std::mutex TraceLock;
std::FILE* TraceFileHnd = nullptr;
}  // namespace

bool OpenTraceFile(const std::string& path) {
    std::lock_guard lock(TraceLock);
    if (TraceFileHnd != nullptr) std::fclose(TraceFileHnd);
    TraceFileHnd = os2::OpenStream(path, "w", os2::Access::OwnerOnly);
    if (TraceFileHnd == nullptr) return false;
    os2::WriteText(TraceFileHnd, "Trace File For QD4006\n");
    std::fflush(TraceFileHnd);
    return true;
}

void TraceErrorDetails(const char* TraceMsgPtr, ULONG ErrorCode) {
    std::lock_guard lock(TraceLock);
    if (TraceFileHnd == nullptr) return;
    std::string entry = TraceMsgPtr != nullptr ? TraceMsgPtr : "";
    entry += "\nError Code: " + std::to_string(static_cast<LONG>(ErrorCode)) + "\n\n";
    os2::WriteText(TraceFileHnd, entry);
    // Flushed at once, so an entry survives a monitor that dies after it.
    std::fflush(TraceFileHnd);
}

void CloseTraceFile() {
    std::lock_guard lock(TraceLock);
    if (TraceFileHnd != nullptr) std::fclose(TraceFileHnd);
    TraceFileHnd = nullptr;
}

}  // namespace qd
