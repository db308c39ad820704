// The job details, job log, job-end options and about dialogs against a real
// service: what each shows, and what its buttons change.
#include <QClipboard>
#include <QGuiApplication>

#include <regex>
#include <sstream>

#include "infodlgs.h"
#include "logcheck.h"
#include "monitor_fixture.h"
#include "profile.h"
#include "resources.h"

namespace {

using namespace montest;

// The dialog's value fields by id.
std::map<ULONG, std::string> DetailFields(HWND dlg) {
    std::map<ULONG, std::string> out;
    for (ULONG id = qd::ID_DETAIL_JOBID; id <= qd::ID_DETAIL_PRIORITY; ++id) {
        char buf[300] = {};
        WinQueryDlgItemText(dlg, id, sizeof buf, buf);
        out[id] = buf;
    }
    return out;
}

void Click(HWND dlg, ULONG id) { WinSendDlgItemMsg(dlg, id, BM_CLICK, MPVOID, MPVOID); }

class InfoDialogs : public MonitorTest {
protected:
    // The list line of job `id`, once the list shows it.
    LONG LineOf(std::uint16_t id) {
        LONG at = -1;
        RunUntil([&] {
            const qd::JobListLines& l = qd::CurrentJobList();
            for (std::size_t i = 0; i < l.Info.size(); ++i)
                if (!l.IsHeading[i] && l.Info[i].JobID == id) at = static_cast<LONG>(i);
            return at >= 0;
        });
        return at;
    }

    // Opens dialog 101 for list line `line` as the window would, reads it and
    // closes it with Ok.
    std::map<ULONG, std::string> DetailsOf(LONG line, bool* cmdFileReadOnly = nullptr) {
        qd::CurrLBItem = line;
        const HWND dlg = WinLoadDlg(HWND_DESKTOP, qd::hWndFrame, qd::KV53135MsgProc, 0, qd::DLG_JOB_DETAILS, nullptr);
        if (dlg == NULLHANDLE) return {};
        auto fields = DetailFields(dlg);
        if (cmdFileReadOnly)
            *cmdFileReadOnly = WinSendDlgItemMsg(dlg, qd::ID_DETAIL_CMDFILE, EM_QUERYREADONLY, MPVOID, MPVOID) != nullptr;
        Click(dlg, DID_OK);
        EXPECT_EQ(WinProcessDlg(dlg), 1u);
        WinDestroyWindow(dlg);
        return fields;
    }

    // Submits a job whose record says something a standard one does not.
    std::uint16_t SubmitEdited(const JobSpec& spec, const std::function<void(zq::S_COMMANDS&)>& edit,
                               const std::string& script = "exit 0\n") {
        auto job = BuildJob(WriteCommandFile(world, spec.name + ".CMD", script), spec);
        edit(JobRecordOf(job));
        std::uint16_t id = 0;
        std::uint32_t code = 1;
        EXPECT_EQ(ZQSubmit(job.data(), &id, &code), 1) << static_cast<std::int32_t>(code);
        return id;
    }

