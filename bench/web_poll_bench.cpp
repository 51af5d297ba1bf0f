// Latency of the pages' polling commands at 1, 8 and 32 concurrent clients,
// beside a static file of the same size served by the same server: the
// heartbeat, a full live-log read (each client fills the ring before it asks)
// and the file. The counters give each p50 and p99 in microseconds and the
// log read's p99 against the file's (the goal is at most 2).
#include "bench/poll_util.h"
#include "bench/web_bench_util.h"
#include "common/http_client.h"
#include "core/log.h"
#include "core/platform.h"
#include "web/user.h"
#include "web/web_logring.h"
#include "web/web_server.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using benchpoll::P50;
using benchpoll::P99;
using benchpoll::PollWith;
constexpr int kRequests = 320;  // spread over the clients of a run

unsigned short g_port = 0;
fs::path g_root;

using benchweb::WriteFile;

void FillRing()
{
    for (u32 i = 0; i < WEB_LOG_RING_LINES; ++i)
        _web_realTimeLogWrite("INFO", "WEB", "tuner 1 locked, bit-rate 38.1 Mbit/s, 12 programs found on the input\n");
}

bool StartServer()
{
    g_root = fs::path("/tmp") / ("web_bench_" + std::to_string(::getpid()));
    fs::remove_all(g_root);
    fs::create_directories(g_root);
    Platform_SetRoot(g_root.string());
    Platform_SetSim("bench-profile.json");
    // A settings file of its own keeps the log quiet on the standard output.
    WriteFile(Path_Resolve("/ombrix_data/logSetting.json"), R"({"LogLevel": {}, "LogOutputMode": {}, "LogModule": {}})");
    Log_LogCrtlInit();
    log_Init("/ombrix_data/log/receiver.log");
    g_port = benchweb::StartLoopbackWebServer();
    if (g_port == 0) return false;
    // The static file is as large as a full log reply.
    FillRing();
    const auto full = testcommon::HttpPost(g_port, "/GetLog.w", R"({"token":"x","prelasttime":0})");
    WriteFile(Path_Resolve("/ombrix_app/web/same_size.json"), full.body);
    return full.status == 200;
}

// Argument: the number of clients, each sending its requests one after another.
void BM_PollersBesideFile(benchmark::State &state)
{
    static const bool started = StartServer();
    if (!started) {
        state.SkipWithError("the web server did not start");
        return;
    }
    const int clients = static_cast<int>(state.range(0));
    const int each = std::max(10, kRequests / clients);
    std::atomic<u64> logBytes{0};
    std::vector<double> beat, log, file;
    for (auto _ : state) {
        beat = PollWith(clients, each, [] { testcommon::HttpPost(g_port, "/Beat.w", R"({"token":"x"})"); });
        log = PollWith(clients, each, [&] {
            FillRing();  // each read finds the ring full
            logBytes += testcommon::HttpPost(g_port, "/GetLog.w", R"({"token":"x","prelasttime":0})").body.size();
        });
        file = PollWith(clients, each, [] { testcommon::HttpGet(g_port, "/same_size.json"); });
    }
    state.counters["beat_p50_us"] = P50(beat);
    state.counters["beat_p99_us"] = P99(beat);
    state.counters["getlog_p50_us"] = P50(log);
    state.counters["getlog_p99_us"] = P99(log);
    state.counters["file_p50_us"] = P50(file);
    state.counters["file_p99_us"] = P99(file);
    state.counters["getlog_vs_file_p99"] = P99(file) > 0 ? P99(log) / P99(file) : 0;
    state.counters["getlog_mean_bytes"] =
        static_cast<double>(logBytes.load()) / static_cast<double>(state.iterations() * clients * each);
}
BENCHMARK(BM_PollersBesideFile)
    ->ArgNames({"clients"})
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
