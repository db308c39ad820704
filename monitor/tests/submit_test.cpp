// Dialog 100 through its procedure, against the service: a new job, the
// checks, recurring jobs, updates, a JCL job, and the browsing of drives,
// directories and files.
#include <unistd.h>

#include <algorithm>
#include <set>

#include "browse.h"
#include "jobread.h"
#include "monitor_fixture.h"
#include "submit.h"
#include "dragdrop.h"
#include "submitdlg.h"

namespace {

using namespace montest;
using namespace qd;

class SubmitDialogTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        hostCwd = cwd;
        jobs = world.Drive() / "JOBS";
        fs::create_directories(jobs / "SUB");
        for (const char* f : {"B.BAT", "A.CMD", "C.EXE", "X.TXT"}) std::ofstream(jobs / f) << "exit 0\n";
        std::ofstream(jobs / "SUB" / "S.CMD") << "exit 0\n";
        StartBoth();
        // The first listing shows the current directory: C:\JOBS.
        ASSERT_EQ(DosSetDefaultDisk(3), 0u);
        ASSERT_EQ(DosSetCurrentDir("C:\\JOBS"), 0u);
    }
    void TearDown() override {
        if (dlg != NULLHANDLE) WinDestroyWindow(dlg);
        DosSetDefaultDisk(26);
        DosSetCurrentDir(os2::Os2Path(hostCwd).c_str());
        MonitorTest::TearDown();
    }

    // Opens the dialog as the menu would, without its modal loop, so the test
    // drives it: SelPDC 0 a new job, 1 the update of the selected line.
    void Open(USHORT selPDC = 0) {
        if (dlg != NULLHANDLE) WinDestroyWindow(dlg);
        SelPDC = selPDC;
        dlg = WinLoadDlg(HWND_DESKTOP, hWndFrame, KV52152MsgProc, 0, DLG_SUBMIT, nullptr);
        ASSERT_NE(dlg, NULLHANDLE);
    }
    std::string Text(ULONG id) {
        char buf[300] = {};
        WinQueryDlgItemText(dlg, id, sizeof buf, buf);
        return buf;
    }
    void Set(ULONG id, const std::string& text) { WinSetDlgItemText(dlg, id, text.c_str()); }
    std::vector<std::string> Entries(ULONG id) {
        std::vector<std::string> out;
        const SHORT n = static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
        for (SHORT i = 0; i < n; ++i) {
            char buf[100] = {};
            WinSendDlgItemMsg(dlg, id, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(i), sizeof buf), MPFROMP(buf));
            out.push_back(buf);
        }
        return out;
    }
    SHORT Selected(ULONG id, SHORT after = LIT_FIRST) {
        return static_cast<SHORT>(SHORT1FROMMR(
            WinSendDlgItemMsg(dlg, id, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(after)), MPVOID)));
    }
    void SelectOnly(ULONG id, SHORT i) {
        WinSendDlgItemMsg(dlg, id, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(i)), MPFROMLONG(TRUE));
    }
    // The user confirms entry `text` of a drop-down list.
    void Choose(ULONG id, const std::string& text) {
        const auto e = Entries(id);
        const auto at = std::find(e.begin(), e.end(), text);
        ASSERT_NE(at, e.end()) << text << " not in list " << id;
        SelectOnly(id, static_cast<SHORT>(at - e.begin()));
        WinSendMsg(dlg, WM_CONTROL, MPFROM2SHORT(static_cast<USHORT>(id), CBN_ENTER),
                   MPFROMHWND(WinWindowFromID(dlg, id)));
    }
    void Click(ULONG id) { WinSendDlgItemMsg(dlg, id, BM_CLICK, MPVOID, MPVOID); }
    bool Checked(ULONG id) { return WinQueryButtonCheckstate(dlg, id) != 0; }
    bool Enabled(ULONG id) { return WinIsControlEnabled(dlg, id) != FALSE; }
    // Ok; true when the dialog closed with 1.
    bool Ok() {
        const std::size_t before = Closed();
        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        return Closed() > before;
    }
    std::size_t Closed() {
        const std::string ev = Events();
        std::size_t n = 0;
        for (std::size_t at = 0; (at = ev.find("dialog 100 dismiss 1", at)) != std::string::npos; ++at) ++n;
        return n;
    }
    std::string LastBoxText() {
        const auto b = Boxes();
        return b.empty() ? "" : b.back().text;
    }
    // Every job now queued, in list order.
    std::vector<zq::D_LIST> Jobs() {
        std::vector<zq::D_LIST> area, out;
        std::uint16_t room = 0, count = 0;
        FetchJobList(area, room, count);
        for (const auto& l : area)
            if (l.JobID != 0) out.push_back(l);
        return out;
    }
    std::vector<unsigned char> Records(std::uint16_t id) {
        JobArea job;
        ULONG code = 0;
        if (!GetJobByID(id, &job, &code)) return {};
        return {job.get(), job.get() + JobRecordOf(job.get())->NumberOfLines * zq::RECORD_SIZE};
    }
    static std::string Now() {
        char date[9], time[6];
        GetSysDateTime(date, time);
        return time;
    }

    // Field 280 shows a directory too long for it by its end, after "...",
    // and that text fits the field.
    void ExpectShowsEndOf(const std::string& dir) {
        const std::string shown = Text(ID_SUB_CURDIR);
        ASSERT_GT(shown.size(), 3u);
        EXPECT_EQ(shown.substr(0, 3), "...");
        EXPECT_EQ(dir.substr(dir.size() - (shown.size() - 3)), shown.substr(3));
        EXPECT_GE(shown.size(), 20u) << "as much of the end as fits";
        const HWND field = WinWindowFromID(dlg, ID_SUB_CURDIR);
        RECTL room{}, used{0, 0, 1 << 20, 100};
        WinQueryWindowRect(field, &room);
        const HPS hps = WinGetPS(field);
        WinDrawText(hps, -1, shown.c_str(), &used, 0, 0, DT_LEFT | DT_TOP | DT_QUERYEXTENT);
        WinReleasePS(hps);
        EXPECT_LE(used.xRight - used.xLeft, room.xRight - room.xLeft) << shown;
    }

    HWND dlg = NULLHANDLE;
    std::string hostCwd;
    fs::path jobs;
};

