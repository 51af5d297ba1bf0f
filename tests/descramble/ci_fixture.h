#pragma once
// A test process with the simulated FPGA and its CAMs, sleeps recorded
// instead of slept, and the CAM manager's operations replaced by recorders.
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "core/log.h"
#include "core/timer.h"
#include "descramble/ci_phys.h"
#include "devices/fpga_reg.h"
#include "sim/cam_sim.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace citest {

struct HostRecord {
    std::vector<std::vector<u8>> messages;
    std::vector<u8> camResets;     // QXCI_ResetCAM
    std::vector<u8> statusResets;  // STATUS_ResetCAM
    u64 sleptUs = 0;
    std::vector<u64> sleeps;
    u8 descramState = 0;
    u8 autoReset = 0;
};

inline HostRecord &Host()
{
    static HostRecord h;
    return h;
}

inline void RecordSleep(u64 usec)
{
    Host().sleptUs += usec;
    if (usec >= 1000) Host().sleeps.push_back(usec);
}

inline const CiHostOps_st kRecordingOps = {
    [](u8 slot, const u8 *data, u32 length) {
        std::vector<u8> m(data, data + length);
        (void)slot;
        Host().messages.push_back(m);
    },
    [](u8 cam) -> u32 {
        Host().camResets.push_back(cam);
        return 0;
    },
    [](u8 cam, u8) -> u32 {
        Host().statusResets.push_back(cam);
        return 0;
    },
    [](u8) -> u8 { return Host().descramState; },
    [](u8) -> u8 { return Host().autoReset; },
};

class CiTest : public ::testing::Test {
protected:
    std::filesystem::path root;

    void SetUp() override
    {
        root = testcommon::MakeProcessRoot("ci_test");
        testcommon::UseDefaultProfile();
        testlog::StartCustomOnly();
        log_SetLevel("DEBUG", 1);
        log_SetModule("CI", 1);
        Timer_SetSleepRecorder(RecordSleep);
        Host() = HostRecord{};
        CI_SetHostOps(&kRecordingOps);
        SimFpga_Reset();
        FPGA_REG_Map();
        QXCI_ResetINTEventState();
        // One default module in slot 0, slot 1 empty.
        SimCam_Configure(0, SimCamConfig_st{});
        std::filesystem::remove(root / "var/sim/cam.jsonl");
        testlog::Clear();
    }

    void TearDown() override
    {
        CI_SetHostOps(nullptr);
        Timer_SetSleepRecorder(nullptr);
        testlog::RestoreCustomOutput();
        log_DeInit();
        Log_LogCrtlInit();
    }

    static bool Logged(const std::string &part)
    {
        std::lock_guard lk(testlog::CaptureLock());
        for (const auto &l : testlog::Captured())
            if (l.text.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace citest
