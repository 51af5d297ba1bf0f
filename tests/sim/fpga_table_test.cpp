// Tables of the simulated FPGA (shadow and active copies, commits, read-back)
// and the SI insertion recorder with its section reassembly.
#include "common/platform_select.h"
#include "common/sim_card.h"
#include "core/platform.h"
#include "core/tools.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "sim/feeds.h"
#include "sim/profile.h"
#include "sim/rf_world.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"
#include "routing/muxlut.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Drives the simulated FPGA through register writes and the FPGA_ accessors, then checks what the
// model holds through its SimFpga, SimFpgaTable and SimSi queries. A table entry travels from the
// address and data registers into a shadow copy on its strobe, then into the active copy, from
// which the JSON table files are written. Registers, tables, journal and packet recorder are
// process-wide, so each fixture test begins with a reset. Address and data must be in place before
// a strobe rises. The helpers further down build packet images and sections, and read the table
// files back.
class FpgaTableTest : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        root = testcommon::MakeProcessRoot("fpga_table_test");
        testcommon::UseDefaultProfile();
        // No demodulator model left by an earlier test keeps the feeds off.
        SimRf_ResetModels();
        // ResetEmptiesTheTables and the recorder tests depend on this call: entries, commit counts
        // and recorded images of an earlier test would otherwise be counted again here.
        SimFpga_Reset();
        FPGA_REG_Map();
    }
    void TearDown() override { fs::remove_all(root); }

    // Gives exactly one rising edge whatever the register held before: the leading 0 clears a
    // level left high, and the closing 0 lets the next call rise again.
    static void Strobe(u32 reg) {
        FPGA_REG_Write(reg, 0);
        FPGA_REG_Write(reg, 1);
        FPGA_REG_Write(reg, 0);
    }
    // Stores one input table entry in the shadow copy only. The strobe comes last because it takes
    // the address and both words as they stand in the registers; the caller puts the entry in
    // force with Strobe(832).
    static void InputEntry(u32 address, u32 a, u32 b) {
        FPGA_REG_Write(834, address);
        FPGA_REG_Write(835, a);
        FPGA_REG_Write(836, b);
        Strobe(833);
    }
    // The status of the read is ignored. Since v starts at 0, a read that fails without touching
    // it shows up as 0.
    static u32 Rd(u32 reg) {
        u32 v = 0;
        FPGA_REG_Read(reg, &v);
        return v;
    }
};

// Words left out are 0, so E(0) stands for an address without an entry, and a one-word entry also
// states that its other words are zero.
SimFpgaTableEntry_st E(u32 a, u32 b = 0, u32 c = 0) { return {{a, b, c}}; }

TEST_F(FpgaTableTest, CommitCopiesTheShadowIntoTheActiveTable) {
    InputEntry(0x400, 0x800011, 0x3);
    EXPECT_EQ(SimFpgaTable_Shadow(SIM_TABLE_INPUT, 0x400), E(0x800011, 0x3));
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_INPUT, 0x400), E(0));
    // Stores and commits are counted apart: the strobe of 833 raised the write count, while the
    // commit count waits for 832.
    EXPECT_EQ(SimFpgaTable_WriteCount(SIM_TABLE_INPUT), 1u);
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_INPUT), 0u);

    Strobe(832);
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_INPUT, 0x400), E(0x800011, 0x3));
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_INPUT), 1u);

    // After the commit the shadow still holds the table (copied, not swapped),
    // so one changed entry and a commit keep every other entry.
    InputEntry(0x401, 0x800022, 0x1);
    EXPECT_EQ(SimFpgaTable_Shadow(SIM_TABLE_INPUT, 0x400), E(0x800011, 0x3));
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_INPUT, 0x401), E(0));
    Strobe(832);
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_INPUT, 0x400), E(0x800011, 0x3));
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_INPUT, 0x401), E(0x800022, 0x1));
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_INPUT), 2u);
}

TEST_F(FpgaTableTest, StrobesActOnTheRisingEdgeOnly) {
    FPGA_REG_Write(834, 5);
    FPGA_REG_Write(835, 7);
    FPGA_REG_Write(833, 1);  // pulse form 1,0
    FPGA_REG_Write(833, 0);
    FPGA_REG_Write(833, 1);
    FPGA_REG_Write(833, 2);  // still high: no second store
    FPGA_REG_Write(833, 0);
    // Two rises so far: 0 to 1 at the first write, and 0 to 1 again after the register went low.
    // Going from 1 to 2 is not a rise, and neither are the writes of 0.
    EXPECT_EQ(SimFpgaTable_WriteCount(SIM_TABLE_INPUT), 2u);
    Strobe(833);
    EXPECT_EQ(SimFpgaTable_WriteCount(SIM_TABLE_INPUT), 3u);
}

