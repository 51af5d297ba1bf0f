// The section scanners: packet acceptance of the section filter (no FPGA),
// and on the simulated card PID detection, the filter loops and their
// results, free PIDs and the per-scanner stores.
#include "scan/scanner.h"

#include "board/streamid.h"
#include "devices/fpga.h"
#include "scan/scanreq.h"
#include "scan_fixture.h"
#include "sim/feeds.h"
#include "sim/sim_fpga_test_api.h"
#include "ts_packets.h"
#include "tsmodel/store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using scantest::Bytes;
using scantest::Packet;
using scantest::Packetize;
using scantest::Pat;
using scantest::Raw;
using scantest::Section;
using V = TSPFilterVerdict_en;

constexpr V M = TSP_FILTER_MORE, C = TSP_FILTER_COMPLETE, R = TSP_FILTER_REJECTED, D = TSP_FILTER_DROPPED,
            E = TSP_FILTER_CRC_ERROR;

std::vector<Packet> Join(std::initializer_list<std::vector<Packet>> parts)
{
    std::vector<Packet> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes PmtOf(u16 program)
{
    return Section(0x02, program, 0, 0, {0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x00});
}

// A section of 190 bytes that ends in the pointer bytes of a packet which
// starts the next section.
std::vector<Packet> EndsInPointerBytes()
{
    const Bytes s = scantest::SectionOfLength(0x42, 1, 187);
    Bytes first{0};
    first.insert(first.end(), s.begin(), s.begin() + 183);
    Bytes second{7};
    second.insert(second.end(), s.begin() + 183, s.end());
    const Bytes next = scantest::SectionOfLength(0x42, 1, 20);
    second.insert(second.end(), next.begin(), next.end());
    return {Raw(0x11, true, 4, first), Raw(0x11, true, 5, second)};
}

// A section whose first three bytes end the first packet.
std::vector<Packet> HeaderSplit()
{
    const Bytes s = Pat(1, {{1, 0x100}, {2, 0x200}});
    Bytes first{180};
    first.resize(181, 0xFF);
    first.insert(first.end(), s.begin(), s.begin() + 3);
    const Bytes second(s.begin() + 3, s.end());
    return {Raw(0, true, 9, first), Raw(0, false, 10, second)};
}

struct AcceptCase {
    const char *name;
    TSPFilterWant_st want;
    std::vector<Packet> packets;
    std::vector<V> verdicts;
    u32 rejected;
    u32 bufLen = 1024;
};

TSPFilterWant_st Want(u16 pid, u8 tid, u16 service = 0, u8 number = 0)
{
    return {0, pid, tid, number, service, 1, 0};
}

TEST(SectionFilterAccept, CasesOfOnePacketSequence)
{
    const Bytes pat = Pat(7, {{1, 0x100}});
    Bytes badCrc = pat;
    badCrc.back() ^= 0x01;
    const AcceptCase cases[] = {
        {"length 1021 fills the buffer", Want(0x11, 0x42), Packetize(0x11, scantest::SectionOfLength(0x42, 3, 1021)),
         {M, M, M, M, M, C}, 0},
        {"length 1022 is refused", Want(0x11, 0x42), {Packetize(0x11, scantest::SectionOfLength(0x42, 3, 1022))[0]},
         {R}, 1},
        // The last four bytes of each are the CRC-32/MPEG-2 of the bytes before.
        {"length 5 holds the header and its CRC", Want(0x11, 0x42, 0, 0x9E),
         Packetize(0x11, Bytes{0x42, 0xB0, 0x05, 0x00, 0xF7, 0xF9, 0x9E, 0x92}), {C}, 0},
        {"length 4 is shorter than the header", Want(0x11, 0x42, 0, 0xBF),
         Packetize(0x11, Bytes{0x42, 0xB0, 0x04, 0x63, 0x84, 0x06, 0xBF}), {R}, 1},
        {"a section larger than the buffer is refused", Want(0x11, 0x42),
         {Packetize(0x11, scantest::SectionOfLength(0x42, 3, 300))[0]}, {R}, 1, 200},
        {"PMT on PID 0x14 takes any program", Want(0x14, 0x02, 5), Packetize(0x14, PmtOf(9)), {C}, 0},
        {"PMT on PID 0x100 refuses another program", Want(0x100, 0x02, 5), Packetize(0x100, PmtOf(9)), {R}, 1},
        {"PMT on PID 0x100 of its program", Want(0x100, 0x02, 9), Packetize(0x100, PmtOf(9)), {C}, 0},
        {"wrong table or section number", Want(0, 0x00, 0, 1), Packetize(0, pat), {R}, 1},
        {"a repeated counter restarts the collection", Want(0x11, 0x42),
         [] {
             auto p = Packetize(0x11, scantest::SectionOfLength(0x42, 3, 400));
             return std::vector<Packet>{p[0], p[1], p[1], p[2], p[0], p[1], p[2]};
         }(),
         {M, M, R, D, M, M, C}, 1},
        {"a jumping counter restarts the collection", Want(0x11, 0x42),
         [] {
             auto p = Packetize(0x11, scantest::SectionOfLength(0x42, 3, 400));
             return std::vector<Packet>{p[0], p[2]};
         }(),
         {M, R}, 1},
        {"a section ending in the next packet's pointer bytes", Want(0x11, 0x42), EndsInPointerBytes(), {M, C}, 0},
        {"a header split over two packets", Want(0, 0x00), HeaderSplit(), {M, C}, 0},
        {"bad CRC", Want(0, 0x00), Packetize(0, badCrc), {E}, 1},
        {"foreign PID, transport error, no payload, not a start", Want(0, 0x00),
         {Raw(0x20, true, 0, Bytes{0}), Raw(0, true, 0, Bytes{0}, 1, true), Raw(0, true, 0, Bytes{0}, 2),
          Raw(0, false, 0, pat)},
         {R, R, D, D}, 2},
        {"adaptation field of 183", Want(0, 0x00), {Raw(0, true, 0, Bytes{183}, 3)}, {R}, 1},
        {"adaptation field of 182 leaves no room", Want(0, 0x00), {Raw(0, true, 0, Bytes{182}, 3)}, {R}, 1},
        {"pointer past the packet", Want(0, 0x00), {Raw(0, true, 0, Bytes{184})}, {R}, 1},
        {"the counter wraps from 15 to 0", Want(0x11, 0x42),
         Packetize(0x11, scantest::SectionOfLength(0x42, 3, 300), 15), {M, C}, 0},
        {"an adaptation field of 182 still carries one byte", Want(0x11, 0x42),
         [] {
             const Bytes s = scantest::SectionOfLength(0x42, 3, 181);
             Bytes tail(183, 0xFF);
             tail[0] = 182;
             tail.push_back(s.back());
             return std::vector<Packet>{Packetize(0x11, s)[0], Raw(0x11, false, 1, tail, 3)};
         }(),
         {M, C}, 0},
        {"pointer past the payload while collecting", Want(0x11, 0x42),
         [] {
             auto p = Packetize(0x11, scantest::SectionOfLength(0x42, 3, 400));
             return std::vector<Packet>{p[0], Raw(0x11, true, 1, Bytes{200}), p[1], p[2]};
         }(),
         {M, R, M, C}, 1},
    };
    for (const AcceptCase &c : cases) {
        SCOPED_TRACE(c.name);
        TSPSectionFilter_st st;
        std::vector<u8> buf(c.bufLen, 0);
        std::vector<V> got;
        for (const Packet &p : c.packets) got.push_back(TSP_SectionFilterAccept(st, c.want, p.data(), buf.data(),
                                                                                 c.bufLen, nullptr));
        EXPECT_EQ(got, c.verdicts);
        EXPECT_EQ(st.u32Rejected, c.rejected);
    }
}

TEST(SectionFilterAccept, TheCompletedSectionIsTheOneSent)
{
    const Bytes s = scantest::SectionOfLength(0x42, 3, 1021);
    TSPSectionFilter_st st;
    std::vector<u8> buf(1024, 0);
    u8 last = 0xEE;
    const TSPFilterWant_st want{2, 0x11, 0x42, 0, 0, 0, 1};
    V v = M;
    for (const Packet &p : Packetize(0x11, s)) v = TSP_SectionFilterAccept(st, want, p.data(), buf.data(), 1024, &last);
    EXPECT_EQ(v, C);
    EXPECT_EQ(buf, s);
    EXPECT_EQ(last, 0);

    const std::vector<Packet> split = HeaderSplit();
    const Bytes pat = Pat(1, {{1, 0x100}, {2, 0x200}});
    TSPSectionFilter_st st2;
    for (const Packet &p : split) v = TSP_SectionFilterAccept(st2, Want(0, 0), p.data(), buf.data(), 1024, nullptr);
    EXPECT_EQ(v, C);
    EXPECT_TRUE(std::equal(pat.begin(), pat.end(), buf.begin()));
}

// ---- On the simulated card ----

class ScannerTest : public scantest::CardTest {
protected:
    void SetUp() override
    {
        scantest::CardTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardFta, 2));
        ASSERT_EQ(FPGA_GetPortNumber(), 8);
        TSP_SetScanTime(1000);
        TSP_SetSiTableScanTime(5000);
    }
    void TearDown() override
    {
        SimFeeds_Clear();
        scantest::CardTest::TearDown();
    }
    // The feed of the channel, with the channel's scanner listening to it.
    static void Feed(u16 channel, std::vector<Packet> packets)
    {
        ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(channel), std::move(packets)), SIM_FEED_OK);
        FPGA_REG_Write(512u + (channel & 3u), TSP_InputChannel2StreamID(channel));
    }
    static u32 Releases(u64 mark, u8 scanner)
    {
        u32 n = 0;
        for (const SimFpgaWrite_st &w : SimFpga_WritesSince(mark)) n += w.reg == 540u + scanner && w.value == 1;
        return n;
    }
    std::vector<u8> buf_ = std::vector<u8>(1024, 0);
};

