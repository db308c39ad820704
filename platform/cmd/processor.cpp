// Running command files and their lines.
#include "processor.h"

#include <unistd.h>

#include "expand.h"
#include "paths.h"

namespace cmd {

// Runs a command file with its arguments (args[0] is the file's name).
// A hand-over replaces the file here, in a loop, so OS/2's loop idiom (a
// file naming itself) runs in constant memory however often it goes
// round. The redirections of a line that hands over stay in place for
// the files that take over, and are put back when this run ends.
void Processor::RunFile(HandOver run) {
    Saved chain;
    const std::string outName = outName_;
    try {
        for (;;) {
            Keep(chain, run.saved);
            const std::string name = Unquoted(run.args[0]);
            const std::string text = ReadCommandFile(run.file, name);
            if (!Interpreter(text).empty()) {
                RunChild(run.file, run.args, {name, 1});
                break;
            }
            std::optional<HandOver> next = RunLines(text, run.args);
            if (!next) break;
            run = std::move(*next);
        }
    } catch (...) {
        Restore(chain);
        outName_ = outName;
        throw;
    }
    Restore(chain);
    outName_ = outName;
}

// Runs one line; the command file it hands over to, if it does.
std::optional<HandOver> Processor::RunLine(const std::string& raw, const Place& at) {
    std::string line = TrimLeft(raw);
    while (!line.empty() && line[0] == '@') line = TrimLeft(line.substr(1));
    const std::string bare = Trim(line);
    if (bare.empty() || line[0] == ':') return std::nullopt;  // a label is passed over
    const std::string first = FirstWord(line);
    if (EqualsI(first, "REM")) return std::nullopt;
    if (bare.size() == 2 && bare[1] == ':' && IsLetter(bare[0])) {
        ChangeDrive(bare[0], at);
        return std::nullopt;
    }
    const std::vector<Command> pipeline = ParseLine(line, at);
    if (pipeline.size() == 1) return RunSingle(pipeline[0], at);
    RunPipeline(pipeline, at);
    return std::nullopt;
}

void Processor::CloseHeld() {
    for (int fd : held_) close(fd);
    held_.clear();
}

void Processor::Unhold(int fd) {
    for (auto it = held_.begin(); it != held_.end(); ++it)
        if (*it == fd) {
            held_.erase(it);
            return;
        }
}

// Moves a hand-over line's saved descriptors into the run's: the first
// copy of each descriptor is its original; a later one is a redirection
// the new one replaced, and is let go. So a loop stays in constant room.
void Processor::Keep(Saved& chain, Saved& line) {
    for (const auto& [fd, copy] : line) {
        bool known = false;
        for (const auto& kept : chain) known = known || kept.first == fd;
        if (!known) {
            chain.emplace_back(fd, copy);
        } else if (copy >= 0) {
            Unhold(copy);
            close(copy);
        }
    }
    line.clear();
}

std::optional<HandOver> Processor::RunLines(const std::string& text, const std::vector<std::string>& args) {
    int number = 0;
    const std::string name = Unquoted(args[0]);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (auto next = RunLine(Expand(line, args), {name, number})) return next;
    }
    return std::nullopt;
}

}  // namespace cmd
