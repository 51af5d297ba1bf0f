// AVL62X1 demodulator operations against the chip model: bring-up, the
// acquisition's registers, streams, figures, signal information, packet
// error rate, the tuner gate and the GPIO pins.
#include "drivers/avl62x1/avl62x1.h"
#include "drivers/avl62x1/avl62x1_ibsp.h"
#include "drivers/avl62x1/avl62x1_tuner.h"

#include "drivers/drivers_fixture.h"
#include "sim/i2c_avl62x1.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

constexpr u32 BUS = 1;  // frontends 2 and 3 of the free-to-air card

class Avl62x1DemodTest : public drivertest::DriverCard {
protected:
    Avl62x1DemodTest() : DriverCard(2) {}

    void SetUp() override
    {
        DriverCard::SetUp();
        AVL62X1_ResetChipObjects();
        AVL62X1_ResetTunerObjects();
        model_ = std::make_shared<SimI2cAvl62x1>();
        ASSERT_EQ(SimI2c_Attach(BUS, 0x14, model_), 0u);
        chip_ = AVL62X1_ChipObject(2);
        ASSERT_NE(chip_, nullptr);
        EXPECT_EQ(chip_->usI2CAddr, 0x14);
        EXPECT_EQ(AVL62X1_ChipObject(3)->usI2CAddr, 0x15);
    }
    void TearDown() override
    {
        AVL_IBSP_SetDelayHook(nullptr);
        AVL62X1_ResetChipObjects();
        DriverCard::TearDown();
    }

    void UseImage(const char *name)
    {
        std::ifstream in(std::string(FIXTURES_DIR) + "/" + name, std::ios::binary);
        image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        chip_->pPatchData = image_.data();
        chip_->uiPatchSize = static_cast<u32>(image_.size());
    }

    std::vector<u8> Ops(bool streamProcessor) const
    {
        std::vector<u8> out;
        for (const SimAvl62x1Op_st &op : model_->ops) {
            if (op.streamProcessor == streamProcessor) out.push_back(op.code);
        }
        return out;
    }

    std::shared_ptr<SimI2cAvl62x1> model_;
    Avl62x1ChipObject *chip_ = nullptr;
    Bytes image_;
};

TEST(Avl62x1Figures, StrengthAndQuality)
{
    const struct {
        u16 agc;
        u16 strength;
    } strengths[] = {{0, 103}, {5000, 103}, {5001, 101}, {14000, 88}, {63000, 18}, {65535, 18}};
    for (const auto &c : strengths) EXPECT_EQ(AVL62X1_StrengthOf(c.agc), c.strength) << c.agc;
    const struct {
        s16 snr;
        u16 quality;
    } qualities[] = {{-50, 500}, {0, 500}, {1, 1}, {2799, 2799}, {2800, 3400}};
    for (const auto &c : qualities) EXPECT_EQ(AVL62X1_QualityOf(c.snr), c.quality) << c.snr;
}

TEST_F(Avl62x1DemodTest, BringUpBootsTheChipAndSetsTheReceiverUp)
{
    UseImage("avl62x1_patch_ok.bin");
    ASSERT_EQ(AVL62X1_Initialize(2, chip_), 0u);
    EXPECT_TRUE(model_->Running());
    EXPECT_EQ(chip_->uiClockB, SIM_AVL62X1_CLOCK_B);
    EXPECT_EQ(model_->Byte(0x205), 1);
    EXPECT_EQ(model_->Word32(0x848), 100000000u);
    EXPECT_EQ(model_->Byte(0x82E), 1) << "tuner polarity";
    EXPECT_EQ(model_->Word32(0x11801C), 6u) << "tuner gate closed";
    EXPECT_EQ(model_->Byte(0xA0020C), 2) << "MPEG mode";
    EXPECT_EQ(model_->Byte(0xA0020B), 0);
    EXPECT_EQ(model_->Byte(0xA00237), 3);
    EXPECT_EQ(model_->Byte(0xA00235), 1);
    EXPECT_EQ(model_->Byte(0xA0020A), 1);
    EXPECT_EQ(model_->Byte(0xA00236), 3);
    EXPECT_EQ(model_->Word32(0xB08420), 0u) << "TS output driven";
    EXPECT_EQ((model_->Byte(0x866) << 8) | model_->Byte(0x867), 1985);
    EXPECT_EQ(chip_->uiMpeg20B, 0u);
}

