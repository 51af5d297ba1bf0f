// AVL62X1 chip internals against the chip model: transfer framing and
// splits, the arithmetic, the operation registers, and the firmware patch
// loader on the synthetic images of tests/fixtures (well-formed and not).
#include "drivers/avl62x1/avl62x1_chip.h"

#include "core/timer.h"
#include "drivers/avl62x1/avl62x1_tuner.h"

#include "drivers/drivers_fixture.h"
#include "sim/i2c_avl62x1.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

constexpr u16 CHIP = 0x14;
constexpr u32 BUS = 0;  // frontend 0 of the free-to-air card

Bytes Fixture(const std::string &name)
{
    std::ifstream in(std::string(FIXTURES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Avl62x1ChipTest : public drivertest::DriverCard {
protected:
    Avl62x1ChipTest() : DriverCard(2) {}

    void SetUp() override
    {
        DriverCard::SetUp();
        model_ = std::make_shared<SimI2cAvl62x1>();
        ASSERT_EQ(SimI2c_Attach(BUS, CHIP, model_), 0u);
        chip_ = Avl62x1ChipObject{};
        chip_.usI2CAddr = CHIP;
        chip_.uiClockA = 0x12345678;
        chip_.uiSetting205 = 3;
    }

    void Use(const Bytes &image)
    {
        image_ = image;
        chip_.pPatchData = image_.data();
        chip_.uiPatchSize = static_cast<u32>(image_.size());
    }

    // Sizes of the bus transfers, in order.
    static std::vector<size_t> Sizes()
    {
        std::vector<size_t> out;
        for (const SimI2cJournal_st &e : SimI2c_Journal(BUS)) out.push_back(e.bytes.size());
        return out;
    }

    Bytes Memory(u32 addr, u32 n) const
    {
        Bytes out;
        for (u32 i = 0; i < n; ++i) out.push_back(model_->Byte(addr + i));
        return out;
    }

    std::vector<u8> RxOps() const
    {
        std::vector<u8> out;
        for (const SimAvl62x1Op_st &op : model_->ops) {
            if (!op.streamProcessor) out.push_back(op.code);
        }
        return out;
    }

    std::shared_ptr<SimI2cAvl62x1> model_;
    Avl62x1ChipObject chip_{};
    Bytes image_;
};

TEST_F(Avl62x1ChipTest, WritesAndReadsAreCutToTheChipsLimits)
{
    const struct {
        u32 n;
        std::vector<size_t> sizes;
    } writes[] = {
        {63, {63}},     // 60 data bytes: one transfer
        {64, {63, 4}},  // 61: 60 at A, then 1 at A + 60
        {124, {63, 63, 4}},
        {3, {3}},       // the address alone
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(w.n);
        Bytes buffer(w.n);
        buffer[0] = 0x30;
        buffer[1] = 0x00;
        buffer[2] = 0x00;
        std::iota(buffer.begin() + 3, buffer.end(), u8{1});
        const Bytes before = buffer;
        SimI2c_ClearJournal();
        ASSERT_EQ(II2C_Write_AVL62X1(0, CHIP, buffer.data(), w.n), 0u);
        EXPECT_EQ(Sizes(), w.sizes);
        EXPECT_EQ(buffer, before) << "the caller's buffer is put back";
        EXPECT_EQ(Memory(0x300000, w.n - 3), Bytes(before.begin() + 3, before.end()));
    }
    SimI2c_ClearJournal();
    Bytes two = {0x30, 0x00};
    EXPECT_EQ(II2C_Write_AVL62X1(0, CHIP, two.data(), 2), 1u);
    EXPECT_TRUE(SimI2c_Journal(BUS).empty());

    // The second transfer of a 64-byte write names A + 60.
    Bytes buffer(64, 0xEE);
    buffer[0] = 0x30;
    buffer[1] = 0x10;
    buffer[2] = 0x00;
    ASSERT_EQ(II2C_Write_AVL62X1(0, CHIP, buffer.data(), 64), 0u);
    EXPECT_EQ(SimI2c_Journal(BUS)[1].bytes, (Bytes{0x30, 0x10, 0x3C, 0xEE}));

    const struct {
        u32 n;
        std::vector<size_t> sizes;
    } reads[] = {{64, {3, 64}}, {65, {3, 64, 1}}, {129, {3, 64, 64, 1}}, {1, {3, 1}}};
    for (const auto &r : reads) {
        SCOPED_TRACE(r.n);
        SimI2c_ClearJournal();
        Bytes out(r.n);
        ASSERT_EQ(II2C_Read_AVL62X1(0, CHIP, 0x300000, out.data(), r.n), 0u);
        EXPECT_EQ(Sizes(), r.sizes);
        EXPECT_EQ(out, Memory(0x300000, r.n)) << "each read continues at the next address";
    }
}

TEST_F(Avl62x1ChipTest, WordsAreBigEndianAndAFailedReadLeavesTheOutput)
{
    ASSERT_EQ(II2C_Write32_AVL62X1(0, CHIP, 0x123456, 0xA1B2C3D4), 0u);
    EXPECT_EQ(Memory(0x123456, 4), (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
    EXPECT_EQ(SimI2c_Journal(BUS).back().bytes, (Bytes{0x12, 0x34, 0x56, 0xA1, 0xB2, 0xC3, 0xD4}));
    ASSERT_EQ(II2C_Write16_AVL62X1(0, CHIP, 0x200010, 0xBEEF), 0u);
    ASSERT_EQ(II2C_Write8_AVL62X1(0, CHIP, 0x200020, 0x5A), 0u);
    u32 w = 0;
    u16 h = 0;
    u8 b = 0;
    ASSERT_EQ(II2C_Read32_AVL62X1(0, CHIP, 0x123456, &w), 0u);
    ASSERT_EQ(II2C_Read16_AVL62X1(0, CHIP, 0x200010, &h), 0u);
    ASSERT_EQ(II2C_Read8_AVL62X1(0, CHIP, 0x200020, &b), 0u);
    EXPECT_EQ(w, 0xA1B2C3D4u);
    EXPECT_EQ(h, 0xBEEF);
    EXPECT_EQ(b, 0x5A);

    SimI2c_SetFault(BUS, CHIP, SIM_I2C_FAULT_NACK);
    w = 7;
    EXPECT_EQ(II2C_Read32_AVL62X1(0, CHIP, 0x123456, &w), 2u);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(II2C_Write8_AVL62X1(0, CHIP, 0x200020, 1), 2u);
    SimI2c_SetFault(BUS, CHIP, SIM_I2C_FAULT_SHORT_READ, 2);
    EXPECT_EQ(II2C_Read32_AVL62X1(0, CHIP, 0x123456, &w), 2u);
    EXPECT_EQ(w, 7u);
}

TEST(Avl62x1Arithmetic, SequenceDivisionAndLimits)
{
    const struct {
        u32 n;
        u32 state;
    } lfsr[] = {{0, 1}, {1, 0x20000}, {2, 0x10000}, {7, 0x800}};
    for (const auto &c : lfsr) {
        EXPECT_EQ(Convert_NToXLFSR_AVL62X1(1, c.n), c.state) << c.n;
    }
    EXPECT_EQ(Convert_NToXLFSR_AVL62X1(1 | (1u << 18), 0), 1u) << "bit 18 of the state is cleared first";

    const struct {
        Avl62x1Uint64 y;
        Avl62x1Uint64 x;
        u32 q;
    } divisions[] = {
        {{0, 0}, {0, 100}, 0},
        {{0, 1}, {1, 0}, 0},  // 2^32 does not fit
        {{0, 1000000}, {2, 1410065408}, 10000},
        {{0, 3}, {0, 10}, 3},
        {{1, 0}, {3, 5}, 3},
    };
    for (const auto &d : divisions) {
        EXPECT_EQ(Divide64_AVL62X1(d.y, d.x), d.q) << d.x.uiHighWord << ":" << d.x.uiLowWord;
    }
    Avl62x1Uint64 v{0, 0xFFFFFFFF};
    Add32To64_AVL62X1(&v, 1);
    EXPECT_EQ(v.uiHighWord, 1u);
    EXPECT_EQ(v.uiLowWord, 0u);
    AddScaled32To64_AVL62X1(&v, 0x10000);
    EXPECT_EQ(v.uiHighWord, 2u);
    Multiply32_AVL62X1(&v, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(v.uiHighWord, 0xFFFFFFFEu);
    EXPECT_EQ(v.uiLowWord, 1u);
    Avl62x1Uint64 s{1, 0};
    Subtract64_AVL62X1(&s, {0, 1});
    EXPECT_EQ(s.uiHighWord, 0u);
    EXPECT_EQ(s.uiLowWord, 0xFFFFFFFFu);
    EXPECT_EQ(GreaterThanOrEqual64_AVL62X1({1, 0}, {0, 0xFFFFFFFF}), 1u);
    EXPECT_EQ(GreaterThanOrEqual64_AVL62X1({0, 5}, {0, 6}), 0u);
    EXPECT_EQ(Min32_AVL62X1(3, 9), 3u);
    EXPECT_EQ(Max32_AVL62X1(3, 9), 9u);

    EXPECT_EQ(AVL62X1_AgcLimit(3200, -1), 1985);
    EXPECT_EQ(AVL62X1_AgcLimit(100, -1), 63550);
    EXPECT_EQ(AVL62X1_AgcLimit(3300, -1), 0);
    EXPECT_EQ(AVL62X1_AgcLimit(3300, 1), 0xFFFF) << "65,536 is held to 16 bits";
    EXPECT_EQ(AVL62X1_AgcLimit(5000, 1), 0xFFFF) << "limited to 3,300 mV first";
}

TEST_F(Avl62x1ChipTest, ReceiverSettingsReachTheirRegisters)
{
    ASSERT_EQ(IRx_ConfigPLS_AVL62X1(0, 1, &chip_), 0u);
    EXPECT_EQ(model_->Word32(0x85C), 0x60000u);
    ASSERT_EQ(IRx_ConfigPLS_AVL62X1(0, 0, &chip_), 0u);
    EXPECT_EQ(model_->Word32(0x85C), 0x40001u);
    ASSERT_EQ(IRx_SetPLSAutoDetect_AVL62X1(0, &chip_), 0u);
    EXPECT_EQ(model_->Word32(0x85C), 0x800000u);

    // The RDA5815M has no AGC slope or gain-voltage operations.
    ASSERT_EQ(IRx_DriveAGC_AVL62X1(0, 0, &chip_, AVL62X1_TunerObject(0)), 0u);
    EXPECT_EQ(model_->Byte(0x80F), 1);
    EXPECT_EQ(Memory(0x866, 2), (Bytes{0x07, 0xC1}));  // 1,985
    EXPECT_EQ(Memory(0x864, 2), (Bytes{0xF8, 0x3E}));  // 63,550
    EXPECT_EQ(model_->Word32(0x160900) & 2, 2u);
    EXPECT_EQ(model_->Word32(0x120000), 6u);
    EXPECT_EQ(model_->Word32(0x120010), 6u);
    ASSERT_EQ(IRx_DriveAGC_AVL62X1(0, 1, &chip_, nullptr), 0u);
    EXPECT_EQ(model_->Word32(0x160900) & 2, 0u);
    EXPECT_EQ(model_->Word32(0x120000), 2u);
    EXPECT_EQ(IRx_DriveAGC_AVL62X1(0, 5, &chip_, nullptr), 1u);

    chip_.uiClockB = SIM_AVL62X1_CLOCK_B;
    model_->SetWord32(0x118004, 0xF1);
    ASSERT_EQ(IBase_Initialize_TunerI2C_AVL62X1(0, &chip_), 0u);
    EXPECT_EQ(model_->Word32(0x118000), 0u);
    EXPECT_EQ(model_->Word32(0x118004), 0xF0u);
    EXPECT_EQ(model_->Word32(0x11801C), 6u) << "gate closed";
    EXPECT_EQ(model_->Word32(0x118018), 47u) << "270,000 kHz x 42 / 240,000";
    EXPECT_EQ(model_->Word32(0x120018), 7u);
    EXPECT_EQ(model_->Word32(0x120014), 8u);

    ASSERT_EQ(IRx_Initialize_AVL62X1(0, &chip_), 0u);
    EXPECT_EQ(model_->Byte(0x82D), 0);
    EXPECT_EQ(model_->Byte(0x82F), 1);
    model_->SetWord32(0x45C, 1000);
    model_->SetWord32(0x460, static_cast<u32>(-300));
    model_->SetWord32(0x830, 50);
    s32 offset = 0;
    ASSERT_EQ(IRx_GetCarrierFreqOffset_AVL62X1(0, &offset, &chip_), 0u);
    EXPECT_EQ(offset, 750);
}

TEST_F(Avl62x1ChipTest, OperationRegisterCarriesOneCommandAtATime)
{
    ASSERT_EQ(IBase_SendRxOP_AVL62X1(0, 2, &chip_), 0u);
    ASSERT_EQ(IBase_SendSPOP_AVL62X1(0, 3, &chip_), 0u);
    ASSERT_EQ(model_->ops.size(), 2u);
    EXPECT_FALSE(model_->ops[0].streamProcessor);
    EXPECT_EQ(model_->ops[0].code, 2);
    EXPECT_TRUE(model_->ops[1].streamProcessor);
    bool sawCommand = false;
    for (const SimI2cJournal_st &e : SimI2c_Journal(BUS)) {
        sawCommand = sawCommand || e.bytes == Bytes{0x00, 0x02, 0x00, 0x00, 0x02};
    }
    EXPECT_TRUE(sawCommand) << "{0, code} at 0x200";

    // Busy before the command: 51 waits, then 2, and the command is not written.
    model_->opsBusy = true;
    model_->memory[0x201] = 9;
    model_->ops.clear();
    SimI2c_ClearJournal();
    EXPECT_EQ(IBase_SendRxOP_AVL62X1(0, 2, &chip_), 2u);
    EXPECT_TRUE(model_->ops.empty());
    EXPECT_EQ(SimI2c_Journal(BUS).size(), 104u) << "52 tests, each an address write and a read";
    EXPECT_EQ(IBase_GetRxOPStatus_AVL62X1(0, &chip_), 2u);
}

TEST_F(Avl62x1ChipTest, PatchScriptRunsEveryCommandAndTheChipGetsReady)
{
    Use(Fixture("avl62x1_patch_ok.bin"));
    ASSERT_EQ(IBase_DownloadPatch_AVL62X1(0, &chip_), 0u);
    EXPECT_EQ(model_->Word32(0x300000), 0xCAFEF00Du) << "condition true: written";
    EXPECT_EQ(model_->Word32(0x300010), 0u) << "condition false: skipped";
    EXPECT_EQ(model_->Word32(0x300020), 0u) << "after command 11 nothing runs";
    EXPECT_EQ(Memory(SIM_AVL62X1_SIGNATURE_ADDR, 8), Bytes(SIM_AVL62X1_SIGNATURE.begin(), SIM_AVL62X1_SIGNATURE.end()));
    EXPECT_EQ(Memory(0x310000, 3), (Bytes{1, 2, 3}));
    Bytes blockB(61);
    for (u32 i = 0; i < 61; ++i) blockB[i] = static_cast<u8>(0x40 + i);
    EXPECT_EQ(Memory(0x310100, 61), blockB);
    Bytes inline3(12);
    std::iota(inline3.begin(), inline3.end(), u8{0x10});
    EXPECT_EQ(Memory(0x320000, 12), inline3);
    Bytes inline9(12);
    std::iota(inline9.begin(), inline9.end(), u8{0x20});
    EXPECT_EQ(Memory(0x330000, 12), inline9);
    EXPECT_EQ(model_->Word32(0x110050), 0x330000u) << "code-load address of command 9";
    EXPECT_EQ(model_->Word32(0x110840), 0u) << "held, then released";
    EXPECT_EQ(model_->Word32(0x2A0000), 0x33u) << "M: command 0's P1 last";
    EXPECT_EQ(model_->Word32(0x2A000C), 0xCu) << "K 0 wrote P3";
    EXPECT_EQ(model_->Word32(0x258), 0x2A0000u);
    EXPECT_EQ(RxOps(), (std::vector<u8>{21, 24, 24, 22, 23}));
    EXPECT_EQ(chip_.uiPatchVariables[1], 5u);
    EXPECT_EQ(chip_.uiPatchVariables[2], 1u) << "the condition's accumulator stored";
    EXPECT_EQ(chip_.uiPatchVariables[3], 1u) << "M + 8 matched E";
    EXPECT_EQ(chip_.uiPatchVariables[4], 1u) << "no failure so far";
    EXPECT_EQ(chip_.uiPatchVariables[5], 0xCAFEF00Du);

    EXPECT_EQ(IBase_CheckChipReady_AVL62X1(0, &chip_), 1u) << "the firmware runs only after operation 1";
    ASSERT_EQ(IBase_Initialize_AVL62X1(0, &chip_), 0u);
    EXPECT_EQ(model_->Byte(0x205), 3);
    EXPECT_EQ(chip_.uiClockB, SIM_AVL62X1_CLOCK_B);
    EXPECT_EQ(chip_.uiClockC, SIM_AVL62X1_CLOCK_C);
    EXPECT_EQ(chip_.uiClockA, 0x12345678u) << "written, then read back";
    EXPECT_EQ(IBase_CheckChipReady_AVL62X1(0, &chip_), 0u);
}

TEST_F(Avl62x1ChipTest, MalformedImagesStopWithoutReachingOutsideTheImage)
{
    const struct {
        const char *file;
        bool writesNothing;
    } images[] = {
        {"avl62x1_patch_bad_lengths.bin", true},
        {"avl62x1_patch_bad_variable.bin", false},
        {"avl62x1_patch_bad_trailer_variable.bin", true},
        {"avl62x1_patch_zero_skip.bin", true},
        {"avl62x1_patch_zero_trailer.bin", true},
        {"avl62x1_patch_bad_operation.bin", true},
        {"avl62x1_patch_past_image.bin", true},
        {"avl62x1_patch_long_block.bin", true},
        {"avl62x1_patch_skip_past_script.bin", false},
        {"avl62x1_patch_truncated.bin", true},
    };
    for (const auto &c : images) {
        SCOPED_TRACE(c.file);
        // Exactly the image's bytes, so a read beyond it is caught.
        Use(Fixture(c.file));
        ASSERT_FALSE(image_.empty());
        chip_.uiPatchVariables.fill(0);
        SimI2c_ClearJournal();
        EXPECT_NE(IBase_DownloadPatch_AVL62X1(0, &chip_), 0u);
        EXPECT_EQ(SimI2c_Journal(BUS).empty(), c.writesNothing);
    }
    // Shorter than a header, and no image.
    Use(Bytes(20, 0));
    EXPECT_EQ(IBase_DownloadPatch_AVL62X1(0, &chip_), 1u);
    chip_.pPatchData = nullptr;
    EXPECT_EQ(IBase_DownloadPatch_AVL62X1(0, &chip_), 1u);
}

// A patch image of a script: header (M, T, no further words, S), the
// script, then zero words up to the given length.
Bytes PatchOf(const std::vector<u32> &script, u32 totalWords = 0)
{
    std::vector<u32> words = {0, 0, 0, 0x2A0000, static_cast<u32>(7 + script.size()), 0,
                              static_cast<u32>(script.size())};
    words.insert(words.end(), script.begin(), script.end());
    words.resize(std::max<size_t>(words.size(), totalWords), 0);
    Bytes image;
    for (u32 w : words) {
        for (int sh = 24; sh >= 0; sh -= 8) image.push_back(static_cast<u8>(w >> sh));
    }
    return image;
}

TEST_F(Avl62x1ChipTest, TheComplementModifierInvertsEveryBitOfTheOperand)
{
    constexpr u32 kConst = 0x20000;
    const auto term = [](u32 op, u32 modifier, u32 kind) { return op | modifier << 8 | kind; };
    struct Case {
        u32 mask;
        u32 acc;  // 0x12345678 AND NOT mask
    };
    for (const Case c : {Case{0x0000FF00, 0x12340078}, Case{0x0F0F0F0F, 0x10305070}, Case{0xFFFFFFFF, 0}}) {
        SCOPED_TRACE(c.mask);
        // A := 0x12345678; A := A AND ~mask; variable 1 := A; then, when A is
        // not 0, command 10 sets variable 2 to 7.
        Use(PatchOf({12, 3, term(0, 0, kConst), 0x12345678, term(3, 2, kConst), c.mask, term(6, 0, 0), 1,
                     10, 7, 1, 2}));
        chip_.uiPatchVariables.fill(0);
        ASSERT_EQ(IBase_DownloadPatch_AVL62X1(0, &chip_), 0u);
        EXPECT_EQ(chip_.uiPatchVariables[1], c.acc);
        EXPECT_EQ(chip_.uiPatchVariables[2], c.acc != 0 ? 7u : 0u);
    }
}

TEST_F(Avl62x1ChipTest, TwoEndlessPollsStopAtTheDownloadDeadline)
{
    // Two command-12 records reading a value that never comes 65,535 times
    // each, then a command-7 write; 668 bytes.
    std::vector<u32> script = {
        8, 0, 12, 4, 0x300000, 0x1234, 65535, 0,
        8, 0, 12, 4, 0x300004, 0x1234, 65535, 0,
        7, 0, 7, 4, 0x300100, 0xAB, 0,
    };
    Bytes image = PatchOf(script, 167);
    ASSERT_EQ(image.size(), 668u);
    Use(image);
    Timer_SetTestClock(true);
    EXPECT_EQ(IBase_DownloadPatch_AVL62X1(0, &chip_), 1u) << "the loader's failure";
    const u64 waited = Timer_TestClockUs();
    Timer_SetTestClock(false);
    EXPECT_GE(waited, 20000000u);
    EXPECT_LE(waited, 20010000u);
    EXPECT_EQ(model_->Word32(0x300100), 0u) << "the load stopped at the deadline";
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:0]patch download stopped after 20000 ms"), 1);

    // Polls that end within it leave the load whole.
    script[6] = 1000;
    script[14] = 999;
    Use(PatchOf(script, 167));
    Timer_SetTestClock(true);
    EXPECT_EQ(IBase_DownloadPatch_AVL62X1(0, &chip_), 0u);
    EXPECT_EQ(Timer_TestClockUs(), 19990000u);
    Timer_SetTestClock(false);
    EXPECT_EQ(model_->Word32(0x300100), 0xABu);
}

TEST_F(Avl62x1ChipTest, ABadlyLoadedChipNeverGetsReady)
{
    // The script stops after holding the processor.
    Use(Fixture("avl62x1_patch_bad_variable.bin"));
    EXPECT_NE(IBase_Initialize_AVL62X1(0, &chip_), 0u);
    EXPECT_EQ(IBase_CheckChipReady_AVL62X1(0, &chip_), 1u);

    // A code loader that never becomes ready ends the load at command 9.
    model_ = std::make_shared<SimI2cAvl62x1>();
    model_->SetWord32(0x110048, 0);
    SimI2c_Attach(BUS, CHIP, model_);
    Use(Fixture("avl62x1_patch_ok.bin"));
    EXPECT_EQ(IBase_DownloadPatch_AVL62X1(0, &chip_), 1u);
    EXPECT_EQ(model_->Word32(0x110050), 0u) << "the code-load address was never written";
    EXPECT_EQ(model_->Word32(0x110840), 1u) << "still held";
}

}  // namespace
