// AVL67X2 receivers and measurements against a plain chip memory at 0x15
// (port 0, bus 1): the register values are set by hand, so each figure of
// the quality, the PLP list and the error statistics is checked alone.
#include "drivers/avl67x2/avl67x2_chip.h"
#include "drivers/avl67x2/avl67x2_rx.h"

#include "drivers/drivers_fixture.h"
#include "drivers/nordig_pref.h"
#include "sim/i2c_avlmem.h"

#include <memory>
#include <vector>

namespace {

constexpr u8 kAddress = 0x15;

// Takes every command at once.
struct Memory : SimI2cAvlMemory {
    // The clear hangs on the byte at 0x201, so a write that reaches just 0x200 leaves both bytes
    // as they are.
    void OnWrite(u32 address, u8 value) override
    {
        // The base handler runs first so that the two clears have the last word on 0x200 and
        // 0x201; the other way round, the trigger byte would stay set and the command would look
        // pending.
        SimI2cAvlMemory::OnWrite(address, value);
        if (address == 0x201) {
            Poke(0x200, 0);
            Poke(0x201, 0);
        }
    }
};

// GoogleTest builds a new object of this class for each test, so `chip` starts zeroed and `mem`
// starts fresh. The driver reaches the registers over the simulated bus, while the tests set and
// read the same bytes directly through `mem`.
class Avl67x2RxTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        // The base fixture is set up before anything is attached, and TearDown goes in the reverse
        // order.
        drvtest::BusCard::SetUp();
        mem = std::make_shared<Memory>();
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no case runs against a
        // bus without the memory.
        ASSERT_EQ(SimI2c_Attach(1, kAddress, mem), 0u);
        chip.usI2CAddr = kAddress;
        ASSERT_EQ(AVL67X2_InitSemaphore(&chip), 0);
        // The call takes no chip, so the state it resets is kept outside the chip object and would
        // otherwise carry over from one test to the next in the same process.
        AVL67X2_ResetRxState();
        // Drops the traffic of the set-up, so that journal checks in the tests see just what the
        // test itself caused.
        SimI2c_ClearJournal();
    }
    void TearDown() override
    {
        // The semaphore lives inside `chip`, a member of this fixture, so it has to be destroyed
        // before the object goes away.
        sem_destroy(&chip.semRx);
        drvtest::BusCard::TearDown();
    }
    // A locked DVB-T/T2 chip with the given PER counts.
    void DvbtxLocked(u32 packets, u32 errors)
    {
        ASSERT_EQ(AVL67X2_SetInternalFunc(AVL67X2_MODE_DVBTX, &chip), 0);
        // The mode register tells which standard is running; the strength test writes 3 here to
        // see the DVB-T/T2 question refused.
        mem->Poke32(AVL67X2_REG_MODE, 2);
        // Lock flag of the DVB-T/T2 receiver. The address is shared: in ISDB-T mode the SNR sits
        // at 0x4D2 and the lock flag at 0x4CE.
        mem->Poke(0x4D2, 1);
        mem->Poke32(0x174064, packets);
        mem->Poke32(0x174060, errors);
    }
    // SNR values are hundredths of a dB, stored high byte first: 2500 (25.00 dB) is 0x09C4, so
    // 0x09 goes to `reg` and 0xC4 to `reg + 1`.
    void Snr16(u32 reg, s32 value)
    {
        mem->Poke(reg, static_cast<u8>(static_cast<u16>(value) >> 8));
        mem->Poke(reg + 1, static_cast<u8>(value));
    }
    // Shared with the simulated bus, which serves the driver from the same object the test pokes.
    std::shared_ptr<Memory> mem;
    AVL67X2_ChipData chip{};
};

TEST_F(Avl67x2RxTest, DvbcQualityFollowsTheAnnexAndQamRow)
{
    struct Case {
        u8 annex;
        u8 qam;
        s32 snr;
        u16 sqi;
    };
    // The two QAM 4 rows at 2819 and 2820 sit at the bottom end, where the figure is 0. The annex
    // 1 row fits a required 28.10 dB: (2900 - 2810 + 100) / 3 = 63.
    const Case cases[] = {
        {0, 2, 2500, 100}, {0, 4, 3200, 100}, {0, 4, 2820, 0}, {0, 4, 2819, 0}, {1, 4, 2900, 63}, {0, 2, 2350, 50},
    };
    ASSERT_EQ(AVL67X2_SetInternalFunc(AVL67X2_MODE_DVBC, &chip), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.snr);
        // 0x15 is the value that counts as locked; the check after the loop shows that 0x14, one
        // bit away, does not.
        mem->Poke32(0x404, 0x15);
        mem->Poke(0x617, c.annex);
        // The shift binds tighter than the OR, so index 2 gives 0x0000A002. The filled neighbour
        // byte makes the case fail if the index is taken without masking it.
        mem->Poke32(0x62C, 0xA0u << 8 | c.qam);
        // Cleared on each pass, so the 1 expected below can only come from this pass's quality
        // read.
        mem->Poke32(0x680, 0);
        Snr16(0x40E, c.snr);
        // No quality is 999, so an output left unwritten can't pass for a figure, least of all for
        // an expected 0.
        u16 sqi = 999;
        EXPECT_EQ(AVL67X2_GetSQI(0, &sqi, &chip), 0);
        EXPECT_EQ(sqi, c.sqi);
        EXPECT_EQ(mem->Peek32(0x680), 1u) << "the next SNR was asked for";
    }
    // The registers still hold the last row, which gave 50 while locked, so the 0 comes from the
    // lock byte alone.
    mem->Poke32(0x404, 0x14);
    u16 sqi = 7;
    EXPECT_EQ(AVL67X2_GetSQI(0, &sqi, &chip), 0);
    EXPECT_EQ(sqi, 0) << "lock byte 0x14 is no lock";
    // An IF above the ADC clock is folded down by it: 40,000,000 - 30,000,000 = 10,000,000 is what
    // the register must hold.
    chip.adcClockHz = 30000000;
    EXPECT_EQ(AVL67X2_DVBCSetIFFrequency(0, 40000000, &chip), 0);
    EXPECT_EQ(mem->Peek32(0x628), 10000000u);
}

