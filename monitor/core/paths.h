// The files the monitor keeps in its product directory.
#pragma once

#include <string>

namespace qd {

struct MonitorPaths {
    std::string ProductDir;       // as typed: what the service is started with
    std::string LogFilename;      // ZQJOB.LOG
    std::string FullProfileName;  // KELVANTO.INI
    std::string TracePath;        // MONTRACE.TRC
    std::string ZQProgPath;       // the service's program
};

// Forms the paths from the product directory as typed (1 to 11 characters,
// else false). Each path is made absolute against the current directory now,
// so a later change of directory (the submission dialog browses by changing
// it) cannot move them; a path that cannot be mapped stays as formed.
bool FormMonitorPaths(const char* productDir, MonitorPaths& out);

}  // namespace qd
