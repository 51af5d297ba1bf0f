// The register window: offsets, refused numbers and the unmapped window,
// through a window backed by an ordinary buffer and through the simulation.
#include "common/log_capture.h"
#include "common/platform_select.h"
#include "common/sim_card.h"
#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "devices/phy.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> TakeLog() { return testlog::TakeTexts(); }

bool Logged(const std::string &part) {
    for (const std::string &l : TakeLog())
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// A window over a plain buffer, with the card's own operations.
struct BufferWindow {
    std::vector<u32> words = std::vector<u32>(FPGA_REG_WINDOW_LEN / 4, 0);
    RegParams_st rec{};

    BufferWindow() {
        rec.base = words.data();
        rec.lock = PTHREAD_MUTEX_INITIALIZER;
        rec.mapped = 1;
        rec.length = FPGA_REG_WINDOW_LEN;
        rec.REG_Lock_Init = REG_Lock_Init;
        rec.REG_Lock = REG_Lock;
        rec.REG_UnLock = REG_UnLock;
        rec.REG_Map = REG_Map;
        rec.REG_Read = REG_Read;
        rec.REG_Write = REG_Write;
        rec.REG_WriteSequence = REG_WriteSequence;
    }
    u32 AtByte(u32 offset) const { return words[offset / 4]; }
};

class FpgaRegTest : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        root = testcommon::MakeProcessRoot("fpga_reg_test");
        testcommon::UseDefaultProfile();
        Log_LogCrtlInit();
        log_Init("/ombrix_data/log/receiver.log");
        log_SetLevel("DEBUG", 1);
        Log_GetLogCtrlParams()->log_CustomOutput = testlog::CaptureOutput;
        SimFpga_Reset();
        ASSERT_EQ(FPGA_REG_Map(), 0u);
        TakeLog();
    }

    void TearDown() override {
        log_DeInit();
        Log_LogCrtlInit();
        fs::remove_all(root);
    }
};

TEST_F(FpgaRegTest, RegisterNIsTheWordAtNTimes16) {
    BufferWindow w;
    struct Case {
        u32 reg;
        u32 offset;
    };
    for (const Case &c : {Case{0, 0}, Case{1, 16}, Case{578, 9248}, Case{1140, 18240},
                          Case{65535, 0xFFFF0}}) {
        SCOPED_TRACE(c.reg);
        const u32 value = 0xA5000000u | c.reg;
        EXPECT_EQ(REG_Write(&w.rec, c.reg, value), 0u);
        EXPECT_EQ(w.AtByte(c.offset), value);
        u32 back = 0;
        EXPECT_EQ(REG_Read(&w.rec, c.reg, &back), 0u);
        EXPECT_EQ(back, value);
    }
    // Only the first word of each cell is used.
    for (u32 k = 1; k < 4; ++k) EXPECT_EQ(w.words[578 * 4 + k], 0u);
}

TEST_F(FpgaRegTest, NumbersPastTheWindowAreRefusedAndLogged) {
    BufferWindow w;
    u32 v = 0xDEADBEEF;
    EXPECT_NE(REG_Write(&w.rec, 65536, 1), 0u);
    EXPECT_TRUE(Logged("out of range"));
    EXPECT_NE(REG_Read(&w.rec, 65536, &v), 0u);
    EXPECT_NE(REG_Read(&w.rec, 0xFFFFFFFF, &v), 0u);
    EXPECT_EQ(v, 0xDEADBEEFu);
    for (u32 x : w.words) ASSERT_EQ(x, 0u);

    // The simulated card refuses the same numbers, before its register file.
    const u64 mark = SimFpga_JournalMark();
    EXPECT_NE(FPGA_REG_Write(65536, 1), 0u);
    EXPECT_NE(FPGA_REG_Read(70000, &v), 0u);
    EXPECT_EQ(v, 0xDEADBEEFu);
    EXPECT_TRUE(Logged("out of range"));
    EXPECT_TRUE(SimFpga_JournalSince(mark).empty());
    EXPECT_NE(SimFpga_Write(SIM_FPGA_REGS, 1), 0u);
    EXPECT_EQ(FPGA_REG_Write(65535, 7), 0u);
    EXPECT_EQ(SimFpga_Peek(65535), 7u);
}

