// The installer's file steps on temporary drives A to D.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <cstring>
#include <optional>
#include <set>

#include "drive_fixture.h"
#include "filesteps.h"
#include "zqrecords.h"

namespace {

using qi::FileAction;

// The start-up block as it comes out under the default settings. A test that changes TargetPath
// cannot compare with it, since the START line names the directory twice. The closing EXIT line
// matters for a second run, which cuts the old file there.
const std::string kBlock =
    "REM QOR ZORQUEL STARTUP COMMANDS\r\n"
    "REM\r\n"
    "REM To start as a detached process use ZQSTART.CMD\r\n"
    "REM To start as a session use ZQSTART2.CMD\r\n"
    "START \"Zorquel\" /I  C:\\KELVANTO\\ZQSTART2.CMD C:\\KELVANTO\r\n"
    "REM End of ZORQUEL startup procedure.\r\n"
    "EXIT\r\n";

// Gives each test drives A to D, mapped to the host directories a to d, and default settings.
// Tests prepare and inspect files by host names such as "c/STARTUP.CMD", while the steps under
// test get "C:\STARTUP.CMD"; the drive map set in SetUp joins the two.
class InstallFiles : public DriveFixture {
protected:
    void SetUp() override {
        DriveFixture::SetUp();
        MakeDir("a");
        MakeDir("b");
        UseDrives("A=" + Host("a") + ",B=" + Host("b") + ",C=" + Host("c") + ",D=" + Host("d"));
        qi::InitInstallSettings(s_);
    }
    void TearDown() override {
        // The file size limit belongs to the whole process, so it is lifted here as well, in case
        // a test ended while it was on; the next test would inherit it.
        Unlimit();
        DriveFixture::TearDown();
    }

    // Makes every file write past `bytes` fail (EFBIG), root or not.
    void LimitFileSize(rlim_t bytes) {
        // The old limits are kept for Unlimit. SIGXFSZ must be ignored before the limit bites: its
        // default action ends the process, whereas an ignored signal lets the write return EFBIG
        // to the step. A failed ASSERT in here leaves only this helper, not the calling test.
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit r = saved_;
        // Only the soft limit is lowered. The hard limit stays, so a process without privileges
        // can raise the soft one again in Unlimit.
        r.rlim_cur = bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &r), 0);
        // Set last, so that Unlimit restores saved_ only after it was really filled and replaced.
        limited_ = true;
    }
    void Unlimit() {
        if (limited_) ::setrlimit(RLIMIT_FSIZE, &saved_);
        limited_ = false;
    }

    // Names of the direct entries of a directory, subdirectories included. Being a set, the result
    // does not depend on the order in which the host lists them, and comparing it with an exact
    // set also reveals leftover temporaries.
    std::set<std::string> Names(const std::string& rel) const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Host(rel))) names.insert(e.path().filename());
        return names;
    }
    bool Exists(const std::string& rel) const { return std::filesystem::exists(Host(rel)); }
    std::string Get(const std::string& rel) const { return Read(Host(rel)); }

    qi::INSTALL_SETTINGS s_{};
    qi::INSTALL_ERROR err_;

private:
    rlimit saved_{};
    bool limited_ = false;
};

// ---------------------------------------------------------------- settings

