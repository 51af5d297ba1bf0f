// SI packet store: packet images, capacities, rotation and continuity seen
// through the simulated FPGA's insertion recorder, clearing, time tables.
#include "section/sitable.h"
#include "si/sistore.h"
#include "sim/sim_fpga_test_api.h"
#include "tsmodel/tsm_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// A long section of total bytes with the given section_number, CRC set.
Bytes Section(u8 tableId, u32 total, u8 number = 0, u8 last = 0)
{
    Bytes s(total, 0x5A);
    const u32 sl = total - 3;
    s[0] = tableId;
    s[1] = static_cast<u8>(0xB0 | sl >> 8);
    s[2] = static_cast<u8>(sl);
    s[5] = 0xC1;
    s[6] = number;
    s[7] = last;
    const u32 crc = Common_CRCCalculate(s.data(), total - 4, 0);
    for (int i = 0; i < 4; ++i) s[total - 4 + i] = static_cast<u8>(crc >> (24 - 8 * i));
    return s;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes ImageBytes(const u32 *words)
{
    Bytes b(196);
    for (u32 i = 0; i < 196; ++i) b[i] = static_cast<u8>(words[i / 4] >> (24 - 8 * (i % 4)));
    return b;
}

class SiStoreTest : public tsmtest::StoreTest {
protected:
    void SetUp() override
    {
        tsmtest::StoreTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(0));  // DVB-C
        live_ = TSP_GetTSParamHandle();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(live_, &defaults), 0u);
        SSD_InitBroadcastSI();
        SSD_ForgetContinuity();
        SSD_ClearTimeSI();
        SimSi_Clear();
    }
    void TearDown() override
    {
        SSD_InitBroadcastSI();
        SSD_ClearTimeSI();
        tsmtest::StoreTest::TearDown();
    }
    // An output TS record of the live store on a channel and destination slot.
    void OutTS(u16 index, u16 channel, u8 slot = 2)
    {
        OutputTS_st &t = live_->pOutputTS[index];
        t = OutputTS_st{};
        t.u8Valid = 1;
        t.u16Channel = channel;
        t.u8Slot = slot;
    }
    u32 Add(const Bytes &table, u16 ts, u16 pid)
    {
        return SSD_AddBroadcastSI(table.data(), static_cast<u16>(table.size()), ts, pid);
    }
    std::vector<SimSiImage_st> Tick()
    {
        const u64 before = SimSi_LastSeq();
        SSD_MutexLock();
        SSD_SendBroadcastSI();
        SSD_MutexUnlock();
        return SimSi_ImagesSince(before);
    }
    SIPacketStore &Store() { return *SSD_GetSIPacketParamHandle(); }
    TSParam_st *live_ = nullptr;
};

TEST_F(SiStoreTest, PatImageAsTheFpgaTakesIt)
{
    OutTS(3, 5, 2);
    const Bytes pat = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                       0x00, 0x01, 0xE1, 0x00, 0xE8, 0xF9, 0x5E, 0x7D};
    ASSERT_EQ(Add(pat, 3, 0x0000), 0u);
    const SIPacketStore &s = Store();
    EXPECT_EQ(s.u16TSPacketNum, 1);
    EXPECT_EQ(s.u16SIInfoNum, 1);
    const u16 entry = s.aru16OutTSHead[3];
    ASSERT_EQ(entry, 0);
    const TSPacketInfo_st &slot = s.arstTSPacket[s.arstSIPacket[entry].u16FirstTSPacket];
    const u16 stream = 255;  // output channel 5 + 250 on this card
    Bytes want = {static_cast<u8>(2 << 2 | stream >> 14), static_cast<u8>(stream), 0x01, 0xFF, 0xFF, 0xFF, 0x00,
                  0x00, 0x47, 0x40, 0x00, 0x10, 0x00};
    want.insert(want.end(), pat.begin(), pat.end());
    want.resize(196, 0xFF);
    EXPECT_EQ(ImageBytes(slot.aru32Packet), want);
    EXPECT_EQ(slot.u16Next, SSD_NONE);
}

