// AVL6211 register access, firmware, receiver operations and repeater against
// the demodulator model: the bytes on the bus, routing per card, the loader
// over good and malformed images, and the operation register's gate.
#include "tests/drivers/avl6211_fixture.h"

#include "core/timer.h"
#include "sim/i2c_rda5815m.h"

#include <fstream>
#include <iterator>

namespace {

using avl6211test::Avl6211Card;
using avl6211test::Fixture;
using Bytes = std::vector<u8>;

std::vector<u8> ReadImage(const std::string &name)
{
    // A file that cannot be opened yields an empty vector and no error, so callers check the size
    // before they use the image.
    std::ifstream in(Fixture(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Transfer shapes: 'W' + size or 'R' + size.
std::vector<std::string> Shapes(const std::vector<SimI2cJournal_st> &t)
{
    std::vector<std::string> out;
    for (const SimI2cJournal_st &e : t) {
        out.push_back(std::string(e.read ? "R" : "W") + std::to_string(e.bytes.size()));
    }
    return out;
}

// Fixture for the card whose ports 4 to 7 are reached over bit-banged buses.
class Avl6211ChipFta : public Avl6211Card {
protected:
    Avl6211ChipFta() : Avl6211Card(2) {}
};

// Fixture for the card on which the first four ports are wired the other way round.
class Avl6211ChipCi : public Avl6211Card {
protected:
    Avl6211ChipCi() : Avl6211Card(1) {}
};

TEST_F(Avl6211ChipFta, MemoryWritesAndReadsAreSplitAsTheChipTakesThem)
{
    // Sizes in the shapes count the three address bytes: W63 is 3 + 60 data bytes and W5 is 3 + 2.
    // A W3 carries an address alone, which sets the position for the read after it.
    struct Case {
        const char *name;
        bool write;
        u16 size;  // data bytes
        std::vector<std::string> shapes;
    };
    const std::vector<Case> cases = {
        {"61 written: 60, then the odd byte as read-modify-write", true, 61, {"W63", "W3", "R2", "W5"}},
        {"122 written: 60, 60, 2", true, 122, {"W63", "W63", "W5"}},
        {"nothing written: the address alone", true, 0, {"W3"}},
        {"5 read: 4, then a pair of which the first is kept", false, 5, {"W3", "R4", "R2"}},
        {"130 read: 64, 64, 2", false, 130, {"W3", "R64", "R64", "R2"}},
    };
    DvbSxChipObject chip = Chip(0);
    auto model = Model(0);
    ASSERT_TRUE(model);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimI2c_ClearJournal();
        // Memory is emptied for each case, so bytes left by an earlier one cannot make a failed
        // write look right.
        model->memory.clear();
        Bytes data(c.size);
        for (u32 i = 0; i < c.size; ++i) {
            // The largest size is 130, so the values run from 0x10 to at most 0x91 without
            // wrapping. All bytes of a case differ, and a block that lands at the wrong place is
            // noticed.
            data[i] = static_cast<u8>(0x10 + i);
        }
        if (c.write) {
            model->Poke(0x001000 + c.size, 0xEE);  // the byte beside an odd end stays
            // The write call expects the 24-bit address in front of the data, high byte first, and
            // its size includes those three bytes.
            Bytes bytes = {0x00, 0x10, 0x00};
            bytes.insert(bytes.end(), data.begin(), data.end());
            EXPECT_EQ(AVL_DVBSx_II2C_Write(0, &chip, bytes.data(), static_cast<u16>(bytes.size())), 0);
            for (u32 i = 0; i < c.size; ++i) {
                ASSERT_EQ(model->Peek(0x001000 + i), data[i]) << i;
            }
            // An odd last byte is sent as a pair, so its neighbour is read first and written back.
            // Without that step 0xEE would be overwritten.
            EXPECT_EQ(model->Peek(0x001000 + c.size), 0xEE);
        } else {
            for (u32 i = 0; i < c.size; ++i) {
                model->Poke(0x002000 + i, data[i]);
            }
            Bytes out(c.size);
            EXPECT_EQ(AVL_DVBSx_II2C_Read(0, &chip, 0x002000, out.data(), c.size), 0);
            // For 5 bytes the chip delivers 4 + 2. The sixth has no room in the caller's buffer
            // and has to be dropped, not stored.
            EXPECT_EQ(out, data);
        }
        EXPECT_EQ(Shapes(Transfers(0)), c.shapes);
    }
    // 61 bytes: the odd byte's address is the start + 60.
    SimI2c_ClearJournal();
    Bytes bytes(3 + 61, 0x55);
    bytes[0] = 0x00;
    bytes[1] = 0x10;
    bytes[2] = 0x00;
    AVL_DVBSx_II2C_Write(0, &chip, bytes.data(), static_cast<u16>(bytes.size()));
    const auto t = Transfers(0);
    ASSERT_EQ(t.size(), 4u);
    // 0x1000 + 60 is 0x103C. The bare address comes first for the read; the write then carries the
    // odd byte 0x55 and its neighbour, 0x00 because the memory was emptied and nothing was stored
    // there.
    EXPECT_EQ(t[1].bytes, (Bytes{0x00, 0x10, 0x3C}));
    EXPECT_EQ(t[3].bytes, (Bytes{0x00, 0x10, 0x3C, 0x55, 0x00}));
    // No complete address: refused, nothing sent.
    SimI2c_ClearJournal();
    // Two bytes cannot hold the three address bytes. The size has to be checked before it is
    // reduced by 3, as it would wrap otherwise.
    EXPECT_EQ(AVL_DVBSx_II2C_Write(0, &chip, bytes.data(), 2), 1);
    EXPECT_TRUE(Transfers(0).empty());
}

TEST_F(Avl6211ChipFta, WordsAreBigEndianAndFailedTransfersReturnTwo)
{
    DvbSxChipObject chip = Chip(1);
    auto model = Model(1);
    EXPECT_EQ(AVL_DVBSx_II2C_Write16(1, &chip, 0x0646, 0x1234), 0);
    EXPECT_EQ(AVL_DVBSx_II2C_Write32(1, &chip, 0x0490, 0x01A2B3C4), 0);
    // Three address bytes, 00 04 90, then the word with its high byte first.
    EXPECT_EQ(Transfers(1).back().bytes, (Bytes{0x00, 0x04, 0x90, 0x01, 0xA2, 0xB3, 0xC4}));
    u16 v16 = 0;
    u32 v32 = 0;
    EXPECT_EQ(AVL_DVBSx_II2C_Read16(1, &chip, 0x0646, &v16), 0);
    EXPECT_EQ(AVL_DVBSx_II2C_Read32(1, &chip, 0x0490, &v32), 0);
    EXPECT_EQ(v16, 0x1234);
    EXPECT_EQ(v32, 0x01A2B3C4u);
    // Bus 0 and address 0x0D are where port 1 sits on this card, so the fault hits the chip used
    // here and makes its transfers unacknowledged.
    SimI2c_SetFault(0, 0x0D, SIM_I2C_FAULT_NACK);
    // A marker value: a failed read has to leave the caller's variable alone, so a caller must
    // look at the result before using it.
    v16 = 0x7777;
    EXPECT_EQ(AVL_DVBSx_II2C_Read16(1, &chip, 0x0646, &v16), 2);
    EXPECT_EQ(v16, 0x7777);  // not written on failure
    EXPECT_EQ(AVL_DVBSx_II2C_Write16(1, &chip, 0x0646, 1), 2);
}

TEST_F(Avl6211ChipFta, PortsReachTheirBusAndAddressOnTheFreeToAirCard)
{
    struct Case {
        u8 port;
        bool bitBanged;
        u32 bus;
        u8 address;
    };
    // The port's bits give the route: bit 2 selects the bit-banged buses, bit 1 the bus and bit 0
    // the address. Port 6 is 110 in binary: bit-banged, bus 1, address 0x0C.
    const std::vector<Case> cases = {
        {0, false, 0, 0x0C}, {1, false, 0, 0x0D}, {2, false, 1, 0x0C}, {3, false, 1, 0x0D},
        {4, true, 0, 0x0C},  {5, true, 0, 0x0D},  {6, true, 1, 0x0C},  {7, true, 1, 0x0D},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.port));
        DvbSxChipObject chip = Chip(c.port);
        bool bitBanged = false;
        // 9 is no valid bus in the table, so a route that leaves the output unset fails the
        // comparison.
        u32 bus = 9;
        u8 address = 0;
        AVL_DVBSx_IBSP_Route(c.port, &chip, &bitBanged, &bus, &address);
        EXPECT_EQ(bitBanged, c.bitBanged);
        EXPECT_EQ(bus, c.bus);
        EXPECT_EQ(address, c.address);
        // The word lands in that port's model.
        EXPECT_EQ(AVL_DVBSx_II2C_Write16(c.port, &chip, 0x0646, static_cast<u16>(0x100 + c.port)), 0);
        // The value contains the port number, so a word that reached another port's model would
        // not match.
        EXPECT_EQ(Model(c.port)->Peek16(0x0646), 0x100 + c.port);
    }
}

TEST_F(Avl6211ChipCi, PortsZeroToThreeSwapBusesAndAddressesOnTheCiCard)
{
    struct Case {
        u8 port;
        u32 bus;
        u8 address;
    };
    // Both choices are reversed against the other card: ports 0 and 1 are on bus 1, and the even
    // port has the higher address. Port 2 therefore goes to bus 0, address 0x0D.
    const std::vector<Case> cases = {{0, 1, 0x0D}, {1, 1, 0x0C}, {2, 0, 0x0D}, {3, 0, 0x0C}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.port));
        DvbSxChipObject chip = Chip(c.port);
        // Starts as true because false is expected, so the routing call has to write it.
        bool bitBanged = true;
        u32 bus = 9;
        u8 address = 0;
        AVL_DVBSx_IBSP_Route(c.port, &chip, &bitBanged, &bus, &address);
        EXPECT_FALSE(bitBanged);
        EXPECT_EQ(bus, c.bus);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(AVL_DVBSx_II2C_Write16(c.port, &chip, 0x0646, static_cast<u16>(0x200 + c.port)), 0);
        EXPECT_EQ(Model(c.port)->Peek16(0x0646), 0x200 + c.port);
    }
}

