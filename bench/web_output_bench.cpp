// Latency of the output pages' polls under ten concurrent pollers, beside a
// static file of the same size served by the same server, on a simulated
// ABS-S CI card with a full output TS (200 programs of two ES each) on
// channel 0: "GetTSIPStatus.w" and the working-copy view "GetTempTSInfo.w".
// The counters give each p99 in microseconds and each poll's p99 against its
// file's (the goal is at most 2).
#include "bench/poll_util.h"
#include "bench/web_bench_util.h"
#include "board/cardtype.h"
#include "board/resource.h"
#include "common/http_client.h"
#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "routing/tsip_params.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "web/user.h"
#include "web/web_server.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using benchpoll::P99;
using benchpoll::Poll;
constexpr const char *kToken = R"({"token":"x"})";
constexpr const char *kTempBody = R"({"token":"x","channel":0})";
// The setup check looks for "Service 199", the name of program kPrograms - 1, so changing this
// count means changing that text too.
constexpr u16 kPrograms = 200;

unsigned short g_port = 0;
fs::path g_root;

using benchweb::WriteFile;

// Clears slot i and fills it as an elementary stream whose source and output PID are the same. The
// reference returned lets the caller chain the record to the next one.
OutputPID_st &NewPID(TSParam_st *s, u16 i, u16 prog, u16 pid, u8 streamType)
{
    OutputPID_st &r = s->pOutputPID[i];
    r = OutputPID_st{};
    r.u8Valid = 1;
    r.u8PIDType = PID_TYPE_ES;
    r.u32Index = i;
    r.u32ProgIndex = prog;
    r.u16SrcPID = r.u16PID = pid;
    r.u8StreamType = streamType;
    // Index 0 is a real slot, so a link that leads nowhere needs the NONE value; the zeroes left
    // by the reset would point at the first record.
    r.u16FirstESECMIndex = r.u16ParentPIDIndex = r.u16ESInfoDescriptorIndex = TSP_INDEX_NONE;
    r.u32NextIndex = TSP_INDEX32_NONE;
    return r;
}

// The output TS of channel 0 as routing leaves it.
void BuildOutput(TSParam_st *s)
{
    OutputTS_st &t = s->pOutputTS[0];
    t = OutputTS_st{};
    t.u8Valid = 1;
    t.u16ProgramNum = kPrograms;
    t.u16FirstProgIndex = 0;
    t.u16FirstOtherPIDIndex = t.u16FirstEMMPIDIndex = TSP_INDEX_NONE;
    for (u16 p = 0; p < kPrograms; ++p) {
        OutputProg_st &r = s->pOutputProgram[p];
        r = OutputProg_st{};
        r.u8Valid = 1;
        r.u16Index = p;
        // Chains the programs in slot order and ends at the last: program 198 points to 199, and
        // 199 gets TSP_INDEX_NONE.
        r.u16NextIndex = p + 1 < kPrograms ? static_cast<u16>(p + 1) : TSP_INDEX_NONE;
        r.u16ServiceID = static_cast<u16>(100 + p);
        // Four PIDs are set aside per program and three are used, so none collide: program 0 has
        // 0x100 to 0x102, program 1 has 0x104 to 0x106, and program 199 ends at 0x41E.
        r.u16PMTPID = static_cast<u16>(0x100 + 4 * p);
        r.u16PCRPID = static_cast<u16>(0x101 + 4 * p);
        r.u16PCRIndex = r.u16FirstPSECMIndex = r.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
        const std::string name = "Service " + std::to_string(p);
        // No terminator is copied; the length field below tells where the name ends. The longest
        // name here, "Service 199", takes 11 bytes.
        std::copy(name.begin(), name.end(), r.arServiceName);
        r.u8ServiceNameLen = static_cast<u8>(name.size());
        r.u16ESNumber = 2;
        r.u16FirstESIndex = static_cast<u16>(2 * p);
        // Program p owns PID slots 2p and 2p + 1. The first stream, H.264 by its type 0x1B, links
        // to the second, AAC by 0x0F, which keeps the end mark from NewPID. Program 3 thus uses
        // slots 6 and 7.
        NewPID(s, static_cast<u16>(2 * p), p, static_cast<u16>(0x101 + 4 * p), 0x1B).u32NextIndex = 2u * p + 1;
        NewPID(s, static_cast<u16>(2 * p + 1), p, static_cast<u16>(0x102 + 4 * p), 0x0F);
    }
}

