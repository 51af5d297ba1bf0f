// AVL6381 boot on the chip model (port 0 at 0x15 on bus 1, port 1 at 0x14):
// the image download boots the model, the freeze variant takes its own image
// and memory map, the 16 MHz DVB-C entry, and a refused image boots nothing.
#include "drivers/avl6381/avl6381_boot.h"

#include "drivers/avl6381/avl6381_chip.h"
#include "drivers/avl6381/avl6381_fw.h"
#include "drivers/avl6381/avl6381_rx.h"
#include "drivers/drivers_fixture.h"
#include "sim/i2c_avl6381.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

// A boot rewrites the process-wide chip record of its port. The records of ports 0 and 1, the ones
// booted here, are therefore saved before each test and put back after it.
class Avl6381BootTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        testcommon::InstallFirmwareImages(root_);
        AVL6381_ForgetFirmware();
        AVL6381_ResetOutputSettings();
        for (u8 p = 0; p < 2; ++p) saved[p] = *AVL6381_Chip(p);
        // An empty image takes any custom firmware off port 0, so the boots use the installed
        // files.
        ResetFwData_6381({}, 0);
    }
    void TearDown() override
    {
        for (u8 p = 0; p < 2; ++p) *AVL6381_Chip(p) = saved[p];
        AVL6381_ForgetFirmware();
        drvtest::BusCard::TearDown();
    }
    // Puts a new model on bus 1. The identifier it reports decides which variant the driver sees.
    // Attaching again at the same address is allowed and gives a chip that has not been booted.
    std::shared_ptr<SimI2cAvl6381> Attach(u8 address, u32 chipId = SIM_AVL6381_CHIP_ID)
    {
        auto chip = std::make_shared<SimI2cAvl6381>(chipId);
        EXPECT_EQ(SimI2c_Attach(1, address, chip), 0u);
        return chip;
    }
    // The fields are filled by position and must follow the order of the declaration. Just the
    // mode and the crystal index vary between tests.
    static AVL6381BoardConfig Config(u8 mode, u32 crystal)
    {
        return {mode, crystal, 0, 0, 5000000, 5000000, 7560000, 6875000, 0, 1, 0};
    }
    AVL6381_Chip_st saved[2]{};
};

// Every row of the PLL table, for each port with its exceptions, and the
// register sequence that programs it.
struct PllRow {
    u32 refHz;
    u8 p1[4];  // R, F, band, out
    u32 demodHz;
    u8 p2[6];  // R, F, band, A, B, C
    u8 half;
    u32 set1, set2;
    u32 fecHz, sdramHz, adcHz;
};
// Rows come in pairs per reference clock, DTMB first, so a row is twice the crystal index plus the
// mode. Each clock is 2 * reference * F / (R * out): in row 0 the demodulator gets 2 * 30 MHz * 50
// / (2 * 5) = 300 MHz. The second PLL's dividers A, B and C give the FEC, SDRAM and ADC clocks the
// same way: 2040 MHz over 12, 25 and 32 is 170, 81.6 and 63.75 MHz.
const PllRow kPllRows[8] = {
    {30000000, {2, 50, 3, 5}, 300000000, {1, 34, 3, 12, 25, 32}, 0, 110, 15, 170000000, 81600000, 63750000},
    {30000000, {2, 44, 3, 6}, 220000000, {1, 34, 3, 12, 25, 32}, 0, 110, 15, 170000000, 81600000, 63750000},
    {16000000, {1, 42, 3, 5}, 268800000, {1, 54, 3, 10, 24, 27}, 1, 110, 15, 172800000, 72000000, 64000000},
    {16000000, {1, 42, 3, 6}, 224000000, {1, 54, 3, 10, 24, 27}, 1, 110, 15, 172800000, 72000000, 64000000},
    {24000000, {2, 75, 3, 6}, 300000000, {1, 35, 3, 10, 21, 28}, 0, 110, 15, 168000000, 80000000, 60000000},
    {24000000, {2, 55, 3, 6}, 220000000, {1, 35, 3, 10, 21, 28}, 0, 110, 15, 168000000, 80000000, 60000000},
    {27000000, {3, 74, 3, 5}, 266400000, {1, 32, 3, 10, 24, 27}, 0, 110, 15, 172800000, 72000000, 64000000},
    {27000000, {3, 74, 3, 6}, 222000000, {1, 32, 3, 10, 24, 27}, 0, 110, 15, 172800000, 72000000, 64000000},
};