TEST_F(SiStoreTest, PacketsPerSectionAndRefusedTables)
{
    OutTS(0, 4);
    struct Case {
        const char *what;
        Bytes table;
        u32 rc;
        u16 packets;
    };
    Bytes extra201;
    for (int i = 0; i < 202; ++i) {
        const Bytes s = Section(0x42, 12, static_cast<u8>(i), 201);
        extra201.insert(extra201.end(), s.begin(), s.end());
    }
    Bytes cut = Section(0x02, 40);
    cut.pop_back();
    const Case cases[] = {
        {"183 bytes: one packet", Section(0x02, 183), 0, 1},
        {"184 bytes: two packets", Section(0x02, 184), 0, 2},
        {"30 packets", Join({Section(0x42, 1024, 0), Section(0x42, 1024, 1), Section(0x42, 1024, 2),
                             Section(0x42, 1024, 3), Section(0x42, 1024, 4)}),
         0, 30},
        {"31 packets", Join({Section(0x42, 1024, 0), Section(0x42, 1024, 1), Section(0x42, 1024, 2),
                             Section(0x42, 1024, 3), Section(0x42, 1024, 4), Section(0x42, 12, 5)}),
         SSD_ERR_RANGE, 0},
        {"201 sections of non-zero number", extra201, SSD_ERR_RANGE, 0},
        {"a section longer than the buffer", cut, SSD_ERR_RANGE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SSD_InitBroadcastSI();
        EXPECT_EQ(Add(c.table, 0, 0x11), c.rc);
        EXPECT_EQ(Store().u16TSPacketNum, c.packets);
        EXPECT_EQ(Store().u16SIInfoNum, c.rc == 0 ? 1 : 0);
        EXPECT_EQ(Store().aru16OutTSHead[0], c.rc == 0 ? 0 : SSD_NONE);
    }
    EXPECT_EQ(SSD_AddBroadcastSI(nullptr, 10, 0, 0), SSD_ERR_PARAM);
    EXPECT_EQ(Add(Section(0x02, 20), 300, 0), SSD_ERR_PARAM);
}

// The 201st section with a non-zero section_number is refused as such, before
// the packet count is looked at; 200 of them only fail the packet count.
TEST_F(SiStoreTest, TheExtraSectionLimitIs200)
{
    OutTS(0, 4);
    for (const int nonZero : {200, 201}) {
        SCOPED_TRACE(nonZero);
        Bytes table;
        for (int i = 0; i <= nonZero; ++i) {
            const Bytes sec = Section(0x42, 12, static_cast<u8>(i), static_cast<u8>(nonZero));
            table.insert(table.end(), sec.begin(), sec.end());
        }
        SSD_InitBroadcastSI();
        Clear();
        EXPECT_EQ(Add(table, 0, 0x11), SSD_ERR_RANGE);
        EXPECT_EQ(Count("ERROR", "SIP", "u8OverOneSectionTotalNum[201] out of range"), nonZero == 201 ? 1 : 0);
        EXPECT_EQ(Count("ERROR", "SIP", "AllPacketNum[201], error"), nonZero == 200 ? 1 : 0);
        EXPECT_EQ(Store().u16TSPacketNum, 0);
    }
}

TEST_F(SiStoreTest, AFullStoreRefusesWhatDoesNotFit)
{
    OutTS(0, 4);
    OutTS(1, 6);
    // 299 tables of 10 packets: 2,990 slots in use.
    const Bytes ten = Join({Section(0x02, 1024), Section(0x02, 700)});
    for (int i = 0; i < 299; ++i) ASSERT_EQ(Add(ten, static_cast<u16>(i % 2), 0x100), 0u) << i;
    ASSERT_EQ(Store().u16TSPacketNum, 2990);
    const Bytes eleven = Join({Section(0x02, 1024), Section(0x02, 800)});
    EXPECT_EQ(Add(eleven, 1, 0x200), SSD_ERR_RANGE);
    EXPECT_EQ(Store().u16TSPacketNum, 2990);
    EXPECT_EQ(Add(ten, 1, 0x200), 0u);
    EXPECT_EQ(Store().u16TSPacketNum, 3000);
    EXPECT_EQ(Add(Section(0x02, 20), 0, 0x300), SSD_ERR_RANGE);

    // Clearing one output TS frees its slots; the lowest go to the next table.
    SSD_MutexLock();
    ASSERT_EQ(SSD_ClearBroadcastSI(&Store(), 0), 0u);
    SSD_MutexUnlock();
    EXPECT_EQ(Store().u16TSPacketNum, 1500);
    EXPECT_EQ(Store().u16SIInfoNum, 150);
    EXPECT_EQ(Store().aru16OutTSHead[0], SSD_NONE);
    ASSERT_EQ(Add(Section(0x02, 20), 0, 0x300), 0u);
    EXPECT_EQ(Store().arstSIPacket[Store().aru16OutTSHead[0]].u16FirstTSPacket, 0);
    EXPECT_EQ(Store().aru16OutTSHead[0], 0);
}

TEST_F(SiStoreTest, MultiSectionTablesRotateWithRunningCounters)
{
    OutTS(0, 3);
    const Bytes sdt = Join({Section(0x42, 100, 0, 2), Section(0x42, 100, 1, 2), Section(0x42, 100, 2, 2)});
    ASSERT_EQ(Add(sdt, 0, 0x11), 0u);
    ASSERT_EQ(SSD_GetSendInterval(), 1);
    std::vector<u8> order, counters;
    for (int tick = 0; tick < 5; ++tick) {
        const auto sent = Tick();
        ASSERT_EQ(sent.size(), 1u) << "one section a tick";
        EXPECT_EQ(sent[0].ram, 1);
        EXPECT_EQ(sent[0].tablePackets(), 3);
        EXPECT_EQ(sent[0].extraSections(), 2);
        EXPECT_EQ(sent[0].sectionIndex(), order.size() % 3);
        const auto secs = SimSi_Sections(sent);
        ASSERT_EQ(secs.size(), 1u);
        EXPECT_TRUE(secs[0].crcOk);
        order.push_back(secs[0].bytes[6]);
        counters.push_back(sent[0].cc());
    }
    EXPECT_EQ(order, (std::vector<u8>{0, 1, 2, 0, 1}));
    EXPECT_EQ(counters, (std::vector<u8>{3, 4, 5, 6, 7}));

    SSD_SetSendInterval(0);
    for (int tick = 0; tick < 2; ++tick) {
        const auto sent = Tick();
        ASSERT_EQ(sent.size(), 3u);
        const auto secs = SimSi_Sections(sent);
        ASSERT_EQ(secs.size(), 3u);
        for (u8 k = 0; k < 3; ++k) EXPECT_EQ(secs[k].bytes[6], k);
    }
    // A one-section table of three packets: 0, 1, 2 stored, 3, 4, 5 then 6, 7, 8 on air.
    SSD_InitBroadcastSI();
    ASSERT_EQ(Add(Section(0x02, 500), 0, 0x100), 0u);
    std::vector<SimSiImage_st> all;
    for (int tick = 0; tick < 6; ++tick) {
        const auto sent = Tick();
        ASSERT_EQ(sent.size(), 3u);
        all.insert(all.end(), sent.begin(), sent.end());
    }
    EXPECT_EQ(all[0].cc(), 3);
    EXPECT_EQ(all[3].cc(), 6);
    EXPECT_EQ(SimSi_CountCCErrors(all), 0u);
    const auto secs = SimSi_Sections(all);
    ASSERT_EQ(secs.size(), 6u);
    for (const auto &s : secs) EXPECT_TRUE(s.crcOk);
}

// Programs of one source may share a PMT PID in an output TS (the output
// model keeps a shared PMT PID of one source): their PMTs must not break the
// PID's continuity, and another output TS's same PID counts on its own.
TEST_F(SiStoreTest, TablesSharingAPidKeepOneCounter)
{
    OutTS(0, 3);
    OutTS(1, 4);
    ASSERT_EQ(Add(Section(0x02, 400), 0, 0x100), 0u);   // 3 packets
    ASSERT_EQ(Add(Section(0x02, 100), 0, 0x100), 0u);   // 1 packet, same PID
    ASSERT_EQ(Add(Section(0x02, 100), 1, 0x100), 0u);   // the other output TS
    ASSERT_EQ(Add(Join({Section(0x42, 100, 0, 1), Section(0x42, 100, 1, 1)}), 0, 0x100), 0u);  // rotating
    std::vector<SimSiImage_st> ts0, ts1;
    for (int tick = 0; tick < 6; ++tick) {
        for (const auto &img : Tick()) (img.stream() == 253 ? ts0 : ts1).push_back(img);
    }
    EXPECT_EQ(SimSi_CountCCErrors(ts0), 0u);
    EXPECT_EQ(SimSi_CountCCErrors(ts1), 0u);
    EXPECT_EQ(ts0.size(), 6u * 5);
    EXPECT_EQ(ts0[0].cc(), 3) << "the first table alone would start here";
    EXPECT_EQ(ts1[0].cc(), 1);
}

TEST_F(SiStoreTest, ARebuiltTableGoesOnFromTheLastCounterSent)
{
    OutTS(0, 3);
    OutTS(1, 4);
    ASSERT_EQ(Add(Section(0x02, 400), 0, 0x100), 0u);  // 3 packets: 3, 4, 5 on air
    ASSERT_EQ(Add(Section(0x02, 30), 1, 0x100), 0u);   // 1 packet: 1
    ASSERT_EQ(Tick().size(), 2u * 2);
    ASSERT_EQ(Tick().size(), 2u * 2);  // ... 6, 7, 8 and 2 sent
    // Cleared whole and rebuilt with tables of other sizes, twice.
    SSD_InitBroadcastSI();
    ASSERT_EQ(Add(Section(0x02, 30), 0, 0x100), 0u);
    ASSERT_EQ(Add(Section(0x02, 400), 1, 0x100), 0u);
    std::vector<SimSiImage_st> ts0, ts1;
    for (const auto &img : Tick()) (img.stream() == 253 ? ts0 : ts1).push_back(img);
    SSD_MutexLock();
    ASSERT_EQ(SSD_ClearBroadcastSI(&Store(), 0), 0u);
    SSD_MutexUnlock();
    ASSERT_EQ(Add(Section(0x02, 200), 0, 0x100), 0u);  // 2 packets
    for (const auto &img : Tick()) (img.stream() == 253 ? ts0 : ts1).push_back(img);
    ASSERT_EQ(ts0.size(), 3u);
    EXPECT_EQ(ts0[0].cc(), 9) << "after the 8 sent last";
    EXPECT_EQ(ts0[1].cc(), 10);
    EXPECT_EQ(ts0[2].cc(), 11);
    ASSERT_EQ(ts1.size(), 6u);
    EXPECT_EQ(ts1[0].cc(), 3) << "the other output TS after its own 2";
    EXPECT_EQ(ts1[5].cc(), 8);
    // Forgotten, as at power-up: a new table starts afresh.
    SSD_InitBroadcastSI();
    SSD_ForgetContinuity();
    ASSERT_EQ(Add(Section(0x02, 30), 0, 0x100), 0u);
    const auto fresh = Tick();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].cc(), 1);
}

