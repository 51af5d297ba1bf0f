#pragma once
// The TS model's calls into the services above it, installed as at start-up
// for the whole test binary. Included by one source file of each binary that
// needs it.
#include "app/tsmodel_ops.h"

#include <gtest/gtest.h>

namespace testcommon {

class TSModelOpsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Startup_InstallTSModelOps(); }
};

inline ::testing::Environment *const kTSModelOpsEnvironment =
    ::testing::AddGlobalTestEnvironment(new TSModelOpsEnvironment);

}  // namespace testcommon
