// The installer's dialogs driven through the windowing layer: what Cancel,
// the drive check, the directory name, the path fields and the check box of
// dialog 1003 lead to.
#include "installer_fixture.h"

namespace {

using namespace instest;
using qi::DLG_CONFIG;
using qi::DLG_DONE_MANUAL;
using qi::DLG_DONE_UPDATED;
using qi::DLG_NOTICE;
using qi::DLG_PATHS;

const Box InvalidDrive{"\"ZORQUEL\" Installation", "Invalid drive entered!  Retry."};
const Box NotComplete{"\"ZORQUEL\" Installation", "Required field not complete."};

// A step that sets the paths and presses OK.
Step Paths(std::string source, std::string target, std::string name, std::string startup = "C:\\STARTUP.CMD") {
    return {DLG_PATHS, [=](HWND d) {
                SetPaths(d, source, target, name, startup);
                Press(d, DID_OK);
            }};
}

// The box of dialog 1003 cleared (or left), then OK.
Step Config(bool ticked) {
    return {DLG_CONFIG, [=](HWND d) {
                if (!ticked) WinSendDlgItemMsg(d, qi::ID_UPDATE_CONFIG, BM_SETCHECK, MPFROMSHORT(0), MPVOID);
                Press(d, DID_OK);
            }};
}

TEST_F(InstallerTest, CancelInTheFirstTwoDialogsWritesNothing) {
    Write(C() / "STARTUP.CMD", "ECHO OFF\r\n");
    Write(C() / "CONFIG.SYS", "SET PATH=C:\\OS2;\r\n");
    const auto before = Snapshot();

    // Cancel in 1001: no drive table, no other dialog.
    Run({Cancel(DLG_NOTICE)});
    EXPECT_EQ(qi::Settings.StopFlag, 'Y');
    EXPECT_EQ(std::string(qi::DriveTable, 26), std::string(26, ' '));
    EXPECT_EQ(Snapshot(), before);

    // Cancel in 1002 after a failed drive check (B is no drive here).
    Run({Ok(DLG_NOTICE), Paths("B", "C", "KELVANTO"), Cancel(DLG_PATHS)});
    EXPECT_EQ(boxes, std::vector<Box>{InvalidDrive});
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(InstallerTest, DriveLettersAreCheckedAgainstTheDrivesPresent) {
    struct Case {
        const char* source;
        const char* target;
        bool passes;
    } cases[] = {
        {"A", "C", true}, {"a", "c", true}, {"A", "d", true},   // either case, any drive present
        {"B", "C", false}, {"A", "E", false},                    // a drive that is not there
        {"1", "C", false}, {" ", "C", false}, {"", "C", false},  // no letter at all
        {"A", "", false},  {"B", "Q", false},                    // both invalid: one message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("source '") + c.source + "', target '" + c.target + "'");
        boxes.clear();
        char stopAfterOk = 0;
        std::vector<Step> steps{Ok(DLG_NOTICE),
                                {DLG_PATHS, [&](HWND d) {
                                     SetPaths(d, c.source, c.target, "KELVANTO");
                                     Press(d, DID_OK);
                                     stopAfterOk = qi::Settings.StopFlag;
                                 }}};
        if (c.passes) {
            // Dialog 1003 cannot be cancelled: on to the end, CONFIG.SYS left alone.
            steps.push_back(Config(false));
            steps.push_back(Ok(DLG_DONE_MANUAL));
        } else {
            steps.push_back(Cancel(DLG_PATHS));  // still open
        }
        Run(steps);
        if (c.passes) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_NE(stopAfterOk, 'Y');
        } else {
            EXPECT_EQ(boxes, std::vector<Box>{InvalidDrive});
            EXPECT_EQ(stopAfterOk, 'Y');
        }
    }
    // The first passing case installed on C, as typed.
    EXPECT_TRUE(fs::is_directory(C() / "KELVANTO"));
}

TEST_F(InstallerTest, LowerCaseLettersReachEveryPath) {
    Run({Ok(DLG_NOTICE), Paths("a", "c", "KELVANTO", "c:\\STARTUP.CMD"), Config(false), Ok(DLG_DONE_MANUAL)});
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(std::string(qi::Settings.TargetPath, 11), "c:\\KELVANTO");
    EXPECT_EQ(qi::Settings.ConfigPath[0], 'c');
    EXPECT_EQ(ReadFile(A() / "OBJECT.CMD"), "c:\r\nCD c:\\KELVANTO\r\nUNZIP -o     a:\\ZQFILES.ZIP\r\nEXIT\r\n");
    EXPECT_EQ(ReadFile(C() / "KELVANTO" / "README.DOC"), "How to install.\r\n");
    EXPECT_NE(ReadFile(C() / "STARTUP.CMD").find("START \"Zorquel\" /I  c:\\KELVANTO\\ZQSTART2.CMD c:\\KELVANTO\r\n"),
              std::string::npos);
}

TEST_F(InstallerTest, ARefusedDirectoryNameKeepsTheDialogOpen) {
    const std::vector<std::string> refused{"",   ".",   "..",  "A\\B", "A/B", "*",   "A?",  "A B",
                                           "\"Q\"", "A&B", "A|B", "<X",  "X>",  "%X%", "A;B", "C:X"};
    std::vector<Step> steps{Ok(DLG_NOTICE)};
    std::vector<std::string> stillOpen;
    for (const std::string& name : refused)
        steps.push_back({DLG_PATHS, [&, name](HWND d) {
                             SetPaths(d, "A", "C", name);
                             Press(d, DID_OK);
                             // Kept open with the name as entered.
                             if (OpenDialog() == d && FieldOf(d, qi::ID_TARGET_NAME) == name) stillOpen.push_back(name);
                         }});
    steps.push_back(Paths("A", "C", "Ab_-9"));
    steps.push_back(Config(false));
    steps.push_back(Ok(DLG_DONE_MANUAL));
    const auto before = Snapshot();
    Run(steps);
    EXPECT_EQ(stillOpen, refused);
    // An empty name is not complete; any other says what is wrong with it.
    std::vector<Box> told{NotComplete};
    for (std::size_t i = 1; i < refused.size(); ++i)
        told.push_back({NotComplete.caption, qi::DirectoryNameFault(refused[i])});
    EXPECT_EQ(boxes, told);
    EXPECT_EQ(told[7].text, "The directory name \"A B\" holds a blank. Use 1 to 8 characters from A-Z, a-z, 0-9, _ and -.");
    // The accepted name, and nothing of the refused ones, made it to the disk.
    EXPECT_EQ(std::string(qi::Settings.TargetPath, 11), "C:\\Ab_-9   ");
    EXPECT_TRUE(fs::is_directory(C() / "Ab_-9"));
    EXPECT_EQ(ReadFile(A() / "OBJECT.CMD"), "C:\r\nCD C:\\Ab_-9\r\nUNZIP -o     A:\\ZQFILES.ZIP\r\nEXIT\r\n");
    auto after = Snapshot();
    for (const char* added : {"c/Ab_-9", "c/Ab_-9/README.DOC", "c/Ab_-9/UNZIP.EXE", "c/Ab_-9/KELVANTO.INI",
                              "a/OBJECT.CMD", "c/STARTUP.CMD"})
        EXPECT_EQ(after.erase(added), 1u) << added;
    EXPECT_EQ(after, before);
}

TEST_F(InstallerTest, AnEmptyPathFieldIsRefusedAndTheDialogStays) {
    Write(C() / "STARTUP.CMD", "ECHO OFF\r\n");
    Write(C() / "CONFIG.SYS", "SET PATH=C:\\OS2;\r\n");
    struct Case {
        ULONG dialog;
        ULONG field;
        const char* text;
        bool ticked;   // dialog 1003's box
        bool refused;
    } cases[] = {
        {DLG_PATHS, qi::ID_STARTUP_PATH, "", true, true},
        {DLG_PATHS, qi::ID_STARTUP_PATH, " C:\\STARTUP", true, true},  // taken up to its first blank
        {DLG_PATHS, qi::ID_STARTUP_BACKUP, "", true, true},
        {DLG_CONFIG, qi::ID_CONFIG_BACKUP, "", true, true},
        {DLG_CONFIG, qi::ID_CONFIG_BACKUP, "  ", true, true},
        {DLG_CONFIG, qi::ID_CONFIG_BACKUP, "", false, false},  // no update: no backup needed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("dialog " + std::to_string(c.dialog) + ", field " + std::to_string(c.field) + " '" + c.text +
                     "'" + (c.ticked ? "" : ", box cleared"));
        boxes.clear();
        const auto before = Snapshot();
        bool stayed = false;
        const Step empty{c.dialog, [&](HWND d) {
                             SetField(d, c.field, c.text);
                             if (!c.ticked)
                                 WinSendDlgItemMsg(d, qi::ID_UPDATE_CONFIG, BM_SETCHECK, MPFROMSHORT(0), MPVOID);
                             Press(d, DID_OK);
                             stayed = OpenDialog() == d && FieldOf(d, c.field) == c.text;
                         }};
        std::vector<Step> steps{Ok(DLG_NOTICE)};
        if (c.dialog == DLG_PATHS) {
            steps.insert(steps.end(), {empty, Cancel(DLG_PATHS)});
        } else {
            steps.insert(steps.end(), {Paths("A", "C", "KELVANTO"), empty});
            if (c.refused)
                steps.push_back({DLG_CONFIG, [](HWND d) {
                                     SetField(d, qi::ID_CONFIG_BACKUP, "C:\\CONFIG.BAK");
                                     Press(d, DID_OK);
                                 }});
            steps.push_back(Ok(c.ticked ? DLG_DONE_UPDATED : DLG_DONE_MANUAL));
        }
        Run(steps);
        EXPECT_EQ(stayed, c.refused);
        EXPECT_EQ(boxes, c.refused ? std::vector<Box>{NotComplete} : std::vector<Box>{});
        if (c.dialog == DLG_PATHS) {
            EXPECT_EQ(Snapshot(), before);
        }
        // No copy lands in the medium's current directory.
        EXPECT_FALSE(fs::exists(A() / "CONFIG.SYS"));
    }
    EXPECT_EQ(ReadFile(C() / "CONFIG.BAK"), "SET PATH=C:\\KELVANTO;C:\\OS2;\r\n");
}