TEST_F(Avl6211ChipFta, TheNineRecordsOfTheImageAreLoadedAndTheFirmwareRuns)
{
    const auto image = ReadImage("avl6211_fw_ok.bin");
    ASSERT_EQ(image.size(), 4780u);
    DvbSxChipObject chip = Chip(0);
    auto model = Model(0);
    EXPECT_EQ(AVL_DVBSx_IBase_DownloadFirmware(0, image, &chip), 0);
    // Every record's bytes at its load address; the last record starts at 4,768.
    u32 records = 0;
    u32 lastOffset = 0;
    // The first word of the image gives the offset where the records end. Records follow from
    // offset 4, each with a length word, an address word and then its data.
    for (u32 off = 4; off < DeChunk32(image.data()); ++records) {
        const u32 length = DeChunk32(image.data() + off);
        // Chip addresses have 24 bits, so the top byte of the address word is left out.
        const u32 address = DeChunk32(image.data() + off + 4) & 0xFFFFFF;
        for (u32 i = 0; i < length; ++i) {
            ASSERT_EQ(model->Peek(address + i), image[off + 8 + i]) << records << " " << i;
        }
        lastOffset = off;
        // 8 bytes of length and address plus the data lead to the next record. The last one starts
        // at 4,768, which leaves at most 4 data bytes in an image of 4,780.
        off += 8 + length;
    }
    EXPECT_EQ(records, 9u);
    EXPECT_EQ(lastOffset, 4768u);
    // Hold, 86 record transfers, four single writes, release.
    EXPECT_EQ(Transfers(0).size(), 92u);
    EXPECT_EQ(model->Peek32(0x0000), 0x3FFCu);
    // The word at 0x600000 is the core's release. It has to come after the records, or the core
    // would start on memory that is only partly loaded.
    EXPECT_EQ(model->Peek32(0x600000), 1u);
    EXPECT_TRUE(model->Running());
    EXPECT_EQ(AVL_DVBSx_IBase_GetStatus(0, &chip), 0);
}