TEST(InstallSettings, DefaultsAndFieldsNeverSpillIntoTheNext) {
    qi::INSTALL_SETTINGS s;
    // Any byte that InitInstallSettings failed to set would show up as an 'x' in the comparison
    // below.
    std::memset(&s, 'x', sizeof s);
    qi::InitInstallSettings(s);
    // Compares the packed structure as one run of 70 bytes: 1 + 11 + 4 * 14 + 2. C:\CONFIG.SYS and
    // C:\CONFIG.BAK have 13 characters, hence one blank after each; the other paths fill their
    // fields and run straight into the next.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s), sizeof s),
              std::string("AC:\\KELVANTOC:\\STARTUP.CMDC:\\STARTUP.BAKC:\\CONFIG.SYS C:\\CONFIG.BAK Y ", 70));
    EXPECT_EQ(qi::SettingText(s.ConfigBackup), "C:\\CONFIG.BAK");

    // The directory name written over characters 3 to 10 of the target path.
    qi::SetSettingField(s.TargetPath + qi::TargetNameOffset, qi::TargetNameWidth, "AB");
    // The six blanks wipe the rest of the default name; without the padding the field would read
    // C:\ABLVANTO.
    EXPECT_EQ(std::string(s.TargetPath, 11), "C:\\AB      ");
    EXPECT_EQ(qi::SettingText(s.TargetPath), "C:\\AB");
    qi::SetSettingField(s.SourceDrive, "bx");  // too long: cut, and the target path keeps its drive
    EXPECT_EQ(s.SourceDrive[0], 'b');
    EXPECT_EQ(s.TargetPath[0], 'C');
    qi::SetSettingField(s.StartupPath, "D:\\A\\VERY\\LONG\\STARTUP.CMD");
    // The first 14 characters of the text fill the field to its end, and the check after it shows
    // that the neighbouring field kept its first character.
    EXPECT_EQ(std::string(s.StartupPath, 14), "D:\\A\\VERY\\LONG");
    EXPECT_EQ(s.StartupBackup[0], 'C');
}

TEST(InstallSettings, DirectoryNames) {
    for (const char* good : {"KELVANTO", "AB", "a_1-Z", "X"}) EXPECT_EQ(qi::DirectoryNameFault(good), "") << good;
    // TOOLONGNA is one character over the limit of 8; each of the other names is short enough and
    // fails by its characters, or by being empty.
    for (const char* bad : {"", ".", "..", "TOOLONGNA", "A B", "A\\B", "A/B", "*", "A?", "\"A\"", "A&B", "A|B", "<A>",
                            "%A%", "A;B", "A.B", "A:"})
        EXPECT_NE(qi::DirectoryNameFault(bad), "") << bad;
    // The fault names what is wrong: the first character a name may not hold, or its length.
    const std::string rule = " Use 1 to 8 characters from A-Z, a-z, 0-9, _ and -.";
    const struct {
        const char* name;
        const char* fault;
    } told[] = {
        {"A B", "The directory name \"A B\" holds a blank."},
        {"ab.cd", "The directory name \"ab.cd\" holds \".\"."},
        {"AB*D?", "The directory name \"AB*D?\" holds \"*\"."},
        {"A\tB", "The directory name \"A\tB\" holds a control character."},
        {"TOOLONGNA", "The directory name \"TOOLONGNA\" has 9 characters."},
        {"", "The directory name is empty."},
    };
    // The rule text begins with the blank that joins the two sentences, so the sum is the complete
    // message and the comparison is exact.
    for (const auto& t : told) EXPECT_EQ(qi::DirectoryNameFault(t.name), t.fault + rule);
}

// ---------------------------------------------------------------- STARTUP.CMD

struct StartupCase {
    const char* name;
    // An absent file and an empty one are different cases: the empty one is backed up, the absent
    // one leaves no backup.
    std::optional<std::string> old;  // none: no STARTUP.CMD yet
    // Written in the form the step produces: tabs expanded, trailing blanks gone, each line ended
    // by CR LF.
    std::string kept;                // what stands before the new block
};