TEST_F(FpgaRegTest, UnmappedWindowLeavesTheCallersValue) {
    BufferWindow w;
    w.rec.mapped = 0;
    u32 v = 1234;
    EXPECT_NE(REG_Read(&w.rec, 16, &v), 0u);
    EXPECT_EQ(v, 1234u);
    EXPECT_TRUE(Logged("must reg map success"));
    EXPECT_NE(REG_Write(&w.rec, 16, 5), 0u);
    EXPECT_EQ(w.words[16 * 4], 0u);

    // The process's window before it was mapped, on the simulated card.
    RegParams_st *reg = REG_GetRegParams();
    reg->mapped = 0;
    SimFpga_Poke(16, 9);
    v = 1234;
    FPGA_REG_Read(16, &v);
    EXPECT_EQ(v, 1234u);
    EXPECT_TRUE(Logged("must reg map success"));
    ASSERT_EQ(FPGA_REG_Map(), 0u);
    FPGA_REG_Read(16, &v);
    EXPECT_EQ(v, 9u);

    EXPECT_EQ(REG_Read(nullptr, 16, &v), 1u);
    EXPECT_TRUE(Logged("Params ERROR: pstRegParams"));
}

TEST_F(FpgaRegTest, SimulatedCardMapsWithoutADevice) {
    RegParams_st *reg = REG_GetRegParams();
    EXPECT_EQ(reg->mapped, 1);
    EXPECT_EQ(reg->base, nullptr);
    EXPECT_EQ(reg->fd, 0);
    EXPECT_EQ(reg->physAddress, 0x83C00000u);
    EXPECT_EQ(reg->length, 0x100000u) << "1 MiB";
    // The profile's presets are what the window reads.
    u32 slot = 0;
    FPGA_REG_Read(16, &slot);
    EXPECT_EQ(slot, SimProfile_Get().card.slot);
}

TEST_F(FpgaRegTest, CardPlatformUnderATestRootNeverMapsTheDevice) {
    testcommon::SelectPlatform("");
    RegParams_st *reg = REG_GetRegParams();
    reg->mapped = 0;
    EXPECT_NE(FPGA_REG_Map(), 0u);
    EXPECT_EQ(reg->mapped, 0);
    EXPECT_EQ(reg->fd, 0);
    u32 v = 55;
    FPGA_REG_Read(16, &v);
    EXPECT_EQ(v, 55u);
    // Nor does the device map itself, nor the PHY's, whoever calls them.
    RegParams_st direct = *reg;
    direct.REG_Lock_Init = REG_Lock_Init;
    direct.fd = 0;
    EXPECT_EQ(REG_Map(&direct), 2u);
    EXPECT_EQ(direct.fd, 0);
    PhyParams_st *phy = Phy_GetPhyParams();
    phy->fd = -1;
    EXPECT_EQ(Phy_Map(phy), 2u);
    EXPECT_EQ(phy->fd, -1);
    testcommon::SelectPlatform(SOURCE_DIR "/tests/fixtures/profiles/plain_card.json");
    ASSERT_EQ(FPGA_REG_Map(), 0u);
    ASSERT_EQ(Phy_Map(phy), 0u);
}

TEST_F(FpgaRegTest, ConcurrentAccessesStayWhole) {
    constexpr u32 N = 5000;
    auto writer = [](u32 reg, u32 tag) {
        for (u32 i = 0; i < N; ++i) FPGA_REG_Write(reg, tag | i);
    };
    const u64 mark = SimFpga_JournalMark();
    std::thread a(writer, 100, 0xA0000000u), b(writer, 101, 0xB0000000u);
    a.join();
    b.join();
    u32 seenA = 0, seenB = 0;
    for (const SimFpgaWrite_st &w : SimFpga_WritesSince(mark)) {
        // Each access lands whole on its own register.
        if (w.reg == 100) EXPECT_EQ(w.value, 0xA0000000u | seenA++);
        else if (w.reg == 101) EXPECT_EQ(w.value, 0xB0000000u | seenB++);
        else ADD_FAILURE() << w.reg;
    }
    EXPECT_EQ(seenA, N);
    EXPECT_EQ(seenB, N);
}

