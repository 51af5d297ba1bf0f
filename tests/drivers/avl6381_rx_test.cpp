// AVL6381 receiver operations on a sparse chip memory with a firmware that
// takes mailbox commands (port 0 at 0x15, bus 1): lock, status, offsets,
// spectrum, manual lock checks, the SDRAM timing words and the setters.
#include "drivers/avl6381/avl6381_rx.h"

#include "drivers/avl6381/avl6381_chip.h"
#include "drivers/drivers_fixture.h"
#include "sim/i2c_avlmem.h"

#include <memory>

namespace {

// Drives the receiver functions against a simulated chip by poking registers, setting the mode in
// the driver's record, calling the function and peeking at the result. The mode field steers most
// of it: 1 selects the DVB-C registers, 0 the DTMB ones, and other values serve to show what
// happens when no standard matches. The record belongs to the driver and not to the fixture, so
// SetUp saves it and TearDown restores it. Lock commands reach the simulated firmware through a
// mailbox, which logs them in order for the tests to compare.
constexpr u8 kPort = 0;
constexpr u8 kAddress = 0x15;

struct FirmwareChip : SimI2cAvlMemory {
    std::vector<u8> commands;
    // The mailbox is the four bytes from 0x204. The write to 0x207, its last byte, counts as the
    // complete command: the code is taken from 0x204 and the word is then zeroed, so a driver that
    // polls it finds the command accepted. The base class runs first and the code is read before
    // the word is cleared; the other way round, the log would hold zeros.
    void OnWrite(u32 address, u8 value) override
    {
        SimI2cAvlMemory::OnWrite(address, value);
        if (address == 0x207) {
            commands.push_back(Peek(0x204));
            Poke32(0x204, 0);
        }
    }
};

class Avl6381RxTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        chip = std::make_shared<FirmwareChip>();
        ASSERT_EQ(SimI2c_Attach(1, kAddress, chip), 0u);
        AVL6381_ResetOutputSettings();
        record = AVL6381_Chip(kPort);
        saved = *record;
        // Baseline for the figures expected below: DVB-C mode, a 30 MHz ADC clock, a 5 MHz DTMB IF
        // and an 81.6 MHz SDRAM clock. Changing one of these shifts the expected register values
        // in several tests.
        record->currentMode = 1;
        record->adcClockHz = 30000000;
        record->dtmbIfHz = 5000000;
        record->sdramClockHz = 81600000;
        SimI2c_ClearJournal();
    }
    // Restores the whole record, so a mode, IF or clock changed by one test does not carry over
    // into the next.
    void TearDown() override
    {
        *record = saved;
        drvtest::BusCard::TearDown();
    }
    std::shared_ptr<FirmwareChip> chip;
    AVL6381_Chip_st *record = nullptr;
    AVL6381_Chip_st saved{};
};

TEST_F(Avl6381RxTest, AutoLockHaltsWaitsForTheLevelAndSendsTheLockOfItsStandard)
{
    chip->Poke32(0x1A0, 0x1FF);
    EXPECT_EQ(AVL6381_AutoLock(kPort), 0);
    // Command 3, the halt, comes before the lock command, which is 12 in DVB-C and 2 in DTMB.
    // Clearing the run bit takes 0x1A0 from 0x1FF to 0xFF, so bit 8 is the one that falls.
    EXPECT_EQ(chip->commands, (std::vector<u8>{3, 12}));
    EXPECT_EQ(chip->Peek32(0x1A0), 0xFFu) << "run bit cleared";

    chip->commands.clear();
    record->currentMode = 0;
    EXPECT_EQ(AVL6381_AutoLock(kPort), 0);
    EXPECT_EQ(chip->commands, (std::vector<u8>{3, 2}));
    // Auto lock sets 0x21F to 1; the manual DTMB lock further down writes 0 to the same register.
    EXPECT_EQ(chip->Peek(0x21F), 1);

    // A running level that never falls: 16 after ten polls, no lock command.
    chip->commands.clear();
    record->currentMode = 1;
    chip->Poke32(0x1A4, 0x15);
    Timer_SetTestClock(true);
    EXPECT_EQ(AVL6381_AutoLock(kPort), 0x10);
    EXPECT_EQ(chip->commands, (std::vector<u8>{3}));
    // 102000 us in all: ten polls of 10 ms, plus 2 ms spent outside the polling.
    EXPECT_EQ(Timer_TestClockUs(), 2000u + 10 * 10000u);
}

