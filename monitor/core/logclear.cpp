/*
 * Replaces the log's contents with one line under a single lock, with the time text formed before
 * the lock is taken.
 */
#include "logclear.h"

#include <ctime>

#include "logtext.h"
#include "os2.h"

namespace qd {

std::string LogFilename;

bool ClearLogFile() {
    const std::string timeText = zq::LocalTimeText(std::time(nullptr));
    os2::LockedText f = os2::OpenLockedText(LogFilename, true);
    if (!f) return false;
    const bool written = os2::WriteText(f.get(), zq::ServiceLogLine(timeText, "ZORQUEL log cleared."));
    // Close runs even after a failed write, and both must succeed for true.
    return f.Close() && written;
}

}  // namespace qd
