// The FREIA tuner driver on its model, and the Sony integration layer with
// the port bring-up on the CXD682x models of the 8VSB card: the tune trace,
// lock waits, repeater stretches and the RF level.
#include "drivers/cxd682x/sony_i2cdev.h"
#include "drivers/cxd682x/sony_integ.h"
#include "drivers/freia/sony_freia.h"

#include "drivers/drivers_fixture.h"
#include "sim/i2c_cxd682x.h"
#include "sim/rf_world.h"

#include <array>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Runs the tuner driver, its adapter and the port bring-up against simulated chips, and checks
// register contents, return codes, printed trace lines and the test clock. The fixtures build on
// each other: the card with its four port models comes first, then either a bare tuner model on
// bus 1 or four port blocks brought up one by one. Tests script a model or the RF world, call the
// driver, and read the result back from the model. The buses, the RF world and the bus-handle
// cache are shared state, so every fixture sets them up and puts them back around each test. The
// adapter tests need no card, since they only check mappings and arithmetic.
class SonyCard : public drvtest::BusCard {
protected:
    std::string Profile() const override
    {
        // Differs from the base profile in hw_version_pins alone, 2 instead of 1.
        return R"({"card": {"slot": 5, "board_value": 4, "port_count": 4, "hw_version_pins": 2}})";
    }
    // The base must run first because it opens buses 0 and 1. The handle cache is reset before the
    // port models are attached, so no handle from an earlier test is reused, and the journal is
    // cleared last so a test sees its own transfers only.
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        sony_i2c_i2cdev_ResetCache();
        for (u8 p = 0; p < 4; ++p) ASSERT_EQ(SimI2cCxd682x_AttachPort(p), 0u);
        SimI2c_ClearJournal();
    }
    // Undoes the set-up in reverse, with the base closing the buses last. Loading an empty list
    // removes all carriers; the tests that expect a lock time-out load no RF world of their own
    // and depend on this.
    void TearDown() override
    {
        sony_i2c_i2cdev_ResetCache();
        SimRf_LoadText("[]");
        drvtest::BusCard::TearDown();
    }
};

// A FREIA model straight on bus 1 (no gate in the way).
class FreiaChip : public SonyCard {
protected:
    // Builds the chain from the bottom up: model on the bus, handle for bus 1, register interface
    // on the handle, driver object on the interface. The driver object is created but not
    // initialised, so each test decides when Initialize runs and can check the calls made before
    // it.
    void SetUp() override
    {
        SonyCard::SetUp();
        tuner = std::make_shared<SimI2cFreia>(0);
        ASSERT_EQ(SimI2c_Attach(1, SIM_FREIA_ADDRESS, tuner), 0u);
        ASSERT_EQ(sony_i2c_i2cdev_Initialize(&handle, 1), SONY_RESULT_OK);
        ASSERT_EQ(sony_i2c_i2cdev_CreateI2c(&i2c, &handle), SONY_RESULT_OK);
        ASSERT_EQ(sony_freia_Create(&freia, SONY_FREIA_ADDRESS, &i2c, SONY_FREIA_CARD_FLAGS), SONY_RESULT_OK);
    }
    // Shared with the simulated bus, so a test can change registers, the chip id or the AGC code
    // here while the driver talks to the same model.
    std::shared_ptr<SimI2cFreia> tuner;
    s32 handle = -1;
    // The driver object is created with a pointer to this interface, and this one with a pointer
    // to the handle, so all three live in the fixture for the whole test.
    sony_i2c_interface i2c{};
    sony_freia freia{};
};

TEST_F(FreiaChip, TheChipIdGivesTheTypeFromItsUpperSixBits)
{
    struct Case {
        u8 id;
        s32 rc;
        u32 type;
    };
    // Shifted right by two, the ids are 0x3C, 0x3E, 0x3D and 0x3F. The first three give types 1, 2
    // and 3 in that order, so the type does not rise with the id; 0x3F is refused.
    for (const Case &c : {Case{0xF3, SONY_RESULT_OK, 1}, Case{0xF8, SONY_RESULT_OK, 2}, Case{0xF4, SONY_RESULT_OK, 3},
                          Case{0xFC, SONY_RESULT_ERROR_NOSUPPORT, 0}}) {
        tuner->chipId = c.id;
        // Cleared on each pass so that a type left by the pass before cannot satisfy the check.
        // The refused id expects the 0 to remain.
        freia.chipType = 0;
        EXPECT_EQ(sony_freia_Initialize(&freia), c.rc) << int(c.id);
        EXPECT_EQ(freia.chipType, c.type);
    }
    EXPECT_EQ(tuner->regs[0x84], 0x82) << "flag bits 12-14 of the card";
    EXPECT_EQ(tuner->regs[0x82], 0x84);
    EXPECT_EQ(tuner->regs[0xA0], 0x0B);
    // Bits 30 and 31 set are refused by Create itself, before any Initialize.
    EXPECT_EQ(sony_freia_Create(&freia, SONY_FREIA_ADDRESS, &i2c, 0xC0000000), SONY_RESULT_ERROR_NOSUPPORT);
}

// Flag bits 12-14 give register 0x84 at initialisation: 0, 0x80, 0x81, 0x82
// and 0x83 for 0 to 4; the chip has no other value.
TEST_F(FreiaChip, FlagBits12To14GiveRegister84)
{
    const std::pair<u32, u8> rows[] = {{0, 0x00}, {1, 0x80}, {2, 0x81}, {3, 0x82}, {4, 0x83}};
    for (const auto &[bits, value] : rows) {
        SCOPED_TRACE(bits);
        // The three bits are cleared before the new value goes in, so the other card flags stay as
        // they are. For 3 this ors in 0x3000 and the register must read 0x82.
        const u32 flags = (SONY_FREIA_CARD_FLAGS & ~(7u << 12)) | bits << 12;
        ASSERT_EQ(sony_freia_Create(&freia, SONY_FREIA_ADDRESS, &i2c, flags), SONY_RESULT_OK);
        // A filler that no row expects, so the row for 0 passes only if the driver really writes
        // the register.
        tuner->regs[0x84] = 0x5A;
        ASSERT_EQ(sony_freia_Initialize(&freia), SONY_RESULT_OK);
        EXPECT_EQ(tuner->regs[0x84], value);
    }
    for (const u32 bits : {5u, 6u, 7u}) {
        const u32 flags = (SONY_FREIA_CARD_FLAGS & ~(7u << 12)) | bits << 12;
        const s32 created = sony_freia_Create(&freia, SONY_FREIA_ADDRESS, &i2c, flags);
        // Either call may be the one that refuses the values 5 to 7; the test only asks that the
        // pair does not succeed.
        const s32 rc = created != SONY_RESULT_OK ? created : sony_freia_Initialize(&freia);
        EXPECT_EQ(rc, SONY_RESULT_ERROR_NOSUPPORT) << bits;
    }
}

