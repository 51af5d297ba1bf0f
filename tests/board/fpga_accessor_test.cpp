// Accessors against the simulated FPGA: the register sequences come from the
// journal, the reads decode what the test put into the register file.
#include "board/cardtype.h"
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "sim/cam_sim.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using W = SimFpgaWrite_st;

class FpgaAccessorTest : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        root = testcommon::MakeProcessRoot("fpga_accessor_test");
        testcommon::UseDefaultProfile();
        fs::create_directories(root / "ombrix_data");
        // Stored choices present, so the detection does not retry.
        for (const auto &[name, value] : {std::pair{"tuner_type.config", 0u},
                                          std::pair{"tuner_type_tx.config", 0u},
                                          std::pair{"tuner_type_dvbc01.config", 6u},
                                          std::pair{"tuner_type_cam.config", 9u}}) {
            std::ofstream f(root / "ombrix_data" / name, std::ios::binary);
            f.write(reinterpret_cast<const char *>(&value), 4);
        }
        Log_LogCrtlInit();
        log_Init("/ombrix_data/log/receiver.log");
        log_SetLevel("DEBUG", 1);
        Log_GetLogCtrlParams()->log_CustomOutput = testlog::CaptureOutput;
        SimFpga_Reset();
        FPGA_REG_Map();
        Tuner_ResetTypeState();
        SetCardType(TUNER_TYPE_DVBS2);
        TakeLog();
    }

    void TearDown() override {
        FPGA_SetOutputSource(nullptr);
        FPGA_SetCardType(nullptr);
        log_DeInit();
        Log_LogCrtlInit();
        fs::remove_all(root);
    }

    // Board values of the card types used here.
    static void SetCardType(u32 type) {
        u32 board = 1, cam = 0;
        switch (type) {
        case TUNER_TYPE_DVBS2FTA: board = 2; break;
        case TUNER_TYPE_ABS: board = 6; break;
        case TUNER_TYPE_CAM:
        case TUNER_TYPE_CAM2: cam = 1; break;
        default: break;
        }
        if (Tuner_GetTunerType() == type) return;
        const u32 keep18 = SimFpga_Peek(18), keep32 = SimFpga_Peek(32);
        SimFpga_Poke(18, board);
        SimFpga_Poke(32, cam);
        Tuner_ResetTypeState();
        Tuner_checkType();
        if (type == TUNER_TYPE_CAM || type == TUNER_TYPE_CAM2) Tuner_SetTunerSelectType(type);
        SimFpga_Poke(18, keep18);
        SimFpga_Poke(32, keep32);
        ASSERT_EQ(Tuner_GetTunerType(), type);
    }

    static std::vector<std::string> TakeLog() { return testlog::TakeTexts(); }

    static bool Logged(const std::vector<std::string> &lines, const std::string &part) {
        for (const std::string &l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

struct WriteCase {
    const char *name;
    u32 cardType;
    std::vector<std::pair<u32, u32>> presets;  // register file before the call
    std::function<void()> call;
    std::vector<W> writes;
};

std::vector<W> StrobeOf(u32 reg) { return {{reg, 0}, {reg, 1}, {reg, 0}}; }

std::vector<W> Cat(std::vector<W> a, const std::vector<W> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<WriteCase> &WriteCases() {
    static const u8 mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    static const u32 key[2] = {0x55667788, 0x11223344};
    static const u32 tsip = 0xC0A8010A;
    static const std::vector<WriteCase> cases = {
        {"SubLED 2", TUNER_TYPE_DVBS2, {}, [] { FPGA_setFTARxBoardSubLED(2); }, {{20, 2}}},
        {"SubLED 0 refused", TUNER_TYPE_DVBS2, {}, [] { FPGA_setFTARxBoardSubLED(0); }, {}},
        {"SubLED 4 refused", TUNER_TYPE_DVBS2, {}, [] { FPGA_setFTARxBoardSubLED(4); }, {}},
        {"channel numbers", TUNER_TYPE_DVBS2, {}, [] { FPGA_SetChannelNumber(128, 16); },
         {{21, 128}, {22, 16}}},
        {"LNB input 0", TUNER_TYPE_DVBS2, {}, [] { FPGA_SetLNB22KONOFF(0, 1); }, {{26, 1}}},
        {"LNB input 3", TUNER_TYPE_DVBS2, {}, [] { FPGA_SetLNB22KONOFF(3, 0); }, {{29, 0}}},
        {"MAC", TUNER_TYPE_DVBS2, {}, [] { FPGA_SetMacAddr(mac); },
         {{265, 0x001A2B}, {266, 0x3C4D5E}}},
        {"IP filter", TUNER_TYPE_DVBS2, {}, [] { FPGA_setIP0Filter(0xC0A8010A); },
         {{269, 0xC0A8010A}}},
        {"TS-over-IP address, receiver", TUNER_TYPE_DVBS2, {}, [] { FPGA_setTsipAddr(&tsip); },
         {{267, tsip}}},
        {"TS-over-IP address, CAM card", TUNER_TYPE_CAM, {}, [] { FPGA_setTsipAddr(&tsip); },
         Cat({{267, tsip}, {305, 1}, {308, 7}, {289, 0}, {290, 1234}, {291, tsip}}, StrobeOf(288))},
        {"source IP 509", TUNER_TYPE_DVBS2, {}, [] { FPGA_SetSrcIp(509, 4000); },
         {{565, 508}, {566, 4000}}},
        {"source IP 510", TUNER_TYPE_DVBS2, {}, [] { FPGA_SetSrcIp(510, 4000); },
         {{565, 511}, {566, 4000}}},
        {"CI power on", TUNER_TYPE_DVBS2, {{770, 0x1}}, [] { FPGA_setCiPower(1, 1); }, {{770, 0x3}}},
        {"CI power off", TUNER_TYPE_DVBS2, {{770, 0x3}}, [] { FPGA_setCiPower(0, 0); }, {{770, 0x2}}},
        {"CI power slot 2", TUNER_TYPE_DVBS2, {}, [] { FPGA_setCiPower(2, 1); }, {}},
        {"CI power value 2", TUNER_TYPE_DVBS2, {}, [] { FPGA_setCiPower(0, 2); }, {}},
        {"CI reset", TUNER_TYPE_DVBS2, {{771, 0x1}}, [] { FPGA_CiReset(1); },
         {{771, 0x3}, {771, 0x1}}},
        {"CI select 1", TUNER_TYPE_DVBS2, {}, [] { FPGA_setCiSelect(1); }, {{772, 2}}},
        {"CI select 2", TUNER_TYPE_DVBS2, {}, [] { FPGA_setCiSelect(2); }, {}},
        {"CI deselect", TUNER_TYPE_DVBS2, {}, [] { FPGA_clearCiSelect(); }, {{772, 0}}},
        {"CI read cmd 6", TUNER_TYPE_DVBS2, {}, [] { FPGA_CiReadCmd(6); }, {{773, 6}}},
        {"CI read cmd 5", TUNER_TYPE_DVBS2, {}, [] { FPGA_CiReadCmd(5); }, {}},
        {"CI address", TUNER_TYPE_DVBS2, {}, [] { FPGA_CiWriteAddr(0x1F0); }, {{776, 0x1F0}}},
        {"CI read enable", TUNER_TYPE_DVBS2, {}, [] { FPGA_CiReadEnable(); }, {{774, 1}}},
        {"CI read disable", TUNER_TYPE_DVBS2, {}, [] { FPGA_CiReadDisable(); }, {{773, 0}, {774, 0}}},
        {"CI write", TUNER_TYPE_DVBS2, {}, [] { FPGA_CiWrite(0x10, 0xA5); }, {{776, 0x10}, {777, 0xA5}}},
        {"CI write enable 7", TUNER_TYPE_DVBS2, {}, [] { FPGA_CiWriteEnable(7); }, {{773, 7}, {775, 1}}},
        {"CI write enable 4", TUNER_TYPE_DVBS2, {}, [] { FPGA_CiWriteEnable(4); }, {}},
        {"CI write disable", TUNER_TYPE_DVBS2, {}, [] { FPGA_CiWriteDisable(); }, {{773, 0}, {775, 0}}},
        {"CI clock 0", TUNER_TYPE_DVBS2, {}, [] { FPGA_setCiClk(0, 8); }, {{779, 8}}},
        {"CI clock 1", TUNER_TYPE_DVBS2, {}, [] { FPGA_setCiClk(1, 23); }, {{795, 23}}},
        {"CAM0 through", TUNER_TYPE_DVBS2, {}, [] { FPGA_setCAM0bypassOn(); }, {{780, 0}}},
        {"CAM0 bypass", TUNER_TYPE_DVBS2, {}, [] { FPGA_setCAM0bypassOff(); }, {{780, 1}}},
        {"CAM1 through", TUNER_TYPE_DVBS2, {}, [] { FPGA_setCAM1bypassOn(); }, {{781, 0}}},
        {"CAM1 bypass", TUNER_TYPE_DVBS2, {}, [] { FPGA_setCAM1bypassOff(); }, {{781, 1}}},
        {"CI0 stream", TUNER_TYPE_DVBS2, {}, [] { FPGA_setCI0Sid(252); }, {{782, 252}}},
        {"CI1 stream", TUNER_TYPE_DVBS2, {}, [] { FPGA_setCI1Sid(253); }, {{783, 253}}},
        {"DDR rate 70", TUNER_TYPE_CAM, {}, [] { FPGA_SetDDrRate(252, 70); },
         Cat({{1077, 252}, {1078, 0xF8000000u | 20304}}, StrobeOf(1076))},
        {"DDR rate 0 refused", TUNER_TYPE_CAM, {}, [] { FPGA_SetDDrRate(252, 0); }, {}},
        {"CI monitor slot", TUNER_TYPE_DVBS2, {}, [] { FPGA_SetCIMonitorPID(65, 0x2100); },
         Cat({{787, 65}, {788, 0x2100}}, StrobeOf(786))},
        {"filter PID", TUNER_TYPE_DVBS2, {}, [] { FPGA_FilterPID(2, 0x11, 0x42, 1); },
         Cat({{518, 0x11}, {522, 0x142}}, StrobeOf(538))},
        {"filter PID scanner 4", TUNER_TYPE_DVBS2, {}, [] { FPGA_FilterPID(4, 0x11, 0x42, 0); }, {}},
        {"BISS key", TUNER_TYPE_DVBS2, {}, [] { FPGA_writeBissKey(5, key); },
         {{611, 5}, {612, 0x11223344}, {613, 0x55667788}, {610, 1}, {610, 0}}},
        {"BISS entry", TUNER_TYPE_DVBS2, {}, [] { FPGA_setBissKeyEntry(1, 5, 1, 0x100, 3); },
         {{626, 0x105}, {627, 0x84003}, {625, 1}, {625, 0}}},
        // The key index stays in its 6 bits and never reaches the PID field.
        {"BISS entry key 0x43", TUNER_TYPE_DVBS2, {}, [] { FPGA_setBissKeyEntry(1, 5, 1, 0x100, 0x43); },
         {{626, 0x105}, {627, 0x84003}, {625, 1}, {625, 0}}},
        {"BISS switch", TUNER_TYPE_DVBS2, {}, [] { FPGA_switchBissKeyEntryRAM(); }, StrobeOf(624)},
        {"BISS enable 1", TUNER_TYPE_DVBS2, {}, [] { FPGA_setBissEnable(0x01); }, {{608, 0xFE}}},
        {"BISS enable 0", TUNER_TYPE_DVBS2, {}, [] { FPGA_setBissEnable(0); }, {{608, 0xFF}}},
        {"PID rate", TUNER_TYPE_DVBS2, {}, [] { FPGA_GetPIDBitRate(0x100); }, {{580, 0x100}}},
        {"tuner rate", TUNER_TYPE_DVBS2, {}, [] { u32 t, e; FPGA_getTunerBitRate(1, &t, &e); },
         {{583, 253}}},
        {"FTA tuner rate", TUNER_TYPE_DVBS2FTA, {}, [] { u32 t, e; FPGA_getFTATunerBitRate(1, &t, &e); },
         {{583, 249}}},
        {"CI PID info", TUNER_TYPE_DVBS2, {}, [] { u32 s; FPGA_GetCIPIDInfo(7, &s); }, {{787, 7}}},
        {"window start-up", TUNER_TYPE_DVBS2, {}, [] { FPGA_Init(); }, {{20, 1}, {578, 135000000}}},
    };
    return cases;
}

TEST_F(FpgaAccessorTest, WriteSequences) {
    for (const WriteCase &c : WriteCases()) {
        SCOPED_TRACE(c.name);
        SimFpga_Reset();
        SetCardType(c.cardType);
        // Counters and monitors read back plain values here.
        SimFpga_AddArea(576, 585, nullptr, nullptr);
        for (const auto &[reg, value] : c.presets) SimFpga_Poke(reg, value);
        const u64 mark = SimFpga_JournalMark();
        c.call();
        EXPECT_EQ(SimFpga_WritesSince(mark), c.writes);
    }
}

TEST_F(FpgaAccessorTest, RefusedArgumentsAreLogged) {
    FPGA_setFTARxBoardSubLED(0);
    EXPECT_TRUE(Logged(TakeLog(), "FPGA_setFTARxBoardSubLED value error (value 0)"));
    FPGA_FilterPID(4, 0, 0, 0);
    EXPECT_TRUE(Logged(TakeLog(), "Input Error,u8TSScannerIndex[4]"));
    u32 rate = 0;
    u8 cc = 0;
    EXPECT_EQ(FPGA_GetPIDBitInfo(1, 2, nullptr, &cc), 0xC0000u);
    EXPECT_TRUE(Logged(TakeLog(), "pu32BitRate is null"));
    EXPECT_EQ(FPGA_GetPIDBitInfo(1, 2, &rate, nullptr), 0xC0000u);
    EXPECT_TRUE(Logged(TakeLog(), "pu8CcNumber is null"));
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(FPGA_GetCIPIDInfo(1, nullptr), 0u);
    EXPECT_TRUE(Logged(TakeLog(), "pu32PIDStatus==NULL"));
    EXPECT_TRUE(SimFpga_JournalSince(mark).empty());
}

// When each write of a reset line lands, on the test clock.
std::vector<u64> g_lineWriteUs;
void RecordLineWrite(u32, u32, u32) { g_lineWriteUs.push_back(Timer_TestClockUs()); }

// Microseconds from the first write of a reset line to each later one and to
// the return.
std::vector<u64> LineTimes(u32 reg, const std::function<void()> &call) {
    g_lineWriteUs.clear();
    EXPECT_EQ(SimFpga_AddArea(reg, reg, nullptr, RecordLineWrite), 0u);
    Timer_SetTestClock(true);
    call();
    const u64 end = Timer_TestClockUs();
    Timer_SetTestClock(false);
    std::vector<u64> times;
    for (u64 t : g_lineWriteUs) times.push_back(t - g_lineWriteUs.front());
    times.push_back(end - g_lineWriteUs.front());
    return times;
}

TEST_F(FpgaAccessorTest, TunerResetPulsesThePortBit) {
    struct Case {
        u32 type;
        u8 port;
        u32 bit;
    };
    for (const Case &c : {Case{TUNER_TYPE_DVBS2FTA, 5, 0x40}, Case{TUNER_TYPE_DVBS2FTA, 1, 0x04},
                          Case{TUNER_TYPE_DVBS2, 5, 0x20}}) {
        SCOPED_TRACE(c.port);
        SimFpga_Reset();
        SetCardType(c.type);
        SimFpga_Poke(17, 0xFF);
        const u64 mark = SimFpga_JournalMark();
        // 200 ms released, 500 ms held in reset, released with no wait after.
        EXPECT_EQ(LineTimes(17, [&] { FPGA_SetTunerReset(c.port); }), (std::vector<u64>{0, 200000, 700000, 700000}));
        EXPECT_EQ(SimFpga_WritesSince(mark),
                  (std::vector<W>{{17, 0xFF}, {17, 0xFF & ~c.bit}, {17, 0xFF}}));
        EXPECT_EQ(SimFpga_ReadsSince(mark), std::vector<u32>{17});
    }
}

TEST_F(FpgaAccessorTest, PhyResetEndsOutOfReset) {
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(LineTimes(256, [] { FPGA_PhyReset(); }), (std::vector<u64>{0, 200000, 400000, 600000}));
    EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{256, 1}, {256, 0}, {256, 1}}));
    EXPECT_EQ(SimFpga_GetPlainView().phyReset, 1u);
}