TEST_F(ScannerTest, DetectionListsPidsInAscendingOrderNullPidLast)
{
    std::vector<Packet> packets;
    for (u16 pid : {0x1FFFu, 0x1FE0u, 0x11u, 0x0u, 0x1Fu, 0x1FF5u}) packets.push_back(Raw(pid, false, 0, {}));
    Feed(6, packets);
    auto list = std::make_unique<ChannelPIDInfo_st>();
    TSP_SetScanTime(2500);
    Timer_SetTestClock(true);
    const u64 mark = SimFpga_JournalMark();
    ASSERT_EQ(TSP_GetAllPIDInChannel(6, 2, list.get()), 0u);
    EXPECT_EQ(Timer_TestClockUs(), 2500u * 1000u);
    EXPECT_EQ(std::vector<u16>(list->aru16PIDList, list->aru16PIDList + list->u16PIDNum),
              (std::vector<u16>{0x0, 0x11, 0x1F, 0x1FE0, 0x1FF5, 0x1FFF}));
    const auto writes = SimFpga_WritesSince(mark);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), (SimFpgaWrite_st{514, TSP_InputChannel2StreamID(6)}));
    EXPECT_EQ(testlog::Count("INFO", "TSP", "Scan channel[6] wait time [2500]ms"), 1);
    EXPECT_EQ(TSP_GetAllPIDInChannel(8, 0, list.get()), 2050u);
    EXPECT_EQ(TSP_GetAllPIDInChannel(0, 4, list.get()), 2050u);
}

