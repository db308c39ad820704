// The monitor started in the test's own process, on Qt's offscreen platform,
// against a real service in a temporary product directory C:\ZQ. Message boxes
// are answered by the test and recorded; beeps and dialogs are recorded.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "listener.h"
#include "monglobals.h"
#include "monitor.h"
#include "pm.h"
#include "service_start.h"

namespace montest {

using namespace zqtest;

struct Box {
    ULONG id;
    std::string caption;
    std::string text;
};

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        events = world.Root() / "events.log";
        setenv("PM_EVENT_LOG", events.c_str(), 1);
        PmTestAnswerMessageBoxes([this](const PMMSGBOXINFO& info) -> ULONG {
            std::lock_guard lock(boxLock);
            boxes.push_back({info.idWindow, info.caption, info.text});
            auto it = answers.find(info.idWindow);
            return it != answers.end() ? it->second : MBID_OK;
        });
        PmTestOnBeep([this](ULONG frequency, ULONG duration) {
            std::lock_guard lock(boxLock);
            beeps.push_back(std::to_string(frequency) + "/" + std::to_string(duration));
        });
        // Month/day/year with '/' and ':', whatever the host's locale says.
        qd::OverrideCountrySettings(qd::CountrySettings{0, '/', ':'});
    }

    void TearDown() override {
        if (running) {
            WinPostQueueMsg(qd::hMQ, WM_QUIT, MPVOID, MPVOID);
            qd::MonitorLoop();
            qd::MonitorEnd();
            running = false;
        }
        PmTestAnswerMessageBoxes({});
        PmTestOnBeep({});
        qd::OverrideCountrySettings(std::nullopt);
        std::uint32_t code = 0;
        ZQClose(&code);
        service.Kill();
    }

    // Starts the monitor with these arguments after the program name; its
    // exit code, or -1 when it runs.
    int Start(std::vector<std::string> args = {"C:\\ZQ"}) {
        std::vector<char*> argv{const_cast<char*>("QD4006")};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = qd::MonitorStart(static_cast<int>(argv.size() - 1), argv.data());
        running = rc == -1;
        return rc;
    }

    // Starts the service and then the monitor, and waits for the first list.
    void StartBoth() {
        ASSERT_TRUE(service.Start()) << "ZQSched did not start";
        ASSERT_EQ(Start(), -1);
    }

    // Runs the window thread's messages until done() (30 s at most).
    bool RunUntil(const std::function<bool()>& done) { return PmTestRunUntil(done, 30000) != FALSE; }

    static std::vector<std::string> ListLines() {
        std::vector<std::string> lines;
        const LONG n = static_cast<SHORT>(
            SHORT1FROMMR(WinSendMsg(qd::hWndListBox, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
        for (LONG i = 0; i < n; ++i) {
            char buf[200] = {};
            WinSendMsg(qd::hWndListBox, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(i), sizeof buf),
                       MPFROMP(buf));
            lines.push_back(buf);
        }
        return lines;
    }

    // Waits until the list shows `lines` (after the service's posts).
    void ExpectListBecomes(const std::vector<std::string>& lines) {
        RunUntil([&] { return ListLines() == lines; });
        EXPECT_EQ(ListLines(), lines);
    }

    static LONG Selection() {
        return static_cast<SHORT>(SHORT1FROMMR(
            WinSendMsg(qd::hWndListBox, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(LIT_FIRST)), MPVOID)));
    }

    // Selects list line i as the user would.
    void Select(LONG i) {
        WinSendMsg(qd::hWndListBox, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(i)), MPFROMLONG(TRUE));
        ASSERT_TRUE(RunUntil([&] { return qd::CurrLBItem == i; })) << "line " << i << " not selected";
    }

    // A menu command, as the menu sends it.
    static void Command(USHORT id) {
        WinSendMsg(qd::hWndClient, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    }

    std::vector<Box> Boxes() {
        std::lock_guard lock(boxLock);
        return boxes;
    }
    std::vector<std::string> Beeps() {
        std::lock_guard lock(boxLock);
        return beeps;
    }
    void ClearRecords() {
        std::lock_guard lock(boxLock);
        boxes.clear();
        beeps.clear();
    }
    std::string Events() const { return ReadFile(events); }


    // Submits a job through a connection of the test's own.
    std::uint16_t Submit(const JobSpec& spec, const std::string& script = "exit 0\n") {
        const std::string file = WriteCommandFile(world, spec.name + ".CMD", script);
        auto job = BuildJob(file, spec);
        std::uint16_t id = 0;
        std::uint32_t code = 1;
        EXPECT_EQ(ZQSubmit(job.data(), &id, &code), 1) << static_cast<std::int32_t>(code);
        return id;
    }
    // Holds all three queues through the test's own connection.
    static void HoldQueues() {
        std::uint32_t code = 0;
        for (const char* q : {"QUEUE-1", "QUEUE-2", "QUEUE-3"}) ASSERT_EQ(ZQChgQStatus(q, 'H', &code), 1);
    }
    std::uint16_t Held(const std::string& name, const std::string& queue = "QUEUE-1") {
        JobSpec spec;
        spec.name = name;
        spec.queue = queue;
        spec.status = zq::JOB_HELD;
        spec.startDate = "20241231";
        spec.startTime = "2330";
        return Submit(spec);
    }

    TempWorld world;
    ServiceProcess service{world};
    fs::path events;
    bool running = false;
    std::mutex boxLock;
    std::vector<Box> boxes;
    std::vector<std::string> beeps;
    std::map<ULONG, ULONG> answers;  // by box id; others are answered OK
};

// While it lives, each modal dialog that shows gets `act` once, called from
// within the dialog's own loop (a menu command's dialog runs modally inside
// the command, so this is how a test reaches it).
class DialogActor {
public:
    explicit DialogActor(std::function<void(HWND)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const HWND dlg = WinQueryActiveWindow(HWND_DESKTOP);
            if (dlg == NULLHANDLE || dlg == qd::hWndFrame || dlg == last_) return;
            last_ = dlg;
            act_(dlg);
        });
        timer_.start(5);
    }

private:
    std::function<void(HWND)> act_;
    QTimer timer_;
    HWND last_ = NULLHANDLE;
};

// A job's line as the list shows it.
inline std::string JobLineOf(std::uint16_t id, const std::string& name, const char* status, const char* date,
                             const char* time) {
    char buf[100];
    std::snprintf(buf, sizeof buf, "%-5u %-23.23s %-13s %-6s %-9.9s  S", id, name.c_str(), date, time, status);
    return buf;
}

// The line of a held job named `name` with number `id` on 2024-12-31 23:30.
inline std::string HeldLine(std::uint16_t id, const std::string& name, const char* date = "12/31/2024",
                            char timeSep = ':') {
    const std::string time = std::string("23") + timeSep + "30";
    return JobLineOf(id, name, "Holding", date, time.c_str());
}

inline const std::string Q1 = "QUEUE-1                    Active";
inline const std::string Q2 = "QUEUE-2                    Active";
inline const std::string Q3 = "QUEUE-3                    Active";
inline const std::string Q1H = "QUEUE-1                    Holding";
inline const std::string Q2H = "QUEUE-2                    Holding";
inline const std::string Q3H = "QUEUE-3                    Holding";

}  // namespace montest
