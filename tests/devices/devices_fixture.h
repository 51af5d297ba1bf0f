#pragma once
// A simulated card of the test process's own: a root folder under /tmp, a
// profile written there, the simulated device models reset, and the log
// lines captured through the custom output. SimCard starts the whole
// simulated card; PlatformCard only the platform under the device layer (its
// backends, the profile and its files, the FPGA model), so that the device
// tests need none of the chip models.
#include "common/files.h"
#include "common/journal.h"
#include "common/log_capture.h"
#include "common/platform_select.h"
#include "core/cmd.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "devices/gpio.h"
#include "devices/i2c.h"
#include "sim/gpio_sim.h"
#include "sim/i2c_sim.h"
#include "sim/phy_sim.h"
#include "sim/profile.h"
#include "sim/sim.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"

#include <cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace devtest {

using testlog::LogLine;

inline void WriteFile(const std::filesystem::path &path, std::string_view text) { testcommon::WriteText(path, text); }

inline std::string ReadFile(const std::filesystem::path &path) { return testcommon::ReadText(path); }

// The argument vectors the command runner recorded, in order.
inline std::vector<std::vector<std::string>> RecordedCommands() { return testcommon::ReadArgvs(Cmd_SimJournalPath()); }

// The platform part of Sim_Start (the platform is selected already).
inline u32 StartPlatform()
{
    SimProfile_Load(Platform_SimProfilePath());
    const u32 rc = SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    return rc;
}

// One count for both kinds of card: no two tests of a binary share a root.
inline int NextRootNumber()
{
    static int counter = 0;
    return counter++;
}

template <u32 (*Start)()>
class SimCardStarted : public ::testing::Test {
protected:
    // The profile of the test; the default card sits in slot 5.
    virtual std::string Profile() const
    {
        return R"({"card": {"slot": 5, "board_value": 1, "port_count": 4}, "temperature_mdeg": 45000,
                   "phy_id": "0x0000011A"})";
    }

    void SetUp() override
    {
        root_ = std::filesystem::path("/tmp") /
                ("devices-test-" + std::to_string(getpid()) + "-" + std::to_string(NextRootNumber()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        WriteFile(root_ / "profile.json", Profile());
        Platform_SetRoot(root_.string());
        testcommon::SelectPlatform((root_ / "profile.json").string());
        testlog::StartCustomOnly();
        log_SetLevel("DEBUG", 1);
        ASSERT_EQ(Start(), 0u);
        SimI2c_Reset();
        SimGpio_Reset();
        SimPhy_Reset();
        Clear();
    }

    void TearDown() override
    {
        // A test may start the card again with front-end chips; their models
        // gate the feeds of their ports, so they go with the test.
        SimI2c_Reset();
        testlog::RestoreCustomOutput();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    static void Clear() { testlog::Clear(); }

    // Captured lines of the level and module that contain the text.
    static int Count(std::string_view level, std::string_view module, std::string_view text)
    {
        return testlog::Count(level, module, text);
    }

    std::filesystem::path root_;
};

using SimCard = SimCardStarted<Sim_Start>;
using PlatformCard = SimCardStarted<StartPlatform>;

// The platform card with both I2C buses open and the expanders' one-time
// set-up forgotten, for the tests of the expander lines.
class ExpanderCard : public PlatformCard {
protected:
    void SetUp() override
    {
        PlatformCard::SetUp();
        FPGA_REG_Map();
        nca9555_Reset();
        for (u32 port : {0u, 1u}) {
            I2cParams_st *bus = i2c_InitParams(port);
            ASSERT_EQ(bus->i2c_OpenBus(bus), 0);
        }
    }
    void TearDown() override
    {
        for (u32 port : {0u, 1u}) {
            I2cParams_st *bus = i2c_GetParamsbyPort(port);
            bus->i2c_CloseBus(bus);
        }
        PlatformCard::TearDown();
    }
    static SimI2cExpander &Expander(u32 bus)
    {
        return *std::static_pointer_cast<SimI2cExpander>(SimI2c_Device(bus, NCA9555_ADDRESS));
    }
};

// Standard output of a call (the device code prints some failures there).
template <class F>
std::string StdoutOf(F &&call)
{
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    call();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace devtest
