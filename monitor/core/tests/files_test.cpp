// The monitor's files: its paths, the profile and its trace.
#include <gtest/gtest.h>

#include <cstring>

#include "monglobals.h"
#include "paths.h"
#include "productdir.h"
#include "profile.h"
#include "service_process.h"
#include "trace.h"

namespace {

using namespace qd;
using zqtest::fs::path;

// Checks the monitor's path forming, its profile and its trace against files in a temporary drive
// tree. Paths are formed once and must still hold after the current directory moves. The profile
// functions work through globals: ReadQORProfile fills ProfileRec and the two flags from the file
// FullProfileName names, and UpdateProfileFlags carries the flags back into that file. The trace
// takes entries between OpenTraceFile and CloseTraceFile and ignores later ones.
TEST(MonitorPaths, FromTheDirectoryAsTypedMadeAbsolute) {
    zqtest::TempWorld world;
    MonitorPaths p;
    EXPECT_FALSE(FormMonitorPaths("", p));
    EXPECT_FALSE(FormMonitorPaths(nullptr, p));
    EXPECT_FALSE(FormMonitorPaths("C:\\ZQ4567890", p)) << "12 characters";
    ASSERT_TRUE(FormMonitorPaths("C:\\ZQ456789", p)) << "11 characters";
    EXPECT_EQ(p.ProductDir, "C:\\ZQ456789");
    EXPECT_EQ(p.TracePath, (world.Drive() / "ZQ456789" / "MONTRACE.TRC").string());
    // As CMD hands it over: the host path of a drive's directory, in OS/2 form.
    EXPECT_EQ(zq::ProductDirArgument((world.Drive() / "ZQ456789").c_str()), "C:\\ZQ456789");
    EXPECT_EQ(zq::ProductDirArgument("C:\\ZQ"), "C:\\ZQ");

    // A relative directory is taken against the current directory at start,
    // and a later change of directory leaves the paths where they were.
    zqtest::fs::create_directories(world.Drive() / "WORK" / "ZQ");
    zqtest::fs::create_directories(world.Drive() / "ELSE");
    // Drives count from A as 1, so 3 is C.
    ASSERT_EQ(DosSetDefaultDisk(3), 0u);
    ASSERT_EQ(DosSetCurrentDir("C:\\WORK"), 0u);
    ASSERT_TRUE(FormMonitorPaths("ZQ", p));
    // Both the directory of C and the default drive (26 is Z) move away, so a path still resolved
    // against either of them would now come out different.
    ASSERT_EQ(DosSetCurrentDir("C:\\ELSE"), 0u);
    ASSERT_EQ(DosSetDefaultDisk(26), 0u);
    EXPECT_EQ(p.ProductDir, "ZQ") << "the service is started with the directory as typed";
    EXPECT_EQ(p.LogFilename, (world.Drive() / "WORK" / "ZQ" / "ZQJOB.LOG").string());
    EXPECT_EQ(p.FullProfileName, (world.Drive() / "WORK" / "ZQ" / "KELVANTO.INI").string());
    EXPECT_EQ(p.TracePath, (world.Drive() / "WORK" / "ZQ" / "MONTRACE.TRC").string());
    EXPECT_EQ(path(p.ZQProgPath).parent_path(), world.Drive() / "WORK" / "ZQ");
    // The current directory belongs to the process and not to this test, so C goes back to its
    // root for the tests that follow.
    DosSetCurrentDir("C:\\");
}

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = world.Drive() / "ZQ";
        zqtest::fs::create_directories(dir);
        FullProfileName = (dir / "KELVANTO.INI").string();
        ProfileRec = {};
    }
    // The stream is a temporary, so the file is closed when the statement ends and the next read
    // finds all the bytes. Opening it this way also drops the earlier content.
    void Write(const std::string& bytes) { std::ofstream(dir / "KELVANTO.INI", std::ios::binary) << bytes; }
    std::string Read() { return zqtest::ReadFile(dir / "KELVANTO.INI"); }

    zqtest::TempWorld world;
    path dir;
};