TEST_F(ScannerTest, WithEveryPidPresentTheListHoldsTheFirst8191)
{
    std::vector<Packet> packets;
    for (u32 pid = 0; pid < 8192; ++pid) packets.push_back(Raw(static_cast<u16>(pid), false, 0, {}));
    Feed(1, packets);
    auto list = std::make_unique<ChannelPIDInfo_st>();
    ASSERT_EQ(TSP_GetAllPIDInChannel(1, 1, list.get()), 0u);
    ASSERT_EQ(list->u16PIDNum, 8191u);
    EXPECT_EQ(list->aru16PIDList[0], 0u);
    EXPECT_EQ(list->aru16PIDList[8190], 0x1FFEu);
}

TEST_F(ScannerTest, ScannerOfAChannel)
{
    u8 s = 9;
    EXPECT_EQ(TSP_DistributeTSScanner(6, &s), 0u);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(TSP_DistributeTSScanner(8, &s), 2050u);
    EXPECT_EQ(TSP_DistributeTSScanner(0, nullptr), 2050u);
    EXPECT_EQ(TSP_GetSectionBuffer(4), nullptr);
    EXPECT_EQ(TSP_GetCVCTBuffer(4), nullptr);
    EXPECT_EQ(TSP_GetTempTSInfo(4), nullptr);
    EXPECT_NE(TSP_GetPMTBuffer(3), TSP_GetPMTBuffer(2));
}

