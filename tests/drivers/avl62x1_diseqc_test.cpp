// AVL62X1 DiSEqC block against the chip model: set-up registers, messages
// in the FIFO, the continuous tone around a message, and refusals.
#include "drivers/avl62x1/avl62x1_diseqc.h"

#include "drivers/avl62x1/avl62x1_ibsp.h"
#include "drivers/drivers_fixture.h"
#include "sim/i2c_avl62x1.h"

#include <vector>

namespace {

using Bytes = std::vector<u8>;

// The model has to sit where the driver will look: frontend index 1, passed to each driver call
// here, is routed to bus 0, and 0x15 is copied into the chip object. Changing one of the three
// alone leaves the driver talking to an address that does not answer.
constexpr u16 CHIP = 0x15;
constexpr u32 BUS = 0;  // frontend 1 of the free-to-air card

class Avl62x1DiseqcTest : public drivertest::DriverCard {
protected:
    Avl62x1DiseqcTest() : DriverCard(2) {}

    void SetUp() override
    {
        DriverCard::SetUp();
        model_ = std::make_shared<SimI2cAvl62x1>();
        ASSERT_EQ(SimI2c_Attach(BUS, CHIP, model_), 0u);
        // A fresh object starts outside the initialised state, which the refusal test relies on.
        // The clock is filled in by hand because the set-up copies it to register 0x16C02C.
        chip_ = Avl62x1ChipObject{};
        chip_.usI2CAddr = CHIP;
        chip_.uiClockB = SIM_AVL62X1_CLOCK_B;
    }

    // Brings the block to AVL62X1_DOS_INIT and then empties the journal, so that a test counts
    // just the transfers made after the set-up. The ASSERTs return from this helper alone; the
    // calling test carries on.
    void SetUpBlock()
    {
        const Avl62x1DiseqcSetting setting = {22, 0, 0, 0, 0};
        ASSERT_EQ(IDiseqc_Initialize_AVL62X1(1, &setting, &chip_), 0u);
        ASSERT_EQ(chip_.uiDiseqcState, AVL62X1_DOS_INIT);
        SimI2c_ClearJournal();
    }

