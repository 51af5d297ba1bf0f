// AVL6211 DiSEqC block on the chip model's memory: the set-up words, the
// message and burst sequences with the tone around them, the mode-switch
// check, the reply and status reads and the two LNB lines.
#include "tests/drivers/avl6211_fixture.h"

#include "core/timer.h"

#include <atomic>
#include <vector>

namespace {

using avl6211test::Avl6211Card;

constexpr u32 CONTROL = 0x700000;
constexpr u32 TX_STATUS = 0x70000C;
constexpr u32 RX_STATUS = 0x700018;
constexpr u32 RX_CONTROL = 0x70001C;

std::atomic<u64> g_slept{0};
// The total is not reset by SetUp, so a test that measures a wait sets g_slept to 0 right before
// the call.
void RecordSleep(u64 usec) { g_slept += usec; }

// chip_ is the state the driver keeps and model_ the memory behind the bus, so a test can force
// either side alone. The values of uiDiseqcState seen here are 0 not set up, 1 ready, 2 continuous
// tone, 3 after a burst and 4 after a message or on the receive side.
class Avl6211DiseqcTest : public Avl6211Card {
protected:
    Avl6211DiseqcTest() : Avl6211Card(2) {}

    void SetUp() override
    {
        Avl6211Card::SetUp();
        Timer_SetSleepRecorder(RecordSleep);
        chip_ = Chip(0);
        model_ = Model(0);
    }
    void TearDown() override
    {
        Timer_SetSleepRecorder(nullptr);
        Avl6211Card::TearDown();
    }
    // Moves chip_ from state 0 to 1, which the send calls need. A failed ASSERT leaves only this
    // helper; the calling test still goes on.
    void Ready()
    {
        const DvbSxDiseqcSetting setting{22, 0, 0, 0, 0};
        ASSERT_EQ(AVL_DVBSx_IDiseqc_Initialize(0, &setting, &chip_), 0);
        ASSERT_EQ(chip_.uiDiseqcState, 1u);
    }
    // The words written to one address, in order (the port's bus only
    // carries this chip's traffic here).
    std::vector<u32> Written(u32 address) const
    {
        std::vector<u32> out;
        // The two journals are joined one after the other, so the result is in time order only
        // while a single bus carries the writes.
        std::vector<SimI2cJournal_st> journal = SimI2c_Journal(0);
        for (const SimI2cJournal_st &e : SimI2c_Journal(1)) journal.push_back(e);
        for (const SimI2cJournal_st &e : journal) {
            // A write of one word is seven bytes: three of address, then four of data, both high
            // byte first. Reads and transfers of another length are skipped, so a longer block
            // write would not show up here.
            if (e.read || e.bytes.size() != 7) continue;
            const u32 a = static_cast<u32>(e.bytes[0]) << 16 | static_cast<u32>(e.bytes[1]) << 8 | e.bytes[2];
            if (a == address) {
                out.push_back(static_cast<u32>(e.bytes[3]) << 24 | static_cast<u32>(e.bytes[4]) << 16 |
                              static_cast<u32>(e.bytes[5]) << 8 | e.bytes[6]);
            }
        }
        return out;
    }