TEST_F(InstallFiles, StartupCmdKeepsTheLinesBeforeTheFirstExitLine) {
    // Longer than FileLineWidth (512), to show that such a line is neither cut nor split.
    const std::string longLine(600, 'L');
    // The EXIT rows mark the edges of IsExitLine: "EXITING" fails because its fifth character is
    // not a blank, while "@EXITNOW" passes because nothing after "@EXIT" is looked at. In the tab
    // rows "A" stands in column 0, so the tab fills 7 blanks up to column 8; after the eight
    // characters "ABCDEFGH" it fills 8 more, up to column 16; after "ABCDEFG" just one.
    const StartupCase cases[] = {
        {"no file", std::nullopt, ""},
        {"exit line", "ECHO OFF\r\nDETACH X.EXE\r\nEXIT\r\nREM after\r\n", "ECHO OFF\r\nDETACH X.EXE\r\n"},
        {"no exit line", "ECHO OFF\r\nREM x\r\n", "ECHO OFF\r\nREM x\r\n"},
        {"empty file", "", ""},
        {"lower-case exit with arguments", "A\r\nexit /b 1\r\nB\r\n", "A\r\n"},
        {"Exit and indented EXIT are copied", "Exit\r\n  EXIT\r\nEXITING\r\nREM end\r\n",
         "Exit\r\n  EXIT\r\nEXITING\r\nREM end\r\n"},
        {"at sign and EXIT, whatever follows", "A\r\n@EXITNOW\r\nB\r\n", "A\r\n"},
        {"at sign and exit", "@exit\r\nB\r\n", ""},
        {"at sign and Exit is not one", "@Exit\r\nB\r\n", "@Exit\r\nB\r\n"},
        {"EXIT and a tab", "A\r\nEXIT\t\r\nB\r\n", "A\r\n"},
        {"tabs to the next multiple of 8", "A\tB\r\n\tX\r\nABCDEFGH\tI\r\nABCDEFG\tJ\r\n",
         "A       B\r\n        X\r\nABCDEFGH        I\r\nABCDEFG J\r\n"},
        {"trailing blanks and tabs dropped", "REM x   \r\nREM y\t\r\n   \r\n", "REM x\r\nREM y\r\n\r\n"},
        {"LF lines, CR anywhere dropped", "ONE\nTW\rO\r\r\n", "ONE\r\nTWO\r\n"},
        {"Ctrl-Z ends the file", "ONE\r\nTWO\x1aREM hidden\r\nEXIT\r\n", "ONE\r\nTWO\r\n"},
        {"Ctrl-Z after the last line", "ONE\r\n\x1a", "ONE\r\n"},
        {"last line without a line feed", "ONE\r\nREM last", "ONE\r\nREM last\r\n"},
        {"empty lines kept", "\r\n\r\nREM\r\n", "\r\n\r\nREM\r\n"},
        {"a long line whole", "REM " + longLine + "\r\nEXIT\r\n", "REM " + longLine + "\r\n"},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share drive C. Both files go first, so that a backup found afterwards can only
        // come from this case.
        std::filesystem::remove(Host("c/STARTUP.CMD"));
        std::filesystem::remove(Host("c/STARTUP.BAK"));
        if (c.old) Write("c/STARTUP.CMD", *c.old);
        ASSERT_TRUE(qi::UpdateStartupCmd(s_, err_)) << qi::InstallErrorText(err_);
        EXPECT_EQ(Get("c/STARTUP.CMD"), c.kept + kBlock);
        // The backup is compared with the raw old bytes: tabs, stray CRs and anything after Ctrl-Z
        // are still in it, although the rewritten file has lost them.
        if (c.old)
            EXPECT_EQ(Get("c/STARTUP.BAK"), *c.old);
        else
            EXPECT_FALSE(Exists("c/STARTUP.BAK"));
        // The exact set also shows that the temporary was renamed away. The outer parentheses keep
        // the commas inside the braces from splitting the macro's arguments.
        EXPECT_EQ(Names("c"), (c.old ? std::set<std::string>{"STARTUP.CMD", "STARTUP.BAK"}
                                     : std::set<std::string>{"STARTUP.CMD"}));
    }
}

TEST_F(InstallFiles, InstallingTwiceAppendsASecondBlock) {
    Write("c/STARTUP.CMD", "ECHO OFF\r\nEXIT\r\n");
    ASSERT_TRUE(qi::UpdateStartupCmd(s_, err_));
    const std::string first = Get("c/STARTUP.CMD");
    ASSERT_TRUE(qi::UpdateStartupCmd(s_, err_));
    // On the second run the first EXIT line is the one that closed the first block. The cut drops
    // only that line, so the other six lines of the old block stay in front of the new one.
    const std::string blockBeforeExit = kBlock.substr(0, kBlock.size() - std::string("EXIT\r\n").size());
    EXPECT_EQ(Get("c/STARTUP.CMD"), "ECHO OFF\r\n" + blockBeforeExit + kBlock);
    // The second run replaces the backup: it now holds the file as the first run left it, not the
    // one from before the first run.
    EXPECT_EQ(Get("c/STARTUP.BAK"), first);
}