TEST_F(Avl6211ChipFta, MalformedImagesStopTheLoadWithinTheirBytes)
{
    struct Case {
        const char *file;
        u16 load;      // the loader's result
        u16 boot;      // the boot check after it
        bool released; // the core was released
    };
    // The first four images are refused by the loader and leave the core held. The last one is
    // well formed, so it loads and the core is released, and just the boot check afterwards
    // notices that the firmware is not up.
    const std::vector<Case> cases = {
        {"avl6211_fw_truncated.bin", 1, 1, false},
        {"avl6211_fw_words_past_end.bin", 1, 1, false},
        {"avl6211_fw_huge_length.bin", 1, 1, false},
        {"avl6211_fw_short.bin", 1, 1, false},
        {"avl6211_fw_unsigned.bin", 0, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // The card is attached anew for each image, and the chip and model are fetched after it,
        // so neither a released core nor loaded memory carries over from the case before.
        SimI2cAvl6211_AttachCard(false, 1);
        DvbSxChipObject chip = Chip(0);
        auto model = Model(0);
        const auto image = ReadImage(c.file);
        // A missing fixture file would also arrive as an empty image and could pass for a
        // malformed one.
        ASSERT_FALSE(image.empty());
        EXPECT_EQ(AVL_DVBSx_IBase_DownloadFirmware(0, image, &chip), c.load);
        EXPECT_EQ(model->Peek32(0x600000) == 1, c.released);
        EXPECT_EQ(AVL_DVBSx_IBase_GetStatus(0, &chip), c.boot);
    }
}

TEST_F(Avl6211ChipFta, PllWordsGoOutInOrderAndTheReleaseNeedsNoAcknowledge)
{
    DvbSxChipObject chip = Chip(0);
    EXPECT_EQ(AVL_DVBSx_IBase_SetPLL(0, &AVL6211_PLL_27MHZ, &chip), 0);
    const auto t = Transfers(0);
    ASSERT_EQ(t.size(), 9u);
    // Address and value of each transfer in bus order. The order matters: the divider words go
    // first, and the word at 0x6C4000 is written 0 and then 1 at the end, so that the new settings
    // are in place before the release.
    const std::vector<std::pair<u32, u32>> expected = {
        {0x6C4100, 111}, {0x6C41C0, 111}, {0x6C40C0, 2}, {0x6C4080, 7}, {0x6C4140, 4},
        {0x6C4180, 2},   {0x6C4200, 1},   {0x6C4000, 0}, {0x6C4000, 1},
    };
    for (size_t i = 0; i < t.size(); ++i) {
        ASSERT_EQ(t[i].bytes.size(), 7u);
        EXPECT_EQ(static_cast<u32>(t[i].bytes[0] << 16 | t[i].bytes[1] << 8 | t[i].bytes[2]), expected[i].first);
        EXPECT_EQ(DeChunk32(t[i].bytes.data() + 3), expected[i].second);
    }
    // The same call records the clocks of the chosen PLL entry in the chip object.
    EXPECT_EQ(chip.usDemodClk, 11200);
    EXPECT_EQ(chip.usFecClk, 16800);
    EXPECT_EQ(chip.usMpegClk, 25200);
}

// Bring-up of the base: PLL, a 100 ms wait, then the firmware; the wait is
// the only one, taken once the PLL words are out and before any record.
TEST_F(Avl6211ChipFta, TheBaseBringUpWaits100MsBetweenThePllAndTheFirmware)
{
    const auto image = ReadImage("avl6211_fw_ok.bin");
    DvbSxChipObject chip = Chip(0);
    // With the test clock on, waits advance a counted time in microseconds. The total of 100000
    // covers the whole bring-up, so any additional wait in the PLL or loader steps would show.
    Timer_SetTestClock(true);
    EXPECT_EQ(AVL_DVBSx_IBase_Initialize(0, &AVL6211_PLL_27MHZ, image, &chip), 0);
    EXPECT_EQ(Timer_TestClockUs(), 100000u);
    EXPECT_TRUE(Model(0)->Running());
}

TEST_F(Avl6211ChipFta, OperationsAreGatedByTheChipStatusAndTheBusyRegister)
{
    DvbSxChipObject chip = Chip(0);
    // Results tell the refusals apart: 16 when the status does not allow the operation, 8 when the
    // operation register stays busy, 1 for an invalid status.
    auto model = Model(0);
    // Status 0: only halt, sleep and wake; acquire refused without a write.
    EXPECT_EQ(AVL_DVBSx_IBase_SendRxOP(0, AVL_OP_ACQUIRE, &chip), 16);
    for (const SimI2cJournal_st &e : Transfers(0)) {
        // A three-byte write is just the address in front of a read. Anything longer would carry
        // data and change the chip.
        EXPECT_TRUE(e.read || e.bytes.size() == 3) << "a write while refused";
    }
    EXPECT_TRUE(model->ops.empty());
    EXPECT_EQ(AVL_DVBSx_IBase_SendRxOP(0, AVL_OP_HALT, &chip), 0);
    EXPECT_EQ(model->ops, (Bytes{AVL_OP_HALT}));
    // A status other than 0 or 1 is an error.
    model->Poke16(0x2632, 7);
    EXPECT_EQ(AVL_DVBSx_IBase_SendRxOP(0, AVL_OP_HALT, &chip), 1);
    // A firmware that never takes the operation: busy after 20 reads.
    model->Poke16(0x2632, 1);
    // The first operation finds the register free and is written. The model then keeps it pending
    // for 1,000 reads, so the second one runs into the limit.
    model->opDelayReads = 1000;
    EXPECT_EQ(AVL_DVBSx_IBase_SendRxOP(0, AVL_OP_ACQUIRE, &chip), 0);
    // Cleared here so that the reads of the accepted operation are not counted.
    SimI2c_ClearJournal();
    EXPECT_EQ(AVL_DVBSx_IBase_SendRxOP(0, AVL_OP_HALT, &chip), 8);
    u32 opReads = 0;
    for (const SimI2cJournal_st &e : Transfers(0)) {
        opReads += e.read && e.bytes.size() == 2 ? 1 : 0;
    }
    EXPECT_EQ(opReads, 21u);  // the status read and 20 reads of the operation register
}

TEST_F(Avl6211ChipFta, AcquisitionWritesTheSweepRangeByRateAndRefusesBadManualLocks)
{
    DvbSxChipObject chip = Chip(0);
    auto model = Model(0);
    model->Poke16(0x2632, 1);
    struct Sweep {
        u32 rate;
        u16 range;
    };
    // Below 5 MS/s the range is the rate divided by 10,000 with the remainder dropped: 4999999
    // gives 499. From 5,000,000 on it stays at 500, so 27500000 does not get 2750.
    for (const Sweep &s : std::vector<Sweep>{{2000000, 200}, {4999999, 499}, {5000000, 500}, {27500000, 500}}) {
        SCOPED_TRACE(s.rate);
        const DvbSxChannel ch = {0, s.rate, 0x70};
        EXPECT_EQ(AVL_DVBSx_IRx_LockChannel(0, &ch, &chip), 0);
        // Among the registers checked here, the range and the rate word at 0x0490 follow the
        // symbol rate; the others hold the same values for each rate.
        EXPECT_EQ(model->Peek16(0x05A8), s.range);
        EXPECT_EQ(model->Peek16(0x0646), 1);
        EXPECT_EQ(model->Peek16(0x063E), 20);
        EXPECT_EQ(model->Peek16(0x0640), 1);
        EXPECT_EQ(model->Peek16(0x05D0), 0);
        EXPECT_EQ(model->Peek32(0x0490), s.rate);
        EXPECT_EQ(model->ops.back(), AVL_OP_ACQUIRE);
    }
    struct Manual {
        const char *name;
        u32 flags;
    };
    // The standard sits from bit 2 of the flags and the code rate from bit 8. The limit depends on
    // the standard: code rate 5 is already too high for DVB-S2, while the DVB-S case is refused
    // with 6.
    const std::vector<Manual> refused = {
        {"DVB-S2 code rate 5", AVL_CH_MANUAL | AVL_CH_ADAPTIVE | (1u << 2) | (5u << 8)},
        {"DVB-S code rate 6", AVL_CH_MANUAL | AVL_CH_ADAPTIVE | (0u << 2) | (6u << 8)},
        {"manual without a standard", AVL_CH_MANUAL | AVL_CH_ADAPTIVE | (4u << 2)},
    };
    for (const Manual &m : refused) {
        SCOPED_TRACE(m.name);
        model->ops.clear();
        // Both registers get values the call does not write, so 1 and 0 afterwards prove that this
        // call wrote them although it was refused. A refused lock thus leaves changed registers
        // behind, but no acquisition is started.
        model->Poke16(0x0646, 0);
        model->Poke32(0x0470, 9);
        const DvbSxChannel ch = {0, 27500000, m.flags};
        EXPECT_EQ(AVL_DVBSx_IRx_LockChannel(0, &ch, &chip), 1);
        EXPECT_EQ(model->Peek16(0x0646), 1);   // written before the check
        EXPECT_EQ(model->Peek32(0x0470), 0u);
        EXPECT_TRUE(model->ops.empty());
    }
    // Blind-scan mode refuses acquisition.
    model->Poke16(0x0648, 1);
    // The same rate and flags were accepted in the loop above, so the refusal comes from the mode
    // word alone.
    const DvbSxChannel ch = {0, 27500000, 0x70};
    EXPECT_EQ(AVL_DVBSx_IRx_LockChannel(0, &ch, &chip), 1);
}

TEST_F(Avl6211ChipFta, MeasurementsConvertTheChipsReadings)
{
    // The AGC reading is a signed 24-bit value; the level is its upper 16 bits with the sign bit
    // inverted. Zero lands in the middle at 0x8000, the largest positive value at 0xFFFF and the
    // most negative at 0.
    EXPECT_EQ(AVL_DVBSx_IRx_AgcToLevel(0x000000), 0x8000);
    EXPECT_EQ(AVL_DVBSx_IRx_AgcToLevel(0x7FFFFF), 0xFFFF);
    EXPECT_EQ(AVL_DVBSx_IRx_AgcToLevel(0x800000), 0x0000);
    // Errors per thousand million: 3 x 1,000,000,000 / 1,000,000 = 3000. A total of zero gives 0
    // instead of a division by zero.
    EXPECT_EQ(AVL_DVBSx_IRx_ErrorRate(3, 1000000), 3000u);
    EXPECT_EQ(AVL_DVBSx_IRx_ErrorRate(0, 1000000), 0u);
    EXPECT_EQ(AVL_DVBSx_IRx_ErrorRate(5, 0), 0u);
    DvbSxChipObject chip = Chip(0);
    auto model = Model(0);
    u32 snr = 99;
    // 10000 is the highest reading taken over. One more counts as invalid and gives 0, though the
    // call itself still succeeds.
    model->Poke32(0x06D0, 10001);
    EXPECT_EQ(AVL_DVBSx_IRx_GetSNR(0, &snr, &chip), 0);
    EXPECT_EQ(snr, 0u);
    model->Poke32(0x06D0, 10000);
    EXPECT_EQ(AVL_DVBSx_IRx_GetSNR(0, &snr, &chip), 0);
    EXPECT_EQ(snr, 10000u);
    s16 offset = 0;
    // 0xFFF4 is -12 in two's complement: the register must be read as signed, or the offset would
    // come out as 65524.
    model->Poke16(0x07D2, 0xFFF4);
    EXPECT_EQ(AVL_DVBSx_IRx_GetRFOffset(0, &offset, &chip), 0);
    EXPECT_EQ(offset, -12);
    // A failed read of the signal information repeats the previous word.
    model->Poke32(0x06A0, 1);
    model->Poke32(0x0698, 9);
    model->Poke32(0x069C, 1);
    // The roll-off is taken from bit 22 upwards, so 2 shifted there comes back as 2.
    model->Poke32(0x400030, 2u << 22);
    DvbSxSignalInfo info{};
    EXPECT_EQ(AVL_DVBSx_IRx_GetSignalInfo(0, &info, &chip), 0);
    EXPECT_EQ(info.uiPilot, 1u);
    EXPECT_EQ(info.uiCodeRate, 9u);
    EXPECT_EQ(info.uiModulation, 1u);
    EXPECT_EQ(info.uiRollOff, 2u);
}

TEST_F(Avl6211ChipFta, TunerWritesGoThroughTheRepeaterMailbox)
{
    DvbSxChipObject chip = Chip(0);
    auto model = Model(0);
    EXPECT_EQ(RDA5815WriteReg(0, 0x12, 0x34, &chip), 0);
    const auto t = Transfers(0);
    ASSERT_FALSE(t.empty());
    // The mailbox ends at 0x0417 with the payload, its length, the tuner address and the command
    // byte 2. Two payload bytes make five in all, so a zero goes in front to fill the pairs and
    // the block starts at 0x0412. Three payload bytes make six and need no filler.
    EXPECT_EQ(t.back().bytes, (Bytes{0x00, 0x04, 0x12, 0x00, 0x12, 0x34, 0x02, 0x18, 0x02}));
    EXPECT_EQ(model->tunerWrites.back(), (Bytes{0x12, 0x34}));
    EXPECT_EQ(model->tuner->regs[0x12], 0x34);
    SimI2c_ClearJournal();
    const Bytes three = {0xA1, 0xB2, 0xC3};
    EXPECT_EQ(AVL_DVBSx_II2CRepeater_SendData(0, 0x18, three.data(), 3, &chip), 0);
    EXPECT_EQ(Transfers(0).back().bytes, (Bytes{0x00, 0x04, 0x12, 0xA1, 0xB2, 0xC3, 0x03, 0x18, 0x02}));
    // Too long: refused before anything is sent.
    SimI2c_ClearJournal();
    // The length is checked before the mailbox is touched, so a refused payload causes no
    // transfer, not even a status read.
    const Bytes many(18, 1);
    EXPECT_EQ(AVL_DVBSx_II2CRepeater_SendData(0, 0x18, many.data(), 18, &chip), 1);
    EXPECT_TRUE(Transfers(0).empty());
    // Repeater set-up and its initialise command.
    DvbSxTunerObject tuner{};
    tuner.usTunerAddr = 0x18;
    tuner.usRepeaterKHz = 100;
    tuner.pChip = &chip;
    EXPECT_EQ(RDA5815Init(&tuner, 0), 0);
    EXPECT_EQ(model->Peek16(0x05F2), 0x18);
    EXPECT_EQ(model->Peek16(0x05F4), 0x0140);
    EXPECT_EQ(model->Peek16(0x05EA), 100);
    EXPECT_EQ(model->repeaterInits, 1u);
    // A lock programs the tuner in full: initialisation and the frequency.
    model->tunerWrites.clear();
    // 1310 is in MHz and 27500 in kS/s. The list of tuner writes was cleared before, so the count
    // below belongs to this lock alone.
    EXPECT_EQ(RDA5815Lock(0, 1310, 27500, &chip), 0);
    EXPECT_GT(model->tunerWrites.size(), 141u);
    EXPECT_EQ(model->tuner->TunedMHz(), 1310u);
    // The filter field of the tuner object: 27,500 kS/s gives 21.5 MHz.
    EXPECT_EQ(AVL_DVBSx_ITuner_CalculateLPF(2750, &tuner), 0);
    // The rate goes in as units of 10 kS/s, 2750 for 27,500, and the filter comes out in tenths of
    // a MHz.
    EXPECT_EQ(tuner.usLPF, 215);
}

TEST_F(Avl6211ChipFta, ABusyRepeaterFailsTheTunerWriteWithEight)
{
    DvbSxChipObject chip = Chip(0);
    auto model = Model(0);
    // The largest count keeps the model busy for the whole test, with command byte 2 still
    // standing in the mailbox at 0x0417.
    model->repeaterBusyReads = ~0u;
    model->Poke(0x0417, 2);
    SimI2c_ClearJournal();
    EXPECT_EQ(RDA5815WriteReg(0, 0x12, 0x34, &chip), 8);
    u32 statusReads = 0;
    bool wrote = false;
    for (const SimI2cJournal_st &e : Transfers(0)) {
        statusReads += e.read ? 1 : 0;
        // A write longer than its address would mean that the new message replaced one the
        // repeater had not yet taken.
        wrote = wrote || (!e.read && e.bytes.size() > 3);
    }
    EXPECT_EQ(statusReads, 62u);  // the first read and 61 after a wait each
    EXPECT_FALSE(wrote);
    // A dead bus reads as busy too: bounded the same way.
    SimI2c_SetFault(0, 0x0C, SIM_I2C_FAULT_NACK);
    // The result is 8 here as well, not the 2 of a plain register access, so a caller cannot tell
    // a dead bus from a busy repeater.
    EXPECT_EQ(RDA5815WriteReg(0, 0x12, 0x34, &chip), 8);
}

TEST_F(Avl6211ChipFta, TheModelNeverLocksAt900KsOnA27500KsCarrier)
{
    auto model = Model(0);
    DvbSxChipObject chip = Chip(0);
    model->Poke16(0x2632, 1);
    model->carriers.push_back({1310000, 27500, 9, 0, 0, 0, -50, 1000, 1000000, 0, 0, -1, 0});
    // The tuner is set once for both rates, so the symbol rate is the sole difference between the
    // two attempts.
    ASSERT_EQ(RDA5815Lock(0, 1310, 27500, &chip), 0);
    for (u32 rate : {900000u, 27500000u}) {
        SCOPED_TRACE(rate);
        const DvbSxChannel ch = {0, rate, 0x70};
        // Zero means that the acquisition was accepted, which holds for the wrong rate too.
        // Whether the carrier was found shows only in the lock status.
        EXPECT_EQ(AVL_DVBSx_IRx_LockChannel(0, &ch, &chip), 0);
        u16 lock = 0;
        EXPECT_EQ(AVL_DVBSx_IRx_GetLockStatus(0, &lock, &chip), 0);
        EXPECT_EQ(lock, rate == 27500000u ? 1 : 0);
    }
}

}  // namespace

