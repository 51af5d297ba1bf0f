// Store and restore of "ts.config" with the default model (2,114,868 bytes),
// without the two syncs of the file write, which measure the medium and not
// the code; the synced store is shown beside them.
#include "board/param.h"
#include "core/log.h"
#include "core/platform.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

struct BenchRoot {
    std::filesystem::path root;
    BenchRoot()
    {
        root = std::filesystem::temp_directory_path() / ("tsconfig-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "ombrix_data");
        Platform_SetRoot(root.string());
        Log_LogCrtlInit();
        log_InitCtrlTable();
        log_Init("/ombrix_data/log/receiver.log");
        log_InitCtrlTable();
        LogCtrlParams_st *c = Log_GetLogCtrlParams();
        for (int i = 0; i < 4; ++i) c->rows[LOG_OUTPUT_ROW + i].u8Enable = 0;
        const TSInfoInitNum_st defaults{};
        TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults);
        TSParam_st &s = *TSP_GetTSParamHandle();
        // Some content, so that the image is not all zero pages.
        for (u32 i = 0; i < s.pInputProgram.Capacity(); i += 3) s.pInputProgram[i].u8Valid = 1;
        for (u32 i = 0; i < s.pOutputPID.Capacity(); i += 2) s.pOutputPID[i].u8Valid = 1;
    }
    ~BenchRoot()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

BenchRoot &Root()
{
    static BenchRoot r;
    return r;
}

void BM_StoreNoSync(benchmark::State &state)
{
    Root();
    PARAM_SetSyncEnabled(false);
    for (auto _ : state) benchmark::DoNotOptimize(TSP_StoreTSConfiguration());
    PARAM_SetSyncEnabled(true);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * TSCONFIG_DEFAULT_FILE_LEN);
}
BENCHMARK(BM_StoreNoSync)->Unit(benchmark::kMillisecond);

// Restore reads, checks and copies the file, then stores it again.
void BM_RestoreNoSync(benchmark::State &state)
{
    Root();
    PARAM_SetSyncEnabled(false);
    TSP_StoreTSConfiguration();
    for (auto _ : state) benchmark::DoNotOptimize(TSP_RestoreTSConfiguration());
    PARAM_SetSyncEnabled(true);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * TSCONFIG_DEFAULT_FILE_LEN);
}
BENCHMARK(BM_RestoreNoSync)->Unit(benchmark::kMillisecond);

void BM_CheckNoSync(benchmark::State &state)
{
    Root();
    PARAM_SetSyncEnabled(false);
    TSP_StoreTSConfiguration();
    for (auto _ : state) benchmark::DoNotOptimize(PARAMS_VerifyTSPConfigFiles());
    PARAM_SetSyncEnabled(true);
}
BENCHMARK(BM_CheckNoSync)->Unit(benchmark::kMillisecond);

void BM_StoreSynced(benchmark::State &state)
{
    Root();
    for (auto _ : state) benchmark::DoNotOptimize(TSP_StoreTSConfiguration());
}
BENCHMARK(BM_StoreSynced)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
