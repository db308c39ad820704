// Keys belong to the window that shows them: the monitor on Xvfb under
// openbox, driven by xdotool as a user would, on a quiet machine and with
// every core kept busy.
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "service_fixture.h"
#include "tool_run.h"
#include "xdesktop.h"

namespace {

using namespace zqtest;
using namespace zqtest::x;

const std::string kMain = "^Zorquel Monitor$";
const std::string kSubmit = "^Zorquel Job Submission/Update/Requeue$";
const std::string kBox = "^Zorquel$";
const std::string kNotice = "^ZORQUEL Job Termination Details$";
const std::string kLog = "^Zorquel Job Log Display$";

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string QueueStatus(int n) {
    const std::string out = tooltest::RunTool("ZQGETQ32", {}).out;
    const std::string mark = "Current QUEUE-" + std::to_string(n) + " Status = ";
    const auto at = out.find(mark);
    return at == std::string::npos ? "" : out.substr(at + mark.size(), 1);
}

// The monitor against a service of its own, on a display with a window
// manager; the machine quiet or with every core busy (the parameter).
class KeysOnX : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (Output({"sh", "-c", "command -v Xvfb && command -v xdotool"}).empty())
            GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/deps installs them)";
        if (!WindowManager::Installed()) GTEST_SKIP() << "openbox or xprop is missing (scripts/deps installs them)";
        display = std::make_unique<x::Display>(world.Root() / "fb");
        ASSERT_TRUE(display->Started()) << "Xvfb did not start";
        wm = std::make_unique<WindowManager>(world.Root() / "wm");
        ASSERT_TRUE(wm->Ready()) << "openbox did not start";
        // Job ends shown as notices.
        WriteProfile(service.ProductHost(), 'N', 'Y');
        ASSERT_TRUE(service.Start()) << "ZQSched did not start";
        busy = std::make_unique<BusyCores>(GetParam());
        log = world.Root() / "monitor.log";
        events = world.Root() / "events.log";
        monitor = std::make_unique<Program>(std::vector<std::string>{ZQ_BIN_DIR "/QD4006", "C:\\ZQ"}, log,
                                            service.ProductHost(),
                                            std::vector<std::pair<std::string, std::string>>{
                                                {"PM_EVENT_LOG", events.string()}, {"XDG_RUNTIME_DIR", ""}});
        ASSERT_TRUE(WaitFor([&] { return !(main = FindWindow(kMain)).empty(); }, std::chrono::seconds(120)))
            << ReadFile(log);
        ASSERT_TRUE(WaitFor([&] { return FocusedWindow() == main; }, std::chrono::seconds(60)))
            << "the main window never had the keyboard";
        std::uint32_t code = 0;
        ASSERT_EQ(ZQOpen(nullptr, &code), 1);
    }

    void TearDown() override {
        std::uint32_t code = 0;
        ZQClose(&code);
        monitor.reset();
        busy.reset();
    }

    std::string Events() const { return ReadFile(events); }

    // The Cancel job box open, a job ends and its notice opens over the box;
    // then something takes the keyboard from the notice: it comes back to
    // the notice, so one Escape closes it, and then goes to the box, so the
    // next Escape answers it (Cancel).
    void EscapeOnANoticeAfter(const std::function<void(const std::string& box, const std::string& notice)>& takeAway,
                              const std::string& shot) {
        const std::uint16_t job = WaitingJobSelected();
        ASSERT_NE(job, 0);
        std::string box;
        ASSERT_TRUE(WaitFor([&] {
            Keys(main, {"alt+j", "c"});
            return WaitFor([&] { return !(box = FindWindow(kBox)).empty(); }, std::chrono::seconds(5));
        }, std::chrono::seconds(90))) << Events();
        const std::string file = WriteCommandFile(world, "ENDS.CMD", "exit 0\n");
        tooltest::RunTool("ZQSUBMIT", {file, "ENDING"});
        std::string notice;
        ASSERT_TRUE(WaitFor([&] { return !(notice = FindWindow(kNotice)).empty(); }, std::chrono::seconds(90)))
            << Events();
        takeAway(box, notice);
        // What the user sees once the window manager has answered.
        WaitFor([&] { return ActiveWindow() == notice && FocusedWindow() == notice; }, std::chrono::seconds(10));
        Shot(shot);
        PressKeys({"Escape"});
        EXPECT_TRUE(WaitFor([&] { return FindWindow(kNotice).empty(); }, std::chrono::seconds(30)))
            << "Escape did not reach the notice; active " << ActiveWindow() << ", keyboard " << FocusedWindow()
            << ", notice " << notice << ", box " << box << ", main " << main;
        EXPECT_TRUE(WaitFor([&] { return FocusedWindow() == box; }, std::chrono::seconds(30)))
            << "the keyboard did not go back to the box";
        PressKeys({"Escape"});
        EXPECT_TRUE(WaitFor([&] { return FindWindow(kBox).empty(); }, std::chrono::seconds(30))) << "Esc did not reach the box";
        EXPECT_EQ(Count(Events(), "msgbox 112 2 "), 1u) << Events();
        zq::S_COMMANDS s{};
        std::uint32_t code = 0;
        EXPECT_TRUE(ZQGetSCmd(job, &s, &code)) << "the job was cancelled";
    }

    // A screenshot of the whole screen beside the build, for a person to see.
    void Shot(const std::string& name) const {
        const std::string file = (fs::path(ZQ_BIN_DIR).parent_path() / (name + (GetParam() ? "-busy" : "") + ".png"));
        display->Screen().save(QString::fromStdString(file), "PNG");
    }

    // A job waiting in held QUEUE-3, the last line of the list; selected by
    // F7 (the list) and End. Its number.
    std::uint16_t WaitingJobSelected() {
        EXPECT_EQ(tooltest::RunTool("ZQCHQ32", {"3", "H"}).out, "");
        const std::string file = WriteCommandFile(world, "WAIT.CMD", "exit 0\n");
        const std::string out = tooltest::RunTool("ZQSUBMIT", {file, "WAITING", "/Q3"}).out;
        const auto at = out.find("JobID = ");
        EXPECT_NE(at, std::string::npos) << out;
        if (at == std::string::npos) return 0;
        // Its line shows once the monitor has refreshed its list: until then
        // End finds the heading, and Job details says "No job selected!".
        // Job details opening proves the selection; Escape ends it.
        const bool selected = WaitFor([&] {
            Keys(main, {"F7", "End", "alt+j", "j"});
            std::string details, none;
            WaitFor([&] {
                return !(details = FindWindow("^Job Details$")).empty() ||
                       !(none = FindWindow("^Display Job Details$")).empty();
            }, std::chrono::seconds(10));
            EscapeUntilGone(details.empty() ? "^Display Job Details$" : "^Job Details$");
            return !details.empty();
        }, std::chrono::seconds(120));
        EXPECT_TRUE(selected) << "the job's line was never selected";
        EXPECT_TRUE(WaitFor([&] { return FocusedWindow() == main; }, std::chrono::seconds(60)))
            << "the keyboard did not come back to the main window";
        return static_cast<std::uint16_t>(std::stoul(out.substr(at + 8)));
    }

    // Presses Escape until the window of that title is gone; a message box
    // the dialog opened (captioned as the main window) goes first. True when
    // it went.
    bool EscapeUntilGone(const std::string& title) {
        return WaitFor([&] {
            const std::string w = FindWindow(title);
            if (w.empty()) return true;
            std::istringstream boxes(Output({"xdotool", "search", "--onlyvisible", "--name", kMain}));
            std::string target = w;
            for (std::string id; std::getline(boxes, id);)
                if (!id.empty() && id != main) target = id;
            Keys(target, {"Escape"});
            return WaitFor([&] { return FindWindow(title).empty(); }, std::chrono::seconds(3));
        }, std::chrono::seconds(90));
    }

    TempWorld world;
    ServiceProcess service{world};
    std::unique_ptr<x::Display> display;
    std::unique_ptr<WindowManager> wm;
    std::unique_ptr<BusyCores> busy;
    std::unique_ptr<Program> monitor;
    fs::path log, events;
    std::string main;
};

