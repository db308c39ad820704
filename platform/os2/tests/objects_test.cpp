#include "os2/objects.h"

#include <sys/stat.h>

#include "os2_test_util.h"

namespace {

class Objects : public os2test::ObjectsDir {};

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
    chmod(dir_.c_str(), 0720);
    EXPECT_EQ(os2::ObjectsDirectory(dir), ERROR_ACCESS_DENIED);
    chmod(dir_.c_str(), 0755);  // readable by others is fine: nobody can plant anything
    EXPECT_EQ(os2::ObjectsDirectory(dir), NO_ERROR);
    chmod(dir_.c_str(), 0700);

    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
        EXPECT_EQ(os2::ObjectsDirectory(dir), ERROR_ACCESS_DENIED);
        std::string p;
        EXPECT_EQ(os2::ObjectPath("\\SEM32\\X", p), ERROR_ACCESS_DENIED);
        ASSERT_EQ(chown(dir_.c_str(), 0, 0), 0);
    }

    std::string file = Path("plainfile");
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    setenv("OS2_OBJECTS", file.c_str(), 1);
    EXPECT_EQ(os2::ObjectsDirectory(dir), ERROR_ACCESS_DENIED);
}

TEST_F(Objects, NamesMapUpperCasedUnderTheDirectory) {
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
    EXPECT_EQ(ModeOf(Path("SEM32")), 0700u);
    EXPECT_EQ(ModeOf(Path("SEM32/A")), 0700u);
}

TEST_F(Objects, MalformedNamesAreRefused) {
    const char* bad[] = {"",          "SEM32\\X",       "\\SEM32",      "\\SEM32\\",   "\\SEM32\\\\X",
                         "\\SEM32\\..\\X", "\\..\\SEM32", "\\SEM32\\.", "\\SEM32\\A..B", "\\SEM32\\A/B",
                         "/SEM32/X",  "\\SEM32\\A B",  "\\SEM32\\A*", "\\\\X"};
    for (const char* name : bad) {
        std::string p = "untouched";
        EXPECT_EQ(os2::ObjectPath(name, p), ERROR_INVALID_NAME) << name;
        EXPECT_EQ(p, "untouched") << name;
    }
    std::string p;
    EXPECT_EQ(os2::ObjectPath("\\SEM32\\" + std::string(300, 'A'), p), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_TRUE(std::filesystem::is_empty(dir_));  // a refused name creates nothing
}

}  // namespace