TEST_F(FreiaChip, TunesCheckRangeSystemAndState)
{
    // The arguments are valid here, so the state is the only thing left to refuse.
    EXPECT_EQ(sony_freia_terr_Tune(&freia, 57000, 9), SONY_RESULT_ERROR_SW_STATE) << "not initialised";
    ASSERT_EQ(sony_freia_Initialize(&freia), SONY_RESULT_OK);
    // Initialised but not tuned is still the wrong state for ending a tune and for reading the
    // RSSI.
    EXPECT_EQ(sony_freia_terr_TuneEnd(&freia), SONY_RESULT_ERROR_SW_STATE);
    s32 rssi = 0;
    EXPECT_EQ(sony_freia_terr_ReadRssi(&freia, &rssi), SONY_RESULT_ERROR_SW_STATE);
    struct Case {
        u32 khz, system;
        s32 rc;
    };
    // Both ends of the range, 1000 and 1200000 kHz, are accepted and their outer neighbours
    // refused; systems 0 and 31 lie just outside 1 to 30. The two accepted rows follow each other
    // without a sleep, so a tune from the tuned state must work as well.
    for (const Case &c : {Case{999, 9, SONY_RESULT_ERROR_RANGE}, Case{1200001, 9, SONY_RESULT_ERROR_RANGE},
                          Case{57000, 0, SONY_RESULT_ERROR_ARG}, Case{57000, 31, SONY_RESULT_ERROR_ARG},
                          Case{1000, 9, SONY_RESULT_OK}, Case{1200000, 9, SONY_RESULT_OK}}) {
        EXPECT_EQ(sony_freia_terr_Tune(&freia, c.khz, c.system), c.rc) << c.khz << " " << c.system;
    }
    EXPECT_EQ(sony_freia_sat_Tune(&freia, 1000000, 33, 27500), SONY_RESULT_ERROR_NOSUPPORT);
}

// The IQ tune takes satellite systems 31 to 34 over the terrestrial range;
// past its checks this chip gives "not supported".
TEST_F(FreiaChip, TheIqTuneChecksSystemRangeAndStateOnBothSides)
{
    EXPECT_EQ(sony_freia_terr_IQ_Tune(&freia, 57000, 31, 0), SONY_RESULT_ERROR_SW_STATE) << "not initialised";
    ASSERT_EQ(sony_freia_Initialize(&freia), SONY_RESULT_OK);
    struct Case {
        u32 khz, system;
        s32 rc;
    };
    // "Not supported" stands for a call that passed every check, so 31 and 34 are inside the
    // system limits while 30 and 35 are argument errors. The frequency rows use a valid system, so
    // only the range can refuse them.
    for (const Case &c : {Case{57000, 30, SONY_RESULT_ERROR_ARG}, Case{57000, 31, SONY_RESULT_ERROR_NOSUPPORT},
                          Case{57000, 34, SONY_RESULT_ERROR_NOSUPPORT}, Case{57000, 35, SONY_RESULT_ERROR_ARG},
                          Case{999, 32, SONY_RESULT_ERROR_RANGE}, Case{1000, 32, SONY_RESULT_ERROR_NOSUPPORT},
                          Case{1200000, 33, SONY_RESULT_ERROR_NOSUPPORT}, Case{1200001, 33, SONY_RESULT_ERROR_RANGE}}) {
        EXPECT_EQ(sony_freia_terr_IQ_Tune(&freia, c.khz, c.system, 27500), c.rc) << c.khz << " " << c.system;
    }
    EXPECT_EQ(sony_freia_terr_IQ_Tune(nullptr, 57000, 31, 0), SONY_RESULT_ERROR_ARG);
    // None of the IQ tunes above took effect, so there is nothing to end.
    EXPECT_EQ(sony_freia_terr_IQ_TuneEnd(&freia), SONY_RESULT_ERROR_SW_STATE);
}

// The external RF control is bit 0 of 0x67: set for any value but 0, the
// other bits kept.
TEST_F(FreiaChip, ExternalRfControlIsBitZeroOf67)
{
    // No Initialize comes before this, so the call has to work on an object that was only created.
    // The 0xF0 and 0xF1 rows show the upper bits surviving in both directions.
    for (const auto &[before, on, after] : {std::tuple<u8, u8, u8>{0xF0, 1, 0xF1}, {0xF1, 0, 0xF0}, {0x0E, 5, 0x0F},
                                            {0x01, 0, 0x00}, {0xFF, 255, 0xFF}}) {
        tuner->regs[0x67] = before;
        EXPECT_EQ(sony_freia_SetRfExtCtrl(&freia, on), SONY_RESULT_OK);
        EXPECT_EQ(tuner->regs[0x67], after) << std::hex << int(before) << " " << int(on);
    }
}

