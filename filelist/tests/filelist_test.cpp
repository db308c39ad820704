// The library loaded with dlopen and called through its exported name, as the
// monitor does, against temporary drives: A (configured, its directory
// missing, like a drive without a medium), C (the default drive) and D.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "W57931.h"
#include "os2.h"
#include "world.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

constexpr std::size_t kDir = W57931_DIR_ENTRY_SIZE;
constexpr std::size_t kFile = W57931_FILE_ENTRY_SIZE;
constexpr std::size_t kGuard = 16;  // bytes behind each table that must stay untouched
constexpr char kGuardByte = '#';

// Table entries as the library writes them.
std::string DriveEntry(char letter) { return "["s + letter + ":]" + std::string(12, ' '); }
const std::string kRoot = "..\\[ROOT]       ";
std::string ParentEntry(const std::string& name) {
    return "..\\" + name + std::string(13 - name.size(), ' ');
}
// A name field's first bytes: the name, its NUL and blanks, or the cut name.
std::string NameEntry(const std::string& name, std::size_t size) {
    if (name.size() >= size) return name.substr(0, size);
    return name + '\0' + std::string(size - name.size() - 1, ' ');
}
std::string DirEntry(const std::string& name) { return NameEntry(name, kDir); }
std::string FileEntry(const std::string& name) { return NameEntry(name, kFile); }

// The twelve areas of one browse, kept from call to call as the monitor keeps them.
struct Browse {
    std::uint16_t dirTblIndx = 0;
    char pattern[W57931_PATTERN_SIZE];
    std::uint16_t dirTblSize;
    std::uint16_t fileTblSize;
    char driveLetter = ' ';
    char curPath[W57931_PATH_SIZE];
    std::uint16_t dirTblCnt = 0xEEEE;
    std::uint16_t fileTblCnt = 0xEEEE;
    std::vector<char> dirTable;
    std::vector<char> fileTable;
    char volSerNo[W57931_SERIAL_SIZE];
    std::uint16_t rc = 0xEEEE;

    explicit Browse(std::uint16_t dirSize = 40, std::uint16_t fileSize = 40)
        : dirTblSize(dirSize), fileTblSize(fileSize),
          dirTable(dirSize * kDir + kGuard, kGuardByte), fileTable(fileSize * kFile + kGuard, kGuardByte) {
        SetPattern("");
        SetPath("");
        std::memset(volSerNo, kGuardByte, sizeof volSerNo);
    }
    void SetPattern(const std::string& p) {
        std::memset(pattern, ' ', sizeof pattern);
        std::memcpy(pattern, p.data(), std::min(p.size(), sizeof pattern));
    }
    void SetPath(const std::string& p) {
        std::memset(curPath, ' ', sizeof curPath);
        std::memcpy(curPath, p.data(), std::min(p.size(), sizeof curPath));
    }
    std::string Path() const { return std::string(curPath, strnlen(curPath, sizeof curPath)); }
    bool PathNulFilled() const {
        const std::size_t n = strnlen(curPath, sizeof curPath);
        return std::all_of(curPath + n, curPath + sizeof curPath, [](char c) { return c == '\0'; });
    }
    std::vector<std::string> Dirs() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < std::min<std::size_t>(dirTblCnt, dirTblSize); ++i)
            out.emplace_back(dirTable.data() + i * kDir, kDir);
        return out;
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < std::min<std::size_t>(fileTblCnt, fileTblSize); ++i)
            out.emplace_back(fileTable.data() + i * kFile, kFile);
        return out;
    }
    // Entries past the count are blanks, and nothing behind the tables was written.
    bool TablesClean() const {
        auto blanks = [](auto b, auto e) { return std::all_of(b, e, [](char c) { return c == ' '; }); };
        auto guard = [](auto b, auto e) { return std::all_of(b, e, [](char c) { return c == kGuardByte; }); };
        return blanks(dirTable.begin() + dirTblCnt * kDir, dirTable.end() - kGuard) &&
               blanks(fileTable.begin() + fileTblCnt * kFile, fileTable.end() - kGuard) &&
               guard(dirTable.end() - kGuard, dirTable.end()) && guard(fileTable.end() - kGuard, fileTable.end());
    }
    // Index (1-based) of a directory table entry.
    std::uint16_t IndexOf(const std::string& entry) const {
        const auto dirs = Dirs();
        auto it = std::find(dirs.begin(), dirs.end(), entry);
        EXPECT_NE(it, dirs.end()) << "no entry [" << entry << "]";
        return static_cast<std::uint16_t>(it - dirs.begin() + 1);
    }
};

