#include "profile.h"

#include <cstddef>

#include "monglobals.h"
#include "os2.h"

namespace qd {

zq::PROFILE_REC ProfileRec{};
std::string FullProfileName;

namespace {

// Reads up to the record's size from the start of the existing profile.
bool ReadRecord(zq::PROFILE_REC& rec) {
    HFILE f = 0;
    ULONG action = 0;
    if (DosOpen(FullProfileName.c_str(), &f, &action, 0, FILE_NORMAL,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr) != NO_ERROR)
        return false;
    ULONG got = 0;
    DosRead(f, &rec, sizeof rec, &got);
    DosClose(f);
    return true;
}

}  // namespace

void ReadQORProfile() {
    ReadRecord(ProfileRec);
    BeepFlag = ProfileRec.BeepFlag == 'Y' ? 1 : 0;
    VioFlag = ProfileRec.VioFlag == 'Y' ? 1 : 0;
}

bool UpdateProfileFlags() {
    const char flags[2] = {BeepFlag == 1 ? 'Y' : 'N', VioFlag == 1 ? 'Y' : 'N'};
    HFILE f = 0;
    ULONG action = 0;
    if (DosOpen(FullProfileName.c_str(), &f, &action, 0, FILE_NORMAL,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr) != NO_ERROR)
        return false;
    // Only the two bytes: the service may read the record at any moment, and
    // the installer's bytes stay exactly as they are.
    ULONG at = 0, written = 0;
    const bool ok = DosSetFilePtr(f, offsetof(zq::PROFILE_REC, BeepFlag), FILE_BEGIN, &at) == NO_ERROR &&
                    DosWrite(f, flags, sizeof flags, &written) == NO_ERROR && written == sizeof flags;
    DosClose(f);
    if (ok) {
        ProfileRec.BeepFlag = flags[0];
        ProfileRec.VioFlag = flags[1];
    }
    return ok;
}

}  // namespace qd