TEST_F(InstallFiles, StartupCmdFollowsTheGivenNamesAndDirectory) {
    // A name found without regard to case, on drive D, with its backup there too.
    Write("d/Startup.Cmd", "REM d\r\n");
    qi::SetSettingField(s_.StartupPath, "D:\\STARTUP.CMD");
    qi::SetSettingField(s_.StartupBackup, "D:\\STARTUP.OLD");
    // The lower-case drive letter is deliberate: the block must repeat the path as it was set,
    // which the START line below confirms.
    qi::SetSettingField(s_.TargetPath, "c:\\AB");
    ASSERT_TRUE(qi::UpdateStartupCmd(s_, err_)) << qi::InstallErrorText(err_);
    // The existing file keeps its spelling on the host, so the rename must go to the name that was
    // found; the new backup takes the spelling of the setting.
    EXPECT_EQ(Names("d"), (std::set<std::string>{"Startup.Cmd", "STARTUP.OLD"}));
    const std::string out = Get("d/Startup.Cmd");
    // "REM d" and its CR LF make 7 characters; the last two are the start of the block's first
    // line, so nothing stands between them.
    EXPECT_EQ(out.substr(0, 9), "REM d\r\nRE");
    EXPECT_NE(out.find("\r\nSTART \"Zorquel\" /I  c:\\AB\\ZQSTART2.CMD c:\\AB\r\n"), std::string::npos);
    EXPECT_FALSE(Exists("c/STARTUP.CMD"));
}

// ---------------------------------------------------------------- OBJECT.CMD and the profile

TEST_F(InstallFiles, ObjectCmdLandsInTheSourceDrivesCurrentDirectory) {
    MakeDir("b/MEDIUM");
    // The step writes to "B:OBJECT.CMD", without a backslash, so the drive's current directory
    // decides where the file lands.
    ASSERT_EQ(DosSetCurrentDir("B:\\MEDIUM"), NO_ERROR);
    qi::SetSettingField(s_.SourceDrive, "B");
    ASSERT_TRUE(qi::WriteObjectCmd(s_, err_)) << qi::InstallErrorText(err_);
    // The archive is named at the root of B although OBJECT.CMD itself lies in MEDIUM. The first
    // line is the drive of the product directory, taken from the target path.
    EXPECT_EQ(Get("b/MEDIUM/OBJECT.CMD"), "C:\r\nCD C:\\KELVANTO\r\nUNZIP -o     B:\\ZQFILES.ZIP\r\nEXIT\r\n");
    EXPECT_EQ(Names("b/MEDIUM"), std::set<std::string>{"OBJECT.CMD"});
}

TEST_F(InstallFiles, ProfileIsReplacedByTheWholeRecordWithBothFlags) {
    MakeDir("c/KELVANTO");
    // At 26 bytes this is one byte longer than the new profile, so writing over it in place
    // without truncating would leave a byte behind.
    Write("c/KELVANTO/KELVANTO.INI", "xNNreserved-but-replaced\r\n");
    ASSERT_TRUE(qi::WriteProfile(s_, err_)) << qi::InstallErrorText(err_);
    const std::string out = Get("c/KELVANTO/KELVANTO.INI");
    // One blank, the two flags and 20 blanks make the 23 characters of ProfileLineWidth. The
    // trailing blanks belong to the record and must survive, unlike those of lines that go through
    // WriteTextFile.
    EXPECT_EQ(out, " YY" + std::string(20, ' ') + "\r\n");
    // Checked before the memcpy, which would otherwise read past the end of a string that is too
    // short.
    ASSERT_GE(out.size(), sizeof(zq::PROFILE_REC));
    zq::PROFILE_REC rec;
    std::memcpy(&rec, out.data(), sizeof rec);
    EXPECT_EQ(rec.BeepFlag, 'Y');
    EXPECT_EQ(rec.VioFlag, 'Y');
}