// A sequence lands in order under one hold of the lock and stops at the
// first register number outside the window.
TEST_F(FpgaRegTest, WriteSequence) {
    BufferWindow w;
    const RegWrite_st seq[] = {{1043, 7}, {1044, 0xDEADBEEF}, {1042, 1}, {1042, 0}};
    ASSERT_EQ(REG_WriteSequence(&w.rec, seq, 4), 0u);
    EXPECT_EQ(w.AtByte(1043 * 16), 7u);
    EXPECT_EQ(w.AtByte(1044 * 16), 0xDEADBEEFu);
    EXPECT_EQ(w.AtByte(1042 * 16), 0u);
    const RegWrite_st bad[] = {{5, 1}, {FPGA_REG_COUNT, 2}, {6, 3}};
    EXPECT_EQ(REG_WriteSequence(&w.rec, bad, 3), 3u);
    EXPECT_EQ(w.AtByte(5 * 16), 1u);
    EXPECT_EQ(w.AtByte(6 * 16), 0u);
    EXPECT_EQ(pthread_mutex_trylock(&w.rec.lock), 0) << "the lock is released";
    pthread_mutex_unlock(&w.rec.lock);
    // The simulated window takes the same sequence.
    ASSERT_EQ(FPGA_REG_WriteSequence(seq, 2), 0u);
    u32 v = 0;
    ASSERT_EQ(FPGA_REG_Read(1044, &v), 0u);
    EXPECT_EQ(v, 0xDEADBEEFu);
}

// A batch reaches the window as sequences of at most 240 writes, every write
// in the order given, the last sequence when the batch goes out of scope.
std::vector<std::vector<RegWrite_st>> g_sequences;
u32 RecordSequence(RegParams_st *, const RegWrite_st *writes, u32 count) {
    g_sequences.emplace_back(writes, writes + count);
    return 0;
}

TEST_F(FpgaRegTest, BatchSendsBoundedSequencesInOrder) {
    RegParams_st *reg = REG_GetRegParams();
    const RegWriteSeqFn saved = reg->REG_WriteSequence;
    reg->REG_WriteSequence = RecordSequence;
    g_sequences.clear();
    {
        FPGA_RegBatch batch;
        for (u32 i = 0; i < 500; ++i) batch.Write(1000 + i % 7, i);
        batch.Strobe(1105);
        EXPECT_EQ(g_sequences.size(), 2u) << "nothing past the full sequences is sent before the end";
    }
    reg->REG_WriteSequence = saved;
    ASSERT_EQ(g_sequences.size(), 3u);
    EXPECT_EQ(g_sequences[0].size(), 240u);
    EXPECT_EQ(g_sequences[1].size(), 240u);
    EXPECT_EQ(g_sequences[2].size(), 23u);
    std::vector<RegWrite_st> all;
    for (const auto &q : g_sequences) all.insert(all.end(), q.begin(), q.end());
    for (u32 i = 0; i < 500; ++i) {
        EXPECT_EQ(all[i].index, 1000 + i % 7) << i;
        EXPECT_EQ(all[i].value, i) << i;
    }
    EXPECT_EQ(all[500].index, 1105u);
    EXPECT_EQ(all[500].value, 0u);
    EXPECT_EQ(all[501].value, 1u);
    EXPECT_EQ(all[502].value, 0u);
    g_sequences.clear();
    {
        FPGA_RegBatch empty;
    }
    EXPECT_TRUE(g_sequences.empty()) << "an empty batch sends nothing";
}