TEST_F(InstallerTest, TheCheckBoxChoosesTheConfigUpdateAndTheClosingDialog) {
    struct Case {
        bool ticked;
        const char* startup;      // its drive gives CONFIG.SYS's
        ULONG closing;
        const char* newConfigC;   // C:\CONFIG.SYS afterwards
        const char* newConfigD;   // D:\CONFIG.SYS afterwards
    } cases[] = {
        {true, "C:\\STARTUP.CMD", DLG_DONE_UPDATED, "SET PATH=C:\\KELVANTO;C:\\OS2;\r\nREM C\r\n", "SET PATH=D:\\OS2;\r\n"},
        {false, "C:\\STARTUP.CMD", DLG_DONE_MANUAL, "SET PATH=C:\\OS2;\r\nREM C\r\n", "SET PATH=D:\\OS2;\r\n"},
        {true, "D:\\STARTUP.CMD", DLG_DONE_UPDATED, "SET PATH=C:\\OS2;\r\nREM C\r\n", "SET PATH=C:\\KELVANTO;D:\\OS2;\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ticked ? "ticked, " : "cleared, ") + c.startup);
        Write(C() / "CONFIG.SYS", "SET PATH=C:\\OS2;\r\nREM C\r\n");
        Write(D() / "CONFIG.SYS", "SET PATH=D:\\OS2;\r\n");
        fs::remove(C() / "CONFIG.BAK");
        boxes.clear();
        bool ticked = false, escIgnored = false, waitPointer = false;
        Run({Ok(DLG_NOTICE), Paths("A", "C", "KELVANTO", c.startup),
             {DLG_CONFIG,
              [&](HWND d) {
                  // Ticked at start; Esc (Cancel) does nothing here.
                  ticked = SHORT1FROMMR(WinSendDlgItemMsg(d, qi::ID_UPDATE_CONFIG, BM_QUERYCHECK, MPVOID, MPVOID)) == 1;
                  Press(d, DID_CANCEL);
                  escIgnored = OpenDialog() == d;
              }},
             Config(c.ticked),
             {c.closing, [&](HWND d) {
                  waitPointer = WinQueryPointer(HWND_DESKTOP) == SPTR_WAIT;
                  Press(d, DID_OK);
              }}});
        EXPECT_TRUE(ticked);
        // The wait pointer from the file steps to the closing dialog, then the arrow.
        EXPECT_TRUE(waitPointer);
        EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), SPTR_ARROW);
        EXPECT_TRUE(escIgnored);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(qi::Settings.UpdateConfig, c.ticked ? 'Y' : 'N');
        EXPECT_EQ(ReadFile(C() / "CONFIG.SYS"), c.newConfigC);
        EXPECT_EQ(ReadFile(D() / "CONFIG.SYS"), c.newConfigD);
        // The backup keeps its own drive.
        EXPECT_EQ(fs::exists(C() / "CONFIG.BAK"), c.ticked);
    }
}