// Everything a call may write, to show that a refused call wrote nothing.
struct Snapshot {
    std::string curPath, dirTable, fileTable, volSerNo;
    std::uint16_t dirTblCnt, fileTblCnt;
    explicit Snapshot(const Browse& b)
        : curPath(b.curPath, sizeof b.curPath), dirTable(b.dirTable.begin(), b.dirTable.end()),
          fileTable(b.fileTable.begin(), b.fileTable.end()), volSerNo(b.volSerNo, sizeof b.volSerNo),
          dirTblCnt(b.dirTblCnt), fileTblCnt(b.fileTblCnt) {}
    bool operator==(const Snapshot&) const = default;
};

std::string CurPathWithBlanksAsNul(const Browse& b) {
    std::string s(b.curPath, sizeof b.curPath);
    std::replace(s.begin(), s.end(), ' ', '\0');
    return s;
}

class FileList : public ::testing::Test {
protected:
    static inline std::optional<zqtest::TempWorld> world_;
    static inline void* handle_ = nullptr;
    static inline PFN_W57931 w57931_ = nullptr;

    static void SetUpTestSuite() {
        world_.emplace(zqtest::Drives{.letters = "CD", .hostRootAsZ = false, .notReady = "A"});
        // C is the default drive: it holds the working directory.
        ASSERT_EQ(::chdir(world_->Drive('C').c_str()), 0);
        handle_ = ::dlopen(ZQ_BIN_DIR "/libW57931.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << ::dlerror();
        w57931_ = reinterpret_cast<PFN_W57931>(::dlsym(handle_, "W57931"));
        ASSERT_NE(w57931_, nullptr);
    }
    static void TearDownTestSuite() {
        if (::chdir("/") != 0) {}
        if (handle_) ::dlclose(handle_);
        world_.reset();
    }

    // Each case starts on empty drives C and D, both at their root.
    void SetUp() override {
        ASSERT_NE(w57931_, nullptr);
        for (const char* d : {"c", "d"})
            for (const auto& e : fs::directory_iterator(Host(d))) fs::remove_all(e.path());
        for (const char* path : {"D:\\", "C:\\"}) {
            Browse b;
            b.SetPath(path);
            Call(b);
            ASSERT_EQ(b.rc, 0) << path;
        }
    }

    static fs::path Host(const std::string& relative) { return world_->Root() / relative; }
    static void MakeDirs(std::initializer_list<std::string> dirs) {
        for (const auto& d : dirs) fs::create_directories(Host(d));
    }
    static void MakeFiles(std::initializer_list<std::string> files) {
        for (const auto& f : files) std::ofstream(Host(f)) << "x";
    }

    static void Call(Browse& b) {
        w57931_(&b.dirTblIndx, b.pattern, &b.dirTblSize, &b.fileTblSize, &b.driveLetter, b.curPath,
                &b.dirTblCnt, &b.fileTblCnt, b.dirTable.data(), b.fileTable.data(), b.volSerNo, &b.rc);
    }
    static void Open(Browse& b) {
        b.dirTblIndx = 0;
        b.SetPath("");
        Call(b);
    }
    static void Choose(Browse& b, const std::string& entry) {
        b.dirTblIndx = b.IndexOf(entry);
        Call(b);
    }
    static void GoTo(Browse& b, const std::string& path) {
        b.dirTblIndx = 0;
        b.SetPath(path);
        Call(b);
    }
};

std::set<std::string> AsSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }
std::vector<std::string> Slice(const std::vector<std::string>& v, std::size_t from, std::size_t to) {
    return {v.begin() + std::min(from, v.size()), v.begin() + std::min(to, v.size())};
}

