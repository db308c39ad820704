// The files of a job's environment lines as routines: what an 'S' or 'W' text
// holds when no unique name is free, and which files the job's end deletes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "queues.h"
#include "runner.h"
#include "world.h"


namespace {

namespace fs = std::filesystem;
using namespace zqs;

class JobFilesTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir_ / "OUT"); }
    void Touch(const fs::path& relative) const { std::ofstream(dir_ / relative) << "x"; }
    zqtest::TempWorld world_{zqtest::Drives{"C", false}};
    fs::path dir_ = world_.Drive();
};

TEST_F(JobFilesTest, NoFreeNameLeavesTheLastNameTriedThatFits) {
    const std::string deep(113, 'D');
    fs::create_directories(dir_ / deep);
    // 127 characters: a one-digit counter fits the record's 128, two do not.
    const std::string longText = "T=C:\\" + deep + "\\WORK.DAT";
    ASSERT_EQ(longText.size(), 127u);
    struct Case {
        const char* what;
        std::string text;
        int second;
        std::vector<fs::path> taken;
        std::string result;
    } cases[] = {
        {"up to 99", "T=C:\\OUT\\WORK.DAT", 97, {"OUT/WORK97.DAT", "OUT/WORK98.DAT", "OUT/WORK99.DAT"},
         "T=C:\\OUT\\WORK99.DAT"},
        {"up to the last name that fits", longText, 8, {deep + "/WORK8.DAT", deep + "/WORK9.DAT"},
         "T=C:\\" + deep + "\\WORK9.DAT"},
        {"no name fits", longText, 42, {}, longText},
    };
    for (const auto& k : cases) {
        for (const auto& f : k.taken) Touch(f);
        for (char letter : {'S', 'W'}) {
            unsigned char rec[zq::RECORD_SIZE];
            zq::WriteCommandRecord(rec, zq::CMD_ENV, k.text, ' ', ' ', letter);
            EXPECT_EQ(ProcessFileControl(rec, k.second), zq::ERR_CANNOT_MAKE) << k.what;
            EXPECT_EQ(zq::ReadCommandText(rec), k.result) << k.what << " " << letter;
            EXPECT_EQ(rec[3], letter);
        }
    }
}

// 'F' files go; a 'W' file goes only when its name was made by this run.
TEST_F(JobFilesTest, JobEndDeletesOnlyFilesTheRunOwns) {
    struct Rec {
        char letter;
        const char* text;
        bool deleted;
    } recs[] = {
        {'F', "A=C:\\OUT\\F.DAT", true},
        {'W', "B=C:\\OUT\\MADE42.DAT", true},  // index 2: made by this run
        {'W', "C=C:\\OUT\\OTHER.DAT", false},  // not made (no free name, or not reached)
        {'S', "D=C:\\OUT\\KEPT42.DAT", false},
        {'I', "E=C:\\OUT\\PLAIN.DAT", false},
    };
    constexpr std::uint16_t lines = 7;  // job record, five lines, 'T'
    JobEntry* e = NewEntry(lines);
    ASSERT_NE(e, nullptr);
    e->Job().CommandType = zq::CMD_JOB;
    e->Job().NumberOfLines = lines;
    std::size_t at = 1;
    for (const auto& r : recs) {
        zq::WriteCommandRecord(e->Record(at++), zq::CMD_ENV, r.text, ' ', ' ', r.letter);
        Touch(fs::path("OUT") / std::string(r.text).substr(9));
    }
    zq::WriteCommandRecord(e->Record(at), zq::CMD_END, "", 0, 0, 0);
    ProcessJobTermination(*e, {2});
    for (const auto& r : recs)
        EXPECT_EQ(fs::exists(dir_ / "OUT" / std::string(r.text).substr(9)), !r.deleted) << r.text;
    FreeEntry(e);
}

}  // namespace
