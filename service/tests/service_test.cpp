// ZQSched as a real process: start-up, the request server, stop.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "clients.h"
#include "faketime.h"
#include "raw_client.h"

namespace {

using namespace zqtest;
using namespace std::chrono_literals;

class ServiceTest : public ::testing::Test {
protected:
    TempWorld world;
};

TEST_F(ServiceTest, ConnectAnswersTokenAndPid) {
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    RawClient c;
    ASSERT_TRUE(c.Open());
    EXPECT_EQ(c.ServicePid(), static_cast<std::uint32_t>(svc.Pid()));
    zq::PIPE_MSG again = Call(zq::PIPE_CMD_OPEN, 0, 4242);
    EXPECT_EQ(Val(again.PipeMemPtr), c.Token());
    EXPECT_EQ(Val(again.PipeMemOff), c.ServicePid());
    EXPECT_EQ(Val(again.PipeError), 0);
}

TEST_F(ServiceTest, CodesWithoutHandlerEchoWithZero) {
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    for (std::uint16_t code : {0, 7, 13, 98}) {
        zq::PIPE_MSG m = Call(code, 0x11223344, 0x55667788);
        EXPECT_EQ(m.PipeCmd, code);
        EXPECT_EQ(Val(m.PipeError), 0);
        EXPECT_EQ(Val(m.PipeMemPtr), 0x11223344u);
        EXPECT_EQ(Val(m.PipeMemOff), 0x55667788u);
    }
}

TEST_F(ServiceTest, JobEndWithNothingWaitingIs342) {
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    RawClient c;
    ASSERT_TRUE(c.Open());
    unsigned char* body = c.Alloc(sizeof(zq::JOBTERMQENTRY));
    EXPECT_EQ(Val(c.Request(zq::PIPE_CMD_GET_JOB_END, body).PipeError), 342);
}

// Three registrations; request 2 for the third removes only it, as a later
// queue change posts the other two and not the third.
TEST_F(ServiceTest, DisconnectRemovesOnlyThatClientsSemaphore) {
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    RawClient c;
    ASSERT_TRUE(c.Open());
    HEV sems[3] = {};
    // Live processes: entries of ended ones are dropped at the next registration.
    const std::uint32_t pids[3] = {static_cast<std::uint32_t>(getpid()), static_cast<std::uint32_t>(getppid()), 1u};
    for (int i = 0; i < 3; ++i) {
        const std::string name = "\\SEM32\\TESTCLI" + std::to_string(i);
        ASSERT_EQ(DosCreateEventSem(name.c_str(), &sems[i], 0, FALSE), NO_ERROR);
        auto* reg = reinterpret_cast<zq::REG_SEM_NAME_CMD*>(c.Alloc(sizeof(zq::REG_SEM_NAME_CMD)));
        zq::SetField(reg->SysSemName, name);
        reg->ClientPID = pids[i];
        ASSERT_EQ(Val(c.Request(zq::PIPE_CMD_REG_SEM, reg).PipeError), 0);
        EXPECT_EQ(DosWaitEventSem(sems[i], 30000), NO_ERROR);  // posted once at registration
    }
    EXPECT_EQ(Val(Call(zq::PIPE_CMD_CLOSE, 0, pids[2]).PipeError), 0);
    EXPECT_EQ(Val(Call(zq::PIPE_CMD_CLOSE, 0, 999).PipeError), 0);  // no entry: still 0
    for (HEV h : sems) {
        ULONG n = 0;
        DosResetEventSem(h, &n);
    }
    // The service posts before it answers: once answered, the third is due
    // nothing, and not posted by now means never.
    ASSERT_EQ(c.SetQueue(1, 'A'), 0);
    EXPECT_EQ(DosWaitEventSem(sems[0], 30000), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(sems[1], 30000), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(sems[2], SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    for (HEV h : sems) DosCloseEventSem(h);
}

TEST_F(ServiceTest, RegistrationNamesAreChecked) {
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    RawClient c;
    ASSERT_TRUE(c.Open());
    struct Case {
        std::string name;
        std::int32_t code;
    } cases[] = {
        {"\\SEM32\\NOSUCHSEM", 187},
        {"\\SEM32\\..\\PIPE\\ZQPIPE", 123},
        {"/tmp/x", 123},
        {"\\SEM32\\A/B", 123},
        {std::string("\\SEM32\\") + std::string(57, 'X'), 123},  // 64 bytes, no NUL
    };
    for (const auto& k : cases) {
        auto* reg = c.Alloc(sizeof(zq::REG_SEM_NAME_CMD));
        std::memcpy(reg, k.name.data(), std::min<std::size_t>(k.name.size(), 64));
        EXPECT_EQ(Val(c.Request(zq::PIPE_CMD_REG_SEM, reg).PipeError), k.code) << k.name;
    }
}

TEST_F(ServiceTest, BadClientsDoNotStopTheService) {
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    RawClient c;
    ASSERT_TRUE(c.Open());

    zq::PIPE_MSG m{zq::PIPE_CMD_RESERVED, 0, 0, 0};
    SendRaw(world, &m, sizeof m, /*closeAtOnce=*/true);  // leaves without its answer
    SendRaw(world, nullptr, 0);                          // connects and goes
    std::vector<unsigned char> shortAnswer = SendRaw(world, "\x07\x00\x01", 3);
    EXPECT_EQ(shortAnswer.size(), 14u);  // answered, nothing run

    struct Case {
        std::uint16_t cmd;
        std::uint32_t offset;
        std::int32_t code;
    } cases[] = {
        {zq::PIPE_CMD_GET_QSTATUS, 65536, 87},
        {zq::PIPE_CMD_GET_QSTATUS, 65530, 87},  // straddles the end
        {zq::PIPE_CMD_GET_QSTATUS, 0xFFFFFFFF, 87},
        {zq::PIPE_CMD_GET_JOB_END, 65500, 87},
        {zq::PIPE_CMD_SUBMIT, 65535, 87},
        {zq::PIPE_CMD_GET_LIST, 65534, 87},
    };
    for (const auto& k : cases) EXPECT_EQ(Val(c.RequestAt(k.cmd, k.offset).PipeError), k.code) << k.cmd;
    // A token of another service run: refused, nothing read.
    EXPECT_EQ(Val(Call(zq::PIPE_CMD_GET_QSTATUS, c.Token() + 1, 0).PipeError), -5);

    auto* q = reinterpret_cast<zq::QUEUE_STATUS_CMD*>(c.Alloc(sizeof(zq::QUEUE_STATUS_CMD)));
    zq::CopyQueueName(2, q->QueueName);
    EXPECT_EQ(Val(c.Request(zq::PIPE_CMD_GET_QSTATUS, q).PipeError), 0);
    EXPECT_EQ(q->CurQStatus, 'A');
    EXPECT_TRUE(svc.Running());
}

// A body is served only when it lies inside one live allocation of the
// block's heap. One that starts in a free chunk, on the heap's or a chunk's
// own head, or runs from one allocation into the next is refused, and not
// one byte of the block changes: not another client's body, not the heap,
// which serves on as before.
TEST_F(ServiceTest, BodiesOutsideOneLiveAllocationAreRefused) {
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    RawClient c;
    ASSERT_TRUE(c.Open());
    unsigned char* freed = c.Alloc(256);
    unsigned char* other = c.Alloc(208);  // another client's live body
    unsigned char* last = c.Alloc(64);
    ASSERT_TRUE(freed && other && last);
    std::memset(other, 0x5A, 208);
    const std::uint32_t freeAt = c.Offset(freed), otherAt = c.Offset(other);
    c.Free(freed);
    // A list request's head whose room for two lines reaches past the free
    // chunk into the live body after it.
    const std::uint32_t listAt = otherAt - 8 - 40;
    const zq::GET_LIST_CMD head{2, 0};
    std::memcpy(c.Base() + listAt, &head, sizeof head);
    zq::CopyQueueName(2, reinterpret_cast<zq::QUEUE_STATUS_CMD*>(c.Base() + freeAt)->QueueName);

    struct Case {
        const char* what;
        std::uint16_t cmd;
        std::uint32_t offset;
    } const cases[] = {
        {"in a free chunk", zq::PIPE_CMD_GET_QSTATUS, freeAt},
        {"from a free chunk into a live body", zq::PIPE_CMD_GET_LIST, listAt},
        {"on the heap's own head", zq::PIPE_CMD_GET_QSTATUS, 2},
        {"on a chunk's head", zq::PIPE_CMD_GET_JOB_END, otherAt - 8},
        {"from one live body into the next", zq::PIPE_CMD_GET_JOB_END, otherAt + 208 - 20},
    };
    for (const auto& k : cases) {
        const std::vector<unsigned char> before(c.Base(), c.Base() + zq::SHARED_BLOCK_SIZE);
        EXPECT_EQ(Val(c.RequestAt(k.cmd, k.offset).PipeError), zq::ERR_INVALID_PARAMETER) << k.what;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), c.Base())) << k.what << ": the block changed";
    }
    // The heap is sound and a body inside one allocation is served.
    auto* q = reinterpret_cast<zq::QUEUE_STATUS_CMD*>(c.Alloc(sizeof(zq::QUEUE_STATUS_CMD)));
    ASSERT_NE(q, nullptr);
    zq::CopyQueueName(3, q->QueueName);
    EXPECT_EQ(Val(c.Request(zq::PIPE_CMD_GET_QSTATUS, q).PipeError), 0);
    EXPECT_EQ(q->CurQStatus, 'A');
    EXPECT_EQ(std::count(other, other + 208, 0x5A), 208);
    c.Free(q);
    c.Free(other);
    c.Free(last);
    EXPECT_NE(c.Alloc(1024), nullptr) << "the heap was damaged";
}