TEST_F(InstallFiles, FileStepsWithLowerCaseDrivesAndDirectoryAB) {
    Write("a/README.DOC", "how to install\r\n");
    Write("a/UNZIP.EXE", "unzip");
    ::chmod(Host("a/UNZIP.EXE").c_str(), 0755);
    Write("a/ZQFILES.ZIP", "zip");
    qi::SetSettingField(s_.SourceDrive, "a");
    qi::SetSettingField(s_.TargetPath, "c:\\AB");
    // The modes expected below depend on the umask of the process, so it is fixed for the run:
    // 0666 less 022 gives the 0644 of the command files.
    const mode_t savedMask = ::umask(022);
    ASSERT_TRUE(qi::RunFileSteps(s_, err_)) << qi::InstallErrorText(err_);
    ::umask(savedMask);

    // ZQFILES.ZIP is absent: no step copies it, only a line of OBJECT.CMD names it.
    EXPECT_EQ(Names("c/AB"), (std::set<std::string>{"README.DOC", "UNZIP.EXE", "KELVANTO.INI"}));
    EXPECT_EQ(Get("c/AB/README.DOC"), "how to install\r\n");
    // The product's own are the owner's only; the copies and the system's
    // command files keep their modes and the umask.
    const struct {
        const char* host;
        unsigned mode;
    } modes[] = {
        {"c/AB", 0700}, {"c/AB/KELVANTO.INI", 0600}, {"c/AB/UNZIP.EXE", 0755}, {"c/STARTUP.CMD", 0644},
        {"a/OBJECT.CMD", 0644},
    };
    for (const auto& m : modes) {
        struct stat st {};
        ASSERT_EQ(::stat(Host(m.host).c_str(), &st), 0) << m.host;
        // The mask removes the file type bits, which stat returns in the same field.
        EXPECT_EQ(st.st_mode & 0777, m.mode) << m.host;
    }
    EXPECT_EQ(Get("a/OBJECT.CMD"), "c:\r\nCD c:\\AB\r\nUNZIP -o     a:\\ZQFILES.ZIP\r\nEXIT\r\n");
    EXPECT_NE(Get("c/STARTUP.CMD").find("START \"Zorquel\" /I  c:\\AB\\ZQSTART2.CMD c:\\AB\r\n"), std::string::npos);
    // 23 characters of profile and CR LF.
    EXPECT_EQ(Get("c/AB/KELVANTO.INI").size(), 25u);

    // Again over the first installation: the directory exists and the copies are replaced.
    Write("a/README.DOC", "newer");
    // CreateProductDirectory accepts the existing directory because the first run left it owned by
    // this user with mode 0700.
    ASSERT_TRUE(qi::RunFileSteps(s_, err_)) << qi::InstallErrorText(err_);
    EXPECT_EQ(Get("c/AB/README.DOC"), "newer");
}

TEST_F(InstallFiles, MissingMediumFilesAreNotReportedButAnUnwritableObjectCmdStops) {
    // Nothing on drive B: the copies fail quietly and the steps go on.
    qi::SetSettingField(s_.SourceDrive, "B");
    ASSERT_TRUE(qi::RunFileSteps(s_, err_)) << qi::InstallErrorText(err_);
    // The failed copies must not leave empty README.DOC or UNZIP.EXE files behind either.
    EXPECT_EQ(Names("c/KELVANTO"), std::set<std::string>{"KELVANTO.INI"});
    EXPECT_TRUE(Exists("b/OBJECT.CMD"));

    // OBJECT.CMD cannot be written: the report names it, and no later step runs.
    std::filesystem::remove_all(Host("c"));
    // Drive C starts empty again, so whatever stands on it later was made by the failing run.
    MakeDir("c");
    std::filesystem::remove(Host("b/OBJECT.CMD"));
    // A directory under the file's own name blocks the write, as a file cannot be renamed over a
    // directory.
    MakeDir("b/OBJECT.CMD");
    EXPECT_FALSE(qi::RunFileSteps(s_, err_));
    EXPECT_EQ(err_.Action, FileAction::Write);
    // The name is the drive-relative one handed to the system, without a backslash, not the place
    // it resolves to.
    EXPECT_EQ(err_.FileName, "B:OBJECT.CMD");
    EXPECT_NE(qi::InstallErrorText(err_).find("B:OBJECT.CMD"), std::string::npos);
    EXPECT_EQ(Names("c"), std::set<std::string>{"KELVANTO"});  // the directory, and nothing after it
    EXPECT_TRUE(Names("c/KELVANTO").empty());
}