// Builds the whole card inside this process, and the order matters: the root is set before any
// path is resolved, the profile is loaded before the simulated sysfs is made from it, and the
// store is initialised before BuildOutput writes through its pointers. The first step found to
// fail ends the setup with false.
bool StartCard()
{
    g_root = fs::path("/tmp") / ("web_output_bench_" + std::to_string(::getpid()));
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
    Resource_st *self = Resource_getSelfHandle();
    if (self == nullptr) return false;
    self->u16OutputChannelNum = 8;
    const TSInfoInitNum_st defaults{};
    TSParam_st *store = TSP_GetTSParamHandle();
    if (TSP_InitTSInfo(store, &defaults) != 0) return false;
    BuildOutput(store);
    // Covers the same eight channels as u16OutputChannelNum above; the two numbers have to change
    // together.
    for (int c = 0; c < 8; ++c) {
        Parameter_GetTsipParamsHandle()->enable[c] = 1;
        Parameter_GetTsipParamsHandle()->rate[c] = 2500;
    }

    g_port = benchweb::StartLoopbackWebServer();
    if (g_port == 0) return false;
    const auto status = testcommon::HttpPost(g_port, "/GetTSIPStatus.w", kToken);
    // The reply itself becomes the static file, so both requests of a comparison carry the same
    // number of body bytes.
    WriteFile(Path_Resolve("/ombrix_app/web/status_size.json"), status.body);
    if (testcommon::HttpPost(g_port, "/GetSubboardIPOutputTSInfo.w", kToken).status != 200) return false;
    const auto temp = testcommon::HttpPost(g_port, "/GetTempTSInfo.w", kTempBody);
    WriteFile(Path_Resolve("/ombrix_app/web/temp_size.json"), temp.body);
    // A 200 alone would also pass for a short reply. Finding the last program's name in both
    // bodies shows that the lists reach their end, so the full load is what gets timed.
    return status.status == 200 && status.body.find("Service 199") != std::string::npos && temp.status == 200 &&
           temp.body.find("Service 199") != std::string::npos;
}

void Run(benchmark::State &state, const char *command, const char *body, const char *file)
{
    // The static runs the setup once, on the first benchmark to get here, and the other reuses the
    // server. A failed setup is remembered too, so it is not tried again and the benchmark is
    // skipped.
    static const bool started = StartCard();
    if (!started) {
        state.SkipWithError("the simulated card's web server did not start");
        return;
    }
    double poll = 0, same = 0;
    for (auto _ : state) {
        // The command and the file are timed one after the other, never mixed, so neither slows
        // the other. Each iteration overwrites both values, and the counters show the last one.
        poll = P99(Poll([&] { testcommon::HttpPost(g_port, command, body); }));
        same = P99(Poll([&] { testcommon::HttpGet(g_port, file); }));
    }
    state.counters["poll_p99_us"] = poll;
    state.counters["file_p99_us"] = same;
    state.counters["poll_vs_file"] = same > 0 ? poll / same : 0;
}

void BM_TSIPStatusTenPollers(benchmark::State &state) { Run(state, "/GetTSIPStatus.w", kToken, "/status_size.json"); }
BENCHMARK(BM_TSIPStatusTenPollers)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TempTSInfoTenPollers(benchmark::State &state) { Run(state, "/GetTempTSInfo.w", kTempBody, "/temp_size.json"); }
BENCHMARK(BM_TempTSInfoTenPollers)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The server has to stop before its root directory is removed, as it serves files from there.
    // Both checks cover a run in which no benchmark started the card.
    if (lighttpd_isServerWorking()) lighttpd_shutdown(1);
    if (!g_root.empty()) fs::remove_all(g_root);
    return 0;
}
