// FPGA table read-backs decoded from the simulated FPGA's tables, the
// all-CI-output test mode, and read-backs that run beside a live table writer.
#include "board/status.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/fpga_tablelock.h"
#include "routing/debugview.h"
#include "sim/sim_fpga_test_api.h"
#include "tsmodel/tsm_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

void Strobe(u32 reg)
{
    FPGA_REG_Write(reg, 0);
    FPGA_REG_Write(reg, 1);
    FPGA_REG_Write(reg, 0);
}

// One entry as the routing writes it: address, data words, entry strobe.
void Entry(FPGATableArea_en area, u32 addrReg, u32 address, u32 dataReg, u32 a, u32 b, u32 strobe)
{
    std::lock_guard<std::mutex> g(FPGA_GetTableLock(area));
    FPGA_REG_Write(addrReg, address);
    FPGA_REG_Write(dataReg, a);
    FPGA_REG_Write(dataReg + 1, b);
    Strobe(strobe);
}

void InputEntry(u32 address, u32 a, u32 b) { Entry(FPGA_TABLE_INPUT_LUT, 834, address, 835, a, b, 833); }
void CIEntry(u32 address, u32 a, u32 b) { Entry(FPGA_TABLE_CI_OUTPUT, 1026, address, 1027, a, b, 1025); }
void TsipEntry(u32 address, u32 a, u32 b) { Entry(FPGA_TABLE_TSIP_OUTPUT, 289, address, 290, a, b, 288); }

class DebugViewTest : public tsmtest::StoreTest {
protected:
    void SetUp() override
    {
        tsmtest::StoreTest::SetUp();
        slot_ = Status_GetSlotID();
        Card(0);
        Debug_ResetAllCIOutputParams();
    }
    void TearDown() override
    {
        Status_SetSlotID(slot_);
        Debug_ResetAllCIOutputParams();
        tsmtest::StoreTest::TearDown();
    }
    u8 slot_ = 0;
};

TEST_F(DebugViewTest, InputTableReadsBothHalves)
{
    // Bypass half: every second entry enabled.
    for (u32 i = 0; i < 1024; i += 2) InputEntry(i, 1 | ((i & 0xFF) << 1), 0x10000 | i);
    InputEntry(1, 0xFE, 0x1234);  // disabled: its other bits are not shown
    // Mux half: entries 0..9 enabled, 10 disabled, 11 enabled again.
    for (u32 i = 0; i < 12; ++i)
        InputEntry(0x400 | i, (i == 10 ? 0u : 1u << 23) | ((i + 40) << 13) | (0x100 + i), 0x20 + i);

    auto bypass = std::make_unique<DebugInputBypassEntry[]>(1024);
    auto mux = std::make_unique<DebugInputMuxEntry[]>(1024);
    Debug_InputLUT(bypass.get(), mux.get());

    for (u32 i = 0; i < 1024; ++i) {
        ASSERT_EQ(bypass[i].address, i);
        ASSERT_EQ(bypass[i].enable, (i % 2 == 0) ? 1 : 0) << i;
        ASSERT_EQ(bypass[i].bypass, (i % 2 == 0) ? (i & 0xFF) : 0) << i;
        ASSERT_EQ(bypass[i].dest, (i % 2 == 0) ? i : 0) << i;
    }
    for (u32 i = 0; i < 10; ++i) {
        EXPECT_EQ(mux[i].address, 0x100 | i);
        EXPECT_EQ(mux[i].enable, 1);
        EXPECT_EQ(mux[i].sourceid, i + 40);
        EXPECT_EQ(mux[i].sourcepid, 0x100 + i);
        EXPECT_EQ(mux[i].dest, 0x20 + i);
    }
    EXPECT_EQ(mux[5].address, 0x105);
    EXPECT_EQ(mux[10].address, 0x10A);
    EXPECT_EQ(mux[10].enable, 0);
    EXPECT_EQ(mux[10].dest, 0);
    EXPECT_EQ(mux[11].address, 0);
    EXPECT_EQ(mux[11].enable, 0);
}

