/*
 * Checks how the objects directory is picked from environment variables, when it is refused, and
 * how backslash-separated names become paths below it. The fixture gives each test a private
 * directory in dir_; the tests then change variables, modes or owners and look at both the
 * returned code and what is on disk. The steps within a test build on one another, because the
 * environment and the directory's mode carry over from one call to the next. Cases that need chown
 * run only when the effective user is root.
 */
#include "os2/objects.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "os2_test_util.h"

namespace {

class Objects : public os2test::ObjectsDir {};

// Keeps the set-id and sticky bits as well as the permissions, so a match with 0700 also shows
// those are clear. A failed stat gives 0, which makes a missing folder fail such a comparison.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(Objects, DirectoryFromEnvironmentIsCreatedOwnerOnly) {
    std::string wanted = Path("objs");
    setenv("OS2_OBJECTS", wanted.c_str(), 1);
    std::string dir;
    ASSERT_EQ(os2::ObjectsDirectory(dir), NO_ERROR);
    EXPECT_EQ(dir, wanted);
    EXPECT_EQ(ModeOf(wanted), 0700u);

    // With no directory named outright, the runtime directory is the next choice, and an "os2"
    // folder is made inside it.
    unsetenv("OS2_OBJECTS");
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    ASSERT_EQ(os2::ObjectsDirectory(dir), NO_ERROR);
    EXPECT_EQ(dir, Path("os2"));
    EXPECT_EQ(ModeOf(dir), 0700u);
}

TEST_F(Objects, UnsafeDirectoryIsRefused) {
    std::string dir;
    chmod(dir_.c_str(), 0777);
    EXPECT_EQ(os2::ObjectsDirectory(dir), ERROR_ACCESS_DENIED);
    // Write permission for the group alone (020) is enough for refusal.
    chmod(dir_.c_str(), 0720);
    EXPECT_EQ(os2::ObjectsDirectory(dir), ERROR_ACCESS_DENIED);
    chmod(dir_.c_str(), 0755);  // readable by others: nobody can plant anything, and it is made private
    EXPECT_EQ(os2::ObjectsDirectory(dir), NO_ERROR);
    EXPECT_EQ(ModeOf(dir_), 0700u);

    if (geteuid() == 0) {
        // Root may use another user's directory that it names, to reach that
        // user's service; it creates nothing there and changes no mode.
        ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
        chmod(dir_.c_str(), 0750);
        EXPECT_EQ(os2::ObjectsDirectory(dir), NO_ERROR);
        EXPECT_EQ(ModeOf(dir_), 0750u);
        std::string p;
        EXPECT_EQ(os2::ObjectPath("\\SEM32\\X", p), NO_ERROR);
        EXPECT_FALSE(std::filesystem::exists(Path("SEM32"))) << "root made a folder in another user's directory";
        // The new folder belongs to root while the tree around it belongs to 65534; that mismatch
        // is what gets refused, as its mode is already 0700.
        mkdir(Path("SEM32").c_str(), 0700);
        ASSERT_EQ(chown(Path("SEM32").c_str(), 0, 0), 0);
        EXPECT_EQ(os2::ObjectPath("\\SEM32\\X", p), ERROR_ACCESS_DENIED) << "a folder of another owner in the tree";
        rmdir(Path("SEM32").c_str());
        chmod(dir_.c_str(), 0770);
        EXPECT_EQ(os2::ObjectsDirectory(dir), ERROR_ACCESS_DENIED);
        chmod(dir_.c_str(), 0700);
        // Not named: a runtime directory of another user is never used.
        const std::string named = getenv("OS2_OBJECTS");
        // The value was copied into a string first, since the pointer from getenv need not survive
        // this call.
        unsetenv("OS2_OBJECTS");
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        // Mode 0700 leaves the foreign owner as the only ground for refusal.
        ASSERT_EQ(mkdir(Path("os2").c_str(), 0700), 0);
        ASSERT_EQ(chown(Path("os2").c_str(), 65534, 65534), 0);
        EXPECT_EQ(os2::ObjectsDirectory(dir), ERROR_ACCESS_DENIED);
        unsetenv("XDG_RUNTIME_DIR");
        setenv("OS2_OBJECTS", named.c_str(), 1);
        ASSERT_EQ(chown(dir_.c_str(), 0, 0), 0);
    }

    std::string file = Path("plainfile");
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    setenv("OS2_OBJECTS", file.c_str(), 1);
    EXPECT_EQ(os2::ObjectsDirectory(dir), ERROR_ACCESS_DENIED);
}

