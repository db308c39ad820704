// Host paths walked by the file rule (os2/files.h): every symbolic link met on
// the way, in the path and in the text of each link followed, is judged by its
// owner, so a chain of links never leads where another user chose. For a
// program that opens names its user typed (CMD's redirections, the files it
// finds in a directory others may write).
#pragma once
#include <string>

namespace os2 {

// Resolves a host path (absolute, or relative to the working directory) as
// the host would, one name at a time, following a link only when this user
// or root owns it (a link of the kernel's own /proc is followed by the host,
// its text not being a path). Returns an O_PATH descriptor (close-on-exec) of
// what the path names, never opened for reading or writing, so a FIFO or a
// device is not waited on or woken; -1 with errno on failure: EACCES with
// `why` set ("it is a link owned by another user" for the last name, "a link
// on its way is owned by another user" for any other), ELOOP past 40 links,
// or the host's errno (ENOENT, ENOTDIR, ...).
int OpenJudgedPath(const std::string& hostPath, std::string* why = nullptr);

// Opens a file for a standard handle of a program, as a command processor's
// redirection does: `flags` as for open(2) (O_RDONLY; O_WRONLY with O_CREAT
// and O_TRUNC or O_APPEND). The path is walked as OpenJudgedPath walks it; a
// missing last name is created exclusively (0666 less the umask), never
// through a name that appeared meanwhile. What it names is judged before it
// is opened, so nothing is waited on, cut or written first:
// - a FIFO, a device or a socket is used only when this user or root owns
//   it (NUL is the null device, root's); another user's is refused;
// - a directory is refused (EISDIR);
// - for writing, a file another user owns in a directory that others (or
//   its group) may write is refused, as the host refuses it there: it was
//   put in the way.
// Returns the descriptor (close-on-exec), or -1 with errno; EACCES with `why`
// set ("it is a link owned by another user", "a link on its way is owned by
// another user", "it is a FIFO or device of another user", "it is owned by
// another user") when the rule refused.
int OpenRedirection(const std::string& hostPath, int flags, std::string* why = nullptr);

}  // namespace os2
