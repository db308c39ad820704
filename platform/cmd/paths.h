// Paths as CMD's lines name them: OS/2 paths on the drives of OS2_DRIVES,
// host paths, and names relative to the one current directory.
#pragma once
#include <string>

#include "os2.h"

namespace cmd {

bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsLetter(char c);
bool HasDriveLetter(const std::string& word);
// "X:" or "X:\..." (or "X:/...") on a configured drive.
bool IsDrivePath(const std::string& word);
// '\' turned into '/'.
std::string Slashed(std::string path);
std::string HostWorkingDirectory();
// True while CMD stands in a host directory that no drive holds.
bool OutsideEveryDrive();
// A relative name while CMD stands outside every drive.
bool IsHostRelative(const std::string& word);
// The host path a path word names; an OS/2 code.
APIRET ToHost(const std::string& word, std::string& host);
// Why a path word could not be used, from its OS/2 code.
std::string PathError(APIRET rc, const std::string& word);

}  // namespace cmd