TEST_F(SubmitDialogTest, ANewJobOpensReadyAndListsTheCurrentDirectory) {
    const std::string before = Now();
    Open();
    const std::string after = Now();
    char today[9], time[6];
    GetSysDateTime(today, time);
    EXPECT_EQ(Text(ID_SUB_DATE), today);
    EXPECT_TRUE(Text(ID_SUB_TIME) == before || Text(ID_SUB_TIME) == after) << Text(ID_SUB_TIME);
    EXPECT_EQ(Text(ID_SUB_JOBNAME), "");
    EXPECT_EQ(Text(ID_SUB_ARGS), "");
    EXPECT_EQ(Selected(ID_SUB_QUEUE), 0);
    EXPECT_EQ(Text(ID_SUB_QUEUE), "QUEUE-1");
    EXPECT_EQ(Selected(ID_SUB_PRIORITY), 1);
    EXPECT_EQ(Text(ID_SUB_PRIORITY), "Regular");
    EXPECT_EQ(Entries(ID_SUB_PRIORITY),
              (std::vector<std::string>{"Idle-time(low)", "Regular", "Time-critical(high)", "Server"}));
    EXPECT_TRUE(Checked(ID_SUB_SINGLE));
    EXPECT_FALSE(Checked(ID_SUB_RECUR));
    EXPECT_TRUE(Enabled(ID_SUB_DATE));
    EXPECT_FALSE(Enabled(ID_SUB_PERIODS));
    EXPECT_EQ(Selected(ID_SUB_PERIODS), LIT_NONE);
    const auto periods = Entries(ID_SUB_PERIODS);
    ASSERT_EQ(periods.size(), 40u);
    EXPECT_EQ(periods[0], "Every Day");
    EXPECT_EQ(periods[39], "Last Day of Month");
    // The browse lists: command files, then batch files, then programs.
    EXPECT_EQ(Text(ID_SUB_CURDIR), "C:\\JOBS");
    EXPECT_EQ(Text(ID_SUB_CMDFILE), "C:\\JOBS\\*.CBE");
    EXPECT_EQ(Entries(ID_SUB_FILELIST), (std::vector<std::string>{"A.CMD", "B.BAT", "C.EXE"}));
    EXPECT_EQ(Entries(ID_SUB_DIRLIST), (std::vector<std::string>{"[C:]", "[Z:]", "..\\[ROOT]", "SUB"}));
    EXPECT_TRUE(Boxes().empty());
}

