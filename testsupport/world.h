// The temporary world every test, fuzz target and benchmark runs in: drives on
// fresh directories, a fresh objects directory, set in this process's
// environment so the os2 layer and every child see them, and removed again.
// A real service in it comes from service_process.h.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "os2/testhooks.h"

namespace zqtest {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits up to `limit` for `done()`; true when it came. The default is for
// things that will happen: it costs nothing when they do, and it holds on a
// slow, loaded machine.
template <class Pred>
bool WaitFor(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Which drives a world has: each letter of `letters` on a folder of its own
// (drive X on <root>/x), and with `hostRootAsZ` drive Z on the host's "/".
// Each letter of `notReady` is in the table but its folder is never made, like
// a drive without a medium.
struct Drives {
    std::string letters = "C";
    bool hostRootAsZ = true;
    std::string notReady = "";
};

// A fresh temporary directory holding the drives and "objects" (mode 0700).
// A world without drive letters and without Z leaves OS2_DRIVES as it is.
// Its end puts OS2_DRIVES and OS2_OBJECTS back as they were, so no later test
// of the process points into a removed directory.
class TempWorld {
public:
    explicit TempWorld(Drives drives = {}) : savedDrives_(Saved("OS2_DRIVES")), savedObjects_(Saved("OS2_OBJECTS")) {
        std::string tmpl = (fs::temp_directory_path() / "zqtest-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        root_ = tmpl;
        // Open to others like any new folder, so a test acting as another
        // user meets only the rights the layer itself sets.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::replace);
        fs::create_directories(root_ / "objects");
        fs::permissions(root_ / "objects", fs::perms::owner_all, fs::perm_options::replace);
        setenv("OS2_OBJECTS", (root_ / "objects").string().c_str(), 1);
        std::string table;
        for (char letter : drives.letters + drives.notReady) {
            if (drives.letters.find(letter) != std::string::npos) fs::create_directories(Drive(letter));
            table += (table.empty() ? "" : ",") + std::string(1, letter) + "=" + Drive(letter).string();
        }
        if (drives.hostRootAsZ) table += table.empty() ? "Z=/" : ",Z=/";
        if (!table.empty()) UseDrives(table);
    }
    ~TempWorld() {
        std::error_code ec;
        // A test may have taken the rights on the root away; removal needs them.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
        Restore("OS2_OBJECTS", savedObjects_);
        Restore("OS2_DRIVES", savedDrives_);
        os2::detail::ResetDrivesForTest();
    }
    TempWorld(const TempWorld&) = delete;
    TempWorld& operator=(const TempWorld&) = delete;

    // Sets OS2_DRIVES and makes the layer read it again on its next call.
    static void UseDrives(const std::string& table) {
        setenv("OS2_DRIVES", table.c_str(), 1);
        os2::detail::ResetDrivesForTest();
    }

    // The host folder of a drive of this world.
    fs::path Drive(char letter = 'C') const {
        return root_ / std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
    }
    fs::path Objects() const { return root_ / "objects"; }
    fs::path Root() const { return root_; }

private:
    static std::optional<std::string> Saved(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    std::optional<std::string> savedDrives_, savedObjects_;
    fs::path root_;
};

}  // namespace zqtest