// Returns a copy of the common row with the port's exception applied. There are two: port 0 in row
// 2 and port 1 in row 5. Ports 2 and 3 use the common table throughout.
PllRow RowOf(u8 port, u32 entry)
{
    PllRow r = kPllRows[entry];
    if (port == 0 && entry == 2) {
        // With these dividers the demodulator clock becomes 2 * 16 MHz * 75 / 8 = 300 MHz in place
        // of 268.8.
        r.p1[0] = 1, r.p1[1] = 75, r.p1[2] = 3, r.p1[3] = 8;
        r.demodHz = 300000000;
    }
    if (port == 1 && entry == 5) {
        // Here the first PLL gives 2 * 24 MHz * 42 / 9 = 224 MHz in place of 220.
        r.p1[0] = 1, r.p1[1] = 42, r.p1[2] = 2, r.p1[3] = 9;
        r.demodHz = 224000000;
        const u8 p2[6] = {1, 42, 2, 12, 25, 2};
        std::copy(std::begin(p2), std::end(p2), r.p2);
        r.set1 = 95;
    }
    return r;
}

TEST_F(Avl6381BootTest, EveryPllRowOfEachPortAndTheWritesThatSetIt)
{
    const u16 addresses[2] = {0x15, 0x14};
    std::shared_ptr<SimI2cAvl6381> chips[2] = {Attach(addresses[0]), Attach(addresses[1])};
    for (u8 port = 0; port < 4; ++port) {
        for (u32 entry = 0; entry < 8; ++entry) {
            SCOPED_TRACE(testing::Message() << "port " << int(port) << " entry " << entry);
            const PllRow r = RowOf(port, entry);
            const AVL6381PLLEntry *e = AVL6381_PLLEntry(port, entry);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->referenceClockHz, r.refHz);
            EXPECT_EQ((std::array<u8, 4>{e->pll1RefDiv, e->pll1FbDiv, e->pll1Band, e->pll1OutDiv}),
                      (std::array<u8, 4>{r.p1[0], r.p1[1], r.p1[2], r.p1[3]}));
            EXPECT_EQ(e->demodClockHz, r.demodHz);
            EXPECT_EQ((std::array<u8, 6>{e->pll2RefDiv, e->pll2FbDiv, e->pll2Band, e->pll2OutDivA, e->pll2OutDivB,
                                         e->pll2OutDivC}),
                      (std::array<u8, 6>{r.p2[0], r.p2[1], r.p2[2], r.p2[3], r.p2[4], r.p2[5]}));
            EXPECT_EQ(e->adcHalfRate, r.half);
            EXPECT_EQ(e->pllSetting1, r.set1);
            EXPECT_EQ(e->pllSetting2, r.set2);
            EXPECT_EQ(e->fecClockHz, r.fecHz);
            EXPECT_EQ(e->sdramClockHz, r.sdramHz);
            EXPECT_EQ(e->adcClockHz, r.adcHz);
            // Models are attached for ports 0 and 1 alone, so for the other two the table is
            // compared but nothing is programmed.
            if (port >= 2) continue;

            // SetPLL_6381 is called without the full initialisation, so the address it sends to
            // must be put into the chip record by hand.
            AVL6381_Chip(port)->i2cAddress = addresses[port];
            SimI2c_ClearJournal();
            ASSERT_EQ(SetPLL_6381(e, port), 0);
            std::vector<std::pair<u32, u32>> got;
            for (const auto &w : Writes(1, static_cast<u8>(addresses[port]))) {
                ASSERT_EQ(w.size(), 7u) << "32-bit writes only";
                // Three address bytes and four value bytes, each group high byte first, are put
                // together again as numbers.
                got.emplace_back(u32(w[0]) << 16 | u32(w[1]) << 8 | w[2],
                                 u32(w[3]) << 24 | u32(w[4]) << 16 | u32(w[5]) << 8 | w[6]);
            }
            // Dividers are written less one and the band as it is, so a feedback divider of 50
            // goes out as 49. The whole list is compared in order, including the 0 then 1 at
            // 0x100000 and the 1 then 0 at 0x100008, so a regrouped or repeated write fails.
            std::vector<std::pair<u32, u32>> want = {
                {0x1000C0, r.p1[0] - 1u}, {0x1000C4, r.p1[1] - 1u}, {0x1000D4, r.p1[2]},     {0x1000C8, r.p1[3] - 1u},
                {0x100080, r.p2[0] - 1u}, {0x100084, r.p2[1] - 1u}, {0x100094, r.p2[2]},     {0x100088, r.p2[3] - 1u},
                {0x10008C, r.p2[4] - 1u}, {0x100090, r.p2[5] - 1u}, {0x100000, 0},           {0x100000, 1},
                {0x100018, r.set1},       {0x10001C, r.set2},       {0x100010, 1},           {0x100008, 1},
                {0x100008, 0},
            };
            // The 16 MHz rows alone need this further write, which goes with the halved ADC rate.
            if (r.half != 0) want.emplace_back(0x10403C, 12);
            EXPECT_EQ(got, want);
            const AVL6381_Chip_st *c = AVL6381_Chip(port);
            // The record does not simply take over the table's ADC clock. Half-rate rows store
            // half of it, 64 MHz becoming 32; the others store the reference clock, so row 0
            // stores 30 MHz and not 63.75.
            EXPECT_EQ(c->adcClockHz, r.half != 0 ? r.adcHz / 2 : r.refHz);
            EXPECT_EQ(c->referenceClockHz, r.refHz);
            EXPECT_EQ(c->demodClockHz, r.demodHz);
            EXPECT_EQ(c->sdramClockHz, r.sdramHz);
            EXPECT_EQ(c->fecClockHz, r.fecHz);
        }
    }
    // Entry 8 and port 4 are the first values out of range, and each alone is enough for a null
    // result.
    EXPECT_EQ(AVL6381_PLLEntry(0, 8), nullptr);
    EXPECT_EQ(AVL6381_PLLEntry(4, 0), nullptr);
}

