// CI link and transport layers: bring-up against the simulated CAM, its
// faults, fragmentation, reassembly and TPDU decode.
#include "descramble/ci_transport.h"
#include "tests/descramble/ci_fixture.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <string>

namespace {

using citest::CiTest;
using citest::Host;

std::vector<u8> Entry(const CiSlot_st &r, u32 i)
{
    return {r.au8TxData[i], r.au8TxData[i] + r.au16TxLength[i]};
}

u32 Queued(const CiSlot_st &r)
{
    u32 n = 0;
    while (n < CI_TX_QUEUE && r.au16TxLength[n] != 0) ++n;
    return n;
}

CiSlot_st &Record(u16 size = 768)
{
    CiSlot_st &r = CiSlot[0];
    r.u8Slot = 0;
    r.u16BufferSize = size;
    return r;
}

TEST_F(CiTest, BringUpNegotiatesCappedSize)
{
    ASSERT_EQ(BringUp(0), 1u);
    EXPECT_EQ(CiSlot[0].u16BufferSize, 768);
    EXPECT_EQ(SimCam_State(0).negotiatedSize, 768);
    EXPECT_TRUE(SimCam_State(0).configured);
    ASSERT_FALSE(Host().messages.empty());
    EXPECT_EQ(Host().messages[0], (std::vector<u8>{1, 1, 0}));
    // Create_T_C queued on connection 1.
    ASSERT_EQ(Queued(CiSlot[0]), 1u);
    EXPECT_EQ(Entry(CiSlot[0], 0), (std::vector<u8>{0x01, 0x00, 0x82, 0x01, 0x01}));
}

TEST_F(CiTest, DmtGetsNoSizeWrite)
{
    SimCamConfig_st c;
    c.maker = "DMT";
    SimCam_Configure(0, c);
    ASSERT_EQ(BringUp(0), 1u);
    EXPECT_EQ(SimCam_State(0).negotiatedSize, 0);
    EXPECT_EQ(CiSlot[0].u16BufferSize, 768);
}

struct BringUpCase {
    const char *name;
    u32 faults;
    SimCamCis cis;
    u16 proposal;
    u32 result;  // 2: the CIS was rejected
    u32 resets;
    const char *line;
};

TEST_F(CiTest, BringUpFaults)
{
    const std::vector<BringUpCase> cases = {
        {"bad size reply", SIMCAM_FAULT_BAD_SIZE_REPLY, SimCamCis::NORMAL, 1024, 0, 1, "invalid buffer size(1)"},
        {"buffer below 16", 0, SimCamCis::NORMAL, 8, 0, 1, "invalid buffer size(2)"},
        {"DVB_HOST only", 0, SimCamCis::DVB_HOST_ONLY, 1024, 0, 0, nullptr},
        {"eleven entries", 0, SimCamCis::ELEVEN_ENTRIES, 1024, 0, 0, nullptr},
        {"one-byte base", 0, SimCamCis::TPCC_SZ0, 1024, 1, 0, nullptr},
        {"overrunning link", 0, SimCamCis::OVERRUN_LINK, 1024, 2, 0, nullptr},
        {"blank memory", 0, SimCamCis::ALL_FF, 1024, 2, 0, nullptr},
        {"small proposal kept", 0, SimCamCis::NORMAL, 64, 1, 0, nullptr},
    };
    for (const BringUpCase &c : cases) {
        SCOPED_TRACE(c.name);
        SimCamConfig_st cfg;
        cfg.faults = c.faults;
        cfg.cis = c.cis;
        cfg.bufferProposal = c.proposal;
        SimCam_Configure(0, cfg);
        CI_ResetTransportCounters();
        testlog::Clear();
        EXPECT_EQ(BringUp(0), c.result);
        EXPECT_EQ(SimCam_State(0).resetPulses, c.resets);
        if (c.line) {
            EXPECT_TRUE(Logged(c.line));
        }
        if (c.result == 1) {
            EXPECT_EQ(SimCam_State(0).negotiatedSize, std::min<u16>(c.proposal, 768));
        }
        QXCI_SYSPowerOffModule(0);
    }
}

TEST_F(CiTest, NoDataAvailableAfterSizeReadAlternatesResets)
{
    SimCamConfig_st cfg;
    cfg.faults = SIMCAM_FAULT_NO_DA_AFTER_SR;
    SimCam_Configure(0, cfg);
    Host().sleeps.clear();
    EXPECT_EQ(BringUp(0), 0u);
    EXPECT_TRUE(Logged("[CI_CheckConfig] slot[0] Write Reset"));
    EXPECT_EQ(SimCam_State(0).resetPulses, 1u);  // only the invalid-size reset
    // Both waits for DA give up after 20 reads, 100 ms apart.
    EXPECT_EQ(std::count(Host().sleeps.begin(), Host().sleeps.end(), 100000u), 40);
    testlog::Clear();
    EXPECT_EQ(BringUp(0), 0u);
    EXPECT_TRUE(Logged("[CI_CheckConfig] slot[0] FPGA Write Reset"));
    EXPECT_EQ(SimCam_State(0).resetPulses, 3u);
    testlog::Clear();
    EXPECT_EQ(BringUp(0), 0u);
    EXPECT_TRUE(Logged("[CI_CheckConfig] slot[0] Write Reset"));
    EXPECT_FALSE(Logged("FPGA Write Reset"));
}

TEST_F(CiTest, LongTpduCutAtLinkLayer)
{
    ASSERT_EQ(BringUp(0), 1u);
    Poll(0, 20);
    size_t before = SimCam_State(0).hostLpdus.size();
    std::vector<u8> spdu(995, 0x00);
    Send_T_DataLong(&CiSlot[0], 1, spdu.data(), static_cast<u32>(spdu.size()), false);
    Poll(0, 3);
    auto lpdus = SimCam_State(0).hostLpdus;
    lpdus.erase(lpdus.begin(), lpdus.begin() + static_cast<long>(before));
    // Polls and T_RCVs may go first; the long TPDU's packets follow each other.
    while (!lpdus.empty() && lpdus[0].size() != 768) lpdus.erase(lpdus.begin());
    before = 0;
    ASSERT_GE(lpdus.size(), 2u);
    EXPECT_EQ(lpdus[before].size(), 768u);
    EXPECT_EQ(lpdus[before][1], 0x80);
    EXPECT_EQ(lpdus[before + 1].size(), 236u);
    EXPECT_EQ(lpdus[before + 1][1], 0x00);
    // The TPDU's long length field counts the id and the data.
    EXPECT_EQ(std::vector<u8>(lpdus[before].begin() + 2, lpdus[before].begin() + 7),
              (std::vector<u8>{0xA0, 0x82, 0x03, 0xE4, 0x01}));
}

TEST_F(CiTest, FragmentationEdges)
{
    CiSlot_st &r = Record(64);
    std::vector<u8> tpdu(62, 0x11);
    SendTransportPacket(&r, 1, tpdu.data(), 62, false);
    ASSERT_EQ(Queued(r), 1u);
    EXPECT_EQ(r.au16TxLength[0], 64);
    EXPECT_EQ(r.au8TxData[0][1], 0x00);
    std::fill(std::begin(r.au16TxLength), std::end(r.au16TxLength), 0);
    tpdu.push_back(0x22);
    SendTransportPacket(&r, 1, tpdu.data(), 63, false);
    ASSERT_EQ(Queued(r), 2u);
    EXPECT_EQ(r.au16TxLength[0], 64);
    EXPECT_EQ(r.au8TxData[0][1], 0x80);
    EXPECT_EQ(Entry(r, 1), (std::vector<u8>{0x01, 0x00, 0x22}));
    // No negotiated size yet: dropped.
    std::fill(std::begin(r.au16TxLength), std::end(r.au16TxLength), 0);
    r.u16BufferSize = 0;
    SendTransportPacket(&r, 1, tpdu.data(), 10, false);
    EXPECT_EQ(Queued(r), 0u);
}

// Data lengths on both sides of each TPDU length-field form and limit.
TEST_F(CiTest, DataTpduLengthFormsAndLimits)
{
    struct Case {
        bool longForm;  // Send_T_DataLong, else Send_T_DataLast
        u32 n;
        std::vector<u8> head;  // LPDU header and TPDU header of the first packet
        u32 packets;
    };
    const Case cases[] = {
        {false, 126, {0x01, 0x00, 0xA0, 0x7F, 0x01}, 1},
        {false, 127, {}, 0},
        {true, 124, {0x01, 0x00, 0xA0, 0x7D, 0x01}, 1},
        {true, 125, {0x01, 0x00, 0xA0, 0x82, 0x00, 0x7E, 0x01}, 1},
        {true, 1019, {0x01, 0x80, 0xA0, 0x82, 0x03, 0xFC, 0x01}, 2},
        {true, 1020, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.longForm ? "long " : "last ") << c.n);
        CiSlot_st &r = Record();
        std::fill(std::begin(r.au16TxLength), std::end(r.au16TxLength), 0);
        testlog::Clear();
        const std::vector<u8> data(c.n, 0x5A);
        if (c.longForm)
            Send_T_DataLong(&r, 1, data.data(), c.n, false);
        else
            Send_T_DataLast(&r, 1, data.data(), c.n);
        ASSERT_EQ(Queued(r), c.packets);
        if (c.packets == 0) {
            EXPECT_TRUE(Logged("error: memcpy out of range"));
            continue;
        }
        const std::vector<u8> first = Entry(r, 0);
        ASSERT_GE(first.size(), c.head.size());
        EXPECT_EQ(std::vector<u8>(first.begin(), first.begin() + static_cast<long>(c.head.size())), c.head);
        u32 total = 0;
        for (u32 i = 0; i < c.packets; ++i) total += r.au16TxLength[i] - 2u;
        EXPECT_EQ(total, c.head.size() - 2 + c.n);
    }
}