TEST_F(DebugViewTest, CIOutputTableDecodesItsFields)
{
    // enable 1, dest 0x9C, slot 5, source stream 0x2AB, source PID 0x1ABC;
    // destination stream 0x155, destination PID 0x0DEF.
    const u32 srcPid = 0x1ABC;
    const u32 a = 1u << 28 | 0x9Cu << 20 | 5u << 14 | 0x2ABu << 4 | (srcPid >> 9);
    const u32 b = (srcPid & 0x1FF) << 23 | 0x155u << 13 | 0x0DEF;
    CIEntry(0x800, a, b);
    CIEntry(0x801, a, b);
    auto bypass = std::make_unique<DebugCIOutputBypassEntry[]>(256);
    auto mux = std::make_unique<DebugCIOutputMuxEntry[]>(2048);
    Debug_CIOutputLUTInfo(bypass.get(), mux.get());

    for (u32 i : {0u, 1u}) {
        EXPECT_EQ(mux[i].address, 0x800 | i);
        EXPECT_EQ(mux[i].enable, 1);
        EXPECT_EQ(mux[i].dest, 0x9C);
        EXPECT_EQ(mux[i].srcslot, 5);
        EXPECT_EQ(mux[i].srcstreamid, 0x2AB);
        EXPECT_EQ(mux[i].srcpid, srcPid);
        EXPECT_EQ(mux[i].deststreamid, 0x155);
        EXPECT_EQ(mux[i].destpid, 0x0DEF);
    }
    EXPECT_EQ(mux[2].address, 0x802);
    EXPECT_EQ(mux[2].enable, 0);
    // No enabled bypass entry: nothing but zeros.
    for (u32 i = 0; i < 256; ++i) {
        ASSERT_EQ(bypass[i].address, 0) << i;
        ASSERT_EQ(bypass[i].enable | bypass[i].dest | bypass[i].srcslot | bypass[i].srcstreamid |
                      bypass[i].deststreamid,
                  0)
            << i;
    }

    // Bypass entry 0: dest 0xB7 split over both words, slot 9, streams 0x123 and 0x321.
    CIEntry(0, 1u << 2 | (0xB7u >> 6), (0xB7u & 0x3F) << 26 | 9u << 20 | 0x123u << 10 | 0x321);
    Debug_CIOutputLUTInfo(bypass.get(), nullptr);
    EXPECT_EQ(bypass[0].enable, 1);
    EXPECT_EQ(bypass[0].dest, 0xB7);
    EXPECT_EQ(bypass[0].srcslot, 9);
    EXPECT_EQ(bypass[0].srcstreamid, 0x123);
    EXPECT_EQ(bypass[0].deststreamid, 0x321);
    EXPECT_EQ(bypass[1].address, 1);
    EXPECT_EQ(bypass[1].enable, 0);
}

TEST_F(DebugViewTest, OutputAddressesAndCamRouting)
{
    TsipEntry(2 | 0x200, 0, 0xC0A8010A);
    TsipEntry(2 | 0x300, 0x01005E42, 0x424204D2);
    DebugOutputIPEntry ip[4]{};
    Debug_OutputIPInfo(ip);
    EXPECT_EQ(ip[2].channel, 2);
    EXPECT_EQ(ip[2].ip, 0xC0A8010Au);
    EXPECT_EQ(ip[2].port, 1234);
    const u8 mac[6] = {0x01, 0x00, 0x5E, 0x42, 0x42, 0x42};
    EXPECT_EQ(std::memcmp(ip[2].mac, mac, 6), 0);
    EXPECT_EQ(ip[3].channel, 3);
    EXPECT_EQ(ip[3].ip, 0u);

    FPGA_setCAMbypassOn(780, 3);
    FPGA_setCAMbypassOn(781, 0x100);
    FPGA_setCISid(782, 250);
    FPGA_setCISid(783, 0x1FB);
    DebugCAMEntry cam[2]{};
    Debug_StreamBypassToCAMInfo(cam);
    EXPECT_EQ(cam[0].index, 0);
    EXPECT_EQ(cam[0].streamid, 250);
    EXPECT_EQ(cam[0].bypass, 3);
    EXPECT_EQ(cam[1].index, 1);
    EXPECT_EQ(cam[1].streamid, 0xFB);  // low byte only
    EXPECT_EQ(cam[1].bypass, 0);

    // No record to fill: no register is selected or read.
    const u64 mark = SimFpga_JournalMark();
    Debug_OutputIPInfo(nullptr);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
}

