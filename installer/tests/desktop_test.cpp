// End to end on a real X display: the medium as scripts/dist lays it out,
// QD4019 run from it and driven by key presses (xdotool), the product
// unpacked by OBJECT.CMD and started by ZQSTART.CMD, a job run and logged,
// the service stopped.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <QSet>
#include <map>
#include <sstream>

#include "service_process.h"
#include "xdesktop.h"

namespace {

using namespace zqtest;
using namespace zqtest::x;

TEST(InstallerDesktop, DrivenByKeysOnX) {
    if (Output({"sh", "-c", "command -v Xvfb && command -v xdotool && command -v zip"}).empty())
        GTEST_SKIP() << "Xvfb, xdotool or zip is missing (scripts/deps installs them)";
    TempWorld world;
    const fs::path medium = world.Root() / "medium", c = world.Drive();

    // The medium, from the programs of this build.
    setenv("ZQ_BUILD_DIR", fs::path(ZQ_BIN_DIR).parent_path().c_str(), 1);
    const ProgramRun dist = Execute({ZQ_SOURCE_DIR "/scripts/dist", "--no-build", medium.string()});
    ASSERT_EQ(dist.status, 0) << dist.out;
    for (const char* f : {"README.DOC", "UNZIP.EXE", "ZQFILES.ZIP", "QD4019", "CMD", "libos2.so"})
        EXPECT_TRUE(fs::exists(medium / f)) << f;
    EXPECT_EQ(access((medium / "UNZIP.EXE").c_str(), X_OK), 0);

    // Drive A is the medium; C holds a CONFIG.SYS to update.
    TempWorld::UseDrives("A=" + medium.string() + ",C=" + c.string() + ",Z=/");
    std::ofstream(c / "CONFIG.SYS", std::ios::binary) << "SET PATH=C:\\OS2;\r\nLIBPATH=.;C:\\OS2\\DLL;\r\n";

    // The display; a service this test started and could not stop is killed
    // after the installer.
    Display display(world.Root() / "fb");
    ASSERT_TRUE(display.Started()) << "Xvfb did not start";
    DetachedServiceReaper reaper;

    // QD4019 from the medium, in a directory on no drive but Z; the layer
    // logs each dialog as it opens and closes.
    const fs::path events = world.Root() / "events.log", log = world.Root() / "installer.log";
    Program installer({(medium / "QD4019").string()}, log, world.Root(), {{"PM_EVENT_LOG", events.string()}});
    auto logged = [&](const std::string& line) { return ReadFile(events).find(line + "\n") != std::string::npos; };
    auto window = [] { return FindWindow("^QOR \"ZORQUEL\" Installation$"); };
    // Presses keys in the dialog until the layer logs `done`; keys pressed
    // before the dialog takes input are lost, so they are pressed again.
    auto until = [&](const std::vector<std::string>& keys, const std::string& done) {
        return WaitFor([&] {
            const std::string wid = window();
            if (wid.empty()) return logged(done);
            Keys(wid, keys);
            return WaitFor([&] { return logged(done); }, std::chrono::seconds(2));
        }, std::chrono::seconds(90));
    };

    ASSERT_TRUE(WaitFor([&] { return logged("dialog 1001 open"); }, std::chrono::seconds(120))) << ReadFile(log);
    ASSERT_TRUE(until({"Return"}, "dialog 1001 dismiss 0")) << ReadFile(events);
    ASSERT_TRUE(WaitFor([&] { return logged("dialog 1002 open"); }));

    // Dialog 1002: the focus starts in the source drive; Tab moves on and
    // selects the next field's text, which typing replaces. The directory
    // name becomes ZQHOME.
    std::vector<std::string> keys{"ctrl+a", "a", "Tab", "ctrl+a", "c", "Tab", "ctrl+a", "Z", "Q", "H", "O", "M", "E"};
    ASSERT_TRUE(WaitFor([&] {
        const std::string wid = window();
        if (wid.empty()) return false;
        Keys(wid, keys);
        return true;
    }));

    // A picture of dialog 1002 as filled in (the pointer moved off it first).
    const QImage shot = display.Shot(window());
    ASSERT_FALSE(shot.isNull());
    const char* target = std::getenv("ZQ_INSTALLER_SCREENSHOT");
    const std::string png = target ? target : (fs::path(ZQ_BIN_DIR).parent_path() / "installer-screenshot.png").string();
    EXPECT_TRUE(shot.save(QString::fromStdString(png), "PNG"));
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) colours.insert(shot.pixel(x, y));
    EXPECT_GE(colours.size(), 3) << "a blank picture";