// The output pins: 0x85 for pin 0 and 0x86 for pin 1, 1 for any value
// but 0; the input reads bit 4 (pin 0) or bit 0 (pin 1) of 0x4B after
// setting bit 4 of the pin's register; pin 2 is refused off the bus.
TEST_F(FreiaChip, GeneralPurposePinsAndOptions)
{
    for (const auto &[id, value, reg, written] :
         {std::tuple<u8, u8, u8, u8>{0, 1, 0x85, 1}, {0, 0, 0x85, 0}, {1, 7, 0x86, 1}, {1, 0, 0x86, 0}}) {
        // With 0xEE in place beforehand, reading exactly 0 or 1 shows that the whole register is
        // written and not just bit 0.
        tuner->regs[reg] = 0xEE;
        EXPECT_EQ(sony_freia_SetGPO(&freia, id, value), SONY_RESULT_OK);
        EXPECT_EQ(tuner->regs[reg], written) << int(id) << " " << int(value);
    }
    // Each pin is tried with only its own input bit set and then with every bit but that one, so a
    // read of the other pin's bit would give the wrong answer in both rows.
    for (const auto &[id, bits, value] : {std::tuple<u8, u8, u8>{0, 0x10, 1}, {0, 0xEF, 0}, {1, 0x01, 1}, {1, 0xFE, 0}}) {
        // Zeroed first, so bit 4 found set afterwards can only come from the read call.
        tuner->regs[id == 0 ? 0x85 : 0x86] = 0;
        tuner->regs[0x4B] = bits;
        // Starts at 9, a value the call cannot return, so an output left unwritten shows up.
        u8 v = 9;
        EXPECT_EQ(sony_freia_GetGPI(&freia, id, &v), SONY_RESULT_OK);
        EXPECT_EQ(v, value) << int(id) << " " << std::hex << int(bits);
        EXPECT_EQ(tuner->regs[id == 0 ? 0x85 : 0x86] & 0x10, 0x10) << "bit 4 set for the read";
    }
    // Emptied so that the check below proves the bad pin numbers and the null pointer are refused
    // before any transfer.
    SimI2c_ClearJournal();
    u8 v = 9;
    EXPECT_EQ(sony_freia_SetGPO(&freia, 2, 1), SONY_RESULT_ERROR_ARG);
    EXPECT_EQ(sony_freia_GetGPI(&freia, 2, &v), SONY_RESULT_ERROR_ARG);
    EXPECT_EQ(sony_freia_GetGPI(&freia, 0, nullptr), SONY_RESULT_ERROR_ARG);
    EXPECT_TRUE(SimI2c_Journal(1).empty());

    // Pairs a setter with the field it must change, so one loop covers four options through a
    // function pointer and a member pointer.
    struct Option {
        s32 (*set)(sony_freia *, u8);
        u8 sony_freia::*field;
    };
    for (const Option o : {Option{sony_freia_SetFreesatMode, &sony_freia::freesatMode},
                           Option{sony_freia_SetExternalOvldTcMode, &sony_freia::externalOvldTcMode},
                           Option{sony_freia_SetAgcLimiter, &sony_freia::agcLimiter},
                           Option{sony_freia_SetQDump, &sony_freia::qDump}}) {
        // 5 must be stored as 1, so the fields hold a plain 0 or 1. The 0 between the two set
        // values proves that an option can be switched off again.
        for (const auto &[value, stored] : {std::pair{5, 1}, std::pair{0, 0}, std::pair{1, 1}}) {
            EXPECT_EQ(o.set(&freia, static_cast<u8>(value)), SONY_RESULT_OK);
            EXPECT_EQ(freia.*o.field, stored) << value;
        }
        EXPECT_EQ(o.set(nullptr, 1), SONY_RESULT_ERROR_ARG);
    }
}

// Tune block byte 12 (0x74) of a chip of type 3: the open row bytes take
// the flag defaults, bits 9 and 8 for systems 1 to 8, bits 11 and 10 for 9
// to 30; types 1 and 2 write 0 whatever the flags.
TEST_F(FreiaChip, TuneBlockByte12TakesTheFlagDefaultsOfItsSystemGroup)
{
    struct Case {
        u8 chipId;
        u32 bit;
        u8 low, high;  // byte 12 for system 8 and for system 9
    };
    // Within a group the lower flag bit gives 0x01 and the upper one 0x10. Flag bit 8 alone gives
    // 0x01 for system 8 and nothing for system 9, which holds only while the card flags themselves
    // leave bits 8 to 11 clear.
    for (const Case c : {Case{0xF4, 8, 0x01, 0x00}, Case{0xF4, 9, 0x10, 0x00}, Case{0xF4, 10, 0x00, 0x01},
                         Case{0xF4, 11, 0x00, 0x10}, Case{0xF3, 9, 0x00, 0x00}, Case{0xF8, 11, 0x00, 0x00}}) {
        SCOPED_TRACE(testing::Message() << "chip " << std::hex << int(c.chipId) << std::dec << " flag bit " << c.bit);
        tuner->chipId = c.chipId;
        ASSERT_EQ(sony_freia_Create(&freia, SONY_FREIA_ADDRESS, &i2c, SONY_FREIA_CARD_FLAGS | 1u << c.bit),
                  SONY_RESULT_OK);
        ASSERT_EQ(sony_freia_Initialize(&freia), SONY_RESULT_OK);
        // 1 and 8 are the ends of the first group, 9 and 30 those of the second.
        for (const auto &[system, byte12] : {std::pair{8u, c.low}, std::pair{9u, c.high}, std::pair{1u, c.low},
                                             std::pair{30u, c.high}}) {
            // Register 0x74 is 0x68 plus 12. The filler makes the expected zeros count as writes.
            tuner->regs[0x74] = 0xEE;
            ASSERT_EQ(sony_freia_terr_Tune(&freia, 474000, system), SONY_RESULT_OK);
            EXPECT_EQ(tuner->regs[0x74], byte12) << "system " << system;
        }
    }
}

