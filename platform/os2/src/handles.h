// Handles shared between families: DosRead, DosWrite and DosClose take file
// handles (host descriptors) and pipe handles alike. Pipe handles carry
// PIPE_HANDLE_BIT so the two never collide; pipes.cpp owns them.
#pragma once
#include "os2/os2def.h"

namespace os2::detail {

inline constexpr ULONG PIPE_HANDLE_BIT = 0x40000000u;
inline bool IsPipeHandle(ULONG h) { return (h & PIPE_HANDLE_BIT) != 0; }

APIRET PipeRead(ULONG h, void* buf, ULONG cb, PULONG pcbActual);
APIRET PipeWrite(ULONG h, const void* buf, ULONG cb, PULONG pcbActual);
APIRET PipeClose(ULONG h);

}  // namespace os2::detail
