// The display check: no toolkit here, so a script's helper can use it.
#include "pm/pmdisplay.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Where the X server of a DISPLAY value listens: its local socket for
// ":N", "unix:N" and the like, else the TCP port 6000+N of the host.
bool CanReachX(const std::string& display) {
    const auto colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = display.substr(0, colon);
    const int number = std::atoi(display.c_str() + colon + 1);
    if (host.empty() || host == "unix" || host[0] == '/') {
        const std::string path = host.size() > 1 && host[0] == '/' ? host : "/tmp/.X11-unix/X" + std::to_string(number);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        // The abstract name first (as the X libraries try it), then the file.
        bool ok = false;
        for (bool abstract : {true, false}) {
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            const size_t at = abstract ? 1 : 0;
            if (path.size() + at >= sizeof a.sun_path) break;
            std::memcpy(a.sun_path + at, path.data(), path.size());
            const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), len) == 0) {
                ok = true;
                break;
            }
        }
        ::close(fd);
        return ok;
    }
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (::getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0) return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return ok;
}

}  // namespace

std::string PmNoDisplayReason() {
    const char* env = std::getenv("QT_QPA_PLATFORM");
    const std::string platform = env ? env : "";
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool hasX = x && *x, hasWayland = wayland && *wayland;
    auto xReason = [&]() -> std::string {
        if (!hasX) return "DISPLAY is not set";
        if (!CanReachX(x)) return std::string("cannot connect to ") + x;
        return "";
    };
    if (platform.empty()) {
        if (hasWayland && !hasX) return "";
        return xReason();
    }
    if (platform.rfind("xcb", 0) == 0) return xReason();
    if (platform.rfind("wayland", 0) == 0 && !hasWayland) {
        // A list such as "wayland;xcb" falls back to X.
        if (platform.find("xcb") != std::string::npos) return xReason();
        return "WAYLAND_DISPLAY is not set";
    }
    return "";
}

