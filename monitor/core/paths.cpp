/*
 * Turns the product directory into the monitor's file paths, testing its length before anything is
 * written, so a refused directory leaves out as it was.
 */
#include "paths.h"

#include <cstring>

#include "monglobals.h"
#include "os2.h"
#include "productdir.h"
#include "zqrecords.h"

namespace qd {

namespace {

std::string Absolute(const std::string& os2Path) {
    std::string host;
    // A mapping that reports success but gives an empty path counts as failed too, so the path is
    // never lost.
    if (os2::MapPath(os2Path, host) != NO_ERROR || host.empty()) return os2Path;
    return host;
}

}  // namespace

bool FormMonitorPaths(const char* productDir, MonitorPaths& out) {
    if (productDir == nullptr) return false;
    const std::size_t n = std::strlen(productDir);
    if (n == 0 || n > zq::MAX_PRODUCT_DIR) return false;
    out.ProductDir = productDir;
    out.LogFilename = Absolute(out.ProductDir + "\\" + zq::JOB_LOG_FILE);
    out.FullProfileName = Absolute(out.ProductDir + "\\" + zq::PROFILE_FILE);
    out.TracePath = Absolute(out.ProductDir + "\\MONTRACE.TRC");
    out.ZQProgPath = Absolute(out.ProductDir + "\\ZQSched.EXE");
    return true;
}

}  // namespace qd
