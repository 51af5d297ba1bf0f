// The version every table of an output goes on air with follows its bytes,
// per output channel and table: the same bytes keep their version whatever
// the records' change flags say, new bytes take the next one (mod 32), and a
// TS record dropped and built again for the channel (at another index) goes
// on from what was on air. Read back through the SI store and the simulated
// FPGA's insertion recorder.
#include "section/sitable.h"
#include "si/outmodel_fixture.h"
#include "si/outpsi.h"
#include "si/sistore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

using sitest::Bytes;

constexpr u16 kPat = 0x0000, kCat = 0x0001, kSdt = 0x0011, kPmt = 0x100, kPsip = 0x1FFB;

class TableVersionTest : public sitest::OutModelTest {
protected:
    static u8 VersionOf(const Bytes &s) { return static_cast<u8>((s[5] >> 1) & 0x1F); }
    // Every table of output TS `ts`, queued afresh, as one tick sends them.
    std::map<u16, std::vector<Bytes>> Rebuild(u16 ts)
    {
        SSD_InitBroadcastSI();
        EXPECT_EQ(TSP_ConstructPAT_CAM(ts), 0u);
        EXPECT_EQ(TSP_ConstructCAT_CAM(ts), 0u);
        EXPECT_EQ(TSP_ConstructSDT_CAM(ts), 0u);
        EXPECT_EQ(TSP_ConstructPMTs_CAM(ts), 0u);
        EXPECT_EQ(TSP_ConstructPSIP_CAM(ts), 0u);
        return OnAir();
    }
    // The version of the first section of each PID.
    std::map<u16, u8> Versions(u16 ts)
    {
        std::map<u16, u8> v;
        for (const auto &[pid, sections] : Rebuild(ts)) v[pid] = VersionOf(sections.at(0));
        return v;
    }
    // One program with its video and an EMM, the records' versions given.
    void Output(u8 pat, u8 cat, u8 sdt, u8 pmt)
    {
        prog_ = Prog(101, kPmt);
        es_ = Es(prog_, 0x1B, 0x101);
        emm_ = Emm(0x30, 0x0B00, {1, 2, 3});
        ts_->u8PATVersion = pat;
        ts_->u8CATVersion = cat;
        ts_->u8SDTVersion = sdt;
        L().pOutputProgram[prog_].u8PMTVersion = pmt;
    }
    void FlagEveryTableChanged()
    {
        ts_->u8PATChangeFlag = ts_->u8CATChangeFlag = ts_->u8SDTChangeFlag = 1;
        L().pOutputProgram[prog_].u8PMTChangeFlag = 1;
    }
    void Rename(const char *name)
    {
        OutputProg_st &p = L().pOutputProgram[prog_];
        p.u8ServiceNameLen = static_cast<u8>(std::strlen(name));
        std::memcpy(p.arServiceName, name, p.u8ServiceNameLen);
    }
    u16 prog_ = 0, es_ = 0, emm_ = 0;
};

TEST_F(TableVersionTest, TheSameBytesKeepTheirVersionWhateverTheChangeFlags)
{
    Output(5, 9, 7, 11);
    const std::map<u16, u8> first = {{kPat, 5}, {kCat, 9}, {kSdt, 7}, {kPmt, 11}};
    ASSERT_EQ(Versions(0), first) << "the records' versions the first time";

    // A rename and its undoing in one cycle: every flag set, nothing new.
    FlagEveryTableChanged();
    Rename("Two");
    Rename("One");
    EXPECT_EQ(Versions(0), first);
    FlagEveryTableChanged();
    EXPECT_EQ(Versions(0), first) << "and again";
}

