// ZAPPROC: ends one process, or one process and all its descendants, by its id.
//
//   ZAPPROC PROCESS_ID [C]
//
// The id is read in decimal. Exactly two arguments end the whole tree; one,
// or more than two, end the process alone.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "decimal.h"
#include "os2/processes.h"
#include "os2/threads.h"

namespace {

void PrintUsage() {
    std::printf("For Your Information . . .\n"
                "\n"
                "Calling Format: \n"
                "   ZAPPROC PROCESS_ID [C] \n"
                "\n"
                "  (PROCESS_ID: must be in decimal, 'PSTAT' displays the process id in Hexdecimal)\n"
                "  (         C: optional,  indicate including all child process )\n");
}

// The control program's id is 32 bits. A number beyond that is held at the
// nearest bound rather than cut, so it can never wrap into a live process's
// id; zero and negative ids pass as they are and are refused there.
PID ToPid(long id) { return static_cast<PID>(static_cast<LONG>(std::clamp<long>(id, INT32_MIN, INT32_MAX))); }

// Process 1 is the system's first process: ending it, or with C its tree,
// ends every process of the machine. Ending its own process would leave the
// tool without its answer. Both are refused as not allowed.
bool MayEnd(PID pid) {
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    const bool own = DosGetInfoBlocks(&tib, &pib) == NO_ERROR && pib != nullptr && pib->pib_ulpid == pid;
    return pid != 1 && !own;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage();
        return 0;
    }
    const ULONG scope = argc == 3 ? DKP_PROCESSTREE : DKP_PROCESS;
    const long id = zqt::ReadDecimal(argv[1]);
    const PID pid = ToPid(id);
    const APIRET rc = MayEnd(pid) ? DosKillProcess(scope, pid) : ERROR_ACCESS_DENIED;
    if (rc == NO_ERROR)
        std::printf("Process %ld terminated successfully ", id);
    else
        std::printf("** ERROR terminating process %ld, error code %d", id, static_cast<int>(rc));
    return 0;
}
