// A fixture giving each test its own world with drives C and D, and putting
// the host working directory back.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "world.h"

class DriveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        savedCwd_ = std::filesystem::current_path();
        world_.emplace(zqtest::Drives{"CD", false});
        root_ = world_->Root();
    }
    void TearDown() override {
        std::filesystem::current_path(savedCwd_);
        world_.reset();
    }

    // Sets OS2_DRIVES and makes the layer read it again on its next call.
    static void UseDrives(const std::string& drives) { zqtest::TempWorld::UseDrives(drives); }
    std::string Host(const std::string& rel) const { return (root_ / rel).string(); }
    void MakeDir(const std::string& rel) const { std::filesystem::create_directories(root_ / rel); }
    void Write(const std::string& rel, const std::string& content) const {
        std::filesystem::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel, std::ios::binary) << content;
    }
    std::string Read(const std::string& hostPath) const { return zqtest::ReadFile(hostPath); }

    std::filesystem::path root_;

private:
    std::optional<zqtest::TempWorld> world_;
    std::filesystem::path savedCwd_;
};