TEST_F(ScannerTest, FreePidsAndPidLists)
{
    auto a = std::make_unique<ChannelPIDInfo_st>();
    auto b = std::make_unique<ChannelPIDInfo_st>();
    a->u16PIDNum = 0;
    b->u16PIDNum = 0;
    u16 pid = 0;
    EXPECT_EQ(TSP_GetUnUsedPID(a.get(), b.get(), &pid), 1);
    EXPECT_EQ(pid, 1000);
    a->aru16PIDList[0] = 1000;
    a->aru16PIDList[1] = 1002;
    a->u16PIDNum = 2;
    b->aru16PIDList[0] = 1001;
    b->aru16PIDList[1] = 1003;  // beyond the count: not in the list
    b->u16PIDNum = 1;
    EXPECT_EQ(TSP_GetUnUsedPID(a.get(), b.get(), &pid), 1);
    EXPECT_EQ(pid, 1003);
    EXPECT_EQ(TSP_IsPIDExist(1003, b.get()), 0);
    EXPECT_EQ(TSP_GetUnUsedPID(a.get(), nullptr, &pid), 1);
    EXPECT_EQ(pid, 1001);
    a->u16PIDNum = 0;
    for (u32 p = 1000; p <= 8189; ++p) a->aru16PIDList[a->u16PIDNum++] = static_cast<u16>(p);
    EXPECT_EQ(TSP_GetUnUsedPID(a.get(), b.get(), &pid), 1);
    EXPECT_EQ(pid, 8190);
    a->aru16PIDList[a->u16PIDNum++] = 8190;
    EXPECT_EQ(TSP_GetUnUsedPID(a.get(), b.get(), &pid), 0);
    EXPECT_EQ(TSP_GetUnUsedPID(nullptr, b.get(), &pid), 0);
}