// A counter kept when one output TS is cleared survives a later reset of the
// whole store: the slots the clear emptied carry no counter of their own.
TEST_F(SiStoreTest, ACounterKeptByAClearOutlivesTheNextWholeReset)
{
    OutTS(0, 3);
    ASSERT_EQ(Add(Section(0x00, 30), 0, 0x0000), 0u);  // 1 packet: 1, then 2 on air
    ASSERT_EQ(Tick().size(), 1u);
    ASSERT_EQ(Tick().size(), 1u);
    SSD_MutexLock();
    ASSERT_EQ(SSD_ClearBroadcastSI(&Store(), 0), 0u);
    SSD_MutexUnlock();
    SSD_InitBroadcastSI();
    ASSERT_EQ(Add(Section(0x00, 30), 0, 0x0000), 0u);
    const auto again = Tick();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].cc(), 3) << "after the 2 sent last";
}

// Only the MGT's table entries name versions: its own descriptors after the
// last entry go on air as queued, even where they read like an entry of the
// base PID.
TEST_F(SiStoreTest, TheMgtsDescriptorsAfterItsLastTableEntryGoOnAirAsQueued)
{
    OutTS(0, 3);
    Bytes mgt(281, 0x55);
    const u8 head[] = {0xC7, 0xF1, 0x16, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x01,  // 1 table
                       0x00, 0x00, 0xFF, 0xFB, 0xE0, 0x00, 0x00, 0x01, 0x00, 0xF0, 0x00,  // TVCT on 0x1FFB
                       0xF0, 0xFD, 0xBF, 0xFB};  // 253 bytes of descriptors: one of 251
    std::copy(std::begin(head), std::end(head), mgt.begin());
    const u32 crc = Common_CRCCalculate(mgt.data(), 277, 0);
    for (int i = 0; i < 4; ++i) mgt[277 + i] = static_cast<u8>(crc >> (24 - 8 * i));
    ASSERT_EQ(Add(mgt, 0, 0x1FFB), 0u);
    const auto sections = SimSi_Sections(Tick());
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_TRUE(sections[0].crcOk);
    EXPECT_EQ(sections[0].bytes, mgt);
}

