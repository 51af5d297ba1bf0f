// TDT and TOT on PID 0x0014 read back through the SI insertion recorder, the
// user TOT of the edit store, and the text forms of the TOT's fields.
#include "si/sitime.h"

#include "core/tools.h"
#include "outmodel_fixture.h"
#include "tsmodel/outstore.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

using sitest::Bytes;

// This instant is coded as kNowUtc: two bytes of MJD, 0xEB96 = 60310, then hour, minute and second
// in BCD, 0x12 0x34 0x56. The two constants must change together.
constexpr std::time_t kNow = 1704112496;  // 2024-01-01 12:34:56 UTC
std::time_t FixedClock() { return kNow; }
const u8 kNowUtc[5] = {0xEB, 0x96, 0x12, 0x34, 0x56};

// Each test starts with output TS 0 on channel 3, no TOT chain and both time tables switched on.
// ts_ points at the record named by the latest UseTS, so flags set through it belong to that TS
// alone.
class SiTimeTest : public sitest::OutModelTest {
protected:
    void SetUp() override
    {
        sitest::OutModelTest::SetUp();
        // Output streams of earlier tests would go on air too.
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        UseTS(0, 3);
        // With a fixed clock the UTC bytes on air can be compared exactly, however long a test
        // runs.
        TSP_SetUTCClock(FixedClock);
        // The tests expect the first time packet to carry continuity counter 0, so counts left by
        // an earlier test have to go.
        TSP_ResetTimeCounters();
        SSD_ClearTimeSI();
        ts_->u8TDTGenerate = 1;
        ts_->u8TOTGenerate = 1;
    }
    // An output TS without a TOT chain.
    void UseTS(u16 index, u16 channel)
    {
        sitest::OutModelTest::UseTS(index, channel);
        // Without a chain the sender falls back to the default TOT. The heads need TSP_INDEX_NONE
        // because 0 is itself a record index.
        ts_->u16TOTIndex = ts_->u16NITIndex = TSP_INDEX_NONE;
    }
    void TearDown() override
    {
        // The clock function is shared by the whole process, so FixedClock is taken out before the
        // next test runs.
        TSP_SetUTCClock(nullptr);
        sitest::OutModelTest::TearDown();
    }
    // One time-table step; the time packets it sent, per output stream.
    std::map<u16, std::vector<SimSiImage_st>> Step()
    {
        // The mark is taken before the send, so the images read back below are those of this step
        // and not of earlier ones.
        const u64 mark = SimSi_LastSeq();
        EXPECT_EQ(SSD_SendTimeSITable(), 0u);
        // A stream that sent nothing gets no entry, so the size of this map is the number of
        // streams that sent.
        std::map<u16, std::vector<SimSiImage_st>> out;
        for (const auto &img : SimSi_ImagesSince(mark)) {
            EXPECT_EQ(img.ram, 1) << "time tables go to packet RAM 1";
            EXPECT_EQ(img.pid(), TSP_TIME_PID);
            out[img.stream()].push_back(img);
        }
        return out;
    }
    static std::vector<Bytes> Tables(const std::vector<SimSiImage_st> &imgs)
    {
        std::vector<Bytes> out;
        for (const auto &s : SimSi_Sections(imgs)) out.push_back(s.bytes);
        return out;
    }
    // A TOT section made from a record, in a buffer as the web hands it.
    static std::unique_ptr<TOTBuf_st> TotBuf(const TOTInfo_st &tot)
    {
        // make_unique zeroes the buffer, so the byte after the section is no 0x73 and cannot pass
        // for a further TOT.
        auto buf = std::make_unique<TOTBuf_st>();
        u16 len = 0;
        EXPECT_EQ(SIP_ConstructTOT(&tot, TSP_TOT_BUF_MAX, buf->aru8TOTBuf, &len), 0u);
        // Length and offset both end up at the end of the single section.
        buf->u16TOTLength = len;
        buf->u32TOTOffset = len;
        return buf;
    }
    // Country, region, polarity, offset and both change fields differ from the default TOT's, so a
    // test can tell which of the two went on air. Offsets are BCD, 0x0130 being 01:30, and the
    // time of change is MJD 0xEBD1, 2024/02/29, at 02:00:00.
    static TOTInfo_st UserTot()
    {
        TOTInfo_st t{};
        TSP_InitTOT(&t);
        t.u32CountryCode = 0x444555;  // "DEU"
        t.u8CountryRegID = 3;
        t.u8LocalTimeOffsetPol = 1;
        t.u16LocalTimeOffset = 0x0130;
        const u8 change[5] = {0xEB, 0xD1, 0x02, 0x00, 0x00};
        std::memcpy(t.aru8TimeOfChange, change, 5);
        t.u16NextTimeOffset = 0x0200;
        t.aru8UTCTime[0] = 0x11;  // a stale time that must not go out
        return t;
    }
    // Stores a user TOT through the web path and applies it to the live store.
    void StoreUserTot(u16 channel, const TOTInfo_st &tot)
    {
        // The edit store must be opened first: the apply copies it back over the live output half,
        // so anything it lacks would be lost there. The macro is needed because a failed ASSERT in
        // a helper leaves only that helper.
        ASSERT_NO_FATAL_FAILURE(OpenEditStore());
        auto buf = TotBuf(tot);
        // The web path names the TS by output channel, not by its index in the store.
        ASSERT_EQ(TSP_EditTOT_LTODescriptor(channel, buf.get()), 0u);
        ASSERT_EQ(TSP_CopyOutputTSInfo(), 0u);  // the web's apply
    }
    // The edit store as the web opens it: a copy of the live output half.
    void OpenEditStore()
    {
        // The edit store is initialised before the copy, as the reverse order would wipe what was
        // just copied.
        ASSERT_EQ(TSP_InitOutputTempTSInfo(), 0u);
        ASSERT_EQ(TSP_CopyOutputTempTSInfo(), 0u);
    }
};