    // Enter presses Ok; 1003 keeps its box ticked; 1004 ends the program.
    ASSERT_TRUE(until({"Return"}, "dialog 1002 dismiss 0")) << ReadFile(events);
    ASSERT_TRUE(WaitFor([&] { return logged("dialog 1003 open"); }));
    ASSERT_TRUE(until({"Return"}, "dialog 1003 dismiss 0")) << ReadFile(events);
    ASSERT_TRUE(WaitFor([&] { return logged("dialog 1004 open"); })) << ReadFile(events);
    // A picture of dialog 1004, the end, once it is drawn.
    const char* endTarget = std::getenv("ZQ_INSTALLER_END_SCREENSHOT");
    const std::string endPng =
        endTarget ? endTarget : (fs::path(ZQ_BIN_DIR).parent_path() / "installer-end-screenshot.png").string();
    std::string end;
    ASSERT_TRUE(WaitFor([&] { return !(end = window()).empty(); })) << ReadFile(events);
    const QImage endShot = display.SettledShot(end);
    EXPECT_FALSE(endShot.isNull()) << "a blank picture";
    EXPECT_TRUE(endShot.save(QString::fromStdString(endPng), "PNG"));
    ASSERT_TRUE(until({"Return"}, "dialog 1004 dismiss 0")) << ReadFile(events);
    int status = -1;
    ASSERT_TRUE(WaitFor([&] { return installer.Ended(status); }));
    EXPECT_TRUE(WIFEXITED(status)) << ReadFile(log);
    EXPECT_EQ(ReadFile(events).find("msgbox"), std::string::npos) << ReadFile(events);

    // What the installer wrote, with the name as typed and the drives in lower case.
    const fs::path product = c / "ZQHOME";
    EXPECT_EQ(ReadFile(product / "README.DOC"), ReadFile(medium / "README.DOC"));
    EXPECT_EQ(access((product / "UNZIP.EXE").c_str(), X_OK), 0);
    EXPECT_EQ(ReadFile(medium / "OBJECT.CMD"), "c:\r\nCD c:\\ZQHOME\r\nUNZIP -o     a:\\ZQFILES.ZIP\r\nEXIT\r\n");
    EXPECT_EQ(ReadFile(c / "CONFIG.SYS"), "SET PATH=c:\\ZQHOME;C:\\OS2;\r\nLIBPATH=.;c:\\ZQHOME;C:\\OS2\\DLL;\r\n");
    EXPECT_NE(ReadFile(c / "STARTUP.CMD").find("START \"Zorquel\" /I  c:\\ZQHOME\\ZQSTART2.CMD c:\\ZQHOME\r\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(product / "KELVANTO.INI").substr(1, 2), "YY");

    // Unpacking: every file of the archive, byte for byte.
    const ProgramRun unpack = Execute({(medium / "CMD").string(), "/C", "A:OBJECT.CMD"}, world.Root());
    ASSERT_EQ(unpack.status, 0) << unpack.out;
    for (const char* f : {"ZQSched", "ZQSUBMIT", "ZQLIST32", "ZQCHST32", "ZQJOB32", "ZQGETQ32", "ZQCHQ32", "ZQTERM",
                          "ZAPPROC", "CMD", "QD4006", "libos2.so", "libW57931.so", "QD4006.HLP"}) {
        EXPECT_TRUE(ReadFile(product / f) == ReadFile(fs::path(ZQ_BIN_DIR) / f)) << f << " differs from the build's";
        if (f[0] != 'l' && std::string(f).find('.') == std::string::npos) {
            EXPECT_EQ(access((product / f).c_str(), X_OK), 0) << f;
        }
    }
    for (const char* f : {"ZQSTART.CMD", "ZQSTART2.CMD"}) {
        const std::string text = ReadFile(product / f);
        EXPECT_NE(text.find("\r\n"), std::string::npos) << f;
        EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1) << f;
    }

    // ZQSTART.CMD starts the service for the product directory, also from a
    // directory on another drive (the test's own, on Z).
    const ProgramRun start = Execute({(product / "CMD").string(), "/C", "C:\\ZQHOME\\ZQSTART.CMD", "C:\\ZQHOME"}, world.Root());
    ASSERT_EQ(start.status, 0) << start.out;
    ASSERT_TRUE(WaitFor([] { return ServiceProcess::Answers(); })) << start.out;

    // A job submitted with the unpacked ZQSUBMIT runs and is logged.
    std::ofstream(c / "E2E.CMD", std::ios::binary) << "ECHO ran > C:\\E2E.OUT\r\n";
    const ProgramRun submit = Execute({(product / "ZQSUBMIT").string(), "C:\\E2E.CMD"}, c);
    EXPECT_NE(submit.out.find("JobID = "), std::string::npos) << submit.out;
    EXPECT_TRUE(WaitFor([&] { return ReadFile(c / "E2E.OUT").rfind("ran", 0) == 0; })) << ReadFile(product / "ZQJOB.LOG");
    EXPECT_TRUE(WaitFor([&] {
        const std::string jobLog = ReadFile(product / "ZQJOB.LOG");
        return jobLog.find("E2E.CMD") != std::string::npos && jobLog.find("... ended with no errors.") != std::string::npos;
    })) << ReadFile(product / "ZQJOB.LOG");

    // ZQTERM stops it.
    const ProgramRun term = Execute({(product / "ZQTERM").string()}, c);
    EXPECT_NE(term.out.find("Terminated Successfully"), std::string::npos) << term.out;
    EXPECT_TRUE(WaitFor([] { return !ServiceProcess::Answers(); }));
}

// Without a display the installer ends at once, saying why in one line, and
// installs nothing; the toolkit's abort is never reached.
TEST(InstallerProgram, NoDisplayIsToldInOneLine) {
    TempWorld world;
    for (const NoDesktop& c : NoDesktops()) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = ExecuteWithoutDesktop({ZQ_BIN_DIR "/QD4019"}, c.platform, c.display, world.Root());
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "QD4019: no display could be opened (" + c.reason + ")\n");
    }
}