    std::string LogPath() const { return (service.ProductHost() / "ZQJOB.LOG").string(); }
};

// Dialog 101: the list line's texts, and from the job as the service holds
// it now the elapsed time (an active job only) and the command file ("JCL"
// for a job not given as a command file).
TEST_F(InfoDialogs, JobDetailsFromTheLineAndTheJob) {
    StartBoth();
    std::uint32_t code = 0;
    ASSERT_EQ(ZQChgQStatus("QUEUE-3", 'H', &code), 1);
    const std::uint16_t held = Held("HELD1");
    JobSpec recur;
    recur.name = "MONTHEND";
    recur.queue = "QUEUE-2";
    recur.status = zq::JOB_HELD;
    recur.recur = zq::RECURRING_JOB;
    recur.period = 40;
    recur.startTime = "0930";
    const std::uint16_t monthly = SubmitEdited(recur, [](zq::S_COMMANDS& s) { s.JobPriority = zq::PRIORITY_SERVER; });
    JobSpec jcl;
    jcl.name = "LINES";
    jcl.status = zq::JOB_HELD;
    const std::uint16_t lines = SubmitEdited(jcl, [](zq::S_COMMANDS& s) { s.CmdFileType = 'J'; });
    // Waits in a held queue; started later, after the list showed it pending.
    const fs::path started = world.Root() / "started", release = world.Root() / "release";
    JobSpec runs;
    runs.name = "RUNS";
    runs.queue = "QUEUE-3";
    runs.status = zq::JOB_PENDING;
    const std::uint16_t running = Submit(runs, "touch '" + started.string() + "'\nwhile [ ! -e '" +
                                                   release.string() + "' ]; do sleep 0.05; done\n");
    // Released at the end, however the test ends, and waited for: a job left
    // waiting when the world is removed would never end.
    struct Release {
        fs::path file;
        std::uint16_t id;
        ~Release() {
            std::ofstream(file) << "";
            WaitFor([&] { return JobStatus(id) == '-'; }, kEventWait);
        }
    } releaseAtEnd{release, running};

    // From the menu, on the held job's line.
    const LONG heldLine = LineOf(held);
    ASSERT_GE(heldLine, 0);
    Select(heldLine);
    std::map<ULONG, std::string> fromMenu;
    {
        DialogActor reader([&](HWND dlg) {
            fromMenu = DetailFields(dlg);
            Click(dlg, DID_OK);
        });
        Command(qd::IDM_JOB_DETAILS);
    }
    EXPECT_NE(Events().find("dialog 101 dismiss 1"), std::string::npos);
    const std::map<ULONG, std::string> heldFields{
        {qd::ID_DETAIL_JOBID, std::to_string(held)}, {qd::ID_DETAIL_NAME, "HELD1"},
        {qd::ID_DETAIL_TIME, "23:30"},               {qd::ID_DETAIL_DATE, "12/31/24"},
        {qd::ID_DETAIL_SINGLE_RECUR, "Single"},      {qd::ID_DETAIL_STATUS, "Holding"},
        {qd::ID_DETAIL_ELAPSED, ""},                 {qd::ID_DETAIL_CMDFILE, "C:\\JOBS\\HELD1.CMD"},
        {qd::ID_DETAIL_PERIOD, ""},                  {qd::ID_DETAIL_QUEUE, "QUEUE-1"},
        {qd::ID_DETAIL_PRIORITY, "Regular"}};
    EXPECT_EQ(fromMenu, heldFields);

    bool readOnly = false;
    auto f = DetailsOf(LineOf(monthly), &readOnly);
    EXPECT_TRUE(readOnly) << "the command file can be scrolled, not changed";
    EXPECT_EQ(f[qd::ID_DETAIL_SINGLE_RECUR], "Recurring");
    EXPECT_EQ(f[qd::ID_DETAIL_PERIOD], "Last Day of Month");
    EXPECT_EQ(f[qd::ID_DETAIL_TIME], "09:30");
    EXPECT_EQ(f[qd::ID_DETAIL_PRIORITY], "Server");
    EXPECT_EQ(f[qd::ID_DETAIL_QUEUE], "QUEUE-2");
    EXPECT_EQ(f[qd::ID_DETAIL_CMDFILE], "C:\\JOBS\\MONTHEND.CMD");

    f = DetailsOf(LineOf(lines));
    EXPECT_EQ(f[qd::ID_DETAIL_CMDFILE], "JCL");
    EXPECT_EQ(f[qd::ID_DETAIL_ELAPSED], "");

    // Started after the list showed it: the status is the list's, the elapsed
    // time the running job's. Nothing runs the window's messages meanwhile,
    // so the list is not refreshed before the dialog opens.
    const LONG runsLine = LineOf(running);
    ASSERT_GE(runsLine, 0);
    ASSERT_EQ(ZQChgQStatus("QUEUE-3", 'A', &code), 1);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(started); }, kEventWait));
    ASSERT_TRUE(WaitFor([&] { return JobStatus(running) == 'A'; }, kEventWait));
    f = DetailsOf(runsLine);
    EXPECT_EQ(f[qd::ID_DETAIL_STATUS], "Pending");
    EXPECT_TRUE(std::regex_match(f[qd::ID_DETAIL_ELAPSED], std::regex(R"(\d\d:\d\d:\d\d)")))
        << f[qd::ID_DETAIL_ELAPSED];
    EXPECT_EQ(f[qd::ID_DETAIL_CMDFILE], "C:\\JOBS\\RUNS.CMD");

    // Gone from the queue since the list was made: the line's texts only.
    const LONG heldAgain = LineOf(held);
    ASSERT_EQ(ZQChangeStatus("QUEUE-1", held, 'C', nullptr, nullptr, &code), 1);
    ASSERT_EQ(JobStatus(held), '-');
    f = DetailsOf(heldAgain);
    EXPECT_EQ(f[qd::ID_DETAIL_NAME], "HELD1");
    EXPECT_EQ(f[qd::ID_DETAIL_ELAPSED], "");
    EXPECT_EQ(f[qd::ID_DETAIL_CMDFILE], "");
}

