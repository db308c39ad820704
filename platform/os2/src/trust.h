// Whom the programs trust with the files and directories they use: their own
// user and root. One rule for the layer's families (files, objects, program
// lookup), so a product directory, a program's directory and a file are
// judged alike.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

namespace os2::detail {

// This user or root: anyone else could have planted what they own.
inline bool TrustedOwner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

// Why a directory cannot be trusted with files these programs use, or
// nullptr when it can: a trusted owner, and neither group nor others may
// write it (they could plant, swap or remove names in it).
inline const char* DirectoryDistrust(const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return "it is not a directory";
    if (!TrustedOwner(st.st_uid)) return "it is owned by another user";
    if (st.st_mode & S_IWOTH) return "others may write it";
    if (st.st_mode & S_IWGRP) return "its group may write it";
    return nullptr;
}

}  // namespace os2::detail