// TDT and TOT share one PID and so one continuity counter, which has to run on across both tables
// and across steps.
TEST_F(SiTimeTest, TwoCyclesGiveTdtTotWithContinuousCountersAndWrapAtSixteen)
{
    auto first = Step();
    ASSERT_EQ(first.size(), 1u);
    // The stream number is read from the result, so the test does not depend on how a channel maps
    // to a stream.
    const u16 stream = first.begin()->first;
    auto second = Step();
    std::vector<SimSiImage_st> all = first[stream];
    all.insert(all.end(), second[stream].begin(), second[stream].end());
    ASSERT_EQ(all.size(), 4u);
    const u8 ids[4] = {0x70, 0x73, 0x70, 0x73};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(all[i].cc(), i);
        // Byte 5 is the table_id: four bytes of packet header and the pointer_field come before
        // it.
        EXPECT_EQ(all[i].packet()[5], ids[i]) << i;
        EXPECT_TRUE(all[i].unitStart());
    }
    // Two cycles gave 4 packets and six more give 12, which makes 16 and uses up the counter
    // values 0 to 15. The next packet must be 0 again.
    for (int c = 0; c < 6; ++c) {
        auto more = Step()[stream];
        all.insert(all.end(), more.begin(), more.end());
    }
    ASSERT_EQ(all.size(), 16u);
    auto seventeenth = Step()[stream];
    ASSERT_EQ(seventeenth.size(), 2u);
    EXPECT_EQ(seventeenth[0].cc(), 0);
    all.insert(all.end(), seventeenth.begin(), seventeenth.end());
    EXPECT_EQ(SimSi_CountCCErrors(all), 0u);
    // The TDT carries the clock's UTC.
    const auto tdt = Tables({all[0]});
    ASSERT_EQ(tdt.size(), 1u);
    // A TDT is three header bytes and five of UTC time, with no CRC.
    ASSERT_EQ(tdt[0].size(), 8u);
    EXPECT_EQ(Bytes(tdt[0].begin() + 3, tdt[0].end()), Bytes(kNowUtc, kNowUtc + 5));
}

TEST_F(SiTimeTest, FlagsAndModesDecideWhatGoesOut)
{
    struct Case {
        const char *name;
        u32 board;
        u32 cam;
        u8 tdt, tot;
        u16 otherPid;  // passed-through PID, 0 none
        bool userTot;
        // Tables expected in one cycle, summed over all streams.
        u32 wantTables;
    };
    // Only the flag value 1 inserts a table. A passed-through 0x0014 holds back both tables on the
    // CAM card alone, and a stored user TOT brings both back.
    const Case cases[] = {
        {"both", 0, 9, 1, 1, 0, false, 2},
        {"TOT alone", 0, 9, 0, 1, 0, false, 1},
        {"TDT alone", 0, 9, 1, 0, 0, false, 1},
        {"flag 2 is not insert", 0, 9, 2, 2, 0, false, 0},
        {"ATSC SI mode", 4, 9, 1, 1, 0, false, 0},
        {"CAM card, 0x0014 passed through", 7, TUNER_TYPE_CAM, 1, 1, 0x0014, false, 0},
        {"CAM card, 0x0014 passed through, user TOT", 7, TUNER_TYPE_CAM, 1, 1, 0x0014, true, 2},
        {"CAM card, other PID", 7, TUNER_TYPE_CAM, 1, 1, 0x0100, false, 2},
        {"DVB-C, 0x0014 passed through", 0, 9, 1, 1, 0x0014, false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Card(c.board, c.cam));
        // Every case counts from 0 again, which the check on n below relies on.
        TSP_ResetTimeCounters();
        UseTS(0, 3);
        ts_->u8TDTGenerate = c.tdt;
        ts_->u8TOTGenerate = c.tot;
        if (c.otherPid != 0) Other(c.otherPid);
        if (c.userTot) {
            // This comes after the flags and the passed-through PID are set, because the edit
            // store is a copy of the live records and the apply writes that copy back.
            ASSERT_NO_FATAL_FAILURE(StoreUserTot(3, UserTot()));
        }
        u32 n = 0;
        for (int cycle = 0; cycle < 2; ++cycle) {
            auto out = Step();
            u32 here = 0;
            for (auto &[s, imgs] : out) here += static_cast<u32>(imgs.size());
            EXPECT_EQ(here, c.wantTables) << "cycle " << cycle;
            // n runs on through both cycles, so two tables a cycle must show counters 0, 1, 2, 3.
            // A table held back must not use up a number.
            for (auto &[s, imgs] : out)
                for (auto &img : imgs) EXPECT_EQ(img.cc(), n++ & 0xF) << "one advance per table queued";
        }
        // The next case reuses output TS 0, so its record, the first table record and the PID
        // allocation are put back to empty.
        L().pOutputTS[0] = OutputTS_st{};
        L().pOutputTable[0] = InputTable_st{};
        nextPid_ = 0;
    }
}