TEST_F(FpgaAccessorTest, IdentityReads) {
    SimFpga_Poke(0, 0x00010002);
    EXPECT_EQ(FPGA_GetLogicVersion(), 0x00020001u);

    SimFpga_Poke(16, 7);
    EXPECT_EQ(FPGA_GetSlotID(), 7u);
    EXPECT_TRUE(TakeLog().empty());
    // The back board's slot is logged but kept; past the 17 slots it is 0.
    SimFpga_Poke(16, 16);
    EXPECT_EQ(FPGA_GetSlotID(), 16u);
    EXPECT_TRUE(Logged(TakeLog(), "FPGA Get Slot 16"));
    SimFpga_Poke(16, 40);
    EXPECT_EQ(FPGA_GetSlotID(), 0u);
    EXPECT_TRUE(Logged(TakeLog(), "FPGA Get Slot 40"));

    SimFpga_Poke(32, 1);
    SimFpga_Poke(18, 5);
    u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(FPGA_GetTunerType(), 7u);
    EXPECT_EQ(SimFpga_ReadsSince(mark), std::vector<u32>{32});
    SimFpga_Poke(32, 0);
    mark = SimFpga_JournalMark();
    EXPECT_EQ(FPGA_GetTunerType(), 5u);
    EXPECT_EQ(SimFpga_ReadsSince(mark), (std::vector<u32>{32, 18}));

    const u8 mac[6] = {1, 2, 3, 4, 5, 6};
    u8 back[6] = {};
    FPGA_SetMacAddr(mac);
    FPGA_GetMacAddr(back);
    EXPECT_EQ(0, memcmp(mac, back, 6));
}