TEST_F(Avl67x2RxTest, PlpListKeepsTheDataPlpsAndCountsTheCommonOne)
{
    // The packet counts play no part in the PLP list, so both are 0.
    DvbtxLocked(0, 0);
    // Type 0 is the common PLP. Its id 9 must be missing from the list, while types 1 and 2 stay
    // in table order, giving 4, 7, 2.
    const u8 types[] = {0, 1, 1, 2};
    const u8 ids[] = {9, 4, 7, 2};
    // The raw count includes the common PLP, so 4 entries here become a reported count of 3.
    mem->Poke(0x432, 4);
    for (u32 i = 0; i < 4; ++i) {
        // Table entries are three bytes apart, the id first and the type right after it.
        mem->Poke(0x2912B4 + 3 * i, ids[i]);
        mem->Poke(0x2912B4 + 3 * i + 1, types[i]);
    }
    // Zero marks the table as valid; the value 1 written further down makes the driver give up
    // with 2 and leave the caller's count alone.
    mem->Poke(0x533, 0);
    u8 list[AVL67X2_PLP_LIST] = {};
    u8 count = 0;
    EXPECT_EQ(AVL67X2_DVBT2GetPLPList(0, list, &count, &chip), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<u8>(list, list + 3), (std::vector<u8>{4, 7, 2}));
    // 0x4D0 selects DVB-T (0) or DVB-T2 (1); the modulation info fills its T2 part from the same
    // PLP table.
    mem->Poke(0x4D0, 1);
    AVL67X2_DVBTxModulationInfo info{};
    EXPECT_EQ(AVL67X2_DVBTxGetModulationInfo(0, &info, &chip), 0);
    EXPECT_EQ(info.dvbt2.dataPlp.dataPlpCount, 3);
    EXPECT_EQ(info.dvbt2.dataPlp.commonPlpPresent, 1);

    mem->Poke(0x533, 1);
    count = 5;
    EXPECT_EQ(AVL67X2_DVBT2GetPLPList(0, list, &count, &chip), 2) << "a table never valid";
    EXPECT_EQ(count, 5) << "left as it was";
    // 0x533 still says the table is not valid, yet the answer is now 0 with an empty list: a
    // missing lock is decided before the table is waited for.
    mem->Poke(0x4D2, 0);
    EXPECT_EQ(AVL67X2_DVBT2GetPLPList(0, list, &count, &chip), 0);
    EXPECT_EQ(count, 0) << "no lock, no PLPs";
}

TEST_F(Avl67x2RxTest, DvbtQualityTakesPerFactorAndRequiredCn)
{
    struct Case {
        const char *what;
        u32 packets;
        u32 errors;
        s32 snr;
        u16 sqi;
    };
    // With the required 18.70 dB of this row, 17 dB gives rel = 1700 + 141 + 100 - 1870 = 71 and
    // (71 - 300) / 10 + 100 = 78. The rows at 30 dB are far past the full C/N figure, so the PER
    // factor alone decides. The last row repeats the one before it to show that a second read
    // stays at 0.
    const Case cases[] = {
        {"64QAM 2/3 at 20 dB", 1000000, 0, 2000, 100},
        {"64QAM 2/3 at 17 dB", 1000000, 0, 1700, 78},
        {"PER 5000: F 65", 1000000, 5, 3000, 65},
        {"PER 2,000,000: F 15", 1000000, 2000, 3000, 15},
        {"every packet lost", 1000, 1000, 3000, 0},
        {"every packet lost again", 1000, 1000, 3000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DvbtxLocked(c.packets, c.errors);
        mem->Poke(0x4D0, 0);
        // Constellation 2, hierarchy 0 and code rate 1 stand for non-hierarchical 64-QAM 2/3.
        mem->Poke(0x4F1, 2);
        mem->Poke(0x4F2, 0);
        mem->Poke(0x4F3, 1);
        Snr16(0x4D6, c.snr);
        u16 sqi = 999;
        EXPECT_EQ(AVL67X2_GetSQI(0, &sqi, &chip), 0);
        EXPECT_EQ(sqi, c.sqi);
    }
    // Only the code rate changes from the last pass; the constellation still names a valid row, so
    // the refusal is due to the rate.
    mem->Poke(0x4F3, 7);
    u16 sqi = 0;
    EXPECT_EQ(AVL67X2_GetSQI(0, &sqi, &chip), 0x80) << "a code rate outside the table";
}

TEST_F(Avl67x2RxTest, Dvbt2QualityAddsThePilotCorrectionAndRefusesIndicesPastTheTables)
{
    struct Case {
        u8 pilotA;
        u8 pilotB;
        s32 snr;
        u16 rc;
        u16 sqi;
    };
    // At 24 dB the first row gives 2400 + 200 - 2303 = 297 and (297 + 300) / 6 = 99. A correction
    // of 0 is a valid entry and not a refusal: pair 0,5 is computed with 2255. The table is 6 by
    // 8, so 6 and 8 are the first indices past its ends.
    const Case cases[] = {
        {3, 3, 2400, 0, 99},    // required 2000 + 48 + 210 + 45 = 2303
        {3, 3, 2500, 0, 100},
        {0, 5, 2400, 0, 100},   // correction 0: required 2255
        {6, 0, 2400, 0x80, 0},
        {0, 8, 2400, 0x80, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.pilotA) << "," << int(c.pilotB) << " at " << c.snr);
        DvbtxLocked(1000000, 0);
        mem->Poke(0x4D0, 1);
        // Modulation 3 with code rate 3 picks the base value 2000 and the addend 45.
        mem->Poke(0x470, 3);
        mem->Poke(0x46F, 3);
        mem->Poke(0x407, c.pilotA);
        mem->Poke(0x41C, c.pilotB);
        Snr16(0x4D6, c.snr);
        u16 sqi = 0;
        EXPECT_EQ(AVL67X2_GetSQI(0, &sqi, &chip), c.rc);
        EXPECT_EQ(sqi, c.sqi);
    }
}

