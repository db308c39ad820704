// Files: open actions, reads and writes, delete, text streams and atomic replacement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "drive_fixture.h"
#include "os2_test_util.h"
#include "os2/drives.h"
#include "os2/files.h"
#include "other_user.h"

namespace {

class FilesTest : public DriveFixture {
protected:
    void SetUp() override {
        DriveFixture::SetUp();
        Write("c/Jobs/Backup.CMD", "old content");
        ::umask(022);
    }
    // Names in a host directory, to see that no temporary file was left.
    std::vector<std::string> Names(const std::string& rel) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(Host(rel)))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

constexpr ULONG kOpenOrCreate = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
constexpr ULONG kReadWrite = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE;

TEST_F(FilesTest, OpenActions) {
    MakeDir("c/Dir");
    struct Case {
        const char* path;
        ULONG flags;
        APIRET rc;
        ULONG action;
        const char* content;  // what the file holds afterwards; null: no file
    } cases[] = {
        {"C:\\jobs\\backup.cmd", OPEN_ACTION_OPEN_IF_EXISTS, NO_ERROR, FILE_EXISTED, "old content"},
        {"C:\\jobs\\backup.cmd", OPEN_ACTION_REPLACE_IF_EXISTS, NO_ERROR, FILE_TRUNCATED, ""},
        {"C:\\jobs\\backup.cmd", OPEN_ACTION_CREATE_IF_NEW, ERROR_OPEN_FAILED, 0, "old content"},
        {"C:\\Jobs\\new.txt", OPEN_ACTION_OPEN_IF_EXISTS, ERROR_OPEN_FAILED, 0, nullptr},
        {"C:\\Jobs\\new.txt", kOpenOrCreate, NO_ERROR, FILE_CREATED, ""},
        {"C:\\Jobs\\new.txt", OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, NO_ERROR,
         FILE_CREATED, ""},
        {"C:\\NoDir\\new.txt", kOpenOrCreate, ERROR_PATH_NOT_FOUND, 0, nullptr},
        {"C:\\NoDir\\new.txt", OPEN_ACTION_OPEN_IF_EXISTS, ERROR_PATH_NOT_FOUND, 0, nullptr},
        {"C:\\dir", OPEN_ACTION_OPEN_IF_EXISTS, ERROR_ACCESS_DENIED, 0, nullptr},
        {"C:\\jobs\\backup.cmd", 0, ERROR_INVALID_PARAMETER, 0, "old content"},
        {"Q:\\x", kOpenOrCreate, ERROR_INVALID_DRIVE, 0, nullptr},
    };
    for (const auto& c : cases) {
        Write("c/Jobs/Backup.CMD", "old content");
        std::filesystem::remove(Host("c/Jobs/new.txt"));
        HFILE h = 0;
        ULONG action = 99;
        APIRET rc = DosOpen(c.path, &h, &action, 0, FILE_NORMAL, c.flags, kReadWrite, nullptr);
        EXPECT_EQ(rc, c.rc) << c.path << " " << c.flags;
        if (rc == NO_ERROR) {
            EXPECT_EQ(action, c.action) << c.path << " " << c.flags;
            EXPECT_EQ(DosClose(h), NO_ERROR);
        }
        std::string host = os2::HostPath(c.path);
        if (c.content) {
            EXPECT_EQ(Read(host), c.content) << c.path << " " << c.flags;
        } else if (!host.empty() && !std::filesystem::is_directory(host)) {
            EXPECT_FALSE(std::filesystem::exists(host)) << c.path;
        }
    }
}

TEST_F(FilesTest, ReadWriteSeekAndClose) {
    HFILE h = 0;
    ULONG action = 0, n = 0;
    ASSERT_EQ(DosOpen("C:\\Jobs\\Data.bin", &h, &action, 0, FILE_NORMAL, kOpenOrCreate, kReadWrite,
                      nullptr),
              NO_ERROR);
    struct stat st;
    ASSERT_EQ(::stat(Host("c/Jobs/Data.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(DosWrite(h, "0123456789", 10, &n), NO_ERROR);
    EXPECT_EQ(n, 10u);
    ULONG pos = 0;
    EXPECT_EQ(DosSetFilePtr(h, 3, FILE_BEGIN, &pos), NO_ERROR);
    EXPECT_EQ(pos, 3u);
    char buf[16] = {};
    EXPECT_EQ(DosRead(h, buf, 4, &n), NO_ERROR);
    EXPECT_EQ(std::string(buf, n), "3456");
    EXPECT_EQ(DosSetFilePtr(h, -2, FILE_END, &pos), NO_ERROR);
    EXPECT_EQ(pos, 8u);
    EXPECT_EQ(DosSetFilePtr(h, -1, FILE_CURRENT, &pos), NO_ERROR);
    EXPECT_EQ(pos, 7u);
    EXPECT_EQ(DosSetFilePtr(h, -20, FILE_CURRENT, &pos), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosSetFilePtr(h, 0, 7, &pos), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosSetFilePtr(h, 0, FILE_END, &pos), NO_ERROR);
    EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);  // end of file: no error, no bytes
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(DosResetBuffer(h), NO_ERROR);
    EXPECT_EQ(DosClose(h), NO_ERROR);

    EXPECT_EQ(DosClose(h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosRead(h, buf, 1, &n), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosWrite(h, "x", 1, &n), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosRead(0x80000000u, buf, 1, &n), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Read(Host("c/Jobs/Data.bin")), "0123456789");
}

TEST_F(FilesTest, CreatedSizeAndReadOnlyAttribute) {
    HFILE h = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen("C:\\ro.dat", &h, &action, 100, FILE_READONLY, kOpenOrCreate, kReadWrite,
                      nullptr),
              NO_ERROR);
    ULONG n = 0;
    EXPECT_EQ(DosWrite(h, "abc", 3, &n), NO_ERROR);  // the creator may still write
    EXPECT_EQ(DosClose(h), NO_ERROR);
    struct stat st;
    ASSERT_EQ(::stat(Host("c/ro.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 100);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(DosDelete("C:\\RO.DAT"), ERROR_ACCESS_DENIED);  // read-only files are kept
    EXPECT_TRUE(std::filesystem::exists(Host("c/ro.dat")));
}

TEST_F(FilesTest, DeleteFilesOnly) {
    MakeDir("c/Dir");
    EXPECT_EQ(DosDelete("C:\\JOBS\\BACKUP.CMD"), NO_ERROR);
    EXPECT_FALSE(std::filesystem::exists(Host("c/Jobs/Backup.CMD")));
    EXPECT_EQ(DosDelete("C:\\Jobs\\Backup.CMD"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosDelete("C:\\NoDir\\x"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosDelete("C:\\Dir"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(std::filesystem::is_directory(Host("c/Dir")));
    EXPECT_EQ(DosDelete("Q:\\x"), ERROR_INVALID_DRIVE);
}

TEST_F(FilesTest, StreamsAreBinaryAndWriteTextUsesCrLf) {
    std::FILE* f = os2::OpenStream("C:\\jobs\\Log.txt", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(os2::WriteText(f, "one\ntwo\n\nthree"));
    EXPECT_TRUE(os2::WriteText(f, "\n"));
    EXPECT_TRUE(os2::WriteText(f, ""));
    std::fputs("raw\n", f);  // the stream itself changes nothing
    std::fclose(f);
    EXPECT_EQ(Read(Host("c/Jobs/Log.txt")), "one\r\ntwo\r\n\r\nthree\r\nraw\n");

    f = os2::OpenStream("c:\\JOBS\\log.TXT", "r");
    ASSERT_NE(f, nullptr);
    char line[32];
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "one\r\n");
    std::fclose(f);

    EXPECT_EQ(os2::OpenStream("Q:\\x", "r"), nullptr);
    EXPECT_EQ(os2::OpenStream("C:\\none", "r"), nullptr);
    EXPECT_FALSE(os2::WriteText(nullptr, "x"));
}

// A name that stands for a FIFO or a device is refused at once by every open
// of the system's files, whether or not anything holds the FIFO's other
// end; a link to a regular file still opens as that file.
TEST_F(FilesTest, OnlyRegularFilesOpenAndAFifoDoesNotWait) {
    ASSERT_EQ(::mkfifo(Host("c/Jobs/Pipe.LOG").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", Host("c/Jobs/Null.LOG"));
    std::filesystem::create_symlink(Host("c/Jobs/Backup.CMD"), Host("c/Jobs/Link.CMD"));
    const auto dosOpen = [](const char* path, ULONG mode) {
        HFILE h = 0;
        ULONG action = 0;
        const APIRET rc = DosOpen(path, &h, &action, 0, FILE_NORMAL, kOpenOrCreate, mode, nullptr);
        if (rc == NO_ERROR) DosClose(h);
        return rc == NO_ERROR;
    };
    const auto stream = [](std::FILE* f) {
        if (f) std::fclose(f);
        return f != nullptr;
    };
    const struct Opener {
        const char* what;
        std::function<bool(const char*)> open;  // true when it opened
    } openers[] = {
        {"DosOpen to read", [&](const char* p) { return dosOpen(p, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE); }},
        {"DosOpen to write", [&](const char* p) { return dosOpen(p, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE); }},
        {"stream \"rb\"", [&](const char* p) { return stream(os2::OpenStream(p, "rb")); }},
        {"stream \"w\"", [&](const char* p) { return stream(os2::OpenStream(p, "w")); }},
        {"stream \"a\"", [&](const char* p) { return stream(os2::OpenStream(p, "a")); }},
        {"locked text", [](const char* p) { return static_cast<bool>(os2::OpenLockedText(p, false)); }},
    };
    const struct Name {
        const char* path;
        bool opens;
    } names[] = {{"C:\\jobs\\pipe.log", false}, {"C:\\jobs\\null.log", false}, {"C:\\jobs\\link.cmd", true}};
    for (const Opener& o : openers) {
        for (const Name& n : names) {
            SCOPED_TRACE(std::string(o.what) + " " + n.path);
            auto opened = std::async(std::launch::async, [&] { return o.open(n.path); });
            if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                ADD_FAILURE() << "the open waits";
                // Its other end, so the waiting open comes back.
                const int other = ::open(Host("c/Jobs/Pipe.LOG").c_str(), O_RDWR | O_NONBLOCK);
                opened.wait();
                ::close(other);
                continue;
            }
            EXPECT_EQ(opened.get(), n.opens);
        }
    }
    EXPECT_TRUE(std::filesystem::is_symlink(Host("c/Jobs/Link.CMD"))) << "a link's file is opened, not replaced";
    EXPECT_TRUE(std::filesystem::is_fifo(Host("c/Jobs/Pipe.LOG")));
}

// The job log: the service appends pairs of lines while the monitor may empty
// it. An emptying waits for the block being written and cuts nothing of it,
// and an append after it goes to the new end, not to the old length.
TEST_F(FilesTest, LockedTextEmptyingWaitsForTheWriterAndAppendsFollowIt) {
    os2::LockedText appender = os2::OpenLockedText("C:\\jobs\\Shared.LOG", false);
    ASSERT_TRUE(appender);
    ASSERT_TRUE(os2::WriteText(appender.get(), "first half, "));
    std::fflush(appender.get());

    std::atomic<pid_t> tid{0};
    std::thread emptier([&] {
        tid = gettid();
        os2::LockedText f = os2::OpenLockedText("C:\\JOBS\\shared.log", true);
        if (f) os2::WriteText(f.get(), "cleared\n");
    });
    EXPECT_TRUE(os2test::ThreadBlocks(tid)) << "the emptying must wait for the writer's lock";
    os2::WriteText(appender.get(), "second half\n");
    EXPECT_TRUE(appender.Close());
    emptier.join();
    EXPECT_EQ(Read(Host("c/Jobs/Shared.LOG")), "cleared\r\n");

    os2::LockedText next = os2::OpenLockedText("C:\\JOBS\\Shared.LOG", false);
    ASSERT_TRUE(next);
    os2::WriteText(next.get(), "next\n");
    next.Close();
    EXPECT_EQ(Read(Host("c/Jobs/Shared.LOG")), "cleared\r\nnext\r\n");

    EXPECT_FALSE(os2::OpenLockedText("Q:\\x", false));
    EXPECT_FALSE(os2::OpenLockedText("C:\\NO\\DIR\\x.log", true));
}

// The writers' lock is not a lock on the file: whoever holds one there, with
// any descriptor, flock or fcntl, keeps no writer waiting.
TEST_F(FilesTest, LockedTextIgnoresLocksOnTheFileItself) {
    Write("c/Jobs/Shared.LOG", "old\r\n");
    struct Case {
        const char* what;
        int access;
        bool useFcntl;
    } cases[] = {
        {"flock on a read-only descriptor", O_RDONLY, false},
        {"fcntl read lock on a read-only descriptor", O_RDONLY, true},
        {"fcntl write lock on a read-write descriptor", O_RDWR, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const int held = ::open(Host("c/Jobs/Shared.LOG").c_str(), k.access | O_CLOEXEC);
        ASSERT_GE(held, 0);
        struct flock whole {};
        whole.l_type = static_cast<short>(k.access == O_RDONLY ? F_RDLCK : F_WRLCK);
        whole.l_whence = SEEK_SET;
        // An open-file-description lock: held against this process's own threads too.
        ASSERT_EQ(k.useFcntl ? ::fcntl(held, F_OFD_SETLK, &whole) : ::flock(held, LOCK_EX), 0);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            os2::LockedText f = os2::OpenLockedText("C:\\Jobs\\Shared.LOG", false);
            if (f) os2::WriteText(f.get(), "line\n");
            done = true;
        });
        EXPECT_TRUE(zqtest::WaitFor([&] { return done.load(); }, std::chrono::seconds(10)));
        ::close(held);  // lets a writer that waited go on
        writer.join();
    }
    EXPECT_EQ(Read(Host("c/Jobs/Shared.LOG")), "old\r\nline\r\nline\r\nline\r\n");
}

// What the product creates for itself is the owner's only, an existing file
// is made so as it is opened; what it creates for the user keeps the umask.
TEST_F(FilesTest, CreationModes) {
    using os2::Access;
    const auto stream = [](const char* name, const char* mode, Access access) {
        std::FILE* f = os2::OpenStream(name, mode, access);
        if (f) std::fclose(f);
        return f != nullptr;
    };
    struct Case {
        const char* what;
        const char* host;       // relative to the world's root
        int before;             // mode of a file there before, 0: none
        std::function<bool()> make;
        unsigned mode;
    } cases[] = {
        {"own stream, new", "c/Jobs/T.TRC", 0, [&] { return stream("C:\\Jobs\\T.TRC", "w", Access::OwnerOnly); },
         0600},
        {"own stream replaces one open to all", "c/Jobs/T.TRC", 0644,
         [&] { return stream("C:\\Jobs\\T.TRC", "w", Access::OwnerOnly); }, 0600},
        {"own stream read", "c/Jobs/Q.DAT", 0644, [&] { return stream("C:\\Jobs\\Q.DAT", "rb", Access::OwnerOnly); },
         0600},
        {"own stream appended", "c/Jobs/A.LOG", 0666,
         [&] { return stream("C:\\Jobs\\A.LOG", "a", Access::OwnerOnly); }, 0600},
        {"user's stream", "c/Jobs/OUT.TXT", 0, [&] { return stream("C:\\Jobs\\OUT.TXT", "w", Access::Umask); },
         0644},
        {"own replacement, new", "c/Jobs/P.INI", 0,
         [] { return os2::ReplaceFile("C:\\Jobs\\P.INI", "x", 1, Access::OwnerOnly) == NO_ERROR; }, 0600},
        {"own replacement of one open to all", "c/Jobs/P.INI", 0644,
         [] { return os2::ReplaceFile("C:\\Jobs\\P.INI", "x", 1, Access::OwnerOnly) == NO_ERROR; }, 0600},
        {"locked text, new", "c/Jobs/J.LOG", 0, [] { return bool(os2::OpenLockedText("C:\\Jobs\\J.LOG", false)); },
         0600},
        {"locked text open to all", "c/Jobs/J.LOG", 0644,
         [] { return bool(os2::OpenLockedText("C:\\Jobs\\J.LOG", true)); }, 0600},
        {"made owner-only", "c/Jobs/K.INI", 0664, [] { return os2::MakeOwnerOnly("C:\\Jobs\\K.INI") == NO_ERROR; },
         0600},
        {"own directory", "c/Prod", 0, [] { return os2::CreateDir("C:\\Prod", Access::OwnerOnly) == NO_ERROR; }, 0700},
        {"user's directory", "c/Dir", 0, [] { return DosCreateDir("C:\\Dir", nullptr) == NO_ERROR; }, 0755},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::filesystem::remove(Host(k.host));
        if (k.before) {
            Write(k.host, "old");
            ASSERT_EQ(::chmod(Host(k.host).c_str(), k.before), 0);
        }
        ASSERT_TRUE(k.make());
        struct stat st {};
        ASSERT_EQ(::stat(Host(k.host).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, k.mode) << std::oct << (st.st_mode & 07777);
    }
    EXPECT_EQ(os2::MakeOwnerOnly("C:\\Jobs\\none"), ERROR_FILE_NOT_FOUND);
}

// A lock file no one else can open: a file that someone else could have
// opened (another user's, one open to others) is replaced, so a lock taken
// through an old descriptor does not meet the new one. A name that is no
// regular file (a link, a directory, a FIFO) is refused and left alone: a
// lock that quietly failed would let a second holder in.
TEST_F(FilesTest, OwnerOnlyLockFileRefusesWhatIsNoRegularFile) {
    const std::string host = Host("c/Jobs/S.LCK");
    Write("c/Target", "target");
    const std::function<void()> plant[] = {
        [&] { std::filesystem::create_symlink(Host("c/Target"), host); },
        [&] { std::filesystem::create_symlink(Host("c/Gone"), host); },
        [&] { std::filesystem::create_directory(host); },
        [&] { ASSERT_EQ(::mkfifo(host.c_str(), 0600), 0); },
    };
    for (const auto& make : plant) {
        std::filesystem::remove(host);
        make();
        const auto kind = std::filesystem::symlink_status(host).type();
        int fd = -1;
        EXPECT_EQ(os2::OpenOwnerOnlyLockFile("C:\\Jobs\\S.LCK", fd), ERROR_ACCESS_DENIED) << int(kind);
        EXPECT_EQ(std::filesystem::symlink_status(host).type(), kind) << "left as it was";
        EXPECT_FALSE(std::filesystem::exists(Host("c/Gone")));
    }
    EXPECT_EQ(Read(Host("c/Target")), "target");
    std::filesystem::remove(host);
}

TEST_F(FilesTest, OwnerOnlyLockFile) {
    struct Case {
        const char* what;
        int before;   // mode of a file there before, 0: none
        bool link;    // a link to a file elsewhere
        bool others;  // owned by another user (needs root)
        bool kept;    // the same file is used
    } cases[] = {
        {"none yet", 0, false, false, false},
        {"this user's, owner-only", 0600, false, false, true},
        {"readable by others", 0644, false, false, false},
        {"another user's", 0600, false, true, false},
    };
    const std::string host = Host("c/Jobs/S.LCK");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.others && ::geteuid() != 0) continue;  // only root can give a file away
        std::filesystem::remove(host);
        Write("c/Target", "target");
        if (k.link) std::filesystem::create_symlink(Host("c/Target"), host);
        if (k.before) {
            Write("c/Jobs/S.LCK", "");
            ASSERT_EQ(::chmod(host.c_str(), k.before), 0);
            if (k.others) {
                ASSERT_EQ(::chown(host.c_str(), 65534, 65534), 0);
            }
        }
        const int old = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
        if (old >= 0) {
            ASSERT_EQ(::flock(old, LOCK_EX), 0);
        }
        struct stat before {};
        ::stat(host.c_str(), &before);

        int fd = -1;
        ASSERT_EQ(os2::OpenOwnerOnlyLockFile("C:\\Jobs\\S.LCK", fd), NO_ERROR);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        struct stat named {};
        ASSERT_EQ(::lstat(host.c_str(), &named), 0);
        EXPECT_TRUE(S_ISREG(named.st_mode));
        EXPECT_EQ(named.st_ino, st.st_ino) << "the descriptor is the file of that name";
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_ino == before.st_ino, k.kept);
        if (old >= 0 && !k.kept) {
            EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "an old descriptor's lock met";
        }
        EXPECT_EQ(Read(Host("c/Target")), "target");
        ::close(fd);
        if (old >= 0) ::close(old);
    }
    int fd = -1;
    EXPECT_EQ(os2::OpenOwnerOnlyLockFile("C:\\NoDir\\S.LCK", fd), ERROR_PATH_NOT_FOUND);
}

// Every way these programs create or rewrite a file meets a link another
// user planted under the name (root makes it theirs here, as only root can):
// none writes, truncates or chmods the file it points at. An open is refused;
// a replacement takes the link's place. A link of this user's own still
// leads to its file, and an own file is refused when another user owns it.
TEST_F(FilesTest, LinksOfAnotherUserAreNeverFollowedToWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    using os2::Access;
    const auto dosOpen = [](ULONG flags, ULONG mode) {
        return [=](const char* p) {
            HFILE h = 0;
            ULONG action = 0;
            const APIRET rc = DosOpen(p, &h, &action, 0, FILE_NORMAL, flags, mode | OPEN_SHARE_DENYNONE, nullptr);
            if (rc == NO_ERROR) DosClose(h);
            return rc == NO_ERROR;
        };
    };
    const auto stream = [](const char* mode, Access access) {
        return [=](const char* p) {
            std::FILE* f = os2::OpenStream(p, mode, access);
            if (f) std::fclose(f);
            return f != nullptr;
        };
    };
    Write("c/Src.TXT", "copied");
    const struct Writer {
        const char* what;
        std::function<bool(const char*)> write;
        bool replaces;  // a replacement: it succeeds, and the link is gone
    } writers[] = {
        {"DosOpen to write", dosOpen(kOpenOrCreate, OPEN_ACCESS_WRITEONLY), false},
        {"DosOpen replacing", dosOpen(OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, OPEN_ACCESS_READWRITE),
         false},
        {"stream \"w\"", stream("w", Access::Umask), false},
        {"stream \"a\"", stream("a", Access::Umask), false},
        {"own stream \"w\"", stream("w", Access::OwnerOnly), false},
        {"own stream \"a\"", stream("a", Access::OwnerOnly), false},
        {"own stream \"rb\"", stream("rb", Access::OwnerOnly), false},
        {"locked text", [](const char* p) { return bool(os2::OpenLockedText(p, false)); }, false},
        {"locked text emptied", [](const char* p) { return bool(os2::OpenLockedText(p, true)); }, false},
        {"made owner-only", [](const char* p) { return os2::MakeOwnerOnly(p) == NO_ERROR; }, false},
        {"replaced", [](const char* p) { return os2::ReplaceFile(p, "new", 3) == NO_ERROR; }, true},
        {"replaced, own", [](const char* p) { return os2::ReplaceFile(p, "new", 3, Access::OwnerOnly) == NO_ERROR; },
         true},
        {"copied over", [](const char* p) { return DosCopy("C:\\Src.TXT", p, DCPY_EXISTING) == NO_ERROR; }, true},
    };
    const std::string link = Host("c/Jobs/ZQJOB.LOG");
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        for (const char* target : {"c/Target", "c/Missing"}) {
            std::filesystem::remove(link);
            std::filesystem::remove(Host("c/Missing"));
            Write("c/Target", "target");
            ASSERT_EQ(::chmod(Host("c/Target").c_str(), 0644), 0);
            std::filesystem::create_symlink(Host(target), link);
            ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
            EXPECT_EQ(w.write("C:\\Jobs\\ZQJOB.LOG"), w.replaces) << target;
            EXPECT_EQ(Read(Host("c/Target")), "target");
            EXPECT_FALSE(std::filesystem::exists(Host("c/Missing"))) << "created through a dangling link";
            struct stat st {};
            ASSERT_EQ(::stat(Host("c/Target").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0644u);
            EXPECT_EQ(std::filesystem::is_symlink(link), !w.replaces);
        }
        // This user's own link leads to its file.
        std::filesystem::remove(link);
        std::filesystem::create_symlink(Host("c/Target"), link);
        EXPECT_TRUE(w.write("C:\\Jobs\\ZQJOB.LOG"));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }

    // Nor one on the way: C:\Way is another user's link to a folder, reached
    // by name, through this user's own link C:\Chain, or from the text of
    // this user's own link C:\Jobs\ZQJOB.LOG. Nothing is written, made or
    // replaced there, and the links stay.
    std::filesystem::remove(link);
    MakeDir("c/Real");
    const std::string way = Host("c/Way");
    std::filesystem::create_directory_symlink(Host("c/Real"), way);
    std::filesystem::create_directory_symlink("Way", Host("c/Chain"));
    std::filesystem::create_symlink(Host("c/Way/Old.LOG"), link);
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        for (const char* name : {"C:\\Way\\Old.LOG", "C:\\Way\\New.LOG", "C:\\Chain\\Old.LOG", "C:\\Jobs\\ZQJOB.LOG"}) {
            Write("c/Real/Old.LOG", "old");
            ASSERT_EQ(::lchown(way.c_str(), 65534, 65534), 0);
            EXPECT_FALSE(w.write(name)) << name;
            EXPECT_EQ(Read(Host("c/Real/Old.LOG")), "old") << name;
            EXPECT_FALSE(std::filesystem::exists(Host("c/Real/New.LOG"))) << name;
            EXPECT_EQ(Names("c/Real"), std::vector<std::string>{"Old.LOG"}) << name;
            EXPECT_TRUE(std::filesystem::is_symlink(link) && std::filesystem::is_symlink(way)) << name;
            // This user's own link on the way is followed.
            ASSERT_EQ(::lchown(way.c_str(), 0, 0), 0);
            if (std::string(name) != "C:\\Way\\New.LOG") {
                EXPECT_TRUE(w.write(name)) << name;
            }
        }
    }
}

// The walk that judged the links is the walk the write uses: with a folder
// on the way swapped again and again for another user's link to elsewhere,
// every write lands in the folder or is refused, never through the link;
// so is the private copy of an own file others could read, made where the
// walk reached and not by its name again.
TEST_F(FilesTest, AFolderSwappedForAnotherUsersLinkMidWayIsNeverWrittenThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    MakeDir("c/Way");
    MakeDir("c/Real");
    Write("c/Way/Out.LOG", "x");
    std::filesystem::create_directory_symlink(Host("c/Real"), Host("c/Swap"));
    ASSERT_EQ(::lchown(Host("c/Swap").c_str(), 65534, 65534), 0);
    const int way = ::open(Host("c/Way").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);  // wherever it is swapped to
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        const std::string a = Host("c/Way"), b = Host("c/Swap");
        while (!done) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
    const struct Writer {
        const char* what;
        std::function<void()> write;
    } writers[] = {
        {"DosOpen", [] {
             HFILE h = 0;
             ULONG action = 0;
             if (DosOpen("C:\\Way\\Out.LOG", &h, &action, 0, FILE_NORMAL, kOpenOrCreate,
                         OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr) == NO_ERROR)
                 DosClose(h);
         }},
        {"stream", [] {
             if (std::FILE* f = os2::OpenStream("C:\\Way\\Out.LOG", "a", os2::Access::Umask)) std::fclose(f);
         }},
        {"replaced", [] { (void)os2::ReplaceFile("C:\\Way\\Out.LOG", "x", 1); }},
        {"made private", [&] {
             ::fchmodat(way, "Out.LOG", 0644, 0);
             if (std::FILE* f = os2::OpenStream("C:\\Way\\Out.LOG", "a", os2::Access::OwnerOnly)) std::fclose(f);
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        for (int i = 0; i < 2000; ++i) w.write();
        EXPECT_EQ(Names("c/Real"), std::vector<std::string>{}) << "written through another user's link";
    }
    done = true;
    swapper.join();
    ::close(way);
}

// A product file whose content is not its owner's word (another user's, or
// one group or others may write) is set aside under a name that says so and
// never read: a read finds no file, a write or an append begins a new one.
// One others may only read is read, and made private by a copy.
TEST_F(FilesTest, ProductFilesOthersCouldWriteAreSetAside) {
    if (const std::string why = zqtest::CannotActAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
    const struct Case {
        const char* what;
        uid_t owner;
        unsigned mode;
        const char* open;  // "locked": OpenLockedText
        const char* why;   // nullptr: read as it is
    } cases[] = {
        {"another user's, read", 65534, 0600, "rb", "it is owned by another user"},
        {"open to all, read", 0, 0666, "rb", "others may write it"},
        {"group may write, appended", 0, 0620, "a", "its group may write it"},
        {"open to all, the log", 0, 0666, "locked", "others may write it"},
        {"others may only read", 0, 0644, "rb", nullptr},
    };
    const std::string name = "C:\\Jobs\\Q.DAT";
    const std::string host = Host("c/Jobs/Q.DAT");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const char* old : {"c/Jobs/Q.DAT", "c/Jobs/Q.DAT.REFUSED", "c/Jobs/Q.DAT.REFUSED2"})
            std::filesystem::remove(Host(old));
        // Twice: the second file set aside takes the next name.
        for (const char* aside : {"Q.DAT.REFUSED", "Q.DAT.REFUSED2"}) {
            Write("c/Jobs/Q.DAT", "planted");
            ASSERT_EQ(::chown(host.c_str(), k.owner, 0), 0);
            ASSERT_EQ(::chmod(host.c_str(), k.mode), 0);
            os2::SetAside note;
            bool opened = false;
            if (std::string(k.open) == "locked") {
                opened = bool(os2::OpenLockedText(name, false, &note));
            } else if (std::FILE* f = os2::OpenStream(name, k.open, os2::Access::OwnerOnly, &note)) {
                opened = true;
                char buf[16] = {};
                EXPECT_EQ(std::string(buf, std::fread(buf, 1, sizeof buf, f)), k.why ? "" : "planted");
                std::fclose(f);
            } else {
                EXPECT_EQ(errno, ENOENT) << "read as a missing file";
            }
            EXPECT_EQ(opened, !k.why || std::string(k.open) != "rb");
            if (!k.why) {
                EXPECT_EQ(note.asideAs, "");
                EXPECT_EQ(Read(host), "planted");
                struct stat st {};
                ASSERT_EQ(::stat(host.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0600u);
                break;
            }
            EXPECT_EQ(note.name, name);
            EXPECT_EQ(note.asideAs, aside);
            EXPECT_EQ(note.why, k.why);
            EXPECT_EQ(Read(Host(std::string("c/Jobs/") + aside)), "planted");
            EXPECT_EQ(std::filesystem::exists(host), opened);
            if (opened) {
                EXPECT_EQ(Read(host), "");
            }
            std::filesystem::remove(host);
        }
    }
}

// A file whose content will be trusted is judged by the descriptor that is
// read: another user's file or link is refused with the reason, a link of
// this user's own is followed, and nothing is changed on the file.
TEST_F(FilesTest, TrustedFilesAreJudgedByTheirOpenDescriptor) {
    if (const std::string why = zqtest::CannotActAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
    Write("c/Own.TXT", "own");
    ASSERT_EQ(::chmod(Host("c/Own.TXT").c_str(), 0640), 0);
    Write("c/Theirs.TXT", "theirs");
    ASSERT_EQ(::chown(Host("c/Theirs.TXT").c_str(), zqtest::kNobody, zqtest::kNobody), 0);
    std::filesystem::create_symlink(Host("c/Own.TXT"), Host("c/OwnLink.TXT"));
    std::filesystem::create_symlink(Host("c/Own.TXT"), Host("c/TheirLink.TXT"));
    ASSERT_EQ(::lchown(Host("c/TheirLink.TXT").c_str(), zqtest::kNobody, zqtest::kNobody), 0);
    MakeDir("c/Dir");
    std::filesystem::create_directory_symlink(Host("c"), Host("c/OwnWay"));
    std::filesystem::create_directory_symlink(Host("c"), Host("c/TheirWay"));
    ASSERT_EQ(::lchown(Host("c/TheirWay").c_str(), zqtest::kNobody, zqtest::kNobody), 0);
    const struct Case {
        const char* path;
        APIRET rc;
        const char* why;
        const char* content;  // read from the handle when it opened
    } cases[] = {
        {"C:\\OwnWay\\Own.TXT", NO_ERROR, "", "own"},
        {"C:\\TheirWay\\Own.TXT", ERROR_ACCESS_DENIED, "a link on its way is owned by another user", nullptr},
        {"C:\\Own.TXT", NO_ERROR, "", "own"},
        {"C:\\OwnLink.TXT", NO_ERROR, "", "own"},
        {"C:\\Jobs\\Backup.CMD", NO_ERROR, "", "old content"},  // root's as the tests run
        {"C:\\Theirs.TXT", ERROR_ACCESS_DENIED, "it is owned by another user", nullptr},
        {"C:\\TheirLink.TXT", ERROR_ACCESS_DENIED, "it is a link owned by another user", nullptr},
        {"C:\\Dir", ERROR_ACCESS_DENIED, "it is a directory", nullptr},
        {"C:\\Missing.TXT", ERROR_FILE_NOT_FOUND, "", nullptr},
        {"C:\\NoDir\\Missing.TXT", ERROR_PATH_NOT_FOUND, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HFILE h = 0;
        std::string why = "stale";
        unsigned permissions = 0;
        EXPECT_EQ(os2::OpenTrustedFile(c.path, h, &why, &permissions), c.rc);
        EXPECT_EQ(why, c.why);
        if (!c.content) continue;
        char buf[64];
        ULONG got = 0;
        EXPECT_EQ(DosRead(h, buf, sizeof buf, &got), NO_ERROR);
        EXPECT_EQ(std::string(buf, got), c.content);
        EXPECT_EQ(DosClose(h), NO_ERROR);
        if (c.content == std::string("own")) {
            EXPECT_EQ(permissions, 0640u);
        }
    }
    // Nothing changed on the files judged.
    struct stat st {};
    ASSERT_EQ(::stat(Host("c/Own.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat(Host("c/Theirs.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, zqtest::kNobody);
    EXPECT_EQ(Read(Host("c/Theirs.TXT")), "theirs");
    EXPECT_TRUE(std::filesystem::is_symlink(Host("c/TheirLink.TXT")));
}

// Temporaries of a replacement take names no one can make ahead: with the
// names of the old scheme (the process id and a counter) all taken by
// someone else, replacements still succeed.
TEST_F(FilesTest, ReplacementsDoNotStopAtNamesMadeAhead) {
    for (int n = 0; n < 300; ++n)
        Write("c/Jobs/.Q.DAT." + std::to_string(::getpid()) + "." + std::to_string(n) + ".tmp", "");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(os2::ReplaceFile("C:\\Jobs\\Q.DAT", "x", 1), NO_ERROR);
}

// The directory rule: whom a product directory may belong to and who may
// write it, with the reason for a refusal.
TEST_F(FilesTest, SafeDirectories) {
    struct Case {
        unsigned mode;
        uid_t owner;  // (uid_t)-1: this user
        APIRET rc;
        const char* why;
    } cases[] = {
        {0700, uid_t(-1), NO_ERROR, ""},
        {0755, uid_t(-1), NO_ERROR, ""},
        {02770, uid_t(-1), ERROR_ACCESS_DENIED, "its group may write it"},
        {01777, uid_t(-1), ERROR_ACCESS_DENIED, "others may write it"},
        {0700, 65534, ERROR_ACCESS_DENIED, "it is owned by another user"},
    };
    for (const Case& c : cases) {
        if (c.owner != uid_t(-1) && ::geteuid() != 0) continue;
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.owner));
        std::filesystem::remove_all(Host("c/Prod"));
        MakeDir("c/Prod");
        ASSERT_EQ(::chmod(Host("c/Prod").c_str(), c.mode), 0);
        if (c.owner != uid_t(-1)) {
            ASSERT_EQ(::chown(Host("c/Prod").c_str(), c.owner, c.owner), 0);
        }
        std::string why;
        EXPECT_EQ(os2::CheckSafeDirectory("C:\\Prod", &why), c.rc);
        EXPECT_EQ(why, c.why);
    }
    EXPECT_EQ(os2::CheckSafeDirectory("C:\\NoSuch"), ERROR_PATH_NOT_FOUND);
    std::string why;
    if (::geteuid() == 0) {
        // A sound directory reached through another user's link is theirs to move.
        std::filesystem::remove_all(Host("c/Prod"));
        MakeDir("c/Prod");
        std::filesystem::create_directory_symlink(Host("c"), Host("c/TheirWay"));
        ASSERT_EQ(::lchown(Host("c/TheirWay").c_str(), 65534, 65534), 0);
        EXPECT_EQ(os2::CheckSafeDirectory("C:\\TheirWay\\Prod", &why), ERROR_ACCESS_DENIED);
        EXPECT_EQ(why, "a link on its way is owned by another user");
    }
    EXPECT_EQ(os2::CheckSafeDirectory("C:\\Jobs\\Backup.CMD", &why), ERROR_ACCESS_DENIED);
    EXPECT_EQ(why, "it is not a directory");
}

TEST_F(FilesTest, ReplaceFileWritesExactContentAndKeepsTheMode) {
    ::chmod(Host("c/Jobs/Backup.CMD").c_str(), 0600);
    const std::string data("line\n\0binary\r\n", 14);
    ASSERT_EQ(os2::ReplaceFile("C:\\JOBS\\backup.cmd", data.data(), data.size()), NO_ERROR);
    EXPECT_EQ(Read(Host("c/Jobs/Backup.CMD")), data);
    struct stat st;
    ASSERT_EQ(::stat(Host("c/Jobs/Backup.CMD").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Names("c/Jobs"), std::vector<std::string>{"Backup.CMD"});

    ASSERT_EQ(os2::ReplaceFile("C:\\Jobs\\Fresh.dat", "", 0), NO_ERROR);  // a new, empty file
    EXPECT_EQ(Read(Host("c/Jobs/Fresh.dat")), "");
    ASSERT_EQ(::stat(Host("c/Jobs/Fresh.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(FilesTest, ReplaceFileThroughALinkKeepsTheLink) {
    std::filesystem::create_symlink(Host("c/Jobs/Backup.CMD"), Host("c/Jobs/Link.cmd"));
    ASSERT_EQ(os2::ReplaceFile("C:\\Jobs\\Link.cmd", "new", 3), NO_ERROR);
    EXPECT_TRUE(std::filesystem::is_symlink(Host("c/Jobs/Link.cmd")));
    EXPECT_EQ(Read(Host("c/Jobs/Backup.CMD")), "new");
}

TEST_F(FilesTest, ReplaceFileFailuresLeaveTheOldFile) {
    MakeDir("c/Dir");
    EXPECT_EQ(os2::ReplaceFile("C:\\NoDir\\f.dat", "x", 1), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists(Host("c/NoDir")));
    EXPECT_EQ(os2::ReplaceFile("C:\\Dir", "x", 1), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(std::filesystem::is_directory(Host("c/Dir")));
    EXPECT_EQ(os2::ReplaceFile("Q:\\f", "x", 1), ERROR_INVALID_DRIVE);

    // A write the host refuses part way (here: over the file size limit, as a
    // full disk would) must leave the old content and no temporary file.
    const std::string big(64 * 1024, 'n');
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    APIRET rc = os2::ReplaceFile("C:\\Jobs\\Backup.CMD", big.data(), big.size());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(rc, ERROR_DISK_FULL);
    EXPECT_EQ(Read(Host("c/Jobs/Backup.CMD")), "old content");
    EXPECT_EQ(Names("c/Jobs"), std::vector<std::string>{"Backup.CMD"});
}

}  // namespace

namespace {

// A file created under an OS/2 path: 0 when it was.
APIRET CreateFile(const char* path) {
    HFILE f = 0;
    ULONG action = 0;
    const APIRET rc = DosOpen(path, &f, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                              OPEN_ACCESS_WRITEONLY, nullptr);
    if (rc == NO_ERROR) DosClose(f);
    return rc;
}

}  // namespace

// A pinned directory is reached through the descriptor held for it: a
// folder above renamed away and another made in its place receives nothing
// (names matched without case included). One missing when pinned is judged
// when it appears, before anything is made in it.
TEST_F(FilesTest, PinnedDirectoryIsReachedThroughWhatWasChecked) {
    std::filesystem::create_directories(Host("c/Team/Prod"));
    ASSERT_EQ(::chmod(Host("c/Team/Prod").c_str(), 0700), 0);
    ASSERT_EQ(os2::PinDirectory("C:\\Team\\Prod"), NO_ERROR);
    std::filesystem::rename(Host("c/Team"), Host("c/Moved"));
    std::filesystem::create_directories(Host("c/Team/Prod"));
    EXPECT_EQ(CreateFile("C:\\Team\\Prod\\A.DAT"), NO_ERROR);
    EXPECT_EQ(CreateFile("c:\\team\\PROD\\b.dat"), NO_ERROR);
    EXPECT_EQ(os2::ReplaceFile("C:\\Team\\Prod\\C.DAT", "c", 1, os2::Access::OwnerOnly), NO_ERROR);
    EXPECT_EQ(os2::CheckSafeDirectory("C:\\Team\\Prod"), NO_ERROR);
    EXPECT_TRUE(std::filesystem::is_empty(Host("c/Team/Prod")));
    for (const char* made : {"c/Moved/Prod/A.DAT", "c/Moved/Prod/b.dat", "c/Moved/Prod/C.DAT"})
        EXPECT_TRUE(std::filesystem::exists(Host(made))) << made;
    // Names for people and other processes stay names.
    EXPECT_EQ(os2::HostPath("C:\\Team\\Prod\\A.DAT"), Host("c/Team/Prod/A.DAT"));

    // Missing when pinned: refused when it appears open to all, then used
    // once it is fit (one report of the refusal).
    int told = 0;
    EXPECT_EQ(os2::PinDirectory("C:\\Later", nullptr, [&](const std::string& why) {
                  EXPECT_EQ(why, "others may write it");
                  ++told;
              }),
              ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(CreateFile("C:\\Later\\A.DAT"), ERROR_PATH_NOT_FOUND);
    std::filesystem::create_directory(Host("c/Later"));
    ASSERT_EQ(::chmod(Host("c/Later").c_str(), 0777), 0);
    EXPECT_EQ(CreateFile("C:\\Later\\A.DAT"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(os2::OpenStream("C:\\Later\\B.DAT", "w", os2::Access::OwnerOnly), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(std::filesystem::is_empty(Host("c/Later")));
    EXPECT_EQ(told, 1);
    ASSERT_EQ(::chmod(Host("c/Later").c_str(), 0700), 0);
    EXPECT_EQ(CreateFile("C:\\Later\\A.DAT"), NO_ERROR);
    EXPECT_TRUE(std::filesystem::exists(Host("c/Later/A.DAT")));
}

namespace {

// Another user's link under the name itself is replaced, however the folder
// holding it was reached: through this user's own link as well.
TEST_F(FilesTest, ReplacementOfAnotherUsersLinkInAFolderReachedThroughAnOwnLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    MakeDir("c/Real");
    Write("c/Target", "target");
    Write("c/Src.TXT", "new");
    std::filesystem::create_directory_symlink(Host("c/Real"), Host("c/Own"));
    const std::string link = Host("c/Real/ZQ.LOG");
    for (const char* name : {"C:\\Real\\ZQ.LOG", "C:\\Own\\ZQ.LOG"}) {
        for (int copy = 0; copy < 2; ++copy) {
            std::filesystem::remove(link);
            std::filesystem::create_symlink(Host("c/Target"), link);
            ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
            const APIRET rc = copy ? DosCopy("C:\\Src.TXT", name, DCPY_EXISTING) : os2::ReplaceFile(name, "new", 3);
            EXPECT_EQ(rc, NO_ERROR) << name << " copy=" << copy;
            EXPECT_FALSE(std::filesystem::is_symlink(link)) << name;
            EXPECT_EQ(Read(Host("c/Target")), "target");
        }
    }
}

// A trailing separator, or "/.", names a directory: a file is neither
// written through it nor made by it.
TEST_F(FilesTest, TrailingSeparatorNamesOnlyADirectory) {
    Write("c/File", "old");
    MakeDir("c/Dir");
    for (const std::string tail : {"/", "/."}) {
        for (const char* rel : {"c/File", "c/New"}) {
            const std::string p = Host(rel) + tail;
            SCOPED_TRACE(p);
            HFILE h = 0;
            ULONG action = 0;
            EXPECT_NE(DosOpen(p.c_str(), &h, &action, 0, FILE_NORMAL, kOpenOrCreate,
                              OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr),
                      NO_ERROR);
            EXPECT_NE(os2::ReplaceFile(p, "new", 3), NO_ERROR);
            std::FILE* f = os2::OpenStream(p, "w", os2::Access::Umask);
            EXPECT_EQ(f, nullptr);
            if (f) std::fclose(f);
            EXPECT_EQ(Read(Host("c/File")), "old");
            EXPECT_FALSE(std::filesystem::exists(Host("c/New")));
            std::filesystem::remove(Host("c/New"));
            Write("c/File", "old");
        }
    }
}

}  // namespace