TEST_F(FpgaTableTest, ReadBackReturnsTheAddressedEntry) {
    InputEntry(0x12, 0x1F3, 0x8);
    InputEntry(0x412, 0x801234, 0x4);
    FPGA_REG_Write(834, 0x12);
    // No commit ran in this test, so 837 and 838 serve the shadow copy. Writing the address
    // register is enough to select the entry; no strobe is needed for reading.
    EXPECT_EQ(Rd(837), 0x1F3u);
    EXPECT_EQ(Rd(838), 0x8u);
    FPGA_REG_Write(834, 0x412);
    EXPECT_EQ(Rd(837), 0x801234u);

    // CI unit: read back before the commit, as the bypass check does.
    FPGA_REG_Write(1026, 2);
    FPGA_REG_Write(1027, 4);
    FPGA_REG_Write(1028, 0x3FCFC);
    Strobe(1025);
    EXPECT_EQ(Rd(1029), 4u);
    EXPECT_EQ(Rd(1030), 0x3FCFCu);
    // The active copy is still empty although 1029 and 1030 already returned the entry, which pins
    // the read-back to the shadow copy.
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_CI, 2), E(0));
    Strobe(1024);
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_CI, 2), E(4, 0x3FCFC));

    // TS-over-IP output entries read back through 292/293.
    FPGA_REG_Write(289, 3 | 0x200);
    FPGA_REG_Write(290, 0x81000002);
    FPGA_REG_Write(291, 0xE3424242);
    Strobe(288);
    // Moves the address away and back, so that the read below follows a fresh selection of the
    // entry instead of the address left by the store.
    FPGA_REG_Write(289, 0);
    FPGA_REG_Write(289, 3 | 0x200);
    EXPECT_EQ(Rd(293), 0xE3424242u);
}

TEST_F(FpgaTableTest, AccessorTablesLandWhereTheyBelong) {
    struct Case {
        SimFpgaTable_en table;
        u32 address;
        SimFpgaTableEntry_st entry;
        // Commits expected after the accessor calls alone: 1 where the accessor also puts its
        // entry in force, 0 where the entry waits in the shadow for FPGA_switchBissKeyEntryRAM.
        u32 commits;
    };
    // The low half comes first in this array, while the table holds the high half in its first
    // word: key[1] becomes word 0 and key[0] word 1.
    const u32 key[2] = {0x55667788, 0x11223344};
    FPGA_writeBissKey(9, key);
    // Input 2, entry 7 gives address 2 * 256 + 7 = 0x207. The word is enable << 19, PID << 6 and
    // key number: 0x80000 | 0x7FFC0 | 0x3F = 0xFFFFF, with PID and key filling their fields
    // without touching a neighbour.
    FPGA_setBissKeyEntry(2, 7, 1, 0x1FFF, 63);
    // The number in the low part of the shaper word falls as the rate rises: 70 gives 20304 here,
    // and 23 gives 0xF162 = 61794 in the table file test. Rate times number is about 1421280 in
    // both.
    FPGA_SetDDrRate(253, 70);
    FPGA_SetCIMonitorPID(70, 0x2000 | 0x44);
    FPGA_FilterPID(1, 0x10, 0x40, 0);  // not a table: no entry anywhere
    const std::vector<Case> cases = {
        {SIM_TABLE_BISS_KEY, 9, E(0x11223344, 0x55667788), 1},
        {SIM_TABLE_SHAPER, 253, E(0xF8000000u | 20304), 1},
        {SIM_TABLE_CI_MONITOR, 70, E(0x2044), 1},
        // Entries wait for the switch.
        {SIM_TABLE_BISS_ENTRY, 0x207, E(0), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(SimFpgaTable_Name(c.table));
        EXPECT_EQ(SimFpgaTable_Active(c.table, c.address), c.entry);
        EXPECT_EQ(SimFpgaTable_CommitCount(c.table), c.commits);
    }
    EXPECT_EQ(SimFpgaTable_Shadow(SIM_TABLE_BISS_ENTRY, 0x207), E(1u << 19 | 0x1FFFu << 6 | 63));
    FPGA_switchBissKeyEntryRAM();
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_BISS_ENTRY, 0x207), E(1u << 19 | 0x1FFFu << 6 | 63));
}

TEST_F(FpgaTableTest, BissMonitorReportsItsSlotsAndResets) {
    FPGA_REG_Write(632, 1 * 64 + 2);
    // 0x2000 is the watch flag just above the 13 PID bits. The address before it is input * 64 +
    // slot, here input 1, slot 2, so 66.
    FPGA_REG_Write(633, 0x2000 | 0x101);
    Strobe(631);
    SimFpgaTable_SetMonitorStatus(SIM_TABLE_BISS_MONITOR, 66, 0x1C000);
    // The answer joins the status bits with the PID, 0x1C000 | 0x101. The watch flag is not part
    // of it, or the value would be 0x1E101.
    EXPECT_EQ(Rd(634), 0x1C101u);
    // Writing 3 then 0 to the reset register empties the slots.
    FPGA_REG_Write(630, 3);
    FPGA_REG_Write(630, 0);
    FPGA_REG_Write(632, 66);
    // Zero means that the PID went too, not just the status bits set above.
    EXPECT_EQ(Rd(634), 0u);
}

