// Threads, priorities, process information, sleeping.
#pragma once
#include "os2def.h"

typedef void (*PFNTHREAD)(ULONG);

inline constexpr ULONG CREATE_READY = 0;
inline constexpr ULONG STACK_SPARSE = 2;

inline constexpr ULONG PRTYS_PROCESS = 0;
inline constexpr ULONG PRTYS_PROCESSTREE = 1;
inline constexpr ULONG PRTYS_THREAD = 2;
inline constexpr ULONG PRTYC_NOCHANGE = 0;
inline constexpr ULONG PRTYC_IDLETIME = 1;
inline constexpr ULONG PRTYC_REGULAR = 2;
inline constexpr ULONG PRTYC_TIMECRITICAL = 3;
inline constexpr ULONG PRTYC_FOREGROUNDSERVER = 4;

inline constexpr ULONG DCWW_WAIT = 0;
inline constexpr ULONG DCWW_NOWAIT = 1;

APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flag, ULONG cbStack);
// Waits for a thread of this process to end (DCWW_WAIT or DCWW_NOWAIT).
APIRET DosWaitThread(PTID ptid, ULONG option);

// Priority classes map onto nice values: idle-time 19, regular 0, server -5,
// time-critical -10, delta moving within the class. A thread's class is
// remembered and given to the programs it starts; a change the host does not
// allow is skipped.
APIRET DosSetPriority(ULONG scope, ULONG ulClass, LONG delta, ULONG PorTid);

APIRET DosSleep(ULONG msec);

struct PIB {
    PID pib_ulpid;
    PID pib_ulppid;
};
typedef PIB* PPIB;
struct TIB {
    TID tib_ordinal;
};
typedef TIB* PTIB;
APIRET DosGetInfoBlocks(PTIB* pptib, PPIB* pppib);

namespace os2 {
// Nice value of a priority class and delta (class 0 = unchanged: returns `current`).
int NiceOf(ULONG ulClass, LONG delta, int current);
}  // namespace os2
