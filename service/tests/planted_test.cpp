// What another local user can plant where the service works: a product
// directory others may write, links and files of theirs under the service's
// file names, names taken ahead, descriptors opened while files were open to
// all, and the objects directory's fallback name in /tmp. The service runs
// as root here, as it can; nobody is the other user.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "other_user.h"
#include "raw_client.h"
#include "run_program.h"

namespace {

using namespace zqtest;
using namespace std::chrono_literals;

constexpr const char* kTarget = "target of the link\n";
const char* const kProductFiles[] = {"ZQJOB.LOG", "ZQQUEUE1.DAT", "KELVANTO.INI", "ZQTRACE.TRC"};

class Planted : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = CannotActAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
    }

    // A file of root's outside the product directory, which a link of the
    // other user's points at.
    static fs::path RootFile(const TempWorld& w, const std::string& name) {
        const fs::path p = w.Root() / ("root-" + name);
        std::ofstream(p, std::ios::binary) << kTarget;
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                        fs::perm_options::replace);
        return p;
    }
    // A link named `name` in `dir` to `target`, owned by the other user.
    static void PlantLink(const fs::path& dir, const std::string& name, const fs::path& target) {
        fs::create_symlink(target, dir / name);
        ASSERT_EQ(lchown((dir / name).c_str(), kNobody, kNobody), 0);
    }
    static void ExpectUntouched(const fs::path& p) {
        EXPECT_EQ(ReadFile(p), kTarget) << p;
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << p << " was chmodded";
    }
    static ProgramRun RunService(const ServiceProcess& svc, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{std::string(ZQ_BIN_DIR) + "/ZQSched", svc.Dir()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunProgram(args, {.dir = svc.ProductHost(), .errors = ErrorOutput::captured});
    }
};