// Dialog 104: a log of several transfer buffers is shown whole (a CR LF split
// between two of them too); Copy puts the selection on the clipboard; Clear
// asks, and Cancel keeps the log and the dialog.
TEST_F(InfoDialogs, JobLogShownWholeCopiedAndKeptOnCancel) {
    StartBoth();
    std::string log = std::string(131, 'a') + "\r\n";  // the CR ends the first 132 bytes
    for (int i = 0; i < 12; ++i) log += "line " + std::to_string(i) + " " + std::string(i * 7, 'x') + "\r\n";
    log += "no line end";
    ASSERT_GT(log.size(), 3 * 132u);
    ASSERT_NE(log.size() % 132, 0u);
    std::ofstream(LogPath(), std::ios::binary) << log;
    std::string shown = std::regex_replace(log, std::regex("\r\n"), "\n");

    const HWND dlg = WinLoadDlg(HWND_DESKTOP, qd::hWndFrame, qd::KV53154MsgProc, 0, qd::DLG_DISPLAY_LOG, nullptr);
    ASSERT_NE(dlg, NULLHANDLE);
    std::vector<char> buf(8192, '\0');
    WinQueryDlgItemText(dlg, qd::ID_LOG_EDIT, static_cast<LONG>(buf.size()), buf.data());
    EXPECT_EQ(std::string(buf.data()), shown);
    char heading[80] = {};
    WinQueryDlgItemText(dlg, qd::ID_LOG_HEADING, sizeof heading, heading);
    EXPECT_STREQ(heading, "Date       Time     Queue   JobID Name/Details");

    // The action bar's Copy.
    ASSERT_TRUE(RunUntil([&] { return WinWindowFromID(dlg, FID_MENU) != NULLHANDLE; }));
    char item[20] = {};
    WinSendMsg(WinWindowFromID(dlg, FID_MENU), MM_QUERYITEMTEXT, MPFROM2SHORT(qd::IDM_LOG_COPY, sizeof item),
               MPFROMP(item));
    EXPECT_STREQ(item, "~Copy");
    QGuiApplication::clipboard()->setText("before");
    WinSendDlgItemMsg(dlg, qd::ID_LOG_EDIT, MLM_SETSEL, MPFROMLONG(128), MPFROMLONG(145));
    WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(qd::IDM_LOG_COPY), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), shown.substr(128, 17));

    answers[qd::MSG_CLEAR_LOG] = MBID_CANCEL;
    Click(dlg, qd::ID_LOG_CLEAR);
    ASSERT_TRUE(RunUntil([&] { return !Boxes().empty(); }));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].id, qd::MSG_CLEAR_LOG);
    EXPECT_EQ(Boxes()[0].caption, "Clear Log");
    EXPECT_EQ(Boxes()[0].text, "Are you sure?");
    EXPECT_EQ(Events().find("dialog 104 dismiss"), std::string::npos) << "the display stays";
    EXPECT_EQ(ReadFile(LogPath()), log);
    Click(dlg, DID_CANCEL);
    EXPECT_EQ(WinProcessDlg(dlg), 1u);
    WinDestroyWindow(dlg);
    EXPECT_EQ(ReadFile(LogPath()), log);

    // A missing log is made, empty, and shown so.
    fs::remove(LogPath());
    DialogActor closer([](HWND d) {
        char text[10] = "x";
        WinQueryDlgItemText(d, qd::ID_LOG_EDIT, sizeof text, text);
        WinPostMsg(d, WM_COMMAND, MPFROMSHORT(*text ? DID_CANCEL : DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    });
    Command(qd::IDM_DISPLAY_LOG);
    EXPECT_NE(Events().find("dialog 104 dismiss 1"), std::string::npos);
    EXPECT_TRUE(fs::exists(LogPath()));
}

// Clear, confirmed, while jobs in all three queues keep ending: the dialog
// closes and the log is the cleared line followed by whole events only.
TEST_F(InfoDialogs, JobLogClearedWhileJobsKeepEnding) {
    StartBoth();
    std::vector<std::uint16_t> ids;
    auto submitSome = [&](int from) {
        for (int n = from; n < from + 6; ++n) {
            JobSpec spec;
            spec.name = "END" + std::to_string(n);
            spec.queue = "QUEUE-" + std::to_string(n % 3 + 1);
            spec.status = zq::JOB_PENDING;
            ids.push_back(Submit(spec));
        }
    };
    submitSome(0);
    for (int round = 0; round < 3; ++round) {
        const HWND dlg = WinLoadDlg(HWND_DESKTOP, qd::hWndFrame, qd::KV53154MsgProc, 0, qd::DLG_DISPLAY_LOG, nullptr);
        ASSERT_NE(dlg, NULLHANDLE);
        submitSome(6 * (round + 1));
        Click(dlg, qd::ID_LOG_CLEAR);
        EXPECT_EQ(WinProcessDlg(dlg), 1u) << "closed after the clear";
        WinDestroyWindow(dlg);
        EXPECT_EQ(LogShapeFault(ReadLogLocked(LogPath())), "") << "round " << round;
    }
    // Jobs submitted before the last clear may end before it and be cleared
    // with it; these come after, so their ends must be in the log.
    submitSome(24);
    ASSERT_TRUE(WaitFor([&] {
        for (std::uint16_t id : ids)
            if (JobStatus(id) != '-') return false;
        return true;
    }, kEventWait));
    const std::string after = ReadLogLocked(LogPath());
    EXPECT_EQ(LogShapeFault(after), "");
    EXPECT_NE(after.find("END29\r\n                                  ... ended with no errors."), std::string::npos);
}

// Dialog 107 opens on the pair in effect.
TEST_F(InfoDialogs, JobEndOptionsOpenOnThePairInEffect) {
    StartBoth();
    const struct {
        USHORT beep, vio;
        ULONG checked;
    } cases[] = {
        {1, 1, qd::ID_END_DISPLAY_AND_BEEP},
        {0, 1, qd::ID_END_DISPLAY_ONLY},
        {1, 0, qd::ID_END_BEEP_ONLY},
        {0, 0, qd::ID_END_NOTHING},
    };
    for (const auto& c : cases) {
        qd::BeepFlag = c.beep;
        qd::VioFlag = c.vio;
        const HWND dlg = WinLoadDlg(HWND_DESKTOP, qd::hWndFrame, qd::KV50832MsgProc, 0, qd::DLG_JOB_END_OPTIONS, nullptr);
        ASSERT_NE(dlg, NULLHANDLE);
        for (ULONG id : {qd::ID_END_DISPLAY_AND_BEEP, qd::ID_END_DISPLAY_ONLY, qd::ID_END_BEEP_ONLY, qd::ID_END_NOTHING})
            EXPECT_EQ(WinQueryButtonCheckstate(dlg, id), id == c.checked ? 1 : 0) << c.beep << c.vio << " " << id;
        Click(dlg, DID_CANCEL);
        EXPECT_EQ(WinProcessDlg(dlg), 1u);
        WinDestroyWindow(dlg);
    }
}

// The first click counts; Ok rewrites profile bytes 1 and 2 only, and the
// next job end follows the choice (the service queues a notice or not, the
// listener beeps or not); Cancel changes nothing; an unwritten profile is
// reported.
TEST_F(InfoDialogs, JobEndOptionsRewriteTheProfileAndTheNextJobEndFollows) {
    PmTestSetTimerLimit(100);  // the notices close themselves soon
    StartBoth();
    const std::string reserved = "0123456789ABCDEFGHIJ";
    const fs::path profile = service.ProductHost() / "KELVANTO.INI";
    std::ofstream(profile, std::ios::binary) << "R" << "YN" << reserved;
    qd::ReadQORProfile();
    ASSERT_EQ(qd::BeepFlag, 1);
    ASSERT_EQ(qd::VioFlag, 0);

    auto choose = [&](ULONG button, ULONG close) {
        DialogActor chooser([&](HWND dlg) {
            Click(dlg, button);
            EXPECT_EQ(WinQueryButtonCheckstate(dlg, button), 1) << button;
            Click(dlg, close);
        });
        Command(qd::IDM_JOB_END_OPTIONS);
    };
    // Cancel after a change: nothing changes.
    choose(qd::ID_END_DISPLAY_AND_BEEP, DID_CANCEL);
    EXPECT_EQ(ReadFile(profile), "RYN" + reserved);
    EXPECT_EQ(qd::BeepFlag, 1);
    EXPECT_EQ(qd::VioFlag, 0);

    // A job ends; the refresh after its end comes after any announcement of
    // it (the listener posts the notice first), so once the list is empty
    // again what was not announced never will be. A notice shown is waited
    // out (it closes itself), so that the next options dialog is the only
    // one the actor meets.
    int n = 0;
    auto jobEndShows = [&](const char* what, std::vector<const char*> notShown) {
        const std::size_t before = Events().size();
        JobSpec spec;
        spec.name = "OPT" + std::to_string(++n);
        spec.status = zq::JOB_PENDING;
        const std::uint16_t id = Submit(spec);
        EXPECT_TRUE(RunUntil([&] {
            const std::string events = Events();
            const std::size_t shown = what == nullptr ? 0 : events.find(what, before);
            return JobStatus(id) == '-' && ListLines() == std::vector<std::string>{Q1, Q2, Q3} &&
                   shown != std::string::npos &&
                   (events.find("dialog 102 open", before) == std::string::npos ||
                    events.find("dialog 102 dismiss", before) != std::string::npos);
        })) << spec.name;
        for (const char* no : notShown) EXPECT_EQ(Events().find(no, before), std::string::npos) << spec.name << ": " << no;
    };
    const struct {
        ULONG button;
        const char* profile;
        USHORT beep, vio;
        const char* shows;
        std::vector<const char*> notShown;
    } cases[] = {
        {qd::ID_END_DISPLAY_ONLY, "RNY", 0, 1, "dialog 102 open", {"beep "}},
        {qd::ID_END_BEEP_ONLY, "RYN", 1, 0, "beep 1000 500", {"dialog 102 open"}},
        {qd::ID_END_NOTHING, "RNN", 0, 0, nullptr, {"beep ", "dialog 102 open"}},
        {qd::ID_END_DISPLAY_AND_BEEP, "RYY", 1, 1, "dialog 102 open", {}},
    };
    for (const auto& c : cases) {
        choose(c.button, DID_OK);
        EXPECT_EQ(ReadFile(profile), c.profile + reserved) << c.button;
        EXPECT_EQ(qd::BeepFlag, c.beep) << c.button;
        EXPECT_EQ(qd::VioFlag, c.vio) << c.button;
        jobEndShows(c.shows, c.notShown);
    }
    EXPECT_TRUE(Boxes().empty());

    // Unwritten: the monitor follows the choice and says the service will not.
    fs::remove(profile);
    choose(qd::ID_END_NOTHING, DID_OK);
    EXPECT_FALSE(fs::exists(profile));
    EXPECT_EQ(qd::BeepFlag, 0);
    EXPECT_EQ(qd::VioFlag, 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].id, qd::DLG_JOB_END_OPTIONS);
    EXPECT_NE(Boxes()[0].text.find("could not be written"), std::string::npos) << Boxes()[0].text;
}