// Without OS2_OBJECTS and XDG_RUNTIME_DIR the objects live under the user's
// own home, where no one else can take the name first; the folders on the
// way are made only inside folders of the user's own.
TEST_F(Objects, FallbackIsPrivateUnderTheHome) {
    // The optional tells a variable that was unset from one set to an empty string, so each can be
    // put back exactly.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    } saved[] = {{"OS2_OBJECTS", {}}, {"XDG_RUNTIME_DIR", {}}, {"XDG_STATE_HOME", {}}, {"HOME", {}}};
    for (Saved& v : saved) {
        if (const char* e = getenv(v.name)) v.value = e;
        unsetenv(v.name);
    }
    const std::string home = Path("home");
    ASSERT_EQ(mkdir(home.c_str(), 0750), 0);
    setenv("HOME", home.c_str(), 1);
    // A relative path here is passed over, and the result falls back to .local/state under HOME.
    setenv("XDG_STATE_HOME", "relative/is/ignored", 1);
    std::string dir;
    ASSERT_EQ(os2::ObjectsDirectory(dir), NO_ERROR);
    EXPECT_EQ(dir, home + "/.local/state/os2/objects");
    for (const char* rel : {"/.local", "/.local/state", "/.local/state/os2", "/.local/state/os2/objects"})
        EXPECT_EQ(ModeOf(home + rel), 0700u) << rel;
    // An absolute path takes precedence over HOME, which is still set. The "state" folder does not
    // exist yet, so it has to be made too.
    setenv("XDG_STATE_HOME", Path("state").c_str(), 1);
    ASSERT_EQ(os2::ObjectsDirectory(dir), NO_ERROR);
    EXPECT_EQ(dir, Path("state/os2/objects"));
    unsetenv("XDG_STATE_HOME");

    if (geteuid() == 0) {
        // A home that is not this user's: nothing is made inside it.
        const std::string other = Path("other");
        ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
        ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
        setenv("HOME", other.c_str(), 1);
        EXPECT_EQ(os2::ObjectsDirectory(dir), ERROR_ACCESS_DENIED);
        EXPECT_TRUE(std::filesystem::is_empty(other));
    }
    for (const Saved& v : saved) {
        if (v.value) setenv(v.name, v.value->c_str(), 1);
        else unsetenv(v.name);
    }
}

TEST_F(Objects, NamesMapUpperCasedUnderTheDirectory) {
    // The leading backslash goes, the others become slashes and letters turn upper case:
    // \pipe\ZqPipe gives PIPE/ZQPIPE. Digits, dot, dash, underscore and dollar stay as they are.
    struct Case {
        const char* name;
        const char* rel;
    } cases[] = {
        {"\\SEM32\\log", "SEM32/LOG"},
        {"\\pipe\\ZqPipe", "PIPE/ZQPIPE"},
        {"\\QUEUES\\JOBTERM.QUE", "QUEUES/JOBTERM.QUE"},
        {"\\SEM32\\A\\b-1_$", "SEM32/A/B-1_$"},
    };
    for (const auto& c : cases) {
        std::string p;
        ASSERT_EQ(os2::ObjectPath(c.name, p), NO_ERROR) << c.name;
        EXPECT_EQ(p, Path(c.rel)) << c.name;
    }
    // Mapping a name also makes the folders above the object, at each level and with owner-only
    // access.
    EXPECT_EQ(ModeOf(Path("SEM32")), 0700u);
    EXPECT_EQ(ModeOf(Path("SEM32/A")), 0700u);
}

TEST_F(Objects, MalformedNamesAreRefused) {
    // Covers a missing leading backslash, a missing or empty component, dots that could climb out
    // of the tree, and characters that are not allowed, among them the slash, which would add a
    // path level on the host.
    const char* bad[] = {"",          "SEM32\\X",       "\\SEM32",      "\\SEM32\\",   "\\SEM32\\\\X",
                         "\\SEM32\\..\\X", "\\..\\SEM32", "\\SEM32\\.", "\\SEM32\\A..B", "\\SEM32\\A/B",
                         "/SEM32/X",  "\\SEM32\\A B",  "\\SEM32\\A*", "\\\\X"};
    for (const char* name : bad) {
        std::string p = "untouched";
        EXPECT_EQ(os2::ObjectPath(name, p), ERROR_INVALID_NAME) << name;
        EXPECT_EQ(p, "untouched") << name;
    }
    std::string p;
    // Each character here is valid, so length alone causes the refusal, and it has its own error
    // code.
    EXPECT_EQ(os2::ObjectPath("\\SEM32\\" + std::string(300, 'A'), p), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_TRUE(std::filesystem::is_empty(dir_));  // a refused name creates nothing
}

}  // namespace
