// The whole mux process on the simulated FPGA: the output model of eight
// channels with 2,000 output PIDs in scattered source order and eight
// bypassed TS becomes the mux and bypass tables, with every register write
// and both commits of the table area. A figure, with the writes of one run.
#include "routing/muxlut.h"
#include "routing/outreset.h"
#include "tsmodel/outstore.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "sim/sim_fpga_test_api.h"
#include "tests/fuzz/iplink_fuzz_init.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

namespace {

constexpr u32 kPids = 2000;
constexpr u16 kChannels = 8;
constexpr u16 kBypassed = 8;
constexpr u8 kOwnSlot = 2;

// A DVB-S2 receiver in slot 2 with the live output store at its factory
// capacities; false when any step fails.
bool SetUpCard()
{
    if (!FuzzQuietInit("muxprocess-bench")) return false;
    const std::string profile = (FuzzRootHolder() / "profile.json").string();
    std::ofstream(profile) << R"({"card": {"slot": 2, "board_value": 0, "port_count": 2, "cam_card": 0,)"
                           << R"( "hw_version_pins": 0}})";
    std::filesystem::create_directories(Path_Resolve("/ombrix_data"));
    for (auto [file, value] : {std::pair{TUNER_SELECT_FILE, 0u}, std::pair{TUNER_SELECT_TX_FILE, 0u},
                               std::pair{TUNER_SELECT_DVBC01_FILE, 6u}, std::pair{TUNER_SELECT_CAM_FILE, 9u}})
        if (PARAM_WriteFile(file, &value, sizeof(value)) != PARAM_OK) return false;
    Platform_SetSim(profile);
    if (SimProfile_Load(profile) != SIM_PROFILE_OK) return false;
    SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    FPGA_REG_Map();
    Tuner_ResetTypeState();
    Tuner_checkType();
    const TSInfoInitNum_st defaults{};
    if (TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults) != 0 || TSP_FactoryOutputTSInfo() != 0) return false;
    Resource_Reset();
    Status_SetSlotID(kOwnSlot);
    Resource_getSelfHandle()->u16OutputChannelNum = kChannels;
    return true;
}

// Output TS 0-7 muxed on channels 0-7, TS 8-15 bypassed on channels 8-15;
// the PIDs come from five slots, about one source in four feeding two or
// three outputs, laid out in shuffled order.
bool FillModel()
{
    TSParam_st &s = *TSP_GetTSParam_CAM();
    const u32 ts = kChannels + kBypassed;
    if (ts > s.u32OutputTSNumber.load() && s.pOutputTS.Grow(ts - s.u32OutputTSNumber.load()) != 0) return false;
    s.u32OutputTSNumber = s.pOutputTS.Capacity();
    if (kPids > s.u32OutputPIDNumber.load() && s.pOutputPID.Grow(kPids - s.u32OutputPIDNumber.load()) != 0)
        return false;
    s.u32OutputPIDNumber = s.pOutputPID.Capacity();
    for (u16 i = 0; i < ts; ++i) {
        OutputTS_st &t = s.pOutputTS[i];
        t = OutputTS_st{};
        t.u8Valid = 1;
        t.u16Channel = i;
        t.u16FirstProgIndex = TSP_INDEX_NONE;
        if (i >= kChannels) {
            t.u8BypassFlag = 1;
            t.u8BypassSrcSlot = static_cast<u8>(3 + i % 5);
            t.u16BypassSrcStreamID = static_cast<u16>(200 + i);
        }
    }
    std::mt19937 rng(27);
    std::vector<std::pair<u8, u16>> sources;  // (slot, source PID); stream = channel
    while (sources.size() < kPids) {
        const std::pair<u8, u16> src{static_cast<u8>(3 + rng() % 5), static_cast<u16>(0x20 + rng() % 0x1FC0)};
        const u32 copies = rng() % 4 == 0 ? 2 + rng() % 2 : 1;
        for (u32 c = 0; c < copies && sources.size() < kPids; ++c) sources.push_back(src);
    }
    std::shuffle(sources.begin(), sources.end(), rng);
    for (u32 i = 0; i < kPids; ++i) {
        OutputPID_st &p = s.pOutputPID[i];
        p = OutputPID_st{};
        p.u8Valid = 1;
        p.u16ChannelID = static_cast<u16>(i % kChannels);
        p.u8SrcSlot = sources[i].first;
        p.u16StreamID = static_cast<u16>(sources[i].first * 4);
        p.u16SrcPID = sources[i].second;
        p.u16PID = static_cast<u16>(0x100 + i / kChannels);
        p.u8PIDType = PID_TYPE_ES;
        p.u32ProgIndex = TSP_INDEX32_NONE;
    }
    return true;
}

void BM_MuxProcess(benchmark::State &state)
{
    if (!SetUpCard() || !FillModel()) {
        state.SkipWithError("the simulated card or its output model could not be set up");
        return;
    }
    const u32 commits = SimFpgaTable_CommitCount(SIM_TABLE_OUTPUT_LUT);
    const u64 mark = SimFpga_JournalMark();
    if (TSP_MuxProcess() != 0 || SimFpgaTable_CommitCount(SIM_TABLE_OUTPUT_LUT) != commits + 2) {
        state.SkipWithError("the mux process failed");
        return;
    }
    const auto writes = SimFpga_WritesSince(mark).size();
    for (auto _ : state) benchmark::DoNotOptimize(TSP_MuxProcess());
    state.counters["writes_per_run"] = static_cast<double>(writes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPids);
}
BENCHMARK(BM_MuxProcess)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
