// The profile KELVANTO.INI: byte 1 beep at job end, byte 2 show the job-end
// notice ('Y' = on); the other bytes belong to the service and the installer.
#pragma once

#include <string>

#include "zqrecords.h"

namespace qd {

extern zq::PROFILE_REC ProfileRec;
// The profile's path, set once at start.
extern std::string FullProfileName;

// Reads the profile into ProfileRec and sets BeepFlag and VioFlag. A missing
// profile leaves both off.
void ReadQORProfile();

// Writes BeepFlag and VioFlag into bytes 1 and 2 of the existing profile, the
// other bytes as they are in the file now. A missing profile is not created.
void UpdateProfileFlags();

}  // namespace qd
