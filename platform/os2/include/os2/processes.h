// Starting programs, waiting for them, signalling and ending processes.
//
// Asynchronous starts put the child in a process group of its own and make
// this process a child subreaper, so the descendants a program leaves behind
// come back here; DosWaitChild with DCWA_PROCESSTREE waits for the whole
// group. Processes that nobody will wait for are reaped in the background.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include "os2def.h"
#include "threads.h"  // DCWW_WAIT, DCWW_NOWAIT

inline constexpr ULONG EXEC_SYNC = 0;
inline constexpr ULONG EXEC_ASYNC = 1;        // result discarded: not waited for
inline constexpr ULONG EXEC_ASYNCRESULT = 2;  // result kept for DosWaitChild
inline constexpr ULONG EXEC_BACKGROUND = 4;   // detached: a session of its own, null standard handles

struct RESULTCODES {
    ULONG codeTerminate;  // TC_*; for asynchronous starts the child's process id
    ULONG codeResult;     // exit code, or the number of the signal that ended it
};
typedef RESULTCODES* PRESULTCODES;

inline constexpr ULONG TC_EXIT = 0;
inline constexpr ULONG TC_HARDERROR = 1;
inline constexpr ULONG TC_TRAP = 2;         // SIGSEGV, SIGBUS, SIGILL, SIGFPE
inline constexpr ULONG TC_KILLPROCESS = 3;  // any other signal
inline constexpr ULONG TC_EXCEPTION = 4;    // SIGABRT

inline constexpr ULONG DCWA_PROCESS = 0;
inline constexpr ULONG DCWA_PROCESSTREE = 1;

inline constexpr ULONG XCPT_SIGNAL_INTR = 1;      // SIGINT to the process group
inline constexpr ULONG XCPT_SIGNAL_KILLPROC = 3;  // SIGTERM to the process group
inline constexpr ULONG XCPT_SIGNAL_BREAK = 4;     // SIGINT to the process group

inline constexpr ULONG DKP_PROCESSTREE = 0;
inline constexpr ULONG DKP_PROCESS = 1;

// Starts a program. pArg: program text, NUL, argument text, NUL, NUL (null or
// all zeros: no arguments); the argument text becomes argv by SplitArguments.
// pEnv: NAME=VALUE strings each ended by a NUL, one more NUL at the end; null
// inherits this process's environment. pName: an OS/2 or host path, or a bare
// name looked up beside the running executable, then along PATH; a name
// ending in ".EXE" is also tried without it, where it does not exist or may
// not be trusted. Only a program this user may trust is started: the file
// and its directory owned by this user or root, and writable by neither
// group nor others (a program someone else could plant or swap would run as
// this user); another file found is passed over and the lookup goes on, so
// a "CMD.EXE" planted beside the programs gives way to "CMD". Failures are
// known before the call returns: 2 not found, 5 access denied (also when only
// programs that may not be trusted were found), 8 no memory, 11 bad format.
// On failure pObjname receives the program name.
APIRET DosExecPgm(PCHAR pObjname, LONG cbObjname, ULONG execFlag, PCSZ pArg, PCSZ pEnv,
                  PRESULTCODES pRes, PCSZ pName);

// Waits for a child started with EXEC_ASYNCRESULT: DCWA_PROCESS for the child
// alone, DCWA_PROCESSTREE for the child and every process of its group.
// 128 when pid is no such child, 129 when DCWW_NOWAIT and it has not ended.
APIRET DosWaitChild(ULONG action, ULONG option, PRESULTCODES pres, PPID ppid, PID pid);

// Sends the process group of pid the signal that Ctrl+C (or Ctrl+Break) sends.
APIRET DosSendSignalException(PID pid, ULONG exception);

// Ends the process (DKP_PROCESS) or it and all its descendants, with the
// members of the group it leads (DKP_PROCESSTREE): SIGTERM, then SIGKILL to
// whatever has not ended after a grace of two seconds. Returns once they have
// ended (a zombie has): 0; 303 for 0, a value that is not a positive process
// id, or a process that does not exist; 5 for one the caller may not end;
// 640 when some process outlived SIGKILL for ten seconds.
APIRET DosKillProcess(ULONG action, PID pid);

namespace os2 {

// Whether SplitArguments takes the grouping quotes out of the words or keeps
// them, giving each word as written (CMD's %1 keeps its quotes).
enum class Quotes { removed, kept };

// Splits an argument text into words, the one rule for a program's words (the
// program start and CMD): blanks and tabs separate, double quotes group (and
// are removed unless kept; one left open runs to the end), a backslash is an
// ordinary character, so "C:\My Dir\" is one word.
std::vector<std::string> SplitArguments(std::string_view text, Quotes quotes = Quotes::removed);

// Starts a program detached in a session of its own, as a program started
// from the desktop would run: not a child that anyone waits for, no
// controlling terminal, the null device as its standard handles, this
// process's environment. args is the argument text (null: none); workDir
// (OS/2 or host path, null: the current directory) becomes its working
// directory. Codes as DosExecPgm.
APIRET StartDetached(PCSZ program, PCSZ args, PCSZ workDir);

// A process group as another process can still recognise it once its
// starter is gone: the group's id (its leader's pid), the leader's start in
// clock ticks after boot, and the boot's id (ids are reused, ticks restart).
struct GroupMark {
    std::uint32_t group = 0;
    std::uint64_t started = 0;
    std::string boot;
};
// The mark of the group that `leader` leads (as a program started with
// EXEC_ASYNC or EXEC_ASYNCRESULT does); false when there is no such process.
bool MarkGroup(PID leader, GroupMark& mark);
// True while the marked group has a running process: its leader, or what the
// leader left in the group when it ended. A member that left the group
// (setsid) no longer counts, as for DosWaitChild.
bool GroupRunning(const GroupMark& mark);

// This boot's id: a group mark, or anything else noted, from another boot
// names no process of this one.
std::string BootId();

// DosExecPgm with EXEC_ASYNCRESULT whose program is held at its start: the
// child leads its group and waits until `admit`, called with its id, returns
// true; only then does the program run. When `admit` returns false, or this
// process ends before it admitted the child, the program never runs (95
// when refused). So a starter can note the group durably before anything of
// the program happens. With `releaseMark` (a path; null: none), the admitted
// child creates that file before the program runs, and only while this
// process still runs: the file is there exactly when the program was let go,
// also when this process ended at any moment. Other codes as DosExecPgm.
APIRET ExecPgmAdmitted(PCHAR pObjname, LONG cbObjname, PCSZ pArg, PCSZ pEnv, PRESULTCODES pRes, PCSZ pName,
                       const std::function<bool(PID)>& admit, PCSZ releaseMark = nullptr);

// True when process `pid` has ended: gone, or a zombie its parent has not
// reaped yet (it will never read, write or hold anything again). 0 names no
// process and has not ended; an id no process can have has.
bool ProcessEnded(std::uint32_t pid);

}  // namespace os2
