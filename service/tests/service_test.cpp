// ZQSched as a real process: start-up, the request server, stop.
#include <gtest/gtest.h>

#include <chrono>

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
    for (int i = 0; i < 3; ++i) {
        const std::string name = "\\SEM32\\TESTCLI" + std::to_string(i);
        ASSERT_EQ(DosCreateEventSem(name.c_str(), &sems[i], 0, FALSE), NO_ERROR);
        auto* reg = reinterpret_cast<zq::REG_SEM_NAME_CMD*>(c.Alloc(sizeof(zq::REG_SEM_NAME_CMD)));
        zq::SetField(reg->SysSemName, name);
        reg->ClientPID = 100u + static_cast<std::uint32_t>(i);
        ASSERT_EQ(Val(c.Request(zq::PIPE_CMD_REG_SEM, reg).PipeError), 0);
        EXPECT_EQ(DosWaitEventSem(sems[i], 2000), NO_ERROR);  // posted once at registration
    }
    EXPECT_EQ(Val(Call(zq::PIPE_CMD_CLOSE, 0, 102).PipeError), 0);
    EXPECT_EQ(Val(Call(zq::PIPE_CMD_CLOSE, 0, 999).PipeError), 0);  // no entry: still 0
    for (HEV h : sems) {
        ULONG n = 0;
        DosResetEventSem(h, &n);
    }
    ASSERT_EQ(c.SetQueue(1, 'A'), 0);
    EXPECT_EQ(DosWaitEventSem(sems[0], 2000), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(sems[1], 2000), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(sems[2], 300), ERROR_TIMEOUT);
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

TEST_F(ServiceTest, ProductDirectoryLength) {
    ServiceProcess eleven(world, "C:\\ABCDEFGH");  // 11 characters
    ASSERT_TRUE(eleven.Start());
    EXPECT_EQ(Val(Call(zq::PIPE_CMD_TERMINATE).PipeError), 0);
    EXPECT_EQ(eleven.WaitExit(), 0);

    ServiceProcess twelve(world, "C:\\ABCDEFGHI");  // 12 characters
    ASSERT_TRUE(twelve.Start(false));
    EXPECT_EQ(twelve.WaitExit(), 1);
    EXPECT_TRUE(fs::is_empty(twelve.ProductHost()));

    ServiceProcess none(world);
    pid_t pid = fork();
    if (pid == 0) {
        execl((std::string(ZQ_BIN_DIR) + "/ZQSched").c_str(), "ZQSched", nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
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

TEST_F(ServiceTest, SecondServiceEndsWithoutTouchingAnything) {
    ServiceProcess first(world, "C:\\ZQ", {"T1"});
    ASSERT_TRUE(first.Start());
    RawClient c;
    ASSERT_TRUE(c.Open());
    ASSERT_GT(c.Submit(MakeJob("KEEP", 1, {{'C', "x"}}, 'H')), 0);
    const std::string log = first.Log(), trace = first.Trace();
    const std::string queue = ReadFile(first.ProductHost() / "ZQQUEUE1.DAT");

    ServiceProcess sameObjects(world, "C:\\OTHER", {"T1"});
    ASSERT_TRUE(sameObjects.Start(false));
    EXPECT_EQ(sameObjects.WaitExit(), 3);
    EXPECT_TRUE(fs::is_empty(sameObjects.ProductHost()));

    // Same product directory, other objects directory: the directory lock tells.
    TempWorld other;
    setenv("OS2_DRIVES", ("C=" + world.Drive().string() + ",Z=/").c_str(), 1);
    os2::detail::ResetDrivesForTest();
    ServiceProcess sameDir(other, "C:\\ZQ", {"T1"});
    ASSERT_TRUE(sameDir.Start(false));
    EXPECT_EQ(sameDir.WaitExit(), 3);
    setenv("OS2_OBJECTS", world.Objects().string().c_str(), 1);

    EXPECT_EQ(first.Log(), log);
    EXPECT_EQ(first.Trace(), trace);
    EXPECT_EQ(ReadFile(first.ProductHost() / "ZQQUEUE1.DAT"), queue);
    EXPECT_TRUE(first.Running());
}

}  // namespace