// The test record starts off, each CAM with its own stream and port.
TEST_F(DebugViewTest, TestRecordStartsWithEachCamsOwnValues)
{
    const DebugAllCIOutputParams &n = *Debug_GetAllCIOutputParams();
    EXPECT_EQ(n.enable, 0);
    struct Want {
        u8 enable, cambypass;
        u16 streamid, port;
        u32 ipaddress;
    } const want[DEBUG_CAM_ENTRIES] = {{0, 1, 250, 1234, 0xE3424242}, {0, 1, 251, 1235, 0xE3424242}};
    for (u32 k = 0; k < DEBUG_CAM_ENTRIES; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(n.cam[k].enable, want[k].enable);
        EXPECT_EQ(n.cam[k].cambypass, want[k].cambypass);
        EXPECT_EQ(n.cam[k].streamid, want[k].streamid);
        EXPECT_EQ(n.cam[k].port, want[k].port);
        EXPECT_EQ(n.cam[k].ipaddress, want[k].ipaddress);
    }
}

TEST_F(DebugViewTest, TestModeRoutesACamAndRestoresWhatItSaved)
{
    FPGA_setCAMbypassOn(780, 5);
    FPGA_setCISid(782, 7);
    FPGA_setCAMbypassOn(781, 6);  // CAM 1's own, restored to it alone
    FPGA_setCISid(783, 8);
    EXPECT_EQ(Debug_GetAllCIOutputParams(), Debug_GetAllCIOutputParams_S2Ci01());
    DebugAllCIOutputParams n = *Debug_GetAllCIOutputParams();
    EXPECT_EQ(n.cam[0].ipaddress, 0xE3424242u);  // 227.66.66.66
    EXPECT_EQ(n.cam[1].port, 1235);
    n.enable = 1;
    n.cam[0].enable = 1;
    // 239.1.2.3: its bits 16..22 (0x01) differ from its low byte.
    n.cam[0].ipaddress = 0xEF010203;
    n.cam[0].port = 5000;
    const u32 commits = SimFpgaTable_CommitCount(SIM_TABLE_INPUT);
    const u64 mark = SimFpga_JournalMark();
    Debug_SetDebugAllCIOutput(&n);
    // CAM 0 goes out on output channel 8: its pacing, address and MAC entries;
    // CAM 1, off, has those of channel 9 emptied.
    std::vector<u32> pacing, address;
    for (const SimFpgaWrite_st &w : SimFpga_WritesSince(mark)) {
        if (w.reg == 821) pacing.push_back(w.value);
        if (w.reg == 289) address.push_back(w.value);
    }
    EXPECT_EQ(pacing, (std::vector<u32>{8, 0x108, 9, 0x109}));
    EXPECT_EQ(address, (std::vector<u32>{0x208, 0x308, 0x209, 0x309}));
    // The group address behind the constant first word; MAC 01:00:5E:01:02:03, then the port.
    const SimFpgaTableEntry_st ipEntry = SimFpgaTable_Shadow(SIM_TABLE_OUTPUT_ADDR, 0x208);
    EXPECT_EQ(ipEntry.words[0], 0x81000002u);
    EXPECT_EQ(ipEntry.words[1], 0xEF010203u);
    const SimFpgaTableEntry_st macEntry = SimFpgaTable_Shadow(SIM_TABLE_OUTPUT_ADDR, 0x308);
    EXPECT_EQ(macEntry.words[0], 0x01005E01u);
    EXPECT_EQ(macEntry.words[1], 0x02031388u);
    // CAM 1, off, has its address and MAC emptied.
    EXPECT_EQ(SimFpgaTable_Shadow(SIM_TABLE_OUTPUT_ADDR, 0x209), SimFpgaTableEntry_st{});
    EXPECT_EQ(SimFpgaTable_Shadow(SIM_TABLE_OUTPUT_ADDR, 0x309), SimFpgaTableEntry_st{});

    SimFpgaPlainView_st v = SimFpga_GetPlainView();
    EXPECT_EQ(v.camBypass[0], 3u);
    EXPECT_EQ(v.camStreamId[0], 250u);
    const SimFpgaTableEntry_st e = SimFpgaTable_Shadow(SIM_TABLE_INPUT, 250);
    EXPECT_EQ(e.words[0], 1u);
    EXPECT_EQ(e.words[1], 0x100u);
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_INPUT), commits + 1);

    // On again: nothing is saved anew; off: what was saved first comes back.
    FPGA_setCAMbypassOn(780, 9);
    Debug_SetDebugAllCIOutput(&n);
    n.enable = 0;
    Debug_SetDebugAllCIOutput(&n);
    v = SimFpga_GetPlainView();
    EXPECT_EQ(v.camBypass[0], 5u);
    EXPECT_EQ(v.camStreamId[0], 7u);
    EXPECT_EQ(v.camBypass[1], 6u);
    EXPECT_EQ(v.camStreamId[1], 8u);
    EXPECT_EQ(Debug_GetAllCIOutputParams()->enable, 0);

    Debug_SetDebugAllCIOutput(nullptr);  // nothing happens
}