TEST_F(FileList, OpeningCallListsTheDefaultDriveRoot) {
    MakeDirs({"c/JOBS", "c/TOOLS", "c/.hidden"});
    MakeFiles({"c/RUN.CMD", "c/notes.txt", "c/.profile", "c/JOBS/IN.CMD"});
    // An empty pattern, blanks or NULs, lists every file.
    for (const std::string& pattern : {std::string(13, ' '), std::string(13, '\0')}) {
        Browse b;
        std::memcpy(b.pattern, pattern.data(), sizeof b.pattern);
        Open(b);
        ASSERT_EQ(b.rc, 0);
        EXPECT_EQ(b.Path(), "C:\\");
        EXPECT_TRUE(b.PathNulFilled());
        const auto dirs = b.Dirs();
        ASSERT_EQ(dirs.size(), 6u);
        EXPECT_EQ(Slice(dirs, 0, 4),
                  (std::vector<std::string>{DriveEntry('A'), DriveEntry('C'), DriveEntry('D'), kRoot}));
        EXPECT_EQ(AsSet(Slice(dirs, 4, 6)), (std::set<std::string>{DirEntry("JOBS"), DirEntry("TOOLS")}));
        EXPECT_EQ(AsSet(b.Files()), (std::set<std::string>{FileEntry("RUN.CMD"), FileEntry("notes.txt")}));
        EXPECT_TRUE(b.TablesClean());
        // The serial of the default drive: eight upper-case hexadecimal digits.
        const std::string serial(b.volSerNo, sizeof b.volSerNo);
        EXPECT_EQ(serial.find_first_not_of("0123456789ABCDEF"), std::string::npos) << serial;
    }
}

TEST_F(FileList, CbeListsCommandFilesThenBatchFilesThenPrograms) {
    MakeFiles({"c/B.EXE", "c/A.BAT", "c/C.CMD", "c/d.cmd", "c/E.BAT", "c/F.EXE", "c/G.TXT", "c/NOTE.CBE"});
    Browse b;
    b.SetPattern("*.CBE");
    Open(b);
    ASSERT_EQ(b.rc, 0);
    const auto files = b.Files();
    ASSERT_EQ(files.size(), 6u);
    EXPECT_EQ(AsSet(Slice(files, 0, 2)), (std::set<std::string>{FileEntry("C.CMD"), FileEntry("d.cmd")}));
    EXPECT_EQ(AsSet(Slice(files, 2, 4)), (std::set<std::string>{FileEntry("A.BAT"), FileEntry("E.BAT")}));
    EXPECT_EQ(AsSet(Slice(files, 4, 6)), (std::set<std::string>{FileEntry("B.EXE"), FileEntry("F.EXE")}));
    EXPECT_TRUE(b.TablesClean());

    // In lower case the letters are an ordinary pattern.
    b.SetPattern("*.cbe");
    Open(b);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Files(), std::vector<std::string>{FileEntry("NOTE.CBE")});

    // A table filled by the command files holds nothing else.
    Browse one(40, 1);
    one.SetPattern("*.CBE");
    Open(one);
    ASSERT_EQ(one.rc, 0);
    ASSERT_EQ(one.fileTblCnt, 1);
    EXPECT_TRUE(one.Files()[0] == FileEntry("C.CMD") || one.Files()[0] == FileEntry("d.cmd"));
    EXPECT_TRUE(one.TablesClean());
}

TEST_F(FileList, PatternMatchingNothingGivesAnEmptyTable) {
    MakeFiles({"c/RUN.CMD"});
    Browse b;
    std::memset(b.fileTable.data(), 'x', b.fileTblSize * kFile);  // left over from an earlier listing
    b.fileTblCnt = 7;
    b.SetPattern("*.XYZ");
    Open(b);
    EXPECT_EQ(b.rc, 0);
    EXPECT_EQ(b.fileTblCnt, 0);
    EXPECT_TRUE(b.TablesClean());
}

