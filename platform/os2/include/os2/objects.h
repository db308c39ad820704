// Named objects (\PIPE\..., \SEM32\..., \SHAREMEM\...) live in one owner-only
// directory: OS2_OBJECTS, else $XDG_RUNTIME_DIR/os2, else /tmp/os2-<uid>.
#pragma once
#include <string>
#include <string_view>
#include "os2def.h"

namespace os2 {

// The objects directory, created 0700 on first use. Returns 0, or 5 when it
// belongs to another user or others may write it (it is then not used).
APIRET ObjectsDirectory(std::string& dir);

// Host path of a named object: "\SEM32\LOG" -> <dir>/SEM32/LOG (upper-cased,
// subdirectories created 0700). Returns 123 for a name that is not
// "\<KIND>\<plain name characters>" (no "..", no empty parts).
APIRET ObjectPath(std::string_view os2Name, std::string& hostPath);

}  // namespace os2