TEST_F(Avl6381RxTest, LockAndNoSignalStatusOfBothStandards)
{
    struct Case {
        u8 mode;
        u32 reg;
        u32 value;
        // Tells whether the status register is poked as a 32-bit word, as for DVB-C, or as a
        // single byte, as for DTMB.
        bool word;
        u8 locked;
    };
    // The DVB-C rows sit on both sides of the limit: 0x14 is not locked and 0x15 is. 0x115 shows
    // that a bit set above the low byte does not undo the lock.
    for (const Case &c : {Case{1, 0x1A4, 0x115, true, 1}, Case{1, 0x1A4, 0x15, true, 1}, Case{1, 0x1A4, 0x14, true, 0},
                          Case{0, 0xA6, 1, false, 1}, Case{0, 0xA6, 0, false, 0}}) {
        record->currentMode = c.mode;
        if (c.word) chip->Poke32(c.reg, c.value);
        else chip->Poke(c.reg, static_cast<u8>(c.value));
        // 9 is neither of the valid answers, so a call that returns 0 without writing its output
        // is caught.
        u8 locked = 9;
        EXPECT_EQ(AVL6381_GetLockStatus(&locked, kPort), 0);
        EXPECT_EQ(locked, c.locked) << c.value;
    }
    record->currentMode = 0;
    struct NoSignal {
        u16 value;
        u32 out;
    };
    // The DTMB value is 16 bits wide with the high byte at 0x146. A 3 still counts as signal and a
    // 4 as none, which pins the limit between them.
    for (const NoSignal n : {NoSignal{3, 0}, NoSignal{4, 1}}) {
        chip->Poke(0x146, 0);
        chip->Poke(0x147, static_cast<u8>(n.value));
        u32 out = 9;
        EXPECT_EQ(AVL6381_NoSignalDetection(&out, kPort), 0);
        EXPECT_EQ(out, n.out);
    }
    record->currentMode = 1;
    chip->Poke32(0x1B8, 1);
    u32 out = 9;
    EXPECT_EQ(AVL6381_NoSignalDetection(&out, kPort), 0);
    EXPECT_EQ(out, 1u);
    // With a mode that is neither standard the call still returns 0, so the return code alone does
    // not tell a caller that the output was filled in.
    record->currentMode = 7;
    out = 9;
    EXPECT_EQ(AVL6381_NoSignalDetection(&out, kPort), 0);
    EXPECT_EQ(out, 9u) << "another mode leaves it";
}

TEST_F(Avl6381RxTest, CarrierOffsets)
{
    // DVB-C: an unanswered request gives 16 and no figure.
    chip->Poke32(0x5D8, 1);
    // The offset is already in place while 0x5D8 still holds 1, so the first call proves that the
    // flag is checked before the value is handed out.
    chip->Poke32(0x1B4, static_cast<u32>(-12000));
    s32 offset = 77;
    EXPECT_EQ(GetCarrierFreqOffset_6381(&offset, kPort), 0x10);
    EXPECT_EQ(offset, 77);
    // Zero in 0x5D8 marks the measurement as finished. The call then takes the value and writes 1
    // back, which keeps measurements going from one call to the next.
    chip->Poke32(0x5D8, 0);
    Timer_SetTestClock(true);
    EXPECT_EQ(GetCarrierFreqOffset_6381(&offset, kPort), 0);
    EXPECT_EQ(offset, -12000);
    EXPECT_EQ(chip->Peek32(0x5D8), 1u) << "the next measurement requested";
    EXPECT_EQ(Timer_TestClockUs(), 50000u);

    // DTMB: raw x fs / 2^30 less the firmware's own term.
    record->currentMode = 0;
    chip->Poke32(0x304, 63750000);
    // The raw value is a signed 30-bit number: 0x3FFFFC00 is 2^30 - 1024, hence -1024. Read as
    // unsigned it would give an offset of nearly the full sampling rate.
    chip->Poke32(0x1600C0, 0x3FFFFC00);  // -1024
    chip->Poke32(0xF4, 5);
    EXPECT_EQ(GetCarrierFreqOffset_6381(&offset, kPort), 0);
    // -1024 x 63750000 / 2^30 is -60.8 and must come out as -61, so the division rounds down and
    // not towards zero. The positive case agrees: 2^20 x 63750000 / 2^30 is 62255.86 and gives
    // 62255. The 5 from 0xF4 is subtracted after that, for -66 and 62250.
    EXPECT_EQ(offset, -61 - 5);
    chip->Poke32(0x1600C0, 1 << 20);
    EXPECT_EQ(GetCarrierFreqOffset_6381(&offset, kPort), 0);
    EXPECT_EQ(offset, 62255 - 5);
}

