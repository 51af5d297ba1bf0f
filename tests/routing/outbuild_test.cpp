#include "routing/outbuild.h"

#include "board/resource.h"
#include "routing/outremove.h"
#include "scan/scanreq.h"
#include "scan/stream_msg.h"
#include "tsmodel/lists_out.h"
#include "sim/sim_fpga_test_api.h"

#include "routing_fixture.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

class ReceiverTest : public routingtest::LiveTest {
protected:
    template <typename T>
    static std::vector<u8> Msg(const std::vector<T> &recs)
    {
        std::vector<u8> m(1 + recs.size() * sizeof(T));
        m[0] = static_cast<u8>(recs.size());
        for (size_t i = 0; i < recs.size(); ++i) std::memcpy(&m[1 + i * sizeof(T)], &recs[i], sizeof(T));
        return m;
    }
    static u32 Send(u32 type, const std::vector<u8> &m)
    {
        return TSP_ConstructOutputTS_CAM(m.data(), type, static_cast<u16>(m.size()));
    }
    static OutputProg_st ProgRec(u16 srcIndex, u16 sid, u16 channel = 1)
    {
        OutputProg_st r{};
        r.u8SourceSlotID = 5;
        r.u16SourceChannelID = 0;
        r.u16ChannelID = channel;
        r.u8OutSlot = 2;
        r.u16ProgramID = srcIndex;
        r.u16SrcServiceID = sid;
        return r;
    }
    static OutputPID_st PIDRec(u8 type, u16 srcIndex, u16 progIndex, u16 channel = 1)
    {
        OutputPID_st r{};
        r.u8SrcSlot = 5;
        r.u16ChannelID = channel;
        r.u8OutSlot = 2;
        r.u8PIDType = type;
        r.u16PIDID = srcIndex;
        r.u16ProgramID = progIndex;
        r.u16SrcPID = static_cast<u16>(0x100 + srcIndex);
        return r;
    }
    static IndexList_st Progs(u16 ts)
    {
        IndexList_st l{};
        EXPECT_EQ(TSP_GetOutTSProgIndexList_CAM(ts, L(), &l), 0u);
        return l;
    }
};

TEST_F(ReceiverTest, MessageImagesHaveTheirFixedSizes)
{
    EXPECT_EQ(Msg(std::vector<OutputProg_st>(2)).size(), 1841u);
    EXPECT_EQ(sizeof(TSPMonitorPID_st), 208u);
    EXPECT_EQ(Msg(std::vector<TSDelRecord>(3)).size(), 25u);
}

TEST_F(ReceiverTest, ProgramsCreateTheirTSAndRepeatsAreRefused)
{
    ASSERT_EQ(Send(260, Msg(std::vector{ProgRec(7, 0x101), ProgRec(7, 0x101), ProgRec(8, 0x102)})), 0u);
    u16 ts = 0;
    TSP_GetOutputTSIndexByTS_CAM(1, &ts);
    ASSERT_NE(ts, TSP_INDEX_NONE);
    EXPECT_EQ(TS(ts).u8Slot, 2);
    EXPECT_EQ(TS(ts).u16TSID, 0);
    EXPECT_EQ(TS(ts).u8PATChangeFlag, 1);
    EXPECT_EQ(Progs(ts).u16IndexListNum, 2);
    EXPECT_EQ(Count("ERROR", "TSP", "sends repeatly"), 1);

    // An ES before its program is skipped; the rest of the message goes on.
    ASSERT_EQ(Send(261, Msg(std::vector{PIDRec(PID_TYPE_ES, 30, 99), PIDRec(PID_TYPE_ES, 31, 7),
                                         PIDRec(PID_TYPE_PCR, 32, 7)})),
              0u);
    EXPECT_EQ(Count("ERROR", "TSP", "ESPID find no Program index"), 1);
    const OutputProg_st &p = Prog(Progs(ts).aru16Index[0]);
    EXPECT_EQ(p.u16ESNumber, 1);
    EXPECT_NE(p.u16PCRIndex, TSP_INDEX_NONE);
    // The same ES again is not linked twice.
    ASSERT_EQ(Send(261, Msg(std::vector{PIDRec(PID_TYPE_ES, 31, 7)})), 0u);
    EXPECT_EQ(Prog(Progs(ts).aru16Index[0]).u16ESNumber, 1);

    // A PMT-type record ends the message; those before stay.
    EXPECT_EQ(Send(261, Msg(std::vector{PIDRec(PID_TYPE_ES, 33, 7), PIDRec(PID_TYPE_PMT, 34, 7)})), 0xC001Fu);
    EXPECT_EQ(Prog(Progs(ts).aru16Index[0]).u16ESNumber, 2);
}

TEST_F(ReceiverTest, FirstEMMCreatesTheTSAndBecomesTheCAMChoice)
{
    ASSERT_EQ(Send(261, Msg(std::vector{PIDRec(PID_TYPE_EMM, 40, 0, 3)})), 0u);
    u16 ts = 0;
    TSP_GetOutputTSIndexByTS_CAM(3, &ts);
    ASSERT_NE(ts, TSP_INDEX_NONE);
    EXPECT_EQ(TS(ts).u16EMMPIDNumber, 1);
    EXPECT_EQ(TS(ts).u16EMMSelectIndex, TS(ts).u16FirstEMMPIDIndex);
    EXPECT_EQ(TS(ts).u8CATChangeFlag, 1);
}

