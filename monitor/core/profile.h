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

// Writes BeepFlag and VioFlag into bytes 1 and 2 of the existing profile and
// touches no other byte. A missing profile is not created. False when the
// profile could not be written: the service then keeps its earlier choice.
bool UpdateProfileFlags();

}  // namespace qd
