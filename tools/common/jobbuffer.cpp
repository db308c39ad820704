/*
 * Refuses a bad line count before touching the buffer, then replaces its old contents and reports
 * bad_alloc as a result code.
 */
#include "jobbuffer.h"

#include <new>

namespace zqt {

JobBufferResult AllocJobBuffer(std::uint16_t lines, std::vector<zq::EIP_COMMANDS>& buffer) {
    if (lines < zq::MIN_JOB_LINES || lines > zq::MAX_JOB_LINES) return JobBufferResult::BadCount;
    try {
        buffer.assign(lines, zq::EIP_COMMANDS{});
    } catch (const std::bad_alloc&) {
        return JobBufferResult::NoMemory;
    }
    return JobBufferResult::Ok;
}

}  // namespace zqt