TEST_F(ReceiverTest, DispatcherCodesForOddMessages)
{
    const std::vector<u8> one(1, 0);
    EXPECT_EQ(Send(267, std::vector<u8>(5, 1)), 0u);
    EXPECT_EQ(Send(264, std::vector<u8>(5, 1)), 0xC001Fu);
    EXPECT_EQ(TSP_ConstructOutputTS_CAM(nullptr, 260, 5), 0xC0000u);
    EXPECT_EQ(Send(260, one), 0xC0000u);  // count 0
    std::vector<u8> shortMsg = Msg(std::vector{ProgRec(1, 1)});
    shortMsg.pop_back();
    EXPECT_EQ(Send(260, shortMsg), 0xC0006u);
    EXPECT_EQ(TSP_ConstructOutputTSByMonitorPID_CAM(std::vector<u8>(207).data(), 207), 0xC0006u);
    EXPECT_EQ(Send(275, std::vector<u8>(207)), 0u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_ConstructOutputTSByMonitorPID_CAM return error"), 1);
    // A count that claims more records than the payload holds reads nothing beyond it.
    std::vector<u8> liar = Msg(std::vector{PIDRec(PID_TYPE_EMM, 1, 0)});
    liar[0] = 255;
    EXPECT_EQ(Send(261, liar), 0xC0006u);
}

// A stream message names its source slot in every record: each record up to
// the count must name the sending slot, the first that names another one
// refuses the message; what lies past the count, a message shorter than its
// count says (left to the handler) and a type without records are let through.
TEST_F(ReceiverTest, EveryRecordOfAMessageMustNameItsSendersSlot)
{
    struct Row {
        u32 type;
        size_t size, offset;
    };
    const Row rows[] = {
        {259, sizeof(OutputTS_st), offsetof(OutputTS_st, u8BypassSrcSlot)},
        {260, sizeof(OutputProg_st), offsetof(OutputProg_st, u8SourceSlotID)},
        {269, sizeof(OutputProg_st), offsetof(OutputProg_st, u8SourceSlotID)},
        {270, sizeof(OutputProg_st), offsetof(OutputProg_st, u8SourceSlotID)},
        {261, sizeof(OutputPID_st), offsetof(OutputPID_st, u8SrcSlot)},
        {268, sizeof(OutputPID_st), offsetof(OutputPID_st, u8SrcSlot)},
        {262, sizeof(TSDelRecord), offsetof(TSDelRecord, u8SrcSlot)},
        {263, sizeof(TSDelRecord), offsetof(TSDelRecord, u8SrcSlot)},
        {274, sizeof(TSDelRecord), offsetof(TSDelRecord, u8SrcSlot)},
        {289, sizeof(TSDelRecord), offsetof(TSDelRecord, u8SrcSlot)},
        {288, sizeof(InputDesc_st), offsetof(InputDesc_st, u8SrcSlot)},
    };
    constexpr u8 SENDER = 5;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.type);
        // Three records and a fourth past the count, every one from the sender.
        std::vector<u8> m(1 + 4 * r.size, 0);
        m[0] = 3;
        for (size_t i = 0; i < 4; ++i) m[1 + i * r.size + r.offset] = SENDER;
        const auto check = [&](const std::vector<u8> &b) {
            return TSP_CheckMessageSlot(b.data(), r.type, static_cast<u16>(b.size()), SENDER);
        };
        EXPECT_EQ(check(m), 0u);
        for (size_t at : {size_t{0}, size_t{2}}) {
            std::vector<u8> other = m;
            other[1 + at * r.size + r.offset] = 0;
            EXPECT_EQ(check(other), 0xC0000u) << "record " << at;
        }
        std::vector<u8> past = m;
        past[1 + 3 * r.size + r.offset] = 0;
        EXPECT_EQ(check(past), 0u);
        // The count byte is the one read: a count of 2 leaves the third alone.
        std::vector<u8> two = m;
        two[0] = 2;
        two[1 + 2 * r.size + r.offset] = 0;
        EXPECT_EQ(check(two), 0u);
        std::vector<u8> shortMsg(m.begin(), m.begin() + static_cast<long>(3 * r.size));
        shortMsg[1 + r.offset] = 0;
        EXPECT_EQ(check(shortMsg), 0u);
    }
    // The PID change message holds one record with its source slot.
    TSPMonitorPID_st pm{};
    pm.u8SrcSlot = SENDER;
    std::vector<u8> mon(sizeof(pm));
    std::memcpy(mon.data(), &pm, sizeof(pm));
    EXPECT_EQ(TSP_CheckMessageSlot(mon.data(), 275, static_cast<u16>(mon.size()), SENDER), 0u);
    EXPECT_EQ(TSP_CheckMessageSlot(mon.data(), 275, static_cast<u16>(mon.size()), 6), 0xC0000u);
    EXPECT_EQ(TSP_CheckMessageSlot(mon.data(), 275, static_cast<u16>(mon.size() - 1), 6), 0u);
    // Types without records are not looked into, whatever their bytes say.
    for (u32 type : {264u, 267u, 273u}) {
        std::vector<u8> plain(16, 9);
        plain[0] = 3;
        EXPECT_EQ(TSP_CheckMessageSlot(plain.data(), type, 16, SENDER), 0u) << type;
    }
    EXPECT_EQ(TSP_CheckMessageSlot(nullptr, 260, 16, SENDER), 0u);
}

// Data type 268 gives every valid output PID of the record's source slot,
// channel and PID, on any output channel, the CAM's PID and stream; 269 and
// 270 set and clear the descramble mark of every matching valid program and
// copy its CAM index, marking the SDT of a TS whose program changed CAM.
TEST_F(ReceiverTest, CamMessagesReachEveryMatchingValidRecordAndNoOther)
{
    // PIDs 0 and 1 match on two output channels; 2 matches but is not valid;
    // 3, 4 and 5 differ in slot, source channel and source PID.
    struct P {
        u8 valid, slot;
        u16 srcChannel, srcPID, outChannel;
    };
    const P pids[] = {{1, 5, 0, 0x101, 1}, {1, 5, 0, 0x101, 2}, {0, 5, 0, 0x101, 1},
                      {1, 6, 0, 0x101, 1}, {1, 5, 1, 0x101, 1}, {1, 5, 0, 0x102, 1}};
    for (u16 i = 0; i < 6; ++i) {
        OutputPID_st &o = PID(i);
        o = OutputPID_st{};
        o.u8Valid = pids[i].valid;
        o.u8SrcSlot = pids[i].slot;
        o.u16SrcChannel = pids[i].srcChannel;
        o.u16SrcPID = pids[i].srcPID;
        o.u16ChannelID = pids[i].outChannel;
    }
    OutputPID_st rec = PIDRec(PID_TYPE_ES, 1, 0, 0);
    rec.u16SrcPID = 0x101;
    rec.u16CIPID = 0x777;
    rec.u16CIStreamID = 0x41;
    ASSERT_EQ(Send(268, Msg(std::vector{rec})), 0u);
    for (u16 i = 0; i < 6; ++i) {
        const bool changed = i < 2;
        EXPECT_EQ(PID(i).u16CIPID, changed ? 0x777 : 0) << i;
        EXPECT_EQ(PID(i).u16CIStreamID, changed ? 0x41 : 0) << i;
    }
    // Programs alike: 0 and 1 match (1 already on CAM 1), 2 is not valid,
    // 3 to 5 differ in slot, source channel and service ID.
    const P progs[] = {{1, 5, 0, 0x30, 1}, {1, 5, 0, 0x30, 2}, {0, 5, 0, 0x30, 1},
                       {1, 6, 0, 0x30, 1}, {1, 5, 1, 0x30, 1}, {1, 5, 0, 0x31, 1}};
    for (u16 i = 0; i < 6; ++i) {
        TS(i) = OutputTS_st{};
        TS(i).u8Valid = 1;
        OutputProg_st &o = Prog(i);
        o = OutputProg_st{};
        o.u8Valid = progs[i].valid;
        o.u8SourceSlotID = progs[i].slot;
        o.u16SourceChannelID = progs[i].srcChannel;
        o.u16SrcServiceID = progs[i].srcPID;
        o.u16ChannelID = progs[i].outChannel;
        o.u16TSIndex = i;
        o.u8CAMIndex = i == 1 ? 1 : 0xFF;
    }
    OutputProg_st prog = ProgRec(1, 0x30);
    prog.u8CAMIndex = 1;
    ASSERT_EQ(Send(269, Msg(std::vector{prog})), 0u);
    for (u16 i = 0; i < 6; ++i) {
        const bool changed = i < 2;
        EXPECT_EQ(Prog(i).u8DescrambleFlag, changed ? 1 : 0) << i;
        EXPECT_EQ(Prog(i).u8CAMIndex, changed || i == 1 ? 1 : 0xFF) << i;
        EXPECT_EQ(TS(i).u8SDTChangeFlag, i == 0 ? 1 : 0) << i;
    }
    for (u16 i = 0; i < 6; ++i) Prog(i).u8DescrambleFlag = 1;
    ASSERT_EQ(Send(270, Msg(std::vector{prog})), 0u);
    for (u16 i = 0; i < 6; ++i) EXPECT_EQ(Prog(i).u8DescrambleFlag, i < 2 ? 0 : 1) << i;
}