TEST_F(FpgaTableTest, ResetEmptiesTheTables) {
    InputEntry(1, 2, 3);
    Strobe(832);
    SimFpga_Reset();
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_INPUT, 1), E(0));
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_INPUT), 0u);
    // A reset does not leave every register at zero: register 16 gets the card slot of the loaded
    // profile again. A profile must therefore be loaded before the reset that is to show it.
    EXPECT_EQ(SimFpga_Peek(16), SimProfile_Get().card.slot);
}

// Read hook that makes a hooked read tell itself apart from the stored word by adding 1. It uses
// SimFpga_Peek, which gives the stored word without the hook's change.
bool PlusOneRead(u32 reg, u32 *value) {
    *value = SimFpga_Peek(reg) + 1;
    return true;
}
// Write hook with a visible side effect in the next register. The written register keeps its own
// value: after 5 goes to 2000, the store holds 5 there and 10 in 2001.
void DoubleIntoNext(u32 reg, u32 value, u32) { SimFpga_Poke(reg + 1, value * 2); }

TEST_F(FpgaTableTest, HooksUseTheFileAndTheNewestClaimWins) {
    // Both ends of the range belong to the area, and 0 means that the claim was accepted.
    ASSERT_EQ(SimFpga_AddArea(2000, 2001, PlusOneRead, DoubleIntoNext), 0u);
    FPGA_REG_Write(2000, 5);
    EXPECT_EQ(SimFpga_Peek(2001), 10u);
    EXPECT_EQ(Rd(2000), 6u);
    // A plain claim over part of the range shows the stored word.
    ASSERT_EQ(SimFpga_AddArea(2000, 2000, nullptr, nullptr), 0u);
    EXPECT_EQ(Rd(2000), 5u);
    // The newer plain claim covers 2000 only, so 2001 still goes through PlusOneRead: the stored
    // 10 reads as 11.
    EXPECT_EQ(Rd(2001), 11u);
    // Installing the same model over and over never fills the area table.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(SimFpga_AddArea(2000, 2001, PlusOneRead, DoubleIntoNext), 0u);
    // Claiming again makes the hooks the newest claim once more, so they win over the plain one: 5
    // + 1 instead of 5.
    EXPECT_EQ(Rd(2000), 6u);
    // Bad ranges are refused: here the end lies before the start, and below the end is one past
    // the last register, because the end is inclusive.
    EXPECT_NE(SimFpga_AddArea(5, 4, nullptr, nullptr), 0u);
    EXPECT_NE(SimFpga_AddArea(0, SIM_FPGA_REGS, nullptr, nullptr), 0u);
}

TEST_F(FpgaTableTest, PlainViewAndJournal) {
    const u8 mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    // Taken before the first accessor runs, so the journal queries below see this test's accesses
    // and nothing from the setup.
    const u64 mark = SimFpga_JournalMark();
    FPGA_SetMacAddr(mac);
    FPGA_setIP0Filter(0x7F00000E);
    FPGA_REG_Write(358, 0x7F000001);
    FPGA_SetLNB22KONOFF(1, 1);
    FPGA_setCiPower(0, 1);
    FPGA_setBissEnable(0x3);
    const SimFpgaPlainView_st v = SimFpga_GetPlainView();
    EXPECT_EQ(v.mac, (std::array<u8, 6>{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(v.ip0Filter, 0x7F00000Eu);
    EXPECT_EQ(v.gateway, 0x7F000001u);
    EXPECT_EQ(v.lnbTone[1], 1u);
    EXPECT_EQ(v.ciPower, 1u);
    // The register holds bypass bits, the inverse of the enable mask within eight bits: enabling
    // inputs 0 and 1 (0x3) leaves 0xFC.
    EXPECT_EQ(v.bissBypass, 0xFCu);
    EXPECT_EQ(v.slot, SimProfile_Get().card.slot);

    const auto journal = SimFpga_JournalSince(mark);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front().reg, 265u);
    EXPECT_EQ(journal.front().seq, mark + 1);
    for (size_t i = 1; i < journal.size(); ++i) {
        EXPECT_EQ(journal[i].seq, journal[i - 1].seq + 1);
        EXPECT_EQ(journal[i].thread, journal[0].thread);
        // Two writes may fall on the same clock reading, so times may be equal; the sequence
        // number is what orders them strictly.
        EXPECT_GE(journal[i].timeNs, journal[i - 1].timeNs);
    }
    // The CI power change reads before it writes.
    EXPECT_EQ(SimFpga_ReadsSince(mark), std::vector<u32>{770});
    SimFpga_JournalClear();
    EXPECT_TRUE(SimFpga_JournalSince(mark).empty());
    FPGA_REG_Write(20, 2);
    // The old mark still works after the clear: entries go away, yet a later write is found as
    // newer than the mark.
    EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<SimFpgaWrite_st>{{20, 2}}));
}

// ---- SI recorder ----

