// Named objects (\PIPE\..., \SEM32\..., \SHAREMEM\...) live in one owner-only
// directory: OS2_OBJECTS, else $XDG_RUNTIME_DIR/os2, else the user's own
// ${XDG_STATE_HOME:-$HOME/.local/state}/os2/objects (a fixed name in /tmp
// could be taken first by another user). The service and its clients take
// it by the same rule, so they meet.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>
#include "os2def.h"

namespace os2 {

// The objects directory, created 0700 on first use (the missing folders on
// the way too, each only inside a folder of this user's own); an existing
// one of this user that group or others could read is made 0700 when this
// process first uses it. Returns 0,
// or 5 when it belongs to another user, is a link, or others may write it
// (it is then not used). Root alone may use another user's directory, and
// only one it names in OS2_OBJECTS: it reaches that user's service as a
// client (the pipe admits root) and creates no folder there.
APIRET ObjectsDirectory(std::string& dir);
// The same, with the user whose objects the directory holds.
APIRET ObjectsDirectoryOf(std::string& dir, uid_t& owner);

// Host path of a named object: "\SEM32\LOG" -> <dir>/SEM32/LOG (upper-cased,
// subdirectories created 0700). Returns 123 for a name that is not
// "\<KIND>\<plain name characters>" (no "..", no empty parts).
APIRET ObjectPath(std::string_view os2Name, std::string& hostPath);

}  // namespace os2
