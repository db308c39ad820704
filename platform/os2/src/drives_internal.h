// Path helpers the file families share with the drive table; not part of the
// layer's interface.
#pragma once
#include <dirent.h>

#include <memory>
#include <string>
#include <string_view>
#include "os2/os2def.h"
#include "os2/testhooks.h"

namespace os2::detail {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The code OS/2 gives for a host path that does not exist: 3 when its
// directory is missing too, else 2.
APIRET MissingPathCode(const std::string& hostPath);

// MapPath for the layer's own file calls: a path under a pinned directory
// (PinDirectory) comes back through the descriptor held for it
// ("/proc/self/fd/N/..."), so it reaches the directory that was checked
// whatever has since been renamed above it; 5 while that directory is
// refused. Not for names handed to other processes, which hold no such
// descriptor: those take MapPath.
APIRET MapPinned(std::string_view os2Path, std::string& hostPath);

}  // namespace os2::detail
