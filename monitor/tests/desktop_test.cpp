// End to end on a real X display: Xvfb, the monitor as scripts/run starts it,
// driven by real key presses (xdotool), checked through the service.
#include <sys/wait.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QSet>
#include <memory>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "service_fixture.h"
#include "tool_run.h"
#include "xdesktop.h"

namespace {

using namespace zqtest;
using namespace zqtest::x;

std::string QueueLine(int n) {
    const std::string out = tooltest::RunTool("ZQGETQ32", {}).out;
    const std::string mark = "Current QUEUE-" + std::to_string(n) + " Status = ";
    const auto at = out.find(mark);
    return at == std::string::npos ? "" : out.substr(at + mark.size(), 1);
}

TEST(MonitorDesktop, DrivenByKeysOnX) {
    if (Output({"sh", "-c", "command -v Xvfb && command -v xdotool"}).empty())
        GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/deps installs them)";
    TempWorld world;
    DetachedServiceReaper reaper;
    x::Display display(world.Root() / "fb");
    ASSERT_TRUE(display.Started()) << "Xvfb did not start";

    // The monitor as scripts/run lays it out and starts it; it starts the service.
    const fs::path log = world.Root() / "run.log", events = world.Root() / "events.log";
    // No runtime directory from the session: no warning about it either.
    Program monitor({ZQ_SOURCE_DIR "/scripts/run", "C:\\ZQ"}, log, fs::current_path(),
                    {{"ZQ_BUILD_DIR", fs::path(ZQ_BIN_DIR).parent_path().string()}, {"XDG_RUNTIME_DIR", ""},
                     {"PM_EVENT_LOG", events.string()}});
    std::string wid;
    ASSERT_TRUE(WaitFor([&] {
        wid = Output({"xdotool", "search", "--name", "^Zorquel Monitor$"});
        return !wid.empty();
    }, std::chrono::seconds(240))) << ReadFile(log);
    wid = wid.substr(0, wid.find('\n'));
    ASSERT_TRUE(WaitFor([] { return ServiceProcess::Answers(); }, std::chrono::seconds(30)));

    // Hold and release queue 1 from the keyboard: F7 to the list, End and
    // Home to select its first line (QUEUE-1; Home alone leaves the line the
    // cursor is already on unselected), the Queue menu by its mnemonic. Keys pressed
    // before the window takes input are lost, so each step is pressed again
    // until the service shows its effect.
    auto until = [&](std::vector<std::string> keys, auto done) {
        return WaitFor([&] {
            Keys(wid, keys);
            return WaitFor(done, std::chrono::seconds(2));
        }, std::chrono::seconds(60));
    };
    // The Queue menu through F10 (the first item of the action bar), Enter
    // to open it; Escape first closes what a lost key may have left open.
    EXPECT_TRUE(until({"Escape", "Escape", "F7", "End", "Home", "F10", "Return", "h"},
                      [] { return QueueLine(1) == "H"; }));
    EXPECT_TRUE(until({"F7", "End", "Home", "alt+q", "r"}, [] { return QueueLine(1) == "A"; }));

    // A job submitted from the console appears in the list: End on the last
    // line then selects it (in held queue 3), and Hold job holds that job.
    // Until its line is there, End finds the heading and the command says
    // "No job selected!", which Return dismisses.
    EXPECT_EQ(tooltest::RunTool("ZQCHQ32", {"3", "H"}).out, "");
    const std::string file = WriteCommandFile(world, "E2E.CMD", "exit 0\n");
    tooltest::RunTool("ZQSUBMIT", {file, "WAITING", "/TH", "20991231", "2359"});
    const std::string out = tooltest::RunTool("ZQSUBMIT", {file, "SUBMITTED", "/Q3"}).out;
    const auto at = out.find("JobID = ");
    ASSERT_NE(at, std::string::npos) << out;
    const auto id = static_cast<std::uint16_t>(std::stoul(out.substr(at + 8)));
    std::uint32_t code = 0;
    ASSERT_EQ(ZQOpen(nullptr, &code), 1);
    auto held = [&] {
        zq::S_COMMANDS s{};
        std::uint32_t c = 0;
        return ZQGetSCmd(id, &s, &c) && s.JobStatus == 'H';
    };
    EXPECT_TRUE(WaitFor([&] {
        Keys(wid, {"F7", "End", "alt+j", "h"});
        if (WaitFor(held, std::chrono::seconds(2))) return true;
        Keys(wid, {"Return"});
        return false;
    }, std::chrono::seconds(60)));