// Every handler with a count: count 0 is refused as a missing record, one
// record a byte short as a short message.
TEST_F(ReceiverTest, EveryCountedMessageRefusesCountZeroAndAShortRecord)
{
    struct Row {
        u32 type;
        size_t record;
    };
    const Row rows[] = {{259, sizeof(OutputTS_st)},   {260, sizeof(OutputProg_st)}, {261, sizeof(OutputPID_st)},
                        {262, sizeof(TSDelRecord)},   {263, sizeof(TSDelRecord)},   {268, sizeof(OutputPID_st)},
                        {269, sizeof(OutputProg_st)}, {270, sizeof(OutputProg_st)}, {273, sizeof(InputTable_st)},
                        {274, sizeof(TSDelRecord)},   {288, sizeof(InputDesc_st)},  {289, sizeof(TSDelRecord)}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.type);
        std::vector<u8> none(1 + r.record, 0);  // a whole record's bytes, count 0
        EXPECT_EQ(Send(r.type, none), 0xC0000u);
        std::vector<u8> shortOne(r.record, 0);  // count 1, one byte short
        shortOne[0] = 1;
        EXPECT_EQ(Send(r.type, shortOne), 0xC0006u);
    }
}

TEST_F(ReceiverTest, DeleteTSStopsAtItsFirstFailureWhereDeleteProgramGoesOn)
{
    ASSERT_EQ(Send(260, Msg(std::vector{ProgRec(7, 0x101), ProgRec(8, 0x102), ProgRec(9, 0x103)})), 0u);
    u16 ts = 0;
    TSP_GetOutputTSIndexByTS_CAM(1, &ts);
    const u16 first = Progs(ts).aru16Index[0], third = Progs(ts).aru16Index[2];
    // Removing the middle program links the first to the third.
    TSDelRecord gone{5, 0, 0, 1, 99};
    TSDelRecord mid{5, 0, 0, 1, 8};
    ASSERT_EQ(Send(263, Msg(std::vector{gone, mid})), 0u);
    EXPECT_EQ(Prog(first).u16NextIndex, third);
    EXPECT_EQ(TS(ts).u16ProgramNum, 2);

    TSDelRecord badTS{5, 0, 0, 0, 50};  // no output TS on channel 50
    TSDelRecord goodTS{5, 0, 0, 0, 1};
    EXPECT_EQ(Send(262, Msg(std::vector{badTS, goodTS})), 0xC0000u);
    EXPECT_EQ(TS(ts).u16ProgramNum, 2);
}

TEST_F(ReceiverTest, ATSEmptiedByAProgramOnlySourceReleasesWhatItHeld)
{
    Clear();
    // Slot 5 routes whole programs only; slot 6 adds an EMM PID to the same
    // output TS, which also carries a NIT section record.
    Resource_GetHandle(5)->u8PidRoutingSupport = 0;
    ASSERT_EQ(Send(260, Msg(std::vector{ProgRec(7, 0x101)})), 0u);
    OutputPID_st emm = PIDRec(PID_TYPE_EMM, 40, 0);
    emm.u8SrcSlot = 6;
    ASSERT_EQ(Send(261, Msg(std::vector{emm})), 0u);
    u16 ts = 0;
    TSP_GetOutputTSIndexByTS_CAM(1, &ts);
    ASSERT_NE(ts, TSP_INDEX_NONE);
    ASSERT_EQ(TS(ts).u16EMMPIDNumber, 1);
    const u16 emmIndex = TS(ts).u16FirstEMMPIDIndex;
    constexpr u16 kNit = 3;
    InputTable_st &nit = LP().pOutputTable[kNit];
    nit = InputTable_st{};
    nit.u8Valid = 1;
    nit.u16Index = kNit;
    nit.u16TSIndex = ts;
    nit.u8TableType = 2;
    nit.u16NextIndex = TSP_INDEX_NONE;
    TS(ts).u16NITIndex = kNit;

    TSDelRecord last{5, 0, 0, 1, 7};
    ASSERT_EQ(Send(263, Msg(std::vector{last})), 0u);
    EXPECT_EQ(TS(ts).u8Valid, 0) << "the TS goes with its last program";
    EXPECT_EQ(LP().pOutputTable[kNit].u8Valid, 0) << "its NIT section record with it";
    EXPECT_EQ(PID(emmIndex).u8Valid, 0) << "and the EMM PID nothing reaches any more";
    // The EMM comes back into a new TS rather than being taken for a repeat.
    ASSERT_EQ(Send(261, Msg(std::vector{emm})), 0u);
    EXPECT_EQ(Count("ERROR", "TSP", "sends repeatly"), 0);
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0) << "an error line on a path that succeeds";
}

TEST_F(ReceiverTest, RecordsFromTheFirstWithoutAParentAreDumpedInHex)
{
    ASSERT_EQ(Send(260, Msg(std::vector{ProgRec(7, 0x101)})), 0u);
    // An EMM, an ES of a program that has not arrived, then a PCR that finds its program.
    const std::vector<OutputPID_st> recs = {PIDRec(PID_TYPE_EMM, 40, 0), PIDRec(PID_TYPE_ES, 41, 99),
                                            PIDRec(PID_TYPE_PCR, 42, 7)};
    const std::vector<u8> m = Msg(recs);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Send(261, m), 0u);
    const std::string out = testing::internal::GetCapturedStdout();
    // Records 1 and 2: message offsets 372 to 1115, "0x%x  " each, a line
    // break after offsets 380, 400, ... 1100 (37) and one at the end.
    size_t tokens = 0, lines = 0;
    for (size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 1)) ++tokens;
    for (char c : out) lines += c == '\n';
    EXPECT_EQ(tokens, 744u);
    EXPECT_EQ(lines, 38u);
    char first[16];
    std::snprintf(first, sizeof first, "0x%x  ", m[1 + 372]);
    EXPECT_EQ(out.rfind(first, 0), 0u) << "starts with the orphan's first byte";
    // The records around it are handled as ever.
    u16 pcr = TSP_INDEX_NONE;
    TSP_GetOutputPIDIndexByPID_CAM(5, 0, 1, 42, &pcr);
    EXPECT_NE(pcr, TSP_INDEX_NONE);
}

// The counter is read as a flag: 256 records (a u8 counted would read 0
// again) and 255 alike leave it set; a channel beyond the counters sets none.
TEST_F(ReceiverTest, CAMCardMarksTheChannelOfEachRecordChanged)
{
    Card(7, TUNER_TYPE_CAM);
    for (const size_t records : {size_t{1}, size_t{255}, size_t{256}}) {
        SCOPED_TRACE(records);
        for (auto &f : TSInfoModify_flag) f = 0;
        TSDelRecord r{5, 0, 0, 1, 7};
        // At most 255 records a message: the rest in a second one.
        const size_t first = std::min<size_t>(records, 255);
        ASSERT_EQ(Send(263, Msg(std::vector<TSDelRecord>(first, r))), 0u);
        if (records > first) {
            ASSERT_EQ(Send(263, Msg(std::vector<TSDelRecord>(records - first, r))), 0u);
        }
        EXPECT_EQ(TSInfoModify_flag[1].load(), 1);
        for (u32 ch = 0; ch < 8; ++ch) {
            if (ch != 1) {
                EXPECT_EQ(TSInfoModify_flag[ch].load(), 0) << ch;
            }
        }
    }
    for (auto &f : TSInfoModify_flag) f = 0;
    TSDelRecord r{5, 0, 0, 8, 7};  // beyond the counters: none moves
    ASSERT_EQ(Send(263, Msg(std::vector{r})), 0u);
    for (u32 ch = 0; ch < 8; ++ch) {
        EXPECT_EQ(TSInfoModify_flag[ch].load(), 0) << ch;
    }
}

