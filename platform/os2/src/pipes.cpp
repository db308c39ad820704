// Named pipes (placeholder until the pipe family lands).
#include "handles.h"

namespace os2::detail {
APIRET PipeRead(ULONG, void*, ULONG, PULONG) { return ERROR_INVALID_HANDLE; }
APIRET PipeWrite(ULONG, const void*, ULONG, PULONG) { return ERROR_INVALID_HANDLE; }
APIRET PipeClose(ULONG) { return ERROR_INVALID_HANDLE; }
}  // namespace os2::detail
