// What another local user could have written, or could swap, in the service's
// product directory: files left open to writers, a product directory made
// after the start, and one renamed away from under the running service. The
// service runs as root here; nobody is the other user.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "other_user.h"
#include "raw_client.h"

namespace {

using namespace zqtest;

class Untrusted : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = CannotActAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
    }
    // nobody can reach the drive; with `team`, drive C is a folder open to all.
    static void OpenTheWay(const TempWorld& w, bool team) {
        fs::permissions(w.Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::replace);
        fs::permissions(w.Drive(), team ? fs::perms::all : fs::perms::owner_all | fs::perms::others_exec,
                        fs::perm_options::replace);
    }
    static unsigned Mode(const fs::path& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    static std::string Bytes(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }
};

// A queue file and a job log of the service's own that group or others could
// write: nobody writes a queue of their own into the one and a forged line
// into the other. Neither is read: both are set aside under a name that says
// so, the queue starts empty, a new log begins with the word of it, and
// nobody's job never runs.
TEST_F(Untrusted, ContentOthersCouldWriteIsSetAside) {
    const struct Case {
        const char* what;
        unsigned mode;
        gid_t group;
        const char* why;
    } cases[] = {
        {"left open to all by an earlier run", 0666, 0, "others may write it"},
        {"writable by nobody's group", 0660, kNobody, "its group may write it"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempWorld w;
        OpenTheWay(w, false);
        ServiceProcess svc(w);
        const fs::path dir = svc.ProductHost();
        const fs::path marker = w.Root() / "ran-as-root";
        const std::string planted = "A" + Bytes(ShellJob("PLANTED", 1, "touch " + marker.string()));
        const std::string forged = "12-01-2026 09:00.00 QUEUE-1     1 payroll\r\n"
                                   "                                  ... ended with no errors.\r\n";
        for (const char* name : {"ZQQUEUE1.DAT", "ZQJOB.LOG"}) {
            std::ofstream(dir / name) << "";
            ASSERT_EQ(chown((dir / name).c_str(), 0, k.group), 0);
            ASSERT_EQ(chmod((dir / name).c_str(), k.mode), 0);
        }
        ASSERT_EQ(AsNobody([&] {
                      const int q = open((dir / "ZQQUEUE1.DAT").c_str(), O_WRONLY | O_TRUNC);
                      const int l = open((dir / "ZQJOB.LOG").c_str(), O_WRONLY | O_APPEND);
                      if (q < 0 || l < 0) return 1;
                      return write(q, planted.data(), planted.size()) == ssize_t(planted.size()) &&
                                     write(l, forged.data(), forged.size()) == ssize_t(forged.size())
                                 ? 0
                                 : 2;
                  }),
                  0);
        const fs::path errors = w.Root() / "stderr";
        svc.ErrorsTo(errors);
        ASSERT_TRUE(svc.Start());
        {
            RawClient c;
            ASSERT_TRUE(c.Open());
            // A job of the service's own runs after where the planted one would have.
            JobGate gate(w, "own");
            ASSERT_GT(c.Submit(ShellJob("OWN", 1, gate.Hold())), 0);
            ASSERT_TRUE(gate.Reached());
            // Saved while it runs, into a private file of the service's own.
            EXPECT_NE(ReadFile(dir / "ZQQUEUE1.DAT").find("OWN"), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(marker)) << "nobody's job ran as root";
        const std::string log = svc.Log();
        EXPECT_EQ(log.find("PLANTED"), std::string::npos) << log;
        EXPECT_EQ(log.find("payroll"), std::string::npos) << log;
        const std::string logAside = std::string("C:\\ZQ\\ZQJOB.LOG refused: ") + k.why + "; set aside as ZQJOB.LOG.REFUSED.";
        const std::string queueAside =
            std::string("C:\\ZQ\\ZQQUEUE1.DAT refused: ") + k.why + "; set aside as ZQQUEUE1.DAT.REFUSED.";
        EXPECT_EQ(log.find(logAside), 19u + 16u) << "the new log begins with it:\n" << log;
        EXPECT_NE(log.find(queueAside), std::string::npos) << log;
        EXPECT_NE(ReadFile(errors).find(queueAside.substr(0, queueAside.size() - 1)), std::string::npos)
            << ReadFile(errors);
        // Kept as they were for whoever looks into it; the new files are private.
        EXPECT_EQ(ReadFile(dir / "ZQQUEUE1.DAT.REFUSED"), planted);
        EXPECT_EQ(ReadFile(dir / "ZQJOB.LOG.REFUSED"), forged);
        for (const char* name : {"ZQQUEUE1.DAT", "ZQJOB.LOG"}) EXPECT_EQ(Mode(dir / name), 0600u) << name;
    }
}

// The service started while its product directory is missing; the directory
// appears later. It is judged before the first write: one nobody made, or
// one open to all, is refused (changes answered 5, nothing written into it,
// one line on the standard error); a private one of root's is used.
TEST_F(Untrusted, ProductDirectoryMadeAfterTheStart) {
    const struct Case {
        const char* what;
        uid_t owner;
        unsigned mode;
        const char* why;  // nullptr: used
    } cases[] = {
        {"made by nobody, open to all", kNobody, 0777, "it is owned by another user"},
        {"made by root, open to all", 0, 0777, "others may write it"},
        {"made by root, private", 0, 0700, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempWorld w;
        OpenTheWay(w, true);
        ServiceProcess svc(w);
        const fs::path dir = svc.ProductHost();
        fs::remove(dir);
        const fs::path errors = w.Root() / "stderr";
        svc.ErrorsTo(errors);
        ASSERT_TRUE(svc.Start());
        const auto make = [&] { return mkdir(dir.c_str(), k.mode) == 0 && chmod(dir.c_str(), k.mode) == 0 ? 0 : 1; };
        ASSERT_EQ(k.owner == kNobody ? AsNobody(make) : make(), 0);
        RawClient c;
        ASSERT_TRUE(c.Open());
        const int id = c.Submit(MakeJob("HELD", 1, {{'C', "x"}}, 'H'));
        if (!k.why) {
            EXPECT_GT(id, 0);
            EXPECT_EQ(fs::file_size(dir / "ZQQUEUE1.DAT"), 1 + 3 * zq::RECORD_SIZE);
            EXPECT_NE(svc.Log().find("HELD"), std::string::npos);
            continue;
        }
        EXPECT_EQ(id, -ERROR_ACCESS_DENIED);
        EXPECT_EQ(c.Submit(MakeJob("AGAIN", 2, {{'C', "x"}}, 'H')), -ERROR_ACCESS_DENIED);
        EXPECT_TRUE(fs::is_empty(dir)) << "the service wrote into a directory it refuses";
        const std::string said = ReadFile(errors);
        const std::string line = std::string("the product directory C:\\ZQ is refused: ") + k.why;
        EXPECT_NE(said.find(line), std::string::npos) << said;
        EXPECT_EQ(said.find(line), said.rfind(line)) << "said once:\n" << said;
    }
}

// In drive C, a team folder open to all, nobody renames the running
// service's product directory (or the folder above it) away and makes their
// own under the old name. The service goes on in the directory it checked:
// nothing lands in nobody's.
TEST_F(Untrusted, RenamedParentReceivesNothing) {
    const struct Case {
        const char* what;
        const char* product;
        const char* renamed;  // below drive C
    } cases[] = {
        {"the product directory", "C:\\ZQ", "ZQ"},
        {"the folder above it", "C:\\T\\ZQ", "T"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempWorld w;
        OpenTheWay(w, true);
        ServiceProcess svc(w, k.product);
        ASSERT_TRUE(svc.Start());
        RawClient c;
        ASSERT_TRUE(c.Open());
        ASSERT_GT(c.Submit(MakeJob("FIRST", 1, {{'C', "x"}}, 'H')), 0);
        const fs::path swapped = w.Drive() / k.renamed;
        const fs::path moved = w.Drive() / "moved";
        ASSERT_EQ(AsNobody([&] {
                      if (rename(swapped.c_str(), moved.c_str()) != 0) return 1;
                      if (mkdir(swapped.c_str(), 0777) != 0 || chmod(swapped.c_str(), 0777) != 0) return 2;
                      const fs::path product = svc.ProductHost();
                      if (product != swapped && (mkdir(product.c_str(), 0777) != 0 || chmod(product.c_str(), 0777) != 0))
                          return 3;
                      return 0;
                  }),
                  0);
        ASSERT_GT(c.Submit(MakeJob("SECOND", 1, {{'C', "x"}}, 'H')), 0);
        const fs::path kept = moved / (swapped == svc.ProductHost() ? "" : "ZQ");
        EXPECT_EQ(fs::file_size(kept / "ZQQUEUE1.DAT"), 1 + 2 * 3 * zq::RECORD_SIZE);
        EXPECT_NE(ReadFile(kept / "ZQJOB.LOG").find("SECOND"), std::string::npos);
        EXPECT_TRUE(fs::is_empty(svc.ProductHost())) << "the service wrote into nobody's directory";
    }
}

}  // namespace