// Each check's code shows its own string and keeps the dialog open; the
// time field's separator is dropped before the check.
TEST_F(SubmitDialogTest, ChecksShowTheirStringsAndKeepTheDialog) {
    HoldQueues();
    char today[9], time[6];
    GetSysDateTime(today, time);
    const std::string year(today, 4);
    // A file whose path holds a blank: quoted, it counts two characters more.
    std::ofstream(jobs / "A B.CMD") << "exit 0\n";
    struct Case {
        const char *what, *date, *time, *file;
        std::size_t args;  // that many characters of arguments
        bool recurring;
        const char* box;  // null: submitted
    } cases[] = {
        {"09:30", today, "09:30", "C:\\JOBS\\A.CMD", 0, false, nullptr},
        {"09.30", today, "09.30", "C:\\JOBS\\A.CMD", 0, false, nullptr},
        {"0930", today, "0930", "C:\\JOBS\\A.CMD", 0, false, "Invalid Time Entry"},
        {"9:30", today, "9:30", "C:\\JOBS\\A.CMD", 0, false, "Invalid Time Entry"},
        {"NOW", today, "NOW", "C:\\JOBS\\A.CMD", 0, false, nullptr},
        {"now", today, "now", "C:\\JOBS\\A.CMD", 0, false, "Invalid Time Entry"},
        {"last year", "20000101", "12:00", "C:\\JOBS\\A.CMD", 0, false, "Invalid Date Entry"},
        {"no period", today, "12:00", "C:\\JOBS\\A.CMD", 0, true, "Invalid Recurring Period"},
        {"RUN.TXT", today, "12:00", "C:\\JOBS\\X.TXT", 0, false, "Invalid File Type (must be .CMD file)"},
        {"missing RUN.CMD", today, "12:00", "C:\\JOBS\\RUN.CMD", 0, false, "Command File Not Found"},
        // 13 characters of path and 111 of arguments pass the limit by one.
        {"124 characters", today, "12:00", "C:\\JOBS\\A.CMD", 111, false, "Command File Arguments Exceeded Limit"},
        // 15 characters of path, 17 quoted, and 107 of arguments.
        {"124 with the quotes", today, "12:00", "C:\\JOBS\\A B.CMD", 107, false,
         "Command File Arguments Exceeded Limit"},
    };
    for (const Case& c : cases) {
        Open();
        Set(ID_SUB_DATE, c.date);
        Set(ID_SUB_TIME, c.time);
        Set(ID_SUB_CMDFILE, c.file);
        Set(ID_SUB_ARGS, std::string(c.args, 'a'));
        if (c.recurring) Click(ID_SUB_RECUR);
        ClearRecords();
        const bool closed = Ok();
        EXPECT_EQ(closed, c.box == nullptr) << c.what;
        if (c.box != nullptr) {
            EXPECT_EQ(LastBoxText(), c.box) << c.what;
            ASSERT_FALSE(Boxes().empty()) << c.what;
            EXPECT_EQ(Boxes().back().caption, "Zorquel Monitor");
            EXPECT_EQ(Text(ID_SUB_TIME), c.time) << "the entries stay";
        }
    }
    std::vector<std::string> times;
    for (const auto& j : Jobs()) times.push_back(std::string(j.StartTime, 4));
    // Sorted: whether 09:30 today comes before or after a job for now depends
    // on the time of day the test runs at.
    std::sort(times.begin(), times.end());
    EXPECT_EQ(times, (std::vector<std::string>{"0930", "0930", std::string("NOW\0", 4)}));
}