TEST_F(Avl6381BootTest, EachStandardsImageBootsTheChip)
{
    struct Case {
        u8 mode;
        u32 standard;
        u8 lastCommand;
    };
    for (const Case c : {Case{0, 0, 8}, Case{1, 1, 8}}) {
        // A new model in each round, so Running() cannot be true from the boot before.
        auto chip = Attach(0x15);
        const AVL6381BoardConfig config = Config(c.mode, 0);
        EXPECT_EQ(AVL6381_Initialize(0x15, &config, 0), 0) << static_cast<int>(c.mode);
        EXPECT_TRUE(chip->Running());
        EXPECT_EQ(chip->Peek32(0x200), c.standard);
        EXPECT_EQ(chip->Peek32(0x22C), 0x2D4000u);
        EXPECT_EQ(chip->Peek32(0x6F4), 10u);
        EXPECT_EQ(chip->Peek32(0x108030), 0xFFFu) << "TS output on";
        EXPECT_EQ(chip->commands.front(), 1) << "receiver initialised first";
        EXPECT_EQ(AVL6381_FreezeFlag(0), 0);
        // 9 is no valid mode, so it would show if the call succeeded without writing its output.
        u8 mode = 9;
        EXPECT_EQ(GetMode_6381(&mode, 0), 0);
        EXPECT_EQ(mode, c.standard);
        AVL6381Version v{};
        EXPECT_EQ(GetVersion_6381(&v, 0), 0);
        EXPECT_EQ(v.chip.major, 1);
        EXPECT_EQ(v.chip.build, 3);
        EXPECT_EQ(v.driver.minor, 19);
        EXPECT_EQ(v.driver.build, 37);
    }
}

TEST_F(Avl6381BootTest, TheFreezeVariantTakesItsImageAndMemoryMap)
{
    // The chip's identifier alone selects the variant: the configuration is an ordinary DVB-C one,
    // and the driver must notice the difference by itself.
    auto chip = Attach(0x14, SIM_AVL6381_CHIP_ID_FREEZE);
    const AVL6381BoardConfig config = Config(1, 0);
    EXPECT_EQ(AVL6381_Initialize(0x14, &config, 1), 0);
    EXPECT_EQ(AVL6381_FreezeFlag(1), 1);
    EXPECT_TRUE(chip->Running());
    // The images for a single standard leave 0 or 1 here, so a 2 shows that the other image was
    // downloaded.
    EXPECT_EQ(chip->Peek32(0x200), 2u) << "the image that serves both";
    EXPECT_EQ(chip->Peek32(0x22C), 0x2D0008u);
    EXPECT_EQ(chip->Peek32(0x230), 0x28CB00u);
    EXPECT_EQ(chip->Peek32(0x234), 0x2F2C08u);
}

TEST_F(Avl6381BootTest, TheSixteenMegahertzDvbcEntryHalvesTheAdcClock)
{
    auto chip = Attach(0x15);
    // DVB-C with crystal index 1 selects row 3, whose demodulator clock is 2 * 16 MHz * 42 / 6 =
    // 224 MHz.
    const AVL6381BoardConfig config = Config(1, 1);
    EXPECT_EQ(AVL6381_Initialize(0x15, &config, 0), 0);
    const AVL6381_Chip_st *c = AVL6381_Chip(0);
    EXPECT_EQ(c->demodClockHz, 224000000u);
    // The table's 64 MHz, halved.
    EXPECT_EQ(c->adcClockHz, 32000000u);
    EXPECT_EQ(chip->Peek32(0x10403C), 12u);
    EXPECT_EQ(chip->Peek32(0x1000C4), 41u) << "feedback divider 42, less one";
    EXPECT_EQ(chip->Peek32(0x560), 224000000u) << "the DVB-C receiver's demod clock";
    EXPECT_EQ(chip->Peek32(0x118018), 39u) << "tuner I2C divider from 224 MHz";
    // Port 0's own 16 MHz DTMB row and port 1's 24 MHz DVB-C row.
    EXPECT_EQ(AVL6381_PLLEntry(0, 2)->demodClockHz, 300000000u);
    // Port 2 has no exception, so the same entry keeps the common 268.8 MHz. The last two checks
    // do the same for entry 5 on ports 1 and 3.
    EXPECT_EQ(AVL6381_PLLEntry(2, 2)->demodClockHz, 268800000u);
    EXPECT_EQ(AVL6381_PLLEntry(1, 5)->pllSetting1, 95u);
    EXPECT_EQ(AVL6381_PLLEntry(3, 5)->pllSetting1, 110u);
}

