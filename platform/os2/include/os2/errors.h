// The one place that turns a host errno into a control-program return code.
#pragma once
#include "os2def.h"

namespace os2 {
// Maps errno to the nearest return code; `fallback` when there is no clear match.
APIRET FromErrno(int err, APIRET fallback = ERROR_ACCESS_DENIED);
}  // namespace os2