// A product directory that others may write, or that another user made:
// the service ends at once (exit 2) with one line that names the directory
// and why, and nothing planted there is followed, read or written.
TEST_F(Planted, ServiceRefusesAProductDirectoryOthersCanWrite) {
    struct Case {
        const char* what;
        unsigned mode;
        uid_t owner;
        gid_t group;
        const char* why;
    } cases[] = {
        {"a team's directory (root:team 2770)", 02770, 0, kNobody, "its group may write it"},
        {"open to all", 0777, 0, 0, "others may write it"},
        {"sticky and open to all, as /tmp", 01777, 0, 0, "others may write it"},
        {"made first by another user", 0700, kNobody, kNobody, "owned by another user"},
        {"made first by another user, open to all", 0777, kNobody, kNobody, "owned by another user"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempWorld w;
        ServiceProcess svc(w);
        const fs::path dir = svc.ProductHost();
        std::vector<fs::path> targets;
        for (const char* name : kProductFiles) {
            targets.push_back(RootFile(w, name));
            PlantLink(dir, name, targets.back());
        }
        ASSERT_EQ(chown(dir.c_str(), k.owner, k.group), 0);
        ASSERT_EQ(chmod(dir.c_str(), k.mode), 0);

        const ProgramRun run = RunService(svc, {"T1"});
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_NE(run.out.find("C:\\ZQ"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(k.why), std::string::npos) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        for (const fs::path& t : targets) ExpectUntouched(t);
        EXPECT_FALSE(fs::exists(dir / "ZQSCHED.LCK"));
        EXPECT_FALSE(ServiceProcess::Answers());
    }
}

// Links of the other user's under the service's names in a sound directory
// (as root could leave them): none is followed. The job log, the profile and
// the trace are refused and said so; the queue file's save puts a file of the
// service's own in the link's place. The targets keep content and mode.
TEST_F(Planted, LinksOfAnotherUserAreNotFollowed) {
    TempWorld w;
    ServiceProcess svc(w, "C:\\ZQ", {"T1"});
    const fs::path dir = svc.ProductHost();
    const fs::path errors = w.Root() / "stderr";
    svc.ErrorsTo(errors);
    std::vector<fs::path> targets;
    for (const char* name : kProductFiles) {
        targets.push_back(RootFile(w, name));
        PlantLink(dir, name, targets.back());
    }
    ASSERT_TRUE(svc.Start());
    {
        RawClient c;
        ASSERT_TRUE(c.Open());
        EXPECT_GT(c.Submit(MakeJob("HELD", 1, {{'C', "x"}}, 'H')), 0);
    }
    svc.Kill();
    for (const fs::path& t : targets) ExpectUntouched(t);
    struct stat st {};
    ASSERT_EQ(lstat((dir / "ZQQUEUE1.DAT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the queue file is the service's own now";
    EXPECT_EQ(st.st_uid, 0u);
    for (const char* name : {"ZQJOB.LOG", "KELVANTO.INI", "ZQTRACE.TRC"}) {
        EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
        EXPECT_NE(ReadFile(errors).find(std::string("C:\\ZQ\\") + name + " refused: it is a link owned by another user"),
                  std::string::npos)
            << ReadFile(errors);
    }
}

// A queue file another user wrote is not restored: its jobs would run as the
// service's user. It is set aside; the job log, the trace and the standard
// error say so, and the queue starts empty.
TEST_F(Planted, QueueFileOfAnotherUserIsNotRestored) {
    TempWorld w;
    ServiceProcess svc(w, "C:\\ZQ", {"T1"});
    const fs::path dir = svc.ProductHost();
    const fs::path errors = w.Root() / "stderr";
    svc.ErrorsTo(errors);
    const fs::path marker = w.Root() / "ran-as-root";
    const std::vector<unsigned char> job = ShellJob("PLANTED", 2, "touch " + marker.string());
    {
        std::ofstream f(dir / "ZQQUEUE2.DAT", std::ios::binary);
        f.put('A');
        f.write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
    }
    ASSERT_EQ(chown((dir / "ZQQUEUE2.DAT").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod((dir / "ZQQUEUE2.DAT").c_str(), 0600), 0);
    ASSERT_TRUE(svc.Start());
    {
        RawClient c;
        ASSERT_TRUE(c.Open());
        // A job of the service's own runs (and ends) after where the planted one would have.
        JobGate gate(w, "own");
        ASSERT_GT(c.Submit(ShellJob("OWN", 2, gate.Hold())), 0);
        ASSERT_TRUE(gate.Reached());
    }
    EXPECT_FALSE(fs::exists(marker)) << "the other user's job ran";
    const std::string log = svc.Log();
    EXPECT_EQ(log.find("PLANTED"), std::string::npos) << log;
    EXPECT_NE(log.find("C:\\ZQ\\ZQQUEUE2.DAT refused: it is owned by another user; set aside as ZQQUEUE2.DAT.REFUSED."),
              std::string::npos)
        << log;
    EXPECT_NE(svc.Trace().find("Error Code: 5  Message:  ReadQueueFromDisk"), std::string::npos) << svc.Trace();
    EXPECT_NE(ReadFile(errors).find("C:\\ZQ\\ZQQUEUE2.DAT refused: it is owned by another user"), std::string::npos)
        << ReadFile(errors);
}

// Temporaries named ahead by another user, by the names a replacement used
// to take (the process id and a counter): every change still saves.
TEST_F(Planted, TemporariesNamedAheadStopNoChange) {
    TempWorld w;
    ServiceProcess svc(w);
    ASSERT_TRUE(svc.Start());
    for (int n = 0; n < 300; ++n) {
        const fs::path p =
            svc.ProductHost() / (".ZQQUEUE1.DAT." + std::to_string(svc.Pid()) + "." + std::to_string(n) + ".tmp");
        std::ofstream(p) << "";
        ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0);
    }
    RawClient c;
    ASSERT_TRUE(c.Open());
    for (int i = 0; i < 3; ++i) EXPECT_GT(c.Submit(MakeJob("SAVED", 1, {{'C', "x"}}, 'H')), 0);
    EXPECT_EQ(fs::file_size(svc.ProductHost() / "ZQQUEUE1.DAT"), 1 + 3 * 3 * zq::RECORD_SIZE);
}

// A ZQSCHED.LCK that is no regular file would stop the lock, and a second
// service would then run beside the first: the start fails with one line,
// and what is there is left as it is.
TEST_F(Planted, LockThatIsNoRegularFileFailsTheStart) {
    const std::function<void(const fs::path&, const fs::path&)> plant[] = {
        [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); },
        [](const fs::path& lock, const fs::path&) { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); },
        [](const fs::path& lock, const fs::path& elsewhere) {
            std::ofstream(elsewhere) << "";
            fs::create_symlink(elsewhere, lock);
        },
        [](const fs::path& lock, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "gone", lock); },
    };
    for (const auto& make : plant) {
        TempWorld w;
        ServiceProcess svc(w);
        const fs::path lock = svc.ProductHost() / "ZQSCHED.LCK";
        make(lock, w.Root() / "elsewhere");
        const auto kind = fs::symlink_status(lock).type();
        const ProgramRun run = RunService(svc);
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_NE(run.out.find("C:\\ZQ\\ZQSCHED.LCK is not a regular file"), std::string::npos) << run.out;
        EXPECT_EQ(fs::symlink_status(lock).type(), kind);
        EXPECT_FALSE(fs::exists(svc.ProductHost() / "ZQJOB.LOG")) << "it touched the directory";
    }
}

// Another user opened the job log and the profile while an earlier run left
// them readable to all, before this start. Made owner-only by a private
// copy, not a chmod, they show that user nothing new. (Files others could
// write are not trusted at all: untrusted_test.)
TEST_F(Planted, DescriptorsOpenedBeforeTheStartSeeNothingNew) {
    TempWorld w;
    ServiceProcess svc(w);
    const fs::path dir = svc.ProductHost();
    for (const fs::path& p : {w.Root(), w.Drive(), dir})
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::replace);
    std::ofstream(dir / "ZQJOB.LOG", std::ios::binary) << "old line\r\n";
    std::ofstream(dir / "KELVANTO.INI", std::ios::binary) << " NN                    \r\n";
    for (const char* name : {"ZQJOB.LOG", "KELVANTO.INI"})
        fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                        fs::perm_options::replace);

    int opened[2], go[2];
    ASSERT_EQ(pipe(opened), 0);
    ASSERT_EQ(pipe(go), 0);
    // Bit 0: read something new from the log; bit 1: read a changed
    // profile; 4: could not open.
    AnotherUserProcess holder([&] {
        const int log = open((dir / "ZQJOB.LOG").c_str(), O_RDONLY | O_CLOEXEC);
        const int ini = open((dir / "KELVANTO.INI").c_str(), O_RDONLY | O_CLOEXEC);
        char c = 'o';
        if (write(opened[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) return 8;
        if (log < 0 || ini < 0) return 4;
        char buf[256];
        int result = 0;
        if (pread(log, buf, sizeof buf, 10) > 0) result |= 1;  // past "old line\r\n"
        if (pread(ini, buf, 3, 0) != 3 || std::string(buf, 3) != " NN") result |= 2;
        return result;
    });
    char c;
    ASSERT_EQ(read(opened[0], &c, 1), 1);
    ASSERT_TRUE(svc.Start());
    {
        RawClient r;
        ASSERT_TRUE(r.Open());
        ASSERT_GT(r.Submit(MakeJob("SECRET", 1, {{'C', "x"}}, 'H')), 0);
    }
    ASSERT_EQ(write(go[1], "x", 1), 1);
    const int result = holder.Result();
    EXPECT_EQ(result & 4, 0) << "the other user could not open the files before the start";
    EXPECT_EQ(result & 1, 0) << "the other user read new log lines through an old descriptor";
    EXPECT_EQ(result & 2, 0) << "the other user's descriptor no longer shows the profile it opened";
    EXPECT_EQ(ReadFile(dir / "KELVANTO.INI").substr(0, 3), " NN") << "the profile's content is kept";
    EXPECT_NE(svc.Log().find("SECRET"), std::string::npos);
    EXPECT_EQ(svc.Log().rfind("old line\r\n", 0), 0u) << "the log's content is kept";
    for (const char* name : {"ZQJOB.LOG", "KELVANTO.INI"}) {
        struct stat st {};
        ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << name;
    }
    for (int fd : {opened[0], opened[1], go[0], go[1]}) close(fd);
}

// As nobody, in a session without OS2_OBJECTS and a runtime directory: the
// command line that setpriv and env turn into one.
std::vector<std::string> AsNobodyWithHome(const fs::path& home, std::vector<std::string> args) {
    std::vector<std::string> line{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                                  "-u",      "OS2_OBJECTS",   "-u",            "XDG_RUNTIME_DIR", "-u",
                                  "XDG_STATE_HOME",           "HOME=" + home.string()};
    line.insert(line.end(), args.begin(), args.end());
    return line;
}

// Another user who takes the fallback name /tmp/os2-<uid> of nobody first
// (a folder open to all or closed, a link, a file; made here by root for
// that other user) stops nothing: nobody's service still starts, its tools
// reach it, and nothing is created inside the squatted name. Root reaches
// that service too when it names its objects directory.
TEST_F(Planted, SquattedTmpNameStopsNoService) {
    const fs::path squat = "/tmp/os2-" + std::to_string(kNobody);
    if (fs::exists(fs::symlink_status(squat))) GTEST_SKIP() << squat << " exists already; the test would change it";
    constexpr uid_t kSquatter = kNobody - 1;
    const std::function<void()> plant[] = {
        [&] { fs::create_directory(squat); fs::permissions(squat, fs::perms::all, fs::perm_options::replace); },
        [&] { fs::create_directory(squat); fs::permissions(squat, fs::perms::owner_all, fs::perm_options::replace); },
        [&] { fs::create_symlink("/", squat); },
        [&] { std::ofstream(squat) << ""; },
    };
    for (const auto& make : plant) {
        TempWorld w;
        ServiceProcess svc(w);  // only its product directory
        make();
        ASSERT_EQ(lchown(squat.c_str(), kSquatter, kSquatter), 0);
        const fs::path home = w.Root() / "home";
        fs::create_directory(home);
        for (const fs::path& p : {home, svc.ProductHost()}) {
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
            ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0);
        }
        const pid_t service = fork();
        if (service == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (chdir(svc.ProductHost().c_str()) != 0) _exit(126);
            std::vector<std::string> line = AsNobodyWithHome(home, {std::string(ZQ_BIN_DIR) + "/ZQSched", "C:\\ZQ"});
            std::vector<char*> argv;
            for (auto& a : line) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        const fs::path objects = home / ".local/state/os2/objects";
        const std::vector<std::string> getq{std::string(ZQ_BIN_DIR) + "/ZQGETQ32"};
        const auto answers = [&] {
            return RunProgram(AsNobodyWithHome(home, getq)).out.find("Current QUEUE-1 Status = A") != std::string::npos;
        };
        EXPECT_TRUE(WaitFor(answers, 30s)) << "nobody's service did not start or its tools did not reach it";
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(objects)));
        // Root names that user's objects directory.
        const ProgramRun root = RunProgram({"env", "OS2_OBJECTS=" + objects.string(), getq[0]});
        EXPECT_NE(root.out.find("Current QUEUE-3 Status = A"), std::string::npos) << root.out;
        kill(service, SIGKILL);
        waitpid(service, nullptr, 0);
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(squat))) {
            EXPECT_TRUE(fs::is_empty(squat, ec)) << "something was created in the squatted folder";
        }
        fs::remove(squat, ec);
    }
}

}  // namespace