// Base C/N of every modulation and code rate and the pilot correction of
// every index pair, as the tables give them. A sweep of SNR values around the
// required C/N crosses steps of the quality, so a required C/N one off shows.
namespace t2table {
// Hundredths of a dB, one row per modulation. The columns follow the code rate index, where 1/3
// and 2/5 come last, so the values drop again at the end of each row.
const s32 kBase[4][8] = {{100, 220, 310, 410, 470, 520, -120, -24},
                         {620, 760, 890, 1000, 1080, 1130, 370, 490},
                         {1050, 1230, 1360, 1510, 1610, 1670, 760, 920},
                         {1440, 1670, 1810, 2000, 2130, 2200, 1110, 1290}};
// Rows follow the index at 0x407 and columns the one at 0x41C. Zeros are real entries that add
// nothing.
const s32 kPilot[6][8] = {{34, 32, 44, 42, 48, 0, 29, 0},  {35, 33, 43, 42, 47, 0, 29, 0},
                          {39, 37, 47, 45, 51, 0, 34, 0},  {41, 39, 49, 48, 53, 0, 37, 37},
                          {41, 38, 49, 47, 52, 49, 33, 35}, {0, 37, 48, 45, 0, 48, 33, 35}};
// Addend by code rate 1/2, 3/5, 2/3, 3/4, 4/5, 5/6, 1/3, 2/5.
const s32 kAddend[4][8] = {{5, 5, 5, 5, 5, 5, 5, 5},
                           {5, 5, 5, 5, 5, 5, 5, 5},
                           {5, 5, 15, 15, 15, 25, 15, 15},
                           {15, 25, 25, 45, 55, 65, 25, 25}};
// Works out the expected figure apart from the driver. The SNR is scaled by 13/12 with a
// truncating division, and rel from -300 to 300 maps to 0 to 100 in steps of 6.
u16 Sqi(s32 snr, s32 required)
{
    const s32 rel = snr + snr / 12 - required;
    // Both ends are cut off before the cast, so the value turned into u16 is never negative.
    if (rel < -300) return 0;
    if (rel > 300) return 100;
    return static_cast<u16>((rel + 300) / 6);
}
}  // namespace t2table

TEST_F(Avl67x2RxTest, Dvbt2QualityOfEveryModulationCodeRateAndPilotPair)
{
    // An ASSERT that fails inside the lambda leaves just this sweep; the following sweeps still
    // run, each named by its trace.
    auto sweep = [&](u8 mod, u8 cr, u8 a, u8 b) {
        SCOPED_TRACE(testing::Message() << "modulation " << int(mod) << " rate " << int(cr) << " pilots " << int(a)
                                        << "," << int(b));
        const s32 required = t2table::kBase[mod][cr] + t2table::kPilot[a][b] + 210 + t2table::kAddend[mod][cr];
        DvbtxLocked(1000000, 0);
        mem->Poke(0x4D0, 1);
        mem->Poke(0x470, mod);
        mem->Poke(0x46F, cr);
        mem->Poke(0x407, a);
        mem->Poke(0x41C, b);
        // Undoes the 13/12 scaling, so the sweep sits near rel 0, a quality of about 50. For a
        // required 2303 the centre is 2125: 2125 + 177 - 2303 = -1 gives 49, and 2126 gives 50.
        const s32 centre = required * 12 / 13;
        for (s32 snr = centre - 7; snr <= centre + 7; ++snr) {
            Snr16(0x4D6, snr);
            u16 sqi = 999;
            ASSERT_EQ(AVL67X2_GetSQI(0, &sqi, &chip), 0);
            ASSERT_EQ(sqi, t2table::Sqi(snr, required)) << "SNR " << snr << ", required " << required;
        }
    };
    // The parts of the required C/N are simply added, so modulation with code rate and the pilot
    // pairs can be swept one after the other instead of in every combination.
    for (u8 mod = 0; mod < 4; ++mod) {
        for (u8 cr = 0; cr < 8; ++cr) sweep(mod, cr, 0, 0);
    }
    for (u8 a = 0; a < 6; ++a) {
        for (u8 b = 0; b < 8; ++b) sweep(3, 3, a, b);
    }
}

TEST_F(Avl67x2RxTest, BandwidthIndicesPastTheTablesAreRefusedUnwritten)
{
    // A pattern that no valid index produces, so a refused call that still wrote the register
    // would show.
    mem->Poke32(0x604, 0x11111111);
    EXPECT_EQ(AVL67X2_DVBTxSetBandWidth(0, 5, &chip), 2);
    EXPECT_EQ(AVL67X2_ISDBTSetBandWidth(0, 2, &chip), 2);
    EXPECT_EQ(mem->Peek32(0x604), 0x11111111u);
    EXPECT_EQ(AVL67X2_DVBTxSetBandWidth(0, 4, &chip), 0);
    // 8 MHz DVB-T samples at 64/7 MHz, which is 9,142,857 Hz.
    EXPECT_EQ(mem->Peek32(0x604), 9142857u);
    EXPECT_EQ(AVL67X2_DVBTxSetBandWidth(0, 0, &chip), 0);
    // 131/71 MHz, the 1.7 MHz rate of DVB-T2, comes to 1,845,070 Hz.
    EXPECT_EQ(mem->Peek32(0x604), 1845070u);
    EXPECT_EQ(AVL67X2_ISDBTSetBandWidth(0, 1, &chip), 0);
    EXPECT_EQ(mem->Peek32(0x604), 10835979u);
    EXPECT_EQ(AVL67X2_DVBT2AutoLock(0, 4, 7, 3, &chip), 0);
    EXPECT_EQ(mem->Peek(0x66B), 5) << "profile 7: either profile";
}