TEST_F(SiTimeTest, CamStreamsOfACISlotCardAndBypassedStreamsGetNone)
{
    ASSERT_NO_FATAL_FAILURE(Card(6));  // ABS-S CI
    const u16 channels[] = {63, 64, 65, 66};
    for (u16 i = 0; i < 4; ++i) {
        // The channels 63 to 66 straddle both edges of the range that gets no time tables on this
        // card, which is 64 and 65.
        UseTS(i, channels[i]);
        ts_->u8TDTGenerate = ts_->u8TOTGenerate = 1;
    }
    UseTS(4, 70);
    ts_->u8TDTGenerate = ts_->u8TOTGenerate = 1;
    // Both flags are on for this stream, so the bypass flag is the one thing that keeps its tables
    // back.
    ts_->u8BypassFlag = 1;
    const auto out = Step();
    std::map<u16, size_t> perStream;
    for (auto &[s, imgs] : out) perStream[s] = imgs.size();
    EXPECT_EQ(perStream.size(), 2u) << "63 and 66 only";
    for (auto &[s, n] : perStream) EXPECT_EQ(n, 2u) << s;
}

TEST_F(SiTimeTest, DefaultTotAndAUserTotWithTheCurrentTime)
{
    // ts_ moves to record 1, while TS 0 keeps the flags from SetUp and no TOT chain. One step
    // therefore sends a default TOT and a user TOT side by side.
    ASSERT_NO_FATAL_FAILURE(UseTS(1, 7));
    ts_->u8TOTGenerate = 1;
    ASSERT_NO_FATAL_FAILURE(StoreUserTot(7, UserTot()));
    const auto out = Step();
    ASSERT_EQ(out.size(), 2u);
    std::vector<TOTInfo_st> tots;
    for (auto &[s, imgs] : out) {
        for (const Bytes &sec : Tables(imgs)) {
            // The TDT travels on the same PID, so it is skipped by its table_id.
            if (sec[0] != 0x73) continue;
            TOTInfo_st t{};
            ASSERT_EQ(SIP_ParseTOT(sec.data(), static_cast<u16>(sec.size()), &t, 0), 0u);
            tots.push_back(t);
            if (t.u32CountryCode != 0x43484E) continue;
            // The default TOT on air: section_length 26, one local time offset
            // descriptor of 13 bytes, then the CRC over all before it.
            Bytes head = {0x73, 0x70, 0x1A};
            head.insert(head.end(), kNowUtc, kNowUtc + 5);
            // 0xF0 0x0F is a descriptor loop of 15 bytes: tag 0x58, length 13 and the 13 bytes
            // themselves. 0x22 packs region 8 shifted left by two, the reserved bit 0x02 and
            // polarity 0. The 8 bytes of head, these 17 and 4 of CRC make 29.
            const Bytes rest = {0xF0, 0x0F, 0x58, 0x0D, 0x43, 0x48, 0x4E, 0x22, 0x00, 0x00,
                                0xE8, 0xBC, 0x00, 0x00, 0x00, 0x00, 0x00};
            head.insert(head.end(), rest.begin(), rest.end());
            ASSERT_EQ(sec.size(), 29u);
            EXPECT_EQ(Bytes(sec.begin(), sec.begin() + 25), head);
            // Running the CRC over a section together with its own CRC field leaves 0 when the two
            // agree.
            EXPECT_EQ(Common_CRCCalculate(sec.data(), 29, 0), 0u);
        }
    }
    ASSERT_EQ(tots.size(), 2u);
    int defaults = 0, users = 0;
    for (const TOTInfo_st &t : tots) {
        // This holds for the user TOT too: its stored time began with 0x11, so the sender must
        // have put in the current time and sealed the section again.
        EXPECT_EQ(Bytes(t.aru8UTCTime, t.aru8UTCTime + 5), Bytes(kNowUtc, kNowUtc + 5));
        if (t.u32CountryCode == 0x43484E) {
            ++defaults;
            EXPECT_EQ(t.u8CountryRegID, 8);
            EXPECT_EQ(t.u8LocalTimeOffsetPol, 0);
            EXPECT_EQ(t.u16LocalTimeOffset, 0x0000);
            EXPECT_EQ(Bytes(t.aru8TimeOfChange, t.aru8TimeOfChange + 5), (Bytes{0xE8, 0xBC, 0, 0, 0}));
            EXPECT_EQ(t.u16NextTimeOffset, 0x0000);
        } else {
            ++users;
            const TOTInfo_st u = UserTot();
            EXPECT_EQ(t.u32CountryCode, 0x444555u);
            EXPECT_EQ(t.u8CountryRegID, 3);
            EXPECT_EQ(t.u8LocalTimeOffsetPol, 1);
            EXPECT_EQ(t.u16LocalTimeOffset, 0x0130);
            EXPECT_EQ(Bytes(t.aru8TimeOfChange, t.aru8TimeOfChange + 5), Bytes(u.aru8TimeOfChange, u.aru8TimeOfChange + 5));
            EXPECT_EQ(t.u16NextTimeOffset, 0x0200);
        }
    }
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(users, 1);
}

