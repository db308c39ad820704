// A real service for the tool tests, with helpers that read its state through
// the client library, so what a tool printed or did is checked against what
// the service holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "service_fixture.h"
#include "tool_run.h"
#include "zqclient.h"
#include "zqrecords.h"

namespace tooltest {

// The shared service fixture (a fresh world and a running ZQSched), connected.
class ToolService : public zqtest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        if (!HasFatalFailure()) Open();
    }

    // Holds every queue, so submitted jobs stay as they were submitted.
    void HoldAllQueues() {
        for (const char* q : {"1", "2", "3"}) ASSERT_EQ(Tool("ZQCHQ32", {q, "H"}), "");
    }

    // A command file under C:\JOBS; its OS/2 path.
    std::string CommandFile(const std::string& name, const std::string& text) {
        return zqtest::WriteCommandFile(world, name, text);
    }

    // The job number that ZQSUBMIT reported, or nothing (with the output shown).
    static std::optional<std::uint16_t> SubmittedId(const std::string& out) {
        const std::string mark = "Job Submitted Successfully,  JobID = ";
        const auto at = out.find(mark);
        if (at == std::string::npos) return std::nullopt;
        return static_cast<std::uint16_t>(std::stoul(out.substr(at + mark.size())));
    }

    std::uint16_t SubmitTool(const std::vector<std::string>& args) {
        const std::string out = RunTool("ZQSUBMIT", args).out;
        const auto id = SubmittedId(out);
        EXPECT_TRUE(id) << out;
        return id.value_or(0);
    }

    // The job's record as the service holds it; CommandType 0 when no queue does.
    static zq::S_COMMANDS Record(std::uint16_t id) {
        zq::S_COMMANDS s{};
        std::uint32_t code = 0;
        if (!ZQGetSCmd(id, &s, &code)) s = zq::S_COMMANDS{};
        return s;
    }

    // All records of the job.
    static std::vector<zq::EIP_COMMANDS> Records(std::uint16_t id) {
        const zq::S_COMMANDS s = Record(id);
        std::vector<zq::EIP_COMMANDS> job(s.NumberOfLines);
        std::uint32_t code = 0;
        if (job.empty() || !ZQGetJob(id, s.NumberOfLines, job.data(), &code)) job.clear();
        return job;
    }

};

}  // namespace tooltest