TEST_F(Avl67x2RxTest, IsdbtQualityUsesLayerA)
{
    ASSERT_EQ(AVL67X2_SetInternalFunc(AVL67X2_MODE_ISDBT, &chip), 0);
    // The TMCC data is found through a pointer: 0x4E0 holds its address, and the layer A
    // modulation and code rate are read at offsets 28 and 29 from there.
    const u32 tmcc = 0x27C000;
    mem->Poke32(0x4E0, tmcc);
    mem->Poke(tmcc + 28, 2);
    mem->Poke(tmcc + 29, 0);
    Snr16(0x4D2, 1000);
    mem->Poke(0x4CE, 1);
    u16 sqi = 0;
    EXPECT_EQ(AVL67X2_GetSQI(0, &sqi, &chip), 0);
    EXPECT_EQ(sqi, 81) << "16QAM 1/2 at 10 dB";
    mem->Poke(0x4CE, 0);
    // Set to a value other than 0, so the 0 expected for the unlocked port has to be written by
    // the call.
    sqi = 5;
    EXPECT_EQ(AVL67X2_GetSQI(0, &sqi, &chip), 0);
    EXPECT_EQ(sqi, 0) << "unlocked: F is 0";
    // With 0 at 0x224 the TMCC read ends in 2, and the 0xEE placed in the first byte shows that
    // the buffer is not touched.
    mem->Poke32(0x224, 0);
    u8 tmccBytes[16] = {0xEE};
    EXPECT_EQ(AVL67X2_ISDBTGetTMCCInfo(0, tmccBytes, &chip), 2);
    EXPECT_EQ(tmccBytes[0], 0xEE);
}

// Unlocked, the BER is 10^9, past 1,000,000: F is 0 even where the C/N
// alone would give the full figure (64-QAM 3/4 at 22 dB: 100 when locked).
TEST_F(Avl67x2RxTest, IsdbtQualityOfAnUnlockedPortIsZeroWhateverItsCn)
{
    ASSERT_EQ(AVL67X2_SetInternalFunc(AVL67X2_MODE_ISDBT, &chip), 0);
    const u32 tmcc = 0x27C000;
    mem->Poke32(0x4E0, tmcc);
    mem->Poke(tmcc + 28, 3);
    mem->Poke(tmcc + 29, 2);
    Snr16(0x4D2, 2200);
    mem->Poke(0x4CE, 1);
    u16 sqi = 0;
    // The locked read comes first to prove that the C/N part is already full; after it nothing but
    // the lock flag changes, and `sqi` still holds 100 until the unlocked read overwrites it.
    EXPECT_EQ(AVL67X2_GetSQI(0, &sqi, &chip), 0);
    EXPECT_EQ(sqi, 100);
    mem->Poke(0x4CE, 0);
    EXPECT_EQ(AVL67X2_GetSQI(0, &sqi, &chip), 0);
    EXPECT_EQ(sqi, 0);
}

// A layer's packet count up to 0x80000000 is taken as it stands; past it the
// counters are pulsed and the counts go into the layer's sums, so the next
// read adds to them.
TEST_F(Avl67x2RxTest, IsdbtLayerPerCarriesCountsPastHalfTheCounter)
{
    ASSERT_EQ(AVL67X2_SetInternalFunc(AVL67X2_MODE_ISDBT, &chip), 0);
    // Collects the low bytes written to the word at 0x14002C. A 32-bit write is seven bytes long,
    // three of address and four of data, so the low byte is w[6].
    auto controlWrites = [&] {
        std::vector<u8> values;
        for (const auto &w : Writes(1, kAddress))
            if (w.size() == 7 && w[0] == 0x14 && w[1] == 0x00 && w[2] == 0x2C) values.push_back(w[6]);
        return values;
    };
    // Both counts give 7 at first, as 16 x 10^9 / 2^31 is about 7.45. The second read tells them
    // apart: 1,000,000 when nothing was carried, and 17 x 10^9 / 2,147,484,649, cut to 7, when it
    // was.
    struct Case {
        u32 packets;
        bool pulsed;
        u32 perThen;  // 10^9 x errors / packets of the read that follows, by hand
    };
    // 16 errors, then 1000 packets with 1 error: 10^9 / 1000 alone, or
    // 17 x 10^9 / (0x80000001 + 1000) with the sums.
    for (const Case c : {Case{0x80000000u, false, 1000000u}, Case{0x80000001u, true, 7u}}) {
        SCOPED_TRACE(c.packets);
        // Empties the layer's sums, so counts carried by one case do not leak into the next.
        ASSERT_EQ(AVL67X2_ISDBTResetLayerPER(0, &chip), 0);
        // Cleared after the reset, so the expected control writes are those of the PER read alone.
        SimI2c_ClearJournal();
        mem->Poke32(0x510, c.packets);
        mem->Poke32(0x514, 16);
        u32 per = 0;
        ASSERT_EQ(AVL67X2_ISDBTGetLayerPER(0, &per, 1, &chip), 0);
        EXPECT_EQ(per, 7u) << "16 x 10^9 / the count";
        EXPECT_EQ(controlWrites(), c.pulsed ? (std::vector<u8>{1, 0, 4, 0}) : std::vector<u8>{});
        // Small counts stand for a counter that started again; whether the earlier 16 errors are
        // still in the result depends on the sums.
        mem->Poke32(0x510, 1000);
        mem->Poke32(0x514, 1);
        ASSERT_EQ(AVL67X2_ISDBTGetLayerPER(0, &per, 1, &chip), 0);
        EXPECT_EQ(per, c.perThen);
    }
}

