// Latency of the input status page's poll under ten concurrent pollers,
// beside a static file of the same size served by the same server, on a
// simulated ABS-S card with an input TS in the model. The counters give each
// p99 in microseconds and the status poll's p99 against the file's (the goal
// is at most 2).
#include "board/resource.h"
#include "bench/poll_util.h"
#include "bench/web_bench_util.h"
#include "common/http_client.h"
#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "tsmodel/edit_in.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "tuner/adapter_abs.h"
#include "tuner/cardtype.h"
#include "web/user.h"
#include "web/web_server.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using benchpoll::kPollers;
using benchpoll::kRequestsEach;
using benchpoll::P99;
using benchpoll::Poll;
constexpr const char *kStatusBody = R"({"token":"x"})";

unsigned short g_port = 0;
fs::path g_root;

using benchweb::WriteFile;

bool StartCard()
{
    g_root = fs::path("/tmp") / ("web_input_bench_" + std::to_string(::getpid()));
    fs::remove_all(g_root);
    fs::create_directories(g_root);
    Platform_SetRoot(g_root.string());
    WriteFile(Path_Resolve("/ombrix_data/logSetting.json"), R"({"LogLevel": {}, "LogOutputMode": {}, "LogModule": {}})");
    Log_LogCrtlInit();
    log_Init("/ombrix_data/log/receiver.log");
    const fs::path profile = g_root / "profile.json";
    WriteFile(profile, R"({"card": {"slot": 2, "board_value": 6, "port_count": 2}})");
    Platform_SetSim(profile.string());
    if (SimProfile_Load(profile.string()) != SIM_PROFILE_OK) return false;
    SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    FPGA_REG_Map();
    Tuner_checkType();
    Tuner_abs_Default();
    Resource_st *self = Resource_getSelfHandle();
    if (self == nullptr) return false;
    self->u8PortNum = 1;
    self->u16InputChannelNum = 2;
    // One input TS of twenty programs on channel 0, as a scan leaves it.
    const TSInfoInitNum_st defaults{};
    TSParam_st *store = TSP_GetTSParamHandle();
    if (TSP_InitTSInfo(store, &defaults) != 0) return false;
    TSP_InitInputTS(0, 0, store);
    for (u16 p = 0; p < 20; ++p) {
        TSP_InitInputProgram(0, p, store);
        InputProg_st &r = store->pInputProgram[p];
        r.u16ServiceID = static_cast<u16>(100 + p);
        const std::string name = "Service " + std::to_string(p);
        std::copy(name.begin(), name.end(), r.arServiceName);
        r.u8ServiceNameLen = static_cast<u8>(name.size());
        if (TSP_AddProgToInputTS(0, p, store) != 0) return false;
    }

    g_port = benchweb::StartLoopbackWebServer();
    if (g_port == 0) return false;
    const auto status = testcommon::HttpPost(g_port, "/GetInputTSStatus.w", kStatusBody);
    WriteFile(Path_Resolve("/ombrix_app/web/same_size.json"), status.body);
    return status.status == 200 && status.body.find("\"programlist\"") != std::string::npos;
}

void BM_InputStatusTenPollers(benchmark::State &state)
{
    static const bool started = StartCard();
    if (!started) {
        state.SkipWithError("the simulated card's web server did not start");
        return;
    }
    double status = 0, file = 0;
    for (auto _ : state) {
        status = P99(Poll([] { testcommon::HttpPost(g_port, "/GetInputTSStatus.w", kStatusBody); }));
        file = P99(Poll([] { testcommon::HttpGet(g_port, "/same_size.json"); }));
    }
    state.counters["status_p99_us"] = status;
    state.counters["file_p99_us"] = file;
    state.counters["status_vs_file"] = file > 0 ? status / file : 0;
}
BENCHMARK(BM_InputStatusTenPollers)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (lighttpd_isServerWorking()) lighttpd_shutdown(1);
    if (!g_root.empty()) fs::remove_all(g_root);
    return 0;
}
