// ZQSUBMIT with command file paths that hold blanks or characters no command
// line can carry: what the input record says, what still fits its room, what
// is refused before anything is sent, and that a quoted path runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tool_service.h"

namespace {

using tooltest::RunTool;
using tooltest::Tool;
using tooltest::ToolService;

// A path of exactly `length` characters on drive C that holds a blank.
std::string BlankPath(std::size_t length) {
    std::string path = "C:\\MY JOBS\\";
    const std::string ext = ".CMD";
    path += std::string(length - path.size() - ext.size(), 'N');
    return path + ext;
}

// The same length without a blank.
std::string PlainPath(std::size_t length) {
    std::string path = BlankPath(length);
    path[5] = '_';
    return path;
}

class SubmitPath : public ToolService {
protected:
    void SetUp() override {
        ToolService::SetUp();
        if (!HasFatalFailure()) HoldAllQueues();
    }
};

TEST_F(SubmitPath, BlankPathIsQuotedWithinTheRecord) {
    struct Case {
        std::string path;
        std::string arg;    // without its '+'; empty for none
        std::string input;  // the 'I' record's text; empty when the tool must refuse
    };
    const std::string spaced = "C:\\MY JOBS\\NIGHTLY RUN.CMD";
    // "/C ", the quoted path, a blank, the argument and a NUL take the 128
    // bytes of the record: path and argument together 121 characters at most.
    const Case cases[] = {
        {spaced, "", "/C \"" + spaced + "\" "},
        {spaced, "a b", "/C \"" + spaced + "\" a b"},
        {"C:\\JOBS\\NIGHTLY.CMD", "x", "/C C:\\JOBS\\NIGHTLY.CMD x"},
        {BlankPath(100), std::string(21, 'a'), "/C \"" + BlankPath(100) + "\" " + std::string(21, 'a')},
        {BlankPath(100), std::string(22, 'a'), ""},
        {PlainPath(100), std::string(23, 'a'), "/C " + PlainPath(100) + " " + std::string(23, 'a')},
        {BlankPath(122), "", ""},
        {"C:\\JOBS\\\"NIGHTLY\".CMD", "", ""},
        {"C:\\JOBS\\NIGHTLY\t.CMD", "", ""},
        {"C:\\JOBS\\NIGHTLY\n.CMD", "", ""},
        {"C:\\JOBS\\NIGHT\x1bLY.CMD", "", ""},
        {"C:\\JOBS\\NIGHT\x7fLY.CMD", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " +" + c.arg);
        std::vector<std::string> args{c.path};
        if (!c.arg.empty()) args.push_back("+" + c.arg);
        const std::string out = RunTool("ZQSUBMIT", args).out;
        if (c.input.empty()) {
            EXPECT_EQ(out, tooltest::Golden("ZQSUBMIT.usage"));
            continue;
        }
        const auto id = SubmittedId(out);
        ASSERT_TRUE(id) << out;
        const auto job = Records(*id);
        ASSERT_EQ(job.size(), 5u);
        EXPECT_EQ(zq::ReadCommandText(&job[1]), c.path) << "the comment record keeps the path as typed";
        EXPECT_EQ(zq::ReadCommandText(&job[2]), c.input);
    }
    // Only the accepted cases reached the service.
    std::uint16_t accepted = 0;
    for (const Case& c : cases) accepted += c.input.empty() ? 0 : 1;
    std::vector<zq::D_LIST> lines(50);
    std::uint16_t room = 50, jobs = 0;
    std::uint32_t code = 1;
    ZQGetList(lines.data(), &room, &jobs, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(jobs, accepted);
}

// The quoted path reaches the command processor as one word.
TEST_F(ToolService, CommandFileWithABlankInItsPathRuns) {
    const auto marker = world.Root() / "marker";
    const auto dir = world.Drive() / "MY JOBS";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "RUN ME.CMD", std::ios::binary) << "#!/bin/sh\necho \"$1\" > '" + marker.string() + "'\n";
    const std::string out = Tool("ZQSUBMIT", {"C:\\MY JOBS\\RUN ME.CMD", "/Q2", "+hello"});
    ASSERT_TRUE(SubmittedId(out)) << out;
    ASSERT_TRUE(zqtest::WaitFor([&] { return zqtest::ReadFile(marker) == "hello\n"; }, std::chrono::seconds(30)))
        << "marker: " << zqtest::ReadFile(marker);
}

}  // namespace