TEST_F(FpgaAccessorTest, PortCountByCardType) {
    struct Case {
        u32 type;
        u32 reg19;
        u8 ports;
    };
    for (const Case &c : {Case{TUNER_TYPE_DVBS2FTA, 4, 4}, Case{TUNER_TYPE_DVBS2FTA, 3, 8},
                          Case{TUNER_TYPE_ABS, 0, 2}, Case{TUNER_TYPE_CAM, 0, 2},
                          Case{TUNER_TYPE_CAM2, 0, 2}, Case{TUNER_TYPE_DVBS2, 0, 4}}) {
        SCOPED_TRACE(c.type);
        SimFpga_Reset();
        SetCardType(c.type);
        SimFpga_Poke(19, c.reg19);
        const u64 mark = SimFpga_JournalMark();
        FPGA_CheckPortNumber();
        EXPECT_EQ(FPGA_GetPortNumber(), c.ports);
        // Only the free-to-air card looks at register 19.
        EXPECT_EQ(SimFpga_ReadsSince(mark).size(), c.type == TUNER_TYPE_DVBS2FTA ? 1u : 0u);
    }
}

TEST_F(FpgaAccessorTest, CiStatusReads) {
    // Presence (769) and ready (796) come from the simulated CAMs: a powered
    // module in slot 0 only.
    SimCam_Configure(0, SimCamConfig_st{});
    FPGA_setCiPower(0, 1);
    EXPECT_EQ(FPGA_isCiReady(0), 1);
    EXPECT_EQ(FPGA_isCiReady(1), 0);
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(FPGA_isCiReady(2), 0);
    EXPECT_TRUE(SimFpga_JournalSince(mark).empty());

    SimCam_Remove(0);
    SimCam_Insert(1);
    SimFpga_Poke(768, 0x80);
    SimFpga_Poke(778, 0x1A5);
    SimFpga_Poke(795, 17);
    u32 v = 0;
    FPGA_checkCiRegister(&v);
    EXPECT_EQ(v, 2u);
    FPGA_readCiInterrupt(&v);
    EXPECT_EQ(v, 0x80u);
    FPGA_CiRead(&v);
    EXPECT_EQ(v, 0x1A5u);
    FPGA_getCiClk(1, &v);
    EXPECT_EQ(v, 17u);
}

