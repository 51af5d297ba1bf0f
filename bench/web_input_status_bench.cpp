// Latency of "input status" (the command an operator's page polls all day) at
// 1, 8 and 32 clients beside a static file of the same size served by the
// same server, with every port locked and with every port searching, and the
// heartbeat's p99 while 8 clients poll input status. The card: a simulated
// DVB-C card whose identity EEPROM answers (so the status asks for its
// attenuator), four ports with the chip model on each (a lock state read of a
// port without carrier answers after 1.8 s, as the AVL6381's search does), an
// input TS of twenty programs, and the lock monitor polling as on the card.
// Goals: the status p99 at most 2x the file's; the heartbeat p99 at most 5 ms.
#include "bench/poll_util.h"
#include "bench/web_bench_util.h"
#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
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
#include "tuner/adapter_c.h"
#include "tuner/chip_double.h"
#include "tuner/monitor.h"
#include "tuner/tuner.h"
#include "web/user.h"
#include "web/web_server.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using benchpoll::P50;
using benchpoll::P99;
using benchpoll::PollWith;
using tunertest::ChipDouble;

constexpr const char *kStatusBody = R"({"token":"x"})";
constexpr u8 kPorts = 4;
constexpr int kRequests = 320;  // spread over the clients of a run
constexpr auto kSearch = std::chrono::milliseconds(1800);

unsigned short g_port = 0;
fs::path g_root;
std::atomic<bool> g_stop{false};
std::thread g_monitor;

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
    WriteFile(profile, R"({"card": {"slot": 2, "board_value": 0, "port_count": 4}, "eeprom": "01020353494D"})");
    Platform_SetSim(profile.string());
    if (SimProfile_Load(profile.string()) != SIM_PROFILE_OK) return false;
    SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    FPGA_REG_Map();
    const u32 selects[][2] = {{0, 0}, {1, 6}, {2, 0}, {3, 9}};
    const char *files[] = {TUNER_SELECT_FILE, TUNER_SELECT_DVBC01_FILE, TUNER_SELECT_TX_FILE, TUNER_SELECT_CAM_FILE};
    for (const auto &s : selects)
        if (PARAM_WriteFile(files[s[0]], &s[1], 4) != PARAM_OK) return false;
    Tuner_checkType();
    if (Tuner_GetTunerType() != TUNER_TYPE_DVBC) return false;
    Status_SetSlotID(2);
    Tuner_c_Default();
    Resource_st *self = Resource_getSelfHandle();
    if (self == nullptr) return false;
    self->u8PortNum = 1;
    self->u16InputChannelNum = kPorts;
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

    ChipDouble &chips = ChipDouble::Get();
    chips.Install();
    chips.SetUnlockedWait(kSearch);
    for (u8 p = 0; p < kPorts; ++p) {
        CTunerParam c{};
        Tuner_c_GetLockParam(p, &c);
        chips.SetSignal(p, c.u32FrequencyKHz, c.u32SymbolRate);
        chips.SetFigures(p, {.quality = 300, .levelDbm = -45, .berMantissa = 2, .berExponent = 8});
    }
    // The lock monitor as the card runs it: a poll of every port each 500 ms.
    g_monitor = std::thread([] {
        Tuner_ProcessStart();
        while (!g_stop) {
            Tuner_ProcessCycle();
            std::this_thread::sleep_for(std::chrono::milliseconds(TUNER_MONITOR_PERIOD_US / 1000));
        }
    });

    g_port = benchweb::StartLoopbackWebServer();
    if (g_port == 0) return false;
    const auto status = testcommon::HttpPost(g_port, "/GetInputTSStatus.w", kStatusBody);
    WriteFile(Path_Resolve("/ombrix_app/web/same_size.json"), status.body);
    return status.status == 200 && status.body.find("\"programlist\"") != std::string::npos;
}

// Every port locked (or searching), as the monitor's last poll saw it.
bool SetPorts(bool locked)
{
    ChipDouble &chips = ChipDouble::Get();
    for (u8 p = 0; p < kPorts; ++p) {
        if (locked) {
            chips.RestoreSignal(p);
            Tuner_lockSignal(p);  // as the monitor's relock would
        } else {
            chips.DropSignal(p);
        }
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
        bool all = true;
        for (u8 p = 0; p < kPorts && all; ++p) {
            TunerStatus s{};
            all = Tuner_getStatusWed(p, &s) == 0 && (s.u8Lock == 1) == locked;
        }
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool Ready(benchmark::State &state, bool locked)
{
    static const bool started = StartCard();
    if (!started) {
        state.SkipWithError("the simulated card's web server did not start");
        return false;
    }
    static int shown = -1;
    if (shown != static_cast<int>(locked)) {
        if (!SetPorts(locked)) {
            state.SkipWithError("the monitor did not see the ports change");
            return false;
        }
        shown = locked;
    }
    return true;
}

void Status() { testcommon::HttpPost(g_port, "/GetInputTSStatus.w", kStatusBody); }
void File() { testcommon::HttpGet(g_port, "/same_size.json"); }

// Arguments: every port locked (1) or searching (0), the number of clients.
void BM_InputStatusBesideFile(benchmark::State &state)
{
    const bool locked = state.range(0) == 1;
    const int clients = static_cast<int>(state.range(1));
    if (!Ready(state, locked)) return;
    const int each = std::max(10, kRequests / clients);
    std::vector<double> status, file;
    for (auto _ : state) {
        status = PollWith(clients, each, Status);
        file = PollWith(clients, each, File);
    }
    state.counters["status_p50_us"] = P50(status);
    state.counters["status_p99_us"] = P99(status);
    state.counters["file_p50_us"] = P50(file);
    state.counters["file_p99_us"] = P99(file);
    state.counters["status_vs_file_p99"] = P99(file) > 0 ? P99(status) / P99(file) : 0;
}
BENCHMARK(BM_InputStatusBesideFile)
    ->ArgNames({"locked", "clients"})
    ->Args({1, 1})
    ->Args({1, 8})
    ->Args({1, 32})
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({0, 32})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The heartbeat, one request after another, while 8 clients poll input status.
void BM_BeatWhileEightPollStatus(benchmark::State &state)
{
    const bool locked = state.range(0) == 1;
    if (!Ready(state, locked)) return;
    std::vector<double> beat;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::vector<std::thread> pollers;
        for (int c = 0; c < 8; ++c)
            pollers.emplace_back([&] {
                while (!done) Status();
            });
        beat = PollWith(1, 200, [] { testcommon::HttpPost(g_port, "/Beat.w", R"({"token":"x"})"); });
        done = true;
        for (auto &t : pollers) t.join();
    }
    state.counters["beat_p50_us"] = P50(beat);
    state.counters["beat_p99_us"] = P99(beat);
}
BENCHMARK(BM_BeatWhileEightPollStatus)
    ->ArgNames({"locked"})
    ->Arg(0)
    ->Arg(1)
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
    g_stop = true;
    ChipDouble::Get().SetUnlockedWait({});
    if (g_monitor.joinable()) g_monitor.join();
    if (!g_root.empty()) fs::remove_all(g_root);
    return 0;
}