TEST_F(CiTest, QueueFullDropsPacket)
{
    CiSlot_st &r = Record(16);
    const u8 t[3] = {0x81, 0x01, 0x01};
    for (u32 i = 0; i < 120; ++i) SendTransportPacket(&r, 1, t, 3, false);
    EXPECT_EQ(Queued(r), 120u);
    EXPECT_FALSE(Logged("[CI_WriteData] no free tx slot"));
    SendTransportPacket(&r, 1, t, 3, false);
    EXPECT_EQ(Queued(r), 120u);
    EXPECT_TRUE(Logged("[CI_WriteData] no free tx slot"));
}

// A full queue of 120 packets reaches the module whole and in order: each
// write moves every entry behind it up by one, the last one included.
TEST_F(CiTest, AFullQueueIsWrittenWholeAndInOrder)
{
    ASSERT_EQ(BringUp(0), 1u);
    Poll(0, 30);
    CiSlot_st &r = CiSlot[0];
    std::fill(std::begin(r.au16TxLength), std::end(r.au16TxLength), 0);
    const auto packet = [](u32 k) {
        // A T_data_last whose one data byte numbers it; the last entry is
        // longer, so that its length has to move with its data.
        std::vector<u8> p = {0x01, 0x00, 0xA0, 0x02, 0x01, static_cast<u8>(k)};
        if (k == CI_TX_QUEUE - 1) {
            p[3] = 0x04;
            p.insert(p.end(), {0x5A, 0x5A});
        }
        return p;
    };
    // The last one is marked as a CA PMT's end: its mark moves up with it.
    for (u32 k = 0; k < CI_TX_QUEUE; ++k) {
        const auto p = packet(k);
        CI_WriteData(&r, static_cast<u32>(p.size()), p.data(), k == CI_TX_QUEUE - 1);
    }
    ASSERT_EQ(Queued(r), CI_TX_QUEUE);
    const size_t before = SimCam_State(0).hostLpdus.size();
    Host().sleeps.clear();
    for (int i = 0; i < 400 && Queued(r) != 0; ++i) Poll(0, 1);
    const auto lpdus = SimCam_State(0).hostLpdus;
    std::vector<std::vector<u8>> ours;
    for (size_t i = before; i < lpdus.size(); ++i)
        if (lpdus[i].size() >= 6 && lpdus[i][2] == 0xA0 && lpdus[i][4] == 0x01 && (lpdus[i][3] == 2 || lpdus[i][3] == 4))
            ours.push_back(lpdus[i]);
    ASSERT_EQ(ours.size(), CI_TX_QUEUE);
    for (u32 k = 0; k < CI_TX_QUEUE; ++k) EXPECT_EQ(ours[k], packet(k)) << k;
    EXPECT_EQ(std::count(Host().sleeps.begin(), Host().sleeps.end(), 300000u), 1);
}