// While dialog 1002 is open the main window is blocked: a window manager's
// close of it does nothing. Esc cancels the dialog, and the program ends
// with nothing installed.
TEST(InstallerDesktop, ClosingTheMainWindowDuringADialogIsRefused) {
#ifndef ZQ_HAVE_X11
    GTEST_SKIP() << "built without Xlib, which closes a window as a window manager does";
#else
    if (Output({"sh", "-c", "command -v Xvfb && command -v xdotool"}).empty())
        GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/deps installs them)";
    TempWorld world;
    const fs::path c = world.Drive();
    TempWorld::UseDrives("A=" + (world.Root() / "medium").string() + ",C=" + c.string() + ",Z=/");
    fs::create_directories(world.Root() / "medium");
    fs::create_directories(c);
    Display display(world.Root() / "fb");
    ASSERT_TRUE(display.Started()) << "Xvfb did not start";

    const fs::path events = world.Root() / "events.log", log = world.Root() / "installer.log";
    Program installer({ZQ_BIN_DIR "/QD4019"}, log, world.Root(), {{"PM_EVENT_LOG", events.string()}});
    auto logged = [&](const std::string& line) { return ReadFile(events).find(line + "\n") != std::string::npos; };
    ASSERT_TRUE(WaitFor([&] { return logged("dialog 1001 open"); }, std::chrono::seconds(120))) << ReadFile(log);
    ASSERT_TRUE(WaitFor([&] {
        const std::string wid = FindWindow("^QOR \"ZORQUEL\" Installation$");
        if (!wid.empty()) Keys(wid, {"Return"});
        return WaitFor([&] { return logged("dialog 1002 open"); }, std::chrono::seconds(2));
    }, std::chrono::seconds(90))) << ReadFile(events);

    const std::string main = FindWindow("^\"ZORQUEL\" Installation$");
    ASSERT_FALSE(main.empty());
    ASSERT_TRUE(CloseWindow(main));
    int status = -1;
    // Given a few seconds to end wrongly.
    EXPECT_FALSE(WaitFor([&] { return installer.Ended(status); }, std::chrono::seconds(5))) << ReadFile(events);
    EXPECT_FALSE(logged("dialog 1002 dismiss 65535")) << ReadFile(events);
    const std::string dialog = FindWindow("^QOR \"ZORQUEL\" Installation$");
    ASSERT_FALSE(dialog.empty()) << "dialog 1002 went";
    ASSERT_TRUE(WaitFor([&] {
        Keys(dialog, {"Escape"});
        return WaitFor([&] { return installer.Ended(status); }, std::chrono::seconds(2));
    }, std::chrono::seconds(60))) << ReadFile(events);
    EXPECT_TRUE(WIFEXITED(status)) << ReadFile(log);
    EXPECT_TRUE(logged("dialog 1002 dismiss 0")) << ReadFile(events);  // cancelled
    EXPECT_FALSE(logged("dialog 1003 open")) << ReadFile(events);
    EXPECT_TRUE(fs::is_empty(c));
#endif
}

}  // namespace
