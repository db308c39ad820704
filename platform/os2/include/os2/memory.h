// Gettable shared memory and its cross-process sub-allocation heap.
//
// A block is a file SHAREMEM/<8 hex digits> under the objects directory, named
// by a 32-bit token unique to the creator's start. Blocks map at different
// addresses in different processes, so requests carry offsets from the base.
#pragma once
#include "os2def.h"

inline constexpr ULONG PAG_READ = 0x0001;
inline constexpr ULONG PAG_WRITE = 0x0002;
inline constexpr ULONG PAG_EXECUTE = 0x0004;
inline constexpr ULONG PAG_COMMIT = 0x0010;
inline constexpr ULONG OBJ_TILE = 0x0040;
inline constexpr ULONG OBJ_GETTABLE = 0x0100;
inline constexpr ULONG DOSSUB_INIT = 0x0001;
inline constexpr ULONG DOSSUB_GROW = 0x0002;
inline constexpr ULONG DOSSUB_SPARSE_OBJ = 0x0004;
inline constexpr ULONG DOSSUB_SERIALIZE = 0x0008;

// Creates a block of cb bytes (unnamed: pszName must be null).
APIRET DosAllocSharedMem(PPVOID ppb, PCSZ pszName, ULONG cb, ULONG flag);
// Maps the block of another process by its token.
APIRET DosGetSharedMem(ULONG token, PPVOID ppb, ULONG flag);
// Unmaps a block; the creator's free also removes its file (mappings stay valid).
APIRET DosFreeMem(PVOID pb);

// Heap inside a block. The bookkeeping lives in the block and is guarded by a
// process-shared lock that a client dying inside it does not keep; one that
// is stopped inside it makes the others' calls (and PinSubMem, UnpinSubMem)
// fail with ERROR_TIMEOUT after two seconds instead of waiting for it.
APIRET DosSubSetMem(PVOID pbBase, ULONG flag, ULONG cb);
APIRET DosSubAllocMem(PVOID pbBase, PPVOID ppb, ULONG cb);
APIRET DosSubFreeMem(PVOID pbBase, PVOID pb, ULONG cb);
APIRET DosSubUnsetMem(PVOID pbBase);

namespace os2 {
// Token of a block this process created or got; 0 for an unknown address.
ULONG SharedMemToken(PVOID base);
// Size of a mapped block (65536 for the service's); 0 for an unknown address.
ULONG SharedMemSize(PVOID base);
// True once a block this process got with DosGetSharedMem was found cut short
// by its owner: a read or write past its file's new end (a signal that
// would end the process) then finds zero pages over the whole block instead.
// What was read from it since may be zeros, so a caller checks this before
// trusting a read; every later heap call on the block fails.
bool SharedMemCut(PVOID base);
// Pins the sub-allocation whose data holds pb: until UnpinSubMem, the reclaim
// of a dead owner's memory (made when the heap is full) leaves it alone, so
// a server still using a client's request body never sees those bytes handed
// to another client. *room (when given) is how many bytes of the allocation
// lie from pb on. ERROR_INVALID_ADDRESS when pb lies in no allocation. The
// owner's own free still frees it.
APIRET PinSubMem(PVOID pbBase, PVOID pb, PULONG room);
APIRET UnpinSubMem(PVOID pbBase, PVOID pb);
}  // namespace os2
