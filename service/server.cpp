/*
 * Serves pipe clients one after another: connect, read one message, dispatch it, send the same
 * buffer back as the answer, wait for the client to close, disconnect. When a dispatch returns
 * false, its client is still answered and released before the loop ends.
 */
#include "server.h"

#include <cstring>

#include "joblog.h"
#include "protocol.h"

namespace zqs {

namespace {

// Value of GetClientMsg when the client closed its end (compared only with the
// read's result, never with a request code).
constexpr APIRET PIPE_CLIENT_CLOSED = 99;

// ---- pipe steps ----------------------------------------------------------------

void ResetCommPipe(HPIPE pipe) { DosSetNPHState(pipe, NP_READMODE_MESSAGE); }

// Returns only once connected; a pipe the last client left broken must be disconnected before it
// can connect again.
void InitClientComm(HPIPE pipe) {
    for (;;) {
        APIRET rc = DosConnectNPipe(pipe);
        if (rc == NO_ERROR) return;
        if (rc == ERROR_INTERRUPT || rc == ERROR_BROKEN_PIPE)
            DosDisConnectNPipe(pipe);
        else if (rc == ERROR_PIPE_NOT_CONNECTED)
            ResetCommPipe(pipe);
    }
}

// The caller goes by `got` alone, which is 0 after a failed read as after a close, so neither is
// answered.
APIRET GetClientMsg(HPIPE pipe, zq::PIPE_MSG* msg, ULONG* got) {
    std::memset(msg, 0, sizeof *msg);
    *got = 0;
    APIRET rc = DosRead(pipe, msg, sizeof *msg, got);
    if (rc != NO_ERROR) {
        TraceErrorDetails("GetClientsMessage", nullptr, static_cast<std::int32_t>(rc));
        *got = 0;
        return rc;
    }
    return *got == 0 ? PIPE_CLIENT_CLOSED : NO_ERROR;
}

APIRET PutClientMsg(HPIPE pipe, const zq::PIPE_MSG* msg) {
    ULONG written = 0;
    APIRET rc = DosWrite(pipe, msg, sizeof *msg, &written);
    if (rc != NO_ERROR) TraceErrorDetails("PutClientMsg", nullptr, static_cast<std::int32_t>(rc));
    return rc;
}

// Drops further input until a read fails or gives 0 bytes; disconnecting sooner would discard an
// answer not yet read.
void WaitForClientClose(HPIPE pipe) {
    unsigned char drop[64];
    for (;;) {
        ULONG got = 0;
        if (DosRead(pipe, drop, sizeof drop, &got) != NO_ERROR || got == 0) return;
    }
}

void TermClientComm(HPIPE pipe) { DosDisConnectNPipe(pipe); }

}  // namespace

void ProcessCommunications(PVOID ShareMemPtr, HPIPE CommPipeHandle) {
    bool serving = true;
    while (serving) {
        InitClientComm(CommPipeHandle);
        zq::PIPE_MSG msg;
        ULONG got = 0;
        GetClientMsg(CommPipeHandle, &msg, &got);
        if (got > 0) {
            std::int32_t ErrorCode = 0;
            // A short message runs nothing and is answered as received.
            if (got == sizeof msg) serving = DispatchRequest(ShareMemPtr, msg, &ErrorCode);
            // For a short message this is 0, and the bytes it did not fill go back as zeros.
            msg.PipeError = ErrorCode;
            PutClientMsg(CommPipeHandle, &msg);
        }
        WaitForClientClose(CommPipeHandle);
        TermClientComm(CommPipeHandle);
    }
}

}  // namespace zqs