TEST_F(Avl62x1DemodTest, AChipThatNeverGetsReadyGivesUpAfterAHundredWaits)
{
    static u32 s_waits;
    s_waits = 0;
    AVL_IBSP_SetDelayHook([](u32 ms) { s_waits += ms == 50 ? 1 : 0; });
    UseImage("avl62x1_patch_bad_variable.bin");
    const u32 rc = AVL62X1_Initialize(2, chip_);
    EXPECT_EQ(rc & 1, 1u);
    EXPECT_EQ(s_waits, 100u);
    EXPECT_EQ(model_->Word32(0x11801C), 0u) << "nothing after the readiness wait";
}

TEST_F(Avl62x1DemodTest, AcquisitionWritesTheCarrierAndTheStream)
{
    Avl62x1Carrier carrier{};
    carrier.uiSymbolRate = 27500000;
    carrier.iFrequencyOffsetHz = -2000;
    ASSERT_EQ(AVL62X1_LockTP(2, &carrier, nullptr, false, chip_), 0u);
    EXPECT_EQ(Ops(false), (std::vector<u8>{3, 2}));
    EXPECT_EQ(model_->Word32(0x804), 27500000u);
    EXPECT_EQ(model_->Word32(0x830), static_cast<u32>(-2000));
    EXPECT_EQ(model_->Byte(0x851), 0);
    EXPECT_EQ(model_->Byte(0x852), 1);
    EXPECT_EQ(model_->Byte(0xA00605), 0xFF) << "no stream";
    EXPECT_EQ(model_->Byte(0xA0060A), 0);

    const Avl62x1Stream stream{0, 2, 5, 1, 0x1234};
    ASSERT_EQ(AVL62X1_LockTP(2, &carrier, &stream, true, chip_), 0u);
    EXPECT_EQ(model_->Byte(0x851), 1);
    EXPECT_EQ(model_->Byte(0xA00605), 2);
    EXPECT_EQ(model_->Byte(0xA0060A), 5);
    EXPECT_EQ(model_->Byte(0xA00606), 1);
    EXPECT_EQ((model_->Byte(0xA0061A) << 8) | model_->Byte(0xA0061B), 0x1234);

    u32 locked = 9;
    ASSERT_EQ(AVL62X1_GetLockStatus(2, &locked, chip_), 0u);
    EXPECT_EQ(locked, 0u);
    model_->memory[0x408] = 3;
    ASSERT_EQ(AVL62X1_GetLockStatus(2, &locked, chip_), 0u);
    EXPECT_EQ(locked, 1u);
    SimI2c_SetFault(BUS, 0x14, SIM_I2C_FAULT_NACK);
    EXPECT_NE(AVL62X1_GetLockStatus(2, &locked, chip_), 0u);
    EXPECT_EQ(locked, 0u) << "a failed read is not a lock";
}