// ---------------------------------------------------------------- CONFIG.SYS

struct ConfigRow {
    // The line as it stands in the old file; `after` is the line once it was read (tabs expanded,
    // trailing blanks dropped) and edited.
    std::string before;
    std::string after;
};

// Splits at CR LF. The last line's ending adds no empty line, but empty lines in between are kept:
// "A\r\n\r\n" gives "A" and "".
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        // For a last line without CR LF this passes the end of the text, which ends the loop.
        pos = end + 2;
    }
    return lines;
}

TEST_F(InstallFiles, ConfigSysPutsTheProductDirectoryInFrontOfEachSearchPath) {
    // "SET PATH=" has 9 characters and "C:\KELVANTO;" 12, which leaves 491 for the old value.
    // `over` has 492, so its new line would come to 513 and the old one must stay.
    const std::string fits(512 - 9 - 12, 'p');  // the new line is exactly 512 characters
    const std::string over(fits.size() + 1, 'q');
    // A leading ".;" of LIBPATH stays in front of the product directory. In the tab row the old
    // line has 13 characters before the tab, which therefore becomes 3 blanks up to column 16;
    // expanding it only after the insertion would give another count. Lower case, blanks around
    // the name and longer names such as PATHX make a line no path line.
    const ConfigRow rows[] = {
        {"SET PATH=C:\\OS2;C:\\OS2\\SYSTEM;", "SET PATH=C:\\KELVANTO;C:\\OS2;C:\\OS2\\SYSTEM;"},
        {"SET DPATH=C:\\OS2;C:\\OS2\\SYSTEM;", "SET DPATH=C:\\KELVANTO;C:\\OS2;C:\\OS2\\SYSTEM;"},
        {"SET HELP=C:\\OS2\\HELP;", "SET HELP=C:\\KELVANTO;C:\\OS2\\HELP;"},
        {"LIBPATH=.;C:\\OS2\\DLL;", "LIBPATH=.;C:\\KELVANTO;C:\\OS2\\DLL;"},
        {"LIBPATH=C:\\OS2\\DLL;", "LIBPATH=C:\\KELVANTO;C:\\OS2\\DLL;"},
        {"LIBPATH=.;", "LIBPATH=.;C:\\KELVANTO;"},
        {"SET PATH=", "SET PATH=C:\\KELVANTO;"},
        {"SET PATH=C:\\MY DIR;C:\\OS2", "SET PATH=C:\\KELVANTO;C:\\MY DIR;C:\\OS2"},
        {"SET HELP=C:\\OS2\\HELP;  \t ", "SET HELP=C:\\KELVANTO;C:\\OS2\\HELP;"},
        {"SET PATH=C:\\O\tX", "SET PATH=C:\\KELVANTO;C:\\O   X"},  // the tab stops of the old line
        {"set path=C:\\OS2", "set path=C:\\OS2"},
        {"SET PATH = C:\\OS2", "SET PATH = C:\\OS2"},
        {"  SET PATH=C:\\OS2", "  SET PATH=C:\\OS2"},
        {"REM SET PATH=C:\\OS2", "REM SET PATH=C:\\OS2"},
        {"SET BOOKSHELF=C:\\OS2\\BOOK", "SET BOOKSHELF=C:\\OS2\\BOOK"},
        {"SET PATHX=C:\\OS2", "SET PATHX=C:\\OS2"},
        {"", ""},
        {"SET PATH=" + fits, "SET PATH=C:\\KELVANTO;" + fits},
        {"SET PATH=" + over, "SET PATH=" + over},
        {"LIBPATH=.;" + std::string(600, 'l'), "LIBPATH=.;" + std::string(600, 'l')},
        {"REM " + std::string(700, 'r'), "REM " + std::string(700, 'r')},
    };
    std::string old;
    // All rows go into one file, so a single run covers them and row i must come back as line i.
    for (const ConfigRow& row : rows) old += row.before + "\r\n";
    Write("c/CONFIG.SYS", old);

    ASSERT_TRUE(qi::UpdateConfigSys(s_, err_)) << qi::InstallErrorText(err_);
    const std::vector<std::string> lines = SplitCrLf(Get("c/CONFIG.SYS"));
    // Fatal when it fails, because the loop below uses the index of a line for the rows too.
    ASSERT_EQ(lines.size(), std::size(rows));
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], rows[i].after) << "old line: " << rows[i].before;
    EXPECT_EQ(Get("c/CONFIG.BAK"), old);

    // A second update puts the directory in front again.
    ASSERT_TRUE(qi::UpdateConfigSys(s_, err_));
    // The directory now stands there twice: the step does not look whether the path already holds
    // it.
    EXPECT_EQ(SplitCrLf(Get("c/CONFIG.SYS"))[0], "SET PATH=C:\\KELVANTO;C:\\KELVANTO;C:\\OS2;C:\\OS2\\SYSTEM;");
}