// A read gives 1 for a packet read and decoded; 0 for a module with nothing
// to send and for a module that has gone.
TEST_F(CiTest, AReadGivesOneForAPacketAndZeroOtherwise)
{
    ASSERT_EQ(BringUp(0), 1u);
    CiSlot_st &r = CiSlot[0];
    ASSERT_EQ(Queued(r), 1u);  // the Create_T_C
    ASSERT_EQ(CI_ReallyWriteData(&r, r.au16TxLength[0], r.au8TxData[0]), 1u);
    ASSERT_NE(PCMCIA_ReadIOMem(r.hSlotHandle, CI_REG_COMMANDSTATUS) & CI_STATUS_DA, 0);
    EXPECT_EQ(Read_CI_T(&r), 1u);  // the module's reply
    EXPECT_EQ(PCMCIA_ReadIOMem(r.hSlotHandle, CI_REG_COMMANDSTATUS) & CI_STATUS_DA, 0);
    EXPECT_EQ(Read_CI_T(&r), 0u);  // nothing more to read
    SimCam_Remove(0);
    EXPECT_EQ(Read_CI_T(&r), 0u);
}

TEST_F(CiTest, TrailingGgggKeptUnlessCaPmt)
{
    CiSlot_st &r = Record();
    std::vector<u8> data(200, 0x33);
    std::fill(data.end() - 4, data.end(), 0x47);
    Send_T_DataLong(&r, 1, data.data(), 200, false);
    ASSERT_EQ(Queued(r), 1u);
    const std::vector<u8> plain = Entry(r, 0);
    EXPECT_EQ(plain.size(), 2u + 5 + 200);
    EXPECT_EQ(plain[4], 0x00);
    EXPECT_EQ(plain[5], 201);
    EXPECT_TRUE(std::equal(plain.end() - 4, plain.end(), std::vector<u8>(4, 0x47).begin()));
    EXPECT_EQ(r.au16TxCaPmt[0], 0);
}

TEST_F(CiTest, CaPmtMarkBecomesFlagAndPause)
{
    ASSERT_EQ(BringUp(0), 1u);
    Poll(0, 30);
    ASSERT_NE(CiSlot[0].u32CaSession, 0u);
    std::vector<u8> pmt = {0x9F, 0x80, 0x32, 0x05, 0x03, 0x00, 0x01, 0x01, 0x00};
    pmt.insert(pmt.end(), {0x47, 0x47, 0x47, 0x47});
    Host().sleeps.clear();
    EXPECT_EQ(CI_SendCAPMT2CAM(0, pmt.data(), static_cast<u32>(pmt.size())), 0);
    const u32 queued = Queued(CiSlot[0]);
    ASSERT_GE(queued, 1u);
    EXPECT_EQ(CiSlot[0].au16TxCaPmt[queued - 1], 1);
    Poll(0, 2);
    const auto st = SimCam_State(0);
    ASSERT_EQ(st.caPmts.size(), 1u);
    EXPECT_EQ(st.caPmts[0], std::vector<u8>(pmt.begin(), pmt.end() - 4));
    EXPECT_NE(std::find(Host().sleeps.begin(), Host().sleeps.end(), 300000u), Host().sleeps.end());
}

