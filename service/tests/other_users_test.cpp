// What another local user can do to a running service through its product
// directory: read none of its files, and hold no lock that stalls it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "other_user.h"
#include "raw_client.h"

namespace {

using namespace zqtest;
using namespace std::chrono_literals;

class OtherUsers : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = CannotActAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
    }

    // The way to the product directory open to everyone, as a product
    // directory made by hand or by an older version is: what another user
    // meets then is the files' own modes.
    static void OpenTheWay(const TempWorld& w, const ServiceProcess& svc) {
        for (const fs::path& p : {w.Root(), w.Drive(), svc.ProductHost()})
            fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::replace);
    }

    // A file as an earlier run left it: readable by everyone.
    static void LeaveOpenToAll(const fs::path& p, const std::string& content) {
        std::ofstream(p, std::ios::binary) << content;
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read,
                        fs::perm_options::replace);
    }
};

// Every file of the product directory, those the service found open to all
// included, is out of another user's reach: each is found (its directory can
// be passed) and refused for its own mode.
TEST_F(OtherUsers, CanOpenNoFileOfTheProductDirectory) {
    TempWorld w;
    ServiceProcess svc(w, "C:\\ZQ", {"T1"});
    OpenTheWay(w, svc);
    LeaveOpenToAll(svc.ProductHost() / "KELVANTO.INI", " YY                    ");
    LeaveOpenToAll(svc.ProductHost() / "ZQJOB.LOG", "");
    LeaveOpenToAll(svc.ProductHost() / "ZQQUEUE2.DAT", "A");
    ASSERT_TRUE(svc.Start());
    {
        RawClient c;
        ASSERT_TRUE(c.Open());
        ASSERT_GT(c.Submit(MakeJob("SECRET", 1, {{'C', "x"}}, 'H')), 0);
    }

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(svc.ProductHost())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::set<std::string> names;
    for (const fs::path& f : files) names.insert(f.filename().string());
    for (const char* expected : {"KELVANTO.INI", "ZQJOB.LOG", "ZQQUEUE1.DAT", "ZQQUEUE2.DAT", "ZQSCHED.LCK", "ZQTRACE.TRC"})
        EXPECT_TRUE(names.count(expected)) << expected << " missing: the test would prove nothing for it";
    ASSERT_LE(files.size(), 16u);

    // Bit i: file i could not be found; bit 16 + i: it could be opened, or
    // was refused for something else than its mode.
    const int faults = AsNobody([&] {
        int bits = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            struct stat st {};
            if (stat(files[i].c_str(), &st) != 0) bits |= 1 << i;
            const int fd = open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 || errno != EACCES) bits |= 1 << (16 + i);
            if (fd >= 0) close(fd);
        }
        return bits;
    });
    ASSERT_NE(faults, 100) << "could not become another user";
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_FALSE(faults & (1 << i)) << files[i] << " not found: its directory is closed, the test proves nothing";
        EXPECT_FALSE(faults & (1 << (16 + i))) << files[i] << " can be opened by another user";
    }
}

// Another user locks the job log or the product directory through read-only
// descriptors opened while they were open to all (before the service ever
// ran, so no later change of mode takes them away), before the service starts
// or while it runs. The service still starts and answers a submission at once.
TEST_F(OtherUsers, LocksOnTheLogOrTheDirectoryDelayNeitherStartNorSubmission) {
    enum class Lock { Flock, OfdRead, PosixRead };
    struct Case {
        const char* what;
        bool directory;   // else the job log
        Lock lock;
        bool afterStart;  // else taken before the service starts
    } cases[] = {
        {"flock on the log before the start", false, Lock::Flock, false},
        {"flock on the log", false, Lock::Flock, true},
        {"open-file read lock on the log", false, Lock::OfdRead, true},
        {"process read lock on the log", false, Lock::PosixRead, true},
        {"flock on the product directory", true, Lock::Flock, false},
        {"open-file read lock on the product directory", true, Lock::OfdRead, false},
        {"process read lock on the product directory", true, Lock::PosixRead, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempWorld w;
        ServiceProcess svc(w);
        OpenTheWay(w, svc);
        LeaveOpenToAll(svc.ProductHost() / "ZQJOB.LOG", "");
        const fs::path target = k.directory ? svc.ProductHost() : svc.ProductHost() / "ZQJOB.LOG";
        int opened[2], go[2];
        ASSERT_EQ(pipe(opened), 0);
        ASSERT_EQ(pipe(go), 0);
        // Opens at once, before the service can change any mode; locks when told to.
        AnotherUserProcess holder([&] {
            const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | (k.directory ? O_DIRECTORY : 0));
            char c = 'o';
            if (write(opened[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) return 4;
            if (fd < 0) return 1;
            struct flock whole {};
            whole.l_type = F_RDLCK;
            whole.l_whence = SEEK_SET;
            switch (k.lock) {
                case Lock::Flock: return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 2;
                case Lock::OfdRead: return fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 0 : 2;
                case Lock::PosixRead: return fcntl(fd, F_SETLK, &whole) == 0 ? 0 : 2;
            }
            return 3;
        });
        const auto lockNow = [&] {
            ASSERT_EQ(write(go[1], "x", 1), 1);
            ASSERT_EQ(holder.Result(), 0) << "1: not opened, 2: not locked, 100: no other user";
        };
        char c;
        ASSERT_EQ(read(opened[0], &c, 1), 1) << "the other user's process did not start";
        if (!k.afterStart) lockNow();
        const bool started = svc.Start();
        EXPECT_TRUE(started) << "the service did not start while another user held the lock";
        if (started && k.afterStart) lockNow();
        if (started && !HasFatalFailure()) {
            std::atomic<bool> done{false};
            int id = 0;
            std::thread submitter([&] {
                RawClient c;
                if (c.Open()) id = c.Submit(MakeJob("ANSWERED", 1, {{'C', "x"}}, 'H'));
                done = true;
            });
            EXPECT_TRUE(WaitFor([&] { return done.load(); }, 10s)) << "no answer while another user held the lock";
            holder.End();  // lets a stalled service go on, so the submission ends
            submitter.join();
            EXPECT_GT(id, 0);
        }
        for (int fd : {opened[0], opened[1], go[0], go[1]}) close(fd);
    }
}

}  // namespace
