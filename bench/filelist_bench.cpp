// Time of one listing on a large directory: 1000 files (command files, batch
// files, programs and others) and 100 subdirectories, with the tables of 1000
// entries and the "*.CBE" pattern the submission dialog uses.
//
// Usage: filelist_bench [iterations]
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "W57931.h"
#include "world.h"

namespace fs = std::filesystem;

namespace {

struct Areas {
    std::uint16_t index = 0;
    char pattern[W57931_PATTERN_SIZE];
    std::uint16_t dirSize = 1000, fileSize = 1000;
    char driveLetter = ' ';
    char curPath[W57931_PATH_SIZE];
    std::uint16_t dirCount = 0, fileCount = 0;
    std::vector<char> dirTable = std::vector<char>(1000 * W57931_DIR_ENTRY_SIZE);
    std::vector<char> fileTable = std::vector<char>(1000 * W57931_FILE_ENTRY_SIZE);
    char serial[W57931_SERIAL_SIZE];
    std::uint16_t rc = 0;
};

void MakeTree(const fs::path& c) {
    const char* extensions[] = {".CMD", ".BAT", ".EXE", ".TXT"};
    for (int i = 0; i < 1000; ++i)
        std::ofstream(c / ("FILE" + std::to_string(i) + extensions[i % 4])) << "x";
    for (int i = 0; i < 100; ++i) fs::create_directory(c / ("DIR" + std::to_string(i)));
}

// The median time of a call; none when a call failed.
template <typename Prepare>
std::optional<double> MicrosPerCall(PFN_W57931 w57931, Areas& a, int iterations, Prepare prepare) {
    std::vector<double> times;
    for (int i = 0; i < iterations; ++i) {
        prepare(a);
        const auto start = std::chrono::steady_clock::now();
        w57931(&a.index, a.pattern, &a.dirSize, &a.fileSize, &a.driveLetter, a.curPath, &a.dirCount,
               &a.fileCount, a.dirTable.data(), a.fileTable.data(), a.serial, &a.rc);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (a.rc != 0) {
            std::fprintf(stderr, "call failed: rc %u\n", a.rc);
            return std::nullopt;
        }
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    // Removed with its tree on every way out of main.
    const zqtest::TempWorld world(zqtest::Drives{"CD", false});
    MakeTree(world.Drive('C'));
    if (::chdir(world.Drive('C').c_str()) != 0) return 1;

    void* lib = ::dlopen(ZQ_BIN_DIR "/libW57931.so", RTLD_NOW | RTLD_LOCAL);
    auto w57931 = lib ? reinterpret_cast<PFN_W57931>(::dlsym(lib, "W57931")) : nullptr;
    if (!w57931) {
        std::fprintf(stderr, "cannot load libW57931.so: %s\n", ::dlerror());
        return 1;
    }
    Areas a;
    std::memcpy(a.pattern, "*.CBE        ", sizeof a.pattern);
    const auto opening = MicrosPerCall(w57931, a, iterations, [](Areas& x) {
        x.index = 0;
        std::memset(x.curPath, ' ', sizeof x.curPath);
    });
    if (!opening) return 1;
    std::printf("files %u, directory entries %u\n", a.fileCount, a.dirCount);
    // The root's parent entry: a move, a query and both tables rebuilt.
    const auto byEntry = MicrosPerCall(w57931, a, iterations, [](Areas& x) {
        x.index = static_cast<std::uint16_t>(x.dirCount - 100);
    });
    if (!byEntry) return 1;
    std::printf("opening call:  %.0f us per call (median of %d)\n", *opening, iterations);
    std::printf("call by entry: %.0f us per call (median of %d)\n", *byEntry, iterations);

    ::dlclose(lib);
    if (::chdir("/") != 0) {}
    return 0;
}