// Waking up writes the nine stored TS settings back, each to its register;
// the parallel order shares the serial order's and, written after it, holds it.
TEST_F(Avl67x2RxTest, WakeupWritesTheStoredTsSettingsBack)
{
    ASSERT_EQ(AVL67X2_SetInternalFunc(AVL67X2_MODE_DVBC, &chip), 0);
    // Nine different values, so two settings swapped between registers would show. The serial
    // order's 2 is missing from the list below because the parallel order's 8 lands in the same
    // register after it.
    chip.tsSerialPin = 1;
    chip.tsSerialOrder = 2;
    chip.tsSerialSyncPulse = 3;
    chip.tsErrorBit = 4;
    chip.tsErrorPolarity = 5;
    chip.tsValidPolarity = 6;
    chip.tsPacketLength = 7;
    chip.tsParallelOrder = 8;
    chip.tsParallelPhase = 9;
    chip.sleeping = 1;
    ASSERT_EQ(AVL67X2_Wakeup(0, &chip), 0);
    EXPECT_EQ(chip.sleeping, 0);
    struct Want {
        u32 reg;
        u8 value;
    };
    for (const Want w : {Want{0xA0020F, 1}, Want{0xA0020E, 8}, Want{0xA0020D, 3}, Want{0xA00208, 4},
                         Want{0xA00211, 5}, Want{0xA00210, 6}, Want{0xA00209, 7}, Want{0xA00237, 9}}) {
        EXPECT_EQ(mem->Peek(w.reg), w.value) << std::hex << w.reg;
    }
}

// A GPIO direction first redirects the pin, then sets (0) or clears (1) its
// bit; pins 0..4 exist, 5 is refused.
TEST_F(Avl67x2RxTest, GpioDirectionRedirectsThenSetsOrClearsThePinsBit)
{
    mem->Poke32(0x10120C, 0);
    // Starts with bit 4 set, which makes the later clear of pin 4 visible and shows that setting
    // bit 0 keeps the other bits: 0x10 becomes 0x11, then 0x01.
    mem->Poke32(0x101208, 0x10);
    EXPECT_EQ(AVL67X2_SetGPIODirection(0, 0, 0, &chip), 0);
    EXPECT_EQ(mem->Peek32(0x10120C), 0x01u);
    EXPECT_EQ(mem->Peek32(0x101208), 0x11u);
    EXPECT_EQ(AVL67X2_SetGPIODirection(0, 4, 1, &chip), 0);
    EXPECT_EQ(mem->Peek32(0x10120C), 0x11u);
    EXPECT_EQ(mem->Peek32(0x101208), 0x01u);
    EXPECT_EQ(AVL67X2_SetGPIODirection(0, 5, 0, &chip), 2);
    EXPECT_EQ(AVL67X2_SetGPIODirection(0, 1, 2, &chip), 2);
    EXPECT_EQ(mem->Peek32(0x101208), 0x01u) << "nothing written for a refused pin or direction";
}

// Pin values 0..4 on both sides of the pin and value ranges, the memory
// test on both sides of its busy flag, the two DLL phase bytes.
TEST_F(Avl67x2RxTest, GpioValuesMemoryTestAndDllPhases)
{
    for (u32 pin = 0; pin < 5; ++pin) {
        SCOPED_TRACE(pin);
        // Starting from all clear and then from all set (0x1F) shows that the call changes its own
        // pin's bit and leaves the neighbours.
        mem->Poke32(0x101204, 0);
        EXPECT_EQ(AVL67X2_SetGPIOValue(0, pin, 1, &chip), 0);
        EXPECT_EQ(mem->Peek32(0x101204), 1u << pin);
        mem->Poke32(0x101204, 0x1F);
        EXPECT_EQ(AVL67X2_SetGPIOValue(0, pin, 0, &chip), 0);
        EXPECT_EQ(mem->Peek32(0x101204), 0x1Fu & ~(1u << pin));
        // One word has just this pin's bit set and the other has every bit but this one, so
        // reading a neighbour's bit gives the wrong answer in both.
        for (const u32 word : {1u << pin, ~(1u << pin)}) {
            mem->Poke32(0x101200, word);
            u32 v = 9;
            EXPECT_EQ(AVL67X2_GetGPIOValue(0, pin, &v, &chip), 0);
            EXPECT_EQ(v, word == 1u << pin ? 1u : 0u);
        }
    }
    mem->Poke32(0x101204, 0x0A);
    // Cleared right before the refused value, so an empty journal proves that the value is checked
    // before the bus is used.
    SimI2c_ClearJournal();
    EXPECT_EQ(AVL67X2_SetGPIOValue(0, 0, 2, &chip), 2) << "value 2";
    EXPECT_TRUE(SimI2c_Journal(1).empty()) << "refused before any access";
    EXPECT_EQ(AVL67X2_SetGPIOValue(0, 5, 1, &chip), 2) << "pin 5";
    EXPECT_EQ(mem->Peek32(0x101204), 0x0Au);
    u32 v = 9;
    EXPECT_EQ(AVL67X2_GetGPIOValue(0, 5, &v, &chip), 2);
    EXPECT_EQ(v, 9u);

    struct Mem {
        u8 busy;
        u32 first, second;
    };
    // The first result comes from 0xE4 and the second from 0xE0, against the order of the
    // addresses; different words catch a swap.
    mem->Poke32(0xE4, 0x1234);
    mem->Poke32(0xE0, 0x5678);
    // Flag values 0 and 2 let the two words through, while 1 gives 0x800 for both although the
    // call still returns 0.
    for (const Mem c : {Mem{0, 0x1234, 0x5678}, Mem{2, 0x1234, 0x5678}, Mem{1, 0x800, 0x800}}) {
        mem->Poke(0x10B, c.busy);
        u32 first = 0, second = 0;
        EXPECT_EQ(AVL67X2_RunSDRAMTest(0, &first, &second, &chip), 0);
        EXPECT_EQ(first, c.first) << int(c.busy);
        EXPECT_EQ(second, c.second) << int(c.busy);
    }
    EXPECT_EQ(AVL67X2_SetDLLOutPhase(0, 0x17, &chip), 0);
    EXPECT_EQ(AVL67X2_SetDLLReadPhase(0, 0x29, &chip), 0);
    EXPECT_EQ(mem->Peek(0x2B7), 0x17);
    EXPECT_EQ(mem->Peek(0x2B6), 0x29);
}

