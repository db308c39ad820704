// Clearing the job log ZQJOB.LOG, which the service appends to at any time.
#pragma once

#include <string>

namespace qd {

// The job log's path, set once at start.
extern std::string LogFilename;

// Empties the job log and writes the line that says so, in the shape of the
// service's own lines. The service's appends wait while this runs and go
// after the new line, so none is split or half removed. False, with the log
// as it was, when it cannot be opened.
bool ClearLogFile();

}  // namespace qd