TEST_F(ReceiverTest, PIDDeleteModes)
{
    ASSERT_EQ(Send(260, Msg(std::vector{ProgRec(7, 0x101)})), 0u);
    ASSERT_EQ(Send(261, Msg(std::vector{PIDRec(PID_TYPE_PCR, 20, 7), PIDRec(PID_TYPE_ES, 21, 7)})), 0u);
    u16 pcr = 0, es = 0;
    TSP_GetOutputPIDIndexByPID_CAM(5, 0, 1, 20, &pcr);
    TSP_GetOutputPIDIndexByPID_CAM(5, 0, 1, 21, &es);
    EXPECT_EQ(TSP_DelPIDInfoByInput_CAM(5, 0, 1, 20, 2), 0u);
    EXPECT_EQ(PID(pcr).u8Valid, 1);  // a PCR is never removed
    EXPECT_EQ(PID(pcr).u8FilterFlag, 2);
    EXPECT_EQ(TSP_DelPIDInfoByInput_CAM(5, 0, 1, 21, 1), 0u);
    EXPECT_EQ(PID(es).u8FilterFlag, 1);
    EXPECT_EQ(TSP_DelPIDInfoByInput_CAM(5, 0, 1, 21, 2), 0u);
    EXPECT_EQ(PID(es).u8Valid, 0);
    EXPECT_EQ(TSP_DelPIDInfoByInput_CAM(5, 0, 1, 77, 2), 0xC0017u);
}

// Slot 16, the back board's record, is the last source slot a removal takes;
// 17 is refused before anything is looked up.
TEST_F(ReceiverTest, RemovalsTakeSourceSlot16AndRefuse17)
{
    ASSERT_EQ(Send(260, Msg(std::vector{ProgRec(7, 0x101)})), 0u);
    ASSERT_EQ(Send(261, Msg(std::vector{PIDRec(PID_TYPE_ES, 21, 7)})), 0u);
    struct Row {
        const char *what;
        u32 (*remove)(u8 slot);
        u32 at16;  // nothing of slot 16 there
    };
    const Row rows[] = {
        {"TS", [](u8 slot) { return TSP_DelTSInfoByInput_CAM(slot, 0, 1); }, 0u},
        {"program", [](u8 slot) { return TSP_DelProgramInfoByInput_CAM(slot, 0, 1, 7); }, 0xC0017u},
        {"descriptor", [](u8 slot) { return TSP_DelDescriptorInfoByInput(slot, 0, 1, 7); }, 0xC0017u},
        {"PID", [](u8 slot) { return TSP_DelPIDInfoByInput_CAM(slot, 0, 1, 21, 2); }, 0xC0017u},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.remove(16), r.at16) << r.what;
        EXPECT_EQ(r.remove(17), 0xC0000u) << r.what;
    }
    u16 ts = TSP_INDEX_NONE, es = TSP_INDEX_NONE;
    ASSERT_EQ(TSP_GetOutputTSIndexByTS_CAM(1, &ts), 0u);
    EXPECT_EQ(TS(ts).u16ProgramNum, 1) << "slot 5's program is left";
    TSP_GetOutputPIDIndexByPID_CAM(5, 0, 1, 21, &es);
    ASSERT_NE(es, TSP_INDEX_NONE);
    EXPECT_EQ(PID(es).u8Valid, 1);
}

// A list that cannot be walked any more ends the message: the record that
// would have joined it is not left stored but unlinked.
TEST_F(ReceiverTest, ARecordWhoseListCannotBeWalkedIsNotLeftStored)
{
    ASSERT_EQ(Send(260, Msg(std::vector{ProgRec(7, 0x101)})), 0u);
    ASSERT_EQ(Send(261, Msg(std::vector{PIDRec(PID_TYPE_ES, 31, 7), PIDRec(PID_TYPE_PSECM, 32, 7),
                                         PIDRec(PID_TYPE_EMM, 33, 0), PIDRec(PID_TYPE_OTHER, 34, 0)})),
              0u);
    ASSERT_EQ(Send(261, Msg(std::vector{PIDRec(PID_TYPE_ESECM, 31, 7)})), 0u);
    u16 ts = 0;
    TSP_GetOutputTSIndexByTS_CAM(1, &ts);
    ASSERT_NE(ts, TSP_INDEX_NONE);
    const u16 prog = Progs(ts).aru16Index[0];
    const u16 es = Prog(prog).u16FirstESIndex;
    auto valid = [] {
        u32 n = 0;
        for (u32 i = 0; i < L()->u32OutputPIDNumber.load(); ++i) n += PID(i).u8Valid == 1 ? 1 : 0;
        for (u32 i = 0; i < L()->u32OutputProgramNumber.load(); ++i) n += Prog(i).u8Valid == 1 ? 1 : 0;
        return n;
    };
    struct Case {
        const char *list;
        u8 *head;  // the first entry's type byte, broken for the case
        std::vector<u8> msg;
        u32 type;
        const char *failure;
    };
    const std::vector<Case> cases = {
        {"ES", &PID(es).u8PIDType, Msg(std::vector{PIDRec(PID_TYPE_ES, 41, 7)}), 261, "TSP_GetOutProgPIDListLastIndex return"},
        {"program ECM", &PID(Prog(prog).u16FirstPSECMIndex).u8PIDType, Msg(std::vector{PIDRec(PID_TYPE_PSECM, 42, 7)}),
         261, "TSP_GetOutProgPSECMPIDLastIndex return"},
        {"ES ECM", &PID(PID(es).u16FirstESECMIndex).u8PIDType, Msg(std::vector{PIDRec(PID_TYPE_ESECM, 31, 7)}), 261, "TSP_GetOutESECMPIDLastIndex return"},
        {"EMM", &PID(TS(ts).u16FirstEMMPIDIndex).u8PIDType, Msg(std::vector{PIDRec(PID_TYPE_EMM, 44, 0)}), 261, "TSP_GetOutTSEMMPIDLastIndex return"},
        {"other", &PID(TS(ts).u16FirstOtherPIDIndex).u8PIDType, Msg(std::vector{PIDRec(PID_TYPE_OTHER, 45, 0)}), 261, "TSP_GetOutTSOtherPIDLastIndex return"},
        {"program", &Prog(prog).u8Valid, Msg(std::vector{ProgRec(9, 0x109)}), 260, "TSP_GetOutTSProgLastIndex return"},
    };
    for (const Case &c : cases) {
        const u32 before = valid();
        const u8 kept = *c.head;
        *c.head = 0x5A;
        EXPECT_NE(Send(c.type, c.msg), 0u) << c.list;
        EXPECT_EQ(Count("ERROR", "TSP", c.failure), 1) << c.list;
        *c.head = kept;
        EXPECT_EQ(valid(), before) << c.list;
    }
    // Walkable again, the same records join their lists.
    ASSERT_EQ(Send(261, Msg(std::vector{PIDRec(PID_TYPE_ES, 41, 7), PIDRec(PID_TYPE_EMM, 44, 0)})), 0u);
    EXPECT_EQ(Prog(prog).u16ESNumber, 2);
    EXPECT_EQ(TS(ts).u16EMMPIDNumber, 2);
}

