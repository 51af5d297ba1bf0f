// The versions of the tables an output edit puts on air, read from the
// sections the SI insertion service sends after each "ApplyAllParam.w": in a
// fresh editing cycle and in one that goes on after an apply, every table
// whose bytes changed carries the version after the one it had on air, every
// other table keeps its version.
#include "web/web_outedit.h"

#include "core/timer.h"
#include "routing/tsip_params.h"
#include "si/siinsert.h"
#include "si/sistore.h"
#include "sim/sim_fpga_test_api.h"
#include "tsmodel/outstore.h"
#include "web/input_model.h"
#include "web/output_model.h"
#include "web/tuner_card.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using webtest::Code;
using webtest::Command;

constexpr const char *kToken = R"({"token": "t"})";

// A table on air: its version and its bytes without the version bits and the CRC.
struct OnAir {
    u8 version = 0;
    std::vector<u8> content;
};

class OnAirVersions : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        Timer_SetSleepRecorder([](u64) {});
        Timer_SetTimeCnt(0);
        std::memset(Parameter_GetTsipParamsHandle(), 0, sizeof(TsipOutputParams));
        Web_CloseEditCycle();
        SSD_InitBroadcastSI();
        SSD_ForgetContinuity();
        SimSi_Clear();
    }
    void TearDown() override
    {
        Web_CloseEditCycle();
        SSD_InitBroadcastSI();
        SSD_ForgetContinuity();
        Timer_SetTimeCnt(0);
        Timer_SetSleepRecorder(nullptr);
        TunerCard::TearDown();
    }
    // An ABS-S CI card with one output TS on channel 0 carrying an SDT and a
    // NIT: A (1, PMT 0x100, video 0x101, audio 0x102) and B (2, PMT 0x110,
    // video 0x111, audio 0x112).
    void Build()
    {
        ASSERT_NO_FATAL_FAILURE(Card(6, 0, 6));
        ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 4));
        live_ = webtest::FreshLiveStore();
        ASSERT_EQ(TSP_InitOutputTempTSInfo(), 0u);
        webtest::OutputModel m(live_);
        m.TS(0, 0, 0x10, 0x20);
        live_->pOutputTS[0].u8SDTGenerate = 1;
        live_->pOutputTS[0].u8NITGenerate = 1;
        live_->pOutputTS[0].u16NITIndex = TSP_INDEX_NONE;
        live_->pOutputTS[0].u16TOTIndex = TSP_INDEX_NONE;
        const u16 a = m.Program(0, 1, "Alpha", 0x100, 0x101, 3, 1);
        m.ES(a, 0x501, 0x101, 0x02);
        m.ES(a, 0x502, 0x102, 0x04);
        const u16 b = m.Program(0, 2, "Beta", 0x110, 0x111, 3, 1);
        m.ES(b, 0x611, 0x111, 0x02);
        m.ES(b, 0x612, 0x112, 0x04);
        for (u16 p : {a, b}) live_->pOutputProgram[p].u8ServiceType = 1;
        // A NIT of its own, then everything on air once.
        ASSERT_EQ(Code(Command("GetSubboardIPOutputTSInfo.w", kToken)), 0);
        ASSERT_EQ(Edit("AddNITNetwork.w", R"("port": 0, "channel": 0, "tag": "40", "data": "Net")"), 0);
        ASSERT_EQ(Apply(), 0);
        Web_CloseEditCycle();
    }
    static double Edit(const char *command, const std::string &keys)
    {
        return Code(Command(command, std::string(R"({"token": "t", )") + keys + "}"));
    }
    static double Apply() { return Code(Command("ApplyAllParam.w", kToken)); }

    // The tables of one tick of the insertion service, by name ("PAT",
    // "SDT", "NIT", "PMT <program>").
    std::map<std::string, OnAir> Tick()
    {
        const u64 mark = SimSi_LastSeq();
        SIPacketState_st st{};
        Timer_SetTimeCnt(++tick_);
        EXPECT_EQ(SIPacket_Cycle(&st), 1u);
        std::map<u16, std::vector<SimSiImage_st>> byPid;
        for (const auto &img : SimSi_ImagesSince(mark)) byPid[img.pid()].push_back(img);
        std::map<std::string, OnAir> out;
        for (const auto &[pid, imgs] : byPid) {
            for (const SimSiSection_st &s : SimSi_Sections(imgs)) {
                EXPECT_TRUE(s.crcOk) << pid;
                if (s.bytes.size() < 12) continue;
                std::string name;
                switch (s.bytes[0]) {
                case 0x00: name = "PAT"; break;
                case 0x02: name = "PMT " + std::to_string(s.bytes[3] << 8 | s.bytes[4]); break;
                case 0x40: name = "NIT"; break;
                case 0x42: name = "SDT"; break;
                default: continue;
                }
                OnAir t;
                t.version = static_cast<u8>((s.bytes[5] >> 1) & 0x1F);
                t.content.assign(s.bytes.begin(), s.bytes.end() - 4);
                t.content[5] &= 0xC1;
                out[name] = t;
            }
        }
        return out;
    }
    // After an apply, the tables against those before it.
    void Expect(const std::map<std::string, OnAir> &before, const std::map<std::string, OnAir> &after,
                const std::set<std::string> &changed, const std::string &what)
    {
        SCOPED_TRACE(what);
        ASSERT_EQ(after.size(), before.size());
        for (const auto &[name, was] : before) {
            SCOPED_TRACE(name);
            ASSERT_EQ(after.count(name), 1u);
            const OnAir &is = after.at(name);
            const bool moved = is.content != was.content;
            EXPECT_EQ(moved, changed.count(name) != 0) << "the bytes";
            EXPECT_EQ(is.version, moved ? (was.version + 1) % 32 : was.version) << "was " << int(was.version);
        }
    }

    TSParam_st *live_ = nullptr;
    u64 tick_ = 0;
};