TEST_F(FileList, VolumeSerialFollowsDriveLetter) {
    Browse def;
    Open(def);
    ASSERT_EQ(def.rc, 0);
    const std::string defaultSerial(def.volSerNo, sizeof def.volSerNo);
    struct Case {
        char letter;
        std::string serial;  // "" for eight hexadecimal digits
    };
    for (const Case& c : std::vector<Case>{
             {' ', defaultSerial},
             {'C', defaultSerial},
             {'D', ""},
             {'\0', "0       "},
             {'c', "0       "},          // only upper-case letters are drives
             {'A', "########"},          // no medium: left as passed, and the call succeeds
             {'Q', "########"},          // not configured
         }) {
        Browse b;
        b.driveLetter = c.letter;
        Open(b);
        EXPECT_EQ(b.rc, 0) << int(c.letter);
        EXPECT_EQ(b.Path(), "C:\\");
        const std::string serial(b.volSerNo, sizeof b.volSerNo);
        if (c.serial.empty())
            EXPECT_EQ(serial.find_first_not_of("0123456789ABCDEF"), std::string::npos) << serial;
        else
            EXPECT_EQ(serial, c.serial) << int(c.letter);
    }
}

TEST_F(FileList, DriveWithoutMediumAnswersNotReadyAndTouchesNothing) {
    MakeDirs({"c/JOBS"});
    MakeFiles({"c/RUN.CMD"});
    Browse b;
    b.SetPattern("*.CBE");
    Open(b);
    ASSERT_EQ(b.rc, 0);
    const Snapshot before(b);
    Choose(b, DriveEntry('A'));
    EXPECT_EQ(b.rc, 21);
    EXPECT_TRUE(Snapshot(b) == before);

    // Typed as a path naming only that drive: the same.
    b.dirTblIndx = 0;
    b.SetPath("A:");
    const Snapshot typed(b);
    Call(b);
    EXPECT_EQ(b.rc, 21);
    EXPECT_EQ(b.dirTblCnt, before.dirTblCnt);
    EXPECT_EQ(b.fileTblCnt, before.fileTblCnt);
    EXPECT_EQ(std::string(b.dirTable.begin(), b.dirTable.end()), before.dirTable);
    EXPECT_EQ(std::string(b.fileTable.begin(), b.fileTable.end()), before.fileTable);
    EXPECT_EQ(std::string(b.curPath, sizeof b.curPath), CurPathWithBlanksAsNul(b));
    EXPECT_EQ(b.Path(), "A:");
}

TEST_F(FileList, NoMoveCallsRebuildOnlyTheFileTable) {
    MakeDirs({"c/JOBS"});
    MakeFiles({"c/RUN.CMD", "c/X.TXT", "c/JOBS/IN.CMD"});
    Browse b;
    b.SetPattern("*.CMD");
    Open(b);
    ASSERT_EQ(b.rc, 0);
    const std::string dirTable(b.dirTable.begin(), b.dirTable.end());
    const std::uint16_t dirCount = b.dirTblCnt;
    const std::string serial(b.volSerNo, sizeof b.volSerNo);

    // The entry of the drive the listing is on.
    b.SetPattern("*.TXT");
    Choose(b, DriveEntry('C'));
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Path(), "C:\\");
    EXPECT_EQ(b.Files(), std::vector<std::string>{FileEntry("X.TXT")});
    EXPECT_EQ(std::string(b.dirTable.begin(), b.dirTable.end()), dirTable);
    EXPECT_EQ(b.dirTblCnt, dirCount);
    EXPECT_EQ(std::string(b.volSerNo, sizeof b.volSerNo), serial);

    // The last drive alone, typed: lists that drive's root without moving.
    Choose(b, DirEntry("JOBS"));
    ASSERT_EQ(b.rc, 0);
    ASSERT_EQ(b.Path(), "C:\\JOBS");
    const std::string jobsTable(b.dirTable.begin(), b.dirTable.end());
    b.SetPattern("*.CMD");
    GoTo(b, "C:");
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Path(), "C:");
    EXPECT_EQ(b.Files(), std::vector<std::string>{FileEntry("RUN.CMD")});
    EXPECT_EQ(std::string(b.dirTable.begin(), b.dirTable.end()), jobsTable);
    // The directory did not move.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), Host("c/JOBS")));
}

