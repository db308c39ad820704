// Reading a line: its words by the one splitting rule the program start
// uses too, its pipeline members and their redirections, and the names of
// built-ins.
#pragma once
#include <string>
#include <vector>

#include "common.h"

namespace cmd {

// A line's words as written, quotes kept (%0..%9 carry them so), by the one
// splitting rule the program start uses too.
std::vector<std::string> Words(const std::string& text);

// A word as a program receives it: its grouping quotes taken out.
std::string Unquoted(const std::string& word);

// The device a redirection names: "NUL" or "CON", "" for a file.
std::string DeviceName(std::string target);

struct Redirect {
    int fd;        // 0, 1 or 2
    int flags;     // for open(2); 0 with dupOf set
    int dupOf;     // -1, or the descriptor to copy ("2>&1")
    std::string target;
};

// One command of a pipeline: its text without redirections, and those.
struct Command {
    std::string text;
    std::vector<Redirect> redirects;
};

// Splits a line at unquoted '|' and takes out its unquoted redirections.
std::vector<Command> ParseLine(const std::string& line, const Place& at);

// The first word of a line: a quoted one whole, else up to a blank or an
// operator.
std::string FirstWord(const std::string& line);

// A built-in of the OS/2 command processor that CMD does not carry out.
bool IsUnsupportedBuiltin(const std::string& word);

// A built-in, carried out or not: run by CMD itself, never looked up.
bool IsBuiltinWord(const std::string& word);

// START's own options.
bool IsStartOption(const std::string& word);

// Descriptors 0..2 a line redirects (or a pipe joins), as bits.
int RedirectedMask(const std::vector<Redirect>& redirects);

// A program's arguments from a line's words (after w[0]): without their
// quotes, and an X:\ path on a drive as its host path.
std::vector<std::string> HostArguments(const std::vector<std::string>& w);

}  // namespace cmd
