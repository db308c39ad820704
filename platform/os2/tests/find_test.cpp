// Directory searches: wildcards, attributes, "." and "..", handles and records.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "os2/drives.h"
#include "os2/find.h"

namespace {

using Names = std::vector<std::string>;

// Each test starts from the same tree on drive C: in Dir, four plain files, one dot file, and two
// directories of which one has a dot name. The expected lists and counts below are spelled out
// against exactly this tree, so a new entry here changes many of them.
class FindTest : public DriveFixture {
protected:
    void SetUp() override {
        DriveFixture::SetUp();
        // The five bytes are what the record test expects in cbFile. Names in mixed case let the
        // searches show that matching ignores case while the returned name keeps the case on disk.
        Write("c/Dir/JOB1.CMD", "12345");
        Write("c/Dir/job2.cmd", "");
        Write("c/Dir/Readme", "");
        Write("c/Dir/notes.txt", "");
        Write("c/Dir/.hidden", "");
        MakeDir("c/Dir/Sub");
        MakeDir("c/Dir/.hdir");
    }

    // Every name a search returns, one per call as the callers ask, and the
    // code that ended it.
    Names Find(const std::string& spec, ULONG attr, APIRET* endRc = nullptr, bool sorted = true) {
        Names names;
        FILEFINDBUF3 buf;
        HDIR h = HDIR_CREATE;
        ULONG count = 1;
        APIRET rc = DosFindFirst(spec.c_str(), &h, attr, &buf, sizeof buf, &count, FIL_STANDARD);
        while (rc == NO_ERROR) {
            EXPECT_EQ(count, 1u);
            // The name is built from cchName and not from the terminating NUL, so a wrong length
            // shows up in every list compared.
            names.emplace_back(buf.achName, buf.cchName);
            // The count goes both ways: it carries the number wanted in and the number found out,
            // so it is set again before each call.
            count = 1;
            rc = DosFindNext(h, &buf, sizeof buf, &count);
        }
        if (endRc) *endRc = rc;
        // A failed first call leaves h at HDIR_CREATE and there is nothing to close. After a
        // successful one the handle stays open even when the names have run out.
        if (h != HDIR_CREATE) {
            EXPECT_EQ(DosFindClose(h), NO_ERROR);
        }
        // Sorting makes the result independent of directory order. It compares bytes, so "." names
        // come before capitals and capitals before small letters: JOB1.CMD, Readme, job2.cmd.
        if (sorted) std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FindTest, WildcardsAndAttributes) {
    // A plain attribute bit adds entries to the result, while a MUST_HAVE bit drops those without
    // it. With "*.*", FILE_DIRECTORY alone gives seven names, files included; with
    // MUST_HAVE_DIRECTORY as well, only ".", ".." and "Sub" remain.
    const ULONG dirsOnly = MUST_HAVE_DIRECTORY | FILE_DIRECTORY;
    // "*.*" and "readme.*" must match Readme although it has no dot. A leading dot makes an entry
    // hidden, except for "." and "..", which the last case leaves out.
    struct Case {
        const char* pattern;
        ULONG attr;
        Names names;
    } cases[] = {
        {"*.*", FILE_NORMAL, {"JOB1.CMD", "Readme", "job2.cmd", "notes.txt"}},
        {"*", FILE_NORMAL, {"JOB1.CMD", "Readme", "job2.cmd", "notes.txt"}},
        {"*.cmd", FILE_NORMAL, {"JOB1.CMD", "job2.cmd"}},
        {"JoB?.Cmd", FILE_NORMAL, {"JOB1.CMD", "job2.cmd"}},
        {"*1*", FILE_NORMAL, {"JOB1.CMD"}},
        {"readme.*", FILE_NORMAL, {"Readme"}},
        {"readme", FILE_NORMAL, {"Readme"}},
        {"job1.cmd", FILE_NORMAL, {"JOB1.CMD"}},
        {"*.t?t", FILE_NORMAL, {"notes.txt"}},
        {"sub", FILE_NORMAL, {}},
        {"*.*", FILE_DIRECTORY, {".", "..", "JOB1.CMD", "Readme", "Sub", "job2.cmd", "notes.txt"}},
        {"*.*", dirsOnly, {".", "..", "Sub"}},
        {"S*", dirsOnly, {"Sub"}},
        {"*.*", FILE_HIDDEN, {".hidden", "JOB1.CMD", "Readme", "job2.cmd", "notes.txt"}},
        {"*.*", dirsOnly | FILE_HIDDEN, {".", "..", ".hdir", "Sub"}},
        {"*.*", MUST_HAVE_HIDDEN | FILE_HIDDEN | FILE_DIRECTORY, {".hdir", ".hidden"}},
    };
    for (const auto& c : cases) {
        APIRET rc = 0;
        // The directory is written "dir" but is "Dir" on disk, so each case also tests that the
        // path before the pattern ignores case.
        EXPECT_EQ(Find("C:\\dir\\" + std::string(c.pattern), c.attr, &rc), c.names)
            << c.pattern << " attr " << std::hex << c.attr;
        EXPECT_EQ(rc, ERROR_NO_MORE_FILES) << c.pattern;
    }
}

TEST_F(FindTest, DotEntriesComeFirstButNotAtARoot) {
    // Sorting is turned off here because it would put "." and ".." first whatever order the search
    // gave.
    Names names = Find("C:\\Dir\\*.*", MUST_HAVE_DIRECTORY | FILE_DIRECTORY, nullptr, false);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], ".");
    EXPECT_EQ(names[1], "..");
    EXPECT_EQ(Find("C:\\*.*", MUST_HAVE_DIRECTORY | FILE_DIRECTORY), Names{"Dir"});
    EXPECT_EQ(Find(Host("c") + "/*", FILE_DIRECTORY),
              Names{"Dir"});  // a drive root named by its host path
}