TEST_F(Avl62x1DemodTest, StreamListAndSwitch)
{
    model_->memory[0xA00452] = 3;
    model_->SetWord32(0xA00454, 0x250000);
    model_->SetWord32(0xA0045C, 0x260000);
    model_->SetWord32(0x250000, 0x00020005);  // carrier 0, type 2, ISI 5
    model_->SetWord32(0x250004, 0x00070009);  // a T2-MI stream
    model_->SetWord32(0x250008, 0x0002000C);
    model_->SetWord32(0x260004, 0x01FF0000);  // its PID at the same index
    Avl62x1Stream streams[2] = {};
    ASSERT_EQ(AVL62X1_GetStreamList(2, streams, 2, chip_), 0u);
    EXPECT_EQ(streams[0].eStreamType, 2u);
    EXPECT_EQ(streams[0].ucISI, 5);
    EXPECT_EQ(streams[0].usT2MIPID, 0);
    EXPECT_EQ(streams[1].eStreamType, 7u);
    EXPECT_EQ(streams[1].ucISI, 9);
    EXPECT_EQ(streams[1].ucPLPId, 0);
    EXPECT_EQ(streams[1].usT2MIPID, 0x01FF);
    u8 count = 0;
    ASSERT_EQ(AVL62X1_GetStreamNumber(2, &count, chip_), 0u);
    EXPECT_EQ(count, 3);

    // No switch possible: 1 and the chip untouched.
    model_->memory[0x408] = 1;
    SimI2c_ClearJournal();
    EXPECT_EQ(AVL62X1_SwitchStream(2, &streams[0], chip_), 1u);
    EXPECT_EQ(SimI2c_Journal(BUS).size(), 2u) << "only the read of 0x40A";
    EXPECT_EQ(model_->Byte(0x408), 1);
    model_->memory[0x40A] = 1;
    SimI2c_ClearJournal();
    ASSERT_EQ(AVL62X1_SwitchStream(2, &streams[0], chip_), 0u);
    EXPECT_EQ(Ops(true), (std::vector<u8>{3, 2}));
    EXPECT_EQ(model_->Byte(0xA0060A), 5);
    bool cleared = false;
    for (const SimI2cJournal_st &e : SimI2c_Journal(BUS)) {
        cleared = cleared || e.bytes == Bytes{0x00, 0x04, 0x08, 0x00};
    }
    EXPECT_TRUE(cleared) << "the lock flag is cleared before the start";
    EXPECT_EQ(model_->Byte(0x408), 1) << "the model locks on the listed stream";
}

TEST_F(Avl62x1DemodTest, SignalInformationOfBothStandards)
{
    model_->SetWord32(0x45C, 1500);
    model_->SetWord32(0x460, static_cast<u32>(-500));
    model_->SetWord32(0x41C, 27500000);
    model_->memory[0x40C] = 2;
    Avl62x1Carrier c{};
    ASSERT_EQ(AVL62X1_GetSignalInfo(2, &c, chip_), 0u);
    EXPECT_EQ(c.iFrequencyOffsetHz, 1000);
    EXPECT_EQ(c.uiSymbolRate, 27500000u);
    EXPECT_EQ(c.eStandard, 0u);
    EXPECT_EQ(c.eModulation, 2u);
    EXPECT_EQ(c.eCodeRate, 2u);
    EXPECT_EQ(c.eSisMis, 1u);

    model_->memory[0x40F] = 1;
    model_->memory[0x448] = 1;
    model_->memory[0x449] = 0;
    model_->memory[0x44A] = 3;
    model_->memory[0x44B] = 8;
    model_->memory[0x40E] = 1;
    model_->memory[0x40D] = 44;
    model_->memory[0x438] = 2;
    model_->SetWord32(0x430, 0x800000);
    model_->memory[0xA00458] = 0;
    c = {};
    ASSERT_EQ(AVL62X1_GetSignalInfo(2, &c, chip_), 0u);
    EXPECT_EQ(c.eStandard, 1u);
    EXPECT_EQ(c.ePilot, 1u);
    EXPECT_EQ(c.eModulation, 3u);
    EXPECT_EQ(c.eCodeRate, 8u);
    EXPECT_EQ(c.uiCcm, 1u);
    EXPECT_EQ(c.ucPLSCode, 44);
    EXPECT_EQ(c.eRollOff, 2u);
    EXPECT_EQ(c.uiPLSSetting, 0x800000u);
    EXPECT_EQ(c.eSisMis, 0u);
}