// Submit, then Hold job, Hold queue and Cancel typed at once after it, as
// fast as keys go: the Submit dialog opens, and nothing typed after its key
// reaches the main window (no job or queue held, no other box or dialog).
TEST_P(KeysOnX, KeysTypedAfterAKeyThatOpensADialogNeverReachTheMainWindow) {
    const std::uint16_t job = WaitingJobSelected();
    ASSERT_NE(job, 0);
    const std::vector<std::string> typed{"alt+j", "s", "alt+j", "h", "alt+q", "h", "alt+j", "c", "Return"};
    std::vector<std::string> args{"xdotool", "windowfocus", "--sync", main, "key", "--delay", "0"};
    args.insert(args.end(), typed.begin(), typed.end());
    const std::size_t seenBefore = Events().size();
    Output(args);
    const bool opened = WaitFor([&] { return !FindWindow(kSubmit).empty(); }, std::chrono::seconds(60));
    ASSERT_TRUE(opened) << Events();
    Shot("type-ahead-screenshot");
    // Escape, typed after all the keys above, ends the dialog: by then each
    // of them has been handled.
    const bool ended = EscapeUntilGone(kSubmit);
    if (!ended) Shot("type-ahead-failed-screenshot");
    ASSERT_TRUE(ended) << Events() << ReadFile(log);
    const std::string seen = Events().substr(seenBefore);
    EXPECT_EQ(Count(seen, "dialog 100 open"), 1u) << seen;
    EXPECT_EQ(Count(seen, "dialog 101 open"), 0u) << "Job Details opened: " << seen;
    EXPECT_EQ(Count(seen, "msgbox 112 "), 0u) << "the Cancel box opened: " << seen;
    EXPECT_EQ(Count(seen, "msgbox 113 "), 0u) << "a job command ran: " << seen;
    zq::S_COMMANDS s{};
    std::uint32_t code = 0;
    ASSERT_TRUE(ZQGetSCmd(job, &s, &code));
    EXPECT_NE(s.JobStatus, 'H') << "the job was held";
    EXPECT_EQ(QueueStatus(1), "A") << "QUEUE-1 was held";
    EXPECT_FALSE(FindWindow(kMain).empty());
}

