// The monitor run as root in a product directory that another user (nobody)
// may write: the files it writes there, planted as that user's links to
// files of root's, are never written through.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "infodlgs.h"
#include "monitor_fixture.h"
#include "other_user.h"
#include "resources.h"

namespace {

using namespace montest;

void Click(HWND dlg, ULONG id) { WinSendDlgItemMsg(dlg, id, BM_CLICK, MPVOID, MPVOID); }

// MONTRACE.TRC with T2, the log display's Clear and the job-end options'
// Ok each meet a link of nobody's: the file it points at stays as it was,
// and so does the link. The monitor runs on without its trace, the log
// stays uncleared, and the options say the profile could not be written.
TEST_F(MonitorTest, LinksAnotherUserPlantedAreNeverWrittenThrough) {
    if (const std::string why = CannotActAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(service.Start()) << "ZQSched did not start";
    const fs::path dir = service.ProductHost();
    const char* const names[] = {"MONTRACE.TRC", "ZQJOB.LOG", "KELVANTO.INI"};
    for (const char* name : names) {
        const fs::path target = world.Root() / (std::string("ROOT-") + name);
        std::ofstream(target, std::ios::binary) << "root's own " << name << "\n";
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read, fs::perm_options::replace);
        fs::remove(dir / name);
    }
    fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    for (const char* name : names) {
        const fs::path target = world.Root() / (std::string("ROOT-") + name);
        ASSERT_EQ(AsNobody([&] { return symlink(target.c_str(), (dir / name).c_str()) == 0 ? 0 : errno; }), 0);
    }

    ASSERT_EQ(Start({"C:\\ZQ", "T2"}), -1);

    const HWND log = WinLoadDlg(HWND_DESKTOP, qd::hWndFrame, qd::KV53154MsgProc, 0, qd::DLG_DISPLAY_LOG, nullptr);
    ASSERT_NE(log, NULLHANDLE);
    Click(log, qd::ID_LOG_CLEAR);  // "Are you sure?" is answered OK
    EXPECT_EQ(WinProcessDlg(log), 1u);
    WinDestroyWindow(log);

    DialogActor chooser([](HWND dlg) {
        Click(dlg, qd::ID_END_NOTHING);
        Click(dlg, DID_OK);
    });
    Command(qd::IDM_JOB_END_OPTIONS);

    for (const char* name : names) {
        SCOPED_TRACE(name);
        const fs::path target = world.Root() / (std::string("ROOT-") + name);
        EXPECT_EQ(ReadFile(target), std::string("root's own ") + name + "\n");
        struct stat st {};
        ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    const std::vector<Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);  // the clear's question, then the options' report
    EXPECT_EQ(boxes[1].id, qd::DLG_JOB_END_OPTIONS);
    EXPECT_NE(boxes[1].text.find("could not be written"), std::string::npos) << boxes[1].text;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
}

}  // namespace
