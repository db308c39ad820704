// errno -> return code, in one place for the whole layer.
#include "os2/errors.h"

#include <cerrno>

namespace os2 {

// Maps the errno value passed in, not the global, so a caller can save it before cleanup calls
// that may change it.
APIRET FromErrno(int err, APIRET fallback) {
    switch (err) {
        case 0: return NO_ERROR;
        // Cannot tell a missing file from a missing directory; callers that must, test ENOENT
        // first or ask MissingPathCode.
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS: return ERROR_ACCESS_DENIED;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EEXIST: return ERROR_FILE_EXISTS;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case EINTR: return ERROR_INTERRUPT;
        case EPIPE:
        case ECONNRESET: return ERROR_BROKEN_PIPE;
        // WriteAll also reports ENOSPC when a write takes zero bytes, so DosWrite then returns
        // ERROR_DISK_FULL.
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EBUSY: return ERROR_SHARING_VIOLATION;
        case ECONNREFUSED: return ERROR_BAD_PIPE;
        case ENOTCONN: return ERROR_PIPE_NOT_CONNECTED;
        case ESRCH: return ERROR_INVALID_PROCID;
        case ECHILD: return ERROR_WAIT_NO_CHILDREN;
        case ETIMEDOUT: return ERROR_TIMEOUT;
        case ENOEXEC: return ERROR_BAD_FORMAT;
        case E2BIG: return ERROR_INVALID_PARAMETER;
        // ELOOP and ENXIO land here, so callers wanting a definite code for them test errno
        // beforehand, as OpenOwnerOnlyLockFile does.
        default: return fallback;
    }
}

}  // namespace os2