TEST_F(InstallFiles, ConfigSysOnDriveDWithItsBackupOnC) {
    const std::string old = "LIBPATH=.;C:\\OS2\\DLL;\r\nSET PATH=C:\\OS2\r\n";
    Write("d/CONFIG.SYS", old);
    // A decoy: a step that fixed the drive as C instead of following ConfigPath would change this
    // file.
    Write("c/CONFIG.SYS", "SET PATH=C:\\UNTOUCHED\r\n");
    qi::SetSettingField(s_.ConfigPath, "D:\\CONFIG.SYS");
    ASSERT_TRUE(qi::UpdateConfigSys(s_, err_)) << qi::InstallErrorText(err_);
    EXPECT_EQ(Get("d/CONFIG.SYS"), "LIBPATH=.;C:\\KELVANTO;C:\\OS2\\DLL;\r\nSET PATH=C:\\KELVANTO;C:\\OS2\r\n");
    // Only ConfigPath was moved, so the backup still goes to its default place on C.
    EXPECT_EQ(Get("c/CONFIG.BAK"), old);
    EXPECT_EQ(Get("c/CONFIG.SYS"), "SET PATH=C:\\UNTOUCHED\r\n");
    EXPECT_EQ(Names("d"), std::set<std::string>{"CONFIG.SYS"});
}

// ---------------------------------------------------------------- failures leave the file whole

struct FailureCase {
    const char* name;
    bool config;           // CONFIG.SYS, else STARTUP.CMD
    const char* backup;    // the backup setting
    const char* stale;     // an older file already under the backup's host name, or null
    rlim_t limit;          // file size limit while the step runs, 0 for none
    FileAction action;
};

