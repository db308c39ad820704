// CMD: the command processor jobs run ("CMD.EXE /C <command> <arguments>").
//
// A command file (".CMD" or ".BAT", any case) whose first line begins with
// "#!" runs with that interpreter, as a Unix script, without needing its
// execute bit. Any other command file is read as the OS/2 command processor
// reads it, for the part of its language jobs use: REM, ECHO, '@', a drive
// change "X:", CD/CHDIR, SET, START, CALL, EXIT, redirection and pipes, and
// program calls. The text after /C, when it is not a command file, is one
// such line. No shell takes part: a pipe is processes joined by pipe(2), a
// redirection is open(2) and dup2(2).
//
// A line that cannot be carried out, or whose output cannot be written, is
// reported as "CMD: <file>(<line>): <reason>" and ends everything with a
// non-zero status, so a job never passes as ended without errors when its
// file did not run.
#include <signal.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "lookup.h"
#include "parse.h"
#include "processor.h"

using namespace cmd;

namespace {

[[noreturn]] void Finish(const Status& s) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (s.signal != 0) {
        // Die of the same signal, so the caller sees how the program ended.
        signal(s.signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, s.signal);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(s.signal);
    }
    std::exit(HostExitStatus(s.code));
}

// A word as the job's text held it: the starter took its grouping quotes
// out, so a word that needs them (a blank in it, or nothing) gets them back,
// as %1 of the OS/2 command processor keeps them.
std::string AsWritten(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t") == std::string::npos) return word;
    return '"' + word + '"';
}

std::string LineOf(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || strncasecmp(argv[1], "/C", 2) != 0) {
        std::fprintf(stderr, "usage: CMD /C command [arguments]\n");
        return 1;
    }
    // The words come split by the starter's rules (blanks separate, double
    // quotes group); "/Ccommand" without a blank is accepted as well.
    std::vector<std::string> words;
    if (argv[1][2] != '\0') words.push_back(AsWritten(argv[1] + 2));
    for (int i = 2; i < argc; ++i) words.push_back(AsWritten(argv[i]));

    Processor cmd;
    const Place at{"/C", 1};
    try {
        // The job of an empty command file path, say, or an empty quoted
        // one ("CMD /C \"\""): nothing to run.
        if (words.empty() || Trim(Unquoted(words[0])).empty()) Fail(at, "no command given");
        const std::string first = Unquoted(words[0]);
        if (IsCommandFile(first)) {
            if (std::optional<Found> file = CommandFile(first, at)) {
                const std::vector<std::string> interp = Interpreter(ReadCommandFile(*file, first));
                // A Unix script: its interpreter takes this process.
                if (!interp.empty()) cmd.ExecScript(*file, interp, words, {first, 1});
                cmd.RunFile(HandOver{std::move(*file), words, {}});
                Finish(cmd.status);
            }
        }
        // Any other text is one line.
        if (auto next = cmd.RunLine(LineOf(words), at)) cmd.RunFile(std::move(*next));
    } catch (const Stop& s) {
        Finish(s.status);
    }
    Finish(cmd.status);
}
