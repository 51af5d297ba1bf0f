#pragma once
// The simulated card of the test process: its root folder and its profile.
#include "common/platform_select.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testcommon {

// "/tmp/<name>_<pid>_<n>_XXXXXX", made and set as the platform root.
inline std::filesystem::path MakeProcessRoot(const std::string &name)
{
    // A fresh folder per call (each test's SetUp): nothing of an earlier test
    // is found there. The previous one of this process is removed.
    static std::filesystem::path last;
    static unsigned serial = 0;
    // The last one goes when the process ends, so that runs leave nothing in
    // /tmp; a forked child that exits leaves its parent's folder alone.
    static const pid_t owner = [] {
        std::atexit([] {
            std::error_code gone;
            if (getpid() == owner && !last.empty()) std::filesystem::remove_all(last, gone);
        });
        return getpid();
    }();
    std::error_code ec;
    if (!last.empty()) std::filesystem::remove_all(last, ec);
    // mkdtemp: never a stale folder of an earlier process of the same pid.
    std::string pattern = "/tmp/" + name + "_" + std::to_string(getpid()) + "_" + std::to_string(++serial) + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make " << pattern;
    const std::filesystem::path root = pattern;
    Platform_SetRoot(root.string());
    last = root;
    return root;
}

// The profile of a plain DVB-S2 CI card in slot 3 (no feeds, no carriers), without its sysfs files.
inline void UseDefaultProfile()
{
    testcommon::SelectPlatform(SOURCE_DIR "/tests/fixtures/profiles/plain_card.json");
    SimProfile_Load(SOURCE_DIR "/tests/fixtures/profiles/plain_card.json");
}

// Loads the profile and lays out the card's files and a fresh, mapped FPGA
// register file; call through ASSERT_NO_FATAL_FAILURE.
inline void LoadSimCard(const std::filesystem::path &profile)
{
    testcommon::SelectPlatform(profile.string());
    ASSERT_EQ(SimProfile_Load(profile.string()), SIM_PROFILE_OK);
    SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    FPGA_REG_Map();
}

}  // namespace testcommon