// Each change moves exactly the tables whose bytes it changes, by one.
TEST_F(TableVersionTest, NewBytesTakeTheNextVersionOfTheirTableOnly)
{
    Output(5, 9, 7, 11);
    ASSERT_EQ(Versions(0).size(), 4u);
    struct Step {
        const char *what;
        std::function<void()> change;
        std::map<u16, u8> expected;
    };
    const std::vector<Step> steps = {
        {"service renamed", [this] { Rename("Two"); }, {{kPat, 5}, {kCat, 9}, {kSdt, 8}, {kPmt, 11}}},
        {"video PID moved", [this] { L().pOutputPID[es_].u16PID = 0x105; },
         {{kPat, 5}, {kCat, 9}, {kSdt, 8}, {kPmt, 12}}},
        {"EMM PID moved", [this] { L().pOutputPID[emm_].u16PID = 0x31; },
         {{kPat, 5}, {kCat, 10}, {kSdt, 8}, {kPmt, 12}}},
        // The TS id is in the PAT's and the SDT's bytes.
        {"TS id", [this] { ts_->u16TSID = 0x0999; }, {{kPat, 6}, {kCat, 10}, {kSdt, 9}, {kPmt, 12}}},
        {"nothing", [] {}, {{kPat, 6}, {kCat, 10}, {kSdt, 9}, {kPmt, 12}}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_EQ(Versions(0), s.expected);
    }
}

TEST_F(TableVersionTest, VersionsWrapFrom31To0)
{
    Output(31, 31, 30, 31);
    ASSERT_EQ(Versions(0), (std::map<u16, u8>{{kPat, 31}, {kCat, 31}, {kSdt, 30}, {kPmt, 31}}));
    Rename("Two");
    ts_->u16TSID = 0x0999;
    L().pOutputPID[es_].u16PID = 0x105;
    L().pOutputPID[emm_].u16PID = 0x31;
    EXPECT_EQ(Versions(0), (std::map<u16, u8>{{kPat, 0}, {kCat, 0}, {kSdt, 31}, {kPmt, 0}}));
    Rename("Three");
    EXPECT_EQ(Versions(0)[kSdt], 0);
}

// A PMT is its program's table: moved to another PID with the same bytes
// it keeps its version; another program number on its PID (a new service
// id) is new bytes there, the next version.
TEST_F(TableVersionTest, APmtFollowsItsProgramToAnotherPidAndItsPidToAnotherProgram)
{
    Output(5, 9, 7, 11);
    ASSERT_EQ(Versions(0)[kPmt], 11);
    L().pOutputProgram[prog_].u16PMTPID = 0x600;
    auto v = Versions(0);
    EXPECT_EQ(v.count(kPmt), 0u);
    EXPECT_EQ(v[0x600], 11) << "the same bytes on another PID";
    EXPECT_EQ(v[kPat], 6) << "the PAT names the new PID";
    L().pOutputProgram[prog_].u16ServiceID = 202;
    v = Versions(0);
    EXPECT_EQ(v[0x600], 12) << "another program on the PID";
    EXPECT_EQ(v[kPat], 7);
}

// The routed program leaves: its TS record is dropped. Another program routed
// to the same channel gets a new record at another index, whose versions
// start from the record's (0, changed: 1). What was on air decides: the PAT
// and SDT carry new bytes, so they take the version after the one on air.
TEST_F(TableVersionTest, ATSRecordBuiltAgainForTheChannelGoesOnFromTheVersionsOnAir)
{
    Output(1, 1, 1, 1);
    ASSERT_EQ(Versions(0), (std::map<u16, u8>{{kPat, 1}, {kCat, 1}, {kSdt, 1}, {kPmt, 1}}));
    L().pOutputTS[0] = OutputTS_st{};
    for (u32 i = 0; i < nextProg_; ++i) L().pOutputProgram[i] = OutputProg_st{};
    for (u32 i = 0; i < nextPid_; ++i) L().pOutputPID[i] = OutputPID_st{};

    UseTS(1, 3);
    ts_->u16TSID = 0x0457;  // the TS id the first record had
    const u16 prog = Prog(202, 0x200);
    Es(prog, 0x1B, 0x201);
    ts_->u8PATChangeFlag = ts_->u8SDTChangeFlag = 1;
    L().pOutputProgram[prog].u8PMTChangeFlag = 1;
    const auto air = Rebuild(1);
    ASSERT_EQ(air.count(kPat), 1u);
    ASSERT_EQ(air.count(kSdt), 1u);
    EXPECT_EQ(VersionOf(air.at(kPat).at(0)), 2) << "version 1 was on air with program 101";
    EXPECT_EQ(VersionOf(air.at(kSdt).at(0)), 2);
    ASSERT_EQ(air.count(0x200), 1u);
    EXPECT_EQ(VersionOf(air.at(0x200).at(0)), 1) << "another program's PMT: a table of its own";

    // The same TS on another channel is another output: its own versions.
    ts_->u16Channel = 4;
    const auto other = Rebuild(1);
    EXPECT_EQ(VersionOf(other.at(kPat).at(0)), 1) << "the record's own, as the first time";
}

// In ATSC SI mode the MGT and the TVCT share the base PID; the MGT names the
// TVCT's version, which goes with the bytes as well.
TEST_F(TableVersionTest, TheMgtNamesTheVersionTheTvctGoesOnAirWith)
{
    ASSERT_NO_FATAL_FAILURE(Card(4));  // 8VSB: ATSC SI
    const u16 prog = Prog(11, 0x100);
    Es(prog, 0x02, 0x101);
    ts_->u8PATVersion = 3;
    auto psip = [&] {
        const auto air = Rebuild(0);
        EXPECT_EQ(air.count(kPsip), 1u);
        const std::vector<Bytes> &s = air.at(kPsip);
        EXPECT_EQ(s.size(), 2u);
        auto mgt = std::make_unique<MGTInfo_st>();
        EXPECT_EQ(SIP_ParseMGT(s.at(0).data(), static_cast<u16>(s.at(0).size()), mgt.get()), 0u);
        EXPECT_EQ(mgt->u16TablesDefined, 1);
        return std::pair{mgt->arstTable[0].u8TableTypeVersion, VersionOf(s.at(1))};
    };
    EXPECT_EQ(psip(), (std::pair<u8, u8>(3, 3)));
    ts_->u8PATChangeFlag = 1;
    EXPECT_EQ(psip(), (std::pair<u8, u8>(3, 3))) << "the same bytes";
    Rename("Two");
    EXPECT_EQ(psip(), (std::pair<u8, u8>(4, 4))) << "a new short name";
}

// A section taken on air under another version than it was built with keeps
// the rest of its byte 5 (reserved bits and current_next_indicator) as
// built, whatever byte 4 holds, and is sealed again.
TEST_F(TableVersionTest, ARestampedSectionKeepsTheRestOfItsVersionByte)
{
    for (const u16 tsid : {0x0400, 0x04FF, 0x0441}) {
        SCOPED_TRACE(tsid);
        SSD_ForgetContinuity();
        UseTS(0, static_cast<u16>(3 + (tsid & 0xFF)));
        ts_->u16TSID = tsid;
        Output(5, 9, 7, 11);
        Rename("One");
        ASSERT_EQ(Versions(0).at(kSdt), 7);
        Rename("Other");
        const auto air = Rebuild(0);
        ASSERT_EQ(air.at(kSdt).size(), 1u);
        const Bytes &sdt = air.at(kSdt)[0];
        EXPECT_EQ(sdt[4], tsid & 0xFF);
        EXPECT_EQ(sdt[5], 0xC1 | 8 << 1) << "version 8, reserved bits and current_next 1";
        nextPid_ = nextProg_ = 0;
    }
}

}  // namespace