TEST_F(SiTimeTest, AStoredTotThatDoesNotParseSendsNoTotThatCycle)
{
    ASSERT_NO_FATAL_FAILURE(StoreUserTot(3, UserTot()));
    // A section_length too short for a TOT head.
    const u16 head = std::as_const(L().pOutputTS)[0].u16TOTIndex;
    ASSERT_NE(head, TSP_INDEX_NONE);
    // The low four bits of 0xB0 and the 0x04 give a section_length of 4, while the UTC time alone
    // takes 5 bytes.
    L().pOutputTable[head].aru8Section[1] = 0xB0;
    L().pOutputTable[head].aru8Section[2] = 0x04;
    const auto out = Step();
    ASSERT_EQ(out.size(), 1u);
    const auto &imgs = out.begin()->second;
    ASSERT_EQ(imgs.size(), 1u) << "the TDT alone";
    EXPECT_EQ(imgs[0].packet()[5], 0x70);
    EXPECT_EQ(imgs[0].cc(), 0);

    // The page reading that TOT from the edit store gets the parse's code.
    TSParam_st *temp = TSP_GetTempTSParam();
    const u16 editHead = std::as_const(temp->pOutputTS)[0].u16TOTIndex;
    ASSERT_NE(editHead, TSP_INDEX_NONE);
    // The edit store holds its own copy of the record, so the damage done to the live one has to
    // be repeated here.
    temp->pOutputTable[editHead].aru8Section[1] = 0xB0;
    temp->pOutputTable[editHead].aru8Section[2] = 0x04;
    TOTInfo_st got{};
    EXPECT_NE(TSP_GetTOTTableInfo(3, &got), 0u);
}

TEST_F(SiTimeTest, ABusyModelSkipsTheStepWithoutWaiting)
{
    TSP_MutexLock();
    const u64 mark = SimSi_LastSeq();
    // The lock is held by this very thread, so a step that waited for it could not come back.
    EXPECT_EQ(SSD_SendTimeSITable(), TSP_TIME_BUSY);
    TSP_MutexUnlock();
    EXPECT_TRUE(SimSi_ImagesSince(mark).empty());
    // The skipped step leaves nothing behind that would stop the next one.
    EXPECT_EQ(Step().size(), 1u);
}