TEST_F(Avl6381RxTest, SpectrumPolarityAndManualLockChecks)
{
    // Polarity 1 stores the IF negated with 0 in 0x322, and polarity 2 stores it as it is with 2
    // in 0x322. At 36 MHz the 30 MHz ADC clock is taken off first, which leaves 6 MHz.
    EXPECT_EQ(DTMB_SetSpectrumPola_6381(1, kPort), 0);
    EXPECT_EQ(chip->Peek(0x322), 0);
    EXPECT_EQ(static_cast<s32>(chip->Peek32(0x324)), -5000000);
    EXPECT_EQ(DTMB_SetSpectrumPola_6381(2, kPort), 0);
    EXPECT_EQ(chip->Peek(0x322), 2);
    EXPECT_EQ(chip->Peek32(0x324), 5000000u);
    record->dtmbIfHz = 36000000;
    EXPECT_EQ(DTMB_SetSpectrumPola_6381(0, kPort), 0);
    EXPECT_EQ(chip->Peek32(0x324), 6000000u) << "above the ADC clock it folds down";
    SimI2c_ClearJournal();
    // A polarity of 3 is accepted with 0 but causes no bus traffic. The manual lock below relies
    // on this to leave the polarity alone.
    EXPECT_EQ(DTMB_SetSpectrumPola_6381(3, kPort), 0);
    EXPECT_TRUE(SimI2c_Journal(1).empty());

    AVL6381DTMBManualLockInfo m{{0, 1, 2, 0, 0, 2}, 0};
    EXPECT_EQ(AVL6381_DTMBManualLock(&m, kPort), 2);
    m.info = {0, 1, 0, 1, 0, 2};
    EXPECT_EQ(AVL6381_DTMBManualLock(&m, kPort), 2);
    // The journal was last cleared before the call with polarity 3, so this covers both refused
    // requests. The parameters are therefore checked before the first register is touched, and a
    // refusal cannot leave the chip half configured.
    EXPECT_TRUE(SimI2c_Journal(1).empty()) << "nothing written";
    m.info = {1, 2, 2, 0, 1, 3};
    EXPECT_EQ(AVL6381_DTMBManualLock(&m, kPort), 0);
    EXPECT_EQ(chip->Peek(0x4E4), 3);
    EXPECT_EQ(chip->Peek(0xAF), 2);
    EXPECT_EQ(chip->commands, (std::vector<u8>{2}));

    // Each field to its register, in the order of the lock request.
    SimI2c_ClearJournal();
    // The value 3 occurs once in this request, as the third field, and turns up in 0xAF. In the
    // request before, it was the sixth field and turned up in 0x4E4.
    m.info = {1, 2, 3, 0, 0, 2};
    m.spectrumPolarity = 3;  // no polarity write
    ASSERT_EQ(AVL6381_DTMBManualLock(&m, kPort), 0);
    std::vector<std::pair<u32, u8>> bytes;
    for (const auto &w : Writes(1, kAddress)) {
        // A four-byte frame is three address bytes and one data byte, so this keeps the
        // single-byte register writes and drops the wider ones, whose frames are longer.
        if (w.size() == 4) bytes.emplace_back(u32(w[0]) << 16 | u32(w[1]) << 8 | w[2], w[3]);
    }
    // Must come before the resize, which would otherwise pad a short list with zero pairs and hide
    // how many writes there were.
    ASSERT_GE(bytes.size(), 9u);
    bytes.resize(9);
    EXPECT_EQ(bytes, (std::vector<std::pair<u32, u8>>{{0x21F, 0}, {0xAD, 1}, {0x4E5, 1}, {0x4E4, 2}, {0xA8, 0},
                                                      {0xA9, 1}, {0xAA, 2}, {0xAE, 0}, {0xAF, 3}}));
    EXPECT_EQ(chip->Peek32(0x10C), 0u);
}