// The model's walks take at most 299 entries: a record that would make its
// list longer is skipped, so the owner stays walkable (by the receiver's
// walks and by those of the conflict, table and SI passes) and can still be
// appended to and removed.
TEST_F(ReceiverTest, ARecordBeyondTheLongestWalkableListIsSkipped)
{
    constexpr u16 kMost = 299;
    // Records spread over messages of up to `per`; the message that brings
    // the list to 299 is taken (0), the last record, one too many, goes
    // alone with one that fits on another channel: that message is refused
    // (0xC0000) though the other record was placed.
    auto sendAll = [&](u32 type, const auto &recs, size_t per, const auto &fits) {
        using Rec = typename std::decay_t<decltype(recs)>::value_type;
        const size_t most = recs.size() - 1;
        for (size_t at = 0; at < most; at += per) {
            const std::vector<Rec> part(recs.begin() + static_cast<long>(at),
                                        recs.begin() + static_cast<long>(std::min(most, at + per)));
            ASSERT_EQ(Send(type, Msg(part)), 0u) << at;
        }
        ASSERT_EQ(Send(type, Msg(std::vector<Rec>{fits, recs.back()})), TSP_OUT_ERR_PARAM);
    };
    using Walk = u32 (*)(u16, TSParam_st *, IndexList_st *);
    auto walks = [](Walk a, Walk b, u16 owner, u16 expected) {
        IndexList_st l{};
        EXPECT_EQ(a(owner, L(), &l), 0u);
        EXPECT_EQ(l.u16IndexListNum, expected);
        l = IndexList_st{};
        EXPECT_EQ(b(owner, L(), &l), 0u);
        EXPECT_EQ(l.u16IndexListNum, expected);
    };
    ASSERT_EQ(Send(260, Msg(std::vector{ProgRec(7, 0x101)})), 0u);
    ASSERT_EQ(Send(261, Msg(std::vector{PIDRec(PID_TYPE_ES, 1, 7)})), 0u);
    u16 ts = TSP_INDEX_NONE, prog = TSP_INDEX_NONE, es = TSP_INDEX_NONE;
    TSP_GetOutputTSIndexByTS_CAM(1, &ts);
    TSP_GetOutputProgramIndexByPID_CAM(5, 0, 1, 7, &prog);
    TSP_GetOutputPIDIndexByPID_CAM(5, 0, 1, 1, &es);
    ASSERT_NE(ts, TSP_INDEX_NONE);
    ASSERT_NE(prog, TSP_INDEX_NONE);
    ASSERT_NE(es, TSP_INDEX_NONE);

    struct Case {
        const char *list;
        u8 type;
        Walk receiver, model;
        u16 owner;
        u16 firstKey;  // keys firstKey .. firstKey + 299 (the last one too many)
    };
    const std::vector<Case> cases = {
        {"ES", PID_TYPE_ES, TSP_GetOutProgESPIDIndexList_CAM, TSP_GetOutProgESPIDIndexList, prog, 2},
        {"PS_ECM", PID_TYPE_PSECM, TSP_GetOutProgPSECMPIDIndexList_CAM, TSP_GetOutProgPSECMPIDIndexList, prog, 1000},
        {"ES_ECM", PID_TYPE_ESECM, TSP_GetOutESECMPIDIndexList_CAM, TSP_GetOutPIDESECMPIDIndexList, es, 2000},
        {"EMM", PID_TYPE_EMM, TSP_GetOutTSEMMPIDIndexList_CAM, TSP_GetOutTSEMMPIDIndexList, ts, 3000},
        {"other PID", PID_TYPE_OTHER, TSP_GetOutTSOtherPIDIndexList_CAM, TSP_GetOutTSOtherPIDIndexList, ts, 4000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        const u16 have = c.type == PID_TYPE_ES ? 1 : 0;  // the ES the ES-level ECMs hang under
        std::vector<OutputPID_st> recs;
        for (u16 k = have; k <= kMost; ++k) {
            OutputPID_st r = PIDRec(c.type, static_cast<u16>(c.firstKey + k), 7);
            if (c.type == PID_TYPE_ESECM) {
                r.u16FirstESECMIndex = r.u16PIDID;  // the ECM's own key
                r.u16PIDID = 1;                     // its ES
            }
            recs.push_back(r);
        }
        Clear();
        // An EMM of channel 2, which has a list of its own.
        sendAll(261, recs, 150, PIDRec(PID_TYPE_EMM, static_cast<u16>(c.firstKey + 500), 7, 2));
        u16 placed = TSP_INDEX_NONE;
        TSP_GetOutputPIDIndexByPID_CAM(5, 0, 2, static_cast<u16>(c.firstKey + 500), &placed);
        EXPECT_NE(placed, TSP_INDEX_NONE) << "the record that fits is placed";
        walks(c.receiver, c.model, c.owner, kMost);
        EXPECT_EQ(Count("ERROR", "TSP", "holds 299 entries already"), 1);
        u16 extra = TSP_INDEX_NONE;
        TSP_GetOutputPIDIndexByPID_CAM(5, 0, 1, static_cast<u16>(c.firstKey + kMost), &extra);
        EXPECT_EQ(extra, TSP_INDEX_NONE) << "the skipped record is not stored";
    }

    // 299 programs on the channel, one more skipped.
    std::vector<OutputProg_st> progs;
    for (u16 k = 8; k <= 8 + kMost - 1; ++k) progs.push_back(ProgRec(k, static_cast<u16>(0x200 + k)));
    Clear();
    sendAll(260, progs, 60, ProgRec(900, 0x1900, 2));
    walks(TSP_GetOutTSProgIndexList_CAM, TSP_GetOutTSProgIndexList, ts, kMost);
    EXPECT_EQ(Count("ERROR", "TSP", "holds 299 entries already"), 1);
    u16 extra = TSP_INDEX_NONE;
    TSP_GetOutputProgramIndexByPID_CAM(5, 0, 1, static_cast<u16>(8 + kMost - 1), &extra);
    EXPECT_EQ(extra, TSP_INDEX_NONE) << "the skipped program is not stored";

    // A program-info descriptor for each: the TS's descriptor list, one per
    // program, stays walkable with them.
    std::vector<InputDesc_st> descs;
    for (u32 k = 0; k < kMost; ++k) {
        InputDesc_st d{};
        d.u8SrcSlot = 5;
        d.u16Channel = 1;
        d.u16ProgIndex = static_cast<u16>(7 + k);
        d.u32DescLength = 2;
        descs.push_back(d);
    }
    for (size_t at = 0; at < descs.size(); at += 50)
        ASSERT_EQ(Send(288, Msg(std::vector<InputDesc_st>(descs.begin() + static_cast<long>(at),
                                                          descs.begin() + static_cast<long>(std::min(descs.size(), at + 50))))),
                  0u);
    walks(TSP_GetOutTSDescIndexList_CAM, TSP_GetOutTSDescIndexList, ts, kMost);

    // Everything still goes with its source: nothing valid is left.
    ASSERT_EQ(Send(262, Msg(std::vector{TSDelRecord{5, 0, 0, 0, 1}, TSDelRecord{5, 0, 0, 0, 2}})), 0u);
    u32 left = 0;
    for (u32 i = 0; i < L()->u32OutputPIDNumber.load(); ++i) left += PID(i).u8Valid == 1 ? 1 : 0;
    for (u32 i = 0; i < L()->u32OutputProgramNumber.load(); ++i) left += Prog(i).u8Valid == 1 ? 1 : 0;
    for (u32 i = 0; i < L()->u32OutputDescriptorNumber.load(); ++i) left += Desc(i).u8Valid == 1 ? 1 : 0;
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(TS(ts).u8Valid, 0);
}

// The routed program leaves (its source withdraws it) and the output TS
// record goes with it; what the operator set for the channel (TS ids, the
// tables it carries, its NIT) comes back with the next program routed
// there, whichever message builds the record, and stays with its channel.
TEST_F(ReceiverTest, AChannelsSettingsOutliveItsTSRecord)
{
    struct Case {
        const char *builder;
        u32 type;
        std::vector<u8> msg;
    };
    const std::vector<Case> cases = {
        {"program", 260, Msg(std::vector{ProgRec(8, 0x102)})},
        {"EMM", 261, Msg(std::vector{PIDRec(PID_TYPE_EMM, 40, 0)})},
        {"other PID", 261, Msg(std::vector{PIDRec(PID_TYPE_OTHER, 41, 0)})},
    };
    const u8 nit[] = {0x40, 0xF0, 0x0D, 0x00, 0x01, 0xC3, 0x00, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0x11, 0x22, 0x33, 0x44};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.builder);
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        ASSERT_EQ(Send(260, Msg(std::vector{ProgRec(7, 0x101)})), 0u);
        u16 ts = TSP_INDEX_NONE;
        TSP_GetOutputTSIndexByTS_CAM(1, &ts);
        ASSERT_NE(ts, TSP_INDEX_NONE);
        // The operator's settings: ids, NIT and TOT on, no ATSC tables, a NIT.
        OutputTS_st &set = TS(ts);
        set.u16TSID = 0x1234;
        set.u16OrgNetworkID = 0x2001;
        set.u8NITGenerate = set.u8TOTGenerate = 1;
        set.u8MGTGenerate = set.u8VCTGenerate = set.u8STTGenerate = 0;
        InputTable_st &table = LP().pOutputTable[3];
        table = InputTable_st{};
        table.u8Valid = 1;
        table.u16Index = 3;
        table.u16NextIndex = TSP_INDEX_NONE;
        table.u16TSIndex = ts;
        std::memcpy(table.aru8Section, nit, sizeof nit);
        set.u16NITIndex = 3;

        ASSERT_EQ(Send(263, Msg(std::vector{TSDelRecord{5, 0, 0, 1, 7}})), 0u);
        EXPECT_EQ(TS(ts).u8Valid, 0) << "the record goes with its last program";
        EXPECT_EQ(LP().pOutputTable[3].u8Valid, 0) << "and its tables";

        ASSERT_EQ(Send(c.type, c.msg), 0u);
        u16 again = TSP_INDEX_NONE;
        TSP_GetOutputTSIndexByTS_CAM(1, &again);
        ASSERT_NE(again, TSP_INDEX_NONE);
        const OutputTS_st &back = TS(again);
        EXPECT_EQ(back.u16TSID, 0x1234);
        EXPECT_EQ(back.u16OrgNetworkID, 0x2001);
        EXPECT_EQ(back.u8NITGenerate, 1);
        EXPECT_EQ(back.u8TOTGenerate, 1);
        EXPECT_EQ(back.u8MGTGenerate + back.u8VCTGenerate + back.u8STTGenerate, 0);
        EXPECT_EQ(back.u8PATGenerate + back.u8SDTGenerate + back.u8TDTGenerate, 3);
        ASSERT_LT(back.u16NITIndex, LP().u32OutputTableNumber.load());
        const InputTable_st &n = LP().pOutputTable[back.u16NITIndex];
        EXPECT_EQ(n.u8Valid, 1);
        EXPECT_EQ(n.u16TSIndex, again);
        EXPECT_EQ(n.u16NextIndex, TSP_INDEX_NONE);
        EXPECT_EQ(std::vector<u8>(n.aru8Section, n.aru8Section + sizeof nit), std::vector<u8>(nit, nit + sizeof nit));

        // Another channel's first record starts from the defaults.
        ASSERT_EQ(Send(260, Msg(std::vector{ProgRec(9, 0x103, 2)})), 0u);
        u16 other = TSP_INDEX_NONE;
        TSP_GetOutputTSIndexByTS_CAM(2, &other);
        ASSERT_NE(other, TSP_INDEX_NONE);
        EXPECT_EQ(TS(other).u16TSID, 0);
        EXPECT_EQ(TS(other).u8NITGenerate, 0);
        EXPECT_EQ(TS(other).u16NITIndex, TSP_INDEX_NONE);
        EXPECT_EQ(TS(other).u8MGTGenerate, 1);
    }

    // A whole TS routed there brings its own ids.
    ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
    ASSERT_EQ(Send(260, Msg(std::vector{ProgRec(7, 0x101)})), 0u);
    u16 ts = TSP_INDEX_NONE;
    TSP_GetOutputTSIndexByTS_CAM(1, &ts);
    ASSERT_NE(ts, TSP_INDEX_NONE);
    TS(ts).u16TSID = 0x1234;
    ASSERT_EQ(Send(263, Msg(std::vector{TSDelRecord{5, 0, 0, 1, 7}})), 0u);
    OutputTS_st whole{};
    whole.u16Channel = 1;
    whole.u8Slot = 2;
    whole.u16TSID = 0x4444;
    ASSERT_EQ(Send(259, Msg(std::vector{whole})), 0u);
    TSP_GetOutputTSIndexByTS_CAM(1, &ts);
    ASSERT_NE(ts, TSP_INDEX_NONE);
    EXPECT_EQ(TS(ts).u16TSID, 0x4444);
}