TEST_F(SiStoreTest, TablesGoOutInTheOrderAddedOnTheirRam)
{
    OutTS(0, 0);  // channel 0: packet RAM 0
    OutTS(1, 7);
    ASSERT_EQ(Add(Section(0x00, 16), 0, 0x0000), 0u);
    ASSERT_EQ(Add(Section(0x01, 20), 0, 0x0001), 0u);
    ASSERT_EQ(Add(Section(0x02, 30), 1, 0x0100), 0u);
    ASSERT_EQ(Add(Section(0x02, 30), 0, 0x0101), 0u);
    const auto sent = Tick();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].pid(), 0x0000);
    EXPECT_EQ(sent[1].pid(), 0x0001);
    EXPECT_EQ(sent[2].pid(), 0x0101);
    EXPECT_EQ(sent[3].pid(), 0x0100);
    EXPECT_EQ(sent[0].ram, 0);
    EXPECT_EQ(sent[2].ram, 0);
    EXPECT_EQ(sent[3].ram, 1);
    EXPECT_EQ(sent[3].stream(), 1) << "stream 257: bits 13-8 are not carried";
    EXPECT_EQ(sent[0].wordsWritten, SIP_PACKET_WORDS);
}

// One image to the RAM of its output TS: RAM 0 serves the output TS of output
// channel 0 or 1 (64 and 65 on the CI cards), RAM 1 all others.
TEST_F(SiStoreTest, PacketByOutputTSChoosesItsRam)
{
    struct Case {
        u32 boardValue;  // 0 DVB-C, 6 ABS-S with CI
        u16 outTS;
        int ram;
    };
    std::array<u32, SIP_PACKET_WORDS> words{};
    words[2] = 0x47401110;
    for (const Case &c : {Case{0, 0, 0}, Case{0, 1, 0}, Case{0, 2, 1}, Case{0, 3, 1}, Case{0, 9, 1},
                          Case{6, 0, 1}, Case{6, 1, 1}, Case{6, 2, 0}, Case{6, 3, 0}}) {
        SCOPED_TRACE(testing::Message() << c.boardValue << "/" << c.outTS);
        ASSERT_NO_FATAL_FAILURE(Card(c.boardValue));
        OutTS(0, 0);
        OutTS(1, 1);
        OutTS(2, 64);
        OutTS(3, 65);
        const u64 before = SimSi_LastSeq();
        FPGA_SendSIPacketbyChannel(words.data(), SIP_PACKET_WORDS, c.outTS);
        const auto sent = SimSi_ImagesSince(before);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].ram, c.ram);
        EXPECT_EQ(sent[0].wordsWritten, SIP_PACKET_WORDS);
    }
}

