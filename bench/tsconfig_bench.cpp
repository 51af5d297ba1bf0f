// Store and restore of "ts.config" with the default model (2,114,868 bytes),
// without the two syncs of the file write, which measure the medium and not
// the code; the synced store is shown beside them. Each store has its floor
// beside it: the same bytes written to a temporary in the same folder and
// renamed over the file, without and with the syncs the store makes (the
// file's, and the folder's that makes the rename last).
#include "board/param.h"
#include "core/log.h"
#include "core/platform.h"
#include "scan/scanner.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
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
    PARAM_SetScratchStoreInit(TSP_InitTempTSInfo);  // the check as the card runs it
    for (auto _ : state) benchmark::DoNotOptimize(PARAMS_VerifyTSPConfigFiles());
    PARAM_SetScratchStoreInit(nullptr);
    PARAM_SetSyncEnabled(true);
}
BENCHMARK(BM_CheckNoSync)->Unit(benchmark::kMillisecond);

void BM_StoreSynced(benchmark::State &state)
{
    Root();
    for (auto _ : state) benchmark::DoNotOptimize(TSP_StoreTSConfiguration());
}
BENCHMARK(BM_StoreSynced)->Unit(benchmark::kMillisecond)->Iterations(10);

// The bytes the store writes, and the floor's own target beside the real file.
struct FloorFile {
    std::vector<char> bytes;
    std::string folder, tmp, target;
    FloorFile()
    {
        Root();
        PARAM_SetSyncEnabled(false);
        TSP_StoreTSConfiguration();
        PARAM_SetSyncEnabled(true);
        const std::string real = Path_Resolve(PARAM_TS_CONFIG_FILE);
        std::ifstream in(real, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        folder = std::filesystem::path(real).parent_path().string();
        tmp = folder + "/.floor.tmp";
        target = folder + "/floor.config";
    }
    bool Replace(bool sync) const
    {
        const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        bool ok = done == bytes.size() && (!sync || fsync(fd) == 0);
        ok = close(fd) == 0 && ok;
        ok = ok && rename(tmp.c_str(), target.c_str()) == 0;
        if (ok && sync) {
            const int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ok = dfd >= 0 && fsync(dfd) == 0;
            if (dfd >= 0) close(dfd);
        }
        return ok;
    }
};

void FloorBench(benchmark::State &state, bool sync)
{
    static const FloorFile f;
    if (f.bytes.size() != TSCONFIG_DEFAULT_FILE_LEN) {
        state.SkipWithError("the stored file is not the default length");
        return;
    }
    for (auto _ : state)
        if (!f.Replace(sync)) state.SkipWithError("the floor's write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * TSCONFIG_DEFAULT_FILE_LEN);
}
void BM_Floor_WriteRename(benchmark::State &state) { FloorBench(state, false); }
void BM_Floor_WriteFsyncRename(benchmark::State &state) { FloorBench(state, true); }
BENCHMARK(BM_Floor_WriteRename)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_WriteFsyncRename)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
