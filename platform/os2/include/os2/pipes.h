// Named pipes: message-mode, one instance, on SOCK_SEQPACKET sockets under
// the objects directory. The server drops peers of another user (not root).
#pragma once
#include "os2def.h"

// DosCreateNPipe open mode / pipe mode bits the service uses
inline constexpr ULONG NP_ACCESS_DUPLEX = 0x0002;
inline constexpr ULONG NP_WAIT = 0x0000;
inline constexpr ULONG NP_NOWAIT = 0x8000;
inline constexpr ULONG NP_TYPE_MESSAGE = 0x0400;
inline constexpr ULONG NP_READMODE_MESSAGE = 0x0100;
inline constexpr ULONG NP_UNLIMITED_INSTANCES = 0x00FF;
inline constexpr ULONG NP_WAIT_DEFAULT = 0;          // DosWaitNPipe time-out

// Server. Creation refuses (231) while a live server owns the name and removes
// a stale socket left by a dead one.
APIRET DosCreateNPipe(PCSZ pszName, PHPIPE pHpipe, ULONG openmode, ULONG pipemode,
                      ULONG cbOutbuf, ULONG cbInbuf, ULONG msec);
// Waits for one client (blocking). 0 when a client is connected.
APIRET DosConnectNPipe(HPIPE hpipe);
// Closes the connection with the current client.
APIRET DosDisConnectNPipe(HPIPE hpipe);
APIRET DosSetNPHState(HPIPE hpipe, ULONG state);
// DosRead/DosWrite/DosClose (files.h) serve pipe handles: a read of 0 bytes
// with 0 means the client closed its end; a message longer than the read gives
// its first bytes and the rest is dropped. A client must have sent what the
// server reads within a limit (30 s unless os2::SetNPipeClientLimit says
// otherwise) of its connect and again of each server write; past it the reads
// fail with 109, so one stuck or trickling client cannot stop the server.

// Client: connect, write the request, read the answer, close. 2 or 230 when no
// server runs (never a hang); while the server serves another client the call
// waits its turn (up to msec ms, SEM_INDEFINITE_WAIT or 0 for no limit; 121
// when that passes). 109 when the server ends before it answers; 234 when the
// answer is longer than cbOut (its first cbOut bytes are given).
APIRET DosCallNPipe(PCSZ pszName, PVOID pInbuf, ULONG cbIn, PVOID pOutbuf, ULONG cbOut,
                    PULONG pcbActual, ULONG msec);
// Waits until the pipe can take a client; 2 when no server owns it.
APIRET DosWaitNPipe(PCSZ pszName, ULONG msec);

namespace os2 {
// Sets the limit above for the clients this server connects from now on
// (msec > 0).
APIRET SetNPipeClientLimit(HPIPE hpipe, ULONG msec);
// True when a live server owns the named pipe (a start-up check that touches nothing).
bool PipeHasServer(PCSZ pszName);
}  // namespace os2
