// Whom the programs trust with the files and directories they use: their own
// user and root. One rule for the layer's families (files, objects, program
// lookup), so a product directory, a program's directory and a file are
// judged alike.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os2/os2def.h"

namespace os2::detail {

// This user or root: anyone else could have planted what they own.
inline bool TrustedOwner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

// Why what a file holds cannot be trusted, or nullptr when it can: a
// trusted owner, and neither group nor others may write it (they could have
// written it, or write it still through a descriptor they hold).
inline const char* ContentDistrust(const struct stat& st) {
    if (!TrustedOwner(st.st_uid)) return "it is owned by another user";
    if (st.st_mode & S_IWOTH) return "others may write it";
    if (st.st_mode & S_IWGRP) return "its group may write it";
    return nullptr;
}

// Why a directory cannot be trusted with files these programs use, or
// nullptr when it can: by the same rule, since whoever may write it could
// plant, swap or remove names in it.
inline const char* DirectoryDistrust(const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return "it is not a directory";
    return ContentDistrust(st);
}

// Opens the directory `host` once and judges that descriptor by
// DirectoryDistrust (a link of a trusted owner is followed, another user's
// is refused). 0 with the descriptor in `fd`; 3 when it is missing; 5 with
// `why` set when it may not be trusted; or another failure's code.
APIRET OpenTrustedDirectory(const std::string& host, int& fd, std::string* why);

}  // namespace os2::detail