TEST_F(SiStoreTest, ClearingOneOutputTSLeavesTheOthers)
{
    OutTS(0, 1);
    OutTS(1, 2);
    OutTS(2, 3);
    ASSERT_EQ(Add(Section(0x00, 16), 0, 0), 0u);
    ASSERT_EQ(Add(Section(0x00, 300), 1, 0), 0u);
    ASSERT_EQ(Add(Section(0x02, 30), 1, 0x100), 0u);
    ASSERT_EQ(Add(Section(0x00, 16), 2, 0), 0u);
    const u16 head0 = Store().aru16OutTSHead[0], head2 = Store().aru16OutTSHead[2];
    SSD_MutexLock();
    EXPECT_EQ(SSD_ClearBroadcastSI(&Store(), 1), 0u);
    EXPECT_EQ(SSD_ClearBroadcastSI(&Store(), 9), 0u) << "no tables: nothing changes";
    EXPECT_EQ(SSD_ClearBroadcastSI(nullptr, 1), SSD_ERR_PARAM);
    SSD_MutexUnlock();
    EXPECT_EQ(Store().aru16OutTSHead[1], SSD_NONE);
    EXPECT_EQ(Store().aru16OutTSHead[0], head0);
    EXPECT_EQ(Store().aru16OutTSHead[2], head2);
    EXPECT_EQ(Store().u16SIInfoNum, 2);
    EXPECT_EQ(Store().u16TSPacketNum, 2);
    EXPECT_EQ(Tick().size(), 2u);
    EXPECT_EQ(SSD_ClearOneSIPacketInfo(&Store(), 3000), SSD_ERR_PARAM);
}

TEST_F(SiStoreTest, ClearingWithoutTheCamStreams)
{
    ASSERT_NO_FATAL_FAILURE(Card(6));  // ABS-S CI: the CAM streams are channels 64 and 65
    OutTS(0, 64);
    OutTS(1, 65);
    OutTS(2, 3);
    for (u16 ts = 0; ts < 3; ++ts) ASSERT_EQ(Add(Section(0x00, 16), ts, 0), 0u);
    SSD_SetSendInterval(0);
    SSD_InitBroadcastSIWithoutCAM();
    EXPECT_EQ(SSD_GetSendInterval(), 1);
    EXPECT_NE(Store().aru16OutTSHead[0], SSD_NONE);
    EXPECT_NE(Store().aru16OutTSHead[1], SSD_NONE);
    EXPECT_EQ(Store().aru16OutTSHead[2], SSD_NONE);
    // RAM 0 serves the CAM streams on this card.
    const auto sent = Tick();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].ram, 0);
    EXPECT_EQ(sent[0].stream(), 250);
    SSD_InitBroadcastSI_CAM();
    EXPECT_EQ(Store().aru16OutTSHead[0], SSD_NONE);
    EXPECT_EQ(Store().aru16OutTSHead[1], SSD_NONE);
    EXPECT_EQ(Store().u16TSPacketNum, 0);
}

