// A small file system mounted for one test, and let go whatever happens: the
// way to meet a full disk (mounting needs root; a test skips without it).
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace zqtest {

class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& where, const char* size) : where_(where) {
        const std::string options = std::string("size=") + size + ",mode=0755";
        mounted_ = mount("zqtest", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
        error_ = errno;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return mounted_; }
    std::string Why() const { return std::strerror(error_); }

    // Fills it to its last byte with the file `filler`; removing that file
    // gives the room back. False when the file cannot be made.
    static bool Fill(const std::filesystem::path& filler) {
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        std::vector<char> block(65536, 'x');
        for (std::size_t n = block.size(); n > 0; n /= 2)
            while (write(fd, block.data(), n) > 0) {
            }
        close(fd);
        return true;
    }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
    int error_ = 0;
};

}  // namespace zqtest