TEST_F(SiTimeTest, WebEditReadDeleteOnTheEditStore)
{
    ASSERT_NO_FATAL_FAILURE(OpenEditStore());
    TSParam_st *temp = TSP_GetTempTSParam();
    TOTInfo_st got{};
    // Code 1 means that no TOT is stored, and the page can tell it from the codes of a failed
    // parse.
    EXPECT_EQ(TSP_GetTOTTableInfo(3, &got), 1u) << "no TOT: the page shows the defaults";
    auto buf = TotBuf(UserTot());
    ASSERT_EQ(TSP_EditTOT_LTODescriptor(3, buf.get()), 0u);
    EXPECT_EQ(TSP_IsTOTTableChangedByUser(0, temp), 1);
    EXPECT_EQ(TSP_IsTOTTableChangedByUser(0, &L()), 0) << "the live store waits for the apply";
    ASSERT_EQ(TSP_GetTOTTableInfo(3, &got), 0u);
    EXPECT_EQ(got.u32CountryCode, 0x444555u);
    EXPECT_EQ(got.u16LocalTimeOffset, 0x0130);
    // Kept so that the second edit can be seen to move to another record and free this one.
    const u16 firstHead = std::as_const(temp->pOutputTS)[0].u16TOTIndex;

    // A second edit takes fresh records, then frees the old ones.
    TOTInfo_st second = UserTot();
    second.u8CountryRegID = 9;
    buf = TotBuf(second);
    ASSERT_EQ(TSP_EditTOT_LTODescriptor(3, buf.get()), 0u);
    const u16 head = std::as_const(temp->pOutputTS)[0].u16TOTIndex;
    EXPECT_NE(head, firstHead);
    EXPECT_EQ(std::as_const(temp->pOutputTable)[firstHead].u8Valid, 0);
    const InputTable_st &rec = std::as_const(temp->pOutputTable)[head];
    EXPECT_EQ(rec.u8Valid, 1);
    EXPECT_EQ(rec.u8TableType, 5);
    EXPECT_EQ(rec.u8ChangeFlag, 1);
    // A record carries its own position in the table store.
    EXPECT_EQ(rec.u16Index, head);
    EXPECT_EQ(rec.u16NextIndex, TSP_INDEX_NONE);
    ASSERT_EQ(TSP_GetTOTTableInfo(3, &got), 0u);
    EXPECT_EQ(got.u8CountryRegID, 9);

    // A refused section leaves the stored TOT as it was.
    auto bad = TotBuf(second);
    bad->aru8TOTBuf[1] = 0xB3;  // section_length 0x3xx, beyond the buffer
    // The low length byte is still 26 = 0x1A, so the section now claims 0x31A = 794 bytes while
    // the buffer's length says 29.
    EXPECT_NE(TSP_EditTOT_LTODescriptor(3, bad.get()), 0u);
    EXPECT_EQ(std::as_const(temp->pOutputTS)[0].u16TOTIndex, head);
    EXPECT_EQ(std::as_const(temp->pOutputTable)[head].u8Valid, 1);
    // buf still holds the good section, so the refusal can come only from the channel.
    EXPECT_EQ(TSP_EditTOT_LTODescriptor(99, buf.get()), 2050u) << "no output TS on channel 99";

    // The released chain leaves no head behind.
    EXPECT_EQ(TSP_DelActualTOT(0), 0u);
    // The head must be cleared along with the records, or it would go on naming a freed one.
    EXPECT_EQ(std::as_const(temp->pOutputTS)[0].u16TOTIndex, TSP_INDEX_NONE);
    // A TOT is stored again so that the delete by channel has something to remove; the delete
    // before it went by TS index.
    ASSERT_EQ(TSP_EditTOT_LTODescriptor(3, buf.get()), 0u);
    EXPECT_EQ(TSP_DelTOT(3), 0u);
    EXPECT_EQ(TSP_GetTOTTableInfo(3, &got), 1u);
    EXPECT_EQ(TSP_DelTOT(3), 0u) << "nothing to delete";
}

// A TOT of up to 1020 section bytes needs one record of 1024 bytes; 1021
// needs two.
TEST(SiTimeRecords, RecordsNeededByOneTotSection)
{
    // The rows follow (section_length + 3) / 1024 + 1: 1020 gives 1023 / 1024 + 1 = 1, and 1021
    // gives 1024 / 1024 + 1 = 2.
    const struct {
        u32 sectionLength, records;
    } rows[] = {{26, 1}, {509, 1}, {600, 1}, {1020, 1}, {1021, 2}, {2044, 2}, {2045, 3}};
    for (const auto &r : rows) {
        auto buf = std::make_unique<TOTBuf_st>();
        buf->aru8TOTBuf[0] = 0x73;
        // The shift binds tighter than the OR, so 1021 = 0x3FD is written as 0x73 0xFD.
        buf->aru8TOTBuf[1] = static_cast<u8>(0x70 | r.sectionLength >> 8);
        buf->aru8TOTBuf[2] = static_cast<u8>(r.sectionLength);
        EXPECT_EQ(TSP_GetOneTSTOTSectionCnt_OneSectionBuf(buf.get()), r.records) << r.sectionLength;
    }
}

