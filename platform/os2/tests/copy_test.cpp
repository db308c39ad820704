// DosCopy and DosCreateDir over the drive table.
#include <sys/stat.h>

#include <filesystem>

#include "drive_fixture.h"
#include "os2.h"

namespace {

using CopyTest = DriveFixture;

mode_t ModeOf(const std::string& host) {
    struct stat st {};
    ::stat(host.c_str(), &st);
    return st.st_mode & 07777;
}

TEST_F(CopyTest, CopiesReplacingIntoDirectoriesAndKeepsTheModeBits) {
    Write("d/UNZIP.EXE", "program");
    ::chmod(Host("d/UNZIP.EXE").c_str(), 0755);
    Write("d/Readme.Doc", "read me");
    MakeDir("c/PROD");

    // Into a directory: the file keeps its name and its execute bits.
    ASSERT_EQ(DosCopy("D:\\UNZIP.EXE", "C:\\PROD", DCPY_EXISTING), NO_ERROR);
    EXPECT_EQ(Read(Host("c/PROD/UNZIP.EXE")), "program");
    EXPECT_EQ(ModeOf(Host("c/PROD/UNZIP.EXE")), 0755u);
    // The source found without regard to case keeps its own spelling.
    ASSERT_EQ(DosCopy("D:\\README.DOC", "C:\\PROD\\", DCPY_EXISTING), NO_ERROR);
    EXPECT_EQ(Read(Host("c/PROD/Readme.Doc")), "read me");

    // An existing target is replaced only when asked; the old one stays otherwise.
    Write("c/OLD.BAK", "old");
    EXPECT_EQ(DosCopy("D:\\UNZIP.EXE", "C:\\OLD.BAK", 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read(Host("c/OLD.BAK")), "old");
    ASSERT_EQ(DosCopy("D:\\UNZIP.EXE", "C:\\old.bak", DCPY_EXISTING), NO_ERROR);
    EXPECT_EQ(Read(Host("c/OLD.BAK")), "program");

    // A file onto itself is refused and left whole.
    EXPECT_EQ(DosCopy("C:\\OLD.BAK", "c:\\Old.Bak", DCPY_EXISTING), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read(Host("c/OLD.BAK")), "program");

    EXPECT_EQ(DosCopy("D:\\NONE.DOC", "C:\\X", DCPY_EXISTING), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosCopy("D:\\NODIR\\NONE.DOC", "C:\\X", DCPY_EXISTING), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosCopy("D:\\UNZIP.EXE", "C:\\NODIR\\X", DCPY_EXISTING), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosCopy("C:\\PROD", "C:\\X", DCPY_EXISTING), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosCopy("Q:\\UNZIP.EXE", "C:\\X", DCPY_EXISTING), ERROR_INVALID_DRIVE);
    EXPECT_FALSE(std::filesystem::exists(Host("c/X")));
    // No temporary is left beside a target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("c")), {}), 2);
}

TEST_F(CopyTest, CreatesADirectoryOnce) {
    ASSERT_EQ(DosMkDir("C:\\Kelvanto"), NO_ERROR);
    EXPECT_TRUE(std::filesystem::is_directory(Host("c/Kelvanto")));
    EXPECT_EQ(DosMkDir("C:\\KELVANTO"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosCreateDir("C:\\NODIR\\SUB", nullptr), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosCreateDir("Q:\\SUB", nullptr), ERROR_INVALID_DRIVE);
}

}  // namespace
