// Latency of the CI output look-up table read-back ("GetDebugOutputLut.w",
// 2 x 2048 entries) under ten concurrent pollers, beside a static file of
// the same size served by the same server, on a simulated DVB-S2 CI card.
// The counters give each p99 in microseconds and the read-back's p99 against
// the file's (the goal is at most 2). The read-back pauses 10 us per entry
// read, as the FPGA needs: those pauses are part of the figure.
#include "bench/poll_util.h"
#include "bench/web_bench_util.h"
#include "board/cardtype.h"
#include "common/http_client.h"
#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "web/user.h"
#include "web/web_server.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using benchpoll::P99;
using benchpoll::Poll;
constexpr const char *kBody = R"({"token":"x"})";

unsigned short g_port = 0;
fs::path g_root;

using benchweb::WriteFile;

bool StartCard()
{
    g_root = fs::path("/tmp") / ("web_debug_lut_bench_" + std::to_string(::getpid()));
    fs::remove_all(g_root);
    fs::create_directories(g_root);
    Platform_SetRoot(g_root.string());
    WriteFile(Path_Resolve("/ombrix_data/logSetting.json"), R"({"LogLevel": {}, "LogOutputMode": {}, "LogModule": {}})");
    Log_LogCrtlInit();
    log_Init("/ombrix_data/log/receiver.log");
    const fs::path profile = g_root / "profile.json";
    WriteFile(profile, R"({"card": {"slot": 2, "board_value": 1, "port_count": 4}})");
    Platform_SetSim(profile.string());
    if (SimProfile_Load(profile.string()) != SIM_PROFILE_OK) return false;
    SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    FPGA_REG_Map();
    Tuner_checkType();

    g_port = benchweb::StartLoopbackWebServer();
    if (g_port == 0) return false;
    const auto lut = testcommon::HttpPost(g_port, "/GetDebugOutputLut.w", kBody);
    WriteFile(Path_Resolve("/ombrix_app/web/same_size.json"), lut.body);
    return lut.status == 200 && lut.body.find("\"deststreamid\"") != std::string::npos;
}

void BM_DebugOutputLutTenPollers(benchmark::State &state)
{
    static const bool started = StartCard();
    if (!started) {
        state.SkipWithError("the simulated card's web server did not start");
        return;
    }
    double lut = 0, file = 0;
    for (auto _ : state) {
        lut = P99(Poll([] { testcommon::HttpPost(g_port, "/GetDebugOutputLut.w", kBody); }));
        file = P99(Poll([] { testcommon::HttpGet(g_port, "/same_size.json"); }));
    }
    state.counters["lut_p99_us"] = lut;
    state.counters["file_p99_us"] = file;
    state.counters["lut_vs_file"] = file > 0 ? lut / file : 0;
}
BENCHMARK(BM_DebugOutputLutTenPollers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
