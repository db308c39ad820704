// os2path PATH: prints the host path of an OS/2 path, so scripts can lay out
// directories the system will find (exit 1 when the path cannot be mapped).
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "os2/drives.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: os2path PATH\n");
        return 2;
    }
    std::string host;
    if (APIRET rc = os2::MapPath(argv[1], host)) {
        const char* why = rc == ERROR_INVALID_DRIVE ? "no such drive"
                          : rc == ERROR_NOT_READY   ? "the drive's directory is missing"
                          : rc == ERROR_FILENAME_EXCED_RANGE ? "path too long"
                                                             : "invalid path";
        // A missing drive folder is named, so the user knows what to create.
        const std::string_view path = argv[1];
        const std::string folder =
            rc == ERROR_NOT_READY && path.size() >= 2 && path[1] == ':' ? os2::DriveDirectory(path[0]) : "";
        if (!folder.empty())
            std::fprintf(stderr, "os2path: cannot map %s: drive %c's folder %s is missing (return code %u)\n",
                         argv[1], static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))),
                         folder.c_str(), unsigned(rc));
        else
            std::fprintf(stderr, "os2path: cannot map %s: %s (return code %u)\n", argv[1], why, unsigned(rc));
        return 1;
    }
    std::printf("%s\n", host.c_str());
    return 0;
}
