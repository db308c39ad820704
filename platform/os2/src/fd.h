// An owned host descriptor, closed when it goes out of scope.
#pragma once
#include <unistd.h>

#include <string>
#include <utility>

namespace os2::detail {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        reset(o.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The name of what `fd` holds, or of `name` in that directory, for calls that
// take names: the host reaches the very object the descriptor holds, whatever
// was renamed or swapped since. Meaningful while `fd` stays open.
inline std::string ThroughFd(int fd, const std::string& name = {}) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (!name.empty()) path += "/" + name;
    return path;
}

}  // namespace os2::detail
