// Drives and paths: OS/2 paths (C:\DIR\FILE) on host directories.
//
// Drives come from OS2_DRIVES ("C=/srv/os2/c,D=/mnt/data,Z=/"); unset, C is
// ${XDG_DATA_HOME:-$HOME/.local/share}/os2/c and Z is /. A host absolute path is
// accepted wherever an OS/2 path is. Existing names are found without regard to
// ASCII case (an exact match wins); new names keep their case.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include "os2def.h"

namespace os2 {

// Maps an OS/2 path (absolute, drive-relative or relative to the current
// directory; '\' and '/' both separate) or a host absolute path to a host
// path. Returns 0, 15 (no such drive), 21 (the drive's directory is missing),
// 123 (a NUL inside the name) or 206 (too long).
APIRET MapPath(std::string_view os2Path, std::string& hostPath);

// Keeps the directory `os2Path` for this process as it was checked: it is
// judged by CheckSafeDirectory's rule and held open, and every later file
// call of the layer (DosOpen, streams, replacements, deletes, searches ...)
// under it reaches it through that descriptor, never again by the names
// above it, so a folder above renamed away and another made in its place
// receives nothing. One that is missing now is checked, and held, at the
// first call under it; until then calls under it fail with 3. While it is
// refused, calls under it fail with 5, and `onRefused` hears the reason once
// (outside the layer's locks). Returns 0 (held), 3 (missing), 5 with `why`
// set (refused), or a code of MapPath. MapPath itself keeps giving the
// names, for messages and for other processes.
APIRET PinDirectory(std::string_view os2Path, std::string* why = nullptr,
                    std::function<void(const std::string& why)> onRefused = {});

// Convenience: the mapped host path, or "" when MapPath fails.
std::string HostPath(std::string_view os2Path);

// A host absolute path in OS/2 form ("Z:\home\ann\x.cmd"), by the drive whose
// directory holds it (longest match). "" when no drive holds it.
std::string Os2Path(std::string_view hostPath);

// Host directory of a drive letter ('A'..'Z', any case); "" when not configured.
std::string DriveDirectory(char letter);

// Bit n set for each configured drive letter 'A' + n.
ULONG DriveMap();

}  // namespace os2

// Default drive (1 = A) and the map of configured drives.
APIRET DosQueryCurrentDisk(PULONG pDiskNum, PULONG pLogical);
APIRET DosSetDefaultDisk(ULONG diskNum);
// Current directory of a drive (0 = default) without drive and leading '\'.
APIRET DosQueryCurrentDir(ULONG diskNum, PBYTE pBuf, PULONG pcbBuf);
APIRET DosSetCurrentDir(PCSZ pszDir);

// File-system information, level 2: the volume serial (the host file system id
// of the drive's directory) and a label (that directory's name, upper case).
inline constexpr ULONG FSIL_VOLSER = 2;
#pragma pack(push, 1)
struct VOLUMELABEL {
    BYTE cch;
    CHAR szVolLabel[12];
};
struct FSINFO {
    ULONG ulVSN;
    VOLUMELABEL vol;
};
#pragma pack(pop)
static_assert(sizeof(FSINFO) == 17, "callers pass a 17-byte record");
typedef FSINFO* PFSINFO;

// Disk 0 is the default drive, 1 is A. Returns 0, 15, 21, 111 (buffer too
// small) or 124 (a level other than 2).
APIRET DosQueryFSInfo(ULONG disk, ULONG level, PVOID pBuf, ULONG cbBuf);
