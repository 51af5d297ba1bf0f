// Save and recovery of the parameter snapshot, for the default model and for
// one grown to 8,000 output PIDs, beside the floor of writing the same number
// of bytes plainly. The syncs are off everywhere: they measure the medium.
#include "board/param.h"
#include "core/log.h"
#include "core/platform.h"
#include "snapshot/oiddata.h"
#include "tsmodel/store.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char *kFile = "/ombrix_data/oiddata.conf";

struct BenchRoot {
    std::filesystem::path root;
    BenchRoot()
    {
        root = std::filesystem::temp_directory_path() / ("oiddata-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "ombrix_data");
        Platform_SetRoot(root.string());
        Log_LogCrtlInit();
        log_InitCtrlTable();
        log_Init("/ombrix_data/log/receiver.log");
        log_InitCtrlTable();
        LogCtrlParams_st *c = Log_GetLogCtrlParams();
        for (int i = 0; i < 4; ++i) c->rows[LOG_OUTPUT_ROW + i].u8Enable = 0;
        PARAM_SetSyncEnabled(false);
        OID_ModifyVersionNumber(OID_VERSION_EXPORT);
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

// The model of the run: 0 the default one, else that many output PIDs.
void Model(u32 outputPIDs)
{
    Root();
    TSInfoInitNum_st n{};
    n.u32OutputPIDNumber = outputPIDs;
    TSP_InitTSInfo(TSP_GetTSParamHandle(), &n);
    TSParam_st &s = *TSP_GetTSParamHandle();
    for (u32 i = 0; i < s.pInputProgram.Capacity(); i += 3) s.pInputProgram[i].u8Valid = 1;
    for (u32 i = 0; i < s.pOutputPID.Capacity(); i += 2) s.pOutputPID[i].u8Valid = 1;
}

std::vector<char> SnapshotBytes()
{
    OIDDATA_Save();
    std::ifstream in(Path_Resolve(kFile), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_Save(benchmark::State &state)
{
    Model(static_cast<u32>(state.range(0)));
    const size_t bytes = SnapshotBytes().size();
    for (auto _ : state) benchmark::DoNotOptimize(OIDDATA_Save());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Save)->Arg(0)->Arg(8000)->Unit(benchmark::kMillisecond);

// Recovery reads and checks the file, rebuilds the store aside, swaps it in
// and writes "ts.config"; the file is put back outside the timing.
void BM_Recovery(benchmark::State &state)
{
    Model(static_cast<u32>(state.range(0)));
    const std::vector<char> image = SnapshotBytes();
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(Path_Resolve(kFile), std::ios::binary | std::ios::trunc).write(image.data(), image.size());
        state.ResumeTiming();
        benchmark::DoNotOptimize(OIDDATA_Recovery());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_Recovery)->Arg(0)->Arg(8000)->Unit(benchmark::kMillisecond);

// The floor: the snapshot's bytes written plainly to a file of their own.
void BM_PlainWriteFloor(benchmark::State &state)
{
    Model(static_cast<u32>(state.range(0)));
    const std::vector<char> image = SnapshotBytes();
    const std::string path = Path_Resolve("/ombrix_data/plain.bin");
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "wb");
        benchmark::DoNotOptimize(std::fwrite(image.data(), 1, image.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_PlainWriteFloor)->Arg(0)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
