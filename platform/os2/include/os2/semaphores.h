// Event and mutex semaphores. Named ones ("\SEM32\NAME") are shared files under
// the objects directory, reachable from any process of the same user; unnamed
// ones are private to the process. OS/2 rules: 285 when a created name exists,
// 187 when an opened one does not; the object goes when its last handle closes.
#pragma once
#include "os2def.h"

inline constexpr ULONG DC_SEM_SHARED = 0x01;

APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL32 fState);
APIRET DosOpenEventSem(PCSZ pszName, PHEV phev);
APIRET DosCloseEventSem(HEV hev);
APIRET DosPostEventSem(HEV hev);                 // 299 when already posted
APIRET DosResetEventSem(HEV hev, PULONG pulPostCt);  // 300 when already reset
APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout);    // 640 on time-out
APIRET DosQueryEventSem(HEV hev, PULONG pulPostCt);

APIRET DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL32 fState);
APIRET DosOpenMutexSem(PCSZ pszName, PHMTX phmtx);
APIRET DosCloseMutexSem(HMTX hmtx);
APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout);  // recursive for its owner
APIRET DosReleaseMutexSem(HMTX hmtx);                   // 288 when not the owner