TEST_F(FreiaChip, AnAtscTuneWritesItsTuneBlock)
{
    ASSERT_EQ(sony_freia_Initialize(&freia), SONY_RESULT_OK);
    // Set before the tune because the block is written during it. Byte 2 below is 0x03, while the
    // test of all rows, which does not set the limiter, expects 0x00 there.
    ASSERT_EQ(sony_freia_SetAgcLimiter(&freia, 1), SONY_RESULT_OK);
    ASSERT_EQ(sony_freia_terr_Tune(&freia, 57000, SONY_FREIA_SYSTEM_ATSC), SONY_RESULT_OK);
    const std::vector<u8> block(tuner->regs.begin() + 0x68, tuner->regs.begin() + 0x79);
    // Bytes 8 to 10 carry the frequency in kHz, low byte first: 57000 is 0xDEA8, hence 0xA8, 0xDE,
    // 0x00. Byte 1 is 0x80 plus the row's 6, and byte 4 is 0x30 plus the row's 3.
    EXPECT_EQ(block, (std::vector<u8>{0x00, 0x86, 0x03, 0x0E, 0x33, 0x00, 0x1A, 0x1D, 0xA8, 0xDE, 0x00, 0xFF, 0x00,
                                      0xF1, 0x0F, 0x06, 0x03}));
    EXPECT_EQ(tuner->TunedKHz(), 57000u);
    ASSERT_EQ(sony_freia_Sleep(&freia), SONY_RESULT_OK);
    EXPECT_EQ(tuner->TunedKHz(), 0u);
    EXPECT_EQ(freia.state, SONY_FREIA_STATE_SLEEP);
}

// Every row of the per-system parameter table in each of the three bands, as
// the tune block carries it.
TEST_F(FreiaChip, EverySystemRowInEachBandGoesIntoTheTuneBlock)
{
    using Row = std::array<u8, 12>;  // bytes 0-11 of the row
    // Only fills index 0, so that the table can be indexed by the system code; the loop starts at
    // 1.
    const Row r0 = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Row r1 = {0xFF, 4, 4, 4, 4, 1, 1, 1, 0, 0, 0, 1};
    const Row r3 = {0xFF, 4, 4, 4, 4, 1, 1, 1, 0, 0, 3, 1};
    const Row r4 = {0xFF, 4, 4, 4, 4, 1, 1, 1, 0, 1, 0x0B, 5};
    const Row r5 = {0xFF, 4, 4, 4, 4, 1, 1, 1, 0, 2, 2, 0x1D};
    const Row r7 = {0xFF, 1, 8, 8, 8, 4, 4, 4, 0, 2, 2, 0x1D};
    const Row r8 = {0xFF, 1, 8, 8, 8, 4, 4, 4, 0, 2, 0x1F, 4};
    const Row r9 = {0xFF, 6, 0x0E, 0x0E, 0x0E, 3, 3, 3, 0, 0, 0x1A, 0x1D};
    const Row r10 = {0xFF, 6, 0x0E, 0x0E, 0x0E, 3, 3, 3, 0, 0, 0x17, 0x1B};
    const Row r11 = {0xFF, 6, 0x0E, 0x0E, 0x0E, 3, 3, 3, 0, 1, 0x19, 0x1A};
    const Row r12 = {0xFF, 6, 0x0E, 0x0E, 0x0E, 3, 3, 3, 0, 2, 0x1B, 0x19};
    const Row r13 = {0xFF, 6, 0x0B, 0x0B, 0x0B, 3, 3, 3, 0, 0, 0x18, 0x1D};
    const Row r15 = {0xFF, 6, 0x0B, 0x0B, 0x0B, 3, 3, 3, 0, 1, 0x1A, 0x1B};
    const Row r16 = {0xFF, 6, 0x0B, 0x0B, 0x0B, 3, 3, 3, 0, 2, 0x1C, 0x1A};
    const Row r17 = {0xFF, 6, 0x0B, 0x0B, 0x0B, 3, 3, 3, 0, 3, 0x16, 0x16};
    const Row r22 = {0xFF, 3, 0x0B, 0x0B, 0x0B, 3, 3, 3, 0, 0, 0x1A, 0x1C};
    const Row r23 = {0xFF, 3, 0x0B, 0x0B, 0x0B, 3, 3, 3, 0, 2, 0x1E, 0x1D};
    const Row r24 = {0xFF, 4, 9, 9, 9, 2, 2, 2, 0, 0, 0x1A, 0x1E};
    const Row r25 = {0xFF, 4, 9, 9, 9, 2, 2, 2, 0, 2, 0x1E, 0x00};
    const Row r29 = {0xFF, 3, 0x0B, 0x0B, 0x0B, 3, 3, 3, 0, 0, 0x1B, 0x02};
    const Row r30 = {0xFF, 6, 0x0E, 0x0E, 0x0E, 3, 3, 3, 0, 2, 2, 1};
    // Indexed by system code, with several systems sharing a row: 13, 14, 18, 19 and 26 all use
    // r13. A new system has to go in at its own index, or every later one shifts.
    const Row table[31] = {r0,  r1,  r1,  r3,  r4,  r5,  r5,  r7,  r8,  r9,  r10, r11, r12, r13, r13, r15,
                           r16, r17, r13, r13, r15, r16, r22, r23, r24, r25, r13, r15, r16, r29, r30};
    ASSERT_EQ(sony_freia_Initialize(&freia), SONY_RESULT_OK);
    // Systems 13 to 21 and 26 to 28 do not get the 0x30 in byte 4: system 9 has 0x33 there and
    // system 13 has 0x03.
    const auto ofdm = [](u32 sys) { return (sys >= 13 && sys <= 21) || (sys >= 26 && sys <= 28); };
    for (u32 sys = 1; sys <= 30; ++sys) {
        // Band 0 up to 172,000 kHz, band 1 up to 464,000 kHz, band 2 above.
        const std::pair<u32, u32> bands[] = {{172000, 0}, {172001, 1}, {464000, 1}, {464001, 2}, {1200000, 2}};
        for (const auto &[khz, band] : bands) {
            SCOPED_TRACE(testing::Message() << "system " << sys << " at " << khz << " kHz");
            ASSERT_EQ(sony_freia_terr_Tune(&freia, khz, sys), SONY_RESULT_OK);
            const Row &r = table[sys];
            const std::vector<u8> got(tuner->regs.begin() + 0x68, tuner->regs.begin() + 0x68 + 11);
            // The band picks one of three columns for byte 3 (row bytes 2 to 4) and for byte 4
            // (row bytes 5 to 7). Byte 10 adds system flags to the top frequency bits: 464001 kHz
            // is 0x071481, so system 8 ends in 0x81, 0x14, 0xC7, system 5 has 0x87 as the last
            // byte and system 9 has 0x07.
            const std::vector<u8> want = {
                0x00,
                static_cast<u8>(0x80 | (r[1] & 0x0F)),
                0x00,
                static_cast<u8>(r[2 + band] & 0x0F),
                static_cast<u8>((r[5 + band] & 7) + (ofdm(sys) ? 0 : 0x30)),
                static_cast<u8>((r[8] & 3) * 16 | (r[9] & 3)),
                static_cast<u8>(r[10] & 0x1F),
                static_cast<u8>(r[11] & 0x1F),
                static_cast<u8>(khz & 0xFF),
                static_cast<u8>((khz >> 8) & 0xFF),
                static_cast<u8>(((khz >> 16) & 0x1F) + (sys == 8 ? 0x40 : 0) + (sys <= 8 ? 0x80 : 0)),
            };
            EXPECT_EQ(got, want);
            // Sends the tuner back to sleep so that each tune starts from the same state.
            ASSERT_EQ(sony_freia_Sleep(&freia), SONY_RESULT_OK);
        }
    }
}