// Sections are counted back to back from the start while each begins with
// 0x73; no buffer counts none.
TEST(SiTimeRecords, SectionsCountedBackToBack)
{
    EXPECT_EQ(TSP_GetOneTSTOTSectionCnt(nullptr), 0u);
    const struct {
        u8 secondTableId;
        u32 sections;
    } rows[] = {{0x73, 2}, {0x70, 1}, {0x00, 1}};
    for (const auto &r : rows) {
        auto buf = std::make_unique<TOTBuf_st>();
        for (u32 at : {0u, 13u}) {  // two sections of section_length 10: 13 bytes each
            buf->aru8TOTBuf[at] = 0x73;
            buf->aru8TOTBuf[at + 1] = 0x70;
            buf->aru8TOTBuf[at + 2] = 10;
        }
        // The second section keeps its length and bytes, so the table_id alone decides whether it
        // is counted.
        buf->aru8TOTBuf[13] = r.secondTableId;
        buf->u16TOTLength = 26;
        EXPECT_EQ(TSP_GetOneTSTOTSectionCnt(buf.get()), r.sections) << int{r.secondTableId};
    }
}

// A stored TOT section may have a section_length of at most 1021.
TEST_F(SiTimeTest, AStoredTotSectionHoldsAtMost1024Bytes)
{
    ASSERT_NO_FATAL_FAILURE(OpenEditStore());
    // These are section_lengths: with the three header bytes the first section takes 1024 bytes,
    // which just fits, or 1025.
    for (const u32 first : {1021u, 1022u}) {
        SCOPED_TRACE(first);
        auto buf = std::make_unique<TOTBuf_st>();
        u8 *p = buf->aru8TOTBuf;
        p[0] = 0x73;
        p[1] = static_cast<u8>(0x70 | first >> 8);
        p[2] = static_cast<u8>(first);
        u8 *second = p + first + 3;
        second[0] = 0x73;
        second[1] = 0x70;
        second[2] = 26;
        // The second section is 26 + 3 = 29 bytes long. Its body is left zero, and it is accepted
        // all the same, so storing does not check the CRC.
        buf->u16TOTLength = static_cast<u16>(first + 3 + 29);
        buf->u32TOTOffset = buf->u16TOTLength;
        EXPECT_EQ(TSP_TOTBuf2TSOutputTable(0, buf.get()), first == 1021 ? 0u : 0xC0008u);
        if (first != 1021) continue;
        // The second section's head cut after two bytes: refused as such.
        const u16 held = buf->u16TOTLength;
        buf->u16TOTLength = static_cast<u16>(first + 3 + 2);
        EXPECT_EQ(TSP_TOTBuf2TSOutputTable(0, buf.get()), 0xC0000u) << "a head of 2 bytes";
        buf->u16TOTLength = static_cast<u16>(first + 3 + 3);
        // Three bytes are enough to read the section_length of 26, so the refusal is now for the
        // missing rest and has another code.
        EXPECT_EQ(TSP_TOTBuf2TSOutputTable(0, buf.get()), 0xC0008u) << "a head of 3 bytes, its section cut";
        buf->u16TOTLength = held;
        // The full length is put back and the buffer stored once more, so the chain checked below
        // comes from a good store made after two refused ones.
        ASSERT_EQ(TSP_TOTBuf2TSOutputTable(0, buf.get()), 0u);
        // Two records, chained in order from the head; the second ends the chain.
        TSParam_st *temp = TSP_GetTempTSParam();
        const u16 head = temp->pOutputTS[0].u16TOTIndex;
        ASSERT_NE(head, TSP_INDEX_NONE);
        const InputTable_st &a = std::as_const(temp->pOutputTable)[head];
        ASSERT_NE(a.u16NextIndex, TSP_INDEX_NONE);
        const InputTable_st &b = std::as_const(temp->pOutputTable)[a.u16NextIndex];
        EXPECT_EQ(a.u16Index, head);
        EXPECT_EQ(b.u16Index, a.u16NextIndex);
        EXPECT_EQ(b.u16NextIndex, TSP_INDEX_NONE);
        // The low length byte tells the two sections apart: 0xFD in the first record, 26 in the
        // second.
        EXPECT_EQ(a.aru8Section[2], 1021 & 0xFF);
        EXPECT_EQ(b.aru8Section[2], 26);
        for (const InputTable_st *r : {&a, &b}) {
            EXPECT_EQ(r->u8TableType, 5);
            EXPECT_EQ(r->u8Valid, 1);
            EXPECT_EQ(r->u8ChangeFlag, 1);
            EXPECT_EQ(r->u16TSIndex, 0);
        }
        // The walk along the chain must find the same two records that were followed by hand
        // above.
        IndexList_st list{};
        ASSERT_EQ(TSP_GetOutTSTOTTableIndexList(0, temp, &list), 0u);
        EXPECT_EQ(list.u16IndexListNum, 2);
    }
}

