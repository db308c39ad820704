// A fixture giving each test its own drives and objects directory under a
// fresh temporary directory, and putting the host working directory back.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "os2/testhooks.h"

class DriveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        savedCwd_ = std::filesystem::current_path();
        std::string templ = (std::filesystem::temp_directory_path() / "os2drives.XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
        std::filesystem::create_directories(root_ / "c");
        std::filesystem::create_directories(root_ / "d");
        std::filesystem::create_directories(root_ / "objects");
        ::setenv("OS2_OBJECTS", (root_ / "objects").c_str(), 1);
        UseDrives("C=" + Host("c") + ",D=" + Host("d"));
    }
    void TearDown() override {
        std::filesystem::current_path(savedCwd_);
        os2::detail::ResetDrivesForTest();
        std::error_code ec;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }

    // Sets OS2_DRIVES and makes the layer read it again on its next call.
    void UseDrives(const std::string& drives) {
        ::setenv("OS2_DRIVES", drives.c_str(), 1);
        os2::detail::ResetDrivesForTest();
    }
    std::string Host(const std::string& rel) const { return (root_ / rel).string(); }
    void MakeDir(const std::string& rel) const { std::filesystem::create_directories(root_ / rel); }
    void Write(const std::string& rel, const std::string& content) const {
        std::filesystem::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel, std::ios::binary) << content;
    }
    std::string Read(const std::string& hostPath) const {
        std::ifstream in(hostPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path root_;

private:
    std::filesystem::path savedCwd_;
};