TEST_F(Avl67x2RxTest, ErrorStatisticsCarryCountsPastTheLatch)
{
    DvbtxLocked(0, 0);
    mem->Poke32(0x174058, 5);
    // The counter holds bytes: 1,000,000 bytes are 8,000,000 bits, and 5 x 10^9 / 8,000,000 = 625.
    mem->Poke32(0x17405C, 1000000);
    u32 ber = 0;
    EXPECT_EQ(AVL67X2_GetBER(0, &ber, AVL67X2_BER_FINAL, &chip), 0);
    EXPECT_EQ(ber, 625u);

    mem->Poke32(0x174058, 3);
    // One byte past 0x10000000, which makes 0x80000008 bits. Counts this large move to the
    // accumulator, so later reads add to them.
    mem->Poke32(0x17405C, 0x10000001);
    EXPECT_EQ(AVL67X2_GetBER(0, &ber, AVL67X2_BER_FINAL, &chip), 0);
    EXPECT_EQ(chip.stats.accBits.uiLowWord, 0x80000008u) << "the re-read count went to the accumulator";
    EXPECT_EQ(chip.stats.accBitErrors.uiLowWord, 3u);
    EXPECT_EQ(mem->Peek32(0x174054) & 2, 0u) << "the latch bit is released";
    mem->Poke32(0x174058, 1);
    // 1000 bytes are 8000 bits; the totals must be the accumulator plus this new count, with 3 + 1
    // errors.
    mem->Poke32(0x17405C, 1000);
    EXPECT_EQ(AVL67X2_GetBER(0, &ber, AVL67X2_BER_FINAL, &chip), 0);
    EXPECT_EQ(chip.stats.totalBits.uiLowWord, 0x80000008u + 8000);
    EXPECT_EQ(chip.stats.totalBitErrors.uiLowWord, 4u);

    // Losing the lock turns both rates into 10^9, a rate of 1, and records the loss, but does not
    // discard what was accumulated.
    mem->Poke(0x4D2, 0);
    u32 per = 0;
    EXPECT_EQ(AVL67X2_GetBER(0, &ber, AVL67X2_BER_FINAL, &chip), 0);
    EXPECT_EQ(AVL67X2_GetPER(0, &per, &chip), 0);
    EXPECT_EQ(ber, 1000000000u);
    EXPECT_EQ(per, 1000000000u);
    EXPECT_EQ(chip.stats.lostLock, 1);
    EXPECT_EQ(chip.stats.accBits.uiLowWord, 0x80000008u) << "kept while unlocked";

    // The statistics interval is written as three times the output clock, 3 x 27,000,000 =
    // 81,000,000, with the upper word 0.
    chip.outputClockHz = 27000000;
    EXPECT_EQ(AVL67X2_InitErrorStat(0, &chip), 0);
    EXPECT_EQ(mem->Peek32(0x1740E0), 81000000u);
    EXPECT_EQ(mem->Peek32(0x1740E4), 0u);
    // Gathers the low bytes of the 32-bit writes to 0x1740D8. The journal reaches back to SetUp,
    // so the rate reads above must not have written there either.
    std::vector<u32> pulses;
    for (const auto &w : Writes(1, kAddress)) {
        if (w.size() == 7 && w[0] == 0x17 && w[1] == 0x40 && w[2] == 0xD8) {
            pulses.push_back(w[6]);
        }
    }
    EXPECT_EQ(pulses, (std::vector<u32>{0, 1, 0}));
}

}  // namespace

// DVB-T required C/N of every row, non-hierarchical and hierarchical (high
// and low priority), through a sweep of SNR values around it: the quality
// steps every 10 of C/N rel, so a required C/N one off shows. PER 0: F 100.
namespace dvbttable {
// Hundredths of a dB; rows are the constellation index 0 to 2, columns the code rate index 0 to 4.
const s32 kFlat[3][5] = {{510, 690, 790, 890, 970}, {1080, 1310, 1460, 1560, 1600}, {1650, 1870, 2020, 2160, 2250}};
struct Hier {
    u8 constellation, hierarchy;
    s32 hp[3], lp[3];
};
// Rate indices 0 to 2 alone have hierarchical values. In each row the low priority stream needs
// more C/N than the high priority one.
const Hier kHier[] = {
    {2, 1, {1090, 1410, 1570}, {1670, 1910, 2090}},
    {2, 2, {850, 1100, 1280}, {1850, 2120, 2360}},
    {1, 2, {680, 910, 1040}, {1500, 1720, 1840}},
    {1, 3, {580, 790, 910}, {1950, 2140, 2250}},
};
// Expected figure at F 100. A margin of 100 (1 dB) is added before the comparison, and the quality
// then moves by one for each 10 of rel.
u16 Sqi(s32 snr, s32 required)
{
    s32 rel = snr + snr / 12 + 100 - required;
    // Holds a weak signal at -670, which gives (-670 - 300) / 10 + 100 = 3, so the figure does not
    // fall to 0 while no packet is lost.
    if (rel < -669) rel = -670;  // PER 0 is below 10,000
    if (rel < -700) return 0;
    if (rel <= 299) return static_cast<u16>((rel - 300) / 10 + 100);
    return 100;
}
}  // namespace dvbttable