TEST_F(FpgaAccessorTest, CamOutputPresence) {
    struct Case {
        u8 cam;
        u32 r801, r802, r803;
        u8 result;
        std::vector<u32> reads;
    };
    const std::vector<Case> cases = {
        {1, 0x0000FFFF, 0x00010000, 0, 1, {801, 802}},
        {1, 0x00010000, 0x00010000, 0, 0, {801, 802, 803, 804}},
        {1, 0x00010000, 0x00010000, 0x00020000, 1, {801, 802, 803, 804}},
        {0, 0x00000001, 0x00000001, 0xFFFF0000, 0, {801, 802, 803, 804}},
        {2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, {}},
    };
    for (const Case &c : cases) {
        SimFpga_Poke(801, c.r801);
        SimFpga_Poke(802, c.r802);
        SimFpga_Poke(803, c.r803);
        const u64 mark = SimFpga_JournalMark();
        EXPECT_EQ(FPGA_IsCamOutputExist(c.cam), c.result);
        EXPECT_EQ(SimFpga_ReadsSince(mark), c.reads);
    }
}

TEST_F(FpgaAccessorTest, CiPidMonitorStatus) {
    FPGA_SetCIMonitorPID(64 + 3, 0x2000 | 0x101);
    SimFpgaTable_SetMonitorStatus(SIM_TABLE_CI_MONITOR, 64 + 3, 0x10000);
    u32 status = 0;
    EXPECT_EQ(FPGA_GetCIPIDInfo(64 + 3, &status), 1u);
    EXPECT_EQ(status, 0x10101u);
    // A cleared slot reports nothing.
    FPGA_SetCIMonitorPID(64 + 3, 0);
    FPGA_GetCIPIDInfo(64 + 3, &status);
    EXPECT_EQ(status, 0u);
}