TEST_F(FindTest, Failures) {
    // Q: is not in this list at all, whereas E: is listed but its host directory is absent. The
    // two must give different errors.
    UseDrives("C=" + Host("c") + ",E=" + Host("gone"));
    // A pattern without a match in an existing directory just ends the search. A missing
    // directory, or a file used as one, is a path error.
    struct Case {
        const char* spec;
        APIRET rc;
    } cases[] = {
        {"C:\\Dir\\*.xyz", ERROR_NO_MORE_FILES},
        {"C:\\Nowhere\\*.*", ERROR_PATH_NOT_FOUND},
        {"C:\\Dir\\JOB1.CMD\\*.*", ERROR_PATH_NOT_FOUND},
        {"Q:\\*.*", ERROR_INVALID_DRIVE},
        {"E:\\*.*", ERROR_NOT_READY},
    };
    for (const auto& c : cases) {
        FILEFINDBUF3 buf;
        HDIR h = HDIR_CREATE;
        ULONG count = 1;
        EXPECT_EQ(DosFindFirst(c.spec, &h, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD), c.rc)
            << c.spec;
        EXPECT_EQ(h, HDIR_CREATE) << c.spec;  // no handle is taken
    }
    FILEFINDBUF3 buf;
    ULONG count = 1;
    HDIR h = 77;
    EXPECT_EQ(DosFindFirst("C:\\Dir\\*", &h, 0, &buf, sizeof buf, &count, FIL_STANDARD),
              ERROR_INVALID_HANDLE);
    // The handle is made valid again so that the level, 2, is the only thing wrong with the next
    // call.
    h = HDIR_CREATE;
    EXPECT_EQ(DosFindFirst("C:\\Dir\\*", &h, 0, &buf, sizeof buf, &count, 2), ERROR_INVALID_LEVEL);
    EXPECT_EQ(DosFindNext(77, &buf, sizeof buf, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosFindClose(77), ERROR_INVALID_HANDLE);
}

TEST_F(FindTest, SearchEndsWithNoMoreFilesUntilClosed) {
    FILEFINDBUF3 buf;
    HDIR h = HDIR_CREATE;
    ULONG count = 1;
    ASSERT_EQ(DosFindFirst("C:\\Dir\\JOB1.CMD", &h, 0, &buf, sizeof buf, &count, FIL_STANDARD),
              NO_ERROR);
    EXPECT_NE(h, HDIR_SYSTEM);
    EXPECT_NE(h, HDIR_CREATE);
    EXPECT_EQ(DosFindNext(h, &buf, sizeof buf, &count), ERROR_NO_MORE_FILES);
    EXPECT_EQ(count, 0u);
    // Asking again for one entry shows that the end is lasting: the handle stays valid and keeps
    // answering ERROR_NO_MORE_FILES until it is closed.
    count = 1;
    EXPECT_EQ(DosFindNext(h, &buf, sizeof buf, &count), ERROR_NO_MORE_FILES);
    EXPECT_EQ(DosFindClose(h), NO_ERROR);
    EXPECT_EQ(DosFindNext(h, &buf, sizeof buf, &count), ERROR_INVALID_HANDLE);
}

TEST_F(FindTest, SystemHandleIsReusedWithoutClosing) {
    // An existence check opens the system handle and never closes it; the
    // next search on it simply replaces it.
    FILEFINDBUF3 buf;
    ULONG count = 1;
    HDIR h = HDIR_SYSTEM;
    ASSERT_EQ(DosFindFirst("C:\\Dir\\*.cmd", &h, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD),
              NO_ERROR);
    EXPECT_EQ(h, HDIR_SYSTEM);
    h = HDIR_SYSTEM;
    count = 1;
    ASSERT_EQ(DosFindFirst("C:\\Dir\\readme", &h, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD),
              NO_ERROR);
    EXPECT_STREQ(buf.achName, "Readme");
    // The first search still had a second .cmd file to give. If any of it survived the
    // replacement, this call would return that file.
    EXPECT_EQ(DosFindNext(HDIR_SYSTEM, &buf, sizeof buf, &count), ERROR_NO_MORE_FILES);
    h = HDIR_SYSTEM;
    count = 1;
    EXPECT_EQ(DosFindFirst("C:\\Dir\\Sub", &h, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD),
              ERROR_NO_MORE_FILES);  // a directory is not a file
    // The failed search above leaves no system search open, not even the one before it, so there
    // is nothing to close.
    EXPECT_EQ(DosFindClose(HDIR_SYSTEM), ERROR_INVALID_HANDLE);
}

TEST_F(FindTest, RecordFieldsAndTheNameFieldBeyondTheName) {
    struct tm when {};
    // tm_year counts from 1900 and tm_mon from 0, so this is 17 May 2023, 13:45:31 local time. The
    // -1 in tm_isdst lets mktime work out daylight saving.
    when.tm_year = 2023 - 1900;
    when.tm_mon = 4;
    when.tm_mday = 17;
    when.tm_hour = 13;
    when.tm_min = 45;
    when.tm_sec = 31;
    when.tm_isdst = -1;
    const struct timespec times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Host("c/Dir/JOB1.CMD").c_str(), times, 0), 0);
    ::chmod(Host("c/Dir/JOB1.CMD").c_str(), 0444);

    FILEFINDBUF3 buf;
    // Spaces mark the bytes the search leaves alone. Of the 13 compared below, 8 are the name, one
    // is the NUL and 4 are still spaces.
    std::memset(&buf, ' ', sizeof buf);
    HDIR h = HDIR_SYSTEM;
    ULONG count = 1;
    ASSERT_EQ(DosFindFirst("c:\\DIR\\job1.cmd", &h, FILE_NORMAL, &buf, sizeof buf, &count,
                           FIL_STANDARD),
              NO_ERROR);
    EXPECT_EQ(buf.oNextEntryOffset, 0u);
    EXPECT_EQ(buf.cchName, 8);
    EXPECT_EQ(std::string(buf.achName, 13), std::string("JOB1.CMD\0    ", 13));
    EXPECT_EQ(buf.achName[255], ' ');
    EXPECT_EQ(buf.cbFile, 5u);
    EXPECT_EQ(buf.attrFile, FILE_READONLY);
    EXPECT_EQ(buf.fdateLastWrite.year, 2023 - 1980);
    EXPECT_EQ(buf.fdateLastWrite.month, 5);
    EXPECT_EQ(buf.fdateLastWrite.day, 17);
    EXPECT_EQ(buf.ftimeLastWrite.hours, 13);
    EXPECT_EQ(buf.ftimeLastWrite.minutes, 45);
    // Seconds are stored in steps of two, so 31 becomes 15 and the odd second is lost.
    EXPECT_EQ(buf.ftimeLastWrite.twosecs, 15);
    USHORT packed;
    std::memcpy(&packed, &buf.fdateLastWrite, 2);
    // The day takes the low five bits, the month the next four and the year since 1980 the top
    // seven: 22016 + 160 + 17 = 22193.
    EXPECT_EQ(packed, (43u << 9) | (5u << 5) | 17u);

    h = HDIR_SYSTEM;
    ASSERT_EQ(DosFindFirst("C:\\Dir\\Sub", &h, FILE_DIRECTORY, &buf, sizeof buf, &count,
                           FIL_STANDARD),
              NO_ERROR);
    EXPECT_EQ(buf.attrFile, FILE_DIRECTORY);
    EXPECT_EQ(DosFindClose(h), NO_ERROR);
}

