// Redirections: >, >>, <, 2>, 2>&1, and the devices NUL and CON.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os2/links.h"
#include "paths.h"
#include "processor.h"

namespace cmd {

namespace {

// The file's standard handle as it stands before a line's redirections: what
// CON names on that line, as NUL names the null device.
int ConsoleCopy(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 10); }

}  // namespace

// Applies redirections to this process; with `saved`, the originals are
// kept there so the caller can put them back.
void Processor::ApplyRedirects(const std::vector<Redirect>& redirects, const Place& at, Saved* saved) {
    // CON is the standard handle as the line found it.
    bool console = false;
    for (const Redirect& r : redirects) console = console || (r.dupOf < 0 && DeviceName(r.target) == "CON");
    const UniqueFd conIn(console ? ConsoleCopy(0) : -1), conOut(console ? ConsoleCopy(1) : -1);
    for (const Redirect& r : redirects) {
        int fd;
        const std::string device = r.dupOf >= 0 ? "" : DeviceName(r.target);
        if (r.dupOf >= 0) {
            fd = dup(r.dupOf);
        } else if (device == "CON") {
            const int copy = r.fd == 0 ? conIn.get() : conOut.get();
            fd = copy >= 0 ? dup(copy) : -1;
            if (fd < 0) Fail(at, "cannot open " + r.target + ": " + std::strerror(errno));
        } else {
            std::string host;
            if (device == "NUL")
                host = "/dev/null";
            else if (const APIRET rc = ToHost(r.target, host); rc != NO_ERROR)
                Fail(at, "cannot open " + r.target + ": " + PathError(rc, r.target));
            // By the rule for every file the programs write: no link of
            // another user's is followed, and another user's FIFO or device
            // is refused rather than waited on or written.
            std::string refusal;
            fd = os2::OpenRedirection(host, r.flags, &refusal);
            if (fd < 0) Fail(at, "cannot open " + r.target + ": " + (refusal.empty() ? std::strerror(errno) : refusal));
        }
        if (fd < 0) Fail(at, std::string("cannot redirect: ") + std::strerror(errno));
        if (r.fd == 1 && r.dupOf < 0) outName_ = r.target;
        if (saved != nullptr) {
            const int copy = fcntl(r.fd, F_DUPFD_CLOEXEC, 10);
            saved->emplace_back(r.fd, copy);
            if (copy >= 0) held_.push_back(copy);
        }
        dup2(fd, r.fd);
        close(fd);
    }
}

void Processor::Restore(Saved& saved) {
    std::fflush(stdout);
    std::fflush(stderr);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        if (it->second >= 0) {
            dup2(it->second, it->first);
            Unhold(it->second);
            close(it->second);
        } else {
            close(it->first);
        }
    }
    saved.clear();
}

}  // namespace cmd
