// Root's tools against another user's service, as root reaches one by naming
// that user's objects directory in OS2_OBJECTS: the service, its block and
// every byte it answers are that user's to choose. A stand-in service run as
// nobody answers the tools' requests and, at a chosen moment, cuts its block
// short or sends names with control characters in them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "os2.h"
#include "other_user.h"
#include "tool_run.h"
#include "zqrecords.h"

namespace {

namespace fs = std::filesystem;
using zqtest::AnotherUserProcess;
using zqtest::CannotActAsAnotherUser;
using zqtest::kNobody;

constexpr std::uint32_t kToken = 0x0000BEEF;
constexpr std::size_t kBlock = zq::SHARED_BLOCK_SIZE;

// When the stand-in cuts its block, and to how many bytes.
enum class CutAt { Never, AfterOpen, AtListRequest };

struct Behaviour {
    CutAt cutAt = CutAt::Never;
    off_t cutTo = 0;
    std::string jobName;  // the name of the one job a list or a job query answers with
};

// An objects directory of nobody's, reachable by root through its name.
class NobodysObjects {
public:
    NobodysObjects() {
        std::string tmpl = (fs::temp_directory_path() / "zqhostile-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return;
        top_ = tmpl;
        chmod(top_.c_str(), 0711);
        objects_ = top_ / "objects";
        fs::create_directories(objects_ / "PIPE");
        fs::create_directories(objects_ / "SHAREMEM");
        for (const fs::path& p : {objects_, objects_ / "PIPE", objects_ / "SHAREMEM"}) {
            chmod(p.c_str(), 0700);
            if (chown(p.c_str(), kNobody, kNobody) != 0) objects_.clear();
        }
    }
    ~NobodysObjects() {
        std::error_code ec;
        if (!top_.empty()) fs::remove_all(top_, ec);
    }
    const fs::path& Dir() const { return objects_; }

private:
    fs::path top_, objects_;
};

// The job records a query answers with: a job record named `name` and a
// command file record holding it too.
void FillJob(unsigned char* at, const std::string& name) {
    auto* job = reinterpret_cast<zq::S_COMMANDS*>(at);
    job->CommandType = zq::CMD_JOB;
    job->JobID = 7;
    std::memcpy(job->JobName, name.data(), std::min(name.size(), sizeof job->JobName));
    job->JobStatus = zq::JOB_HELD;
    std::memcpy(job->QueueName, "QUEUE-1", 7);
    job->NumberOfLines = 3;
    zq::WriteCommandRecord(at + zq::RECORD_SIZE, zq::CMD_COMMENT, "C:\\JOBS\\" + name);
    at[2 * zq::RECORD_SIZE] = static_cast<unsigned char>(zq::CMD_END);
}

// Answers one request as the behaviour says; false when the connection failed.
bool Answer(int conn, int blockFd, unsigned char* block, const Behaviour& how, const fs::path& blockFile) {
    zq::PIPE_MSG msg{};
    if (recv(conn, &msg, sizeof msg, 0) != static_cast<ssize_t>(sizeof msg)) return false;
    zq::PIPE_MSG answer = msg;
    answer.PipeError = 0;
    unsigned char* body = block + msg.PipeMemOff;
    switch (msg.PipeCmd) {
        case zq::PIPE_CMD_OPEN: {
            // Whole again for each tool, so every run meets the cut anew; the
            // first pages taken, so the tool's body lies past them.
            PVOID first = nullptr;
            if (ftruncate(blockFd, kBlock) != 0 || DosSubSetMem(block, DOSSUB_INIT, kBlock) != NO_ERROR ||
                DosSubAllocMem(block, &first, 8192) != NO_ERROR)
                return false;
            answer.PipeMemPtr = kToken;
            answer.PipeMemOff = static_cast<std::uint32_t>(getpid());
            break;
        }
        case zq::PIPE_CMD_GET_LIST: {
            if (how.cutAt == CutAt::AtListRequest) (void)!truncate(blockFile.c_str(), how.cutTo);
            if (how.cutAt != CutAt::Never) break;  // past the cut, a write would end this process
            auto* list = reinterpret_cast<zq::GET_LIST_CMD*>(body);
            list->NumberOfJobs = 1;
            auto* line = reinterpret_cast<zq::D_LIST*>(body + sizeof(zq::GET_LIST_CMD));
            line->JobID = 7;
            std::memcpy(line->JobName, how.jobName.data(), std::min(how.jobName.size(), sizeof line->JobName));
            line->JobStatus = zq::JOB_HELD;
            std::memcpy(line->QueueName, "QUEUE-1", 7);
            break;
        }
        case zq::PIPE_CMD_GET_SCMD: FillJob(body + offsetof(zq::GET_SCMD_BODY, Job), how.jobName); break;
        case zq::PIPE_CMD_GET_JOB: FillJob(body + sizeof(zq::GET_JOB_CMD), how.jobName); break;
        default: break;
    }
    if (send(conn, &answer, sizeof answer, 0) != static_cast<ssize_t>(sizeof answer)) return false;
    if (msg.PipeCmd == zq::PIPE_CMD_OPEN && how.cutAt == CutAt::AfterOpen)
        (void)!truncate(blockFile.c_str(), how.cutTo);
    return true;
}

// The stand-in service: nobody's pipe and block in nobody's objects directory.
// It serves until ended; its result says whether it got going (0).
std::unique_ptr<AnotherUserProcess> StartStandIn(const fs::path& objects, const Behaviour& how) {
    return std::make_unique<AnotherUserProcess>([objects, how] {
        char name[16];
        std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(kToken));
        const fs::path blockFile = objects / "SHAREMEM" / name;
        const int fd = open(blockFile.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ftruncate(fd, kBlock) != 0) return 1;
        void* map = mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) return 2;
        const int server = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (objects / "PIPE" / "ZQPIPE").c_str());
        unlink(addr.sun_path);  // the socket of the case before
        if (bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(server, 8) != 0) return 3;
        // Reported before the first client: the tool runs only once this is so.
        std::thread([=] {
            for (;;) {
                const int conn = accept(server, nullptr, nullptr);
                if (conn < 0) continue;
                Answer(conn, fd, static_cast<unsigned char*>(map), how, blockFile);
                close(conn);
            }
        }).detach();
        return 0;
    });
}