TEST_F(SubmitDialogTest, ADroppedFileAndTheDefaultJobName) {
    HoldQueues();
    std::ofstream(jobs / "BACKUP.CMD") << "exit 0\n";
    DropFlag = TRUE;
    std::strcpy(szFullSourceName, "C:\\JOBS\\BACKUP.CMD");
    std::strcpy(szSourceFile, "BACKUP.CMD");
    Open();
    EXPECT_FALSE(DropFlag);
    EXPECT_EQ(Text(ID_SUB_JOBNAME), "BACKUP.CMD");
    EXPECT_EQ(Text(ID_SUB_CMDFILE), "C:\\JOBS\\BACKUP.CMD");
    // No name given: the file's, in capitals.
    Set(ID_SUB_JOBNAME, "");
    Set(ID_SUB_CMDFILE, "c:\\jobs\\backup.cmd");
    ASSERT_TRUE(Ok()) << LastBoxText();
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(zq::FieldText(jobs[0].JobName), "BACKUP.CMD");
}

TEST_F(SubmitDialogTest, RecurringWithTwoPeriodsGivesTwoJobs) {
    HoldQueues();
    Open();
    Click(ID_SUB_RECUR);
    EXPECT_FALSE(Enabled(ID_SUB_DATE));
    EXPECT_TRUE(Enabled(ID_SUB_PERIODS));
    SelectOnly(ID_SUB_PERIODS, 2);  // Sunday
    SelectOnly(ID_SUB_PERIODS, 8);  // Saturday
    Set(ID_SUB_TIME, "12:00");
    Set(ID_SUB_CMDFILE, "C:\\JOBS\\A.CMD");
    Set(ID_SUB_JOBNAME, "WEEKEND");
    ASSERT_TRUE(Ok()) << LastBoxText();
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_NE(jobs[0].JobID, jobs[1].JobID);
    std::set<std::string> periods;
    for (const auto& j : jobs) {
        EXPECT_EQ(zq::FieldText(j.JobName), "WEEKEND");
        EXPECT_EQ(j.RecurFlag, 'R');
        periods.insert(std::string(j.RecurPeriod, 2));
    }
    EXPECT_EQ(periods, (std::set<std::string>{" 3", " 9"}));
    // Single again: the periods are cleared and the list disabled.
    Open();
    Click(ID_SUB_RECUR);
    SelectOnly(ID_SUB_PERIODS, 0);
    Click(ID_SUB_SINGLE);
    EXPECT_FALSE(Enabled(ID_SUB_PERIODS));
    EXPECT_EQ(Selected(ID_SUB_PERIODS), LIT_NONE);
}

// The command file field of an update holds the path as the job stores it,
// not as the listing of its directory would spell it.
TEST_F(SubmitDialogTest, UpdateShowsTheStoredPathAsStored) {
    HoldQueues();
    WriteCommandFile(world, "LOWER.CMD", "exit 0\n");
    JobSpec spec;
    spec.name = "LOWER";
    spec.startDate = "20241231";
    spec.startTime = "2330";
    auto job = BuildJob("c:\\jobs\\lower.cmd", spec);
    std::uint16_t id = 0;
    std::uint32_t code = 1;
    ASSERT_EQ(ZQSubmit(job.data(), &id, &code), 1) << static_cast<std::int32_t>(code);
    ExpectListBecomes({Q1H, HeldLine(id, "LOWER"), Q2H, Q3H});
    Select(1);
    Open(1);
    EXPECT_TRUE(Boxes().empty()) << LastBoxText();
    EXPECT_EQ(Text(ID_SUB_CMDFILE), "c:\\jobs\\lower.cmd");
    EXPECT_EQ(Entries(ID_SUB_FILELIST).size(), 1u) << "its directory is listed";
}

