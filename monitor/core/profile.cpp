#include "profile.h"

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

void UpdateProfileFlags() {
    zq::PROFILE_REC rec{};
    if (!ReadRecord(rec)) return;
    rec.BeepFlag = BeepFlag == 1 ? 'Y' : 'N';
    rec.VioFlag = VioFlag == 1 ? 'Y' : 'N';
    HFILE f = 0;
    ULONG action = 0;
    if (DosOpen(FullProfileName.c_str(), &f, &action, 0, FILE_NORMAL,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr) != NO_ERROR)
        return;
    ULONG written = 0;
    DosWrite(f, &rec, sizeof rec, &written);
    DosClose(f);
    ProfileRec = rec;
}

}  // namespace qd