    std::shared_ptr<SimI2cAvl62x1> model_;
    Avl62x1ChipObject chip_{};
};

TEST_F(Avl62x1DiseqcTest, SetUpWritesTheBlocksClocksAndStartsIt)
{
    // Ones are loaded first so that kept and cleared bits can be told apart: of 0xFFFF the set-up
    // leaves 0x300 and adds bit 3, giving 0x308.
    model_->SetWord32(0x16C000, 0xFFFF);
    SetUpBlock();
    EXPECT_EQ(model_->Word32(0x16C004), 44u) << "22 kHz x 2";
    EXPECT_EQ(model_->Word32(0x16C008), 270000u);
    EXPECT_EQ(model_->Word32(0x16C028), 2000000u);
    EXPECT_EQ(model_->Word32(0x16C02C), SIM_AVL62X1_CLOCK_B);
    EXPECT_EQ(model_->Word32(0x16C000), 0x308u) << "bits 8-9 kept, bit 3 set, the reset pulse over";
    EXPECT_EQ(model_->Word32(0x16C01C), 0xAu);
    EXPECT_EQ(model_->Word32(0x16C020), 0u) << "running";

    // A failed set-up leaves the block refusing.
    Avl62x1ChipObject other = chip_;
    // The copy brings the INIT state along. Without this line the last check could not tell a
    // failed set-up from a successful one.
    other.uiDiseqcState = AVL62X1_DOS_UNINIT;
    SimI2c_SetFault(BUS, CHIP, SIM_I2C_FAULT_NACK);
    const Avl62x1DiseqcSetting setting = {22, 0, 0, 0, 0};
    EXPECT_EQ(IDiseqc_Initialize_AVL62X1(1, &setting, &other), 2u);
    EXPECT_EQ(other.uiDiseqcState, AVL62X1_DOS_UNINIT);
}

// Each code lands at its own place, one at a time so that a code put on
// another's bit shows; the other control bits as with the codes at 0.
TEST_F(Avl62x1DiseqcTest, SetUpPlacesEachCodeAtItsOwnBit)
{
    struct Case {
        Avl62x1DiseqcSetting setting;
        u32 control;  // 0x16C000 after the set-up
        u32 fifo;     // 0x16C01C
        u32 codeC;    // 0x16C014
    };
    // Expected control is 0x308 plus 0x40 for code A and 0x10 for code B, so both together give
    // 0x358. Code D turns 0xA into 0xE, and code C is a whole value in a register of its own.
    const Case cases[] = {
        {{22, 0, 0, 0, 0}, 0x308, 0xA, 0},
        {{22, 1, 0, 0, 0}, 0x348, 0xA, 0},  // code A: bit 6
        {{22, 0, 1, 0, 0}, 0x318, 0xA, 0},  // code B: bit 4
        {{22, 0, 0, 0x5A, 0}, 0x308, 0xA, 0x5A},
        {{22, 0, 0, 0, 1}, 0x308, 0xE, 0},  // code D: bit 2
        {{22, 1, 1, 7, 1}, 0x358, 0xE, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "codes " << c.setting.uiCodeA << c.setting.uiCodeB << c.setting.uiCodeC
                                        << c.setting.uiCodeD);
        // Both registers are dirtied again in each round. A code of 0 must therefore clear its old
        // bits, and ones left by the previous case cannot pass for a correct result.
        model_->SetWord32(0x16C000, 0xFFFF);
        model_->SetWord32(0x16C014, 0xFFFF);
        // Put back so that the INIT state checked at the end of the round comes from this round's
        // call.
        chip_.uiDiseqcState = AVL62X1_DOS_UNINIT;
        ASSERT_EQ(IDiseqc_Initialize_AVL62X1(1, &c.setting, &chip_), 0u);
        EXPECT_EQ(model_->Word32(0x16C000), c.control);
        EXPECT_EQ(model_->Word32(0x16C01C), c.fifo);
        EXPECT_EQ(model_->Word32(0x16C014), c.codeC);
        EXPECT_EQ(chip_.uiDiseqcState, AVL62X1_DOS_INIT);
    }
}

// Kept at namespace scope because the delay hook is a lambda without captures.
std::vector<u32> s_delays;  // the driver's waits, in ms

TEST_F(Avl62x1DiseqcTest, MessagesGoThroughTheFifoAndStopTheTone)
{
    SetUpBlock();
    const Bytes committed = {0xE0, 0x10, 0x38, 0xF3};
    ASSERT_EQ(AVL62X1_IDiseqc_SendModulationData(1, committed.data(), 4, &chip_), 0u);
    ASSERT_EQ(model_->diseqcMessages.size(), 1u);
    EXPECT_EQ(model_->diseqcMessages[0], committed);
    EXPECT_EQ(chip_.uiDiseqcState, AVL62X1_DOS_MODULATION);
    // Each byte is one 32-bit write to the FIFO.
    u32 fifoWrites = 0;
    for (const SimI2cJournal_st &e : SimI2c_Journal(BUS)) {
        // A register write is three address bytes, high byte first, then four data bytes. The
        // message byte travels in the last of the seven, so the three before it must be zero.
        if (e.bytes.size() == 7 && e.bytes[0] == 0x16 && e.bytes[1] == 0xC0 && e.bytes[2] == 0x80) {
            ++fifoWrites;
            EXPECT_EQ((Bytes{e.bytes[3], e.bytes[4], e.bytes[5]}), (Bytes{0, 0, 0}));
        }
    }
    EXPECT_EQ(fifoWrites, 4u);

    // Tone on, then a message: the tone goes off 20 ms before the FIFO is
    // filled and stays off; completion is polled every 1 ms, then 20 ms more.
    ASSERT_EQ(AVL62X1_IDiseqc_Start22K(1, &chip_), 0u);
    EXPECT_TRUE(model_->ToneOn());
    EXPECT_EQ(chip_.uiDiseqcState, AVL62X1_DOS_CONTINUOUS);
    const Bytes uncommitted = {0xE0, 0x10, 0x39, 0xF1, 0x00, 0x00, 0x00, 0x00};
    s_delays.clear();
    AVL_IBSP_SetDelayHook([](u32 ms) { s_delays.push_back(ms); });
    ASSERT_EQ(AVL62X1_IDiseqc_SendModulationData(1, uncommitted.data(), 8, &chip_), 0u);
    AVL_IBSP_SetDelayHook(nullptr);
    // The least possible record is the 20 ms lead, one poll and the 20 ms tail. This also keeps
    // the size() - 2 below from wrapping round.
    ASSERT_GE(s_delays.size(), 3u);
    EXPECT_EQ(s_delays.front(), 20u);
    EXPECT_EQ(s_delays.back(), 20u);
    EXPECT_EQ(std::vector<u32>(s_delays.begin() + 1, s_delays.end() - 1), std::vector<u32>(s_delays.size() - 2, 1))
        << "the completion polls";
    EXPECT_FALSE(model_->ToneOn());
    EXPECT_EQ(model_->diseqcMessages.back(), uncommitted);

    // Tone off outside the continuous state writes nothing.
    SimI2c_ClearJournal();
    // The message just sent left the state at AVL62X1_DOS_MODULATION, so this call answers 0
    // without touching the bus.
    EXPECT_EQ(AVL62X1_IDiseqc_Stop22K(1, &chip_), 0u);
    EXPECT_TRUE(SimI2c_Journal(BUS).empty());
    ASSERT_EQ(AVL62X1_IDiseqc_Start22K(1, &chip_), 0u);
    ASSERT_EQ(AVL62X1_IDiseqc_Stop22K(1, &chip_), 0u);
    EXPECT_FALSE(model_->ToneOn());
    EXPECT_EQ(chip_.uiDiseqcState, AVL62X1_DOS_CONTINUOUS) << "the state stays";
}

TEST_F(Avl62x1DiseqcTest, RefusalsAndATransmissionThatNeverEnds)
{
    // Nine bytes long so that the same buffer serves the call with length 4 and, after the set-up,
    // the one with length 9, a single byte over the longest message accepted above.
    const Bytes nine(9, 0xE0);
    EXPECT_EQ(AVL62X1_IDiseqc_SendModulationData(1, nine.data(), 4, &chip_), 1u) << "not set up";
    EXPECT_EQ(AVL62X1_IDiseqc_Start22K(1, &chip_), 1u);
    // Stopping differs from the other two operations: outside the continuous state it has nothing
    // to do and reports success, even before the set-up.
    EXPECT_EQ(AVL62X1_IDiseqc_Stop22K(1, &chip_), 0u);
    EXPECT_TRUE(SimI2c_Journal(BUS).empty()) << "no transfer before the set-up";

    SetUpBlock();
    EXPECT_EQ(AVL62X1_IDiseqc_SendModulationData(1, nine.data(), 9, &chip_), 4u);
    EXPECT_TRUE(SimI2c_Journal(BUS).empty());

    // The model now takes the message but does not report its end, so the driver runs through its
    // whole poll budget and returns 8.
    model_->withholdDiseqcDone = true;
    const Bytes message = {0xE0, 0x10, 0x38, 0xF0};
    EXPECT_EQ(AVL62X1_IDiseqc_SendModulationData(1, message.data(), 4, &chip_), 8u);
    u32 statusReads = 0;
    for (const SimI2cJournal_st &e : SimI2c_Journal(BUS)) {
        // A register read begins with a transfer of the three address bytes alone, so counting
        // those for 0x16C00C counts the status polls.
        statusReads += e.bytes == Bytes{0x16, 0xC0, 0x0C} ? 1 : 0;
    }
    EXPECT_EQ(statusReads, 500u);
    // The state is not rolled back after the timeout. That is what makes the next calls look at
    // the transmission again and answer 2.
    EXPECT_EQ(chip_.uiDiseqcState, AVL62X1_DOS_MODULATION);
    // Still running: the next operation is refused as busy, nothing sent.
    EXPECT_EQ(AVL62X1_IDiseqc_SendModulationData(1, message.data(), 4, &chip_), 2u);
    EXPECT_EQ(AVL62X1_IDiseqc_Start22K(1, &chip_), 2u);
    // The single message is the one that timed out: it had reached the FIFO before the wait began.
    EXPECT_EQ(model_->diseqcMessages.size(), 1u);

    // The transmission ends: a tone burst may go.
    model_->withholdDiseqcDone = false;
    // The finished status is put into 0x16C00C by hand, as the driver consults it before it lets a
    // new operation follow the modulation.
    model_->SetWord32(0x16C00C, 0x40);
    EXPECT_EQ(AVL62X1_IDiseqc_SendTone(1, 0, 2, &chip_), 0u);
    EXPECT_EQ(model_->diseqcBursts, 1u);
    EXPECT_EQ(chip_.uiDiseqcState, AVL62X1_DOS_TONE);
    Avl62x1DiseqcTxStatus tx{};
    ASSERT_EQ(AVL62X1_IDiseqc_GetTxStatus(1, &tx, &chip_), 0u);
    EXPECT_EQ(tx.ucTxDone, 1);
}

TEST_F(Avl62x1DiseqcTest, AReplyIsReadByteByByteUpToTheMessageSize)
{
    SetUpBlock();
    const Bytes message = {0xE0, 0x10, 0x38, 0xF0};
    ASSERT_EQ(AVL62X1_IDiseqc_SendModulationData(1, message.data(), 4, &chip_), 0u);
    // A reply is staged by hand: 0x4 in 0x16C018 is reported as ucRxDone, and 0x16C038 holds the
    // number of bytes waiting.
    model_->SetWord32(0x16C018, 0x4);
    model_->SetWord32(0x16C038, 2);
    // The FIFO hands out one byte per 32-bit word, in the low eight bits: 0x000000E4 is read as
    // 0xE4.
    model_->SetWord32(0x16C040, 0x000000E4);
    Avl62x1DiseqcRxStatus rx{};
    ASSERT_EQ(AVL62X1_IDiseqc_GetRxStatus(1, &rx, &chip_), 0u);
    EXPECT_EQ(rx.ucRxFifoCount, 2);
    EXPECT_EQ(rx.ucRxDone, 1);
    u8 bytes[8] = {};
    u8 count = 0;
    ASSERT_EQ(AVL62X1_IDiseqc_ReadModulationData(1, bytes, &count, &chip_), 0u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(bytes[0], 0xE4);
    // A count far beyond the array: if the driver trusted the register it would write past
    // bytes[8].
    model_->SetWord32(0x16C038, 200);
    ASSERT_EQ(AVL62X1_IDiseqc_ReadModulationData(1, bytes, &count, &chip_), 0u);
    EXPECT_EQ(count, 8) << "held to the caller's 8 bytes";
}

}  // namespace