TEST_F(ReceiverTest, EmptySlotClearingStillRunsItsFollowUps)
{
    EXPECT_EQ(ClearOneSlotInfoFromInput_CAM(17), 0xC0000u);
    ClearOneSlotInfoFromInput_CAM(4);
    EXPECT_EQ(Count("INFO", "TSP", "u8Slot 4 clear infomation"), 1);
    // The mux process of the CAM path rewrote its tables.
    EXPECT_GE(SimFpgaTable_CommitCount(SIM_TABLE_CI), 1u);
}

// Every record of data types 259 to 263, 268 to 270, 274 and 289 marks its
// output channel changed; 275 and 288 mark nothing.
TEST_F(ReceiverTest, CAMCardCountsEachCountedDataTypeOnce)
{
    Card(7, TUNER_TYPE_CAM);
    for (auto &f : TSInfoModify_flag) f = 0;
    OutputTS_st ts{};
    ts.u16Channel = 2;
    ts.u8Slot = 2;
    TSPMonitorPID_st monitor{};
    monitor.u16OutChannel = 2;
    monitor.u8SrcSlot = 5;
    InputDesc_st desc{};
    desc.u16Channel = 2;
    desc.u8SrcSlot = 5;
    struct Case {
        u32 type;
        std::vector<u8> msg;
        int counted;
    };
    const std::vector<Case> cases = {
        {259, Msg(std::vector{ts}), 1},
        {260, Msg(std::vector{ProgRec(7, 0x101, 2)}), 1},
        {261, Msg(std::vector{PIDRec(PID_TYPE_ES, 31, 7, 2)}), 1},
        {268, Msg(std::vector{PIDRec(PID_TYPE_ES, 31, 7, 2)}), 1},
        {269, Msg(std::vector{ProgRec(7, 0x101, 2)}), 1},
        {270, Msg(std::vector{ProgRec(7, 0x101, 2)}), 1},
        {288, Msg(std::vector{desc}), 0},
        {289, Msg(std::vector{TSDelRecord{5, 0, 0, 2, 7}}), 1},
        {274, Msg(std::vector{TSDelRecord{5, 0, 0, 2, 31}}), 1},
        {263, Msg(std::vector{TSDelRecord{5, 0, 0, 2, 7}}), 1},  // its last program: the TS goes too
        {260, Msg(std::vector{ProgRec(8, 0x102, 2)}), 1},
        {262, Msg(std::vector{TSDelRecord{5, 0, 0, 0, 2}}), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        TSInfoModify_flag[2] = 0;
        Send(c.type, c.msg);
        EXPECT_EQ(TSInfoModify_flag[2].load(), c.counted);
    }
    TSInfoModify_flag[2] = 0;
    const int before = 0;
    std::vector<u8> m(sizeof(monitor));
    std::memcpy(m.data(), &monitor, sizeof(monitor));
    Send(275, m);
    EXPECT_EQ(TSInfoModify_flag[2].load(), before) << "275";
    for (u32 ch = 0; ch < 8; ++ch) {
        if (ch == 2) continue;
        EXPECT_EQ(TSInfoModify_flag[ch].load(), 0) << ch;
    }
    // Card types other than the CAM card count nothing.
    Card(0);
    for (auto &f : TSInfoModify_flag) f = 0;
    Send(260, Msg(std::vector{ProgRec(8, 0x102, 3)}));
    EXPECT_EQ(TSInfoModify_flag[3].load(), 0);
}

// A PMT change of the whole 208 bytes is taken; a program info loop of up to
// 188 bytes is copied, a longer one only has its length kept.
TEST_F(ReceiverTest, PMTChangeTakesInfoLoopsOfUpTo188Bytes)
{
    ASSERT_EQ(Send(260, Msg(std::vector{ProgRec(7, 0x101, 2)})), 0u);
    u16 prog = TSP_INDEX_NONE;
    ASSERT_EQ(TSP_GetOutputProgramIndexByPID_CAM(5, 0, 2, 7, &prog), 0u);
    ASSERT_NE(prog, TSP_INDEX_NONE);
    struct Case {
        u16 length;
        u8 fill;
        u8 kept;  // the first program info byte afterwards
        int longLines;
    };
    for (const Case c : {Case{188, 0xA1, 0xA1, 0}, Case{189, 0xB2, 0xA1, 1}}) {
        Clear();
        TSPMonitorPID_st m{};
        m.u8PIDType = 1;
        m.u16NewPID = 0x150;
        m.u8SrcSlot = 5;
        m.u16OutChannel = 2;
        m.u16SrcIndex = 7;
        std::memset(m.aru8Info, c.fill, sizeof(m.aru8Info));
        m.u16InfoLength = c.length;
        std::vector<u8> bytes(208);
        std::memcpy(bytes.data(), &m, bytes.size());
        EXPECT_EQ(TSP_ConstructOutputTSByMonitorPID_CAM(bytes.data(), 208), 0u) << c.length;
        const OutputProg_st &p = Prog(prog);
        EXPECT_EQ(p.u16PMTPID, 0x150) << c.length;
        EXPECT_EQ(p.u16ProgramInfoLength, c.length);
        EXPECT_EQ(p.aru8ProgramInfo[0], c.kept) << c.length;
        EXPECT_EQ(p.aru8ProgramInfo[187], c.kept) << c.length;
        EXPECT_EQ(Count("INFO", "TSP", "ProgramInfo Length bigger than 188 Bytes"), c.longLines) << c.length;
        // The same change through the dispatcher succeeds without an error line.
        EXPECT_EQ(Send(275, bytes), 0u);
        EXPECT_EQ(Count("ERROR", "TSP", "TSP_ConstructOutputTSByMonitorPID_CAM return error"), 0);
    }
}

// A PID's PMT change: the new PID and stream type for every type; only an
// ES takes the info loop, only a PCR moves its program's PCR PID, only an ECM
// takes the CA system ID.
TEST_F(ReceiverTest, PidChangeTakesWhatItsTypeCarries)
{
    ASSERT_EQ(Send(260, Msg(std::vector{ProgRec(7, 0x101, 2)})), 0u);
    ASSERT_EQ(Send(261, Msg(std::vector{PIDRec(PID_TYPE_PCR, 30, 7, 2), PIDRec(PID_TYPE_ES, 31, 7, 2),
                                        PIDRec(PID_TYPE_PSECM, 32, 7, 2)})),
              0u);
    u16 prog = TSP_INDEX_NONE;
    ASSERT_EQ(TSP_GetOutputProgramIndexByPID_CAM(5, 0, 2, 7, &prog), 0u);
    ASSERT_NE(prog, TSP_INDEX_NONE);
    struct Case {
        u8 type;
        u16 srcIndex, newPID;
        bool info, pcr, casid;
    };
    for (const Case c : {Case{PID_TYPE_PCR, 30, 0x230, false, true, false},
                         Case{PID_TYPE_ES, 31, 0x231, true, false, false},
                         Case{PID_TYPE_PSECM, 32, 0x232, false, false, true}}) {
        SCOPED_TRACE(int{c.type});
        u16 pid = TSP_INDEX_NONE;
        ASSERT_EQ(TSP_GetOutputPIDIndexByPID_CAM(5, 0, 2, c.srcIndex, &pid), 0u);
        ASSERT_NE(pid, TSP_INDEX_NONE);
        Prog(prog).u8PMTChangeFlag = 0;
        const u16 pcrBefore = Prog(prog).u16PCRPID;
        TSPMonitorPID_st m{};
        m.u8PIDType = c.type;
        m.u8StreamType = 0x1B;
        m.u16NewPID = c.newPID;
        m.u8SrcSlot = 5;
        m.u16OutChannel = 2;
        m.u16SrcIndex = c.srcIndex;
        m.u16CASID = 0x0B00;
        m.aru8Info[0] = 0x52;
        m.aru8Info[1] = 1;
        m.aru8Info[2] = 0x77;
        m.u16InfoLength = 3;
        std::vector<u8> bytes(sizeof m);
        std::memcpy(bytes.data(), &m, sizeof m);
        ASSERT_EQ(Send(275, bytes), 0u);
        const OutputPID_st &r = PID(pid);
        EXPECT_EQ(r.u16SrcPID, c.newPID);
        EXPECT_EQ(r.u16PID, c.newPID);
        EXPECT_EQ(r.u8StreamType, 0x1B);
        EXPECT_EQ(r.u16ESInfoLength, c.info ? 3 : 0);
        EXPECT_EQ(r.aru8ESInfo[2], c.info ? 0x77 : 0);
        EXPECT_EQ(r.u16CASID, c.casid ? 0x0B00 : 0);
        EXPECT_EQ(Prog(prog).u16PCRPID, c.pcr ? c.newPID : pcrBefore);
        EXPECT_EQ(Prog(prog).u8PMTChangeFlag, 1);
    }
}

// An ES removed by its source key takes every ES-level ECM under it, none to
// three, and leaves the program's other ES linked.
TEST_F(ReceiverTest, AnESGoesWithEachOfItsESLevelECMs)
{
    Clear();
    for (u16 n = 0; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        LiveProgs(0, {0});
        LivePIDs({10, 11}, PID_TYPE_ES, 0, 0);
        Prog(0).u16FirstESIndex = 10;
        Prog(0).u16ESNumber = 2;
        PID(10).u16PID = 0x210;
        std::vector<u16> ecms;
        for (u16 k = 0; k < n; ++k) ecms.push_back(static_cast<u16>(20 + k));
        LivePIDs(ecms, PID_TYPE_ESECM, 0, 0, 10);
        PID(10).u16FirstESECMIndex = n == 0 ? TSP_INDEX_NONE : 20;
        PID(10).u16ESECMPIDNumber = n;
        Clear();
        ASSERT_EQ(TSP_DelOneOutputESPID_CAM(10, L()), 0u);
        IndexList_st es{};
        ASSERT_EQ(TSP_GetOutProgESPIDIndexList_CAM(0, L(), &es), 0u);
        EXPECT_EQ(std::vector<u16>(es.aru16Index, es.aru16Index + es.u16IndexListNum), std::vector<u16>{11});
        EXPECT_EQ(Prog(0).u16FirstESIndex, 11);
        EXPECT_EQ(Prog(0).u16ESNumber, 1);
        EXPECT_EQ(Prog(0).u8PMTChangeFlag, 1);
        EXPECT_EQ(PID(10).u8Valid, 0);
        EXPECT_EQ(PID(10).u32Index, 0xFFFFu);
        for (u16 e : ecms) EXPECT_EQ(PID(e).u8Valid, 0) << e;
        EXPECT_EQ(PID(11).u8Valid, 1);
        EXPECT_EQ(Count("INFO", "TSP", "ES PID Index[10] Pid [528] has been deleted"), 1);
        EXPECT_EQ(Count("ERROR", "TSP", "TSP_DelOutputPID Error"), 0);
    }
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0) << "an error line on a path that succeeds";
}