TEST_F(FindTest, SeveralEntriesPerCallAndSmallBuffers) {
    unsigned char buf[4096];
    HDIR h = HDIR_CREATE;
    ULONG count = 50;
    ASSERT_EQ(DosFindFirst("C:\\Dir\\*", &h, FILE_DIRECTORY, buf, sizeof buf, &count, FIL_STANDARD),
              NO_ERROR);
    EXPECT_EQ(count, 7u);
    Names names;
    std::size_t at = 0;
    for (ULONG i = 0; i < count; ++i) {
        FILEFINDBUF3 rec;
        // Records are packed to their names' length, so a whole FILEFINDBUF3 may reach past the
        // last one; the copy is cut at the end of the buffer. Copying also avoids reading a record
        // at an unaligned address.
        std::memcpy(&rec, buf + at, std::min(sizeof rec, sizeof buf - at));
        names.emplace_back(rec.achName, rec.cchName);
        EXPECT_EQ(rec.oNextEntryOffset == 0, i + 1 == count);
        // The offset counts from the start of the current record, not of the buffer, and is 0 in
        // the last one.
        at += rec.oNextEntryOffset;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{".", "..", "JOB1.CMD", "Readme", "Sub", "job2.cmd", "notes.txt"}));
    EXPECT_EQ(DosFindClose(h), NO_ERROR);

    // Room for the fixed part and "JOB1.CMD" but not its NUL.
    h = HDIR_CREATE;
    count = 1;
    EXPECT_EQ(DosFindFirst("C:\\Dir\\JOB1.CMD", &h, 0, buf, offsetof(FILEFINDBUF3, achName) + 8,
                           &count, FIL_STANDARD),
              ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(h, HDIR_CREATE);
}

TEST_F(FindTest, RelativeSpecificationsUseTheCurrentDirectory) {
    std::filesystem::current_path(Host("c"));
    os2::detail::ResetDrivesForTest();
    ASSERT_EQ(DosSetCurrentDir("C:\\dir"), NO_ERROR);
    EXPECT_EQ(Find("*.CMD", 0), (Names{"JOB1.CMD", "job2.cmd"}));
    // A drive letter without a backslash means that drive's current directory, so this searches
    // C:\dir and not the root.
    EXPECT_EQ(Find("C:*.txt", 0), Names{"notes.txt"});
    EXPECT_EQ(Find("sub\\..\\readme", 0), Names{"Readme"});
}

}  // namespace