// An output TS the model has dropped since its tables were stored: the
// clearing that rebuilds the outputs takes its tables off air as well, the
// CAM streams' stay.
TEST_F(SiStoreTest, ClearingWithoutTheCamStreamsTakesADroppedOutputTSsTablesOff)
{
    ASSERT_NO_FATAL_FAILURE(Card(6));
    OutTS(0, 64);
    OutTS(1, 3);
    OutTS(2, 4);
    for (u16 ts = 0; ts < 3; ++ts) ASSERT_EQ(Add(Section(0x00, 16), ts, 0), 0u);
    live_->pOutputTS[1] = OutputTS_st{};  // channel 3 dropped: its last program left
    SSD_InitBroadcastSIWithoutCAM();
    EXPECT_NE(Store().aru16OutTSHead[0], SSD_NONE);
    EXPECT_EQ(Store().aru16OutTSHead[1], SSD_NONE) << "the dropped output TS";
    EXPECT_EQ(Store().aru16OutTSHead[2], SSD_NONE);
    const auto sent = Tick();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].stream(), 250);
}

TEST_F(SiStoreTest, TimeTables)
{
    OutTS(4, 6, 3);
    const Bytes tdt = {0x70, 0x70, 0x05, 0xE8, 0x7A, 0x12, 0x34, 0x56};
    ASSERT_EQ(SSD_AddTimeSITable(tdt.data(), 8, 6, 0x14, 9), 0u);
    const TSPacketInfo_st *t = SSD_GetTimePacket(0);
    ASSERT_EQ(t->u8Valid, 1);
    const u16 stream = 256;  // output channel 6 + 250
    Bytes want = {static_cast<u8>(3 << 2 | stream >> 14), static_cast<u8>(stream), 0x01, 0xFF, 0xFF, 0xFF, 0, 0,
                  0x47, 0x40, 0x14, 0x19, 0x00};
    want.insert(want.end(), tdt.begin(), tdt.end());
    want.resize(196, 0xFF);
    EXPECT_EQ(ImageBytes(t->aru32Packet), want);
    // A channel without output TS stores nothing and is no failure.
    EXPECT_EQ(SSD_AddTimeSITable(tdt.data(), 8, 40, 0x14, 0), 0u);
    EXPECT_EQ(SSD_GetTimePacket(1)->u8Valid, 0);
    for (int i = 1; i < 800; ++i) ASSERT_EQ(SSD_AddTimeSITable(tdt.data(), 8, 6, 0x14, 0), 0u);
    EXPECT_EQ(SSD_AddTimeSITable(tdt.data(), 8, 6, 0x14, 0), SSD_ERR_TIME_FULL);
    const u64 before = SimSi_LastSeq();
    SSD_SendTimeSI();
    const auto sent = SimSi_ImagesSince(before);
    ASSERT_EQ(sent.size(), 800u);
    EXPECT_EQ(sent[0].ram, 1);
    SSD_ClearTimeSI();
    EXPECT_EQ(SSD_GetTimePacket(0)->u8Valid, 0);
    EXPECT_EQ(SSD_GetTimePacket(800), nullptr);
}

TEST_F(SiStoreTest, CaptureFilesHoldTheInsertedPackets)
{
    const auto profile = root_ / "capture.json";
    std::ofstream(profile) << R"({"card": {"slot": 2, "board_value": 0, "port_count": 2}, "si_capture": true})";
    ASSERT_NO_FATAL_FAILURE(testcommon::LoadSimCard(profile));
    OutTS(0, 5);
    ASSERT_EQ(Add(Section(0x02, 500), 0, 0x100), 0u);
    for (int tick = 0; tick < 4; ++tick) Tick();
    SimSi_FlushCapture();
    std::ifstream f(Path_Resolve("/var/sim/si/stream-255.ts"), std::ios::binary);
    const Bytes ts((std::istreambuf_iterator<char>(f)), {});
    ASSERT_EQ(ts.size(), 12u * 188);
    for (size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(ts[k * 188], 0x47);
        EXPECT_EQ(ts[k * 188 + 3] & 0x0F, (k + 3) % 16) << "packet " << k;
    }
}