// Output channels 0 to 255 get their time tables; a stream on any other
// channel gets none.
TEST_F(SiTimeTest, TimeTablesForOutputChannels0To255)
{
    // Both ends of the accepted range and the first channel beyond it.
    const u16 channels[] = {0, 255, 256};
    for (u16 i = 0; i < 3; ++i) {
        UseTS(i, channels[i]);
        ts_->u8TDTGenerate = ts_->u8TOTGenerate = 1;
    }
    const auto out = Step();
    u32 tables = 0;
    for (auto &[s, imgs] : out) tables += static_cast<u32>(imgs.size());
    EXPECT_EQ(tables, 4u) << "TDT and TOT of channels 0 and 255";
}

// The walk itself is the TS model's; a listed record that is no TOT is refused.
TEST_F(SiTimeTest, ATotChainRecordThatIsNoTotIsRefused)
{
    TSParam_st &p = L();
    // The record is written straight into the live store, as the edit path takes TOT sections.
    InputTable_st &r = p.pOutputTable[4];
    r = InputTable_st{};
    r.u8Valid = 1;
    r.u16Index = 4;
    r.u16NextIndex = TSP_INDEX_NONE;
    r.aru8Section[0] = 0x70;
    ts_->u16TOTIndex = 4;
    IndexList_st list{};
    // Walking the chain does not look at the table_id, so the TDT record is listed without
    // complaint and refused only when the sections are gathered.
    ASSERT_EQ(TSP_GetOutTSTOTTableIndexList(0, &p, &list), 0u);
    ASSERT_EQ(list.u16IndexListNum, 1);
    auto buf = std::make_unique<TOTBuf_st>();
    EXPECT_EQ(TSP_GetOutputTOTTable(0, &p, buf.get()), 1u) << "not a TOT";
    // r refers to a record in the shared live store, so it is emptied again.
    r = InputTable_st{};
}

// Each argument refused on its own; the last output TS index is still read.
TEST_F(SiTimeTest, GatheringTotSectionsRefusesEachBadArgument)
{
    TSParam_st &p = L();
    const u32 count = p.u32OutputTSNumber.load();
    // With a single TS the last index would be 0, and the last-index cases would show nothing new.
    ASSERT_GT(count, 1u);
    const u16 last = static_cast<u16>(count - 1);
    // With no TOT there, good arguments give 1, which cannot be mistaken for the refusal code
    // 0xC0000.
    p.pOutputTS[last].u16TOTIndex = TSP_INDEX_NONE;
    auto buf = std::make_unique<TOTBuf_st>();
    struct Case {
        const char *what;
        TSParam_st *store;
        u16 index;
        TOTBuf_st *buf;
        u32 rc;
    };
    for (const Case &c : {Case{"no store", nullptr, 0, buf.get(), 0xC0000u},
                          Case{"no buffer", &p, 0, nullptr, 0xC0000u},
                          Case{"no buffer, last index", &p, last, nullptr, 0xC0000u},
                          Case{"index past the last", &p, static_cast<u16>(count), buf.get(), 0xC0000u},
                          Case{"last index, no TOT", &p, last, buf.get(), 1u}}) {
        // Cleared for every case, so the count below covers one call.
        Clear();
        EXPECT_EQ(TSP_GetOutputTOTTable(c.index, c.store, c.buf), c.rc) << c.what;
        // A refused argument logs exactly one error, while a TS without a TOT is an ordinary
        // answer and logs none.
        EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetOutputTOTTable input error"), c.rc == 1u ? 0 : 1) << c.what;
    }
}

// The last day of every month is taken, the day after it refused; MJDs
// from a calendar library.
TEST(SiTimeConversions, EachMonthsLastDayIsTakenAndTheNextRefused)
{
    struct Month {
        int year, month, last;
        u16 mjd;
    };
    // Twelve months of an ordinary year, then three leap Februaries. 2000 is among them because a
    // century year is a leap year only when 400 divides it.
    const Month months[] = {{2023, 1, 31, 59975},  {2023, 2, 28, 60003},  {2023, 3, 31, 60034},
                            {2023, 4, 30, 60064},  {2023, 5, 31, 60095},  {2023, 6, 30, 60125},
                            {2023, 7, 31, 60156},  {2023, 8, 31, 60187},  {2023, 9, 30, 60217},
                            {2023, 10, 31, 60248}, {2023, 11, 30, 60278}, {2023, 12, 31, 60309},
                            {2024, 2, 29, 60369},  {2000, 2, 29, 51603},  {1996, 2, 29, 50142}};
    for (const Month &m : months) {
        for (const int day : {m.last, m.last + 1}) {
            char text[32];
            std::snprintf(text, sizeof text, "%04d/%02d/%02d 12:00:00", m.year, m.month, day);
            SCOPED_TRACE(text);
            u8 out[5] = {};
            const u32 rc = TSP_TOTTimeW2Hex(text, static_cast<u32>(std::strlen(text)), out);
            if (day > m.last) {
                EXPECT_NE(rc, 0u);
                continue;
            }
            ASSERT_EQ(rc, 0u);
            // The first two bytes are the MJD, high byte first: 2024/02/29 is 60369 = 0xEBD1.
            EXPECT_EQ(out[0] << 8 | out[1], m.mjd);
        }
    }
}

