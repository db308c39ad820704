// QD4019 run as root where another user (nobody) could get there first: a
// product directory they made, and links they planted in the drive and medium
// folders that are open to all (1777, as /tmp is).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "installer_fixture.h"
#include "other_user.h"

namespace {

using namespace instest;
using qi::DLG_CONFIG;
using qi::DLG_DONE_UPDATED;
using qi::DLG_NOTICE;
using qi::DLG_PATHS;

const std::string kTitle = "\"ZORQUEL\" Installation";

class InstallerOtherUsers : public InstallerTest {
protected:
    void SetUp() override {
        if (const std::string why = CannotActAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
        InstallerTest::SetUp();
    }

    // Drives A and C as folders anyone may write, with their sticky bit; C empty.
    void OpenFolders() {
        fs::remove_all(C());
        fs::create_directories(C());
        fs::remove(A() / "OBJECT.CMD");
        for (const fs::path& p : {A(), C()})
            fs::permissions(p, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
        Write(C() / "STARTUP.CMD", "ECHO OFF\r\n");
        Write(C() / "CONFIG.SYS", "SET PATH=C:\\OS2;\r\n");
    }

    // The whole installation with the defaults and CONFIG.SYS updated; the
    // closing dialog only when it is expected.
    void Install(bool completes) {
        std::vector<Step> steps{Ok(DLG_NOTICE),
                                {DLG_PATHS,
                                 [](HWND d) {
                                     SetPaths(d, "A", "C", "KELVANTO");
                                     Press(d, DID_OK);
                                 }},
                                {DLG_CONFIG, [](HWND d) { Press(d, DID_OK); }}};
        if (completes) steps.push_back(Ok(DLG_DONE_UPDATED));
        boxes.clear();
        Run(steps);
    }
};

// Makes a directory as nobody would: errno or 0.
int MakeDir(const fs::path& dir, mode_t mode) {
    return mkdir(dir.c_str(), mode) == 0 && chmod(dir.c_str(), mode) == 0 ? 0 : errno;
}

// A product directory that another user made first, or that others may
// write, is not used: the report says why, and nothing is installed anywhere.
TEST_F(InstallerOtherUsers, AProductDirectoryOthersCouldChangeIsRefused) {
    struct Case {
        const char* name;
        bool asNobody;
        std::function<int(const fs::path&)> make;
        const char* why;
    };
    const Case cases[] = {
        {"another user's, open to all", true, [](const fs::path& d) { return MakeDir(d, 0777); },
         "it is owned by another user"},
        {"another user's, private", true, [](const fs::path& d) { return MakeDir(d, 0700); },
         "it is owned by another user"},
        {"the user's own, its group may write (a team's)", false, [](const fs::path& d) { return MakeDir(d, 02770); },
         "its group may write it"},
        {"the user's own, open to all", false, [](const fs::path& d) { return MakeDir(d, 01777); },
         "others may write it"},
        {"a link another user made to their directory", true,
         [](const fs::path& d) {
             const fs::path theirs = d.parent_path() / "THEIRS";
             if (int e = MakeDir(theirs, 0777)) return e;
             return symlink(theirs.c_str(), d.c_str()) == 0 ? 0 : errno;
         },
         "it is a link owned by another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFolders();
        const fs::path dir = C() / "KELVANTO";
        ASSERT_EQ(c.asNobody ? AsNobody([&] { return c.make(dir); }) : c.make(dir), 0);
        const auto before = Snapshot();

        Install(false);
        EXPECT_EQ(boxes, (std::vector<Box>{{kTitle, "The product directory C:\\KELVANTO cannot be used: " +
                                                        std::string(c.why) + ". Nothing was installed."}}));
        EXPECT_EQ(Snapshot(), before) << "nothing copied in, nothing written elsewhere";
    }
}

// Links another user planted under the names the installer writes, each
// pointing at a file of root's. The installer never writes through one. A
// name it only writes (a copy, a command file, a backup, the profile) is
// replaced, link and all: the name is the installer's to fill, and the file it
// puts there is root's. A file it reads and extends (STARTUP.CMD, CONFIG.SYS)
// is refused with its report: its lines, which another user chose, would
// become what the system runs at start.
TEST_F(InstallerOtherUsers, LinksPlantedByAnotherUserAreNeverWrittenThrough) {
    struct Case {
        const char* link;  // host path under the world's root
        bool completes;    // else the report below ends the installation
        const char* report;
    };
    const Case cases[] = {
        {"c/KELVANTO/KELVANTO.INI", true, nullptr},
        {"c/KELVANTO/README.DOC", true, nullptr},
        {"c/KELVANTO/UNZIP.EXE", true, nullptr},
        {"a/OBJECT.CMD", true, nullptr},
        {"c/STARTUP.BAK", true, nullptr},
        {"c/CONFIG.BAK", true, nullptr},
        {"c/STARTUP.CMD", false,
         "Cannot use C:\\STARTUP.CMD: it is a link owned by another user. C:\\STARTUP.CMD was left unchanged."},
        {"c/CONFIG.SYS", false,
         "Cannot use C:\\CONFIG.SYS: it is a link owned by another user. C:\\CONFIG.SYS was left unchanged."},
    };
    const fs::path target = world.Root() / "ROOTS.TXT";
    const std::string precious = "root's own\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        OpenFolders();
        Write(target, precious);
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read, fs::perm_options::replace);
        // The product directory is the user's own; the link in it was left
        // from a time it was open to others.
        const fs::path dir = C() / "KELVANTO";
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
        const fs::path link = world.Root() / c.link;
        fs::remove(link);
        ASSERT_EQ(AsNobody([&] { return symlink(target.c_str(), link.c_str()) == 0 ? 0 : errno; }), 0);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);

        Install(c.completes);
        EXPECT_EQ(ReadFile(target), precious);
        struct stat st {};
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        if (c.completes) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself was replaced";
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_NE(ReadFile(link), precious);
        } else {
            EXPECT_EQ(boxes, (std::vector<Box>{{kTitle, c.report}}));
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "left as it was";
        }
    }
}

}  // namespace
