// QD4019 run in the test's own process on Qt's offscreen platform, in a world
// with drives A (the medium), C and D. The test gives a script of steps,
// one per dialog it expects, each acting on the open dialog through the
// layer; message boxes are answered OK and recorded.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "installer.h"
#include "pm/pmqt.h"
#include "service_process.h"

namespace instest {

using namespace zqtest;

struct Step {
    ULONG dialog;                     // the dialog this step expects open
    std::function<void(HWND)> act;    // what it does there
};

struct Box {
    std::string caption;
    std::string text;
    bool operator==(const Box&) const = default;
};
inline void PrintTo(const Box& b, std::ostream* os) { *os << b.caption << "|" << b.text; }

// The dialog the installer shows now, 0 when none is open.
inline HWND OpenDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        const HWND h = PmHwndFromWidget(w);
        const ULONG id = h ? WinQueryWindowID(h) : 0;
        if (id >= qi::DLG_NOTICE && id <= qi::DLG_DONE_MANUAL) return h;
    }
    return 0;
}

// Presses a push button as the dialog's procedure sees it.
inline void Press(HWND dlg, USHORT id) {
    WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}
inline std::string FieldOf(HWND dlg, ULONG id) {
    char buf[100] = {};
    WinQueryDlgItemText(dlg, id, sizeof buf, buf);
    return buf;
}
inline void SetField(HWND dlg, ULONG id, const std::string& text) { WinSetDlgItemText(dlg, id, text.c_str()); }

// Sets the five fields of dialog 1002.
inline void SetPaths(HWND dlg, const std::string& source, const std::string& target, const std::string& name,
                     const std::string& startup = "C:\\STARTUP.CMD", const std::string& backup = "C:\\STARTUP.BAK") {
    SetField(dlg, qi::ID_SOURCE_DRIVE, source);
    SetField(dlg, qi::ID_TARGET_DRIVE, target);
    SetField(dlg, qi::ID_TARGET_NAME, name);
    SetField(dlg, qi::ID_STARTUP_PATH, startup);
    SetField(dlg, qi::ID_STARTUP_BACKUP, backup);
}

inline Step Ok(ULONG dialog) { return {dialog, [](HWND d) { Press(d, DID_OK); }}; }
inline Step Cancel(ULONG dialog) { return {dialog, [](HWND d) { Press(d, DID_CANCEL); }}; }

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        Write(A() / "README.DOC", "How to install.\r\n");
        Write(A() / "UNZIP.EXE", "#!/bin/sh\n");
        PmTestAnswerMessageBoxes([this](const PMMSGBOXINFO& info) -> ULONG {
            boxes.push_back({info.caption, info.text});
            return MBID_OK;
        });
    }
    void TearDown() override { PmTestAnswerMessageBoxes({}); }

    fs::path A() const { return world.Drive('A'); }
    fs::path C() const { return world.Drive('C'); }
    fs::path D() const { return world.Drive('D'); }
    static void Write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    // Every file of the drives with its bytes, and every directory.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(world.Root())) {
            const std::string rel = fs::relative(e.path(), world.Root()).string();
            all[rel] = e.is_directory() ? std::string("<dir>") : ReadFile(e.path());
        }
        return all;
    }

    // Runs the program through its message loop while the steps act on its
    // dialogs in order. A dialog that no step expects, or a run that takes
    // more than 30 s, fails the test; the dialogs are then cancelled (1003
    // and the closing ones confirmed) so the program can end. Gives the
    // program's exit code (-1 when it did not start).
    int Run(std::vector<Step> steps) {
        const int started = qi::InstallerStart();
        EXPECT_EQ(started, -1);
        if (started != -1) return -1;
        std::size_t next = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const HWND dlg = OpenDialog();
            if (dlg == 0) return;
            const ULONG id = WinQueryWindowID(dlg);
            if (clock.elapsed() > 30000 || next >= steps.size() || steps[next].dialog != id) {
                ADD_FAILURE() << "dialog " << id << " is open where step " << next << " expects "
                              << (next < steps.size() ? std::to_string(steps[next].dialog) : "none");
                next = steps.size();
                Press(dlg, id == qi::DLG_NOTICE || id == qi::DLG_PATHS ? DID_CANCEL : DID_OK);
                return;
            }
            steps[next++].act(dlg);
        });
        timer.start(5);
        qi::InstallerLoop();
        timer.stop();
        const int code = qi::InstallerEnd();
        EXPECT_EQ(next, steps.size()) << "the program ended before step " << next;
        return code;
    }

    TempWorld world{Drives{"ACD"}};
    std::vector<Box> boxes;
};

}  // namespace instest
