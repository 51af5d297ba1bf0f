// The scan's calls into routing and descrambling, installed as at start-up.
#include "app/scan_ops.h"

#include <gtest/gtest.h>

namespace {

class ScanOpsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Startup_InstallScanOps(); }
};

[[maybe_unused]] ::testing::Environment *const kScanOps =
    ::testing::AddGlobalTestEnvironment(new ScanOpsEnvironment);

}  // namespace
