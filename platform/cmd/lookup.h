// Finding what a line runs, and whether it may be trusted: programs and
// command files by path, in the current directory (checked: another user
// could have planted them there) and along PATH; a "#!" script's interpreter.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common.h"

namespace cmd {

// A program or command file as found: its host path and, for one found in
// the current directory, the descriptor its check was made on. That
// descriptor is then what is read or run, so no one can swap the file
// between the check and its use.
struct Found {
    std::string path;
    std::shared_ptr<const UniqueFd> fd;  // null: used by its path

    // The name that opens this very file: its path, or /dev/fd/N.
    std::string OpenName() const { return fd ? "/dev/fd/" + std::to_string(fd->get()) : path; }
};

bool IsCommandFile(const std::string& name);

// The "#!" line of a command file's text, split into interpreter and its one
// optional argument; empty when the file is OS/2 command language.
std::vector<std::string> Interpreter(const std::string& text);

// The host file a program word names, by the lookup rules: a path (OS/2 or
// host) as it stands, or a bare name in the current directory then along PATH.
// None when nothing runnable is found; `unrunnable` then tells whether a file
// of that name exists but may not run.
std::optional<Found> FindProgram(const std::string& word, const Place& at, bool* unrunnable = nullptr);

// The program w[0] names; a line naming none that is found fails (127), or
// one that exists but may not run (126).
Found Find(const std::vector<std::string>& w, const Place& at);

// A "#!" line's interpreter, or the line fails.
Found FindInterpreter(const std::string& name, const Place& at);

// The command file a job names after /C; none when there is none.
std::optional<Found> CommandFile(const std::string& word, const Place& at);

// The text of a command file found, up to its Ctrl-Z.
std::string ReadCommandFile(const Found& file, const std::string& name);

}  // namespace cmd