TEST_F(FileList, CallByPathToAnotherDriveKeepsTheTypedText) {
    MakeDirs({"c/JOBS", "d/WORK/OLD"});
    MakeFiles({"d/WORK/J.CMD", "d/WORK/K.BAT", "d/WORK/L.TXT"});
    Browse b;
    b.SetPattern("*.CBE");
    Open(b);
    ASSERT_EQ(b.rc, 0);
    Choose(b, DirEntry("JOBS"));
    ASSERT_EQ(b.rc, 0);

    GoTo(b, "D:\\work");  // typed in lower case: found, and kept as typed
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Path(), "D:\\work");
    EXPECT_TRUE(b.PathNulFilled());
    EXPECT_EQ(b.Files(), (std::vector<std::string>{FileEntry("J.CMD"), FileEntry("K.BAT")}));
    EXPECT_EQ(b.Dirs(), (std::vector<std::string>{DriveEntry('A'), DriveEntry('C'), DriveEntry('D'), kRoot,
                                                  DirEntry("OLD")}));
    EXPECT_TRUE(b.TablesClean());
    // The default drive's directory stayed where it was.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), Host("c/JOBS")));

    // Back on C, the entry of D returns to D's current directory, in its spelling on disk.
    GoTo(b, "C:\\");
    ASSERT_EQ(b.rc, 0);
    Choose(b, DriveEntry('D'));
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Path(), "D:\\WORK");
    EXPECT_TRUE(fs::equivalent(fs::current_path(), Host("c")));

    // A path typed with a blank ends at it.
    GoTo(b, "D:\\WORK\\OLD ignored");
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Path(), "D:\\WORK\\OLD");

    // A path that does not exist: its code, the tried path, tables untouched.
    const Snapshot before(b);
    GoTo(b, "D:\\NOPE");
    EXPECT_EQ(b.rc, 3);
    EXPECT_EQ(b.Path(), "D:\\NOPE");
    EXPECT_EQ(b.dirTblCnt, before.dirTblCnt);
    EXPECT_EQ(std::string(b.dirTable.begin(), b.dirTable.end()), before.dirTable);
}

TEST_F(FileList, ParentEntriesAtOneAndTwoLevels) {
    MakeDirs({"c/NAME/SUB/A.B", "c/ABCDEFGHIJKLMNOPQ/DEEP"});
    Browse b;
    Open(b);
    ASSERT_EQ(b.rc, 0);
    // At a root the parent entry leads to the root itself.
    Choose(b, kRoot);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Path(), "C:\\");

    Choose(b, DirEntry("NAME"));
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Path(), "C:\\NAME");
    EXPECT_EQ(b.Dirs()[3], kRoot);
    Choose(b, DirEntry("SUB"));
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Path(), "C:\\NAME\\SUB");
    EXPECT_EQ(b.Dirs()[3], ParentEntry("NAME"));
    Choose(b, DirEntry("A.B"));
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Path(), "C:\\NAME\\SUB\\A.B");
    EXPECT_EQ(b.Dirs()[3], ParentEntry("SUB"));

    Choose(b, ParentEntry("SUB"));
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Path(), "C:\\NAME\\SUB");
    Choose(b, ParentEntry("NAME"));
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Path(), "C:\\NAME");
    Choose(b, kRoot);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Path(), "C:\\");

    // The parent's name is cut after 13 characters.
    GoTo(b, "C:\\ABCDEFGHIJKLMNOPQ\\DEEP");
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Dirs()[3], ParentEntry("ABCDEFGHIJKLM"));
    EXPECT_TRUE(b.TablesClean());
    Choose(b, ParentEntry("ABCDEFGHIJKLM"));
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Path(), "C:\\ABCDEFGHIJKLMNOPQ");
}

// A path typed with '/' between its names has the same parents as with '\\'.
TEST_F(FileList, TypedSlashesSeparateNamesToo) {
    MakeDirs({"c/WORK/SUB"});
    Browse b;
    Open(b);
    ASSERT_EQ(b.rc, 0);
    GoTo(b, "C:/WORK/SUB");
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Dirs()[3], ParentEntry("WORK"));
    Choose(b, ParentEntry("WORK"));
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Path(), "C:\\WORK");  // read back from the current directory
}