// An update shows the job, and Ok replaces it under the same number; a
// priority picked with the keyboard (no confirmation) counts.
TEST_F(SubmitDialogTest, UpdateShowsTheJobAndKeepsItsNumber) {
    HoldQueues();
    JobSpec spec;
    spec.name = "NIGHTLY";
    spec.queue = "QUEUE-2";
    spec.startDate = "20241231";
    spec.startTime = "2330";
    spec.args = "-v now";
    const std::uint16_t id = Submit(spec);
    ExpectListBecomes({Q1H, Q2H, HeldLine(id, "NIGHTLY"), Q3H});
    Select(2);
    Open(1);
    EXPECT_TRUE(Boxes().empty()) << LastBoxText();
    EXPECT_EQ(Text(ID_SUB_JOBNAME), "NIGHTLY");
    EXPECT_EQ(Text(ID_SUB_ARGS), "-v now");
    EXPECT_EQ(Text(ID_SUB_CMDFILE), "C:\\JOBS\\NIGHTLY.CMD") << "the stored path, unchanged";
    EXPECT_EQ(Text(ID_SUB_CURDIR), "C:\\JOBS");
    EXPECT_EQ(Entries(ID_SUB_FILELIST), (std::vector<std::string>{"NIGHTLY.CMD"}));
    EXPECT_EQ(Text(ID_SUB_DATE), "20241231");
    EXPECT_EQ(Text(ID_SUB_TIME), "23:30");
    EXPECT_EQ(Text(ID_SUB_QUEUE), "QUEUE-2");
    EXPECT_EQ(Text(ID_SUB_PRIORITY), "Regular");
    EXPECT_TRUE(Checked(ID_SUB_SINGLE));
    // The year of the job has passed: a date the check accepts.
    char today[9], time[6];
    GetSysDateTime(today, time);
    Set(ID_SUB_DATE, today);
    SelectOnly(ID_SUB_PRIORITY, 0);
    ASSERT_TRUE(Ok()) << LastBoxText();
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].JobID, id);
    EXPECT_EQ(std::string(jobs[0].QueueName), "QUEUE-2");
    EXPECT_EQ(jobs[0].JobPriority, 1);
    auto rec = Records(id);
    ASSERT_FALSE(rec.empty());
    EXPECT_EQ(zq::ReadCommandText(rec.data() + 2 * zq::RECORD_SIZE), "/C C:\\JOBS\\NIGHTLY.CMD -v now");

    // A job that has gone since the list showed it: string 58, single-job
    // settings, and Ok submits a new job (nothing is deleted on its strength).
    ListBoxInfo[2].JobID = 999;
    CurrLBItem = 2;
    ClearRecords();
    Open(1);
    EXPECT_EQ(LastBoxText(), "Error Retrieving Job");
    EXPECT_TRUE(Checked(ID_SUB_SINGLE));
    EXPECT_EQ(Text(ID_SUB_JOBNAME), "");
}

// A job cancelled elsewhere while its update is open: Ok says the job is no
// longer in its queue, and submits nothing in its place.
TEST_F(SubmitDialogTest, UpdatingAJobCancelledElsewhereSaysItIsGone) {
    HoldQueues();
    JobSpec spec;
    spec.name = "LEAVES";
    spec.startDate = "20241231";
    spec.startTime = "2330";
    const std::uint16_t id = Submit(spec);
    ExpectListBecomes({Q1H, HeldLine(id, "LEAVES"), Q2H, Q3H});
    Select(1);
    Open(1);
    char today[9], time[6];
    GetSysDateTime(today, time);
    Set(ID_SUB_DATE, today);
    std::uint32_t code = 0;
    ASSERT_EQ(ZQChangeStatus("QUEUE-1", id, 'C', nullptr, nullptr, &code), 1);
    ClearRecords();
    EXPECT_FALSE(Ok());
    EXPECT_EQ(LastBoxText(), "Job " + std::to_string(id) +
                                 " is no longer in its queue: it has ended or was cancelled. Nothing was submitted.");
    EXPECT_TRUE(Jobs().empty());
}