TEST_F(FreiaChip, TheRssiTakesTheIfSegmentOfA1)
{
    ASSERT_EQ(sony_freia_Initialize(&freia), SONY_RESULT_OK);
    ASSERT_EQ(sony_freia_terr_Tune(&freia, 57000, SONY_FREIA_SYSTEM_ATSC), SONY_RESULT_OK);
    // Gain register 0x86 (step 9: 900); base 3416 at 57 MHz.
    struct Case {
        s32 a;
        s32 rssi;
    };
    // A1 255: IF term 900 + 533; M 38250 is beyond the last segment: RF term 3416 - 6600.
    for (const Case &c : {Case{60, -1731 - 4797}, Case{68, -1433 - 4479}, Case{255, -1433 + 3184}}) {
        tuner->agcScripted = c.a;
        s32 rssi = 0;
        EXPECT_EQ(sony_freia_terr_ReadRssi(&freia, &rssi), SONY_RESULT_OK);
        EXPECT_EQ(rssi, c.rssi) << c.a;
    }
}

// Every AGC value of both columns of the RF segment table, worked out by
// hand from the segment limits: each segment on both sides of its limit.
TEST_F(FreiaChip, EveryAgcValueTakesItsRfSegmentInBothColumns)
{
    // A segment applies up to and including upTo. c is its constant and k its slope over 25500,
    // with a second pair for the OFDM systems.
    struct Row {
        s32 upTo, c, k, cOfdm, kOfdm;
    };
    static constexpr Row kRows[] = {
        {7649, 1653, 86, 1651, 119},     {8924, 3117, 4907, 3108, 4913},   {10199, 3608, 6311, 3595, 6307},
        {12749, 4487, 8560, 4471, 8548}, {15299, 3827, 7204, 3856, 7282},  {17084, 3765, 7079, 2573, 5193},
        {17849, 3226, 6272, 3598, 6587}, {20399, 3737, 6983, 3540, 6572},  {24224, 4006, 7286, 3214, 6150},
        {27284, 1939, 5128, 5286, 8291}, {29324, 9965, 12650, 9968, 12661}, {31874, 19775, 21211, 19789, 21231},
    };
    // Gain steps indexed by the low four bits of register 0x69, in units of 100. The last three
    // entries are equal, so the gain stops rising at index 13.
    static constexpr s32 kGain[16] = {-3, -1, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 23, 23};
    constexpr s32 base = 3416;  // 57 MHz
    ASSERT_EQ(sony_freia_Initialize(&freia), SONY_RESULT_OK);
    // One system for each column. Both have 6 in the gain bits, so the gain part is 900 either way
    // and a difference comes from the RF segments.
    for (const auto &[system, ofdm] : {std::pair<u32, bool>{SONY_FREIA_SYSTEM_ATSC, false}, {16, true}}) {
        SCOPED_TRACE(system);
        ASSERT_EQ(sony_freia_terr_Tune(&freia, 57000, system), SONY_RESULT_OK);
        // Read back from the model after the tune, so the expected value uses the gain the driver
        // actually wrote.
        const s32 p = 100 * kGain[tuner->regs[0x69] & 0x0F];
        for (s32 a = 0; a <= 255; ++a) {
            const s32 x = 150 * a;
            // Adding 12750, half of 25500, rounds the division to the nearest whole number. The IF
            // term has three segments and does not depend on the column.
            const s32 ifTerm = x <= 8924    ? p + 3528 - (x * 7654 + 12750) / 25500
                               : x <= 10199 ? p + 3069 - (x * 6340 + 12750) / 25500
                                            : p + 533;
            // Holds when no row matches: from A 213 on, x is 31950 or more and past the last limit
            // of 31874.
            s32 rfTerm = base - 6600;
            // The first row whose limit covers x wins, so the rows must stay in rising order. A 50
            // gives 7500 and takes the first row, A 51 gives 7650 and takes the second.
            for (const Row &r : kRows) {
                if (x <= r.upTo) {
                    rfTerm = base + (ofdm ? r.cOfdm : r.c) - (x * (ofdm ? r.kOfdm : r.k) + 12750) / 25500;
                    break;
                }
            }
            tuner->agcScripted = a;
            s32 rssi = 0;
            EXPECT_EQ(sony_freia_terr_ReadRssi(&freia, &rssi), SONY_RESULT_OK);
            EXPECT_EQ(rssi, -ifTerm - rfTerm) << "A " << a;
        }
    }
}

TEST_F(FreiaChip, TheTunerLevelOfEachSystemTakesItsOffset)
{
    sony_tuner_object t{};
    // Creates the tuner object on top of the fixture's driver object, so the calls below go
    // through the object's function pointers to the same model.
    ASSERT_EQ(sony_tuner_freia_Create(&t, SONY_FREIA_ADDRESS, &i2c, SONY_FREIA_CARD_FLAGS, &freia), SONY_RESULT_OK);
    ASSERT_EQ(t.Initialize(&t), SONY_RESULT_OK);
    ASSERT_EQ(t.TerrCableTune(&t, 57000, 5, 6), SONY_RESULT_OK) << "the ATSC path's call";
    EXPECT_EQ(t.system, 5u);
    tuner->agcScripted = 60;  // the RSSI reads -6528 (see the case above)
    struct Case {
        u32 system;
        s32 level;
    };
    for (const Case &c : {Case{5, -6528 - 500}, Case{1, -6528 - 400}, Case{3, -6528 - 150}, Case{7, -6528 - 450}}) {
        // Only the system field changes and nothing is retuned, so the RSSI stays at -6528 and the
        // difference between the rows is the offset alone.
        t.system = c.system;
        s32 level = 0;
        EXPECT_EQ(t.ReadRFLevel(&t, &level), SONY_RESULT_OK);
        EXPECT_EQ(level, c.level) << c.system;
    }
}