    // A picture of the window with its jobs, which must show something (the
    // pointer moved off it first).
    const QImage shot = display.Shot(wid);
    ASSERT_FALSE(shot.isNull());
    const char* target = std::getenv("ZQ_MONITOR_SCREENSHOT");
    const std::string png = target ? target : (fs::path(ZQ_BIN_DIR).parent_path() / "monitor-screenshot.png").string();
    EXPECT_TRUE(shot.save(QString::fromStdString(png), "PNG"));
    QSet<QRgb> colours;
    long ink = 0;
    const QRgb background = shot.pixel(shot.width() - 1, shot.height() - 1);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            colours.insert(shot.pixel(x, y));
            if (shot.pixel(x, y) != background) ++ink;
        }
    EXPECT_GE(colours.size(), 3) << "a blank picture";
    EXPECT_GT(ink, shot.width() * shot.height() / 100) << "a blank picture";

    // A message box, for the README: Hold job with the heading of the empty
    // QUEUE-2 selected (a heading over jobs stands for its first job) says
    // "No job selected!" under the command's caption; Return dismisses it.
    std::string box;
    EXPECT_TRUE(WaitFor([&] {
        Keys(wid, {"F7", "End", "Home", "Down", "Down", "alt+j", "h"});
        return WaitFor([&] { return !(box = FindWindow("^Hold job$")).empty(); }, std::chrono::seconds(2));
    }, std::chrono::seconds(60))) << ReadFile(log);
    if (!box.empty()) {
        const char* boxTarget = std::getenv("ZQ_MSGBOX_SCREENSHOT");
        const std::string boxPng =
            boxTarget ? boxTarget : (fs::path(ZQ_BIN_DIR).parent_path() / "msgbox-screenshot.png").string();
        const QImage boxShot = display.SettledShot(box);
        EXPECT_FALSE(boxShot.isNull()) << "a blank picture";
        EXPECT_TRUE(boxShot.save(QString::fromStdString(boxPng), "PNG"));
        EXPECT_TRUE(WaitFor([&] {
            Keys(box, {"Return"});
            return WaitFor([&] { return FindWindow("^Hold job$").empty(); }, std::chrono::seconds(2));
        }, std::chrono::seconds(30)));
    }

    // A job submitted through dialog 100 from the keyboard: the Job menu's
    // "Submit new job", a name, Tab to the command file, Enter for Ok. Queue 1
    // is held so the job waits there. Until the dialog shows, the keys are
    // pressed again.
    EXPECT_EQ(tooltest::RunTool("ZQCHQ32", {"1", "H"}).out, "");
    const std::string submitTitle = "^Zorquel Job Submission/Update/Requeue$";
    auto openSubmit = [&] {
        std::string found;
        EXPECT_TRUE(WaitFor([&] {
            Keys(wid, {"alt+j", "s"});
            return WaitFor([&] { return !(found = FindWindow(submitTitle)).empty(); }, std::chrono::seconds(2));
        }, std::chrono::seconds(60))) << ReadFile(log);
        return found;
    };
    std::string dlg = openSubmit();
    ASSERT_FALSE(dlg.empty());
    Type(dlg, "KEYED");
    Keys(dlg, {"Tab", "ctrl+a"});
    Type(dlg, file);
    // The dialog as it is about to be confirmed, for the README.
    const char* submitTarget = std::getenv("ZQ_SUBMIT_SCREENSHOT");
    const std::string submitPng =
        submitTarget ? submitTarget : (fs::path(ZQ_BIN_DIR).parent_path() / "submit-screenshot.png").string();
    const QImage dialog = display.Shot(dlg);
    EXPECT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog.save(QString::fromStdString(submitPng), "PNG"));
    Keys(dlg, {"Return"});
    auto listed = [] { return tooltest::RunTool("ZQLIST32", {}).out.find("KEYED") != std::string::npos; };
    EXPECT_TRUE(WaitFor(listed, std::chrono::seconds(30))) << tooltest::RunTool("ZQLIST32", {}).out;
    // In the monitor's list: its line (the first below the QUEUE-1 heading)
    // selected and held from the keyboard.
    std::uint16_t keyed = 0;
    {
        std::vector<zq::D_LIST> area(50);
        std::uint16_t room = 50, count = 0;
        std::uint32_t c = 0;
        ZQGetList(area.data(), &room, &count, &c);
        for (const auto& l : area)
            if (zq::FieldText(l.JobName) == "KEYED") keyed = l.JobID;
    }
    ASSERT_NE(keyed, 0);
    EXPECT_TRUE(WaitFor([&] {
        Keys(wid, {"F7", "End", "Home", "Down", "alt+j", "h"});
        zq::S_COMMANDS s{};
        std::uint32_t c = 0;
        if (WaitFor([&] { return ZQGetSCmd(keyed, &s, &c) && s.JobStatus == 'H'; }, std::chrono::seconds(2)))
            return true;
        Keys(wid, {"Return"});
        return false;
    }, std::chrono::seconds(60)));

    // Dialog 100 again: a file of the list chosen with Down and Enter fills
    // the command file field (emptied first) and submits nothing; Enter in
    // the job name field then submits the job with that file.
    // The list shows the dialog's current directory (the product directory
    // at first): each candidate holds a command file to choose.
    for (const fs::path& d : {world.Drive(), world.Drive() / "ZQ", world.Drive() / "JOBS"})
        std::ofstream(d / "PICK.CMD", std::ios::binary) << "#!/bin/sh\nexit 0\n";
    const std::string before = tooltest::RunTool("ZQLIST32", {}).out;
    const std::size_t seen = ReadFile(events).size();
    dlg = openSubmit();
    ASSERT_FALSE(dlg.empty());
    Type(dlg, "PICKED");
    Keys(dlg, {"Tab", "ctrl+a", "BackSpace", "Tab", "Tab", "Down", "Return"});
    auto submitted = [] { return tooltest::RunTool("ZQLIST32", {}).out.find("PICKED") != std::string::npos; };
    EXPECT_FALSE(WaitFor(submitted, std::chrono::seconds(3))) << tooltest::RunTool("ZQLIST32", {}).out;
    EXPECT_EQ(tooltest::RunTool("ZQLIST32", {}).out, before);
    EXPECT_EQ(FindWindow(submitTitle), dlg) << "the dialog closed";
    Keys(dlg, {"shift+Tab", "shift+Tab", "shift+Tab", "Return"});
    EXPECT_TRUE(WaitFor(submitted, std::chrono::seconds(30))) << tooltest::RunTool("ZQLIST32", {}).out;
    EXPECT_EQ(ReadFile(events).substr(seen).find("msgbox"), std::string::npos) << ReadFile(events).substr(seen);

    EXPECT_NE(tooltest::RunTool("ZQTERM", {}).out.find("Terminated Successfully"), std::string::npos);
    ZQClose(&code);
    EXPECT_EQ(ReadFile(log).find("XDG_RUNTIME_DIR"), std::string::npos) << ReadFile(log);
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A dialog or message box under the window manager: neither minimise nor
// maximise asked for (the Motif hints the toolkit writes), no maximise
// offered (the manager's allowed actions), and as wide as its whole title in
// a bold face beside the title bar's icon and buttons (each about as wide
// as the bar is high).
void ExpectDialogFrame(const std::string& wid, const std::string& title) {
    SCOPED_TRACE(title);
    EXPECT_EQ(Property(wid, "_NET_WM_ALLOWED_ACTIONS").find("MAXIMIZE"), std::string::npos)
        << Property(wid, "_NET_WM_ALLOWED_ACTIONS");
    const std::vector<long> motif = Numbers(wid, "_MOTIF_WM_HINTS");  // flags, functions, decorations, ...
    ASSERT_GE(motif.size(), 3u) << Property(wid, "_MOTIF_WM_HINTS");
    constexpr long decorationsGiven = 2, minimise = 32, maximise = 64;
    if (motif[0] & decorationsGiven) {
        EXPECT_EQ(motif[2] & (minimise | maximise), 0) << "buttons asked for";
    }
    const Geometry g = GeometryOf(wid);
    const std::vector<long> frame = Numbers(wid, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
    ASSERT_EQ(frame.size(), 4u);
    QFont bold = QGuiApplication::font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // The icon, up to four buttons and the margins beside the title.
    EXPECT_GE(g.width + frame[0] + frame[1], fm.horizontalAdvance(QString::fromStdString(title)) + 5 * frame[2])
        << "a title cut short";
}

// Under a window manager (openbox), driven by keys and mouse as a user
// would: dialog 100 keeps the keyboard and mouse while it is open, a notice
// opened over a message box has the keyboard and each answers at once, and
// dialogs and boxes carry only the title bar they need.
TEST(MonitorDesktop, DialogsAndNoticesUnderAWindowManager) {
    if (Output({"sh", "-c", "command -v Xvfb && command -v xdotool"}).empty())
        GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/deps installs them)";
    if (!WindowManager::Installed()) GTEST_SKIP() << "openbox or xprop is missing (scripts/deps installs them)";
    TempWorld world;
    DetachedServiceReaper reaper;
    x::Display display(world.Root() / "fb");
    ASSERT_TRUE(display.Started()) << "Xvfb did not start";
    WindowManager wm(world.Root() / "wm");
    ASSERT_TRUE(wm.Ready()) << "openbox did not start";
    // Font metrics of this process, for the titles' widths.
    static char arg0[] = "desktop_test";
    static char* argv[] = {arg0, nullptr};
    static int argc = 1;
    std::unique_ptr<QGuiApplication> fonts;
    if (!QCoreApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        fonts = std::make_unique<QGuiApplication>(argc, argv);
    }

    const fs::path log = world.Root() / "run.log", events = world.Root() / "events.log";
    Program monitor({ZQ_SOURCE_DIR "/scripts/run", "C:\\ZQ"}, log, fs::current_path(),
                    {{"ZQ_BUILD_DIR", fs::path(ZQ_BIN_DIR).parent_path().string()}, {"XDG_RUNTIME_DIR", ""},
                     {"PM_EVENT_LOG", events.string()}});
    std::string wid;
    ASSERT_TRUE(WaitFor([&] { return !(wid = FindWindow("^Zorquel Monitor$")).empty(); }, std::chrono::seconds(240)))
        << ReadFile(log);
    ASSERT_TRUE(WaitFor([] { return ServiceProcess::Answers(); }, std::chrono::seconds(30)));
    std::uint32_t code = 0;
    ASSERT_EQ(ZQOpen(nullptr, &code), 1);
    const auto shot = [&](const std::string& name) {
        display.Screen().save(QString::fromStdString((fs::path(ZQ_BIN_DIR).parent_path() / name).string()), "PNG");
    };

    // Dialog 100 from the keyboard; the window manager gives it the keyboard.
    const std::string submitTitle = "^Zorquel Job Submission/Update/Requeue$";
    std::string dlg;
    ASSERT_TRUE(WaitFor([&] {
        Keys(wid, {"Escape", "alt+j", "s"});
        return WaitFor([&] { return !(dlg = FindWindow(submitTitle)).empty(); }, std::chrono::seconds(2));
    }, std::chrono::seconds(60))) << ReadFile(log);
    EXPECT_TRUE(WaitFor([&] { return FocusedWindow() == dlg; })) << "the dialog never had the keyboard";
    ExpectDialogFrame(dlg, "Zorquel Job Submission/Update/Requeue");
    // openbox draws a minimise button whatever a window asks for; a modal
    // dialog minimised comes back at once with the keyboard, rather than
    // leave the main window blocked behind nothing. Given a second to go,
    // so that the check below does not pass before the manager has acted.
    Minimise(dlg);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(WaitFor([&] {
        return Property(dlg, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") == std::string::npos &&
               FocusedWindow() == dlg;
    })) << "the minimised dialog stayed away: " << Property(dlg, "_NET_WM_STATE");

    // A click on the main window beside the dialog: the window manager
    // makes the main window active, but it takes no input while the dialog
    // is open, so its menu keys open no second dialog. alt+Tab
    // gives the dialog the keyboard again, and Escape ends it: dialog 100
    // opened once.
    const Geometry main = GeometryOf(wid), over = GeometryOf(dlg);
    int clickX = -1, clickY = main.height / 2;
    for (int x = main.width - 10; x > 0 && clickX < 0; x -= 10)
        if (!over.Holds(main.x + x, main.y + clickY)) clickX = x;
    ASSERT_GE(clickX, 0) << "the dialog covers the main window";
    ClickAt(wid, clickX, clickY);
    // The manager's answer to the click, before the keys.
    WaitFor([&] { return ActiveWindow() == wid; }, std::chrono::seconds(10));
    // The menu keys to the main window, which the manager made active,
    // three times (keys pressed as a window is activated may be lost), each
    // given a few seconds to open a second dialog.
    bool second = false;
    for (int i = 0; i < 3 && !second; ++i) {
        Keys(wid, {"alt+j", "s"});
        second = WaitFor([&] { return Count(ReadFile(events), "dialog 100 open") > 1; }, std::chrono::seconds(3));
    }
    EXPECT_FALSE(second) << "the main window took the keys";
    PressKeys({"alt+Tab"});
    EXPECT_TRUE(WaitFor([&] { return FocusedWindow() == dlg; })) << "alt+Tab did not reach the dialog";
    shot("modal-screenshot.png");
    PressKeys({"Escape"});
    EXPECT_TRUE(WaitFor([&] { return FindWindow(submitTitle).empty(); })) << ReadFile(events);
    EXPECT_EQ(Count(ReadFile(events), "dialog 100 open"), 1u) << ReadFile(events);

    // The close box (the window manager's alt+F4), and a job ending while
    // it is open: its notice opens over the box with the keyboard; Enter
    // closes the notice, then the keyboard is the box's, and Esc answers it.
    std::string box;
    const std::string closeTitle = "^Zorquel$";
    ASSERT_TRUE(WaitFor([&] {
        Keys(wid, {"alt+F4"});
        return WaitFor([&] { return !(box = FindWindow(closeTitle)).empty(); }, std::chrono::seconds(2));
    }, std::chrono::seconds(60))) << ReadFile(events);
    EXPECT_TRUE(WaitFor([&] { return FocusedWindow() == box; })) << "the box never had the keyboard";
    ExpectDialogFrame(box, "Zorquel");
    const std::string file = WriteCommandFile(world, "ENDS.CMD", "exit 0\n");
    tooltest::RunTool("ZQSUBMIT", {file, "ENDING"});
    std::string notice;
    ASSERT_TRUE(WaitFor([&] { return !(notice = FindWindow("^ZORQUEL Job Termination Details$")).empty(); },
                        std::chrono::seconds(60)))
        << ReadFile(events);
    EXPECT_TRUE(WaitFor([&] { return FocusedWindow() == notice; })) << "the notice never had the keyboard";
    ExpectDialogFrame(notice, "ZORQUEL Job Termination Details");
    shot("notice-over-box-screenshot.png");
    PressKeys({"Return"});
    EXPECT_TRUE(WaitFor([&] { return FindWindow("^ZORQUEL Job Termination Details$").empty(); }))
        << "Enter did not reach the notice";
    EXPECT_TRUE(WaitFor([&] { return FocusedWindow() == box; })) << "the keyboard did not go back to the box";
    PressKeys({"Escape"});
    EXPECT_TRUE(WaitFor([&] { return FindWindow(closeTitle).empty(); })) << "Esc did not reach the box";
    // Box 116, the close confirmation, answered Cancel (2).
    EXPECT_EQ(Count(ReadFile(events), "msgbox 116 2 "), 1u) << ReadFile(events);
    EXPECT_FALSE(FindWindow("^Zorquel Monitor$").empty()) << "the monitor closed";
    EXPECT_TRUE(ServiceProcess::Answers());

    // The log display: its text has the keyboard; Copy chosen by keys (F10,
    // Enter) gives the keyboard back to the text, so Ctrl+End then moves to
    // the log's end, which scrolls the view.
    {
        std::ofstream more(world.Drive() / "ZQ" / "ZQJOB.LOG", std::ios::binary | std::ios::app);
        for (int i = 0; i < 200; ++i) more << "12/31/2024 23:30:00 QUEUE-1 " << i << " line of the log\r\n";
    }
    const std::string logTitle = "^Zorquel Job Log Display$";
    std::string logWin;
    ASSERT_TRUE(WaitFor([&] {
        Keys(wid, {"Escape", "alt+o", "d"});
        return WaitFor([&] { return !(logWin = FindWindow(logTitle)).empty(); }, std::chrono::seconds(2));
    }, std::chrono::seconds(60))) << ReadFile(events);
    EXPECT_TRUE(WaitFor([&] { return FocusedWindow() == logWin; })) << "the log display never had the keyboard";
    const QImage top = display.SettledShot(logWin);
    PressKeys({"F10"});
    PressKeys({"Return"});
    PressKeys({"ctrl+End"});
    QImage now;
    EXPECT_TRUE(WaitFor([&] {
        now = display.SettledShot(logWin);
        return !now.isNull() && now != top;
    })) << "Ctrl+End after Copy did not reach the text";
    shot("log-after-copy-screenshot.png");
    PressKeys({"Escape"});
    EXPECT_TRUE(WaitFor([&] { return FindWindow(logTitle).empty(); }));

    EXPECT_NE(tooltest::RunTool("ZQTERM", {}).out.find("Terminated Successfully"), std::string::npos);
    ZQClose(&code);
}

}  // namespace