// A job given as its own records: nothing of its command file can be edited,
// and Ok does not change it.
TEST_F(SubmitDialogTest, AJclJobIsReadOnly) {
    HoldQueues();
    const std::string file = WriteCommandFile(world, "JCL.CMD", "exit 0\n");
    JobSpec spec;
    spec.name = "JCL";
    spec.startDate = "20241231";
    spec.startTime = "2330";
    auto job = BuildJob(file, spec);
    JobRecordOf(job).CmdFileType = 'J';
    std::uint16_t id = 0;
    std::uint32_t code = 0;
    ASSERT_EQ(ZQSubmit(job.data(), &id, &code), 1);
    ExpectListBecomes({Q1H, HeldLine(id, "JCL"), Q2H, Q3H});
    Select(1);
    Open(1);
    EXPECT_EQ(Text(ID_SUB_JOBNAME), "JCL");
    EXPECT_EQ(Text(ID_SUB_TIME), "23:30");
    EXPECT_EQ(Text(ID_SUB_CMDFILE), "");
    EXPECT_EQ(Text(ID_SUB_ARGS), "");
    EXPECT_TRUE(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_SUB_CMDFILE, EM_QUERYREADONLY, MPVOID, MPVOID)));
    EXPECT_TRUE(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_SUB_ARGS, EM_QUERYREADONLY, MPVOID, MPVOID)));
    EXPECT_TRUE(Entries(ID_SUB_FILELIST).empty());
    EXPECT_TRUE(Entries(ID_SUB_DIRLIST).empty());
    ClearRecords();
    EXPECT_FALSE(Ok());
    EXPECT_EQ(LastBoxText(), "Command File not specified");
    EXPECT_EQ(montest::JobStatus(id), 'H');
}

TEST_F(SubmitDialogTest, BrowsingDrivesDirectoriesFilesAndPatterns) {
    Open();
    // A subdirectory, its parent, another drive and back.
    Choose(ID_SUB_DIRLIST, "SUB");
    EXPECT_EQ(Text(ID_SUB_CURDIR), "C:\\JOBS\\SUB");
    EXPECT_EQ(Text(ID_SUB_CMDFILE), "C:\\JOBS\\SUB\\*.CBE");
    EXPECT_EQ(Entries(ID_SUB_FILELIST), (std::vector<std::string>{"S.CMD"}));
    EXPECT_EQ(Entries(ID_SUB_DIRLIST), (std::vector<std::string>{"[C:]", "[Z:]", "..\\JOBS"}));
    Choose(ID_SUB_DIRLIST, "..\\JOBS");
    EXPECT_EQ(Text(ID_SUB_CURDIR), "C:\\JOBS");
    Choose(ID_SUB_DIRLIST, "..\\[ROOT]");
    EXPECT_EQ(Text(ID_SUB_CURDIR), "C:\\");
    EXPECT_EQ(Text(ID_SUB_CMDFILE), "C:\\*.CBE");
    Choose(ID_SUB_DIRLIST, "JOBS");
    Choose(ID_SUB_DIRLIST, "[Z:]");
    EXPECT_EQ(Text(ID_SUB_CURDIR).substr(0, 3), "Z:\\");
    Choose(ID_SUB_DIRLIST, "[C:]");
    EXPECT_EQ(Text(ID_SUB_CURDIR), "C:\\JOBS") << "drive C's current directory";

    // A file chosen: the listed directory, one backslash, its name.
    Choose(ID_SUB_FILELIST, "B.BAT");
    EXPECT_EQ(Text(ID_SUB_CMDFILE), "C:\\JOBS\\B.BAT");

    // A pattern typed and Ok: listed, and "Command File not specified".
    Set(ID_SUB_CMDFILE, "C:\\JOBS\\*.BAT");
    ClearRecords();
    EXPECT_FALSE(Ok());
    EXPECT_EQ(Entries(ID_SUB_FILELIST), (std::vector<std::string>{"B.BAT"}));
    EXPECT_EQ(LastBoxText(), "Command File not specified");
    // A root typed as a directory is the root, not the drive's current one.
    Set(ID_SUB_CMDFILE, "C:\\");
    EXPECT_FALSE(Ok());
    EXPECT_EQ(Text(ID_SUB_CURDIR), "C:\\");
    EXPECT_EQ(Entries(ID_SUB_FILELIST), std::vector<std::string>{});
    Set(ID_SUB_CMDFILE, "C:\\JOBS");
    EXPECT_FALSE(Ok());
    EXPECT_EQ(Text(ID_SUB_CURDIR), "C:\\JOBS");
    // A drive alone is that drive's current directory, also from another drive.
    Choose(ID_SUB_DIRLIST, "SUB");
    Choose(ID_SUB_DIRLIST, "[Z:]");
    Set(ID_SUB_CMDFILE, "C:");
    EXPECT_FALSE(Ok());
    EXPECT_EQ(Text(ID_SUB_CURDIR), "C:\\JOBS\\SUB");
    EXPECT_EQ(Text(ID_SUB_CMDFILE), "C:\\JOBS\\SUB\\*.CBE");
    EXPECT_EQ(Entries(ID_SUB_FILELIST), (std::vector<std::string>{"S.CMD"}));
    Set(ID_SUB_CMDFILE, "C:\\JOBS");
    EXPECT_FALSE(Ok());

    // A listing that fails: string 60, and the lists keep what they showed.
    ClearRecords();
    Set(ID_SUB_CMDFILE, "C:\\NOSUCH\\*.CMD");
    EXPECT_FALSE(Ok());
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Error Retrieving Directory and Files");
    EXPECT_EQ(boxes[1].text, "Command File not specified");
    EXPECT_EQ(Text(ID_SUB_CURDIR), "C:\\JOBS");
    EXPECT_EQ(Entries(ID_SUB_FILELIST), (std::vector<std::string>{"A.CMD", "B.BAT", "C.EXE"}));

    // The next opening lists the directory last listed.
    Choose(ID_SUB_DIRLIST, "SUB");
    Open();
    EXPECT_EQ(Text(ID_SUB_CURDIR), "C:\\JOBS\\SUB");
}