// One packet image: 8-byte header, then the TS packet.
std::array<u32, 49> Image(u8 slot, u16 stream, u16 pid, bool start, u8 cc,
                          const std::vector<u8> &payload) {
    std::array<u8, 196> b{};
    // Whatever the payload does not reach stays 0xFF, which follows a section as stuffing. Header
    // bytes 3 to 5 keep this value as well.
    b.fill(0xFF);
    // The header has room for stream bits 15-14, next to the slot, and bits 7-0 in the following
    // byte. Bits 13-8 are dropped, so 0x1FE comes back as 0xFE.
    b[0] = static_cast<u8>(slot << 2 | (stream >> 14));
    b[1] = static_cast<u8>(stream);
    b[2] = 1;
    b[6] = 0;
    b[7] = 0;
    b[8] = 0x47;
    b[9] = static_cast<u8>((start ? 0x40 : 0) | (pid >> 8));
    b[10] = static_cast<u8>(pid);
    // 0x10 marks a packet with payload and no adaptation field. The mask wraps the counter, so
    // callers may count on past 15: 16 is sent as 0.
    b[11] = static_cast<u8>(0x10 | (cc & 0xF));
    for (size_t i = 0; i < payload.size() && i < 184; ++i) b[12 + i] = payload[i];
    std::array<u32, 49> w{};
    // The first byte goes into the top of each word. Slot 3, stream 0x1FE, PID 0x11 with start and
    // counter 5 gives word 0 = 0x0CFE01FF and word 2 = 0x47401115.
    for (u32 k = 0; k < 49; ++k)
        w[k] = static_cast<u32>(b[4 * k]) << 24 | static_cast<u32>(b[4 * k + 1]) << 16 |
               static_cast<u32>(b[4 * k + 2]) << 8 | b[4 * k + 3];
    return w;
}

// A section of the given body length with its CRC.
std::vector<u8> Section(u8 tableId, u32 bodyLength, u8 fill) {
    // The length field counts what follows it, the body and the 4 CRC bytes. A body of 400 gives
    // 404 = 0x194, sent as 0xB1 0x94, and 407 bytes in all. Lengths above 0xFFF would run into the
    // flag bits.
    const u32 sectionLength = bodyLength + 4;
    std::vector<u8> s = {tableId, static_cast<u8>(0xB0 | (sectionLength >> 8)),
                         static_cast<u8>(sectionLength)};
    for (u32 i = 0; i < bodyLength; ++i) s.push_back(static_cast<u8>(fill + i));
    // The CRC covers the three header bytes and the body, so it has to be taken before its own
    // bytes are appended, highest byte first.
    const u32 crc = Common_CRCCalculate(s.data(), static_cast<u32>(s.size()), 0);
    for (int k = 3; k >= 0; --k) s.push_back(static_cast<u8>(crc >> (8 * k)));
    return s;
}

// Packets of one section: pointer_field 0 and 183 bytes, then 184 a packet.
std::vector<std::array<u32, 49>> Packetise(u8 slot, u16 stream, u16 pid, u8 cc,
                                           const std::vector<u8> &section) {
    std::vector<std::array<u32, 49>> out;
    size_t pos = 0;
    bool first = true;
    while (pos < section.size()) {
        std::vector<u8> payload;
        // A pointer_field of 0 says that the section begins in the very next byte. It takes one
        // payload byte, which leaves 183 for the section in the first packet.
        if (first) payload.push_back(0);
        const size_t room = first ? 183 : 184;
        const size_t n = std::min(room, section.size() - pos);
        payload.insert(payload.end(), section.begin() + pos, section.begin() + pos + n);
        // The counter goes up in a local copy only. A caller sending several sections on one PID
        // passes the next start value itself: three packets from 0, then 3, then 4.
        out.push_back(Image(slot, stream, pid, first, cc++, payload));
        pos += n;
        first = false;
    }
    return out;
}

TEST_F(FpgaTableTest, RecorderKeepsEachCommittedImage) {
    const auto a = Image(3, 0x1FE, 0x11, true, 5, {0});
    FPGA_SendSIPacket2Logic(a.data(), 49);
    FPGA_SendSIPacket2Logic1(a.data(), 49);
    // 0 asks for everything recorded since the reset. Both RAMs share one sequence, so the order
    // of the two sends can be checked across them.
    const std::vector<SimSiImage_st> images = SimSi_ImagesSince(0);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].ram, 0);
    EXPECT_EQ(images[1].ram, 1);
    EXPECT_EQ(images[0].seq + 1, images[1].seq);
    EXPECT_LE(images[0].timeNs, images[1].timeNs);
    EXPECT_EQ(images[0].wordsWritten, 49u);
    EXPECT_EQ(images[0].words, a);
    EXPECT_EQ(images[0].slot(), 3);
    EXPECT_EQ(images[0].stream(), 0xFE);  // the image carries bits 15-14 and 7-0 only
    EXPECT_EQ(images[0].pid(), 0x11);
    EXPECT_EQ(images[0].cc(), 5);
    EXPECT_EQ(images[0].packet()[0], 0x47);
    // The given number itself is left out, so the last image seen can serve directly as the next
    // starting point.
    EXPECT_TRUE(SimSi_ImagesSince(images[1].seq).empty());
}

