// Host paths walked one name at a time by the file rule (links.cpp): every
// symbolic link met, in the path or in the text of a link followed, must be
// this user's or root's. What the walk ends at is held by descriptor, so what
// is then opened, created or judged is what the walk reached, whatever is
// renamed or swapped meanwhile.
#pragma once
#include <string>

#include "fd.h"

namespace os2::detail {

// The rule's reasons for refusing a walk. Each is one object (links.cpp), so
// a caller may tell them apart by the pointer: copies of a string literal
// need not share an address across sources.
extern const char* const kForeignLink;
extern const char* const kForeignLinkOnTheWay;

// Where a walk ended: the object the path names, or the directory that would
// hold its missing last name.
struct Walked {
    Fd object;         // O_PATH; empty when the last name is missing
    Fd dir;            // where the last name was looked up
    std::string last;  // that last name

    // A name that reaches what the walk ended at while this lives: the object
    // itself (open it without O_NOFOLLOW), or the missing name in its
    // directory (create it with O_EXCL | O_NOFOLLOW).
    std::string Here() const;
};

// Resolves a host path (absolute, or relative to the working directory) as
// the host would, following a link only when this user or root owns it (a
// link of /proc is followed by the host, its text not being a path). False
// with errno on failure: EACCES with `why` set to kForeignLink (the path's
// own last name, however its directory was reached) or kForeignLinkOnTheWay
// (any other, or a last name from the text of a link) when the rule refused;
// a path ending in "/" or "/." must name a directory. ELOOP past
// 40 links, or the host's errno (ENOENT for a missing name on the way,
// ENOTDIR, ...).
bool Walk(const std::string& path, Walked& out, const char** why);

}  // namespace os2::detail
