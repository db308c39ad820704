// Names a killed process leaves behind: its locks may outlast it while a child
// it forked has not yet started its program. Such names must come free for a
// process restarted at once, however long the child takes; names of a live
// process must not.
#include <fcntl.h>
#include <sys/file.h>

#include <fstream>
#include <future>

#include "os2.h"
#include "os2_test_util.h"

namespace {

using os2test::KillAndReap;
using os2test::Reap;
using os2test::Spawn;
using os2test::WaitFor;

constexpr const char* kSem = "\\SEM32\\LEFTOVER";
constexpr const char* kPipe = "\\PIPE\\LEFTOVER";
constexpr ULONG kMsg = 14;

class FileLocks : public os2test::ObjectsDir {
protected:
    void TearDown() override {
        std::ofstream(Path("release")) << "";
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);  // ours only when this process is a subreaper
        }
        if (starter_ > 0) KillAndReap(starter_);
        ObjectsDir::TearDown();
    }

    // A process that creates the names and then forks a child that holds
    // them, as a child between fork and exec does, until "release" exists.
    void StartStarterWithStuckChild() {
        const std::string dir = dir_;
        starter_ = Spawn([dir] {
            HEV hev = 0;
            HPIPE pipe = 0;
            if (DosCreateEventSem(kSem, &hev, 0, FALSE) != NO_ERROR) return 1;
            if (DosCreateNPipe(kPipe, &pipe, NP_ACCESS_DUPLEX, 0x501, kMsg, kMsg, 0) != NO_ERROR) return 2;
            const pid_t child = fork();
            if (child == 0) {
                for (int i = 0; i < 6000 && access((dir + "/release").c_str(), F_OK) != 0; ++i) usleep(5000);
                _exit(0);
            }
            std::ofstream(dir + "/child") << child;
            for (;;) pause();
        });
        ASSERT_TRUE(WaitFor([&] { return std::ifstream(Path("child")) >> child_ ? true : false; }, 30000));
    }

    pid_t starter_ = 0;
    pid_t child_ = 0;
};

TEST_F(FileLocks, NamesOfALiveProcessStayTaken) {
    StartStarterWithStuckChild();
    HEV hev = 0;
    HPIPE pipe = 0;
    EXPECT_EQ(DosCreateEventSem(kSem, &hev, 0, FALSE), ERROR_DUPLICATE_NAME);
    EXPECT_TRUE(os2::PipeHasServer(kPipe));
    EXPECT_EQ(DosCreateNPipe(kPipe, &pipe, NP_ACCESS_DUPLEX, 0x501, kMsg, kMsg, 0), ERROR_PIPE_BUSY);
}

TEST_F(FileLocks, NamesOfAKilledProcessComeFreeWhenItsChildLetsGo) {
    StartStarterWithStuckChild();
    KillAndReap(starter_);
    starter_ = 0;

    auto sem = std::async(std::launch::async, [] {
        HEV hev = 0;
        const APIRET rc = DosCreateEventSem(kSem, &hev, 0, FALSE);
        if (rc == NO_ERROR) DosCloseEventSem(hev);
        return rc;
    });
    auto served = std::async(std::launch::async, [] { return os2::PipeHasServer(kPipe); });
    // Longer than any fixed grace a loaded machine could outrun: the calls
    // must still be waiting, not have given up on the names.
    EXPECT_EQ(sem.wait_for(std::chrono::seconds(1)), std::future_status::timeout);
    EXPECT_EQ(served.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    std::ofstream(Path("release")) << "";
    ASSERT_EQ(sem.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_EQ(served.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(sem.get(), NO_ERROR);
    EXPECT_FALSE(served.get()) << "a dead server's name was taken for a live one";
    HPIPE pipe = 0;
    EXPECT_EQ(DosCreateNPipe(kPipe, &pipe, NP_ACCESS_DUPLEX, 0x501, kMsg, kMsg, 0), NO_ERROR);
    DosClose(pipe);
}

}  // namespace
