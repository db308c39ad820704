// The processor: runs command files and lines. Its work is spread over files
// by what it does: processor.cpp (files and lines), builtins.cpp (REM, ECHO,
// CD, SET, START, CALL, EXIT, drive changes), redirect.cpp (>, >>, <, 2>,
// NUL and CON), pipelines.cpp (a line's commands run alone or joined by
// pipes, programs in children); lookup.cpp finds what a line runs, parse.cpp
// and expand.cpp read the line.
#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common.h"
#include "lookup.h"
#include "parse.h"

namespace cmd {

// Makes a child, or fails the line saying why no process could be made.
pid_t Fork(const Place& at, const std::string& what);

// Ends a child that went on as CMD, with its status.
[[noreturn]] void EndChild(const Status& s);

// Descriptors CMD keeps for itself, each a pair of the descriptor it stands
// for and the copy (-1: it was closed).
using Saved = std::vector<std::pair<int, int>>;

// A command file that a line hands over to (names without CALL): it takes
// the place of the running one, with the redirections of that line.
struct HandOver {
    Found file;
    std::vector<std::string> args;  // as written; args[0] names the file
    Saved saved;                    // what the line's redirections replaced
};

class Processor {
public:
    Status status;       // of the last program
    bool echoOn = true;  // kept for "ECHO"; lines are not echoed

    // Runs a command file with its arguments (args[0] is the file's name),
    // hand-overs as a loop.
    void RunFile(HandOver run);

    // Runs one line; the command file it hands over to, if it does.
    std::optional<HandOver> RunLine(const std::string& raw, const Place& at);

    // A "#!" command file: its interpreter takes this process.
    [[noreturn]] void ExecScript(const Found& script, const std::vector<std::string>& interp,
                                 const std::vector<std::string>& w, const Place& at);

private:
    int callDepth_ = 0;
    int redirected_ = 0;                          // RedirectedMask of the line running now
    std::string outName_ = "the standard output";  // where built-ins write, for messages
    // Descriptors only this process needs (copies it puts back after a line,
    // a pipeline's report): a child that goes on as CMD closes them first,
    // so no started program or pipe reader waits on them.
    std::vector<int> held_;

    // processor.cpp
    void CloseHeld();
    void Unhold(int fd);
    void Keep(Saved& chain, Saved& line);
    std::optional<HandOver> RunLines(const std::string& text, const std::vector<std::string>& args);

    // builtins.cpp
    bool RunBuiltin(const std::string& textIn, const Place& at, std::optional<HandOver>& next);
    void Say(const std::string& text, const Place& at) const;
    static void ChangeDrive(char letter, const Place& at);
    void ChangeDirectory(const std::string& dir, const Place& at);
    static void ChangeHostDirectory(const std::string& dir, const Place& at);
    void Set(const std::string& rest, const Place& at);
    void Start(const std::string& rest, const Place& at);

    // redirect.cpp
    void ApplyRedirects(const std::vector<Redirect>& redirects, const Place& at, Saved* saved);
    void Restore(Saved& saved);

    // pipelines.cpp
    std::optional<HandOver> RunSingle(const Command& c, const Place& at);
    void RunPipeline(const std::vector<Command>& pipeline, const Place& at);
    [[noreturn]] void RunMember(const Command& c, const std::optional<Found>& program, int in, const int fds[2],
                                const int report[2], const Place& at);
    void Wait(pid_t child);
    void RunChild(const Found& program, const std::vector<std::string>& w, const Place& at);
    void RunProgramHere(const std::vector<std::string>& w, const Place& at);
    [[noreturn]] void RunFound(const Found& program, const std::vector<std::string>& w, const Place& at);

    // Runs `body` in the child just made; never returns. A Stop (a line CMD
    // cannot carry out, or EXIT) is reported to the parent through `report`
    // and ends the child with its status.
    template <class Body>
    [[noreturn]] void AsChild(int report, const Body& body) {
        held_.push_back(report);
        try {
            body();
            EndChild(status);
        } catch (const Stop& s) {
            (void)!write(report, &s.status, sizeof s.status);
            EndChild(s.status);
        }
    }
};

}  // namespace cmd