// TS-level PID lists of an output TS: three records chained at 0, 1 and 2 on
// output channel 3, from source slot 5; channel 1 sends index 1, channel 0 the others.
class TSPIDRemoveTest : public routingtest::LiveTest {
protected:
    static void Chain(bool emm)
    {
        OutputTS_st &t = TS(0);
        t.u8Valid = 1;
        t.u16Channel = 3;
        t.u16FirstProgIndex = t.u16NITIndex = TSP_INDEX_NONE;
        t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
        (emm ? t.u16FirstEMMPIDIndex : t.u16FirstOtherPIDIndex) = 0;
        (emm ? t.u16EMMPIDNumber : t.u16OtherPIDNum) = 3;
        t.u16EMMSelectIndex = 1;
        for (u16 i = 0; i < 3; ++i) {
            OutputPID_st &r = PID(i);
            r = OutputPID_st{};
            r.u8Valid = 1;
            r.u8SrcSlot = 5;
            r.u16SrcChannel = i == 1 ? 1 : 0;
            r.u16ChannelID = 3;
            r.u32Index = i;
            r.u32NextIndex = i < 2 ? i + 1u : 0xFFFFFFFFu;
            r.u8PIDType = emm ? PID_TYPE_EMM : PID_TYPE_OTHER;
            r.u16SrcPID = r.u16PID = static_cast<u16>(0x300 + i);
        }
    }
    static std::vector<u16> List(bool emm)
    {
        IndexList_st l{};
        EXPECT_EQ((emm ? TSP_GetOutTSEMMPIDIndexList_CAM : TSP_GetOutTSOtherPIDIndexList_CAM)(0, L(), &l), 0u);
        return {l.aru16Index, l.aru16Index + l.u16IndexListNum};
    }
};

