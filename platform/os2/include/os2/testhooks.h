// What tests need from the layer beyond the OS/2 calls, so each case can have
// a world of its own inside one process. Programs never include this.
#pragma once

namespace os2::detail {

// Forgets the drive table, the default drive and the current directories, so
// the next call reads OS2_DRIVES and the host working directory again.
void ResetDrivesForTest();

}  // namespace os2::detail