struct Step {
    const char *name;
    const char *command;
    const char *keys;
    std::set<std::string> changed;
};

// Each edit and the tables whose bytes it changes.
const Step kSteps[] = {
    {"TSID", "SetTsParam.w", R"("channel": 0, "tsid": 77)", {"PAT", "SDT"}},
    {"original network", "SetTsParam.w", R"("channel": 0, "originalnetworkid": 99)", {"SDT"}},
    {"service name", "SetProgramParam.w", R"("channel": 0, "oldserviceid": 2, "servicename": "Gamma")", {"SDT"}},
    {"provider name", "SetProgramParam.w", R"("channel": 0, "oldserviceid": 2, "providername": "Prov")", {"SDT"}},
    {"service type", "SetProgramParam.w", R"("channel": 0, "oldserviceid": 2, "servicetype": 2)", {"SDT"}},
    {"service id", "SetProgramParam.w", R"("channel": 0, "oldserviceid": 1, "serviceid": 9)",
     {"PAT", "SDT", "PMT 1"}},
    {"PMT PID", "SetProgramParam.w", R"("channel": 0, "oldserviceid": 1, "pids": {"pmt": 1536})", {"PAT"}},
    {"PCR PID", "SetProgramParam.w", R"("channel": 0, "oldserviceid": 2, "pids": {"pcr": 304})", {"PMT 2"}},
    {"ES PID", "SetProgramParam.w", R"("channel": 0, "oldserviceid": 2, "pids": {"es": [{"pid": 1553}]})",
     {"PMT 2"}},
    {"network name", "AddNITNetwork.w", R"("port": 0, "channel": 0, "tag": "40", "data": "Other")", {"NIT"}},
};

TEST_F(OnAirVersions, EachEditInAFreshCycleMovesTheVersionsOfTheTablesItChanges)
{
    for (const Step &s : kSteps) {
        ASSERT_NO_FATAL_FAILURE(Build());
        const auto before = Tick();
        ASSERT_EQ(before.size(), 5u) << "PAT, SDT, NIT and two PMTs";
        ASSERT_EQ(Code(Command("GetSubboardIPOutputTSInfo.w", kToken)), 0);
        ASSERT_EQ(Edit(s.command, s.keys), 0) << s.name;
        ASSERT_EQ(Apply(), 0);
        std::set<std::string> changed = s.changed;
        // A new service id is a new PMT name: judged on the renamed one.
        auto after = Tick();
        if (after.count("PMT 9") != 0) {
            after["PMT 1"] = after["PMT 9"];
            after.erase("PMT 9");
        }
        Expect(before, after, changed, s.name);
    }
}

TEST_F(OnAirVersions, EachEditInACycleThatGoesOnAfterAnApplyMovesThemAgain)
{
    // Every edit first in a cycle of its own, then again in the same cycle
    // after an apply, then an apply with nothing more edited.
    for (const Step &s : kSteps) {
        ASSERT_NO_FATAL_FAILURE(Build());
        ASSERT_EQ(Code(Command("GetSubboardIPOutputTSInfo.w", kToken)), 0);
        // An edit of every table first, put on air.
        ASSERT_EQ(Edit("SetTsParam.w", R"("channel": 0, "tsid": 55, "programlist": [{"servicename": "One"}])"), 0);
        ASSERT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 1, "pids": {"pcr": 305})"), 0);
        ASSERT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 2, "pids": {"pcr": 304})"), 0);
        ASSERT_EQ(Edit("AddNITNetwork.w", R"("port": 0, "channel": 0, "tag": "40", "data": "First")"), 0);
        ASSERT_EQ(Apply(), 0);
        const auto before = Tick();
        ASSERT_EQ(before.size(), 5u);
        // Then the edit of the step, in the same cycle.
        std::string keys = s.keys;
        if (std::string(s.name) == "PCR PID") keys = R"("channel": 0, "oldserviceid": 2, "pids": {"pcr": 306})";
        ASSERT_EQ(Edit(s.command, keys), 0) << s.name;
        ASSERT_EQ(Apply(), 0);
        auto after = Tick();
        if (after.count("PMT 9") != 0) {
            after["PMT 1"] = after["PMT 9"];
            after.erase("PMT 9");
        }
        Expect(before, after, s.changed, std::string(s.name) + ", continued cycle");
        // Nothing more edited: nothing moves.
        ASSERT_EQ(Apply(), 0);
        Expect(after, [&] {
            auto again = Tick();
            if (again.count("PMT 9") != 0) {
                again["PMT 1"] = again["PMT 9"];
                again.erase("PMT 9");
            }
            return again;
        }(), {}, std::string(s.name) + ", applied again");
    }
}

TEST_F(OnAirVersions, VersionsWrapAfter31)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    ASSERT_EQ(Code(Command("GetSubboardIPOutputTSInfo.w", kToken)), 0);
    auto before = Tick();
    for (int k = 0; k < 33; ++k) {
        ASSERT_EQ(Edit("SetTsParam.w", std::string(R"("channel": 0, "tsid": )") + std::to_string(100 + k)), 0);
        ASSERT_EQ(Apply(), 0);
        const auto after = Tick();
        Expect(before, after, {"PAT", "SDT"}, "apply " + std::to_string(k));
        before = after;
    }
}

}  // namespace