// A directory too deep for the command file field (119 characters): the
// field holds the pattern alone, which Ok lists as the same directory, and a
// file whose path the field cannot hold is refused when chosen.
TEST_F(SubmitDialogTest, ADirectoryTooDeepForTheFieldIsNeverCut) {
    // C:\JOBS and seven names of 15 characters: 119 characters, so
    // "\*.CBE" or a file's name no longer fits after the seventh.
    const std::string name = "DEEPDIRECTORY0";
    fs::path host = jobs;
    std::string os2 = "C:\\JOBS";
    for (int level = 1; level <= 7; ++level) {
        host /= name + std::to_string(level);
        os2 += "\\" + name + std::to_string(level);
        fs::create_directories(host);
        std::ofstream(host / "RUN.CMD") << "exit 0\n";
    }
    ASSERT_EQ(os2.size(), 119u);
    Open();
    std::string sixth;
    for (int level = 1; level <= 7; ++level) {
        Choose(ID_SUB_DIRLIST, name + std::to_string(level));
        if (level == 6) {
            sixth = CurrentDirectory;
            EXPECT_EQ(Text(ID_SUB_CMDFILE), sixth + "\\*.CBE");
            Choose(ID_SUB_FILELIST, "RUN.CMD");
            EXPECT_EQ(Text(ID_SUB_CMDFILE), sixth + "\\RUN.CMD");
        }
    }
    EXPECT_EQ(std::string(CurrentDirectory), os2);
    ExpectShowsEndOf(os2);
    EXPECT_EQ(Text(ID_SUB_CMDFILE), "*.CBE");
    EXPECT_EQ(Entries(ID_SUB_FILELIST), (std::vector<std::string>{"RUN.CMD"}));

    // Ok lists that same directory again and asks for a command file.
    ClearRecords();
    EXPECT_FALSE(Ok());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Command File not specified");
    EXPECT_EQ(std::string(CurrentDirectory), os2);
    ExpectShowsEndOf(os2);
    EXPECT_EQ(Text(ID_SUB_CMDFILE), "*.CBE");

    // Its file: refused with the message for a path too long; the field
    // keeps what it held.
    ClearRecords();
    Set(ID_SUB_CMDFILE, sixth + "\\RUN.CMD");
    Choose(ID_SUB_FILELIST, "RUN.CMD");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Command File Arguments Exceeded Limit");
    EXPECT_EQ(Text(ID_SUB_CMDFILE), sixth + "\\RUN.CMD");
    // ... and that file, the sixth level's, is what Ok submits.
    Set(ID_SUB_JOBNAME, "DEEP");
    EXPECT_TRUE(Ok());
    const auto queued = Jobs();
    ASSERT_EQ(queued.size(), 1u);
    const auto records = Records(queued[0].JobID);
    ASSERT_GE(records.size(), 2 * zq::RECORD_SIZE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records.data()) + zq::RECORD_SIZE + 4),
              sixth + "\\RUN.CMD");
}

