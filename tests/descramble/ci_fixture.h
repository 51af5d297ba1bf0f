#pragma once
// A test process with the simulated FPGA and its CAMs, sleeps recorded
// instead of slept, and the CAM manager's operations replaced by recorders.
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "core/log.h"
#include "core/timer.h"
#include "descramble/ci_phys.h"
#include "descramble/ci_resources.h"
#include "descramble/ci_session.h"
#include "descramble/ci_transport.h"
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
public:
    std::filesystem::path root;

    void SetUp() override
    {
        root = testcommon::MakeProcessRoot("ci_test");
        std::filesystem::remove(root / "var/sim/cam_control.json");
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
        CI_ResetTransportCounters();
        CI_Init();
        DateTime_SendDateTime(nullptr);
        CIHost_SetAuthentication(false, 0, nullptr);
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

    // Power-on, CIS read and decode, configuration: CI_CheckConfig's result.
    static u32 BringUp(u8 slot)
    {
        QXCI_SYSPowerOnModule(slot);
        CIMaxHandle_st &h = g_CIMax_CIHandles[slot];
        h = CIMaxHandle_st{};
        h.u8Slot = slot;
        PCMCIA_ReadAttribMem(slot, h.au8CIS);
        if (PCMCIA_ParseAttribMem(h.au8CIS, CI_CIS_SIZE, &h.stCISInfo) != 0) return 2;
        return CI_CheckConfig(&h, &h.stCISInfo, slot);
    }

    static void Poll(u8 slot, int cycles)
    {
        for (int i = 0; i < cycles; ++i) CI_CheckSlot(&g_CIMax_CIHandles[slot], slot);
    }

    // The SPDUs of the queued single-packet T_data_last TPDUs; the queue is emptied.
    static std::vector<std::vector<u8>> TakeSpdus(CiSlot_st *r)
    {
        std::vector<std::vector<u8>> out;
        for (u32 i = 0; i < CI_TX_QUEUE && r->au16TxLength[i] != 0; ++i) {
            const u8 *p = r->au8TxData[i];
            const u32 n = r->au16TxLength[i];
            if (n >= 5 && p[2] == 0xA0) {
                u32 len = 0;
                const u32 lf = CI_DecodeLengthField(p + 3, n - 3, &len);
                if (lf != 0 && len >= 2 && 3 + lf + len <= n) out.emplace_back(p + 3 + lf + 1, p + 3 + lf + len);
            }
            r->au16TxLength[i] = 0;
        }
        return out;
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