TEST_F(InstallFiles, EveryFailureLeavesTheOriginalByteForByte) {
    // Ten path lines of 18 bytes: 180 bytes that grow by 12 each, so a limit
    // of 200 lets the backup copy through and stops the new file.
    std::string original;
    // The same text serves as STARTUP.CMD, where the added block alone takes the new file past 200
    // bytes. A limit of 100 already stops the copy of the 180 bytes to the backup.
    for (int i = 0; i < 10; ++i) original += "SET PATH=C:\\OS2;\r\n";
    // The backup names have at most 14 characters, the width of the field; a longer one would be
    // cut and test another name. The rows with a stale backup demand that a failed copy leaves the
    // older backup intact.
    const FailureCase cases[] = {
        {"backup is the file, drive-relative", false, "C:STARTUP.CMD", nullptr, 0, FileAction::SameAsBackup},
        {"backup is the file, other case", false, "c:\\startup.cmd", nullptr, 0, FileAction::SameAsBackup},
        {"backup is the file, through a dot", true, "C:.\\CONFIG.SYS", nullptr, 0, FileAction::SameAsBackup},
        {"backup is the file, other case", true, "C:\\Config.Sys", nullptr, 0, FileAction::SameAsBackup},
        {"backup directory missing", false, "C:\\NODIR\\S.BAK", nullptr, 0, FileAction::Backup},
        {"backup directory missing", true, "C:\\NODIR\\C.BAK", nullptr, 0, FileAction::Backup},
        {"copy fails over an older backup", false, "C:\\STARTUP.BAK", "REM stale\r\n", 100, FileAction::Backup},
        {"copy fails over an older backup", true, "C:\\CONFIG.BAK", "SET PATH=C:\\STALE\r\n", 100, FileAction::Backup},
        {"the new file cannot be written", false, "C:\\STARTUP.BAK", nullptr, 200, FileAction::Write},
        {"the new file cannot be written", true, "C:\\CONFIG.BAK", nullptr, 200, FileAction::Write},
    };
    for (const FailureCase& c : cases) {
        const std::string file = c.config ? "CONFIG.SYS" : "STARTUP.CMD";
        SCOPED_TRACE(std::string(c.name) + " (" + file + ")");
        std::filesystem::remove_all(Host("c"));
        MakeDir("c");
        Write("c/" + file, original);
        const std::string backupHost = os2::HostPath(c.backup);
        // Write takes a name relative to the root, so the root and the slash after it are cut off.
        if (c.stale) Write(backupHost.substr(root_.string().size() + 1), c.stale);
        // Both fields are arrays of 14 characters, so the conditional still yields an array and
        // the template finds the width itself.
        qi::SetSettingField(c.config ? s_.ConfigBackup : s_.StartupBackup, c.backup);
        // Taken after the stale backup was written, so that file counts as present from the start.
        const std::set<std::string> before = Names("c");
        // Cleared for each case, so that a step which fails without filling it cannot pass on the
        // values of the case before.
        err_ = {};

        // Set only now: a limit of 100 would already have stopped the fixture from writing the 180
        // bytes of the original.
        if (c.limit) LimitFileSize(c.limit);
        const bool ok = c.config ? qi::UpdateConfigSys(s_, err_) : qi::UpdateStartupCmd(s_, err_);
        // Lifted before the checks, so that the limit covers the step alone.
        Unlimit();

        EXPECT_FALSE(ok);
        EXPECT_EQ(err_.Action, c.action);
        EXPECT_EQ(err_.FileName, "C:\\" + file);
        const std::string text = qi::InstallErrorText(err_);
        EXPECT_NE(text.find("C:\\" + file), std::string::npos) << text;
        EXPECT_EQ(Get("c/" + file), original);
        if (c.stale) {
            EXPECT_EQ(Read(backupHost), c.stale);
        }
        // Nothing else appeared but the backup the step made (no temporary is left).
        std::set<std::string> after = Names("c");
        // Here the backup was completed before the failure, so it must hold the whole original; it
        // is the one new name allowed and is taken out before the comparison.
        if (c.action == FileAction::Write) {
            const std::string backup = c.config ? "CONFIG.BAK" : "STARTUP.BAK";
            EXPECT_EQ(Get("c/" + backup), original);
            after.erase(backup);
        }
        EXPECT_EQ(after, before);
    }
}

TEST_F(InstallFiles, AMissingConfigSysIsReportedAndNotCreated) {
    // An older backup is there beforehand, to show that a missing CONFIG.SYS neither removes nor
    // replaces it, and that it is not used as a source.
    Write("c/CONFIG.BAK", "SET PATH=C:\\STALE\r\n");
    EXPECT_FALSE(qi::UpdateConfigSys(s_, err_));
    EXPECT_EQ(err_.Action, FileAction::NotFound);
    EXPECT_EQ(err_.Code, ERROR_FILE_NOT_FOUND);
    // Said as it is: there was nothing to leave unchanged.
    EXPECT_EQ(qi::InstallErrorText(err_),
              "C:\\CONFIG.SYS was not found (OS/2 return code 2), so it was neither backed up nor changed.");
    EXPECT_EQ(Names("c"), std::set<std::string>{"CONFIG.BAK"});
    EXPECT_EQ(Get("c/CONFIG.BAK"), "SET PATH=C:\\STALE\r\n");
}

}  // namespace
