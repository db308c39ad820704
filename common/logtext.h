// Texts of the job log that more than one program writes: the time text of
// every line, and the line shape of the service's own events, which the
// monitor uses too when it clears the log.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace zq {

// "MM-DD-YYYY HH:MM.SS" of a local calendar time, with its NUL, into a place
// of 20 bytes.
void ConvertTime(const std::tm& local, char* buf);

// The time text of a time value, taken as local time.
std::string LocalTimeText(std::time_t t);

// A service line: the time text, 16 blanks, the text and a line end.
std::string ServiceLogLine(std::string_view timeText, std::string_view text);

}  // namespace zq