// A path typed relative to the listed directory is stored whole, and a path
// with a blank runs.
TEST_F(SubmitDialogTest, RelativeAndBlankPathsRun) {
    const fs::path out = world.Root() / "out.txt";
    fs::create_directories(world.Drive() / "MY JOBS");
    std::ofstream(world.Drive() / "MY JOBS" / "SAY IT.CMD") << "#!/bin/sh\necho \"$1-$2\" >> '" << out.string() << "'\n";
    std::ofstream(jobs / "SUB" / "REL.CMD") << "#!/bin/sh\necho rel >> '" << out.string() << "'\n";
    HoldQueues();
    Open();
    Choose(ID_SUB_DIRLIST, "SUB");
    Set(ID_SUB_CMDFILE, "REL.CMD");
    ASSERT_TRUE(Ok()) << LastBoxText();
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    auto rec = Records(jobs[0].JobID);
    EXPECT_EQ(zq::ReadCommandText(rec.data() + zq::RECORD_SIZE), "C:\\JOBS\\SUB\\REL.CMD");

    std::uint32_t code = 0;
    ASSERT_EQ(ZQChgQStatus("QUEUE-1", 'A', &code), 1);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(out) == "rel\n"; })) << ReadFile(out);
    Open();
    Set(ID_SUB_CMDFILE, "C:\\MY JOBS\\SAY IT.CMD");
    Set(ID_SUB_ARGS, "one two");
    Set(ID_SUB_TIME, "NOW");
    ASSERT_TRUE(Ok()) << LastBoxText();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(out) == "rel\none-two\n"; })) << ReadFile(out) << service.Log();
}

// The menu opens the dialog with its own loop: a message posted before the
// command reaches the client inside that loop, and fills in and confirms the
// dialog as a user would.
PFNWP ClientProc = nullptr;
int FillTries = 0;
constexpr ULONG WM_FILL_DIALOG = WM_USER + 77;

MRESULT FillingProc(HWND hWnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_FILL_DIALOG) return ClientProc(hWnd, msg, mp1, mp2);
    const HWND dlg = WinWindowFromID(HWND_DESKTOP, DLG_SUBMIT);
    // Until the dialog is up, ask again.
    if (WinQueryWindowID(dlg) != DLG_SUBMIT) {
        if (++FillTries < 100000) WinPostMsg(hWnd, WM_FILL_DIALOG, MPVOID, MPVOID);
        return MRFROMLONG(0);
    }
    WinSetDlgItemText(dlg, ID_SUB_JOBNAME, "FROM MENU");
    WinSetDlgItemText(dlg, ID_SUB_CMDFILE, "C:\\JOBS\\A.CMD");
    WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    return MRFROMLONG(0);
}

TEST_F(SubmitDialogTest, TheMenuCommandOpensIt) {
    HoldQueues();
    ClientProc = WinSubclassWindow(hWndClient, FillingProc);
    WinPostMsg(hWndClient, WM_FILL_DIALOG, MPVOID, MPVOID);
    Command(IDM_SUBMIT_JOB);
    WinSubclassWindow(hWndClient, ClientProc);
    EXPECT_NE(Events().find("dialog 100 open"), std::string::npos);
    EXPECT_EQ(Closed(), 1u) << LastBoxText();
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(zq::FieldText(jobs[0].JobName), "FROM MENU");
}

}  // namespace