class HostileService : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = CannotActAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_FALSE(objects_.Dir().empty()) << "nobody's objects directory could not be made";
        setenv("OS2_OBJECTS", objects_.Dir().c_str(), 1);
    }
    void TearDown() override {
        standIn_.reset();
        unsetenv("OS2_OBJECTS");
    }

    void Start(const Behaviour& how) {
        standIn_ = StartStandIn(objects_.Dir(), how);
        ASSERT_EQ(standIn_->Result(), 0) << "the stand-in service did not start";
    }

    NobodysObjects objects_;
    std::unique_ptr<AnotherUserProcess> standIn_;
};

// RunTool fails the test for a tool ended by a signal.
TEST_F(HostileService, ABlockCutShortIsAnErrorNeverASignal) {
    struct Case {
        const char* what;
        CutAt at;
        off_t to;
    } cases[] = {
        {"emptied as the tool maps it", CutAt::AfterOpen, 0},
        {"a few bytes left as the tool maps it", CutAt::AfterOpen, 100},
        {"emptied while the tool's request is served", CutAt::AtListRequest, 0},
        {"the body's pages cut while the tool's request is served", CutAt::AtListRequest, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start({c.at, c.to, "job"});
        if (HasFatalFailure()) return;
        // The cut lands at the same instant each time; a few runs show it holds.
        for (int run = 0; run < 5; ++run) {
            const std::string out = tooltest::RunTool("ZQLIST32", {}).out;
            EXPECT_NE(out.find("Error Code"), std::string::npos) << out;
            EXPECT_EQ(out.find("No jobs in queue."), std::string::npos) << "a cut block read as an empty one: " << out;
            EXPECT_EQ(out.find("JID"), std::string::npos) << "zeros read as a listing: " << out;
        }
        standIn_.reset();
    }
}

TEST_F(HostileService, ControlCharactersInAnswersAreNeverPrintedRaw) {
    const std::string name = "pay\x1b[2J\a\x7f\xc2\x9bX";
    Start({CutAt::Never, 0, name});
    if (HasFatalFailure()) return;
    for (const char* tool : {"ZQLIST32", "ZQJOB32"}) {
        SCOPED_TRACE(tool);
        const std::string out = tooltest::RunTool(tool, {"7"}).out;
        EXPECT_NE(out.find("pay?[2J???X"), std::string::npos) << out;
        for (const unsigned char c : out)
            EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "byte " << int(c) << " in " << out;
    }
}

}  // namespace