// Each CAM routed in the test mode takes its own bypass setting (0, else 3)
// and stream id, the second CAM as the first; off, both get back their own.
TEST_F(DebugViewTest, TestModeRoutesEachCamToItsOwnRegisters)
{
    FPGA_setCAMbypassOn(780, 5);
    FPGA_setCAMbypassOn(781, 6);
    FPGA_setCISid(782, 7);
    FPGA_setCISid(783, 8);
    DebugAllCIOutputParams n = *Debug_GetAllCIOutputParams();
    n.enable = 1;
    struct Row {
        u8 cambypass;
        u16 streamid;
        u32 bypassWritten;
    } const rows[DEBUG_CAM_ENTRIES] = {{0, 0x21, 0}, {1, 0x42, 3}};
    for (u32 k = 0; k < DEBUG_CAM_ENTRIES; ++k) {
        n.cam[k].enable = 1;
        n.cam[k].cambypass = rows[k].cambypass;
        n.cam[k].streamid = rows[k].streamid;
    }
    Debug_SetDebugAllCIOutput(&n);
    SimFpgaPlainView_st v = SimFpga_GetPlainView();
    for (u32 k = 0; k < DEBUG_CAM_ENTRIES; ++k) {
        EXPECT_EQ(v.camBypass[k], rows[k].bypassWritten) << "CAM " << k;
        EXPECT_EQ(v.camStreamId[k], rows[k].streamid) << "CAM " << k;
    }
    n.enable = 0;
    Debug_SetDebugAllCIOutput(&n);
    v = SimFpga_GetPlainView();
    EXPECT_EQ(v.camBypass[0], 5u);
    EXPECT_EQ(v.camBypass[1], 6u);
    EXPECT_EQ(v.camStreamId[0], 7u);
    EXPECT_EQ(v.camStreamId[1], 8u);
}

TEST_F(DebugViewTest, S2Ci01TestModeWritesTheOutputTable)
{
    Status_SetSlotID(3);
    DebugAllCIOutputParams n = *Debug_GetAllCIOutputParams_S2Ci01();
    for (u32 i = 1; i < 256; ++i)
        Entry(FPGA_TABLE_OUTPUT_LUT, 1106, i, 1107, 0xAA, 0xBB, 1105);  // stale entries
    n.enable = 1;
    n.cam[1].enable = 1;
    n.cam[1].streamid = 251;
    Debug_SetDebugAllCIOutput_S2Ci01(&n);

    const SimFpgaTableEntry_st e0 = SimFpgaTable_Shadow(SIM_TABLE_OUTPUT_LUT, 0);
    EXPECT_EQ(e0.words[0], 4u);
    EXPECT_EQ(e0.words[1], 59u | 251u << 10 | 3u << 20);
    for (u32 i = 1; i < 256; ++i) {
        const SimFpgaTableEntry_st e = SimFpgaTable_Shadow(SIM_TABLE_OUTPUT_LUT, i);
        ASSERT_EQ(e.words[0] | e.words[1], 0u) << i;
    }
    EXPECT_EQ(SimFpga_GetPlainView().camStreamId[1], 251u);
    EXPECT_EQ(SimFpga_GetPlainView().camBypass[1], 3u);
    EXPECT_EQ(Count("INFO", "SYS", "Debug_SetDebugAllCIOutput_S2Ci01 [1] OUTPUT_LUT_ADDR1[0]"), 1);
    EXPECT_EQ(Debug_GetAllCIOutputParams()->cam[1].enable, 1);
}