TEST_F(Avl67x2RxTest, DvbtQualityOfEveryConstellationCodeRateHierarchyAndPriority)
{
    auto sweep = [&](u8 constellation, u8 rate, u8 hierarchy, u8 priority, s32 required) {
        SCOPED_TRACE(testing::Message() << "constellation " << int(constellation) << " rate " << int(rate)
                                        << " hierarchy " << int(hierarchy) << " priority " << int(priority));
        DvbtxLocked(1000000, 0);
        mem->Poke(0x4D0, 0);
        mem->Poke(0x4F1, constellation);
        mem->Poke(0x4F2, hierarchy);
        mem->Poke(0x4F3, rate);
        mem->Poke(0x66A, priority);
        // Inverts the 13/12 scaling and the margin, so rel is near 0 and the quality near 70. The
        // 25 SNR values cover more than two steps of 10.
        const s32 centre = (required - 100) * 12 / 13;
        for (s32 snr = centre - 12; snr <= centre + 12; ++snr) {
            Snr16(0x4D6, snr);
            u16 sqi = 999;
            ASSERT_EQ(AVL67X2_GetSQI(0, &sqi, &chip), 0);
            ASSERT_EQ(sqi, dvbttable::Sqi(snr, required)) << "SNR " << snr << ", required " << required;
        }
    };
    // Without hierarchy the priority is passed as 1; both priorities are swept for the
    // hierarchical rows below.
    for (u8 c = 0; c < 3; ++c) {
        for (u8 r = 0; r < 5; ++r) sweep(c, r, 0, 1, dvbttable::kFlat[c][r]);
    }
    for (const dvbttable::Hier &h : dvbttable::kHier) {
        for (u8 r = 0; r < 3; ++r) {
            sweep(h.constellation, r, h.hierarchy, 1, h.hp[r]);
            sweep(h.constellation, r, h.hierarchy, 0, h.lp[r]);
        }
    }
}

// Pairs the hierarchical table has no row for: 0x80, the quality left at 0.
TEST_F(Avl67x2RxTest, DvbtQualityRefusesAHierarchicalPairWithoutARow)
{
    struct Case {
        u8 constellation, hierarchy, rate, priority;
        u16 rc;
    };
    const Case cases[] = {
        {1, 3, 2, 1, 0},     // the last code rate of a row
        {1, 3, 3, 1, 0x80},  // 5/6: no hierarchical row
        {1, 3, 2, 0, 0},
        {1, 3, 2, 2, 0x80},  // priority 2 is neither stream
        {1, 1, 0, 1, 0x80},  // 16-QAM has hierarchies 2 and 3 only
        {0, 1, 0, 1, 0x80},  // QPSK none
        {2, 3, 0, 1, 0x80},  // 64-QAM hierarchies 1 and 2 only
        {2, 2, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.constellation) << "/" << int(c.hierarchy) << " rate " << int(c.rate)
                                        << " priority " << int(c.priority));
        DvbtxLocked(1000000, 0);
        mem->Poke(0x4D0, 0);
        mem->Poke(0x4F1, c.constellation);
        mem->Poke(0x4F2, c.hierarchy);
        mem->Poke(0x4F3, c.rate);
        mem->Poke(0x66A, c.priority);
        // 30 dB is enough for the hardest row: 3000 + 250 + 100 - 2360 = 990 is past 299, so an
        // accepted pair must give 100.
        Snr16(0x4D6, 3000);
        // Started at 999 so that the 0 expected on a refusal has to be written by the call.
        u16 sqi = 999;
        EXPECT_EQ(AVL67X2_GetSQI(0, &sqi, &chip), c.rc);
        EXPECT_EQ(sqi, c.rc == 0 ? 100 : 0);
    }
}

// The PER factor on both sides of every threshold of the table (x = 10^9 /
// PER against t = 10^(f/20)), worked out by hand from the table: at an SNR
// far above the required C/N the quality is F itself.
TEST_F(Avl67x2RxTest, DvbtPerFactorOnBothSidesOfEveryThreshold)
{
    // The bounds grow by 10^(1/4), about 1.78, for each 5 points: 100, 177, 316, 562, 1000. PER 0
    // has no quotient 10^9 / PER and still has to give 100.
    const std::pair<u32, u16> cases[] = {
        {0, 100},      {100, 100},    {101, 95},     {177, 95},     {178, 90},     {316, 90},    {317, 85},
        {562, 85},     {563, 80},     {1000, 80},    {1001, 75},    {1778, 75},    {1779, 70},   {3162, 70},
        {3163, 65},    {5623, 65},    {5624, 60},    {10000, 60},   {10001, 55},   {17782, 55},  {17783, 50},
        {31622, 50},   {31623, 45},   {56233, 45},   {56234, 40},   {100000, 40},  {100001, 35}, {177841, 35},
        {177842, 30},  {316255, 30},  {316256, 25},  {562429, 25},  {562430, 20},  {1000000, 20}, {1000001, 15},
    };
    for (const auto &[per, factor] : cases) {
        // 10^9 packets counted: the PER is the error count.
        DvbtxLocked(1000000000u, per);
        mem->Poke(0x4D0, 0);
        mem->Poke(0x4F1, 2);
        mem->Poke(0x4F2, 0);
        mem->Poke(0x4F3, 1);
        Snr16(0x4D6, 3000);
        u16 sqi = 999;
        EXPECT_EQ(AVL67X2_GetSQI(0, &sqi, &chip), 0) << per;
        EXPECT_EQ(sqi, factor) << "PER " << per;
    }
}