TEST_F(FpgaAccessorTest, BitRateCounters) {
    SimFpga_AddArea(576, 585, nullptr, nullptr);
    SimFpga_Poke(584, 10);
    SimFpga_Poke(585, 7);
    u32 total = 0, effective = 0;
    FPGA_getTunerBitRate(0, &total, &effective);
    EXPECT_EQ(total, 15040u);
    EXPECT_EQ(effective, 10528u);

    SimFpga_Poke(581, 3);
    EXPECT_EQ(FPGA_GetPIDBitRate(0x20), 4512u);

    // Same stream as selected: no reselection.
    SimFpga_Poke(577, 252);
    SimFpga_Poke(581, 1000);
    SimFpga_Poke(582, 0x85);
    u32 rate = 0;
    u8 cc = 0;
    u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(FPGA_GetPIDBitInfo(252, 0x30, &rate, &cc), 0u);
    EXPECT_EQ(rate, 1504u);
    EXPECT_EQ(cc, 5);
    EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{580, 0x30}}));
    EXPECT_EQ(SimFpga_ReadsSince(mark), (std::vector<u32>{577, 581, 582}));

    mark = SimFpga_JournalMark();
    FPGA_GetPIDBitInfo(253, 0x30, &rate, &cc);
    EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{577, 253}, {580, 0x30}}));
}