// The arguments of each store operation on both sides of their limits: a
// time table fills one packet's 183 bytes behind the pointer field, a table
// goes to an output TS the model holds (below its count and the store's 256
// lists); the clears refuse what they cannot name.
TEST_F(SiStoreTest, ArgumentsOnBothSidesOfEachLimit)
{
    OutTS(4, 6, 3);
    Bytes tdt(183, 0x70);
    EXPECT_EQ(SSD_AddTimeSITable(tdt.data(), 183, 6, 0x14, 0), 0u);
    EXPECT_EQ(SSD_GetTimePacket(0)->u8Valid, 1);
    EXPECT_EQ(ImageBytes(SSD_GetTimePacket(0)->aru32Packet)[195], 0x70) << "the last byte of the packet";
    tdt.push_back(0x70);
    EXPECT_EQ(SSD_AddTimeSITable(tdt.data(), 184, 6, 0x14, 0), SSD_ERR_PARAM);
    EXPECT_EQ(SSD_AddTimeSITable(tdt.data(), 0, 6, 0x14, 0), SSD_ERR_PARAM);
    EXPECT_EQ(SSD_AddTimeSITable(nullptr, 8, 6, 0x14, 0), SSD_ERR_PARAM);
    EXPECT_EQ(SSD_GetTimePacket(1)->u8Valid, 0) << "nothing more stored";
    EXPECT_NE(SSD_GetTimePacket(799), nullptr);

    const u32 count = live_->u32OutputTSNumber.load();
    ASSERT_GE(count, 2u);
    const u16 last = static_cast<u16>(std::min<u32>(count, SSD_OUTTS_MAX) - 1);
    OutTS(last, 9);
    const Bytes pat = Section(0x00, 20);
    EXPECT_EQ(Add(pat, last, 0), 0u);
    EXPECT_EQ(Store().aru16OutTSHead[last], 0);
    EXPECT_EQ(Add(pat, static_cast<u16>(count), 0), SSD_ERR_PARAM);
    EXPECT_EQ(Add(pat, SSD_OUTTS_MAX, 0), SSD_ERR_PARAM);
    EXPECT_EQ(SSD_AddBroadcastSI(pat.data(), 0, 0, 0), SSD_ERR_PARAM);
    EXPECT_EQ(Store().u16SIInfoNum, 1);

    SSD_MutexLock();
    EXPECT_EQ(SSD_ClearBroadcastSI(nullptr, 0), SSD_ERR_PARAM);
    EXPECT_EQ(SSD_ClearOneSIPacketInfo(nullptr, 0), SSD_ERR_PARAM);
    EXPECT_EQ(SSD_ClearOneSIPacketInfo(&Store(), SSD_ENTRY_MAX), SSD_ERR_PARAM);
    Store().arstSIPacket[1].u16FirstTSPacket = SSD_NONE;
    EXPECT_EQ(SSD_ClearOneSIPacketInfo(&Store(), 1), SSD_ERR_RANGE) << "an entry without packets";
    Store().arstSIPacket[1].u16FirstTSPacket = SSD_PACKET_MAX;
    EXPECT_EQ(SSD_ClearOneSIPacketInfo(&Store(), 1), SSD_ERR_RANGE) << "the first number past the slots";
    EXPECT_EQ(SSD_ClearOneSIPacketInfo(&Store(), 0), 0u);
    SSD_MutexUnlock();
    EXPECT_EQ(Store().u16TSPacketNum, 0);
}

// A counter carried over a reset belongs to its own output channel and PID:
// a table on a neighbouring channel, on a PID 0x1000 higher, starts afresh.
TEST_F(SiStoreTest, ACarriedCounterBelongsToItsOwnChannelAndPid)
{
    OutTS(0, 5);
    ASSERT_EQ(Add(Section(0x00, 30), 0, 0x0000), 0u);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Tick().size(), 1u);  // 1, 2, 3 sent
    SSD_InitBroadcastSI();
    OutTS(1, 4);
    ASSERT_EQ(Add(Section(0x02, 30), 1, 0x1000), 0u);
    ASSERT_EQ(Add(Section(0x00, 30), 0, 0x0000), 0u);
    std::map<u16, u8> first;
    for (const auto &img : Tick()) first.emplace(img.pid(), img.cc());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0x1000], 1) << "channel 4, PID 0x1000: nothing carried";
    EXPECT_EQ(first[0x0000], 4) << "channel 5, PID 0: after the 3 sent last";
}

// The version of a table's bytes: the proposed one the first time, kept for
// the same bytes, one more (mod 32) for other bytes; no bytes at all (a null
// table, whatever length is given) are content of their own.
TEST_F(SiStoreTest, OnAirVersionFollowsTheBytes)
{
    OutTS(0, 4);
    const Bytes a = {0x40, 0xF0, 0x01}, b = {0x40, 0xF0, 0x02};
    EXPECT_EQ(SSD_OnAirVersion(0, 0x10, a.data(), 3, 31), 31);
    EXPECT_EQ(SSD_OnAirVersion(0, 0x10, a.data(), 3, 5), 31) << "the same bytes";
    EXPECT_EQ(SSD_OnAirVersion(0, 0x10, b.data(), 3, 5), 0) << "31 + 1 wraps to 0";
    EXPECT_EQ(SSD_OnAirVersion(0, 0x10, a.data(), 3, 5), 1);
    EXPECT_EQ(SSD_OnAirVersion(0, 0x10, nullptr, 5, 9), 9) << "no bytes: a key of its own";
    EXPECT_EQ(SSD_OnAirVersion(0, 0x10, nullptr, 7, 3), 9);
    EXPECT_EQ(SSD_OnAirVersion(0, 0x11, a.data(), 3, 12), 12) << "another PID";
}