TEST(FreiaAdapter, MapsSystemsAndBandwidthsToFreiaCodes)
{
    struct Case {
        u32 system, bandwidth, code;
    };
    // A code of 0 means that the pair has no mapping. System 3 tells 6 from 7 and 8, while systems
    // 5 and 8 give the same code for both bandwidths listed.
    for (const Case &c : {Case{3, 7, 23}, Case{3, 8, 23}, Case{3, 6, 22}, Case{8, 1, 22}, Case{8, 8, 22}, Case{5, 6, 9},
                          Case{5, 0, 9}, Case{1, 5, 13}, Case{1, 8, 16}, Case{2, 1, 17}, Case{7, 7, 11}, Case{9, 51, 29},
                          Case{6, 8, 28}, Case{1, 4, 0}, Case{4, 7, 0}, Case{10, 0, 0}}) {
        EXPECT_EQ(sony_tuner_freia_SystemCode(c.system, c.bandwidth), c.code) << c.system << "/" << c.bandwidth;
    }
    sony_tuner_object t{};
    sony_freia f{};
    sony_i2c_interface i2c{};
    ASSERT_EQ(sony_tuner_freia_Create(&t, SONY_FREIA_ADDRESS, &i2c, SONY_FREIA_CARD_FLAGS, &f), SONY_RESULT_OK);
    EXPECT_EQ(t.rfLevelMode, 1u);
    EXPECT_EQ(t.user, &f);
    // Bandwidth 4 has no code for system 1, so the tune is refused as a bad argument.
    EXPECT_EQ(t.TerrCableTune(&t, 57000, 1, 4), SONY_RESULT_ERROR_ARG);
    t.system = 10;
    s32 level = 0;
    ASSERT_EQ(t.CalcRFLevelFromAGC(&t, 100, &level), SONY_RESULT_OK);
    EXPECT_EQ(level, -(-347 + 9700)) << "-1400 x 100 / 403 = -347.4";
    EXPECT_EQ(std::string(sony_tuner_freia_version), "1.2.0.0");
}

// The level from the AGC word on the satellite systems 10 to 13: t = -1400 x
// agc / 403, a remainder of 201 or more going away from zero; level =
// -(t + 9700). Other systems are refused.
TEST(FreiaAdapter, LevelFromAgcRoundsAtARemainderOf201)
{
    sony_tuner_object t{};
    sony_freia f{};
    sony_i2c_interface i2c{};
    ASSERT_EQ(sony_tuner_freia_Create(&t, SONY_FREIA_ADDRESS, &i2c, SONY_FREIA_CARD_FLAGS, &f), SONY_RESULT_OK);
    struct Case {
        u32 agc;
        s32 t;  // hand-computed: 1400 x agc = 403 x q + r
    };
    // The remainder decides the rounding: 200 keeps the quotient and 201 raises it. For 96 the
    // quotient 333 becomes 334, and the level is -(-334 + 9700) = -9366.
    const Case cases[] = {
        {0, 0},
        {96, -334},    // 134400 = 403 x 333 + 201: away
        {288, -1000},  // 403200 = 403 x 1000 + 200: kept
        {307, -1067},  // 429800 = 403 x 1066 + 202: away
        {499, -1734},  // 698600 = 403 x 1733 + 201: away
    };
    // The first and last system of the accepted group; the loop after this takes the neighbours on
    // either side.
    for (u32 system : {10u, 13u}) {
        t.system = system;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(system) + " agc " + std::to_string(c.agc));
            s32 level = 0;
            ASSERT_EQ(t.CalcRFLevelFromAGC(&t, c.agc, &level), SONY_RESULT_OK);
            EXPECT_EQ(level, -(c.t + 9700));
        }
    }
    for (u32 system : {9u, 14u}) {
        t.system = system;
        s32 level = 5;
        EXPECT_EQ(t.CalcRFLevelFromAGC(&t, 96, &level), 3) << system;
        // A refused call must leave the caller's value alone.
        EXPECT_EQ(level, 5);
    }
}

// Port blocks of the card, brought up as the framework does.
class SonyPorts : public SonyCard {
protected:
    // Gives every block its port number and a handle of -1, which marks a block without a bus;
    // releasing a block brings the handle back to -1.
    void SetUp() override
    {
        SonyCard::SetUp();
        for (s32 p = 0; p < 4; ++p) {
            blocks[p].port = p;
            blocks[p].busHandle = -1;
        }
    }
    s32 Up(s32 port) { return sony_example_InitializeDriver(&blocks[port], 0); }
    // Runs one tune and returns what it printed, with the result code going out through rc.
    // GoogleTest allows one stdout capture at a time, so this must not be called while another
    // capture is running.
    std::string Tune(s32 port, u32 khz, s32 *rc)
    {
        testing::internal::CaptureStdout();
        const sony_atsc_tune_param p{khz};
        *rc = sony_integ_atsc_Tune(&blocks[port].integ, &p);
        return testing::internal::GetCapturedStdout();
    }
    std::array<Cxd682xPortBlock, 4> blocks{};
};

