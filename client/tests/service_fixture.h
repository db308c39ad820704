// Test support for programs that talk to the service through the client
// library: a real ZQSched in a temporary product directory "C:\ZQ" (its own
// drives and objects directory), always stopped when the test ends, plus
// helpers for command files, the standard five-record job and the profile.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os2.h"
#include "service_process.h"
#include "zqclient.h"
#include "zqrecords.h"

namespace zqtest {

// How long a wait for something that must happen may take: long enough for a
// loaded machine, and free when things work.
inline constexpr std::chrono::seconds kEventWait{30};

// Writes a command file (shell commands) under C:\JOBS; its OS/2 path.
inline std::string WriteCommandFile(const TempWorld& world, const std::string& name, const std::string& text) {
    const fs::path dir = world.Drive() / "JOBS";
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << (text.rfind("#!", 0) == 0 ? "" : "#!/bin/sh\n") << text;
    return "C:\\JOBS\\" + name;
}

// Writes the profile KELVANTO.INI of a product directory (23 bytes).
inline void WriteProfile(const fs::path& productHost, char beep, char vio) {
    char rec[sizeof(zq::PROFILE_REC)] = {};
    rec[1] = beep;
    rec[2] = vio;
    std::ofstream(productHost / "KELVANTO.INI", std::ios::binary).write(rec, sizeof rec);
}

// What the job record of a standard job says.
struct JobSpec {
    std::string name = "TESTJOB";
    std::string queue = "QUEUE-1";  // 8 bytes at most; a name of 8 keeps no NUL
    char status = zq::JOB_HELD;
    char recur = zq::SINGLE_JOB;
    std::uint16_t period = 0;
    std::string startDate;  // 8 characters or empty
    std::string startTime;  // 4 characters or empty
    std::string args;
};

// The standard job around a command file: 'S', 'C' (the file), 'I' ("/C file
// args"), 'P' ("CMD.EXE"), 'T'.
inline std::vector<unsigned char> BuildJob(const std::string& commandFile, const JobSpec& spec = {}) {
    constexpr std::uint16_t lines = 5;
    std::vector<unsigned char> job(lines * zq::RECORD_SIZE, 0);
    auto* s = reinterpret_cast<zq::S_COMMANDS*>(job.data());
    s->CommandType = zq::CMD_JOB;
    zq::SetField(s->JobName, spec.name);
    std::memcpy(s->QueueName, spec.queue.data(), std::min(spec.queue.size(), sizeof s->QueueName));
    std::memcpy(s->StartDate, spec.startDate.data(), std::min(spec.startDate.size(), sizeof s->StartDate));
    std::memcpy(s->StartTime, spec.startTime.data(), std::min(spec.startTime.size(), sizeof s->StartTime));
    s->JobStatus = spec.status;
    s->CmdFileType = zq::FILETYPE_CMD;
    s->SingleRecurFlag = spec.recur;
    s->RecurPeriod = spec.period;
    s->NumberOfLines = lines;
    s->JobPriority = zq::PRIORITY_REGULAR;
    std::string input = "/C " + commandFile;
    if (!spec.args.empty()) input += " " + spec.args;
    unsigned char* r = job.data() + zq::RECORD_SIZE;
    zq::WriteCommandRecord(r, zq::CMD_COMMENT, commandFile);
    zq::WriteCommandRecord(r + zq::RECORD_SIZE, zq::CMD_INPUT, input);
    zq::WriteCommandRecord(r + 2 * zq::RECORD_SIZE, zq::CMD_PROGRAM, "CMD.EXE");
    zq::WriteCommandRecord(r + 3 * zq::RECORD_SIZE, zq::CMD_END, "", 0, 0, 0);
    return job;
}

inline zq::S_COMMANDS& JobRecordOf(std::vector<unsigned char>& job) {
    return *reinterpret_cast<zq::S_COMMANDS*>(job.data());
}

// A fresh world and a running service; the library is left not connected at
// the end so one test's connection never leaks into the next.
class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.Start()) << "ZQSched did not start"; }
    void TearDown() override {
        std::uint32_t code = 0;
        ZQClose(&code);
        service.Kill();
    }

    // Connects (without a semaphore) and checks it worked.
    void Open() {
        std::uint32_t code = 1;
        ASSERT_EQ(ZQOpen(nullptr, &code), 1) << "code " << static_cast<std::int32_t>(code);
    }

    // Submits a standard job; its number (0 on failure, with a test failure).
    std::uint16_t Submit(const JobSpec& spec, const std::string& commandText = "exit 0\n") {
        const std::string file = WriteCommandFile(world, spec.name + ".CMD", commandText);
        auto job = BuildJob(file, spec);
        std::uint16_t id = 0;
        std::uint32_t code = 1;
        EXPECT_EQ(ZQSubmit(job.data(), &id, &code), 1);
        EXPECT_EQ(code, 0u);
        return id;
    }

    TempWorld world;
    ServiceProcess service{world};
};

inline constexpr std::uint32_t CodeOf(std::int32_t c) { return static_cast<std::uint32_t>(c); }

}  // namespace zqtest