TEST_F(ScannerTest, AWholeSectionIsTakenAndReleasedPacketByPacket)
{
    const Bytes nit = Section(0x40, 0x3001, 0, 2, Bytes(400, 0x5A));
    Feed(1, Join({{Raw(0x10, false, 3, Bytes(20, 1))}, Packetize(0x10, nit, 4)}));
    const u64 mark = SimFpga_JournalMark();
    u8 last = 0;
    ASSERT_EQ(TSP_GetPSILastSectionNum(1, 0, 0x10, 0x40, &last, buf_.data()), 0u);
    EXPECT_EQ(last, 2);
    EXPECT_TRUE(std::equal(nit.begin(), nit.end(), buf_.begin()));
    EXPECT_EQ(Releases(mark, 1), 4u);
    const auto writes = SimFpga_WritesSince(mark);
    EXPECT_NE(std::find(writes.begin(), writes.end(), SimFpgaWrite_st{517, 0x10}), writes.end());
    EXPECT_EQ(testlog::Count("INFO", "TSP", "u16PID[16],u8TID[64],u8SectionNo[0], scan times[4]"), 1);

    Feed(1, Packetize(0x100, PmtOf(9)));
    EXPECT_EQ(TSP_GetPMTSection(1, 0, 0, 0x100, 9, buf_.data(), 1024), 0u);
    EXPECT_EQ(TSP_GetPMTSection(1, 0, 0, 0x100, 9, buf_.data(), 1000), 2050u);
}

// Each getter filters its own PID and table id for the section number asked:
// a section of another table on the same PID is passed over.
TEST_F(ScannerTest, EachGetterTakesItsOwnPidAndTable)
{
    using Get = std::function<u32(u8 *, u32)>;
    struct Row {
        const char *name;
        u16 pid;
        u8 tid, decoy, number;
        Get get;
    };
    const Row rows[] = {
        {"PAT", 0x0000, 0x00, 0x01, 1, [](u8 *b, u32 n) { return TSP_GetPATSection(2, 0, 1, b, n); }},
        {"CAT", 0x0001, 0x01, 0x00, 1, [](u8 *b, u32 n) { return TSP_GetCATSection(2, 0, 1, b, n); }},
        {"SDT", 0x0011, 0x42, 0x4A, 1, [](u8 *b, u32 n) { return TSP_GetSDTSection(2, 0, 0x42, 1, b, n); }},
        {"BAT", 0x0011, 0x4A, 0x42, 1, [](u8 *b, u32 n) { return TSP_GetBATSection(2, 0, 1, b, n); }},
        {"NIT", 0x0010, 0x40, 0x41, 1, [](u8 *b, u32 n) { return TSP_GetNITSection(2, 0, 0x40, 1, b, n); }},
        {"TVCT", 0x1FFB, 0xC8, 0xC7, 1, [](u8 *b, u32 n) { return TSP_GetMGTSection(2, 0, 0xC8, 1, b, n); }},
        {"PMT", 0x0100, 0x02, 0x02, 0, [](u8 *b, u32 n) { return TSP_GetPMTSection(2, 0, 0, 0x0100, 9, b, n); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The PMT's decoy is another program's PMT on the same PID.
        const Bytes decoy = Section(r.decoy, r.tid == 0x02 ? 8 : 0x77, r.number, 1, Bytes(8, 0x11));
        const Bytes first = Section(r.tid, r.tid == 0x02 ? 9 : 0x55, 0, 1, Bytes(8, 0x22));
        const Bytes wanted = Section(r.tid, r.tid == 0x02 ? 9 : 0x55, 1, 1, Bytes(8, 0x33));
        Feed(2, Join({Packetize(r.pid, decoy), Packetize(r.pid, first), Packetize(r.pid, wanted)}));
        std::fill(buf_.begin(), buf_.end(), 0);
        ASSERT_EQ(r.get(buf_.data(), 1024), 0u);
        const Bytes &got = r.number == 0 ? first : wanted;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), buf_.begin()));
        EXPECT_EQ(r.get(buf_.data(), 1023), 2050u);
        EXPECT_EQ(r.get(nullptr, 1024), 2050u);
    }
    EXPECT_EQ(TSP_GetBATSection(4, 0, 0, buf_.data(), 1024), 2050u);
    EXPECT_EQ(TSP_GetMGTSection(4, 0, 0xC7, 0, buf_.data(), 1024), 2050u);
}

