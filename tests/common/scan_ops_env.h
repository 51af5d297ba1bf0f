#pragma once
// The scan's calls into routing and descrambling, installed as at start-up
// for the whole test binary. Included by one source file of each binary that
// needs it.
#include "app/scan_ops.h"

#include <gtest/gtest.h>

namespace testcommon {

class ScanOpsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Startup_InstallScanOps(); }
};

inline ::testing::Environment *const kScanOpsEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScanOpsEnvironment);

}  // namespace testcommon
