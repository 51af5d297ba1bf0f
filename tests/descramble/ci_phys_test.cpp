// CI physical layer: CIS decode, card detect, slot checks and bus cycles
// against the simulated FPGA and its CAM.
#include "descramble/ci_phys.h"
#include "devices/fpga.h"
#include "tests/descramble/ci_fixture.h"

#include <cstring>
#include <functional>

namespace {

using citest::CiTest;

std::vector<u8> Cis(std::vector<u8> tuples, size_t size = CI_CIS_SIZE)
{
    tuples.resize(size, 0xFF);
    return tuples;
}

const std::vector<u8> kGoodEntry = {0x1B, 0x21, 0xCF, 0x04, 0x08, 0xA0, 0x60, 0x00, 0x00, 0x03, 0xC0, 0x08,
                                    'D',  'V',  'B',  '_',  'H',  'O',  'S',  'T',  0xC1, 0x0D, 'D',  'V',
                                    'B',  '_',  'C',  'I',  '_',  'M',  'O',  'D',  'U',  'L',  'E'};

struct CisCase {
    const char *name;
    std::vector<u8> cis;
    u32 size;
    int result;
    u32 base;
    const char *maker;
    u8 entries;
    u8 flags0;
};

TEST_F(CiTest, CisDecodeTable)
{
    std::vector<u8> eleven;
    for (int i = 0; i < 11; ++i) {
        std::vector<u8> e = kGoodEntry;
        e[2] = static_cast<u8>(0xC0 | (i + 1));
        eleven.insert(eleven.end(), e.begin(), e.end());
    }
    std::vector<u8> twoByteBase = {0x1A, 0x05, 0x01, 0x0F, 0xFE, 0x0F, 0x03};
    twoByteBase.insert(twoByteBase.end(), kGoodEntry.begin(), kGoodEntry.end());
    std::vector<u8> hostOnly(kGoodEntry.begin(), kGoodEntry.begin() + 20);
    hostOnly[1] = 18;
    // A version tuple that ends the buffer without its NUL.
    std::vector<u8> versNoNul = {0x15, 0x08, 0x05, 0x00, 'A', 'B', 'C', 'D', 'E', 'F'};

    const std::vector<CisCase> cases = {
        {"all 0xFF", Cis({}), CI_CIS_SIZE, -1, 0xAAAAAAAA, "", 0, 0},
        {"all 0x00", std::vector<u8>(CI_CIS_SIZE, 0), CI_CIS_SIZE, -1, 0xAAAAAAAA, "", 0, 0},
        // One of the first four bytes other than the rest: the tuples are walked.
        {"0xFF but byte 0", Cis({0xFE, 0xFF, 0xFF, 0xFF}), CI_CIS_SIZE, 0, 0, "", 0, 0},
        {"0xFF but byte 1", Cis({0xFF, 0xFE, 0xFF, 0xFF}), CI_CIS_SIZE, 0, 0, "", 0, 0},
        {"0xFF but byte 2", Cis({0xFF, 0xFF, 0xFE, 0xFF}), CI_CIS_SIZE, 0, 0, "", 0, 0},
        {"0xFF but byte 3", Cis({0xFF, 0xFF, 0xFF, 0xFE}), CI_CIS_SIZE, 0, 0, "", 0, 0},
        {"0x00 but byte 0", Cis({0x01, 0x00, 0x00, 0x00}), CI_CIS_SIZE, 0, 0, "", 0, 0},
        {"0x00 but byte 1", Cis({0x00, 0x01, 0x00, 0x00}), CI_CIS_SIZE, 0, 0, "", 0, 0},
        {"0x00 but byte 2", Cis({0x00, 0x00, 0x01, 0x00}), CI_CIS_SIZE, 0, 0, "", 0, 0},
        {"0x00 but byte 3", Cis({0x00, 0x00, 0x00, 0x01}), CI_CIS_SIZE, 0, 0, "", 0, 0},
        {"chain ends at size", {0x01, 0x02, 0x00, 0x00, 0x1A, 0x04, 0x00, 0x03, 0x7E, 0x03}, 10, 0, 0x7E, "", 0, 0},
        {"link past size", Cis({0x01, 0x02, 0x00, 0x00, 0x15, 0xF0}), 20, -1, 0, "", 0, 0},
        {"two-byte base", Cis(twoByteBase), CI_CIS_SIZE, 0, 0x0FFE, "", 1, 3},
        {"TPCC_SZ 5", Cis({0x1A, 0x05, 0x05, 0x0F, 0xFE, 0x0F, 0x03}), CI_CIS_SIZE, 0, 0, "", 0, 0},
        // Each base form on both sides of the bytes it needs: a tuple too short for
        // its base gives none.
        {"one-byte base in three bytes", Cis({0x1A, 0x03, 0x00, 0x0F, 0xFE}), CI_CIS_SIZE, 0, 0xFE, "", 0, 0},
        {"one-byte base in two bytes", Cis({0x1A, 0x02, 0x00, 0x0F}), CI_CIS_SIZE, 0, 0, "", 0, 0},
        {"two-byte base in four bytes", Cis({0x1A, 0x04, 0x01, 0x0F, 0xFE, 0x0F}), CI_CIS_SIZE, 0, 0x0FFE, "", 0, 0},
        {"two-byte base in three bytes", Cis({0x1A, 0x03, 0x01, 0x0F, 0xFE}), CI_CIS_SIZE, 0, 0, "", 0, 0},
        {"DVB_HOST only", Cis(hostOnly), CI_CIS_SIZE, 0, 0, "", 1, 1},
        {"eleven entries", Cis(eleven, 400), 400, 0, 0, "", 10, 3},
        {"VERS_1 without NUL", versNoNul, 10, 0, 0, "ABCDEF", 0, 0},
        {"long maker cut to 19",
         Cis({0x15, 0x19, 0x05, 0x00, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
              'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 0x00, 0xFF}),
         CI_CIS_SIZE, 0, 0, "ABCDEFGHIJKLMNOPQRS", 0, 0},
    };
    for (const CisCase &c : cases) {
        SCOPED_TRACE(c.name);
        CISInfo_st rec;
        std::memset(&rec, 0xAA, sizeof(rec));
        ASSERT_LE(c.size, c.cis.size());
        // An exact-size copy on the heap, so a read past it is caught.
        std::vector<u8> exact(c.cis.begin(), c.cis.begin() + c.size);
        EXPECT_EQ(PCMCIA_ParseAttribMem(exact.data(), c.size, &rec), c.result);
        EXPECT_EQ(rec.u32ConfigBase, c.base);
        if (c.result == 0) {
            EXPECT_STREQ(rec.szMaker, c.maker);
            EXPECT_EQ(rec.u8EntryCount, c.entries);
            if (c.entries > 0) {
                EXPECT_EQ(rec.astEntries[0].u8DvbFlags, c.flags0);
            }
        }
    }
}

// Configuration entries whose feature fields must be walked exactly to reach
// the DVB subtuples behind them.
TEST_F(CiTest, ConfigEntryFeatureFieldsSkipped)
{
    const std::vector<u8> subtuples = {0xC0, 0x08, 'D', 'V', 'B', '_', 'H', 'O', 'S', 'T', 0xC1, 0x0D,
                                       'D',  'V',  'B', '_', 'C', 'I', '_', 'M', 'O', 'D', 'U', 'L', 'E'};
    struct Case {
        const char *name;
        std::vector<u8> fields;  // from the index byte to the last feature byte
    };
    const Case cases[] = {
        // A byte with bit 7 set after a parameter is skipped, so an IO byte follows.
        {"power: seven parameters, one extension",
         {0x05, 0x09, 0x7F, 0x05, 0x85, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x20}},
        {"power: parameters 0 and 6 only", {0x05, 0x09, 0x41, 0x05, 0x05, 0x20}},
        // Power without IO: the byte after the power fields is no IO byte.
        {"power and memory without IO", {0x05, 0x21, 0x01, 0x05, 0x00}},
        {"nothing but the feature byte", {0x05, 0x00}},
        {"IO range of 4-byte address and length", {0xC5, 0x04, 0x08, 0xA0, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"IO without range", {0x05, 0x08, 0x20}},
        {"IRQ with mask", {0x05, 0x10, 0x30, 0xFF, 0xFF}},
        {"IRQ without mask", {0x05, 0x10, 0x20}},
        // Field bytes of value 0 are fields like any other.
        {"IRQ byte 0", {0x05, 0x10, 0x00}},
        {"IRQ mask bit alone, mask 0", {0x05, 0x10, 0x10, 0x00, 0x00}},
        {"IO byte 0", {0x05, 0x08, 0x00}},
        {"memory and misc one byte each", {0x05, 0xE0, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> t = {0x1B, static_cast<u8>(c.fields.size() + subtuples.size())};
        t.insert(t.end(), c.fields.begin(), c.fields.end());
        t.insert(t.end(), subtuples.begin(), subtuples.end());
        const std::vector<u8> cis = Cis(t);
        CISInfo_st rec{};
        ASSERT_EQ(PCMCIA_ParseAttribMem(cis.data(), CI_CIS_SIZE, &rec), 0);
        ASSERT_EQ(rec.u8EntryCount, 1);
        EXPECT_EQ(rec.astEntries[0].u8ConfigIndex, 5);
        EXPECT_EQ(rec.astEntries[0].u8DvbFlags, 3);
    }
}

TEST_F(CiTest, EleventhEntryIsIgnored)
{
    std::vector<u8> cis;
    for (int i = 0; i < 11; ++i) {
        std::vector<u8> e = kGoodEntry;
        e[2] = static_cast<u8>(0xC0 | (i + 1));
        cis.insert(cis.end(), e.begin(), e.end());
    }
    cis.resize(400, 0xFF);
    CISInfo_st rec{};
    ASSERT_EQ(PCMCIA_ParseAttribMem(cis.data(), 400, &rec), 0);
    EXPECT_EQ(rec.u8EntryCount, 10);
    EXPECT_EQ(rec.astEntries[9].u8ConfigIndex, 10);
}

TEST_F(CiTest, SimulatedModuleCisReadAndDecoded)
{
    QXCI_SYSPowerOnModule(0);
    u8 cis[CI_CIS_SIZE];
    PCMCIA_ReadAttribMem(0, cis);
    CISInfo_st rec{};
    ASSERT_EQ(PCMCIA_ParseAttribMem(cis, CI_CIS_SIZE, &rec), 0);
    EXPECT_STREQ(rec.szMaker, "SIMCAM");
    EXPECT_EQ(rec.u32ConfigBase, 0x01FEu);
    ASSERT_EQ(rec.u8EntryCount, 1);
    EXPECT_EQ(rec.astEntries[0].u8ConfigIndex, 0x0F);
    EXPECT_EQ(rec.astEntries[0].u8DvbFlags, 3);
    // 2 ms before and between the 336 reads.
    EXPECT_EQ(citest::Host().sleeps.size(), 337u);
}

TEST_F(CiTest, UnpoweredModuleReadsBlank)
{
    u8 cis[CI_CIS_SIZE];
    PCMCIA_ReadAttribMem(0, cis);
    CISInfo_st rec{};
    EXPECT_EQ(PCMCIA_ParseAttribMem(cis, CI_CIS_SIZE, &rec), -1);
}

TEST_F(CiTest, BadSlotAndAbsentModule)
{
    u8 byte = 0;
    EXPECT_EQ(QXCI_SYSIORead(2, 0, &byte), 4u);
    EXPECT_EQ(QXCI_SYSIOWrite(2, 0, 0), 4u);
    EXPECT_EQ(QXCI_SYSMEMRead(2, 0), 4u);
    EXPECT_EQ(QXCI_SYSMEMWrite(2, 0, 0), 4u);
    EXPECT_EQ(QXCI_SYSPowerOnModule(2), 0xC1u);
    EXPECT_EQ(QXCI_SYSPowerOffModule(2), 0xC1u);
    EXPECT_EQ(QXCI_SYSResetModule(2), 0xC1u);
    EXPECT_EQ(QXCI_SYSIsModuleStillPlugged(2), 0u);
    EXPECT_TRUE(Logged("[QXCI_SYSIsModuleStillPlugged] This is bad params!! nSlot: 2"));

    // Slot 1 is empty in the default profile.
    EXPECT_EQ(QXCI_SYSIORead(1, 1, &byte), 0x800u);
    EXPECT_EQ(QXCI_SYSIOWrite(1, 1, 0), 0x800u);
    EXPECT_EQ(QXCI_SYSMEMRead(1, 0), 255u);
    EXPECT_EQ(QXCI_SYSMEMWrite(1, 0, 0), 0x800u);
    EXPECT_TRUE(Logged("[QXCI_SYSIORead] cam1, is removed"));
    CIMaxHandle_st h{};
    h.u8Slot = 1;
    EXPECT_EQ(PCMCIA_ReadIOMem(&h, 1), 0xFF);
    EXPECT_EQ(PCMCIA_ReadIOMem(nullptr, 1), 0xFF);
    EXPECT_EQ(PCMCIA_IsModuleStillPlugged(nullptr), 255u);
    EXPECT_EQ(PCMCIA_WriteIOMem(nullptr, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(PCMCIA_WriteAttribMem(nullptr, 1, 0), 0u);
}

TEST_F(CiTest, IoWriteCycleRegisterSequence)
{
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(QXCI_SYSIOWrite(0, 1, 0x08), 0u);
    using W = SimFpgaWrite_st;
    const std::vector<W> want = {{772, 1}, {776, 1}, {777, 8}, {773, 5}, {775, 1}, {773, 0}, {775, 0}, {772, 0}};
    EXPECT_EQ(SimFpga_WritesSince(mark), want);
    EXPECT_EQ(SimFpga_ReadsSince(mark), std::vector<u32>{769});
}

// Every bus cycle holds its strobe 5 us; an IO read waits 1 ms before it and
// an IO write 0.5 ms, the attribute cycles nothing more.
TEST_F(CiTest, EachBusCycleWaitsItsTime)
{
    u8 byte = 0;
    struct Case {
        const char *cycle;
        std::function<void()> run;
        u64 waitedUs;
    };
    const Case cases[] = {
        {"IO read", [&byte] { EXPECT_EQ(QXCI_SYSIORead(0, 1, &byte), 0u); }, 1000 + 5},
        {"IO write", [] { EXPECT_EQ(QXCI_SYSIOWrite(0, 1, 0x08), 0u); }, 500 + 5},
        {"attribute read", [] { QXCI_SYSMEMRead(0, 0); }, 5},
        {"attribute write", [] { EXPECT_EQ(QXCI_SYSMEMWrite(0, 0, 0), 0u); }, 5},
        // 2 ms first, then 2 ms before each of the 336 attribute reads.
        {"card information read",
         [] {
             u8 cis[CI_CIS_SIZE];
             PCMCIA_ReadAttribMem(0, cis);
         },
         2000 + 336 * (2000 + 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cycle);
        citest::Host().sleptUs = 0;
        c.run();
        EXPECT_EQ(citest::Host().sleptUs, c.waitedUs);
    }
}

TEST_F(CiTest, CardDetectEvents)
{
    // Slot 0 occupied (default profile), slot 1 empty.
    EXPECT_EQ(QXCI_GetINTEvent(), CI_EVENT_SLOT0_INSERTED);
    EXPECT_EQ(QXCI_GetINTEvent(), 0u);
    SimCam_Insert(1);
    for (int call = 1; call < 15; ++call) EXPECT_EQ(QXCI_GetINTEvent(), 0u) << call;
    EXPECT_EQ(QXCI_GetINTEvent(), CI_EVENT_SLOT1_INSERTED);
    // Removal is reported at once, on either slot.
    SimCam_Remove(0);
    EXPECT_EQ(QXCI_GetINTEvent(), CI_EVENT_SLOT0_REMOVED);
    SimCam_Remove(1);
    EXPECT_EQ(QXCI_GetINTEvent(), CI_EVENT_SLOT1_REMOVED);
    // Alone, an insertion counts at once.
    SimCam_Insert(1);
    EXPECT_EQ(QXCI_GetINTEvent(), CI_EVENT_SLOT1_INSERTED);
}

TEST_F(CiTest, BothInsertedTogether)
{
    SimCam_Insert(1);
    // Slot 0 sees slot 1's bit set too: both wait for their count; never the same call.
    u32 seen0 = 0, seen1 = 0;
    for (int call = 1; call <= 40; ++call) {
        const u32 ev = QXCI_GetINTEvent();
        EXPECT_NE(ev, CI_EVENT_SLOT0_INSERTED | CI_EVENT_SLOT1_INSERTED);
        if (ev & CI_EVENT_SLOT0_INSERTED) seen0 = static_cast<u32>(call);
        if (ev & CI_EVENT_SLOT1_INSERTED) seen1 = static_cast<u32>(call);
    }
    EXPECT_EQ(seen0, 15u);
    EXPECT_EQ(seen1, 29u);
}

TEST_F(CiTest, PowerAndResetReachTheModule)
{
    EXPECT_EQ(QXCI_SYSPowerOnModule(0), 0u);
    EXPECT_EQ(SimFpga_Peek(770) & 1u, 1u);
    EXPECT_EQ(FPGA_isCiReady(0), 1);
    EXPECT_EQ(PCMCIA_ResetModule2(0), 0u);
    EXPECT_EQ(SimCam_State(0).resetPulses, 1u);
    EXPECT_EQ(QXCI_SYSPowerOffModule(0), 0u);
    EXPECT_EQ(SimFpga_Peek(770) & 1u, 0u);
    EXPECT_EQ(FPGA_isCiReady(0), 0);
}

// The PCMCIA power calls are the slot layer's for that slot, slot 1 taken and
// 2 refused; the two set-up calls do nothing and give 1.
TEST_F(CiTest, PcmciaWrappersGiveTheSlotLayersResults)
{
    EXPECT_EQ(PCMCIA_PowerOnModule(0), 0u);
    EXPECT_TRUE(SimCam_State(0).powered);
    EXPECT_EQ(PCMCIA_PowerOffModule(0), 0u);
    EXPECT_FALSE(SimCam_State(0).powered);
    EXPECT_EQ(PCMCIA_PowerOnModule(1), 0u);
    EXPECT_EQ(PCMCIA_PowerOffModule(1), 0u);
    EXPECT_EQ(PCMCIA_PowerOnModule(2), CI_ERR_BAD_PARAMS);
    EXPECT_EQ(PCMCIA_PowerOffModule(2), CI_ERR_BAD_PARAMS);
    EXPECT_EQ(PCMCIA_Init(), 1u);
    EXPECT_EQ(PCMCIA_EnableTSRouting(), 1u);
}

}  // namespace