// NorDig SSI: Pref of every row of both tables (an RF level 10 dB above it
// is SSI 50, 9 dB above it 46, so a Pref one off shows), the curve on both
// sides of each of its bends, and the latches an unlocked port falls back on.
TEST_F(Avl67x2RxTest, StrengthAgainstEveryPrefOfBothTables)
{
    // The level handed in is the expected Pref plus a fixed distance, so the driver reaches the
    // expected SSI only when its own Pref is the same.
    auto check = [&](s32 pref) {
        for (const auto &[above, expected] : nordig::kAbovePref) {
            u16 ssi = 999;
            ASSERT_EQ(AVL67X2_DVBTxGetNorDigSSI(0, &ssi, pref + above, &chip), 0);
            ASSERT_EQ(ssi, expected) << "Pref " << pref << ", level " << pref + above;
        }
    };
    DvbtxLocked(1000000, 0);
    mem->Poke(0x4D0, 0);
    mem->Poke(0x4F2, 0);
    for (u8 c = 0; c < 3; ++c) {
        for (u8 r = 0; r < 5; ++r) {
            SCOPED_TRACE(testing::Message() << "DVB-T constellation " << int(c) << " rate " << int(r));
            mem->Poke(0x4F1, c);
            mem->Poke(0x4F3, r);
            check(nordig::kDvbtPref[c][r]);
        }
    }
    mem->Poke(0x4D0, 1);
    for (u8 m = 0; m < 4; ++m) {
        for (u8 r = 0; r < 8; ++r) {
            SCOPED_TRACE(testing::Message() << "DVB-T2 modulation " << int(m) << " rate " << int(r));
            mem->Poke(0x470, m);
            mem->Poke(0x46F, r);
            check(nordig::kDvbt2Pref[m][r]);
        }
    }
    // The refusals share this one variable: each puts a single index past its table and keeps the
    // other valid, and none may write the output.
    u16 ssi = 999;
    mem->Poke(0x46F, 8);
    EXPECT_EQ(AVL67X2_DVBTxGetNorDigSSI(0, &ssi, -60, &chip), 0x80) << "code rate 8: no row";
    mem->Poke(0x46F, 7);
    mem->Poke(0x470, 4);
    EXPECT_EQ(AVL67X2_DVBTxGetNorDigSSI(0, &ssi, -60, &chip), 0x80) << "modulation 4: no row";
    EXPECT_EQ(ssi, 999) << "no row leaves the output";
    mem->Poke(0x4D0, 0);
    mem->Poke(0x4F1, 3);
    EXPECT_EQ(AVL67X2_DVBTxGetNorDigSSI(0, &ssi, -60, &chip), 0x80) << "constellation 3: no row";
    mem->Poke(0x4F1, 2);
    mem->Poke(0x4F3, 5);
    EXPECT_EQ(AVL67X2_DVBTxGetNorDigSSI(0, &ssi, -60, &chip), 0x80) << "code rate 5: no row";
    EXPECT_EQ(ssi, 999);
}

TEST_F(Avl67x2RxTest, StrengthCurveAndLatches)
{
    DvbtxLocked(1000000, 0);
    mem->Poke(0x4D0, 0);
    mem->Poke(0x4F1, 2);
    mem->Poke(0x4F2, 0);
    mem->Poke(0x4F3, 1);  // 64-QAM 2/3: Pref -80
    // P is the level minus Pref. The points fit slopes of 2/3, 4 and 2/3: 14 x 2/3 = 9 at -1, 4 x
    // 19 + 10 = 86 at 19, and 14 x 2/3 + 90 = 99 at 34.
    const std::pair<s32, u16> curve[] = {{-16, 0}, {-15, 0}, {-1, 9},  {0, 10},  {19, 86},
                                         {20, 90}, {34, 99}, {35, 100}, {60, 100}};
    for (const auto &[p, expected] : curve) {
        u16 ssi = 999;
        EXPECT_EQ(AVL67X2_DVBTxGetNorDigSSI(0, &ssi, -80 + p, &chip), 0) << p;
        EXPECT_EQ(ssi, expected) << "P " << p;
    }
    // Unlocked: the pair and the type last seen while locked.
    mem->Poke(0x4D2, 0);
    mem->Poke(0x4D0, 1);
    mem->Poke(0x4F1, 0);
    u16 ssi = 999;
    EXPECT_EQ(AVL67X2_DVBTxGetNorDigSSI(0, &ssi, -70, &chip), 0);
    EXPECT_EQ(ssi, 50) << "still DVB-T 64-QAM 2/3";
    // Another type latched while locked is refused.
    mem->Poke(0x4D2, 1);
    mem->Poke(0x4D0, 2);
    ssi = 999;
    EXPECT_EQ(AVL67X2_DVBTxGetNorDigSSI(0, &ssi, -70, &chip), 2);
    EXPECT_EQ(ssi, 999);
    // Another running standard.
    mem->Poke(0x4D0, 0);
    mem->Poke32(AVL67X2_REG_MODE, 3);
    EXPECT_EQ(AVL67X2_DVBTxGetNorDigSSI(0, &ssi, -70, &chip), 2);
    EXPECT_EQ(ssi, 999);
}

namespace {

// The pattern test on both sides of its limits, with each control word.
TEST_F(Avl67x2RxTest, PatternBerTestOnBothSidesOfItsLimits)
{
    for (const drvtest::PatternBerCase &c : drvtest::kPatternBerCases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, " << c.errors << " errors");
        // The control word starts with known bits set, against which the words written during the
        // test are compared.
        mem->Poke32(0x174054, 0x201);
        mem->Poke32(0x17405C, c.bytes);
        mem->Poke32(0x174058, c.errors);
        // Preset so that a result missing from the chip's statistics does not go unnoticed.
        chip.stats.patternSynced = 7;
        AVL67X2_BERConfig config{1, 0, 9, 3};
        SimI2c_ClearJournal();
        EXPECT_EQ(AVL67X2_ResetBER(0, &config, &chip), 0);
        EXPECT_EQ(config.patternFlag, 1u);
        EXPECT_EQ(config.synced, c.synced);
        EXPECT_EQ(chip.stats.patternSynced, c.synced);
        drvtest::ExpectPatternBerControlWords(Words32(1, kAddress, 0x174054), c);
    }
    AVL67X2_BERConfig config{};
    // Each pointer is null in turn while the other is valid, so each is seen to be refused by
    // itself.
    EXPECT_NE(AVL67X2_ResetBER(0, nullptr, &chip), 0);
    EXPECT_NE(AVL67X2_ResetBER(0, &config, nullptr), 0);
}

}  // namespace