TEST_F(Avl6381RxTest, SignalInfoSdramTimingAndSetters)
{
    // Words are stored high byte first, so 0xA8 to 0xAB hold 1, 1, 2, 2 and 0xAC to 0xAF hold 0,
    // 0, 1, 1. These are the same registers that the manual lock writes.
    chip->Poke32(0xA8, 0x01010202);
    chip->Poke32(0xAC, 0x00000101);
    AVL6381DTMBSignalInfo info{};
    EXPECT_EQ(DTMB_GetSignalInfo_6381(&info, kPort), 0);
    EXPECT_EQ(info.carrierMode, 1u);
    EXPECT_EQ(info.codeRate, 2u);
    EXPECT_EQ(info.modulation, 1u);
    EXPECT_EQ(info.nrMapping, 1u);
    EXPECT_EQ(info.interleaveMode, 1u);
    EXPECT_EQ(info.headerMode, 2u);

    EXPECT_EQ(InitSDRAM_6381(kPort), 0);
    EXPECT_EQ(chip->Peek32(0x210), 0x70A00u);
    EXPECT_EQ(chip->Peek32(0x214), 0x05060600u);
    EXPECT_EQ(chip->Peek32(0x218), 0x03010301u);
    EXPECT_EQ(chip->commands.back(), 8);

    EXPECT_EQ(SetMpegPacketLen_6381(1, kPort), 0);
    EXPECT_EQ(chip->Peek(0x573), 1) << "DVB-C register";
    record->currentMode = 0;
    EXPECT_EQ(SetAGCPola_6381(1, kPort), 0);
    EXPECT_EQ(chip->Peek(0x30B), 1) << "DTMB register";
    // With no matching standard the setter still keeps the value in the port's output settings and
    // returns 0, but writes nothing to the chip.
    record->currentMode = 5;
    SimI2c_ClearJournal();
    EXPECT_EQ(SetMpegErrorBit_6381(1, kPort), 0);
    EXPECT_EQ(AVL6381_OutputSettings(kPort)->errorBit, 1u) << "stored";
    EXPECT_TRUE(SimI2c_Journal(1).empty()) << "no register of a standard";
    EXPECT_EQ(AVL6381_OutputSettings(kPort)->serialSync, 1u);
    EXPECT_EQ(AVL6381_OutputSettings(1)->parallelContinuousHz, 85000000u);
    EXPECT_EQ(AVL6381_OutputSettings(2)->parallelContinuousHz, 8500000u);

    record->currentMode = 1;
    record->mpegSerial = 1;
    // The word at 0x5A8 is read by the driver and copied next to the requested rate: 170000000
    // goes to 0x5FC and 85000000 to 0x5F8. That pair serves serial output; parallel output uses
    // 0x5F0 and 0x5F4.
    chip->Poke32(0x5A8, 170000000);
    EXPECT_EQ(EnableMpegContinuousMode_6381(85000000, kPort), 0);
    EXPECT_EQ(chip->Peek16(0x5EE), 1);
    EXPECT_EQ(chip->Peek32(0x5F8), 85000000u);
    EXPECT_EQ(chip->Peek32(0x5FC), 170000000u);
    EXPECT_EQ(EnableMpegOutput_6381(kPort), 0);
    EXPECT_EQ(chip->Peek32(0x108030), 0xFFFu);
}

}  // namespace