TEST_F(FpgaTableTest, SectionsAreReassembledAndChecked) {
    const std::vector<u8> longSection = Section(0x42, 400, 1);   // three packets
    const std::vector<u8> shortSection = Section(0x00, 9, 0x20);  // one packet
    std::vector<u8> broken = Section(0x02, 20, 0x30);
    // Byte 10 lies in the body (bytes 3 to 22), so the length stays right: the section is still
    // assembled and only its CRC check fails.
    broken[10] ^= 0xFF;

    // Two output streams interleaved; the recorder holds both RAMs.
    const auto p1 = Packetise(3, 0x10, 0x11, 0, longSection);
    const auto p2 = Packetise(3, 0x20, 0x11, 0, shortSection);
    ASSERT_EQ(p1.size(), 3u);
    for (size_t i = 0; i < p1.size(); ++i) {
        FPGA_SendSIPacket2Logic(p1[i].data(), 49);
        // Falls between the first and second packet of the long section, so its reassembly has to
        // survive a foreign packet in the middle.
        if (i == 0) FPGA_SendSIPacket2Logic1(p2[0].data(), 49);
    }
    for (const auto &p : Packetise(3, 0x10, 0x11, 3, shortSection))
        FPGA_SendSIPacket2Logic(p.data(), 49);
    for (const auto &p : Packetise(3, 0x10, 0x11, 4, broken)) FPGA_SendSIPacket2Logic(p.data(), 49);

    const auto all = SimSi_ImagesSince(0);
    const auto s10 = SimSi_Select(all, 3, 0x10, 0x11);
    ASSERT_EQ(s10.size(), 5u);
    // The counters run 0 to 4 over three sections: 3 packets for the 407 bytes (183 + 184 + 40),
    // then one for each of the others. The other stream's counter must not disturb this.
    EXPECT_EQ(SimSi_CountCCErrors(s10), 0u);
    const auto sections = SimSi_Sections(s10);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].bytes, longSection);
    EXPECT_TRUE(sections[0].crcOk);
    EXPECT_EQ(sections[1].bytes, shortSection);
    EXPECT_TRUE(sections[1].crcOk);
    EXPECT_FALSE(sections[2].crcOk);

    const auto s20 = SimSi_Select(all, 3, 0x20, 0x11);
    ASSERT_EQ(s20.size(), 1u);
    EXPECT_EQ(SimSi_Sections(s20).at(0).bytes, shortSection);
    EXPECT_TRUE(SimSi_Select(all, 4, 0x10, 0x11).empty());
}

TEST_F(FpgaTableTest, ContinuityBreaksAndCutSectionsShow) {
    const std::vector<u8> longSection = Section(0x42, 400, 1);
    // Starting at 14 makes the counters 14, 15 and 0. With the middle one dropped, the step from
    // 14 to 0 counts as one error, while the wrap after 15 alone would not be one.
    auto packets = Packetise(1, 0x10, 0x12, 14, longSection);
    // Drop the middle packet: a gap in the counter, the section never completes.
    FPGA_SendSIPacket2Logic(packets[0].data(), 49);
    FPGA_SendSIPacket2Logic(packets[2].data(), 49);
    const auto s = SimSi_Select(SimSi_ImagesSince(0), 1, 0x10, 0x12);
    EXPECT_EQ(SimSi_CountCCErrors(s), 1u);
    // Only 183 + 40 of the 407 bytes arrived. An incomplete section is left out altogether instead
    // of being returned with a failed CRC.
    EXPECT_TRUE(SimSi_Sections(s).empty());
}

}  // namespace

// ---- Table files ----

namespace {

// Owns the parsed tree of one table file; root is null when the file is missing or does not parse.
// Pointers from At() belong to that tree and must not outlive this object.
struct JsonDoc {
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root{nullptr, cJSON_Delete};
    // The entry at an address, or null.
    const cJSON *At(u32 address) const {
        const cJSON *e = nullptr;
        // cJSON's lookup and loop accept null, so a document without a root or without "entries"
        // simply yields no entry.
        cJSON_ArrayForEach(e, cJSON_GetObjectItemCaseSensitive(root.get(), "entries")) {
            if (cJSON_GetObjectItemCaseSensitive(e, "address")->valuedouble == address) return e;
        }
        return nullptr;
    }
    // Gives 0 for a missing document as well as for an empty list, which is why the tests assert
    // root before they trust a count of 0.
    size_t Count() const { return static_cast<size_t>(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(root.get(), "entries"))); }
};

JsonDoc ReadTableFile(SimFpgaTable_en table) {
    JsonDoc d;
    std::ifstream in(Path_Resolve(SimFpgaTable_FilePath(table)));
    if (!in) return d;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    d.root.reset(cJSON_Parse(text.c_str()));
    return d;
}

// A missing entry, a missing field and a field of another type all give -1, so none of them can
// pass for an expected 0.
double Num(const cJSON *e, const char *name) {
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(e, name);
    return cJSON_IsNumber(v) ? v->valuedouble : -1;
}