// Dialog 103 names the product and its version, and Ok closes it.
TEST_F(InfoDialogs, AboutBox) {
    StartBoth();
    std::string title;
    std::vector<std::string> texts;
    {
        DialogActor reader([&](HWND dlg) {
            char buf[100] = {};
            WinQueryWindowText(dlg, sizeof buf, buf);
            title = buf;
            for (ULONG id = 201; id <= 210; ++id) {
                char line[100] = {};
                WinQueryDlgItemText(dlg, id, sizeof line, line);
                texts.push_back(line);
            }
            Click(dlg, DID_OK);
        });
        Command(qd::IDM_ABOUT);
    }
    EXPECT_NE(Events().find("dialog 103 dismiss 1"), std::string::npos);
    EXPECT_EQ(title, std::string("Zorquel ") + qd::ProductVersion);
    EXPECT_TRUE(std::regex_match(std::string(qd::ProductVersion), std::regex(R"(\d+\.\d+\.\d+)")));
    ASSERT_EQ(texts.size(), 10u);
    for (int i = 0; i < 9; ++i) EXPECT_NE(texts[i], "") << "line " << i + 1;
    EXPECT_EQ(texts[9], "");
    EXPECT_NE(texts[1].find(qd::ProductVersion), std::string::npos);
}

}  // namespace
