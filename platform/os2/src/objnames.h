// Names of named objects, shared by the families that map them to files
// (pipes, semaphores, shared memory) and the in-process queue.
#pragma once
#include <string>
#include <string_view>
#include "os2/os2def.h"

namespace os2::detail {

// Checks "\KIND\NAME..." (plain name characters, no empty, "." or ".." parts)
// and gives it upper-cased with '/' separators ("SEM32/LOG"). 0, 123 or 206.
APIRET NormalizeObjectName(std::string_view os2Name, std::string& relative);

// True when the normalized name's first part is `kind` ("PIPE", "SEM32", ...).
bool IsObjectKind(std::string_view relative, std::string_view kind);

}  // namespace os2::detail