TEST_F(FpgaAccessorTest, ChannelBitRateWithoutAnOutputSource) {
    SimFpga_AddArea(576, 585, nullptr, nullptr);
    SimFpga_Poke(584, 100);
    SimFpga_Poke(585, 50);
    // The counters already count in the card's mode: no reselection, and
    // without an output TS of the channel nothing is read or handed back.
    SimFpga_Poke(576, 1);
    u32 total = 77, effective = 88;
    u64 mark = SimFpga_JournalMark();
    FPGA_GetChannelBitRate(3, &total, &effective);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
    EXPECT_EQ(total, 77u);
    EXPECT_EQ(effective, 88u);
    EXPECT_TRUE(Logged(TakeLog(), "no output source installed: channel 3 has no output TS"));

    // Another mode is switched over with a strobe of 579 (and a settling wait).
    SimFpga_Poke(576, 4);
    mark = SimFpga_JournalMark();
    FPGA_GetChannelBitRate(3, &total, &effective);
    EXPECT_EQ(SimFpga_WritesSince(mark), Cat({{576, 1}}, StrobeOf(579)));
    EXPECT_EQ(total, 77u);
    // The bit-rate lock was released on the early return.
    FPGA_getTunerBitRate(0, &total, &effective);
    EXPECT_EQ(total, 100u * 1504);
}

// What the card type and the route of the channel make of the counters:
// 584 = 100 and 585 = 50 packets per second, 150 and 75 kbit/s.
struct FakeRoute {
    u8 ci = 0, fta01 = 0;
    bool hasOutput = true;
    FpgaChannelRoute_st route{};
};
FakeRoute g_fake;

const FpgaCardType_st kFakeCard{
    [] { return u8{0}; }, [] { return u8{0}; }, [] { return u8{0}; },
    [] { return g_fake.ci; }, [] { return g_fake.fta01; }, [] { return u8{0}; },
};
const FpgaOutputSource_st kFakeOutputs{[](u16, FpgaChannelRoute_st *route) -> u32 {
    if (!g_fake.hasOutput) return 1;
    *route = g_fake.route;
    return 0;
}};