// Returns a copy, so the result stays valid after the document is gone; a null entry or a field
// that is not a string gives an empty text.
std::string Str(const cJSON *e, const char *name) {
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(e, name);
    return cJSON_IsString(v) ? v->valuestring : "";
}

}  // namespace

TEST_F(FpgaTableTest, CommitWritesTheTableFileDecoded) {
    // Mux entry 4: one of three entries of source (slot 3, stream 5, PID 0x100)
    // going to stream 7 PID 0x200; bypass entry 2: slot 16 (written 63),
    // stream 9 to output stream 1.
    const u32 src = 3u << 23 | 5u << 13 | 0x100, dst = 7u << 13 | 0x200;
    FPGA_REG_Write(1106, 0x804);
    // 0x102 is the enable bit 0x100 with entry number 2, decoded below as En 1 and Num 2. Bit 11
    // of the address, 0x800, marks a mux entry; address 2 is a bypass entry.
    FPGA_REG_Write(1107, TSP_MuxLUTHigh(0x102, src));
    FPGA_REG_Write(1108, TSP_MuxLUTLow(src, dst));
    Strobe(1105);
    FPGA_REG_Write(1106, 2);
    FPGA_REG_Write(1107, TSP_BypassLUTHigh(0x100));
    FPGA_REG_Write(1108, TSP_BypassLUTLow(0x100, 63u << 20 | 9u << 10 | 1));
    Strobe(1105);
    // Both entries are in the shadow copy now, and storing alone writes no file.
    EXPECT_FALSE(fs::exists(Path_Resolve(SimFpgaTable_FilePath(SIM_TABLE_OUTPUT_LUT))));
    Strobe(1104);

    const JsonDoc mux = ReadTableFile(SIM_TABLE_OUTPUT_LUT);
    ASSERT_TRUE(mux.root);
    EXPECT_EQ(Str(mux.root.get(), "table"), "output-lut");
    // Just the two stored addresses are listed, not the whole table.
    ASSERT_EQ(mux.Count(), 2u);
    const cJSON *m = mux.At(0x804);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Str(m, "kind"), "mux");
    const std::vector<std::pair<const char *, double>> muxFields = {
        {"En", 1}, {"Num", 2}, {"SrcSlot", 3}, {"SrcSid", 5}, {"SrcPid", 0x100}, {"DstSid", 7}, {"DstPid", 0x200}};
    for (const auto &[name, value] : muxFields) EXPECT_EQ(Num(m, name), value) << name;
    // The raw halves as written: 0x102 << 20 | src >> 9 and src << 23 | dst.
    const cJSON *raw = cJSON_GetObjectItemCaseSensitive(m, "raw");
    ASSERT_EQ(cJSON_GetArraySize(raw), 2);
    // src is 0x180A100: shifted right by 9 it gives 0xC050 for the first half, and its low nine
    // bits, 0x100, move to the top of the second half as 0x80000000.
    EXPECT_STREQ(cJSON_GetArrayItem(raw, 0)->valuestring, "1020C050");
    EXPECT_STREQ(cJSON_GetArrayItem(raw, 1)->valuestring, "8000E200");
    const cJSON *b = mux.At(2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Str(b, "kind"), "bypass");
    const std::vector<std::pair<const char *, double>> bypassFields = {
        {"En", 1}, {"Num", 0}, {"SrcSlot", 63}, {"SrcSid", 9}, {"DstSid", 1}};
    for (const auto &[name, value] : bypassFields) EXPECT_EQ(Num(b, name), value) << name;

    // Input table, flags and a destination entry.
    InputEntry(0x403, 0x800000 | 2u << 13 | 0x44, 0x5);
    // An address below 0x400 holds the flags of an input instead of a PID entry. In the second
    // word the low byte is the destination, 0x81, and bit 8 is tsip.
    InputEntry(2, 0x3, 0x1 << 8 | 0x81);
    Strobe(832);
    FPGA_REG_Write(289, 60 | 0x200);
    FPGA_REG_Write(290, 0x81000002);
    FPGA_REG_Write(291, 0x7F00000E);
    Strobe(288);
    FPGA_REG_Write(289, 60 | 0x300);
    FPGA_REG_Write(290, 0x0211AABB);
    // The low half, 0x04D2, is port 1234. The high half carries the last two MAC bytes, after the
    // four in the word before.
    FPGA_REG_Write(291, 0xCCDD04D2);
    Strobe(288);
    const JsonDoc in = ReadTableFile(SIM_TABLE_INPUT);
    ASSERT_TRUE(in.root);
    const cJSON *ie = in.At(0x403), *fl = in.At(2);
    ASSERT_NE(ie, nullptr);
    ASSERT_NE(fl, nullptr);
    EXPECT_EQ(Str(ie, "kind"), "input");
    EXPECT_EQ(Num(ie, "stream"), 2);
    EXPECT_EQ(Num(ie, "pid"), 0x44);
    EXPECT_EQ(Num(ie, "dest"), 5);
    EXPECT_EQ(Str(fl, "kind"), "flags");
    EXPECT_EQ(Num(fl, "bypass"), 1);
    EXPECT_EQ(Num(fl, "muxAll"), 1);
    EXPECT_EQ(Num(fl, "dest"), 0x81);
    EXPECT_EQ(Num(fl, "tsip"), 1);
    const JsonDoc ip = ReadTableFile(SIM_TABLE_OUTPUT_ADDR);
    ASSERT_TRUE(ip.root);
    EXPECT_EQ(Str(ip.At(0x200 | 60), "ip"), "127.0.0.14");
    EXPECT_EQ(Str(ip.At(0x300 | 60), "mac"), "02:11:AA:BB:CC:DD");
    EXPECT_EQ(Num(ip.At(0x300 | 60), "port"), 1234);

    // Tables whose entry strobe puts the entry in force: control words, shaper.
    const u32 key[2] = {0x55667788, 0x11223344};
    FPGA_writeBissKey(9, key);
    FPGA_SetDDrRate(252, 23);
    // The temporary document lives until the end of this statement, long enough for Str to copy
    // the text. The high half of the key is printed first.
    EXPECT_EQ(Str(ReadTableFile(SIM_TABLE_BISS_KEY).At(9), "cw"), "1122334455667788");
    const JsonDoc shaper = ReadTableFile(SIM_TABLE_SHAPER);
    ASSERT_TRUE(shaper.root);
    EXPECT_STREQ(cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(shaper.At(252), "raw"), 0)->valuestring,
                 "F800F162");
    // Worked back from the stored number, since the rate itself is not in the entry.
    EXPECT_EQ(Num(shaper.At(252), "mbps"), 23);
    // Stored at 1 * 256 + 5 = 0x105. Unlike the control words and the shaper, this table reaches
    // its file only through the switch call that follows.
    FPGA_setBissKeyEntry(1, 5, 1, 0x100, 3);
    FPGA_switchBissKeyEntryRAM();
    const JsonDoc entries = ReadTableFile(SIM_TABLE_BISS_ENTRY);
    const cJSON *ke = entries.root ? entries.At(0x105) : nullptr;
    ASSERT_NE(ke, nullptr);
    EXPECT_EQ(Num(ke, "input"), 1);
    EXPECT_EQ(Num(ke, "entry"), 5);
    EXPECT_EQ(Num(ke, "pid"), 0x100);
    EXPECT_EQ(Num(ke, "key"), 3);
}