// A click on the box beside the notice (its title bar and borders counted).
TEST_P(KeysOnX, EscapeOnANoticeAfterAClickOnTheBoxUnderIt) {
    EscapeOnANoticeAfter([](const std::string& box, const std::string& notice) {
        const Geometry b = GeometryOf(box);
        Geometry n = GeometryOf(notice);
        if (const std::vector<long> f = Numbers(notice, "_NET_FRAME_EXTENTS"); f.size() == 4)
            n = Geometry{n.x - static_cast<int>(f[0]), n.y - static_cast<int>(f[2]), n.width + static_cast<int>(f[0] + f[1]),
                         n.height + static_cast<int>(f[2] + f[3])};
        int clickX = -1;
        const int clickY = b.height / 2;
        for (int x = b.width - 4; x > 0 && clickX < 0; x -= 4)
            if (!n.Holds(b.x + x, b.y + clickY)) clickX = x;
        if (clickX < 0) {
            ADD_FAILURE() << "the notice covers the box";
            return;
        }
        ClickAt(box, clickX, clickY);
    }, "notice-after-click-screenshot");
}

// The X input focus left on the main window behind both (as a busy machine
// left it once the notice opened).
TEST_P(KeysOnX, EscapeOnANoticeAfterTheXFocusWentToTheMainWindow) {
    EscapeOnANoticeAfter([&](const std::string&, const std::string&) { Output({"xdotool", "windowfocus", main}); },
                         "notice-after-focus-on-main-screenshot");
}

// Copy chosen by its mnemonic in the log display gives the keyboard back to
// the text: Shift+Down then selects a line, and the first Escape ends the
// display.
TEST_P(KeysOnX, CopyByKeyboardThenEscape) {
    {
        std::ofstream more(service.ProductHost() / "ZQJOB.LOG", std::ios::binary | std::ios::app);
        for (int i = 0; i < 40; ++i) more << "12/31/2024 23:30:00 QUEUE-1 " << i << " line of the log\r\n";
    }
    std::string logWin;
    ASSERT_TRUE(WaitFor([&] {
        Keys(main, {"alt+o", "d"});
        return WaitFor([&] { return !(logWin = FindWindow(kLog)).empty(); }, std::chrono::seconds(5));
    }, std::chrono::seconds(90))) << Events();
    ASSERT_TRUE(WaitFor([&] { return FocusedWindow() == logWin; }, std::chrono::seconds(60)))
        << "the log display never had the keyboard";
    PressKeys({"ctrl+Home"});
    const QImage before = display->SettledShot(logWin);
    PressKeys({"alt+c"});
    PressKeys({"shift+Down"});
    QImage after;
    EXPECT_TRUE(WaitFor([&] {
        after = display->SettledShot(logWin);
        return !after.isNull() && after != before;
    }, std::chrono::seconds(30))) << "Shift+Down after Copy selected nothing";
    Shot("copy-by-keyboard-screenshot");
    PressKeys({"Escape"});
    EXPECT_TRUE(WaitFor([&] { return FindWindow(kLog).empty(); }, std::chrono::seconds(30)))
        << "the first Escape after Copy was swallowed";
    EXPECT_EQ(Count(Events(), "dialog 104 dismiss"), 1u) << Events();
}

INSTANTIATE_TEST_SUITE_P(Machine, KeysOnX, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "EveryCoreBusy" : "Quiet"; });

}  // namespace