TEST_F(SonyPorts, BringUpSharesTheBusOfAPortPairAndRefusesOtherPorts)
{
    ASSERT_EQ(Up(0), SONY_RESULT_OK);
    // Taken after the first port is up, so the second bring-up can be shown to reuse the handle
    // without opening bus 1 again.
    const u32 opens = SimI2c_OpenCount(1);
    ASSERT_EQ(Up(1), SONY_RESULT_OK);
    EXPECT_EQ(blocks[1].busHandle, blocks[0].busHandle);
    EXPECT_EQ(SimI2c_OpenCount(1), opens);
    EXPECT_EQ(blocks[0].demod.chipId, 412u);
    EXPECT_EQ(blocks[1].demod.addrDemod, 0xD8);
    EXPECT_EQ(blocks[0].demod.state, SONY_DEMOD_STATE_SLEEP);
    EXPECT_EQ(blocks[0].freia.agcLimiter, 1);
    EXPECT_EQ(blocks[0].freia.state, SONY_FREIA_STATE_SLEEP) << "initialised behind the repeater";
    EXPECT_FALSE(SimI2cCxd682x_Chip(0)->GateOpen());
    // Port 4 is one past the last port. The handle still being -1 shows that the refusal leaves no
    // bus held.
    Cxd682xPortBlock outside{};
    outside.port = 4;
    outside.busHandle = -1;
    EXPECT_EQ(sony_example_InitializeDriver(&outside, 0), SONY_RESULT_ERROR_ARG);
    EXPECT_EQ(outside.busHandle, -1);
}

TEST_F(SonyPorts, ATuneTracesEachStepAndCountsTheLockChecks)
{
    // A delay of 2 means that two reads of the lock register show no lock and the third does.
    // Checks fall at 0, 10 and 20 ms, hence the 20 ms and 3 checks in the trace.
    ASSERT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [{"frequency_khz": 57000, "standard": "atsc",
        "level_dbm": -40, "snr_db": 25, "lock_delay": 2}]}])"),
              0u);
    ASSERT_EQ(Up(0), SONY_RESULT_OK);
    s32 rc = -1;
    const std::string out = Tune(0, 57000, &rc);
    EXPECT_EQ(rc, SONY_RESULT_OK);
    EXPECT_NE(out.find("[ATSC_Tune] Step 1: Starting tune, freq=57000 kHz\n[ATSC_Tune] Step 2: Tuning demodulator...\n"
                       "[ATSC_Tune] Step 2: Demodulator tune OK\n[ATSC_Tune] Step 3: Enabling I2C repeater...\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[ATSC_Tune] Step 4: Tuning RF tuner to 57000 kHz...\n"), std::string::npos);
    EXPECT_NE(out.find("[WaitTSLock] Starting wait for TS lock (timeout=1200 ms)\n"), std::string::npos);
    EXPECT_NE(out.find("[WaitTSLock] SUCCESS: TS lock acquired after 20 ms (3 checks)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[ATSC_Tune] SUCCESS: All steps completed\n"), std::string::npos);
    EXPECT_FALSE(SimI2cCxd682x_Chip(0)->GateOpen());

    // The tuner's RSSI for fixed AGC codes at 57 MHz (worked out in
    // TheRssiTakesTheIfSegmentOfA1), less the ATSC offset of 5 dB, in
    // thousandths of a dBm.
    struct Level {
        s32 agc;
        s32 level;
    };
    // The monitor reports ten times the tuner's level: code 60 gives (-6528 - 500) x 10 = -70280,
    // which is -70.28 dBm. Each reading opens the repeater to reach the tuner, so the gate is
    // checked again after every one.
    for (const Level &c : {Level{60, (-6528 - 500) * 10}, Level{68, (-5912 - 500) * 10}, Level{255, (1751 - 500) * 10}}) {
        SimI2cCxd682x_Chip(0)->tuner->agcScripted = c.agc;
        s32 level = 0;
        ASSERT_EQ(sony_integ_atsc_monitor_RFLevel(&blocks[0].integ, &level), SONY_RESULT_OK);
        EXPECT_EQ(level, c.level) << c.agc;
        EXPECT_FALSE(SimI2cCxd682x_Chip(0)->GateOpen());
    }
    SimI2cCxd682x_Chip(0)->tuner->agcScripted = -1;

    // Sleep has to reach all layers: the demodulator state, the frequency held in the tuner object
    // and the lock in the model.
    ASSERT_EQ(sony_integ_Sleep(&blocks[0].integ), SONY_RESULT_OK);
    EXPECT_EQ(blocks[0].demod.state, SONY_DEMOD_STATE_SLEEP);
    EXPECT_EQ(blocks[0].tuner.frequencyKHz, 0u);
    EXPECT_FALSE(SimI2cCxd682x_Chip(0)->Locked());
}

TEST_F(SonyPorts, WithoutSignalTheWaitTimesOutAndAFailedTunerClosesTheRepeater)
{
    ASSERT_EQ(Up(2), SONY_RESULT_OK);
    // The time-out is measured on the test clock in microseconds, so 1200 ms is 1200000.
    const u64 before = Timer_TestClockUs();
    s32 rc = -1;
    std::string out = Tune(2, 57000, &rc);
    EXPECT_EQ(rc, SONY_RESULT_ERROR_TIMEOUT);
    EXPECT_NE(out.find("[ATSC_Tune] ERROR: WaitTSLock failed, result=5 (TIMEOUT=5)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[WaitTSLock] SUCCESS"), std::string::npos);
    EXPECT_EQ(out.find("[WaitTSLock] ERROR"), std::string::npos) << "a time-out has no line of its own";
    EXPECT_GE(Timer_TestClockUs() - before, 1200000u);
    EXPECT_EQ(blocks[2].demod.state, SONY_DEMOD_STATE_ACTIVE) << "left tuned";

    // The tuner stops answering: the repeater is closed before the error returns.
    SimI2c_SetFault(0, SIM_FREIA_ADDRESS, SIM_I2C_FAULT_NACK);
    // Sleep also talks to the tuner through the repeater, so it meets the fault too and must close
    // the gate on its error path.
    ASSERT_EQ(sony_integ_Sleep(&blocks[2].integ), SONY_RESULT_ERROR_I2C);
    EXPECT_FALSE(SimI2cCxd682x_Chip(2)->GateOpen());
    out = Tune(2, 57000, &rc);
    EXPECT_NE(out.find("[ATSC_Tune] ERROR: RF tuner tune failed, result="), std::string::npos) << out;
    EXPECT_FALSE(SimI2cCxd682x_Chip(2)->GateOpen());
    EXPECT_EQ(SimI2c_Counters(0).collisions, 0u);
}