TEST_F(Avl6381BootTest, ARecordOf240BytesIsFourWritesWithAdvancingAddresses)
{
    auto chip = Attach(0x15);
    const AVL6381BoardConfig config = Config(0, 0);
    SimI2c_ClearJournal();
    ASSERT_EQ(AVL6381_Initialize(0x15, &config, 0), 0);
    std::vector<std::vector<u8>> at;
    for (const auto &w : Writes(1, 0x15)) {
        // Picks out the writes that carry the record: three address bytes and 60 of data make 63,
        // and 240 bytes fill exactly four of them.
        if (w.size() >= 3 && w[0] == 0x28 && w[1] >= 0x80 && w[1] <= 0x80 + 1 && w.size() == 63) at.push_back(w);
    }
    ASSERT_EQ(at.size(), 4u);
    EXPECT_EQ(std::vector<u8>(at[0].begin(), at[0].begin() + 3), (std::vector<u8>{0x28, 0x80, 0x00}));
    // The fourth block starts 3 * 60 = 180 bytes in, which is 0xB4.
    EXPECT_EQ(std::vector<u8>(at[3].begin(), at[3].begin() + 3), (std::vector<u8>{0x28, 0x80, 0xB4}));
    // 0xEF is offset 239, the last byte of the record, so the final block arrived complete and in
    // its place.
    EXPECT_EQ(chip->Peek(0x2880EF), 0xEF);
}

TEST_F(Avl6381BootTest, ARefusedImageBootsNothingAndWritesNoRegister)
{
    auto chip = Attach(0x15);
    // One byte too many in this test's own copy is enough for the image to be refused. SetUp made
    // the driver forget its images, so the altered file is the one it reads.
    std::ofstream(root_ / "ombrix_app/app/firmware/AVL6381_FwData_DVBC", std::ios::binary | std::ios::app) << "x";
    const AVL6381BoardConfig config = Config(1, 0);
    SimI2c_ClearJournal();
    EXPECT_EQ(AVL6381_Initialize(0x15, &config, 0), 2);
    for (const auto &w : Writes(1, 0x15)) {
        // Longer writes would carry register data. Three bytes are just an address sent ahead of a
        // read.
        EXPECT_EQ(w.size(), 3u) << "only the identifier read's address";
    }
    EXPECT_FALSE(chip->Running());
    EXPECT_EQ(Count("ERROR", "TUNER", "firmware image AVL6381_FwData_DVBC refused"), 1);
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:0] no checked firmware image, the chip is not booted"), 1);

    // A custom image must pass the same check.
    const u8 bad[] = {0, 1, 2, 3, 0, 0, 0, 9};
    // The record announces 9 bytes, but the image ends right after the length. It must be refused
    // before it is stored, so the port keeps no custom image.
    EXPECT_EQ(ResetFwData_6381(bad, 0), 2);
    EXPECT_EQ(AVL6381_Chip(0)->customFirmware, nullptr);
}

TEST_F(Avl6381BootTest, AChipThatNeverComesUpYieldsTwo)
{
    auto chip = Attach(0x15);
    // An image without the signature block never starts the model.
    const u8 image[] = {0, 1, 2, 3, 0, 0, 0, 4, 0, 0x28, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    // This image is well formed and passes: four leading bytes, then a record of length 4 for
    // address 0x280000 with the data 1, 2, 3, 4, then eight zero bytes. Being accepted says
    // nothing about whether the chip will start from it.
    ASSERT_EQ(ResetFwData_6381(image, 0), 0);
    const AVL6381BoardConfig config = Config(0, 0);
    // The result is tested as a set of bits, so other bits may be set along with the 2.
    EXPECT_EQ(AVL6381_Initialize(0x15, &config, 0) & 2, 2);
    EXPECT_FALSE(chip->Running());
    // Shows that the failure came after the download, from a chip that did not start, and not from
    // a refused image.
    EXPECT_EQ(chip->Peek32(0x280000), 0x01020304u) << "the custom image was downloaded";
    ResetFwData_6381({}, 0);
}

}  // namespace