// Only the last link-layer packet of a CA PMT carries the mark; every other
// sender queues unmarked packets, and a slot below 16 bytes queues nothing.
TEST_F(CiTest, OnlyTheLastPacketOfACaPmtIsMarked)
{
    const std::vector<u8> spdu(60, 0x21);
    const std::vector<u8> pmt(120, 0x9F);  // the builder's mark already taken off
    struct Case {
        const char *name;
        u16 size;
        void (*send)(CiSlot_st &, const std::vector<u8> &, const std::vector<u8> &);
        std::vector<u16> marks;  // per queued packet
    };
    const Case cases[] = {
        {"create", 768, [](CiSlot_st &r, auto &, auto &) { Send_T_CREATE(&r, 1); }, {0}},
        {"receive", 768, [](CiSlot_st &r, auto &, auto &) { Send_T_RCV(&r, 1); }, {0}},
        {"poll", 768, [](CiSlot_st &r, auto &, auto &) { Send_T_DataLast(&r, 1, nullptr, 0); }, {0}},
        {"short data", 768, [](CiSlot_st &r, auto &d, auto &) { Send_T_DataLast(&r, 1, d.data(), 60); }, {0}},
        {"long data cut in two", 40,
         [](CiSlot_st &r, auto &d, auto &) { Send_T_DataLong(&r, 1, d.data(), 60, false); }, {0, 0}},
        // 3 + 120 bytes in packets of 38: 38, 38, 38, 9 bytes of TPDU.
        {"CA PMT cut in four", 40,
         [](CiSlot_st &r, auto &, auto &c) { Send_T_DataLong(&r, 1, c.data(), 120, true); }, {0, 0, 0, 1}},
        {"CA PMT in one", 768,
         [](CiSlot_st &r, auto &, auto &c) { Send_T_DataLong(&r, 1, c.data(), 120, true); }, {1}},
        {"16-byte slot", 16, [](CiSlot_st &r, auto &, auto &) { Send_T_CREATE(&r, 1); }, {0}},
        {"15-byte slot", 15, [](CiSlot_st &r, auto &, auto &) { Send_T_CREATE(&r, 1); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CiSlot_st &r = Record(c.size);
        std::fill(std::begin(r.au16TxLength), std::end(r.au16TxLength), 0);
        std::fill(std::begin(r.au16TxCaPmt), std::end(r.au16TxCaPmt), 0);
        c.send(r, spdu, pmt);
        ASSERT_EQ(Queued(r), c.marks.size());
        EXPECT_EQ(std::vector<u16>(r.au16TxCaPmt, r.au16TxCaPmt + c.marks.size()), c.marks);
    }
}

// A running module's polls and plain SPDUs earn the 20 ms pause alone; the
// last packet of a CA PMT earns 300 ms before it, once.
TEST_F(CiTest, OnlyACaPmtEarnsTheLongPause)
{
    ASSERT_EQ(BringUp(0), 1u);
    Poll(0, 30);
    ASSERT_NE(CiSlot[0].u32CaSession, 0u);
    const auto count = [](u64 us) { return std::count(Host().sleeps.begin(), Host().sleeps.end(), us); };
    Host().sleeps.clear();
    Send_T_DataLast(&CiSlot[0], 1, nullptr, 0);
    Poll(0, 3);
    EXPECT_GE(count(20000), 1);
    EXPECT_EQ(count(300000), 0);

    std::vector<u8> pmt = {0x9F, 0x80, 0x32, 0x05, 0x03, 0x00, 0x01, 0x01, 0x00, 0x47, 0x47, 0x47, 0x47};
    Host().sleeps.clear();
    ASSERT_EQ(CI_SendCAPMT2CAM(0, pmt.data(), static_cast<u32>(pmt.size())), 0);
    Poll(0, 3);
    ASSERT_EQ(count(300000), 1);
    const auto at = std::find(Host().sleeps.begin(), Host().sleeps.end(), 300000u);
    ASSERT_NE(at + 1, Host().sleeps.end());
    EXPECT_EQ(at[1], 20000u);
}

// The byte dumps never show the text of an MMI answer (answ, 9F 88 08): the
// bytes up to its answer id are shown, each one after it is masked.
TEST_F(CiTest, DumpsMaskTheTextOfAnAnswer)
{
    using B = std::vector<u8>;
    struct Case {
        const char *name;
        B data;
        u32 shown;  // bytes dumped as they are; the rest are masked
    };
    const Case cases[] = {
        {"answ behind a TPDU and SPDU head",
         {0xA0, 0x0E, 0x01, 0x90, 0x02, 0x00, 0x05, 0x9F, 0x88, 0x08, 0x05, 0x01, 0x31, 0x32, 0x33, 0x34}, 12},
        {"answ with a long length field", {0x9F, 0x88, 0x08, 0x82, 0x00, 0x05, 0x01, 0x31, 0x32, 0x33, 0x34}, 7},
        {"answ with its id alone", {0x00, 0x9F, 0x88, 0x08, 0x01, 0x01}, 6},
        {"another MMI object", {0x9F, 0x88, 0x07, 0x05, 0x01, 0x31, 0x32, 0x33, 0x34}, 9},
        {"another tag", {0x9F, 0x80, 0x08, 0x05, 0x01, 0x31, 0x32, 0x33, 0x34}, 9},
        {"no answ", {0x01, 0x02, 0x03}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testlog::Clear();
        CI_DumpBytes("dump slot[%d]: ", "slot[%d] %02X ", 0, c.data.data(), static_cast<u32>(c.data.size()));
        std::vector<std::string> bytes;
        for (const auto &l : testlog::Lines())
            if (l.text.rfind("slot[0] ", 0) == 0) bytes.push_back(l.text.substr(8));
        ASSERT_EQ(bytes.size(), c.data.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", c.data[i]);
            EXPECT_EQ(bytes[i], i < c.shown ? std::string(hex) : std::string("**")) << "byte " << i;
        }
    }
}

TEST_F(CiTest, StatusByteDecides)
{
    CiSlot_st &r = Record();
    const u8 more[4] = {0x80, 0x02, 0x05, 0x80};
    Parse_TPDU(&r, more, 4);
    ASSERT_EQ(Queued(r), 1u);
    EXPECT_EQ(Entry(r, 0), (std::vector<u8>{0x05, 0x00, 0x81, 0x01, 0x05}));
    EXPECT_EQ(r.u8PollDue, 1);
    std::fill(std::begin(r.au16TxLength), std::end(r.au16TxLength), 0);
    r.u8PollDue = 0;
    const u8 none[4] = {0x80, 0x02, 0x01, 0x00};
    Parse_TPDU(&r, none, 4);
    EXPECT_EQ(Queued(r), 0u);
    EXPECT_EQ(r.u8PollDue, 1);
}

TEST_F(CiTest, ReassemblyDeliversWholeSpdu)
{
    CiSlot_st &r = Record();
    // open_session_request for the resource manager, in two link packets.
    const u8 first[] = {0x01, 0x80, 0xA0, 0x07, 0x01, 0x91, 0x04};
    const u8 second[] = {0x01, 0x00, 0x00, 0x01, 0x00, 0x41, 0x80, 0x02, 0x01, 0x00};
    EXPECT_EQ(Parse_CI_T_Packet(&r, first, sizeof(first)), 1u);
    EXPECT_EQ(Queued(r), 0u);
    EXPECT_EQ(Parse_CI_T_Packet(&r, second, sizeof(second)), 0u);
    auto spdus = TakeSpdus(&r);
    ASSERT_GE(spdus.size(), 1u);
    EXPECT_EQ(spdus[0], (std::vector<u8>{0x92, 0x07, 0x00, 0x00, 0x01, 0x00, 0x41, 0x00, 0x01}));

    // Two T_data_more bodies and a T_data_last make one SPDU.
    const u8 chain[] = {0xA1, 0x03, 0x01, 0x91, 0x04, 0xA1, 0x03, 0x01, 0x00, 0x02,
                        0xA0, 0x03, 0x01, 0x00, 0x41};
    Parse_TPDU(&r, chain, sizeof(chain));
    spdus = TakeSpdus(&r);
    ASSERT_EQ(spdus.size(), 2u);  // the response and the application_info enquiry
    EXPECT_EQ(spdus[0], (std::vector<u8>{0x92, 0x07, 0x00, 0x00, 0x02, 0x00, 0x41, 0x00, 0x02}));
}

// T_data_more bodies are gathered up to 4095 bytes: a chain of exactly that
// reaches the session layer, one byte more is dropped, whether the more or the
// last TPDU passes the limit.
TEST_F(CiTest, TpduChainHoldsAtMost4095Bytes)
{
    const auto tpdu = [](u8 tag, u32 from, u32 n) {
        // Body bytes from..from+n of an open_session_request for the
        // resource manager padded with zeros.
        const u8 head[6] = {0x91, 0x04, 0x00, 0x01, 0x00, 0x41};
        std::vector<u8> t = {tag, 0x82, static_cast<u8>((n + 1) >> 8), static_cast<u8>(n + 1), 0x01};
        for (u32 i = from; i < from + n; ++i) t.push_back(i < 6 ? head[i] : 0x00);
        return t;
    };
    struct Case {
        const char *name;
        std::vector<u32> more;  // body sizes of the T_data_more TPDUs
        u32 last;               // body size of the T_data_last
        bool delivered;
    };
    const Case cases[] = {
        {"4095 bytes", {2000, 2000}, 95, true},
        {"4096 bytes, passed by the last", {2000, 2000}, 96, false},
        {"4096 bytes, passed by a more", {2000, 2096}, 0, false},
        {"4095 bytes in more bodies alone", {4095}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CiSlot_st &r = Record();
        std::fill(std::begin(r.au16TxLength), std::end(r.au16TxLength), 0);
        std::memset(static_cast<void *>(r.astSessions), 0, sizeof(r.astSessions));
        testlog::Clear();
        u32 at = 0;
        for (u32 n : c.more) {
            const auto t = tpdu(0xA1, at, n);
            Parse_TPDU(&r, t.data(), static_cast<u32>(t.size()));
            at += n;
        }
        const auto t = tpdu(0xA0, at, c.last);
        Parse_TPDU(&r, t.data(), static_cast<u32>(t.size()));
        std::vector<std::vector<u8>> opened;
        for (auto &spdu : TakeSpdus(&r))
            if (spdu[0] == 0x92) opened.push_back(spdu);
        EXPECT_EQ(opened.size(), c.delivered ? 1u : 0u);
        EXPECT_EQ(Logged("DataMore chain too long, dropped"), !c.delivered);
        EXPECT_EQ(r.s32TpduLength, 0);
    }
}

TEST_F(CiTest, BadLengthsStopDecoding)
{
    CiSlot_st &r = Record();
    struct Case {
        const char *name;
        std::vector<u8> bytes;
    };
    const std::vector<Case> cases = {
        {"0x83 length field", {0xA0, 0x83, 0x00, 0x00, 0x05, 0x01, 0x80, 0x02, 0x01, 0x80}},
        {"L = 0", {0xA0, 0x00, 0x80, 0x02, 0x01, 0x80}},
        {"L overruns", {0xA0, 0x7F, 0x01, 0x91, 0x80, 0x02, 0x01, 0x80}},
        {"length field cut", {0x80, 0x82, 0x00}},
        {"tag alone", {0x80}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        r.u8PollDue = 0;
        Parse_TPDU(&r, c.bytes.data(), static_cast<u32>(c.bytes.size()));
        EXPECT_EQ(Queued(r), 0u);
        EXPECT_EQ(r.u8PollDue, 0);
    }
    EXPECT_TRUE(Logged("Invalid TPDU Length (3)"));
}

TEST_F(CiTest, UnknownTpdusRequestReset)
{
    CiSlot_st &r = Record();
    const u8 unknown[] = {0x01, 0x00, 0x77, 0x01, 0x01};
    for (int i = 0; i < 2; ++i) Parse_CI_T_Packet(&r, unknown, sizeof(unknown));
    EXPECT_EQ(r.u8ResetRequested, 0);
    Parse_CI_T_Packet(&r, unknown, sizeof(unknown));
    EXPECT_EQ(r.u8ResetRequested, 1);
    r.u8ResetRequested = 0;
    r.u8UnknownTpdu = 0;
    const u8 tens[] = {0x01, 0x00, 0x0A, 0x0A, 0x0A, 0x0A};
    Parse_CI_T_Packet(&r, tens, sizeof(tens));
    EXPECT_EQ(r.u8ResetRequested, 1);
}

// Only a buffer that starts with four 0x0A bytes is taken as the module's
// babble at once; a buffer one byte short of that, or with any of the four
// bytes another, counts as one unknown TPDU; the count stops at 255.
TEST_F(CiTest, FourLineFeedsAtTheStartAloneAskForTheReset)
{
    struct Case {
        std::vector<u8> tpdu;
        u8 before, after;
    };
    const Case cases[] = {
        {{0x0A, 0x0A, 0x0A, 0x0A}, 0, 3},       {{0x0A, 0x0A, 0x0A}, 0, 1},
        {{0x0B, 0x0A, 0x0A, 0x0A}, 0, 1},       {{0x0A, 0x0B, 0x0A, 0x0A}, 0, 1},
        {{0x0A, 0x0A, 0x0B, 0x0A}, 0, 1},       {{0x0A, 0x0A, 0x0A, 0x0B}, 0, 1},
        {{0x0A, 0x0A, 0x0A, 0x0A, 0x0A}, 1, 3}, {{0x77, 0x01, 0x01}, 0xFE, 0xFF},
        {{0x77, 0x01, 0x01}, 0xFF, 0xFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tpdu));
        CiSlot_st &r = Record();
        r.u8UnknownTpdu = c.before;
        Parse_TPDU(&r, c.tpdu.data(), static_cast<u32>(c.tpdu.size()));
        EXPECT_EQ(r.u8UnknownTpdu, c.after);
        EXPECT_EQ(Queued(r), 0u);
    }
}

TEST_F(CiTest, OverlongChainsDropped)
{
    CiSlot_st &r = Record();
    std::vector<u8> p(1000, 0x00);
    p[0] = 0x01;
    p[1] = 0x80;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Parse_CI_T_Packet(&r, p.data(), 1000), 1u);
    EXPECT_EQ(r.s32LinkLength, 3992);
    EXPECT_EQ(Parse_CI_T_Packet(&r, p.data(), 1000), 0u);  // would pass 4096
    EXPECT_EQ(r.s32LinkLength, 0);
    // The reassembled length and the whole packet size together: 4096 fits, 4097 not.
    for (int i = 0; i < 4; ++i) Parse_CI_T_Packet(&r, p.data(), 1000);
    EXPECT_EQ(Parse_CI_T_Packet(&r, p.data(), 105), 0u);
    EXPECT_EQ(r.s32LinkLength, 0);
    for (int i = 0; i < 4; ++i) Parse_CI_T_Packet(&r, p.data(), 1000);
    EXPECT_EQ(Parse_CI_T_Packet(&r, p.data(), 104), 1u);
    EXPECT_EQ(r.s32LinkLength, 4094);
    r.s32LinkLength = 0;

    // T_data_more bodies past the 4095-byte buffer drop the chain.
    std::vector<u8> more = {0xA1, 0x82, 0x03, 0xE9, 0x01};
    more.resize(5 + 1000, 0x55);
    for (int i = 0; i < 4; ++i) Parse_TPDU(&r, more.data(), static_cast<u32>(more.size()));
    EXPECT_EQ(r.s32TpduLength, 4000);
    Parse_TPDU(&r, more.data(), static_cast<u32>(more.size()));
    EXPECT_EQ(r.s32TpduLength, 0);
    EXPECT_TRUE(Logged("DataMore chain too long"));
}

struct PollFault {
    const char *name;
    u32 faults;
    size_t camResets;
    size_t statusResets;
    const char *line;
};

TEST_F(CiTest, RunningModuleFaults)
{
    const std::vector<PollFault> cases = {
        {"status 0", SIMCAM_FAULT_STATUS_ZERO, 1, 0, "readback data error 00"},
        {"reserved bits", SIMCAM_FAULT_RESERVED_BITS, 1, 0, "RESERVED BIT CHECK FAILED"},
        {"never free", SIMCAM_FAULT_NEVER_FREE, 0, 1, "CI_REALLYWRITEDATA FAILED"},
        {"unknown tags", SIMCAM_FAULT_UNKNOWN_TAGS, 1, 0, "too many unknown tpdus"},
        {"four 0x0A", SIMCAM_FAULT_0A_BYTES, 1, 0, "too many unknown tpdus"},
        {"endless chain", SIMCAM_FAULT_ENDLESS_CHAIN, 0, 0, "bad status"},
        {"oversized packet", SIMCAM_FAULT_OVERSIZE_LPDU, 0, 0, "ASSERT HERE"},
        {"L = 0", SIMCAM_FAULT_ZERO_LENGTH, 0, 0, "Invalid TPDU Length (0)"},
        {"L overruns", SIMCAM_FAULT_OVERRUN_LENGTH, 0, 0, "Invalid TPDU Length (127)"},
        {"T_data_more past 4095", SIMCAM_FAULT_DATA_MORE_OVERFLOW, 0, 0, "DataMore chain too long"},
    };
    for (const PollFault &c : cases) {
        SCOPED_TRACE(c.name);
        SimCamConfig_st cfg;
        cfg.faults = c.faults;
        SimCam_Configure(0, cfg);
        CI_ResetTransportCounters();
        Host().camResets.clear();
        Host().statusResets.clear();
        testlog::Clear();
        ASSERT_EQ(BringUp(0), 1u);
        // Each fault is met again on every cycle; the first reset is the one counted.
        const int cycles = (c.camResets + c.statusResets) > 0 ? 15 : 3;
        for (int i = 0; i < cycles && Host().camResets.empty() && Host().statusResets.empty(); ++i) Poll(0, 1);
        EXPECT_EQ(Host().camResets.size(), c.camResets);
        EXPECT_EQ(Host().statusResets.size(), c.statusResets);
        EXPECT_TRUE(Logged(c.line));
        EXPECT_TRUE(SimCam_State(0).sessions.empty());
        QXCI_SYSPowerOffModule(0);
    }
}

// A poll of slot 2 or without a handle ends early, as a failed one does.
TEST_F(CiTest, PollsPastTheSecondSlotEndEarly)
{
    ASSERT_EQ(BringUp(0), 1u);
    EXPECT_EQ(CI_CheckSlot(&g_CIMax_CIHandles[0], 0), 1u) << "the last slot number kept";
    EXPECT_EQ(CI_CheckSlot(&g_CIMax_CIHandles[0], 2), 0u);
    EXPECT_EQ(CI_CheckSlot(&g_CIMax_CIHandles[0], 255), 0u);
    EXPECT_EQ(CI_CheckSlot(nullptr, 0), 0u);
}

TEST_F(CiTest, AChainPendingPollLooksAtDAAgain)
{
    // Small packets cut the module's replies into chains, whose last packet
    // is ready only after the host has once found DA clear.
    SimCamConfig_st cfg;
    cfg.bufferProposal = 16;
    cfg.faults = SIMCAM_FAULT_SLOW_CHAIN_END;
    SimCam_Configure(0, cfg);
    ASSERT_EQ(BringUp(0), 1u);
    int pending = 0;
    for (int i = 0; i < 40; ++i) {
        testlog::Clear();
        CI_CheckSlot(&g_CIMax_CIHandles[0], 0);
        if (!Logged("bad status")) continue;
        ++pending;
        EXPECT_EQ(Record().u8ChainPending, 0) << "cycle " << i << ": the chain's end is read in the same poll";
    }
    EXPECT_GT(pending, 0);
    EXPECT_FALSE(SimCam_State(0).sessions.empty()) << "the module came up through chained replies";
}

TEST_F(CiTest, TheSimulatedModuleKeepsOnlyItsNewestRecords)
{
    // Hours of polling must not grow the simulated card: its module keeps the
    // newest packets and journal lines only.
    ASSERT_EQ(BringUp(0), 1u);
    Poll(0, 3 * SIMCAM_KEPT);
    const SimCamState_st st = SimCam_State(0);
    EXPECT_GE(st.hostLpdus.size(), SIMCAM_KEPT);
    EXPECT_LE(st.hostLpdus.size(), 2 * SIMCAM_KEPT);
    EXPECT_GE(st.journal.size(), SIMCAM_KEPT);
    EXPECT_LE(st.journal.size(), 2 * SIMCAM_KEPT);
    EXPECT_FALSE(st.sessions.empty());
}

// A chain the module never finishes: the twentieth bad status restarts a
// failing module, and only then.
TEST_F(CiTest, TwentiethBadStatusRestartsAFailingModule)
{
    SimCamConfig_st cfg;
    cfg.faults = SIMCAM_FAULT_ENDLESS_CHAIN;
    SimCam_Configure(0, cfg);
    ASSERT_EQ(BringUp(0), 1u);
    Host().autoReset = 1;
    Host().descramState = 1;
    auto bad = [] { return testlog::Count("ERROR", "CI", "CI_CheckSlot slot[0] bad status"); };
    for (int i = 0; i < 60 && bad() < 19; ++i) Poll(0, 1);
    ASSERT_EQ(bad(), 19);
    EXPECT_TRUE(Host().statusResets.empty());
    for (int i = 0; i < 60 && bad() < 20; ++i) Poll(0, 1);
    ASSERT_EQ(bad(), 20);
    EXPECT_EQ(Host().statusResets, std::vector<u8>{0});
    EXPECT_EQ(testlog::Count("ERROR", "CI", "CI_CheckSlot slot[0] restart cam"), 1);
    QXCI_SYSPowerOffModule(0);
}

TEST_F(CiTest, ZeroStatusNeedsElevenReads)
{
    SimCamConfig_st cfg;
    cfg.faults = SIMCAM_FAULT_STATUS_ZERO;
    SimCam_Configure(0, cfg);
    ASSERT_EQ(BringUp(0), 1u);
    // The first cycle writes Create_T_C; status 0 follows from then on.
    int cycles = 0;
    while (Host().camResets.empty() && cycles < 30) {
        Poll(0, 1);
        ++cycles;
    }
    EXPECT_EQ(Host().camResets, std::vector<u8>{0});
    // Zero reads: one after the write of the first cycle, one per cycle after it.
    EXPECT_EQ(cycles, 11);
    EXPECT_TRUE(Logged("[CI_CheckSlot] QXCI_ResetCAM CamIndex = 0"));
}

TEST_F(CiTest, MissingStatusLeavesModuleUnpolled)
{
    SimCamConfig_st cfg;
    cfg.faults = SIMCAM_FAULT_NO_T_SB;
    SimCam_Configure(0, cfg);
    ASSERT_EQ(BringUp(0), 1u);
    Poll(0, 10);
    const auto st = SimCam_State(0);
    EXPECT_TRUE(st.connected);
    EXPECT_TRUE(st.sessions.empty());
    EXPECT_EQ(st.hostLpdus.size(), 1u);  // Create_T_C only: no T_SB, no poll
}

TEST_F(CiTest, LengthFieldForms)
{
    u32 len = 0;
    const u8 shortForm[] = {0x7F};
    EXPECT_EQ(CI_DecodeLengthField(shortForm, 1, &len), 1u);
    EXPECT_EQ(len, 127u);
    const u8 one[] = {0x81, 0xC8};
    EXPECT_EQ(CI_DecodeLengthField(one, 2, &len), 2u);
    EXPECT_EQ(len, 200u);
    const u8 two[] = {0x82, 0x01, 0x00};
    EXPECT_EQ(CI_DecodeLengthField(two, 3, &len), 3u);
    EXPECT_EQ(len, 256u);
    EXPECT_EQ(CI_DecodeLengthField(two, 2, &len), 0u);
    EXPECT_EQ(CI_DecodeLengthField(one, 1, &len), 0u);
    const u8 four[] = {0x84, 0x00, 0x01, 0x02, 0x03};
    EXPECT_EQ(CI_DecodeLengthField(four, 5, &len), 5u);
    EXPECT_EQ(CI_DecodeLengthField(four, 4, &len), 0u);
    EXPECT_TRUE(Logged("[CI_DecodeLengthField] Invalid Length field 84"));
}

// Slot 0 connected to a module that never shows FR once the link is up.
class NeverFreeCiTest : public CiTest {
protected:
    void SetUp() override
    {
        CiTest::SetUp();
        SimCamConfig_st cfg;
        cfg.faults = SIMCAM_FAULT_NEVER_FREE;
        SimCam_Configure(0, cfg);
        ASSERT_EQ(BringUp(0), 1u);
        for (int i = 0; i < 5 && !SimCam_State(0).connected; ++i) Poll(0, 1);
        ASSERT_TRUE(SimCam_State(0).connected);
    }
};

// A module that never shows FR is read eleven times, with ten retries of
// 20 ms + 10 ms + 10 ms between them, before the write gives up.
TEST_F(NeverFreeCiTest, NeverFreeModuleGivesUpOnTheEleventhRead)
{
    ASSERT_NE(CiSlot[0].hSlotHandle, nullptr);
    testlog::Clear();
    Host().sleeps.clear();
    const u8 packet[] = {0x01, 0x01, 0xA0, 0x01, 0x01};
    EXPECT_EQ(CI_ReallyWriteData(&CiSlot[0], sizeof(packet), packet), 0u);
    EXPECT_EQ(testlog::Count("ERROR", "CI", "Status not free"), 11);
    EXPECT_EQ(testlog::Count("ERROR", "CI", "not \"free\" - Status Register"), 10);
    std::vector<u64> want;
    for (int i = 0; i < 10; ++i) want.insert(want.end(), {20000, 10000, 10000});
    std::vector<u64> pauses;  // the 1 ms steps of the register accesses left out
    for (u64 us : Host().sleeps)
        if (us >= 10000) pauses.push_back(us);
    EXPECT_EQ(pauses, want);
    QXCI_SYSPowerOffModule(0);
}

// A module that keeps FR clear: the size write reads the status ten times,
// 10 ms apart, then writes the size anyway; a wait for FR reads twenty times.
TEST_F(NeverFreeCiTest, FreeBitWaitsCountTheirReads)
{
    const CIMaxHandle_st *h = &g_CIMax_CIHandles[0];
    Host().sleeps.clear();
    WriteBufferSize(h, 768);
    std::vector<u64> want(10, 10000);
    want.push_back(50000);
    std::vector<u64> pauses;
    for (u64 us : Host().sleeps)
        if (us >= 10000) pauses.push_back(us);
    EXPECT_EQ(pauses, want);
    Host().sleeps.clear();
    EXPECT_EQ(WaitForCIBit(h, CI_STATUS_FR), 0u);
    EXPECT_EQ(std::count(Host().sleeps.begin(), Host().sleeps.end(), 100000u), 20);
    QXCI_SYSPowerOffModule(0);
}

}  // namespace