// The codes of each window operation, on both sides of each check: 1 for a
// bad record or one without its lock operations, 2 for a window not
// mapped (or without a base), 3 for a number past the window or a missing
// out-value; a refused access touches nothing.
TEST_F(FpgaRegTest, EachOperationsCodesOnBothSidesOfItsChecks) {
    struct Case {
        const char *name;
        void (*spoil)(RegParams_st &);
        u32 index;
        bool nullValue;
        u32 rc;
    } cases[] = {
        {"last register of a full window", [](RegParams_st &) {}, FPGA_REG_COUNT - 1, false, 0},
        {"first number past it", [](RegParams_st &) {}, FPGA_REG_COUNT, false, 3},
        {"last register of a short window", [](RegParams_st &r) { r.length = 10 * FPGA_REG_STRIDE; }, 9, false, 0},
        {"first past the short window", [](RegParams_st &r) { r.length = 10 * FPGA_REG_STRIDE; }, 10, false, 3},
        {"a window 4 bytes into its last cell", [](RegParams_st &r) { r.length = 9 * FPGA_REG_STRIDE + 4; }, 9, false,
         0},
        {"a window 3 bytes into its last cell", [](RegParams_st &r) { r.length = 9 * FPGA_REG_STRIDE + 3; }, 9, false,
         3},
        {"not mapped", [](RegParams_st &r) { r.mapped = 0; }, 5, false, 2},
        {"no base", [](RegParams_st &r) { r.base = nullptr; }, 5, false, 2},
        {"no lock", [](RegParams_st &r) { r.REG_Lock = nullptr; }, 5, false, 1},
        {"no unlock", [](RegParams_st &r) { r.REG_UnLock = nullptr; }, 5, false, 1},
    };
    for (const Case &c : cases) {
        BufferWindow w;
        c.spoil(w.rec);
        const u32 cell = c.index < FPGA_REG_COUNT ? c.index * 4 : 0;
        EXPECT_EQ(REG_Write(&w.rec, c.index, 0x1234), c.rc) << c.name;
        EXPECT_EQ(w.words[cell], c.rc == 0 ? 0x1234u : 0u) << c.name;
        w.words[cell] = 0x77;
        u32 v = 0xABCD;
        EXPECT_EQ(REG_Read(&w.rec, c.index, &v), c.rc) << c.name;
        EXPECT_EQ(v, c.rc == 0 ? 0x77u : 0xABCDu) << c.name;
        w.words[cell] = 0;
        const RegWrite_st one[] = {{c.index, 0x99}};
        EXPECT_EQ(REG_WriteSequence(&w.rec, one, 1), c.rc) << c.name;
        EXPECT_EQ(w.words[cell], c.rc == 0 ? 0x99u : 0u) << c.name;
    }
    BufferWindow w;
    EXPECT_EQ(REG_Read(&w.rec, 5, nullptr), 3u) << "no out-value";
    EXPECT_EQ(REG_Write(nullptr, 5, 1), 1u);
    EXPECT_EQ(REG_WriteSequence(nullptr, nullptr, 0), 1u);
    EXPECT_EQ(REG_WriteSequence(&w.rec, nullptr, 1), 1u);
    EXPECT_EQ(REG_WriteSequence(&w.rec, nullptr, 0), 1u);
    const RegWrite_st none[] = {{5, 1}};
    EXPECT_EQ(REG_WriteSequence(&w.rec, none, 0), 0u) << "an empty sequence";
    EXPECT_EQ(w.words[5 * 4], 0u);
    EXPECT_TRUE(FPGA_REG_CheckIndex("test", FPGA_REG_COUNT - 1));
    EXPECT_FALSE(FPGA_REG_CheckIndex("test", FPGA_REG_COUNT));
    RegParams_st bare{};
    EXPECT_EQ(REG_Map(nullptr), 1u);
    EXPECT_EQ(REG_Map(&bare), 1u) << "no lock set-up";
}

// The process's record without an operation: 1 and a log line each.
TEST_F(FpgaRegTest, AMissingWindowOperationIsCodeOne) {
    RegParams_st *reg = REG_GetRegParams();
    const RegParams_st saved = *reg;
    reg->REG_Read = nullptr;
    reg->REG_Write = nullptr;
    reg->REG_WriteSequence = nullptr;
    u32 v = 3;
    const RegWrite_st one[] = {{5, 1}};
    EXPECT_EQ(FPGA_REG_Read(5, &v), 1u);
    EXPECT_EQ(v, 3u);
    EXPECT_TRUE(Logged("REG_Read is not init"));
    EXPECT_EQ(FPGA_REG_Write(5, 1), 1u);
    EXPECT_TRUE(Logged("REG_Write is not init"));
    EXPECT_EQ(FPGA_REG_WriteSequence(one, 1), 1u);
    EXPECT_TRUE(Logged("REG_WriteSequence is not init"));
    reg->REG_Read = saved.REG_Read;
    reg->REG_Write = saved.REG_Write;
    reg->REG_WriteSequence = saved.REG_WriteSequence;
    EXPECT_EQ(FPGA_REG_Write(5, 1), 0u);
}

// The lock of any other record is set up by its init; the process's own
// record is set up once, so an init while another thread holds it does not
// free it under that thread.
TEST_F(FpgaRegTest, LockInitSetsUpOtherRecordsAndNeverResetsTheProcesssOwn) {
    RegParams_st rec{};
    std::memset(static_cast<void *>(&rec.lock), 0xFF, sizeof rec.lock);
    REG_Lock_Init(&rec);
    ASSERT_EQ(pthread_mutex_trylock(&rec.lock), 0);
    pthread_mutex_unlock(&rec.lock);
    REG_Lock_Init(nullptr);

    RegParams_st *own = REG_GetRegParams();
    REG_Lock_Init(own);
    own->REG_Lock(own);
    REG_Lock_Init(own);
    int other = -1;
    std::thread t([&] {
        other = pthread_mutex_trylock(&own->lock);
        if (other == 0) pthread_mutex_unlock(&own->lock);
    });
    t.join();
    own->REG_UnLock(own);
    EXPECT_NE(other, 0) << "still held by this thread";
}

}  // namespace
