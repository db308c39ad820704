// Reading the job log as the monitor's tests see it after a clear, and telling
// whether what follows the cleared line is whole job events only.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "os2/files.h"
#include "service_process.h"

namespace montest {

// The log's bytes, read while holding its writers' lock, so an append being
// written is seen whole or not at all.
inline std::string ReadLogLocked(const zqtest::fs::path& log) {
    const os2::LockedText lock = os2::OpenLockedText(log.string(), false);  // a host path: on drive Z
    return lock ? zqtest::ReadFile(log) : "";
}

// "" when the log is exactly one cleared line followed by whole job events
// (a first line and its message line, each ending in CR LF); else the fault.
inline std::string LogShapeFault(const std::string& log) {
    static const std::string time = R"(\d\d-\d\d-\d{4} \d\d:\d\d\.\d\d)";
    static const std::regex cleared(time + " {16}ZORQUEL log cleared\\.");
    static const std::regex first(time + R"( QUEUE-[123] [ \d]{4}\d [A-Z0-9]+)");
    static const std::regex message(R"( {34}\.\.\. [ -~]+)");
    if (log.size() < 2 || log.compare(log.size() - 2, 2, "\r\n") != 0) return "does not end in CR LF: " + log;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find("\r\n", at);
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    if (!std::regex_match(lines[0], cleared)) return "first line: " + lines[0];
    for (std::size_t i = 1; i < lines.size(); i += 2) {
        if (!std::regex_match(lines[i], first)) return "line " + std::to_string(i + 1) + ": " + lines[i];
        if (i + 1 >= lines.size() || !std::regex_match(lines[i + 1], message))
            return "line " + std::to_string(i + 2) + " after " + lines[i] + ": " +
                   (i + 1 < lines.size() ? lines[i + 1] : "<none>");
    }
    return "";
}

}  // namespace montest