namespace {

// Every setter of the output table in both standards: the value to its own
// register (a memory of 0xEE, so any other register keeps that).
TEST_F(Avl6381RxTest, EverySetterWritesItsRegisterInEachStandard)
{
    struct Row {
        const char *name;
        u16 (*set)(u32, u8);
        u32 dtmb, dvbc;
        bool wide;  // 32-bit register
    };
    const Row rows[] = {
        {"serial pin", SetMpegSerialPin_6381, 0x351, 0x56D, false},
        {"serial order", SetMpegSerialOrder_6381, 0x350, 0x56C, false},
        {"parallel order", SetMpegParalleOrder_6381, 0x350, 0x56C, false},
        {"serial sync", SetMpegSerialSyncPulse_6381, 0x4E6, 0x74E, false},
        {"parallel phase", SetMpegParallelPhase_6381, 0x4E0, 0x748, true},
        {"error bit", SetMpegErrorBit_6381, 0x378, 0x578, false},
        {"error polarity", SetMpegErrorPola_6381, 0x354, 0x570, false},
        {"valid polarity", SetMpegValidPola_6381, 0x4E7, 0x74F, false},
        {"packet length", SetMpegPacketLen_6381, 0x357, 0x573, false},
        {"AGC polarity", SetAGCPola_6381, 0x30B, 0x59F, false},
    };
    for (const Row &r : rows) {
        for (const u8 mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << r.name << (mode == 0 ? " DTMB" : " DVB-C"));
            // Both registers are refilled before each call, so neither the previous mode nor a row
            // sharing the address (serial and parallel order both use 0x350 and 0x56C) can make a
            // missing write look right.
            for (const u32 a : {r.dtmb, r.dvbc}) chip->Poke32(a, 0xEEEEEEEE);
            record->currentMode = mode;
            EXPECT_EQ(r.set(0x5A, kPort), 0);
            const u32 own = mode == 0 ? r.dtmb : r.dvbc;
            const u32 other = mode == 0 ? r.dvbc : r.dtmb;
            if (r.wide) {
                EXPECT_EQ(chip->Peek32(own), 0x5Au);
            } else {
                EXPECT_EQ(chip->Peek(own), 0x5A);
                EXPECT_EQ(chip->Peek(own + 1), 0xEE) << "one byte only";
            }
            EXPECT_EQ(chip->Peek(other), 0xEE) << "the other standard's register";
        }
    }
    record->currentMode = 0;
    record->mpegClockPolarity = 1;
    record->mpegSerial = 0;
    // The fill matters for 0x353, where 0 is expected: on blank memory a write that never happened
    // would pass. The clock polarity goes to the lower address and the serial flag to the one
    // after it.
    chip->Poke32(0x350, 0xEEEEEEEE);
    EXPECT_EQ(SetMpegMode_6381(kPort), 0);
    EXPECT_EQ(chip->Peek(0x352), 1);
    EXPECT_EQ(chip->Peek(0x353), 0);
    record->currentMode = 1;
    record->mpegSerial = 1;
    chip->Poke32(0x56C, 0xEEEEEEEE);
    EXPECT_EQ(SetMpegMode_6381(kPort), 0);
    EXPECT_EQ(chip->Peek(0x56E), 1);
    EXPECT_EQ(chip->Peek(0x56F), 1);
}