TEST_F(Profile, OnlyAnUpperCaseYSwitchesAFlagOn) {
    struct Case {
        std::string bytes;
        int beep, vio;
    } const cases[] = {
        {"XYY" + std::string(20, 'r'), 1, 1},
        {"XYN" + std::string(20, 'r'), 1, 0},
        {"XNY" + std::string(20, 'r'), 0, 1},
        {"Xyy" + std::string(20, 'r'), 0, 0},
        {"X  " + std::string(20, 'r'), 0, 0},
    };
    for (const Case& c : cases) {
        Write(c.bytes);
        // 7 is neither on nor off, so a flag the read left untouched would show.
        BeepFlag = 7;
        VioFlag = 7;
        ReadQORProfile();
        EXPECT_EQ(BeepFlag, c.beep) << c.bytes;
        EXPECT_EQ(VioFlag, c.vio) << c.bytes;
        EXPECT_EQ(std::memcmp(&ProfileRec, c.bytes.data(), sizeof ProfileRec), 0);
    }
    // Missing: both off.
    zqtest::fs::remove(dir / "KELVANTO.INI");
    ProfileRec = {};
    ReadQORProfile();
    EXPECT_EQ(BeepFlag, 0);
    EXPECT_EQ(VioFlag, 0);
}

TEST_F(Profile, RewriteChangesTheTwoFlagsOnly) {
    const std::string reserved = "0123456789ABCDEFGHIJ";
    Write("RNN" + reserved);
    ReadQORProfile();
    // The file changed since it was read: the rewrite keeps what is there now.
    Write("SNN" + reserved);
    BeepFlag = 1;
    VioFlag = 0;
    EXPECT_TRUE(UpdateProfileFlags());
    // The leading S comes from the file as it is now, not the R read earlier: only the second and
    // third bytes are replaced, and SNN becomes SYN.
    EXPECT_EQ(Read(), "SYN" + reserved);
    BeepFlag = 0;
    VioFlag = 1;
    EXPECT_TRUE(UpdateProfileFlags());
    EXPECT_EQ(Read(), "SNY" + reserved);
    EXPECT_EQ(ProfileRec.BeepFlag, 'N');
    EXPECT_EQ(ProfileRec.VioFlag, 'Y');

    // A profile longer than the record keeps its tail.
    Write("SNN" + reserved + "tail");
    // VioFlag is still 1 from the step before, so SNN becomes SYY although only the beep flag is
    // set here.
    BeepFlag = 1;
    EXPECT_TRUE(UpdateProfileFlags());
    EXPECT_EQ(Read(), "SYY" + reserved + "tail");

    // Not written: false, so the caller can say that the service keeps its choice.
    zqtest::fs::remove(dir / "KELVANTO.INI");
    EXPECT_FALSE(UpdateProfileFlags());
    EXPECT_FALSE(zqtest::fs::exists(dir / "KELVANTO.INI")) << "a missing profile is not created";
    // A directory under the profile's name is the second way to fail: the name exists but cannot
    // be written as a file.
    zqtest::fs::create_directory(dir / "KELVANTO.INI");
    EXPECT_FALSE(UpdateProfileFlags());
}

TEST(MonitorTrace, EntriesOfThreeLines) {
    zqtest::TempWorld world;
    const path file = world.Drive() / "MONTRACE.TRC";
    std::ofstream(file) << "old content\n";
    // Starts from a file open to everyone, so the check below proves that opening also narrows the
    // permissions of a trace that already exists.
    zqtest::fs::permissions(file, zqtest::fs::perms::all, zqtest::fs::perm_options::replace);
    ASSERT_TRUE(OpenTraceFile("C:\\MONTRACE.TRC"));
    EXPECT_EQ(zqtest::fs::status(file).permissions(), zqtest::fs::perms::owner_read | zqtest::fs::perms::owner_write)
        << "the trace is the owner's only";
    // The cast wraps -5 to a large unsigned value, and the trace has to print it as a signed
    // number again.
    TraceErrorDetails("**ERROR** : ZQInitiate or ZQOpen failed ", static_cast<ULONG>(-5));
    TraceErrorDetails("SemStartup", 0);
    // Closed before the file is read, so the comparison does not depend on when entries reach the
    // disk.
    CloseTraceFile();
    EXPECT_EQ(zqtest::ReadFile(file),
              "Trace File For QD4006\r\n"
              "**ERROR** : ZQInitiate or ZQOpen failed \r\nError Code: -5\r\n\r\n"
              "SemStartup\r\nError Code: 0\r\n\r\n");
    TraceErrorDetails("after the close", 1);  // nothing, and no crash
    EXPECT_FALSE(OpenTraceFile("C:\\NO\\SUCH\\DIR\\MONTRACE.TRC"));
}

}  // namespace
