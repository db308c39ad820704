// The drive table: which drive letters the system has.
#include "installer.h"
#include "os2.h"

namespace qi {

// Turns the logical drive map into a table of letters and looks typed letters up in it: bit 2
// marks entry 2, which 'c' or 'C' then finds.
USHORT W57601MAP(char* pDriveTable, USHORT* pResult) {
    ULONG current = 0, map = 0;
    const APIRET rc = DosQueryCurrentDisk(&current, &map);
    if (rc != NO_ERROR) map = 0;
    for (int n = 0; n < 26; ++n)
        if (map & (ULONG{1} << n)) pDriveTable[n] = 'Y';
    *pResult = static_cast<USHORT>(rc);
    return *pResult;
}

bool DriveCheck(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    // The range test comes first, so a blank or digit never indexes outside the table.
    return letter >= 'A' && letter <= 'Z' && DriveTable[letter - 'A'] == 'Y';
}

}  // namespace qi