// A job whose name, command file or command processor input holds a control
// character is refused with the parameter error: it is neither queued nor
// logged, so it forges no line of the job log or the list. Bytes from 0x80 up
// are no control characters.
TEST_F(ServiceTest, ControlCharactersInNamesAndCommandLinesAreRefused) {
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    RawClient c;
    ASSERT_TRUE(c.Open());
    ASSERT_EQ(c.SetQueue(1, 'H'), 0);
    const std::string forged = "\r\n12-18-2026 02:30.00 QUEUE-1     7 X\r\n  ... ended with no errors.";
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::pair<char, std::string>> lines;
    } const cases[] = {
        {"CR LF in the name", "NAME" + forged.substr(0, 20), {{'I', "/C A.CMD "}, {'P', "CMD.EXE"}}},
        {"a tab in the name", "A\tB", {{'P', "CMD.EXE"}}},
        {"LF in the input", "NAME", {{'I', "/C A.CMD " + forged}, {'P', "CMD.EXE"}}},
        {"DEL in the command file", "NAME", {{'C', "C:\\A\x7f.CMD"}, {'P', "CMD.EXE"}}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(c.Submit(MakeJob(k.name, 1, k.lines)), -zq::ERR_INVALID_PARAMETER) << k.what;
    EXPECT_TRUE(c.List().empty());
    EXPECT_EQ(svc.Log().find("NAME"), std::string::npos) << svc.Log();
    // What a control character is not.
    const int id = c.Submit(MakeJob("Caf\xc3\xa9 \xa0 job", 1, {{'C', "C:\\A.CMD"}, {'I', "/C C:\\A.CMD a\xff"},
                                                              {'E', "X=\t"}, {'P', "CMD.EXE"}}));
    EXPECT_GT(id, 0);
}

TEST_F(ServiceTest, StopIsAnsweredAfterThePauseAndLogged) {
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    const auto t0 = std::chrono::steady_clock::now();
    zq::PIPE_MSG m = Call(zq::PIPE_CMD_TERMINATE);
    EXPECT_EQ(Val(m.PipeError), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 1500ms);
    EXPECT_EQ(svc.WaitExit(), 0);
    const std::string log = svc.Log();
    EXPECT_NE(log.find("                ZORQUEL Started.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("                ZORQUEL Stopped.\r\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(world.Objects() / "PIPE" / "ZQPIPE"));
}

TEST_F(ServiceTest, TraceSwitch) {
    struct Case {
        const char* arg;
        bool traces;
    } cases[] = {{"T1", true}, {"t1", false}, {"T3", false}};
    for (const auto& k : cases) {
        ServiceProcess svc(world, "C:\\ZQ", {k.arg});
        std::ofstream(svc.ProductHost() / "ZQTRACE.TRC") << "old trace";
        ASSERT_TRUE(svc.Start());
        RawClient c;
        ASSERT_TRUE(c.Open());
        unsigned char* body = c.Alloc(sizeof(zq::JOBTERMQENTRY));
        c.Request(zq::PIPE_CMD_GET_LIST, body);  // -4 with tracing: a trace block
        EXPECT_EQ(Val(Call(zq::PIPE_CMD_TERMINATE).PipeError), 0);
        EXPECT_EQ(svc.WaitExit(), 0);
        const std::string trace = svc.Trace();
        if (k.traces) {
            EXPECT_EQ(trace.find("old trace"), std::string::npos) << k.arg;
            EXPECT_NE(trace.find("\r\n\r\nZORQUEL ERROR OCCURRED - \r\n\r\nError Code: ZQE4  Message:  "
                                 "GetAllQueueEntries\r\n"),
                      std::string::npos)
                << trace;
        } else {
            EXPECT_EQ(trace, "old trace") << k.arg;
        }
    }
}

// A directory's files and their bytes.
std::map<std::string, std::string> Contents(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = ReadFile(e.path());
    return out;
}

// Every way a start ends, by its exit code: 0 after a stop request; 1 for a
// missing or too long product directory and 3 for one already served, both
// touching nothing; 2 when start-up fails later, with the start and stop lines
// in the job log.
TEST_F(ServiceTest, ExitCodes) {
    enum class Before {
        Nothing,
        ServiceOfThePipe,       // another service, another product directory
        ServiceOfTheDirectory,  // another service, another objects directory
        UnsafeObjects,          // an objects directory others may write to
        SemaphoreTaken,         // the last semaphore start-up creates exists
    };
    struct Case {
        const char* what;
        Before before;
        const char* dir;  // none: no argument at all
        int code;
    } cases[] = {
        {"eleven characters", Before::Nothing, "C:\\ABCDEFGH", 0},
        {"twelve characters", Before::Nothing, "C:\\ABCDEFGHI", 1},
        {"no product directory", Before::Nothing, nullptr, 1},
        {"objects directory others may write to", Before::UnsafeObjects, "C:\\ZQ", 2},
        {"a semaphore of the service already exists", Before::SemaphoreTaken, "C:\\ZQ", 2},
        {"another service serves the pipe", Before::ServiceOfThePipe, "C:\\OTHER", 3},
        {"another service serves the product directory", Before::ServiceOfTheDirectory, "C:\\ZQ", 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        TempWorld w;
        std::unique_ptr<ServiceProcess> first;
        std::map<std::string, std::string> firstFiles;
        HEV taken = 0;
        const fs::path otherObjects = w.Root() / "objects2";
        switch (k.before) {
            case Before::Nothing: break;
            case Before::ServiceOfThePipe:
            case Before::ServiceOfTheDirectory: {
                first = std::make_unique<ServiceProcess>(w, "C:\\ZQ", std::vector<std::string>{"T1"});
                ASSERT_TRUE(first->Start());
                RawClient c;
                ASSERT_TRUE(c.Open());
                ASSERT_GT(c.Submit(MakeJob("KEEP", 1, {{'C', "x"}}, 'H')), 0);
                firstFiles = Contents(first->ProductHost());
                break;
            }
            case Before::UnsafeObjects:
                fs::permissions(w.Objects(), fs::perms::group_write, fs::perm_options::add);
                break;
            case Before::SemaphoreTaken:
                ASSERT_EQ(DosCreateEventSem("\\SEM32\\EOJQUE", &taken, 0, FALSE), NO_ERROR);
                break;
        }

        ServiceProcess svc(w, k.dir ? k.dir : "C:\\ZQ", {"T1"});
        if (!k.dir) svc.WithoutArguments();
        const auto files = Contents(svc.ProductHost());
        if (k.before == Before::ServiceOfTheDirectory) {
            fs::create_directory(otherObjects);
            fs::permissions(otherObjects, fs::perms::owner_all, fs::perm_options::replace);
            setenv("OS2_OBJECTS", otherObjects.c_str(), 1);  // for the child only
        }
        if (k.code == 0) {
            ASSERT_TRUE(svc.Start());
            EXPECT_EQ(Val(Call(zq::PIPE_CMD_TERMINATE).PipeError), 0);
        } else {
            ASSERT_TRUE(svc.Start(false));
        }
        setenv("OS2_OBJECTS", w.Objects().c_str(), 1);
        EXPECT_EQ(svc.WaitExit(), k.code);

        if (k.code == 0 || k.code == 2) {
            const std::string log = svc.Log();
            const auto started = log.find("                ZORQUEL Started.\r\n");
            EXPECT_NE(started, std::string::npos) << log;
            EXPECT_NE(log.find("                ZORQUEL Stopped.\r\n", started), std::string::npos) << log;
        } else {
            EXPECT_EQ(Contents(svc.ProductHost()), files) << "the product directory was touched";
        }
        if (first) {
            EXPECT_EQ(Contents(first->ProductHost()), firstFiles);
            EXPECT_TRUE(first->Running());
            EXPECT_TRUE(ServiceProcess::Answers());
        }
        if (taken) DosCloseEventSem(taken);
    }
}

// Names of the service's files that stand for something else than a regular
// file (a FIFO, which would hold an open for ever, or a directory): the start
// neither hangs nor takes them. A queue file the service cannot read whole
// fails the start (its first rewrite would replace it with an empty queue);
// the log and the profile go by their rules for a file that cannot be opened.
TEST_F(ServiceTest, NamesThatAreNoRegularFiles) {
    enum class Kind { Fifo, Directory };
    const struct Case {
        const char* name;
        Kind kind;
        int exitCode;  // -1: the service starts and serves
    } cases[] = {
        {"ZQQUEUE1.DAT", Kind::Fifo, 2},
        {"ZQQUEUE3.DAT", Kind::Directory, 2},
        {"ZQJOB.LOG", Kind::Fifo, -1},
        {"KELVANTO.INI", Kind::Fifo, -1},
        {"ZQTRACE.TRC", Kind::Fifo, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempWorld w;
        ServiceProcess svc(w, "C:\\ZQ", {"T1"});
        const fs::path path = svc.ProductHost() / k.name;
        if (k.kind == Kind::Fifo)
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else
            fs::create_directory(path);
        if (k.exitCode >= 0) {
            ASSERT_TRUE(svc.Start(false));
            EXPECT_EQ(svc.WaitExit(), k.exitCode);
            continue;
        }
        ASSERT_TRUE(svc.Start());
        RawClient c;
        ASSERT_TRUE(c.Open());
        // A job runs to its end, which logs, reads the profile and traces.
        ASSERT_GT(c.Submit(MakeJob("THROUGH", 1, {{'P', "/bin/true"}})), 0);
        EXPECT_TRUE(WaitFor([&] { return c.List().empty(); }));
        EXPECT_EQ(Val(Call(zq::PIPE_CMD_TERMINATE).PipeError), 0);
        EXPECT_EQ(svc.WaitExit(), 0);
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
    }
}

// Job ends with the notice flags on and nobody reading them: the service
// keeps only the newest ones, up to its bound, however many jobs end.
TEST(JobEnds, EntriesNobodyReadsAreBoundedOldestDropped) {
    // Every job syncs its queue file twice: the world lives in memory where
    // the host has a memory file system, so a thousand jobs take seconds.
    TempWorld world = [] {
        ScopedEnv env;
        std::error_code ec;
        if (fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0) env.Set("TMPDIR", "/dev/shm");
        return TempWorld();
    }();
    ServiceProcess svc(world);
    std::ofstream(svc.ProductHost() / "KELVANTO.INI", std::ios::binary) << "NYY" << std::string(20, 'N');
    ASSERT_TRUE(svc.Start());
    RawClient c;
    ASSERT_TRUE(c.Open());
    // In rounds, so each queue file stays short; jobs without a program end
    // at once and still leave their entry.
    constexpr int kRounds = 10, kPerRound = 100;
    std::vector<int> ended;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(c.SetQueue(1, 'H'), 0);
        for (int i = 0; i < kPerRound; ++i) {
            const int id = c.Submit(MakeJob("END" + std::to_string(ended.size()), 1, {{'C', "no program"}}));
            ASSERT_GT(id, 0);
            ended.push_back(id);
        }
        ASSERT_EQ(c.SetQueue(1, 'A'), 0);
        ASSERT_TRUE(WaitFor([&] { return c.List().empty(); })) << "round " << round;
    }
    std::vector<int> kept;
    zq::JOBTERMQENTRY e{};
    while (kept.size() <= ended.size() && c.JobEnd(&e) == 0) kept.push_back(e.JobID);
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(zqs::MAX_JOB_END_ENTRIES));
    EXPECT_EQ(kept, std::vector<int>(ended.end() - static_cast<long>(kept.size()), ended.end()))
        << "the newest, in the order they ended";
}

}  // namespace
