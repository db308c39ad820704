// The in-process system queue (first in, first out).
#pragma once
#include "os2def.h"

inline constexpr ULONG QUE_FIFO = 0;
inline constexpr ULONG QUE_LIFO = 1;
inline constexpr ULONG QUE_PRIORITY = 2;
inline constexpr ULONG QUE_CONVERT_ADDRESS = 4;
inline constexpr BOOL32 DCWW_WAIT_Q = 0;
inline constexpr BOOL32 DCWW_NOWAIT_Q = 1;

struct REQUESTDATA {
    PID pid;
    ULONG ulData;
};
typedef REQUESTDATA* PREQUESTDATA;

APIRET DosCreateQueue(PHQUEUE phq, ULONG priority, PCSZ pszName);
APIRET DosCloseQueue(HQUEUE hq);
APIRET DosWriteQueue(HQUEUE hq, ULONG request, ULONG cbData, PVOID pbData, ULONG priority);
// Reads (and removes) an element: element 0 = the first. With nowait and an
// empty queue: 342. A closed or unknown handle: 337.
APIRET DosReadQueue(HQUEUE hq, PREQUESTDATA pRequest, PULONG pcbData, PPVOID ppbuf,
                    ULONG element, BOOL32 wait, PBYTE ppriority, HEV hsem);
APIRET DosQueryQueue(HQUEUE hq, PULONG pcbEntries);