TEST_F(ScannerTest, TheRejectionAfterFiveHundredEndsAtTheNextWaitingPacket)
{
    std::vector<Packet> bad(600, Raw(0x100, true, 0, Bytes{0}, 1, true));
    Feed(0, bad);
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(TSP_FilterPSI(0, 0, 0x100, 0x02, 0, 1, buf_.data(), 1024), 2054u);
    EXPECT_EQ(Releases(mark, 0), 501u);
    EXPECT_EQ(testlog::Count("ERROR", "SIP", "u16PID[0x100]ERR Packet Overflow"), 1);
}

TEST_F(ScannerTest, ABudgetRunOutIsATimeOutSIPidsTakeTheSITableTime)
{
    Feed(0, {Raw(0x20, false, 0, {})});
    struct Case {
        u16 pid;
        u8 tid;
        u64 polls;
    };
    TSP_SetSiTableScanTime(6000);
    for (const Case &c : {Case{0x100, 0x02, 3000}, Case{0x11, 0x42, 6000}, Case{0x1FFB, 0xC7, 6000}}) {
        Timer_SetTestClock(true);
        EXPECT_EQ(TSP_FilterPSI(0, 0, c.pid, c.tid, 0, 0, buf_.data(), 1024), 2056u) << c.pid;
        EXPECT_EQ(Timer_TestClockUs(), c.polls * 1500u) << c.pid;
    }
    Timer_SetTestClock(true);
    u8 last = 0;
    EXPECT_EQ(TSP_GetPSILastSectionNum(0, 0, 0x100, 0x02, &last, buf_.data()), 2056u);
    EXPECT_EQ(Timer_TestClockUs(), 6000u * 1000u);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "Time Out,u16PID[256],u8TID[2],u8SectionNo[0],u16Serviceid[0]"), 1);
}

TEST_F(ScannerTest, ABadCrcEndsTheCall)
{
    Bytes pat = Pat(7, {{1, 0x100}});
    pat[9] ^= 0x40;
    Feed(0, Packetize(0, pat));
    EXPECT_EQ(TSP_GetPATSection(0, 0, 0, buf_.data(), 1024), 2057u);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "u16PID[0x0] CRC error"), 1);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "TSP_FilterPSI error,enErrCode[2057]"), 1);
}

TEST_F(ScannerTest, TheFastFilterReadsTheScannerOfItsFilterNumber)
{
    // A packet that starts no section comes first: it is passed over with the
    // line of the ordinary filter, at its level.
    Feed(3, Join({{Raw(0x11, false, 3, Bytes(20, 1))}, Packetize(0x11, scantest::SectionOfLength(0x42, 1, 30), 4)}));
    FPGA_FilterPID(3, 0x11, 0x42, 0);
    EXPECT_EQ(TSP_FastFilterPSI(0, 7, 0, 0x11, 0x42, 0, 0, buf_.data(), 1024), 0u);
    EXPECT_EQ(testlog::Count("INFO", "SIP", "u8TSScannerIndex[0] u16PID[0x11] Not The First Packet"), 1);
    EXPECT_EQ(TSP_FastFilterPSI(4, 7, 0, 0x11, 0x42, 0, 0, buf_.data(), 1024), 2050u);
}

TEST_F(ScannerTest, ScratchStoresAreSizedForOneTS)
{
    ASSERT_EQ(TSP_InitTempTSInfo(), 0u);
    for (u8 s = 0; s < 4; ++s) {
        TSParam_st *t = TSP_GetTempTSInfo(s);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->u32InputTSNumber.load(), 1u);
        EXPECT_EQ(t->u32InputProgramNumber.load(), 40u);
        EXPECT_EQ(t->u32InputPIDNumber.load(), 400u);
        EXPECT_EQ(t->u32InputTableNumber.load(), 20u);
        EXPECT_EQ(t->u32InputDescriptorNumber.load(), 20u);
    }
    EXPECT_NE(TSP_GetTempTSInfo(0), TSP_GetTempTSInfo(1));
}

}  // namespace