TEST_F(SonyPorts, TheTsLockWaitChecksOnceMoreAt1200Ms)
{
    ASSERT_EQ(Up(0), SONY_RESULT_OK);
    struct Case {
        u32 lockDelay;  // lock-register reads before the lock shows
        s32 rc;
        const char *line;
    };
    // Checks at 0, 10, ... 1200 ms: 121 of them, the last one at the time-out.
    for (const Case &c : {Case{120, SONY_RESULT_OK, "[WaitTSLock] SUCCESS: TS lock acquired after 1200 ms (121 checks)\n"},
                          Case{121, SONY_RESULT_ERROR_TIMEOUT, "[ATSC_Tune] ERROR: WaitTSLock failed, result=5"}}) {
        SCOPED_TRACE(c.lockDelay);
        ASSERT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [{"frequency_khz": 57000, "standard": "atsc",
            "level_dbm": -40, "snr_db": 25, "lock_delay": )" + std::to_string(c.lockDelay) + "}]}]"),
                  0u);
        // Puts the chip back to sleep so that the second case does not start with the lock of the
        // first.
        ASSERT_EQ(sony_integ_Sleep(&blocks[0].integ), SONY_RESULT_OK);
        s32 rc = -1;
        const std::string out = Tune(0, 57000, &rc);
        EXPECT_EQ(rc, c.rc);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        // Both passes expect 121 from the same model, so its count has to start over with each
        // tune.
        EXPECT_EQ(SimI2cCxd682x_Chip(0)->lockReads, 121u) << "no check after the one at 1200 ms";
    }
}

TEST_F(SonyPorts, AScanWaitsForVqLockAndGoesOnPastEmptySteps)
{
    ASSERT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [{"frequency_khz": 63000, "standard": "atsc",
        "level_dbm": -40, "snr_db": 25}]}])"),
              0u);
    ASSERT_EQ(Up(0), SONY_RESULT_OK);
    // The callback captures nothing, so it records into a static. That outlives a single run of
    // the test and is therefore emptied first.
    static std::vector<std::pair<u32, s32>> s_steps;
    s_steps.clear();
    // Start, end and step in kHz. The end is included, so the scan visits 57000, 63000 and 69000,
    // with a carrier only at the middle one.
    sony_atsc_scan_param scan{57000, 69000, 6000};
    testing::internal::CaptureStdout();
    const s32 rc = sony_integ_atsc_Scan(&blocks[0].integ, &scan,
                                        [](sony_integ_context *, sony_atsc_scan_result *r, sony_atsc_scan_param *) {
                                            s_steps.emplace_back(r->centerFreqKHz, r->tuneResult);
                                        });
    const std::string out = testing::internal::GetCapturedStdout();
    // Steps that time out are reported through the callback and do not fail the scan as a whole.
    EXPECT_EQ(rc, SONY_RESULT_OK);
    EXPECT_EQ(s_steps, (std::vector<std::pair<u32, s32>>{
                           {57000, SONY_RESULT_ERROR_TIMEOUT}, {63000, SONY_RESULT_OK}, {69000, SONY_RESULT_ERROR_TIMEOUT}}));
    EXPECT_NE(out.find("[ATSC_Tune] Step 7: VQ lock acquired"), std::string::npos);
    EXPECT_EQ(out.find("[WaitTSLock]"), std::string::npos) << "scan mode waits for VQ lock only";
    EXPECT_EQ(blocks[0].demod.scanMode, 0) << "scan mode ends with the scan";
}

TEST_F(SonyPorts, ReleasingABusClosesItForBothPortsOfIt)
{
    ASSERT_EQ(Up(0), SONY_RESULT_OK);
    ASSERT_EQ(Up(1), SONY_RESULT_OK);
    // Both ports share one bus handle, so releasing port 0 takes the bus away from port 1 as well.
    // Port 1 is not told; its next access fails instead.
    ASSERT_EQ(sony_example_FinalizeDriver(&blocks[0]), SONY_RESULT_OK);
    EXPECT_EQ(blocks[0].busHandle, -1);
    u32 id = 0;
    EXPECT_EQ(sony_demod_ChipID(&blocks[1].demod, &id), SONY_RESULT_ERROR_I2C) << "the bank select found no semaphore";
    u8 v = 0;
    EXPECT_EQ(blocks[1].i2c.ReadRegister(&blocks[1].i2c, 0xDC, 0xFD, &v, 1), SONY_RESULT_ERROR_SW_STATE);
}

TEST_F(SonyPorts, NoTunerStillEndsTheTuneAndWaits)
{
    ASSERT_EQ(Up(0), SONY_RESULT_OK);
    // Removed only after the bring-up, so the demodulator is ready and just the tuner step is left
    // out. The tune still runs through to the lock wait, which times out because no carrier is
    // loaded.
    blocks[0].integ.tuner = nullptr;
    s32 rc = -1;
    const std::string out = Tune(0, 57000, &rc);
    EXPECT_EQ(rc, SONY_RESULT_ERROR_TIMEOUT);
    EXPECT_NE(out.find("[ATSC_Tune] WARNING: No tuner or TerrCableTune function\n[ATSC_Tune] Step 6: Calling TuneEnd..."),
              std::string::npos)
        << out;
    s32 level = 0;
    EXPECT_EQ(sony_integ_atsc_monitor_RFLevel(&blocks[0].integ, &level), SONY_RESULT_ERROR_NOSUPPORT);
    // The start lies above the end, so the scan is refused, and scan mode must not stay on after
    // the refusal.
    sony_atsc_scan_param scan{60000, 57000, 6000};
    EXPECT_EQ(sony_integ_atsc_Scan(&blocks[0].integ, &scan, [](sony_integ_context *, sony_atsc_scan_result *,
                                                                sony_atsc_scan_param *) {}),
              SONY_RESULT_ERROR_ARG);
    EXPECT_EQ(blocks[0].demod.scanMode, 0);
}

}  // namespace