// While the mode stays on, a CAM switched on has its registers saved and a
// CAM switched off gets them back; switching the mode off restores both.
TEST_F(DebugViewTest, S2Ci01CamsSwitchedWhileTheModeStaysOnSaveAndRestoreTheirOwnRegisters)
{
    Status_SetSlotID(3);
    FPGA_setCAMbypassOn(780, 5);
    FPGA_setCISid(782, 6);
    DebugAllCIOutputParams n = *Debug_GetAllCIOutputParams_S2Ci01();
    n.enable = 1;
    n.cam[0].enable = 1;
    n.cam[0].cambypass = 1;
    n.cam[0].streamid = 250;
    n.cam[1].enable = 0;
    n.cam[1].streamid = 251;
    n.cam[1].cambypass = 1;
    Debug_SetDebugAllCIOutput_S2Ci01(&n);
    // CAM 1 switched on later: what its registers hold then is saved.
    FPGA_setCAMbypassOn(781, 7);
    FPGA_setCISid(783, 8);
    n.cam[1].enable = 1;
    Debug_SetDebugAllCIOutput_S2Ci01(&n);
    SimFpgaPlainView_st v = SimFpga_GetPlainView();
    EXPECT_EQ(v.camBypass[1], 3u);
    EXPECT_EQ(v.camStreamId[1], 251u);
    // CAM 0 switched off with the mode on: its own registers back, CAM 1's kept.
    n.cam[0].enable = 0;
    Debug_SetDebugAllCIOutput_S2Ci01(&n);
    v = SimFpga_GetPlainView();
    EXPECT_EQ(v.camBypass[0], 5u);
    EXPECT_EQ(v.camStreamId[0], 6u);
    EXPECT_EQ(v.camBypass[1], 3u);
    EXPECT_EQ(v.camStreamId[1], 251u);
    // The mode off: CAM 1 gets back what it held when it was switched on.
    n.enable = 0;
    Debug_SetDebugAllCIOutput_S2Ci01(&n);
    v = SimFpga_GetPlainView();
    EXPECT_EQ(v.camBypass[1], 7u);
    EXPECT_EQ(v.camStreamId[1], 8u);
    EXPECT_EQ(v.camBypass[0], 5u);
    EXPECT_EQ(v.camStreamId[0], 6u);
}

// On the CI-01 card CAM 0 goes out on output channel 58 and CAM 1 on 59.
TEST_F(DebugViewTest, S2Ci01TestModeUsesOutputChannels58And59)
{
    Status_SetSlotID(3);
    DebugAllCIOutputParams n = *Debug_GetAllCIOutputParams_S2Ci01();
    n.enable = 1;
    n.cam[0].enable = 1;
    n.cam[0].streamid = 250;
    n.cam[1].enable = 1;
    n.cam[1].streamid = 251;
    Debug_SetDebugAllCIOutput_S2Ci01(&n);
    const SimFpgaTableEntry_st e0 = SimFpgaTable_Shadow(SIM_TABLE_OUTPUT_LUT, 0);
    const SimFpgaTableEntry_st e1 = SimFpgaTable_Shadow(SIM_TABLE_OUTPUT_LUT, 1);
    EXPECT_EQ(e0.words[0], 4u);
    EXPECT_EQ(e0.words[1], 58u | 250u << 10 | 3u << 20);
    EXPECT_EQ(e1.words[0], 4u);
    EXPECT_EQ(e1.words[1], 59u | 251u << 10 | 3u << 20);
}

TEST_F(DebugViewTest, ReadBacksNeverRedirectALiveTableWrite)
{
    // The routing writes mux entries 0x400.. while the debug page reads the
    // whole table; every write must land where it was addressed.
    constexpr u32 kEntries = 64;
    std::atomic<bool> stop{false};
    std::thread writer([&stop] {
        for (u32 round = 1; !stop.load(); ++round)
            for (u32 k = 0; k < kEntries; ++k) InputEntry(0x400 | k, 1u << 23 | k, round);
    });
    auto bypass = std::make_unique<DebugInputBypassEntry[]>(1024);
    auto mux = std::make_unique<DebugInputMuxEntry[]>(1024);
    for (int i = 0; i < 3; ++i) Debug_InputLUT(bypass.get(), mux.get());
    stop.store(true);
    writer.join();

    for (u32 a = 0; a < 0x400; ++a) {
        const SimFpgaTableEntry_st e = SimFpgaTable_Shadow(SIM_TABLE_INPUT, a);
        ASSERT_EQ(e.words[0] | e.words[1], 0u) << "write redirected to " << a;
    }
    for (u32 k = 0; k < kEntries; ++k)
        ASSERT_EQ(SimFpgaTable_Shadow(SIM_TABLE_INPUT, 0x400 | k).words[0], 1u << 23 | k) << k;
}

}  // namespace