TEST_F(FpgaTableTest, OnlyAChangeOfTheActiveCopyRewritesTheFile) {
    const fs::path file = Path_Resolve(SimFpgaTable_FilePath(SIM_TABLE_INPUT));
    InputEntry(0x400, 0x800011, 0x3);
    Strobe(832);
    ASSERT_TRUE(fs::exists(file));
    // With the file gone, its presence after the next commit tells whether that commit wrote it.
    fs::remove(file);
    // The same entry again: the active copy stays as it was.
    InputEntry(0x400, 0x800011, 0x3);
    Strobe(832);
    EXPECT_FALSE(fs::exists(file));
    // Cleared to zero: the file is written again, now without entries.
    InputEntry(0x400, 0, 0);
    Strobe(832);
    // An active table without entries still has a file with an empty list, so root must be set
    // although Count() is 0.
    const JsonDoc d = ReadTableFile(SIM_TABLE_INPUT);
    ASSERT_TRUE(d.root);
    EXPECT_EQ(d.Count(), 0u);
    // A reset removes the files of the run before.
    InputEntry(0x400, 0x800012, 0x1);
    Strobe(832);
    ASSERT_TRUE(fs::exists(file));
    SimFpga_Reset();
    EXPECT_FALSE(fs::exists(file));
}

// Needs no fixture: decoding works from table, address and entry words alone, without registers or
// a commit.
TEST(FpgaTableDecode, EntriesDecodeAsTheCardUsesThem) {
    // The CI output table shares the mux layout; its bypass entry is the
    // input stream passed to itself.
    const u32 ciHigh = 2u << 20 | 0x10000000 | 4u << 14 | 252u << 4 | (0x1FF >> 9);
    // PID 0x1FF fills exactly the nine bits kept in the second word, so its part in the first word
    // is 0.
    const SimFpgaDecoded_st ci = SimFpgaTable_Decode(SIM_TABLE_CI, 0x801, E(ciHigh, (0x1FFu & 0x1FF) << 23 | 64u << 13 | 0x31));
    EXPECT_EQ(ci.kind, "mux");
    EXPECT_EQ(ci.Get("En"), 1u);
    EXPECT_EQ(ci.Get("Num"), 2u);
    EXPECT_EQ(ci.Get("SrcSlot"), 4u);
    EXPECT_EQ(ci.Get("SrcSid"), 252u);
    EXPECT_EQ(ci.Get("SrcPid"), 0x1FFu);
    EXPECT_EQ(ci.Get("DstSid"), 64u);
    EXPECT_EQ(ci.Get("DstPid"), 0x31u);
    const SimFpgaDecoded_st cb = SimFpgaTable_Decode(SIM_TABLE_CI, 1, E(4, 5u << 20 | 253u << 10 | 253));
    EXPECT_EQ(cb.kind, "bypass");
    EXPECT_EQ(cb.Get("En"), 1u);
    EXPECT_EQ(cb.Get("SrcSlot"), 5u);
    EXPECT_EQ(cb.Get("SrcSid"), 253u);
    EXPECT_EQ(cb.Get("DstSid"), 253u);
    const SimFpgaDecoded_st mon = SimFpgaTable_Decode(SIM_TABLE_BISS_MONITOR, 66, E(0x2101));
    EXPECT_EQ(mon.Get("watch"), 1u);
    EXPECT_EQ(mon.Get("pid"), 0x101u);
    // A field that the decoder did not produce reads as all ones, which keeps it apart from a
    // field whose value is 0.
    EXPECT_EQ(mon.Get("absent"), 0xFFFFFFFFu);
}