TEST(SiTimeConversions, TextAndCodedForms)
{
    struct TimeCase {
        const char *text;
        u8 bytes[5];
    };
    for (const TimeCase &c : {TimeCase{"2022/01/01 00:00:00", {0xE8, 0xBC, 0x00, 0x00, 0x00}},
                              TimeCase{"2024/02/29 12:34:56", {0xEB, 0xD1, 0x12, 0x34, 0x56}},
                              TimeCase{"2000/03/01 23:59:09", {0xC9, 0x94, 0x23, 0x59, 0x09}},
                              TimeCase{"2023/12/31 01:02:03", {0xEB, 0x95, 0x01, 0x02, 0x03}}}) {
        SCOPED_TRACE(c.text);
        u8 out[5] = {};
        ASSERT_EQ(TSP_TOTTimeW2Hex(c.text, static_cast<u32>(std::strlen(c.text)), out), 0u);
        EXPECT_EQ(Bytes(out, out + 5), Bytes(c.bytes, c.bytes + 5));
        char text[32] = {};
        // The way back starts from the expected bytes and not from out, so each direction is
        // tested on its own.
        ASSERT_EQ(TSP_TOTTimeHex2W(text, c.bytes), 0u);
        EXPECT_STREQ(text, c.text);
    }
    // Refused texts write nothing.
    for (const char *bad : {"2022/01/01 00:00", "2022/13/01 00:00:00", "2022/00/01 00:00:00", "2023/02/29 00:00:00",
                            "2022/04/31 00:00:00", "2022/01/01 24:00:00", "2022/01/01 00:60:00",
                            "2022/01/01 00:00:60", "2x22/01/01 00:00:00", "1899/12/31 00:00:00"}) {
        // The marker bytes show that a refused text leaves the caller's buffer untouched.
        u8 out[5] = {1, 2, 3, 4, 5};
        EXPECT_EQ(TSP_TOTTimeW2Hex(bad, static_cast<u32>(std::strlen(bad)), out), TSP_TIME_ERR_TEXT) << bad;
        EXPECT_EQ(Bytes(out, out + 5), (Bytes{1, 2, 3, 4, 5})) << bad;
    }
    u8 out[5] = {};
    // The text is good as a whole, but its first 10 characters hold only the date.
    EXPECT_EQ(TSP_TOTTimeW2Hex("2022/01/01 00:00:00", 10, out), TSP_TIME_ERR_TEXT) << "the length is taken";

    u16 off = 0;
    ASSERT_EQ(TSP_TimeOffsetW2Hex("05:30", 5, &off), 0u);
    // Hours and minutes are BCD, so 05:30 reads as 0x0530 and not as 330 minutes.
    EXPECT_EQ(off, 0x0530);
    char text[32] = {};
    ASSERT_EQ(TSP_TimeOffsetHex2W(0x0530, text), 0u);
    EXPECT_STREQ(text, "05:30");
    EXPECT_NE(TSP_TimeOffsetHex2W(0x0530, nullptr), 0u) << "no text buffer is a failure";
    for (const char *bad : {"5:30", "05:3", "0a:30", "24:00", "05:60"}) {
        u16 keep = 0x1234;
        EXPECT_EQ(TSP_TimeOffsetW2Hex(bad, static_cast<u32>(std::strlen(bad)), &keep), TSP_TIME_ERR_TEXT) << bad;
        EXPECT_EQ(keep, 0x1234);
    }

    const u8 chn[3] = {0x43, 0x48, 0x4E};
    // The first letter goes into the highest byte.
    EXPECT_EQ(TSP_CountryCodeW2Hex(chn), 0x43484Eu);
    ASSERT_EQ(TSP_CountryCodeHex2W(0x43484E, text), 0u);
    // The text form is the code's six hex digits in lower case, not the letters CHN.
    EXPECT_STREQ(text, "43484e");
    EXPECT_EQ(TSP_CountryCodeW2Hex(nullptr), 4u);
    // The year counts from 1900, so 122 is 2022. The result 59580 is 0xE8BC, the date in the
    // default TOT's time of change.
    EXPECT_EQ(TSP_CalMJD(122, 1, 1), 59580);
    EXPECT_EQ(TSP_CalBCD(59), 0x59);
}

}  // namespace