namespace {

// The receiver operations no caller uses, register by register, each on
// both sides of its choice.
TEST_F(Avl6211ChipFta, ReceiverOperationsWithoutACaller)
{
    DvbSxChipObject chip = Chip(0);
    auto m = Model(0);
    u32 v = 0;
    m->Poke32(0x04D4, 0xFFFFFFFF);
    // All ones mean that no measurement exists: the call returns 1 and leaves this marker alone.
    // The value one lower is already taken as a real reading.
    v = 7;
    EXPECT_EQ(AVL_DVBSx_IRx_GetDVBSBER(0, &v, &chip), 1) << "no measurement yet";
    EXPECT_EQ(v, 7u);
    m->Poke32(0x04D4, 0xFFFFFFFE);
    EXPECT_EQ(AVL_DVBSx_IRx_GetDVBSBER(0, &v, &chip), 0);
    EXPECT_EQ(v, 0xFFFFFFFEu);
    m->Poke32(0x0860, 1234);
    EXPECT_EQ(AVL_DVBSx_IRx_GetBER(0, &v, &chip), 0);
    EXPECT_EQ(v, 1234u);
    m->Poke32(0x400810, 77);
    EXPECT_EQ(AVL_DVBSx_IRx_GetErrPacket(0, &v, &chip), 0);
    EXPECT_EQ(v, 77u);
    struct Rs {
        u32 count, errors, rate;
    };
    // The rate is errors x 1,000,000,000 / count: 1 in 1000 gives 1000000 and 1 in 3 gives
    // 333333333, the fraction dropped. The product needs more than 32 bits from 5 errors on. A
    // count of zero gives 0.
    for (const Rs c : {Rs{1000, 1, 1000000}, Rs{0, 5, 0}, Rs{3, 0, 0}, Rs{3, 1, 333333333}}) {
        m->Poke32(0x400430, c.count);
        m->Poke32(0x400434, c.errors);
        EXPECT_EQ(AVL_DVBSx_IRx_GetRSError(0, &v, &chip), 0);
        EXPECT_EQ(v, c.rate) << c.errors << "/" << c.count;
    }

    // Bits are cleared starting from all ones and set starting from zero in these checks, so a
    // call that disturbed a neighbouring bit would show. Valid polarity is bit 0 and error
    // polarity bit 2.
    m->Poke16(0x2652, 0xFFFF);
    EXPECT_EQ(AVL_DVBSx_IRx_SetMpegValidPolarity(0, 0, &chip), 0);
    EXPECT_EQ(m->Peek16(0x2652), 0xFFFE);
    EXPECT_EQ(AVL_DVBSx_IRx_SetMpegValidPolarity(0, 1, &chip), 0);
    EXPECT_EQ(m->Peek16(0x2652), 0xFFFF);
    m->Poke16(0x2652, 0xFFFF);
    EXPECT_EQ(AVL_DVBSx_IRx_SetMpegErrorPolarity(0, 0, 1, &chip), 0);
    EXPECT_EQ(m->Peek16(0x2652), 0xFFFB);
    m->Poke16(0x2652, 0x0000);
    EXPECT_EQ(AVL_DVBSx_IRx_SetMpegErrorPolarity(0, 1, 0, &chip), 0);
    EXPECT_EQ(m->Peek16(0x2652), 0x0004);
    m->Poke16(0x2652, 0xFFFF);
    m->Poke32(0x0468, 0xEE);
    // The first argument selects serial output. There the order goes into the word at 0x0468 and
    // bit 1 is cleared; in parallel mode the order goes into bit 1 itself.
    EXPECT_EQ(AVL_DVBSx_IRx_SetMpegBitOrder(0, 1, 1, &chip), 0);
    EXPECT_EQ(m->Peek32(0x0468), 1u) << "serial: the order word";
    EXPECT_EQ(m->Peek16(0x2652), 0xFFFD);
    m->Poke16(0x2652, 0x0000);
    EXPECT_EQ(AVL_DVBSx_IRx_SetMpegBitOrder(0, 0, 1, &chip), 0);
    EXPECT_EQ(m->Peek16(0x2652), 0x0002) << "parallel: bit 1";

    EXPECT_EQ(AVL_DVBSx_IRx_EnableMpegPersistentClockMode(0, 0x123, &chip), 0);
    // Bit 15 switches the mode on and the argument fills the lower bits: 0x8000 | 0x123. Switching
    // off clears the whole word, the argument included.
    EXPECT_EQ(m->Peek16(0x064C), 0x8123);
    EXPECT_EQ(AVL_DVBSx_IRx_DisableMpegPersistentClockMode(0, &chip), 0);
    EXPECT_EQ(m->Peek16(0x064C), 0);

    m->Poke32(0x400800, 0);
    // The value in 0x05A2 is passed on as the second word of the clock ratio, which is why 2700
    // turns up again at 0x40089C and 0x40081C.
    m->Poke16(0x05A2, 2700);
    // A marker: mode 0 must leave the serial word alone, and mode 1 must replace it.
    m->Poke32(0x400818, 0xEE);
    EXPECT_EQ(AVL_DVBSx_IRx_EnableMpegManualClockFrequency(0, 800, 0, &chip), 0);
    // Bit 11 enables the manual clock. Switching it off must clear that bit alone, which the start
    // from all ones shows with 0xFFFFF7FF.
    EXPECT_EQ(m->Peek32(0x400800), 0x800u);
    EXPECT_EQ(m->Peek32(0x400898), 1600u);
    EXPECT_EQ(m->Peek32(0x40089C), 2700u);
    EXPECT_EQ(m->Peek32(0x400818), 0xEEu) << "mode 0: not the serial words";
    EXPECT_EQ(AVL_DVBSx_IRx_EnableMpegManualClockFrequency(0, 800, 1, &chip), 0);
    EXPECT_EQ(m->Peek32(0x400818), 1600u) << "(800 / 8) << 4";
    EXPECT_EQ(m->Peek32(0x40081C), 2700u);
    m->Poke32(0x400800, 0xFFFFFFFF);
    EXPECT_EQ(AVL_DVBSx_IRx_DisableMpegManualClockFrequency(0, &chip), 0);
    EXPECT_EQ(m->Peek32(0x400800), 0xFFFFF7FFu);

    EXPECT_EQ(AVL_DVBSx_IRx_SetMpegPulldown(0, true, &chip), 0);
    EXPECT_EQ(m->Peek32(0x6C0038), 0xFFFu);
    EXPECT_EQ(AVL_DVBSx_IRx_SetMpegPulldown(0, false, &chip), 0);
    EXPECT_EQ(m->Peek32(0x6C0038), 0u);

    // The two readings are signed 16-bit values, so 0xFFFE has to arrive as -2.
    m->Poke16(0x264E, 0xFFFE);
    m->Poke16(0x2650, 5);
    s16 amplitude = 0, phase = 0;
    EXPECT_EQ(AVL_DVBSx_IRx_GetIQ_Imbalance(0, &amplitude, &phase, &chip), 0);
    EXPECT_EQ(amplitude, -2);
    EXPECT_EQ(phase, 5);
    // The result is the exclusive or of the swap requested at 0x0470 and the one detected at
    // 0x402028: 1 and 1 give 0, 1 and 0 give 1.
    m->Poke32(0x0470, 1);
    m->Poke32(0x402028, 1);
    EXPECT_EQ(AVL_DVBSx_IRx_GetIQ_Swap(0, &v, &chip), 0);
    EXPECT_EQ(v, 0u) << "requested and detected swap cancel";
    m->Poke32(0x402028, 0);
    EXPECT_EQ(AVL_DVBSx_IRx_GetIQ_Swap(0, &v, &chip), 0);
    EXPECT_EQ(v, 1u);
    m->Poke32(0x6C0030, 0x0F0F);
    EXPECT_EQ(AVL_DVBSx_IRx_GetDeviceID(0, &v, &chip), 0);
    EXPECT_EQ(v, 0x0F0Fu);

    // These two calls change just the flags of a channel description and take no chip; the flags
    // have their effect when the channel is locked.
    DvbSxChannel ch{};
    EXPECT_EQ(AVL_DVBSx_IRx_SetAdaptivePowerSaveMode(&ch, true), 0);
    EXPECT_EQ(AVL_DVBSx_IRx_SetChannelLockMode(&ch, true), 0);
    const u32 both = ch.uiFlags;
    EXPECT_EQ(both & 0xC0u, 0xC0u) << "bits 7 and 6";
    EXPECT_EQ(AVL_DVBSx_IRx_SetAdaptivePowerSaveMode(&ch, false), 0);
    // Power saving is bit 7 and the lock mode bit 6. Clearing the first must leave 0x40, so the
    // switches are independent.
    EXPECT_EQ(ch.uiFlags & 0xC0u, 0x40u);
    EXPECT_EQ(AVL_DVBSx_IRx_SetChannelLockMode(&ch, false), 0);
    EXPECT_EQ(ch.uiFlags & 0xC0u, 0u);
}

}  // namespace