TEST_F(FileList, LongDirectoryNameIsListedCutAndCannotBeEntered) {
    MakeDirs({"c/VERYLONGDIRECTORYNAME"});
    Browse b;
    Open(b);
    ASSERT_EQ(b.rc, 0);
    ASSERT_EQ(b.Dirs().back(), "VERYLONGDIRECTOR");  // 16 bytes, no NUL
    const Snapshot before(b);
    Choose(b, "VERYLONGDIRECTOR");
    EXPECT_EQ(b.rc, 3);
    EXPECT_TRUE(Snapshot(b) == before);
    EXPECT_TRUE(fs::equivalent(fs::current_path(), Host("c")));
}

TEST_F(FileList, SmallTablesHoldWhatFitsAndNothingMore) {
    MakeDirs({"c/JOBS", "c/TOOLS"});
    MakeFiles({"c/RUN.CMD", "c/X.TXT"});
    struct Case {
        std::uint16_t dirSize, fileSize;
        std::vector<std::string> dirsPrefix;
        std::uint16_t dirCount, fileCount;
    };
    for (const Case& c : std::vector<Case>{
             {2, 1, {DriveEntry('A'), DriveEntry('C')}, 2, 1},        // fewer places than drives
             {3, 2, {DriveEntry('A'), DriveEntry('C'), DriveEntry('D')}, 3, 2},
             {4, 2, {DriveEntry('A'), DriveEntry('C'), DriveEntry('D'), kRoot}, 4, 2},
             {5, 2, {DriveEntry('A'), DriveEntry('C'), DriveEntry('D'), kRoot}, 5, 2},
             {0, 0, {}, 0, 0},
         }) {
        Browse b(c.dirSize, c.fileSize);
        Open(b);
        ASSERT_EQ(b.rc, 0) << c.dirSize;
        EXPECT_EQ(b.dirTblCnt, c.dirCount) << c.dirSize;
        EXPECT_EQ(b.fileTblCnt, c.fileCount) << c.fileSize;
        EXPECT_EQ(Slice(b.Dirs(), 0, c.dirsPrefix.size()), c.dirsPrefix) << c.dirSize;
        EXPECT_TRUE(b.TablesClean()) << c.dirSize;
    }
}

TEST_F(FileList, TablesAbove1024EntriesAreUsedUpTo1024) {
    for (int i = 0; i < 1030; ++i) std::ofstream(Host("c/F" + std::to_string(i) + ".TXT")) << "";
    Browse b(10, 2000);
    Open(b);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.fileTblCnt, 1024);
    // Entries past 1024 are the caller's, untouched.
    EXPECT_TRUE(std::all_of(b.fileTable.begin() + 1024 * kFile, b.fileTable.end(),
                            [](char c) { return c == kGuardByte; }));
}

TEST_F(FileList, MalformedCallsAreRefused) {
    MakeDirs({"c/JOBS"});
    Browse b;
    Open(b);
    ASSERT_EQ(b.rc, 0);

    // A lower-case drive letter that is not the last drive.
    b.dirTblIndx = 0;
    b.SetPath("e:\\x");
    Snapshot before(b);
    Call(b);
    EXPECT_EQ(b.rc, 97);
    EXPECT_EQ(std::string(b.curPath, sizeof b.curPath), CurPathWithBlanksAsNul(b));
    EXPECT_EQ(std::string(b.dirTable.begin(), b.dirTable.end()), before.dirTable);
    EXPECT_EQ(b.dirTblCnt, before.dirTblCnt);

    // A blank entry, and a drive entry whose letter is not a drive.
    b.SetPath("C:\\");
    for (const auto& [entry, code] : std::vector<std::pair<std::string, int>>{
             {std::string(16, ' '), 98}, {"[c:]" + std::string(12, ' '), 99}}) {
        std::memcpy(b.dirTable.data() + 5 * kDir, entry.data(), kDir);
        b.dirTblIndx = 6;
        before = Snapshot(b);
        Call(b);
        EXPECT_EQ(b.rc, code);
        EXPECT_EQ(std::string(b.dirTable.begin(), b.dirTable.end()), before.dirTable);
        EXPECT_EQ(b.Path(), "C:\\");
    }

    // An entry beyond the table, and a path without an end: nothing touched, not even CurPath's blanks.
    b.dirTblIndx = b.dirTblSize + 1;
    before = Snapshot(b);
    Call(b);
    EXPECT_EQ(b.rc, 87);  // invalid parameter
    EXPECT_TRUE(Snapshot(b) == before);

    b.dirTblIndx = 0;
    std::memset(b.curPath, 'X', sizeof b.curPath);
    before = Snapshot(b);
    Call(b);
    EXPECT_EQ(b.rc, 206);  // file name exceeds range
    EXPECT_TRUE(Snapshot(b) == before);
}