TEST_F(Avl6381RxTest, ContinuousModeOutputAndAgcSwitches)
{
    // DTMB: parallel and serial take their own registers; DVB-C 16-bit flag.
    record->currentMode = 0;
    record->mpegSerial = 0;
    chip->Poke32(0x384, 60000000);
    ASSERT_EQ(EnableMpegContinuousMode_6381(30000000, kPort), 0);
    EXPECT_EQ(chip->Peek(0x38B), 1);
    EXPECT_EQ(chip->Peek32(0x38C), 30000000u);
    EXPECT_EQ(chip->Peek32(0x390), 60000000u);
    record->mpegSerial = 1;
    // The source word at 0x384 is unchanged, but with serial output the pair moves from 0x38C and
    // 0x390 to 0x394 and 0x398. The enable flag at 0x38B is common to both, so one disable call
    // clears it.
    ASSERT_EQ(EnableMpegContinuousMode_6381(40000000, kPort), 0);
    EXPECT_EQ(chip->Peek32(0x394), 40000000u);
    EXPECT_EQ(chip->Peek32(0x398), 60000000u);
    ASSERT_EQ(DisableMpegContinuousMode_6381(kPort), 0);
    EXPECT_EQ(chip->Peek(0x38B), 0);
    record->currentMode = 1;
    record->mpegSerial = 0;
    chip->Poke32(0x5A8, 50000000);
    ASSERT_EQ(EnableMpegContinuousMode_6381(25000000, kPort), 0);
    EXPECT_EQ(chip->Peek16(0x5EE), 1);
    EXPECT_EQ(chip->Peek32(0x5F0), 25000000u);
    EXPECT_EQ(chip->Peek32(0x5F4), 50000000u);
    ASSERT_EQ(DisableMpegContinuousMode_6381(kPort), 0);
    EXPECT_EQ(chip->Peek16(0x5EE), 0);

    ASSERT_EQ(EnableMpegOutput_6381(kPort), 0);
    EXPECT_EQ(chip->Peek32(0x108030), 0xFFFu);
    ASSERT_EQ(DisableMpegOutput_6381(kPort), 0);
    EXPECT_EQ(chip->Peek32(0x108030), 0u);
    ASSERT_EQ(EnableAGC_6381(kPort), 0);
    EXPECT_EQ(chip->Peek32(0x108034), 1u);
    ASSERT_EQ(DisableAGC_6381(kPort), 0);
    EXPECT_EQ(chip->Peek32(0x108034), 0u);
}

TEST_F(Avl6381RxTest, SpectrumInversionScatterDataAndManualDvbcLock)
{
    struct Inversion {
        u8 mode;
        u32 ifHz;
        u32 reg, value;
        u8 inverted;
    };
    // ADC clock 30 MHz: the IF 5 MHz reads back as 5 MHz - 30 MHz.
    for (const Inversion c : {Inversion{0, 5000000, 0x324, 5000000u - 30000000u, 0},
                              Inversion{0, 5000000, 0x324, 5000000u, 1}, Inversion{0, 0, 0x320, 0x100, 1},
                              Inversion{0, 0, 0x320, 0xEFF, 0}, Inversion{1, 0, 0x1A8, 0x01, 1},
                              Inversion{1, 0, 0x1A8, 0xF00, 0}}) {
        // The cast is needed because a u8 would be printed as a character.
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << std::hex << c.value);
        record->currentMode = c.mode;
        record->dtmbIfHz = c.ifHz;
        chip->Poke32(c.reg, c.value);
        u8 inverted = 9;
        EXPECT_EQ(GetSpectrumInversion_6381(&inverted, kPort), 0);
        EXPECT_EQ(inverted, c.inverted);
    }

    record->currentMode = 1;
    chip->commands.clear();
    ASSERT_EQ(AVL6381_DVBCManualLock(6875000, 4, kPort), 0);
    EXPECT_EQ(chip->Peek32(0x558), 6875000u);
    EXPECT_EQ(chip->Peek32(0x584), 4u);
    // The manual lock sends 2 in DVB-C as well, where auto lock sends 12.
    EXPECT_EQ(chip->commands, (std::vector<u8>{2}));

    record->currentMode = 0;
    ASSERT_EQ(DTMB_SetSymbolRate_6381(7560000, kPort), 0);
    EXPECT_EQ(chip->Peek32(0x300), 7560000u);
    // Called while the mode is still DTMB: the function named for a standard writes that
    // standard's register whatever the record says.
    ASSERT_EQ(DVBC_SetSymbolRate_6381(6900000, kPort), 0);
    EXPECT_EQ(chip->Peek32(0x558), 6900000u);
    record->dtmbIfHz = 5000000;
    chip->Poke(0x322, 0xEE);
    ASSERT_EQ(SetSpectrumPola_6381(2, kPort), 0);
    EXPECT_EQ(chip->Peek(0x322), 2) << "forwarded in DTMB";
    record->currentMode = 1;
    chip->Poke(0x322, 0xEE);
    ASSERT_EQ(SetSpectrumPola_6381(2, kPort), 0);
    EXPECT_EQ(chip->Peek(0x322), 0xEE) << "nothing in DVB-C";
}

}  // namespace
