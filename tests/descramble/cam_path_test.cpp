// The simulated CAM's data path: which stream feeds each CAM, what the CI
// output table copies into it, and what the monitors report once the module
// has the ca_pmt objects.
#include "ci_fixture.h"
#include "descramble/capmt.h"
#include "devices/fpga.h"
#include "routing/cilut.h"
#include "core/platform.h"
#include "sim/feeds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace citest;

namespace {

using Bytes = std::vector<u8>;

class CamPathTest : public CiTest {
protected:
    void SetUp() override
    {
        CiTest::SetUp();
        SimCamConfig_st cfg;
        cfg.caSystemIds = {0x0B00};
        SimCam_Configure(0, cfg);
        ASSERT_EQ(SimFeeds_LoadFile(252, std::string(FIXTURES_DIR) + "/scrambled_a.ts"), SIM_FEED_OK);
        ASSERT_EQ(BringUp(0), 1u);
        Poll(0, 30);
        ASSERT_NE(CiSlot[0].u32CaSession, 0u);
    }
    static void Watch(const std::vector<u16> &pids)
    {
        for (u32 i = 0; i < pids.size(); ++i) FPGA_SetCIMonitorPID(i, static_cast<u16>(0x2000 | pids[i]));
    }
    static std::vector<int> Clear(u32 n)
    {
        std::vector<int> v;
        for (u32 i = 0; i < n; ++i) {
            u32 s = 0;
            FPGA_GetCIPIDInfo(i, &s);
            v.push_back((s >> 16) & 1);
        }
        return v;
    }
    // An only/first/more/last object for program 0x11 with its ES, each with
    // (or without) cmd_id 1 and a CA descriptor of caSys.
    static void Send(u8 lm, const std::vector<u16> &pids, u16 caSys = 0x0B00)
    {
        Bytes body = {lm, 0x00, 0x11, 0x01, 0xF0, 0x00};
        for (u16 pid : pids) {
            const Bytes es = {0x01, 0x09, 0x04, static_cast<u8>(caSys >> 8), static_cast<u8>(caSys), 0xE1, 0x20};
            body.insert(body.end(), {0x02, static_cast<u8>(0xE0 | pid >> 8), static_cast<u8>(pid), 0xF0,
                                     static_cast<u8>(es.size())});
            body.insert(body.end(), es.begin(), es.end());
        }
        Bytes pmt = {0x9F, 0x80, 0x32, static_cast<u8>(body.size())};
        pmt.insert(pmt.end(), body.begin(), body.end());
        pmt.insert(pmt.end(), 4, 0x47);
        ASSERT_EQ(CI_SendCAPMT2CAM(0, pmt.data(), static_cast<u32>(pmt.size())), 0);
        Poll(0, 3);
    }
    static void SendCancel()
    {
        const u8 cancel[14] = {0x9F, 0x80, 0x32, 0x06, 0x03, 0x00, 0x00, 0x01, 0xF0, 0x00, 0x47, 0x47, 0x47, 0x47};
        ASSERT_EQ(CI_SendCAPMT2CAM(0, cancel, sizeof(cancel)), 0);
        Poll(0, 3);
    }
};

TEST_F(CamPathTest, WholeInputStreamAndTheModulesDescrambleSet)
{
    FPGA_setCAM0bypassOn();
    FPGA_setCI0Sid(252);
    // Video, audio (both scrambled in the feed), the clear ECM, a PID not in the stream.
    Watch({0x110, 0x111, 0x120, 0x999});
    EXPECT_EQ(Clear(4), (std::vector<int>{0, 0, 1, 0}));
    Send(CAPMT_LIST_ONLY, {0x110});
    EXPECT_EQ(Clear(4), (std::vector<int>{1, 0, 1, 0}));
    Send(CAPMT_LIST_FIRST, {0x110});
    Send(CAPMT_LIST_LAST, {0x111});
    EXPECT_EQ(Clear(4), (std::vector<int>{1, 1, 1, 0}));
    // A CA system the module does not have: the new set descrambles nothing.
    Send(CAPMT_LIST_ONLY, {0x110, 0x111}, 0x0100);
    EXPECT_EQ(Clear(2), (std::vector<int>{0, 0}));
    Send(CAPMT_LIST_ONLY, {0x110});
    SendCancel();
    EXPECT_EQ(Clear(2), (std::vector<int>{0, 0}));
    // Path switched off: nothing reaches the CAM.
    FPGA_setCAM0bypassOff();
    EXPECT_EQ(Clear(3), (std::vector<int>{0, 0, 0}));
    // The status a test sets still counts.
    SimFpgaTable_SetMonitorStatus(SIM_TABLE_CI_MONITOR, 1, 0x10000);
    EXPECT_EQ(Clear(2), (std::vector<int>{0, 1}));
}

TEST_F(CamPathTest, CiStreamCarriesWhatTheCiOutputTableCopies)
{
    // (slot 0, stream 252, PID 0x110) -> (CAM 0's stream 250, PID 0x310); ECM 0x120 -> 0x320.
    const CIOutputLUTEntry copies[2] = {{0, 0, 252, 0x110, 250, 0x310}, {0, 0, 252, 0x120, 250, 0x320}};
    for (u32 i = 0; i < 2; ++i) {
        FPGA_REG_Write(1026, 0x800 + i);
        FPGA_REG_Write(1027, TSP_CIOutputLUTHigh(copies[i]));
        FPGA_REG_Write(1028, TSP_CIOutputLUTLow(copies[i]));
        FPGA_REG_Write(1025, 1);
        FPGA_REG_Write(1025, 0);
    }
    FPGA_REG_Write(1024, 1);
    FPGA_REG_Write(1024, 0);
    FPGA_setCAM0bypassOn();
    FPGA_setCI0Sid(250);
    Watch({0x310, 0x320, 0x110});
    EXPECT_EQ(Clear(3), (std::vector<int>{0, 1, 0}));
    Send(CAPMT_LIST_ONLY, {0x310});
    EXPECT_EQ(Clear(3), (std::vector<int>{1, 1, 0}));
    // Input reaches CAM 0 and the running module gives output; CAM 1 sees nothing.
    u32 in = 0, out = 0;
    FPGA_REG_Read(801, &in);
    FPGA_REG_Read(803, &out);
    EXPECT_NE(in & 0xFFFF, 0u);
    EXPECT_NE(out & 0xFFFF, 0u);
    EXPECT_EQ(in >> 16, 0u);
    EXPECT_EQ(FPGA_IsCamOutputExist(0), 1);
}

TEST_F(CamPathTest, ModesOfTheModuleAndTheNoOutputFault)
{
    FPGA_setCAM0bypassOn();
    FPGA_setCI0Sid(252);
    Watch({0x110, 0x111, 0x120});
    Send(CAPMT_LIST_ONLY, {0x110});
    struct Case {
        const char *name;
        SimCamMode mode;
        u32 seconds;
        std::vector<int> clear;
    };
    const std::vector<Case> cases = {
        {"honest", SimCamMode::HONEST, 0, {1, 0, 1}},
        {"all", SimCamMode::ALL, 0, {1, 1, 1}},
        {"never: the clear ECM stays clear", SimCamMode::NEVER, 0, {0, 0, 1}},
        {"stopped", SimCamMode::STOP_AFTER, 0, {0, 0, 1}},
        {"not stopped yet", SimCamMode::STOP_AFTER, 3600, {1, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimCam_SetMode(0, c.mode, c.seconds);
        EXPECT_EQ(Clear(3), c.clear);
    }
    EXPECT_EQ(FPGA_IsCamOutputExist(0), 1);
    SimCam_SetNoOutput(0, true);
    EXPECT_EQ(FPGA_IsCamOutputExist(0), 0);
    EXPECT_TRUE(SimCam_NoOutput(0));
    EXPECT_FALSE(SimCam_NoOutput(1));

    // The control file switches both at run time (it is looked at on card-detect reads).
    const std::filesystem::path control = Path_Resolve(SIM_CAM_CONTROL_FILE);
    std::filesystem::create_directories(control.parent_path());
    const u32 applied = SimCam_ControlAppliedCount();
    std::ofstream(control) << R"({"cams": [{"slot": 0, "mode": "never", "no_output": false}, {"slot": 7, "mode": "all"}]})";
    u32 detect = 0;
    FPGA_REG_Read(769, &detect);
    ASSERT_EQ(SimCam_ControlAppliedCount(), applied + 1);
    EXPECT_EQ(Clear(3), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(SimCam_GetMode(0), SimCamMode::NEVER);
    EXPECT_EQ(SimCam_GetMode(1), SimCamMode::HONEST);
    EXPECT_EQ(FPGA_IsCamOutputExist(0), 1);
    std::ofstream(control) << R"({"cams": [{"slot": 0, "mode": "honest"}]})";
    FPGA_REG_Read(769, &detect);
    EXPECT_EQ(Clear(3), (std::vector<int>{1, 0, 1}));
    std::filesystem::remove(control);
}

}  // namespace
