/*
 * Builds job log texts: a time value is broken into local calendar fields, which are printed in a
 * fixed-width form.
 */
#include "logtext.h"

#include <cstdio>
#include <cstring>

namespace zq {

void ConvertTime(const std::tm& t, char* out) {
    char buf[64];
    // For non-negative fields the remainders hold each to its width: 19 characters and the NUL
    // make 20 bytes.
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d.%02d", (t.tm_mon + 1) % 100, t.tm_mday % 100,
                  (t.tm_year + 1900) % 10000, t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
    std::memcpy(out, buf, 20);
}

std::string LocalTimeText(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char buf[20];
    ConvertTime(local, buf);
    return buf;
}

std::string ServiceLogLine(std::string_view timeText, std::string_view text) {
    std::string line(timeText);
    line += "                ";
    line += text;
    line += '\n';
    return line;
}

}  // namespace zq