TEST_F(InstallerTest, AFailedFileStepIsReportedAndEndsTheProgramWithOne) {
    // Each failure is reported in one box that names the file; the steps
    // after it and the closing dialog never come, and the exit code is 1.
    struct Case {
        const char* name;
        const char* startup;
        const char* backup;
        bool configSys;        // C:\CONFIG.SYS is there for the ticked box
        bool removeDriveD;     // drive D's folder is gone
        const char* reported;  // in the box's text
    } const cases[] = {
        {"the backup is STARTUP.CMD itself", "C:\\STARTUP.CMD", "C:\\STARTUP.CMD", true, false, "C:\\STARTUP.CMD"},
        {"STARTUP.CMD on a drive whose folder is missing", "D:\\STARTUP.CMD", "D:\\STARTUP.BAK", true, true,
         "Cannot write D:\\STARTUP.CMD (OS/2 return code 21)"},
        {"no CONFIG.SYS to back up", "C:\\STARTUP.CMD", "C:\\STARTUP.BAK", false, false,
         "C:\\CONFIG.SYS was not found (OS/2 return code 2), so it was neither backed up nor changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(C() / "STARTUP.CMD", "ECHO OFF\r\nEXIT\r\n");
        fs::remove(C() / "CONFIG.SYS");
        if (c.configSys) Write(C() / "CONFIG.SYS", "SET PATH=C:\\OS2;\r\n");
        if (c.removeDriveD) fs::remove_all(D());
        boxes.clear();
        const int code = Run({Ok(DLG_NOTICE),
                              {DLG_PATHS,
                               [&](HWND d) {
                                   SetPaths(d, "A", "C", "KELVANTO", c.startup, c.backup);
                                   Press(d, DID_OK);
                               }},
                              Config(true)});
        EXPECT_EQ(code, 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "\"ZORQUEL\" Installation");
        EXPECT_NE(boxes[0].text.find(c.reported), std::string::npos) << boxes[0].text;
        EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), SPTR_ARROW);
        if (c.configSys) {
            EXPECT_EQ(ReadFile(C() / "STARTUP.CMD"), "ECHO OFF\r\nEXIT\r\n");
            EXPECT_FALSE(fs::exists(C() / "KELVANTO" / "KELVANTO.INI"));
        }
    }

    // A whole installation ends with 0.
    Write(C() / "CONFIG.SYS", "SET PATH=C:\\OS2;\r\n");
    boxes.clear();
    EXPECT_EQ(Run({Ok(DLG_NOTICE), Paths("A", "C", "KELVANTO"), Config(true), Ok(DLG_DONE_UPDATED)}), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(InstallerTest, FieldsNeverSpillIntoTheNextSetting) {
    // Control 261 takes no more than the 14 characters its setting holds,
    // and the flag stored after it keeps its value.
    Write(C() / "CONFIG.SYS", "SET HELP=C:\\OS2\\HELP;\r\n");
    Run({Ok(DLG_NOTICE), Paths("A", "C", "AB"),
         {DLG_CONFIG,
          [](HWND d) {
              EXPECT_EQ(FieldOf(d, qi::ID_CONFIG_BACKUP), "C:\\CONFIG.BAK ");
              SetField(d, qi::ID_CONFIG_BACKUP, "C:\\CONFIG.BAK12");
              EXPECT_EQ(FieldOf(d, qi::ID_CONFIG_BACKUP), "C:\\CONFIG.BAK1") << "a 15th character is refused";
              Press(d, DID_OK);
          }},
         Ok(DLG_DONE_UPDATED)});
    EXPECT_EQ(std::string(qi::Settings.ConfigBackup, 14), "C:\\CONFIG.BAK1");
    EXPECT_EQ(qi::Settings.UpdateConfig, 'Y');
    // The one-letter drive fields and the short name leave ":\" and blanks.
    EXPECT_EQ(std::string(qi::Settings.TargetPath, 11), "C:\\AB      ");
    EXPECT_EQ(qi::Settings.SourceDrive[0], 'A');
    EXPECT_EQ(ReadFile(C() / "CONFIG.SYS"), "SET HELP=C:\\AB;C:\\OS2\\HELP;\r\n");
    EXPECT_EQ(ReadFile(C() / "CONFIG.BAK1"), "SET HELP=C:\\OS2\\HELP;\r\n");
}

TEST(InstallerDrives, TheMapSetsOnlyThePresentDrives) {
    TempWorld world;
    TempWorld::UseDrives("A=" + world.Drive().string() + ",C=" + world.Drive().string() + ",Z=/");
    char table[26];
    std::memset(table, ' ', sizeof table);
    table[1] = 'x';  // an entry of a missing drive keeps what it held
    USHORT rc = 99;
    EXPECT_EQ(qi::W57601MAP(table, &rc), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(std::string(table, 26), "Yx" + std::string("Y") + std::string(22, ' ') + "Y");
}

}  // namespace