TEST_F(Avl62x1DemodTest, PacketErrorRate)
{
    u32 per = 0;
    EXPECT_NE(AVL62X1_GetPER(2, &per, chip_), 0u);
    EXPECT_EQ(per, 1000000000u) << "not locked: a rate of 1";
    EXPECT_EQ(AVL62X1_ErrorStatsOf(2)->usPERNotLocked, 1);

    model_->memory[0x408] = 1;
    ASSERT_EQ(AVL62X1_GetPER(2, &per, chip_), 0u);
    EXPECT_EQ(per, 0u) << "no packets counted";
    model_->SetWord32(0x174060, 10);
    model_->SetWord32(0x174064, 1000000);
    ASSERT_EQ(AVL62X1_GetPER(2, &per, chip_), 0u);
    EXPECT_EQ(per, 10000u);
    EXPECT_EQ(AVL62X1_ErrorStatsOf(3)->uiPER, 0u) << "each frontend has its own counters";

    // Beyond 2^30 packets the counters are latched and accumulated.
    model_->SetWord32(0x174060, 3);
    model_->SetWord32(0x174064, 0x40000001);
    ASSERT_EQ(AVL62X1_GetPER(2, &per, chip_), 0u);
    EXPECT_EQ(AVL62X1_ErrorStatsOf(2)->swPERAccPackets.uiLowWord, 0x40000001u);
    EXPECT_EQ(per, static_cast<u32>(3ull * 1000000000ull / 0x40000001ull));

    ASSERT_EQ(AVL62X1_ResetPER(2, chip_), 0u);
    EXPECT_EQ(AVL62X1_ErrorStatsOf(2)->swPERAccPackets.uiLowWord, 0u);
    EXPECT_EQ(model_->Word32(0x174054) & 0x9, 0x8u) << "bit 3 stays set, the latch released";
}

TEST_F(Avl62x1DemodTest, GateAndPins)
{
    SimI2c_ClearJournal();
    ASSERT_EQ(AVL62X1_OpenTunerI2C(2, chip_), 0u);
    EXPECT_EQ(model_->Word32(0x11801C), 7u);
    EXPECT_EQ(SimI2c_Journal(BUS).size(), 3u) << "written three times";
    ASSERT_EQ(AVL62X1_CloseTunerI2C(2, chip_), 0u);
    EXPECT_EQ(model_->Word32(0x11801C), 6u);

    const u32 pinRegs[5] = {0x120014, 0x120018, 0x120010, 0x12000C, 0x120008};
    for (u8 pin = 0; pin < 5; ++pin) {
        ASSERT_EQ(AVL62X1_SetGPIOVal(2, pin, 1, chip_), 0u);
        EXPECT_EQ(model_->Word32(pinRegs[pin]), 1u) << static_cast<int>(pin);
        ASSERT_EQ(AVL62X1_SetGPIODir(2, pin, 1, chip_), 0u);
        EXPECT_EQ(model_->Word32(pinRegs[pin]), 2u);
    }
    SimI2c_ClearJournal();
    EXPECT_EQ(AVL62X1_SetGPIOVal(2, 3, 3, chip_), 1u);
    EXPECT_EQ(AVL62X1_SetGPIOVal(2, 5, 0, chip_), 1u);
    EXPECT_EQ(AVL62X1_SetGPIODir(2, 0, 2, chip_), 1u);
    EXPECT_TRUE(SimI2c_Journal(BUS).empty());
    model_->SetWord32(0x12004C, 1);
    u8 level = 0;
    ASSERT_EQ(AVL62X1_GetGPIOVal(2, 3, &level, chip_), 0u);
    EXPECT_EQ(level, 1);

    ASSERT_EQ(AVL62X1_SetCarrierSearchRange(2, 10000000, chip_), 0u);
    EXPECT_EQ(model_->Word32(0x878), 10000000u);
    ASSERT_EQ(AVL62X1_Enable_T2MIRawMode(2, chip_), 0u);
    EXPECT_EQ(model_->Byte(0xA00604), 1);
}

}  // namespace
