// What survives a crash or a full disk: a rewrite's temporary file that a
// killed service left is removed at the next start, and a submission that its
// queue file cannot hold is refused, so every job answered as submitted is
// there again after a restart.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "raw_client.h"

namespace {

using namespace zqtest;

// Names of the jobs the service lists, in list order.
std::vector<std::string> ListedNames(RawClient& c) {
    std::vector<std::string> names;
    for (const auto& [id, status] : c.List()) {
        zq::S_COMMANDS s{};
        if (c.JobRecord(static_cast<std::uint16_t>(id), &s)) names.push_back(zq::FieldText(s.JobName));
    }
    return names;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::vector<unsigned char> Job(const std::string& name) { return MakeJob(name, 1, {{'P', "/bin/true"}}); }

class Durability : public ::testing::Test {
protected:
    TempWorld world;
};

TEST_F(Durability, LeftRewriteFilesAreRemovedAtStart) {
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    {
        RawClient c;
        ASSERT_TRUE(c.Open());
        ASSERT_EQ(c.SetQueue(1, 'H'), 0);
        ASSERT_GT(c.Submit(Job("FIRST")), 0);
        ASSERT_GT(c.Submit(Job("SECOND")), 0);
    }
    svc.Kill(SIGKILL);

    // What a service killed in the middle of rewrites leaves: a part of a
    // queue, beside a file or where none is yet. Other files stay.
    const fs::path dir = svc.ProductHost();
    const std::string queue1 = ReadFile(dir / "ZQQUEUE1.DAT");
    ASSERT_EQ(queue1.size(), 1 + 2 * Job("X").size());
    struct Left {
        std::string name;
        bool removed;
    } left[] = {
        {".ZQQUEUE1.DAT.4242.0.tmp", true},
        {".ZQQUEUE1.DAT.4242.1.tmp", true},
        {".zqqueue3.dat.7.12.tmp", true},
        {".ZQQUEUE1.DAT.keep", false},
        {"ZQQUEUE1.DAT.4242.0.tmp", false},
        {".ZQQUEUE12.DAT.1.0.tmp", false},
        {".other.tmp", false},
    };
    for (const Left& l : left) std::ofstream(dir / l.name, std::ios::binary) << queue1.substr(0, 300);

    ASSERT_TRUE(svc.Start());
    for (const Left& l : left) EXPECT_EQ(fs::exists(dir / l.name), !l.removed) << l.name;
    RawClient c;
    ASSERT_TRUE(c.Open());
    EXPECT_EQ(ListedNames(c), (std::vector<std::string>{"FIRST", "SECOND"}));
}

// A small file system mounted for one test, and let go whatever happens.
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& where, const char* size) : where_(where) {
        const std::string options = std::string("size=") + size + ",mode=0755";
        mounted_ = mount("zqtest", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
        error_ = errno;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    std::string Why() const { return std::strerror(error_); }

private:
    fs::path where_;
    bool mounted_ = false;
    int error_ = 0;
};

// Submissions until the disk refuses one: the refusal carries the disk's
// code, the refused job is neither listed nor logged as added, and after a
// crash every job that was answered as submitted is restored.
TEST(FullDisk, SubmissionTheQueueFileCannotHoldIsRefused) {
    enum class Limit { SmallDisk, FileSize };
    const struct Case {
        const char* what;
        Limit limit;
    } cases[] = {
        {"product directory on a 64 KB file system", Limit::SmallDisk},
        {"queue file over the service's file size limit", Limit::FileSize},
    };
    // A job of three records: the queue file grows by 396 bytes a job.
    const std::size_t jobBytes = Job("X").size();
    constexpr std::size_t kFileSizeJobs = 20;

    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempWorld caseWorld;
        ServiceProcess svc(caseWorld, "C:\\ZQ", {"T1"});
        std::optional<SmallFileSystem> disk;
        if (k.limit == Limit::SmallDisk) {
            disk.emplace(svc.ProductHost(), "64k");
            if (!disk->Mounted()) {
                std::printf("no 64 KB file system (%s): that case is left out\n", disk->Why().c_str());
                continue;
            }
        }
        // A write past the limit must fail with its code, not end the service.
        struct sigaction ignore {}, old{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old);
        const bool started = svc.Start();
        sigaction(SIGXFSZ, &old, nullptr);
        ASSERT_TRUE(started);
        if (k.limit == Limit::FileSize) {
            const rlimit limit{1 + kFileSizeJobs * jobBytes + jobBytes / 2, RLIM_INFINITY};
            ASSERT_EQ(prlimit(svc.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
        }

        std::vector<std::string> answered;
        std::int32_t refusal = 0;
        {
            RawClient c;
            ASSERT_TRUE(c.Open());
            ASSERT_EQ(c.SetQueue(1, 'H'), 0);
            for (int i = 0; i < 400 && refusal == 0; ++i) {
                const std::string name = "JOB" + std::to_string(i);
                const int id = c.Submit(Job(name));
                if (id > 0)
                    answered.push_back(name);
                else
                    refusal = -id;
            }
            EXPECT_EQ(refusal, ERROR_DISK_FULL);
            ASSERT_FALSE(answered.empty());
            if (k.limit == Limit::FileSize) { EXPECT_EQ(answered.size(), kFileSizeJobs); }
            EXPECT_EQ(ListedNames(c), answered) << "the refused job was taken out again";
            // A second try meets the same full file and is refused the same way.
            EXPECT_EQ(c.Submit(Job("AGAIN")), -ERROR_DISK_FULL);
        }
        const std::string log = svc.Log();
        if (k.limit == Limit::FileSize) {
            // The log has room: it shows every answered job and no other.
            EXPECT_EQ(Count(log, "added to queue."), answered.size()) << log;
            EXPECT_EQ(Count(svc.Trace(), "Error Code: 112  Message:  WriteQueueToDisk"), 2u)
                << "each failed rewrite is traced";
        } else {
            EXPECT_LE(Count(log, "added to queue."), answered.size()) << log;
        }
        EXPECT_EQ(Count(log, " JOB" + std::to_string(answered.size()) + "\n"), 0u) << log;

        svc.Kill(SIGKILL);
        ASSERT_TRUE(svc.Start());  // without the limit: the disk stays full
        RawClient c;
        ASSERT_TRUE(c.Open());
        EXPECT_EQ(ListedNames(c), answered) << "every answered job is restored, and only those";
        if (k.limit == Limit::FileSize) {
            // Room again: the next submission is kept with all the others.
            ASSERT_GT(c.Submit(Job("LATER")), 0);
            answered.push_back("LATER");
            svc.Kill(SIGKILL);
            ASSERT_TRUE(svc.Start());
            RawClient again;
            ASSERT_TRUE(again.Open());
            EXPECT_EQ(ListedNames(again), answered);
        }
    }
}

}  // namespace