// ---- BISS monitor model ----

namespace {

// Four identical packets on one PID. Scrambling is only marked, through the 0x80 control bits in
// byte 3; the payload is 0xFF in both cases.
std::vector<SimTsPacket> Packets(u16 pid, bool scrambled) {
    std::vector<SimTsPacket> out(4);
    for (SimTsPacket &p : out) {
        p.fill(0xFF);
        p[0] = 0x47;
        p[1] = static_cast<u8>(pid >> 8);
        p[2] = static_cast<u8>(pid);
        p[3] = static_cast<u8>((scrambled ? 0x80 : 0x00) | 0x10);
    }
    return out;
}

}  // namespace

TEST_F(FpgaTableTest, BissMonitorReportsWhatTheKeysMakeOfTheFeed) {
    const fs::path profile = root / "biss-profile.json";
    std::ofstream(profile) << R"({"card": {"slot": 3, "board_value": 1, "port_count": 4},)"
                           << R"( "biss": [{"port": 1, "pid": 256, "cw": "1234569CABCDEF67"}]})";
    testcommon::SelectPlatform(profile.string());
    ASSERT_EQ(SimProfile_Load(profile.string()), SIM_PROFILE_OK);
    // Follows the profile load because the reset takes card values from the loaded profile.
    SimFpga_Reset();
    std::vector<SimTsPacket> feed = Packets(0x100, true);
    const std::vector<SimTsPacket> clear = Packets(0x101, false);
    feed.insert(feed.end(), clear.begin(), clear.end());
    ASSERT_EQ(SimFeeds_SetPackets(SimFeeds_StreamIdOfPort(1), feed, 1000000), SIM_FEED_OK);

    // Watches a PID in a monitor slot and reads that slot's answer at once. The strobe has to come
    // before the read, since it is what stores the PID in the slot.
    auto status = [](u32 slot, u16 pid) {
        FPGA_REG_Write(632, slot);
        FPGA_REG_Write(633, 0x2000u | pid);
        Strobe(631);
        return Rd(634);
    };
    // Low half first, so right spells the profile's control word 1234569CABCDEF67. wrong differs
    // from it in a single bit, 9C against 9D.
    const u32 right[2] = {0xABCDEF67, 0x1234569C}, wrong[2] = {0xABCDEF67, 0x1234569D};
    FPGA_writeBissKey(5, right);
    FPGA_writeBissKey(6, wrong);
    FPGA_setBissEnable(0x2);
    struct Case {
        const char *name;
        u8 key;        // key of the PID's entry on input 1; 0xFF none
        u16 pid;
        u32 expected;  // status bits
    };
    // The status bits 0x1C000 appear when the PID is present and clear after the key stage. A PID
    // still scrambled and a PID not in the feed both read 0.
    const Case cases[] = {
        {"expected control word", 5, 0x100, 0x1C000},
        {"another control word", 6, 0x100, 0},
        {"no entry for the PID", 0xFF, 0x100, 0},
        {"clear in the feed", 0xFF, 0x101, 0x1C000},
        {"absent from the feed", 5, 0x102, 0},
    };
    for (const Case &c : cases) {
        // Each case overwrites entry 0 of input 1, so the entry of the case before cannot help
        // this one. 0xFF stores a disabled entry with key 0.
        FPGA_setBissKeyEntry(1, 0, c.key != 0xFF ? 1 : 0, c.pid, c.key != 0xFF ? c.key : 0);
        FPGA_switchBissKeyEntryRAM();
        EXPECT_EQ(status(64 + 3, c.pid), c.expected | c.pid) << c.name;
    }
    // Input 1 passing without BISS: its scrambled PID stays scrambled.
    FPGA_setBissKeyEntry(1, 0, 1, 0x100, 5);
    FPGA_switchBissKeyEntryRAM();
    FPGA_setBissEnable(0);
    EXPECT_EQ(status(64, 0x100), 0x100u);
    // SetUp itself makes no call that clears feeds, so this test takes its own packets away.
    SimFeeds_Clear();
}
