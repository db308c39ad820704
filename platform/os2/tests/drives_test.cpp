// Drives, path mapping, current directories and volume information.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "os2/drives.h"

namespace {

// Checks how drive letters, OS/2 paths and current directories turn into host paths and back, and
// what is reported for volumes and failures. Tests start from a small tree on drives C and D,
// where DATA and Data stand side by side so that the choice between spellings shows. A test that
// needs other drives calls UseDrives; one that moves the host working directory to choose the
// starting drive does so before the table is reset, since the default drive is worked out from
// that directory. The last test runs the same mapping through a separate command line program.
class DrivesTest : public DriveFixture {
protected:
    void SetUp() override {
        // Must come first: Write and MakeDir build on root_, which the base fixture sets here.
        DriveFixture::SetUp();
        Write("c/Jobs/Backup.CMD", "x");
        MakeDir("c/DATA");
        MakeDir("c/Data");
        MakeDir("d/work/sub");
    }
    // Disk numbers count from 1 for A, so 3 is C and 4 is D; 0 asks for the default drive. The
    // text has neither drive nor leading backslash, and is empty at a drive's root.
    std::string CurrentDir(ULONG disk) {
        char buf[260];
        ULONG cb = sizeof buf;
        // EXPECT rather than ASSERT, because gtest's fatal checks can only be used in functions
        // returning void.
        EXPECT_EQ(DosQueryCurrentDir(disk, reinterpret_cast<PBYTE>(buf), &cb), NO_ERROR);
        return buf;
    }
    std::string HostCwd() { return std::filesystem::current_path().string(); }
};

TEST_F(DrivesTest, MapsPathsByDriveAndCase) {
    struct Case {
        const char* os2;
        // Owns its text, as Host returns a temporary that a plain pointer would outlive.
        std::string host;
    } cases[] = {
        {"C:\\", Host("c")},
        {"C:", Host("c")},
        {"C:\\jobs\\BACKUP.cmd", Host("c/Jobs/Backup.CMD")},
        {"c:/Jobs/backup.CMD", Host("c/Jobs/Backup.CMD")},
        {"C:\\DATA\\x", Host("c/DATA/x")},  // the exact spelling wins
        {"C:\\Data\\x", Host("c/Data/x")},
        {"C:\\data\\x", Host("c/DATA/x")},  // otherwise the lowest spelling, whatever the order
        {"C:\\Jobs\\New.Txt", Host("c/Jobs/New.Txt")},  // a new name keeps its case
        {"C:\\Missing\\Sub\\f", Host("c/Missing/Sub/f")},
        {"C:\\Jobs\\..\\jobs\\.\\Backup.cmd", Host("c/Jobs/Backup.CMD")},
        {"C:\\..\\..\\x", Host("c/x")},  // ".." stops at the root
        {"C:\\\\Jobs\\\\", Host("c/Jobs")},
        {"D:\\WORK\\Sub", Host("d/work/sub")},
        {"\\jobs", Host("c/Jobs")},  // root of the default drive
        {"jobs\\backup.cmd", Host("c/Jobs/Backup.CMD")},
        {"/etc/passwd", "/etc/passwd"},  // host paths pass as they are
        {"/no/SUCH/../dir", "/no/SUCH/../dir"},
    };
    for (const auto& c : cases) {
        std::string host;
        EXPECT_EQ(os2::MapPath(c.os2, host), NO_ERROR) << c.os2;
        EXPECT_EQ(host, c.host) << c.os2;
        EXPECT_EQ(os2::HostPath(c.os2), c.host) << c.os2;
    }
}

TEST_F(DrivesTest, RefusesUnknownDrivesMissingDirectoriesAndLongNames) {
    // E is in the table but its directory was never made, which must be told apart from Q, a
    // letter with no entry at all.
    UseDrives("C=" + Host("c") + ";E=" + Host("gone"));
    struct Case {
        // A string with its own length, since one case holds a NUL in its middle that a C string
        // would end at.
        std::string os2;
        APIRET rc;
    } cases[] = {
        {"Q:\\x", ERROR_INVALID_DRIVE},
        {"E:\\x", ERROR_NOT_READY},
        {"C:\\" + std::string(300, 'a'), ERROR_FILENAME_EXCED_RANGE},
        {std::string("C:\\a\0b", 6), ERROR_INVALID_NAME},
        {"/" + std::string(5000, 'a'), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto& c : cases) {
        // A marker value, to show that a refused path leaves the output as it was.
        std::string host = "untouched";
        EXPECT_EQ(os2::MapPath(c.os2, host), c.rc) << c.os2.substr(0, 20);
        EXPECT_EQ(host, "untouched");
        EXPECT_EQ(os2::HostPath(c.os2), "");
    }
}

TEST_F(DrivesTest, HostPathsReadBackByTheLongestDrive) {
    MakeDir("c/nested");
    // The drives nest on purpose: c/nested/f lies under Z, C and N alike, and N wins as the
    // deepest.
    UseDrives("C=" + Host("c") + ",N=" + Host("c/nested") + ",Z=/");
    EXPECT_EQ(os2::Os2Path(Host("c/Jobs/Backup.CMD")), "C:\\Jobs\\Backup.CMD");
    EXPECT_EQ(os2::Os2Path(Host("c")), "C:\\");
    EXPECT_EQ(os2::Os2Path(Host("c/nested/f")), "N:\\f");
    EXPECT_EQ(os2::Os2Path(Host("c/nested2")), "C:\\nested2");  // a prefix, not a parent
    EXPECT_EQ(os2::Os2Path(Host("c/./Jobs/../x")), "C:\\x");
    EXPECT_EQ(os2::Os2Path("/etc/passwd"), "Z:\\etc\\passwd");
    EXPECT_EQ(os2::Os2Path("relative/x"), "");
    UseDrives("C=" + Host("c"));
    EXPECT_EQ(os2::Os2Path("/etc/passwd"), "");
}

TEST_F(DrivesTest, DriveTableFollowsTheVariable) {
    // Mixes what the parser must accept (blanks, a small letter, a trailing slash, either
    // separator) with two entries it must drop: one without "=", one whose directory is not
    // absolute.
    UseDrives(" c=" + Host("c") + "/ ; D=" + Host("d") + ",bogus,X=relative");
    EXPECT_EQ(os2::DriveDirectory('C'), Host("c"));
    EXPECT_EQ(os2::DriveDirectory('d'), Host("d"));
    EXPECT_EQ(os2::DriveDirectory('X'), "");
    // Bit 0 stands for A, so C is bit 2 and D bit 3, giving 12.
    EXPECT_EQ(os2::DriveMap(), (1u << 2) | (1u << 3));
    ULONG disk = 0, map = 0;
    EXPECT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
    EXPECT_EQ(map, (1u << 2) | (1u << 3));
}

TEST_F(DrivesTest, UnsetVariableGivesDataHomeAndRoot) {
    ::unsetenv("OS2_DRIVES");
    ::setenv("XDG_DATA_HOME", Host("xdg").c_str(), 1);
    // The environment was changed directly here, not through UseDrives, so the table has to be
    // reset by hand.
    os2::detail::ResetDrivesForTest();
    EXPECT_EQ(os2::DriveDirectory('C'), Host("xdg/os2/c"));
    // The test never makes this directory; the layer does.
    EXPECT_TRUE(std::filesystem::is_directory(Host("xdg/os2/c")));
    EXPECT_EQ(os2::DriveDirectory('Z'), "/");
    EXPECT_EQ(os2::DriveMap(), (1u << 2) | (1u << 25));
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(DrivesTest, StartsOnTheDriveHoldingTheHostDirectory) {
    // The drive is named through a link; the host reports the working
    // directory with links resolved, and it must still be found.
    std::filesystem::create_directory_symlink(Host("d"), Host("link"));
    std::filesystem::current_path(Host("d/work/sub"));
    UseDrives("C=" + Host("c") + ",L=" + Host("link"));
    ULONG disk = 0, map = 0;
    ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
    // L is the twelfth letter, so 12 is expected.
    EXPECT_EQ(disk, ULONG('L' - 'A' + 1));
    EXPECT_EQ(CurrentDir(0), "work\\sub");
    EXPECT_EQ(CurrentDir(3), "");  // other drives start at their root
    // The result keeps the drive's directory as the table spells it, through the link, not the
    // resolved d.
    EXPECT_EQ(os2::HostPath("x.cmd"), Host("link/work/sub/x.cmd"));
}

TEST_F(DrivesTest, OutsideEveryDriveTheDefaultIsCAtItsRoot) {
    std::filesystem::current_path(Host("objects"));
    os2::detail::ResetDrivesForTest();
    ULONG disk = 0, map = 0;
    ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
    EXPECT_EQ(disk, 3u);
    EXPECT_EQ(CurrentDir(0), "");
}

TEST_F(DrivesTest, EachDriveKeepsItsOwnCurrentDirectory) {
    std::filesystem::current_path(Host("c"));
    os2::detail::ResetDrivesForTest();
    ASSERT_EQ(DosSetCurrentDir("C:\\jobs"), NO_ERROR);
    EXPECT_EQ(CurrentDir(3), "Jobs");  // the name as it stands on disk
    EXPECT_EQ(HostCwd(), Host("c/Jobs"));  // the default drive moves the host too

    ASSERT_EQ(DosSetCurrentDir("D:\\WORK"), NO_ERROR);
    EXPECT_EQ(CurrentDir(4), "work");
    EXPECT_EQ(CurrentDir(0), "Jobs");
    EXPECT_EQ(HostCwd(), Host("c/Jobs"));  // another drive leaves it alone
    EXPECT_EQ(os2::HostPath("D:sub\\f"), Host("d/work/sub/f"));
    EXPECT_EQ(os2::HostPath("backup.cmd"), Host("c/Jobs/Backup.CMD"));

    // Taken from D's own current directory, work, although C is the default drive.
    ASSERT_EQ(DosSetCurrentDir("D:sub"), NO_ERROR);  // drive-relative
    EXPECT_EQ(CurrentDir(4), "work\\sub");
    // Without a drive this acts on the default one, so C goes from Jobs to its root and D stays
    // put.
    ASSERT_EQ(DosSetCurrentDir(".."), NO_ERROR);
    EXPECT_EQ(CurrentDir(3), "");
    EXPECT_EQ(HostCwd(), Host("c"));

    ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
    ULONG disk = 0, map = 0;
    ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
    EXPECT_EQ(disk, 4u);
    // The host moves to the directory D remembered, not to D's root.
    EXPECT_EQ(HostCwd(), Host("d/work/sub"));
    EXPECT_EQ(os2::HostPath("\\x"), Host("d/x"));

    ASSERT_EQ(DosSetCurrentDir(Host("c/Jobs").c_str()), NO_ERROR);  // a host path names its drive
    EXPECT_EQ(CurrentDir(3), "Jobs");
    EXPECT_EQ(HostCwd(), Host("d/work/sub"));
}

TEST_F(DrivesTest, CurrentDirectoryErrors) {
    UseDrives("C=" + Host("c") + ",D=" + Host("d") + ",E=" + Host("gone"));
    struct Case {
        const char* dir;
        APIRET rc;
    } cases[] = {
        {"C:\\nowhere", ERROR_PATH_NOT_FOUND},
        {"C:\\Jobs\\Backup.CMD", ERROR_PATH_NOT_FOUND},  // a file
        {"Q:\\", ERROR_INVALID_DRIVE},
        {"E:\\", ERROR_NOT_READY},
        {"/definitely/not/on/a/drive", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) EXPECT_EQ(DosSetCurrentDir(c.dir), c.rc) << c.dir;
    // None of the refused changes may have moved C from its root.
    EXPECT_EQ(CurrentDir(3), "");

    EXPECT_EQ(DosSetDefaultDisk(17), ERROR_INVALID_DRIVE);
    // 0 means the default drive in queries, but cannot be chosen as one.
    EXPECT_EQ(DosSetDefaultDisk(0), ERROR_INVALID_DRIVE);
    EXPECT_EQ(DosSetDefaultDisk(5), ERROR_NOT_READY);
    BYTE buf[8];
    ULONG cb = sizeof buf;
    EXPECT_EQ(DosQueryCurrentDir(17, buf, &cb), ERROR_INVALID_DRIVE);
    EXPECT_EQ(DosQueryCurrentDir(5, buf, &cb), ERROR_NOT_READY);
    EXPECT_EQ(DosQueryCurrentDir(30, buf, &cb), ERROR_INVALID_DRIVE);
}

TEST_F(DrivesTest, QueryCurrentDirWritesOnlyTheTextAndTellsTheSizeNeeded) {
    ASSERT_EQ(DosSetCurrentDir("D:\\work\\sub"), NO_ERROR);
    char buf[260];
    std::memset(buf, ' ', sizeof buf);
    ULONG cb = 5;
    EXPECT_EQ(DosQueryCurrentDir(4, reinterpret_cast<PBYTE>(buf), &cb), ERROR_BUFFER_OVERFLOW);
    // "work\sub" has 8 characters and the ending NUL makes 9; the size comes back even though
    // nothing is written.
    EXPECT_EQ(cb, 9u);
    EXPECT_EQ(buf[0], ' ');
    cb = 9;
    ASSERT_EQ(DosQueryCurrentDir(4, reinterpret_cast<PBYTE>(buf), &cb), NO_ERROR);
    EXPECT_STREQ(buf, "work\\sub");
    EXPECT_EQ(buf[9], ' ');
}

TEST_F(DrivesTest, MovingTheDefaultDriveToAVanishedDirectoryFallsBackToItsRoot) {
    ASSERT_EQ(DosSetCurrentDir("D:\\work\\sub"), NO_ERROR);
    // Removed behind the layer's back, so the directory remembered for D no longer exists when D
    // becomes the default.
    std::filesystem::remove_all(Host("d/work"));
    ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
    EXPECT_EQ(CurrentDir(4), "");
    EXPECT_EQ(HostCwd(), Host("d"));
}

TEST_F(DrivesTest, VolumeInformation) {
    MakeDir("averyLongDirectoryName");
    UseDrives("C=" + Host("c") + ",D=" + Host("averyLongDirectoryName") + ",E=" + Host("gone"));
    unsigned char buf[20];
    std::memset(buf, 0xAA, sizeof buf);
    // 17 bytes are just enough; 16 are refused further down.
    ASSERT_EQ(DosQueryFSInfo(4, FSIL_VOLSER, buf, 17), NO_ERROR);
    FSINFO d;
    std::memcpy(&d, buf, sizeof d);
    // The label is the last name of the drive's directory in capitals, cut to 11 characters.
    EXPECT_EQ(d.vol.cch, 11);
    EXPECT_STREQ(d.vol.szVolLabel, "AVERYLONGDI");
    EXPECT_EQ(buf[17], 0xAA);  // nothing past the record

    FSINFO c{};
    ASSERT_EQ(DosQueryFSInfo(3, FSIL_VOLSER, &c, sizeof c), NO_ERROR);
    EXPECT_STREQ(c.vol.szVolLabel, "C");
    // Both directories lie in the same temporary tree.
    EXPECT_EQ(c.ulVSN, d.ulVSN);  // one host file system, one serial

    FSINFO dflt{};
    std::filesystem::current_path(Host("c"));
    os2::detail::ResetDrivesForTest();
    ASSERT_EQ(DosQueryFSInfo(0, FSIL_VOLSER, &dflt, sizeof dflt), NO_ERROR);
    EXPECT_STREQ(dflt.vol.szVolLabel, "C");

    EXPECT_EQ(DosQueryFSInfo(3, FSIL_VOLSER, buf, 16), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(DosQueryFSInfo(3, 1, buf, sizeof buf), ERROR_INVALID_LEVEL);
    EXPECT_EQ(DosQueryFSInfo(5, FSIL_VOLSER, buf, sizeof buf), ERROR_NOT_READY);
    EXPECT_EQ(DosQueryFSInfo(17, FSIL_VOLSER, buf, sizeof buf), ERROR_INVALID_DRIVE);
}

// The tool the scripts use to lay out directories.
TEST_F(DrivesTest, Os2PathToolPrintsTheHostPath) {
    auto run = [](const std::string& arg, int& status) {
        // Single quotes keep the shell from touching the backslashes, so arg must not contain one
        // itself.
        std::string cmd = std::string(ZQ_BIN_DIR) + "/os2path '" + arg + "' 2>/dev/null";
        std::FILE* p = ::popen(cmd.c_str(), "r");
        std::string out;
        char buf[512];
        while (p && std::fgets(buf, sizeof buf, p)) out += buf;
        // pclose gives a wait status, not an exit code, hence the WIFEXITED and WEXITSTATUS check
        // below; -1 means the command could not be started.
        status = p ? ::pclose(p) : -1;
        return out;
    };
    int status = 0;
    EXPECT_EQ(run("c:\\JOBS\\New", status), Host("c/Jobs/New") + "\n");
    EXPECT_EQ(status, 0);
    // On failure standard output stays empty, so a script capturing it gets no path, and the exit
    // code is 1.
    EXPECT_EQ(run("Q:\\ZQ", status), "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

}  // namespace