    DvbSxChipObject chip_{};
    std::shared_ptr<SimI2cAvl6211> model_;
};

// Each setting at its own bits, the control bits 8-9 kept, the others set
// as the set-up leaves them.
TEST_F(Avl6211DiseqcTest, SetUpWritesEachSettingAtItsPlace)
{
    struct Case {
        DvbSxDiseqcSetting setting;
        u32 control, rxControl, c;
    };
    const Case cases[] = {
        {{22, 0, 0, 0, 0}, 0x308, 0x0A, 0},
        {{22, 1, 0, 0, 0}, 0x348, 0x0A, 0},
        {{22, 3, 0, 0, 0}, 0x3C8, 0x0A, 0},
        {{22, 0, 1, 0, 0}, 0x318, 0x0A, 0},
        {{22, 0, 0, 0x77, 0}, 0x308, 0x0A, 0x77},
        {{22, 0, 0, 0, 1}, 0x308, 0x0E, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting.a << c.setting.b << c.setting.c << c.setting.d);
        // All bits but bit 3 start set, so 0x308 proves three things at once: bits 8 and 9
        // survive, bit 3 gets set and the rest is cleared. The second setting value lands at bit 6
        // (3 gives 0xC0, hence 0x3C8) and the third at bit 4.
        model_->Poke32(CONTROL, 0xFFFFFFF7);
        // Back to state 0, so that the final check for state 1 proves this round's set-up and not
        // the one before.
        chip_.uiDiseqcState = 0;
        ASSERT_EQ(AVL_DVBSx_IDiseqc_Initialize(0, &c.setting, &chip_), 0);
        EXPECT_EQ(model_->Peek32(CONTROL), c.control);
        EXPECT_EQ(model_->Peek32(RX_CONTROL), c.rxControl);
        EXPECT_EQ(model_->Peek32(0x700014), c.c);
        // Twice the 22 of the setting.
        EXPECT_EQ(model_->Peek32(0x700004), 44u);
        EXPECT_EQ(model_->Peek32(0x700028), 200u);
        EXPECT_EQ(model_->Peek32(0x70002C), chip_.usDemodClk);
        EXPECT_EQ(model_->Peek32(0x700008), chip_.usDemodClk * 10u);
        EXPECT_EQ(model_->Peek32(0x700020), 0u);
        EXPECT_EQ(chip_.uiDiseqcState, 1u);
    }
    EXPECT_EQ(AVL_DVBSx_IDiseqc_Initialize(0, nullptr, &chip_), 1);
}

TEST_F(Avl6211DiseqcTest, AMessageStopsTheToneAndStartsItAgain)
{
    Ready();
    // Bit 6 is the finished flag of the transmitter. The test presets it, so the wait after a send
    // ends at the first look.
    model_->Poke32(TX_STATUS, 0x40);
    ASSERT_EQ(AVL_DVBSx_IDiseqc_StartContinuous(0, &chip_), 0);
    EXPECT_EQ(chip_.uiDiseqcState, 2u);
    // The mask takes bits 0-2 and bit 10: the mode is 3, the tone is on and the start bit 4 is
    // clear.
    EXPECT_EQ(model_->Peek32(CONTROL) & 0x407, 0x403u) << "mode 3 and the tone bit";
    u8 on = 9;
    ASSERT_EQ(AVL_DVBSx_IDiseqc_GetContinuous(0, &on, &chip_), 0);
    EXPECT_EQ(on, 1);

    const u8 message[4] = {0xE0, 0x10, 0x38, 0xF3};
    SimI2c_ClearJournal();
    ASSERT_EQ(AVL_DVBSx_IDiseqc_SendModulationData(0, message, 4, &chip_), 0);
    EXPECT_EQ(Written(0x700080), (std::vector<u32>{0xE0, 0x10, 0x38, 0xF3}));
    const std::vector<u32> rx = Written(RX_CONTROL);
    ASSERT_EQ(rx.size(), 2u) << "the receive queue pulsed";
    EXPECT_EQ(rx[0] & 1, 1u);
    EXPECT_EQ(rx[1] & 1, 0u);
    const std::vector<u32> control = Written(CONTROL);
    ASSERT_GE(control.size(), 5u);
    // The order matters: the tone bits 10 and 11 must be clear before the mode changes, and the
    // mode must be 0 before bit 2 starts the message.
    EXPECT_EQ(control[0] & 0xC00, 0u) << "tone off first";
    EXPECT_EQ(control[1] & 7, 0u) << "message mode";
    EXPECT_EQ(control[2] & 7, 4u) << "started";
    EXPECT_EQ(control[control.size() - 1] & 0x407, 0x403u) << "the tone again";
    EXPECT_EQ(chip_.uiDiseqcState, 2u);

    // Stop clears the tone bits but leaves state 2, so the next send has to judge by the register
    // whether a tone was running. It finds none and ends in state 4 instead of going back to 2.
    ASSERT_EQ(AVL_DVBSx_IDiseqc_StopContinuous(0, &chip_), 0);
    EXPECT_EQ(model_->Peek32(CONTROL) & 0xC00, 0u);
    EXPECT_EQ(chip_.uiDiseqcState, 2u) << "stop keeps the state";
    SimI2c_ClearJournal();
    ASSERT_EQ(AVL_DVBSx_IDiseqc_SendModulationData(0, message, 4, &chip_), 0);
    EXPECT_EQ(chip_.uiDiseqcState, 4u) << "the tone was off: it stays off";
    EXPECT_EQ(model_->Peek32(CONTROL) & 0xC00, 0u);
    ASSERT_EQ(AVL_DVBSx_IDiseqc_StopContinuous(0, &chip_), 0) << "outside state 2: nothing";
    EXPECT_EQ(AVL_DVBSx_IDiseqc_GetContinuous(0, &on, &chip_), 1);
}

TEST_F(Avl6211DiseqcTest, BurstsLimitsAndTheModeSwitchCheck)
{
    Ready();
    model_->Poke32(TX_STATUS, 0x40);
    const u8 nine[9] = {};
    EXPECT_EQ(AVL_DVBSx_IDiseqc_SendModulationData(0, nine, 9, &chip_), 32);
    EXPECT_EQ(AVL_DVBSx_IDiseqc_SendTone(0, 0, 9, &chip_), 32);
    EXPECT_EQ(AVL_DVBSx_IDiseqc_SendModulationData(0, nine, 8, &chip_), 0) << "eight bytes go";
    // Value 0 selects mode 1 and the nonzero values 1 and 5 both select mode 2. With the start bit
    // 4 added, the last control word ends in 5 or 6.
    for (const auto &[value, mode] : {std::pair{0, 1u}, std::pair{1, 2u}, std::pair{5, 2u}}) {
        SimI2c_ClearJournal();
        ASSERT_EQ(AVL_DVBSx_IDiseqc_SendTone(0, static_cast<u8>(value), 3, &chip_), 0);
        EXPECT_EQ(Written(0x700080), (std::vector<u32>{1, 1, 1}));
        EXPECT_TRUE(Written(RX_CONTROL).empty()) << "no pulse before a burst";
        EXPECT_EQ(Written(CONTROL).back() & 7, mode | 4) << value;
        EXPECT_EQ(chip_.uiDiseqcState, 3u);
    }
    u8 done = 9, count = 9;
    // Bits 2-5 hold the count, so 0x40 | (5 << 2) reads as finished with a count of 5.
    model_->Poke32(TX_STATUS, 0x40 | (5 << 2));
    ASSERT_EQ(AVL_DVBSx_IDiseqc_GetTxStatus(0, &done, &count, &chip_), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(count, 5);
    // Not finished: busy (8) in states 3 and 4; the next send is refused.
    model_->Poke32(TX_STATUS, 0x3C);
    EXPECT_EQ(AVL_DVBSx_IDiseqc_IsSafeToSwitchMode(0, &chip_), 8);
    EXPECT_EQ(AVL_DVBSx_IDiseqc_SendTone(0, 0, 1, &chip_), 8);
    EXPECT_EQ(AVL_DVBSx_IDiseqc_StartContinuous(0, &chip_), 8);
    // The refused calls left state 3 in place, so the status can still be read. 0x3C has bit 6
    // clear and bits 2-5 all set: not finished, count 15.
    ASSERT_EQ(AVL_DVBSx_IDiseqc_GetTxStatus(0, &done, &count, &chip_), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(count, 15);
    // The finished flag is still clear from here on. States 1 and 2 pass the check without it,
    // while 0 and 5 fail with 1 rather than the busy code 8.
    chip_.uiDiseqcState = 1;
    EXPECT_EQ(AVL_DVBSx_IDiseqc_IsSafeToSwitchMode(0, &chip_), 0) << "ready";
    EXPECT_EQ(AVL_DVBSx_IDiseqc_GetTxStatus(0, &done, &count, &chip_), 1) << "nothing sent";
    chip_.uiDiseqcState = 2;
    EXPECT_EQ(AVL_DVBSx_IDiseqc_IsSafeToSwitchMode(0, &chip_), 0) << "tone";
    chip_.uiDiseqcState = 0;
    EXPECT_EQ(AVL_DVBSx_IDiseqc_IsSafeToSwitchMode(0, &chip_), 1) << "not set up";
    chip_.uiDiseqcState = 5;
    EXPECT_EQ(AVL_DVBSx_IDiseqc_IsSafeToSwitchMode(0, &chip_), 1);

    // Never finished: 500 polls of 1 ms, then 4 added.
    chip_.uiDiseqcState = 1;
    g_slept = 0;
    // State 1 lets the send past the mode-switch check, so the timeout comes from the wait after
    // the start. The state still becomes 4, which makes later sends busy until bit 6 is set.
    EXPECT_EQ(AVL_DVBSx_IDiseqc_SendModulationData(0, nine, 2, &chip_), 4);
    EXPECT_EQ(g_slept.load(), 500u * 1000u);
    EXPECT_EQ(chip_.uiDiseqcState, 4u);
}

TEST_F(Avl6211DiseqcTest, RepliesAndReceiveStatus)
{
    Ready();
    u8 bytes[8] = {};
    u8 count = 9;
    // Ready, no receive condition: no reply.
    model_->Poke32(RX_STATUS, (3 << 3) | 4);
    // The receive status holds the count in bits 3-6 and the flag in bit 2. With control bit 8
    // clear the block stays in state 1, where even a set flag and a count of 3 give no reply.
    model_->Poke32(CONTROL, 0);
    EXPECT_EQ(AVL_DVBSx_IDiseqc_ReadModulationData(0, bytes, &count, &chip_), 1);
    // Control bit 8 puts the block in state 4; with the flag clear, bit 8 and
    // the flag differ: three bytes.
    model_->Poke32(CONTROL, 0x100);
    model_->Poke32(RX_STATUS, 3 << 3);
    // Only the low byte of this word reaches the reply. The model keeps the word fixed, so byte 0
    // and byte 2 are both 0xE4.
    model_->Poke32(0x700040, 0x123456E4);
    ASSERT_EQ(AVL_DVBSx_IDiseqc_ReadModulationData(0, bytes, &count, &chip_), 0);
    EXPECT_EQ(chip_.uiDiseqcState, 4u);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(bytes[0], 0xE4);
    EXPECT_EQ(bytes[2], 0xE4);
    // Both set: no reply.
    model_->Poke32(RX_STATUS, (3 << 3) | 4);
    EXPECT_EQ(AVL_DVBSx_IDiseqc_ReadModulationData(0, bytes, &count, &chip_), 1);
    // Bit 8 clear and the flag set in state 4: a reply, held to eight bytes.
    model_->Poke32(CONTROL, 0);
    model_->Poke32(RX_STATUS, (15 << 3) | 4);
    // The count field says 15 but the caller's buffer has eight bytes, so the limit keeps the read
    // inside it.
    ASSERT_EQ(AVL_DVBSx_IDiseqc_ReadModulationData(0, bytes, &count, &chip_), 0);
    EXPECT_EQ(count, 8);

    u8 info = 0, flag = 9;
    model_->Poke32(RX_STATUS, (6 << 3) | 4);
    model_->Poke32(0x700010, 0xABCD);
    ASSERT_EQ(AVL_DVBSx_IDiseqc_GetRxStatus(0, &count, &info, &flag, &chip_), 0);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(info, 0xCD);
    model_->Poke32(RX_STATUS, 2 << 3);
    ASSERT_EQ(AVL_DVBSx_IDiseqc_GetRxStatus(0, &count, &info, &flag, &chip_), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flag, 0);
    chip_.uiDiseqcState = 3;
    EXPECT_EQ(AVL_DVBSx_IDiseqc_GetRxStatus(0, &count, &info, &flag, &chip_), 1) << "state 4 only";
}

TEST_F(Avl6211DiseqcTest, TheTwoLnbLines)
{
    for (const auto &[value, bit] : {std::pair{1, 1u}, std::pair{0, 0u}, std::pair{3, 1u}, std::pair{2, 0u}}) {
        // The line is bit 9, and the word starts with that bit opposite to the wanted level. 0x0F
        // must become 0x20F and all ones 0xFFFFFDFF, which also shows the neighbours untouched.
        // Only the lowest bit of the value counts: 3 acts as 1 and 2 as 0.
        model_->Poke32(CONTROL, bit != 0 ? 0x0F : 0xFFFFFFFF);
        g_slept = 0;
        ASSERT_EQ(AVL_DVBSx_IDiseqc_SetLNBOut(0, static_cast<u8>(value), &chip_), 0);
        EXPECT_EQ(model_->Peek32(CONTROL), bit != 0 ? 0x20Fu : 0xFFFFFDFFu) << value;
        EXPECT_EQ(g_slept.load(), 20000u);
        u8 read = 9;
        ASSERT_EQ(AVL_DVBSx_IDiseqc_GetLNBOut(0, &read, &chip_), 0);
        EXPECT_EQ(read, bit);
    }
    // Unlike the other line, an even nonzero value such as 4 switches this one on.
    for (const auto &[value, bit] : {std::pair{1, 1u}, std::pair{0, 0u}, std::pair{4, 1u}}) {
        model_->Poke32(0x6C000C, 0xFF);
        model_->Poke32(0x6C0008, bit != 0 ? 0x00 : 0xFF);
        ASSERT_EQ(AVL_DVBSx_IDiseqc_SetLNB1Out(0, static_cast<u8>(value), &chip_), 0);
        EXPECT_EQ(model_->Peek32(0x6C000C), 0xFDu) << "bit 1 an output";
        EXPECT_EQ(model_->Peek32(0x6C0008), bit != 0 ? 0x02u : 0xFDu) << value;
        u8 read = 9;
        ASSERT_EQ(AVL_DVBSx_IDiseqc_GetLNB1Out(0, &read, &chip_), 0);
        EXPECT_EQ(read, bit);
    }
}

}  // namespace
