// The layer's tests run on the offscreen platform, each with its anchor
// block, its message queue and its file's resources.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "pm.h"

namespace pmtest {

template <const PMRESOURCES& (*Resources)()>
class Session : public ::testing::Test {
protected:
    HAB hab = 0;
    HMQ hmq = 0;

    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        hab = WinInitialize(0);
        ASSERT_NE(hab, 0u);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_NE(hmq, 0u);
        PmSetResources(0, Resources());
    }
    void TearDown() override {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
};

}  // namespace pmtest