TEST_F(TSPIDRemoveTest, OneRemovedPidLeavesTheRestOfItsListLinked)
{
    struct Case {
        const char *name;
        u32 board;
        bool emm;
        u16 selectAfter;  // the CAM's EMM choice after index 1 went
    };
    const Case cases[] = {
        {"other PID", 0, false, 1},
        {"EMM, DVB-C card", 0, true, 1},
        {"EMM, card type 9", 7, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Card(c.board, 9);
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        Chain(c.emm);
        auto del = c.emm ? TSP_DelOneOutputEMMPID_CAM : TSP_DelOneOutputOtherPID_CAM;
        // The last one goes: its predecessor ends the list.
        ASSERT_EQ(del(0, 2, L()), 0u);
        EXPECT_EQ(List(c.emm), (std::vector<u16>{0, 1}));
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        Chain(c.emm);
        ASSERT_EQ(del(0, 1, L()), 0u);
        EXPECT_EQ(List(c.emm), (std::vector<u16>{0, 2}));
        EXPECT_EQ(c.emm ? TS(0).u16EMMPIDNumber : TS(0).u16OtherPIDNum, 2);
        EXPECT_EQ(PID(1).u32Index, 0xFFFFu);
        EXPECT_EQ(PID(1).u8Valid, 0);
        EXPECT_EQ(TS(0).u8CATChangeFlag, c.emm ? 1 : 0);
        EXPECT_EQ(TS(0).u16EMMSelectIndex, c.selectAfter);
        ASSERT_EQ(del(0, 0, L()), 0u);
        EXPECT_EQ(List(c.emm), (std::vector<u16>{2}));
        // Neither a PID gone from the middle nor index 0, gone from the head,
        // is found any more: the list holds one entry now.
        for (u16 gone : {u16{1}, u16{0}}) {
            EXPECT_EQ(del(0, gone, L()), 0xC0002u) << gone;
            EXPECT_EQ(List(c.emm), (std::vector<u16>{2}));
            EXPECT_EQ(c.emm ? TS(0).u16EMMPIDNumber : TS(0).u16OtherPIDNum, 1);
        }
    }
}

// A list of the TS that cannot be walked (a removed record still chained)
// ends the removal by source with the walk's code, the TS left as it is.
TEST_F(TSPIDRemoveTest, ABrokenListEndsTheRemovalBySourceWithItsCode)
{
    for (bool emm : {false, true}) {
        SCOPED_TRACE(emm ? "EMM" : "other");
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        Chain(emm);
        PID(2).u32Index = 0xFFFF;
        EXPECT_EQ(TSP_DelTSInfoByInput_CAM(5, 1, 3), 0xC0008u);
        EXPECT_EQ(emm ? TS(0).u16EMMPIDNumber : TS(0).u16OtherPIDNum, 3);
        EXPECT_EQ(TS(0).u8Valid, 1);
        EXPECT_EQ(PID(1).u8Valid, 1);
    }
}

// A descriptor record that names the TS but is not on its chain has no
// predecessor to find and is not unlinked; the one on the chain is.
TEST_F(TSPIDRemoveTest, ADescriptorOffItsTSChainIsRefused)
{
    ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
    ASSERT_GE(L()->u32OutputDescriptorNumber.load(), 2u);
    OutputTS_st &t = TS(0);
    t.u8Valid = 1;
    t.u16FirstDescIndex = 1;
    t.u16DescriptorNum = 1;
    for (u16 i = 0; i < 2; ++i) {
        InputDesc_st &d = Desc(i);
        d = InputDesc_st{};
        d.u8Valid = 1;
        d.u16TSIndex = 0;
        d.u16ProgIndex = 0;
        d.u16NextIndex = TSP_INDEX_NONE;
    }
    u16 prev = 7;
    EXPECT_EQ(TSP_GetPrevOutputDescIndex_CAM(0, L(), &prev), u32{TSP_ERR_ABNORMAL});
    EXPECT_EQ(prev, 7);
    EXPECT_EQ(TSP_DelOutputDescriptor_CAM(0, L()), u32{TSP_ERR_ABNORMAL});
    EXPECT_EQ(TS(0).u16FirstDescIndex, 1);
    EXPECT_EQ(TS(0).u16DescriptorNum, 1);
    EXPECT_EQ(Desc(1).u8Valid, 1);
    EXPECT_EQ(TSP_GetPrevOutputDescIndex_CAM(1, L(), &prev), 0u);
    EXPECT_EQ(prev, TSP_INDEX_NONE);
    ASSERT_EQ(TSP_DelOutputDescriptor_CAM(1, L()), 0u);
    EXPECT_EQ(TS(0).u16FirstDescIndex, TSP_INDEX_NONE);
    EXPECT_EQ(TS(0).u16DescriptorNum, 0);
}

// Removing one source's members from the lists keeps the head when the first
// member stays.
TEST_F(TSPIDRemoveTest, ASourcesMiddleMembersGoAndTheHeadStays)
{
    Clear();
    for (bool emm : {false, true}) {
        SCOPED_TRACE(emm ? "EMM" : "other");
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        Chain(emm);
        ASSERT_EQ(TSP_DelTSInfoByInput_CAM(5, 1, 3), 0u);
        EXPECT_EQ(List(emm), (std::vector<u16>{0, 2}));
        EXPECT_EQ(emm ? TS(0).u16EMMPIDNumber : TS(0).u16OtherPIDNum, 2);
        EXPECT_EQ(TS(0).u8Valid, 1);
    }
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0) << "an error line on a path that succeeds";
}

}  // namespace