// Clearing frees every packet of a table, up to its 30th.
TEST_F(SiStoreTest, ClearingFreesAllThirtyPacketsOfATable)
{
    OutTS(0, 4);
    const Bytes thirty = Join({Section(0x42, 1024, 0), Section(0x42, 1024, 1), Section(0x42, 1024, 2),
                               Section(0x42, 1024, 3), Section(0x42, 1024, 4)});
    ASSERT_EQ(Add(thirty, 0, 0x11), 0u);
    ASSERT_EQ(Store().u16TSPacketNum, 30);
    SSD_SetSendInterval(0);  // every section each tick
    EXPECT_EQ(Tick().size(), 30u) << "all thirty packets go out";
    SSD_SetSendInterval(1);
    SSD_MutexLock();
    ASSERT_EQ(SSD_ClearBroadcastSI(&Store(), 0), 0u);
    SSD_MutexUnlock();
    EXPECT_EQ(Store().u16TSPacketNum, 0);
    for (u32 i = 0; i < 30; ++i) EXPECT_EQ(Store().arstTSPacket[i].u8Valid, 0) << i;
    ASSERT_EQ(Add(thirty, 0, 0x11), 0u);
    EXPECT_EQ(Store().arstSIPacket[Store().aru16OutTSHead[0]].u16FirstTSPacket, 0) << "the lowest slots again";
}

// The MGT's entries are walked by their descriptor lengths: an entry of the
// base PID behind one with descriptors gets the MGT's version in its low
// five bits, its top three bits kept; an entry of another PID keeps its own.
TEST_F(SiStoreTest, MgtEntriesBehindDescriptorsGetTheMgtsVersion)
{
    OutTS(0, 3);
    Bytes mgt = {0xC7, 0xF0, 39, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x02,  // version 0, 2 tables
                 0x01, 0x00, 0xFD, 0x00, 0xE3, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x03,  // PID 0x1D00, version 3
                 0xAA, 0x01, 0x00,                                                  // its 3 descriptor bytes
                 0x00, 0x00, 0xFF, 0xFB, 0xE1, 0x00, 0x00, 0x01, 0x00, 0xF0, 0x00,  // TVCT on 0x1FFB, version 1
                 0xF0, 0x00};
    const u32 crc = Common_CRCCalculate(mgt.data(), static_cast<u32>(mgt.size()), 0);
    for (int i = 0; i < 4; ++i) mgt.push_back(static_cast<u8>(crc >> (24 - 8 * i)));
    ASSERT_EQ(mgt.size(), 42u);
    ASSERT_EQ(Add(mgt, 0, 0x1FFB), 0u);
    const auto sections = SimSi_Sections(Tick());
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_TRUE(sections[0].crcOk);
    const Bytes &air = sections[0].bytes;
    ASSERT_EQ(air.size(), 42u);
    EXPECT_EQ(air[5], 0xC1) << "the MGT's own version 0";
    EXPECT_EQ(air[15], 0xE3) << "another PID's entry as built";
    EXPECT_EQ(air[29], 0xE0) << "the base PID's entry: version 0, reserved bits kept";
    EXPECT_EQ(Bytes(air.begin(), air.begin() + 29), Bytes(mgt.begin(), mgt.begin() + 29));
}

// A section is at least 8 bytes; 3 to 7 are refused before anything is stored.
TEST_F(SiStoreTest, SectionsOfFewerThanEightBytesAreRefused)
{
    OutTS(0, 3);
    const Bytes seven = {0x02, 0xB0, 0x04, 0x00, 0x01, 0xC1, 0x00};  // section_length 4
    SSD_InitBroadcastSI();
    EXPECT_EQ(Add(seven, 0, 0x100), SSD_ERR_RANGE);
    EXPECT_EQ(Store().u16SIInfoNum, 0);
    EXPECT_EQ(Add(Section(0x02, 8), 0, 0x100), 0u);
    EXPECT_EQ(Store().u16SIInfoNum, 1);
    SSD_InitBroadcastSI();
    EXPECT_EQ(Add(Join({Section(0x02, 20), seven}), 0, 0x100), SSD_ERR_RANGE) << "the second one short";
    EXPECT_EQ(Store().u16TSPacketNum, 0);
}

}  // namespace