TEST_F(FileList, OverlongSearchIsRefused) {
    // C:\<127>\<127> is 258 characters: the path fits, its search text does not.
    const std::string a(127, 'A'), z(127, 'Z');
    MakeDirs({"c/" + a + "/" + z});
    Browse b;
    Open(b);
    ASSERT_EQ(b.rc, 0);
    const Snapshot listed(b);
    GoTo(b, "C:\\" + a + "\\" + z);
    EXPECT_EQ(b.rc, 206);  // file name exceeds range
    EXPECT_EQ(b.dirTblCnt, listed.dirTblCnt);
    EXPECT_EQ(b.fileTblCnt, listed.fileTblCnt);
    EXPECT_EQ(std::string(b.dirTable.begin(), b.dirTable.end()), listed.dirTable);

    // One level up it fits and lists the deeper directory, cut to 16 bytes.
    GoTo(b, "C:\\" + a);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.Dirs().back(), z.substr(0, 16));
}

TEST_F(FileList, RelativePathHasNoParentToGoTo) {
    MakeDirs({"c/JOBS/SUB"});
    Browse b;
    Open(b);
    ASSERT_EQ(b.rc, 0);
    GoTo(b, "JOBS");  // relative to C's current directory, kept as typed
    EXPECT_EQ(b.Path(), "JOBS");
    EXPECT_TRUE(fs::equivalent(fs::current_path(), Host("c/JOBS")));
    // The searches name the typed path again, relative to where it led: they
    // find no such directory and say so. Without a backslash the parent entry
    // is the root one.
    EXPECT_EQ(b.rc, 3);  // path not found
    ASSERT_EQ(b.dirTblCnt, 4);
    EXPECT_EQ(b.Dirs()[3], kRoot);

    // A named parent entry chosen there has no parent to go to.
    std::memcpy(b.dirTable.data() + 3 * kDir, ParentEntry("X").data(), kDir);
    const Snapshot before(b);
    b.dirTblIndx = 4;
    Call(b);
    EXPECT_EQ(b.rc, 3);  // path not found
    EXPECT_TRUE(Snapshot(b) == before);
    EXPECT_TRUE(fs::equivalent(fs::current_path(), Host("c/JOBS")));
}

TEST_F(FileList, OnlyTheEntryPointIsExported) {
    EXPECT_NE(::dlsym(handle_, "W57931"), nullptr);
    // The library's own copy of the text utilities stays inside it.
    EXPECT_EQ(::dlsym(handle_, "W57607_ultoa"), nullptr);
    // The control-program layer is the process's one, not a copy inside the library.
    void* setDir = ::dlsym(handle_, "_Z16DosSetCurrentDirPKc");
    ASSERT_NE(setDir, nullptr);
    EXPECT_EQ(setDir, reinterpret_cast<void*>(&DosSetCurrentDir));
}

// The caller's own calls see the drives' current directories where the
// listings left them: one table for the process.
TEST_F(FileList, CallerSeesTheCurrentDirectoriesListingsMoved) {
    MakeDirs({"c/JOBS", "d/WORK"});
    Browse b;
    Open(b);
    Choose(b, DirEntry("JOBS"));
    ASSERT_EQ(b.rc, 0);
    GoTo(b, "D:\\WORK");
    ASSERT_EQ(b.rc, 0);
    auto currentDir = [](ULONG disk) {
        BYTE buf[260] = {};
        ULONG len = sizeof buf;
        EXPECT_EQ(DosQueryCurrentDir(disk, buf, &len), 0u);
        return std::string(reinterpret_cast<char*>(buf));
    };
    EXPECT_EQ(currentDir(3), "JOBS");
    EXPECT_EQ(currentDir(4), "WORK");
    ULONG disk = 0, map = 0;
    ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), 0u);
    EXPECT_EQ(disk, 3u);
}

}  // namespace