TEST_F(FpgaAccessorTest, ChannelBitRateFollowsTheRoute) {
    struct Case {
        const char *name;
        FakeRoute fake;
        std::vector<W> writes;
        std::vector<u32> reads;
        u32 total, effective;  // 77 and 88 when nothing is handed back
    };
    const std::vector<Case> cases = {
        {"configured rate", {0, 0, true, {0, 0, 1, 2500}}, {{583, 3}}, {576, 584}, 25000, 150},
        {"no rate entry", {0, 0, true, {0, 0, 0, 0}}, {}, {576}, 77, 88},
        {"bypassed", {0, 0, true, {1, 0, 1, 2500}}, {{583, 3}}, {576, 584, 585}, 150, 75},
        {"packets dropped", {0, 0, true, {0, 1, 1, 2500}}, {{583, 3}}, {576}, 0, 0},
        {"packets dropped, CI card", {1, 0, true, {0, 1, 1, 2500}}, {{583, 3}}, {576, 584, 585}, 150, 75},
        {"packets dropped, FTA01 card", {0, 1, true, {0, 1, 1, 2500}}, {{583, 3}}, {576, 584, 585}, 150, 75},
        {"no output TS", {0, 0, false, {}}, {}, {576}, 77, 88},
    };
    FPGA_SetCardType(&kFakeCard);
    FPGA_SetOutputSource(&kFakeOutputs);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_fake = c.fake;
        SimFpga_Reset();
        SimFpga_AddArea(576, 585, nullptr, nullptr);
        SimFpga_Poke(576, c.fake.ci ? 4 : 1);  // the card's mode: no reselection
        SimFpga_Poke(584, 100);
        SimFpga_Poke(585, 50);
        TakeLog();
        u32 total = 77, effective = 88;
        const u64 mark = SimFpga_JournalMark();
        FPGA_GetChannelBitRate(3, &total, &effective);
        EXPECT_EQ(SimFpga_WritesSince(mark), c.writes);
        EXPECT_EQ(SimFpga_ReadsSince(mark), c.reads);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(effective, c.effective);
        EXPECT_EQ(Logged(TakeLog(), "channel 3 has no rate entry"), c.fake.route.hasRateEntry == 0 &&
                                                                        c.fake.hasOutput);
    }
    // A missing output asks nothing.
    u32 total = 0;
    const u64 mark = SimFpga_JournalMark();
    FPGA_GetChannelBitRate(3, &total, nullptr);
    EXPECT_TRUE(SimFpga_JournalSince(mark).empty());
}

// Before the card type is known every answer is no: four ports, the plain
// reset bits, no TS-over-IP entry.
TEST_F(FpgaAccessorTest, UndetectedCardType) {
    SetCardType(TUNER_TYPE_DVBS2FTA);
    FPGA_SetCardType(nullptr);
    SimFpga_Poke(19, 3);
    SimFpga_Poke(17, 0xFF);
    u64 mark = SimFpga_JournalMark();
    FPGA_CheckPortNumber();
    EXPECT_EQ(FPGA_GetPortNumber(), 4);
    EXPECT_TRUE(SimFpga_ReadsSince(mark).empty());
    mark = SimFpga_JournalMark();
    FPGA_SetTunerReset(5);
    EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{17, 0xFF}, {17, 0xDF}, {17, 0xFF}}));
    const u32 address = 0x7F000105;
    mark = SimFpga_JournalMark();
    FPGA_setTsipAddr(&address);
    EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{267, address}}));
}

TEST_F(FpgaAccessorTest, SiPacketWrites) {
    std::array<u32, 49> words{};
    for (u32 i = 0; i < words.size(); ++i) words[i] = 0x1000 + i;
    u64 mark = SimFpga_JournalMark();
    FPGA_SendSIPacket2Logic(words.data(), 49);
    std::vector<W> writes = SimFpga_WritesSince(mark);
    ASSERT_EQ(writes.size(), 248u);
    EXPECT_EQ(std::vector<W>(writes.begin(), writes.begin() + 5),
              Cat({{1043, 0}, {1044, 0x1000}}, StrobeOf(1042)));
    EXPECT_EQ(std::vector<W>(writes.end() - 3, writes.end()), StrobeOf(1041));

    mark = SimFpga_JournalMark();
    FPGA_SendSIPacket2Logic1(words.data(), 1);
    EXPECT_EQ(SimFpga_WritesSince(mark),
              Cat(Cat({{1139, 0}, {1140, 0x1000}}, StrobeOf(1138)), StrobeOf(1137)));

    mark = SimFpga_JournalMark();
    FPGA_SendSIPacket2Logic(nullptr, 49);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
}

}  // namespace
