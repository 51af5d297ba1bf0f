// Lines per second (wall clock, a sync to storage per line) into the merged
// device log, through the whole log_printf path with only that output on,
// beside the floor: a line of the same length written at the end of a file
// of the same size in the same folder and synced, as the log does per line
// (it renames only when it rotates). The argument is the size in KiB of the
// log before the run.
#include "core/log.h"
#include "core/platform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path BenchRoot() {
    static const fs::path root = fs::path("/tmp") / ("log_bench_" + std::to_string(::getpid()));
    return root;
}

// A fresh device log, optionally pre-filled so that the window search runs
// at the end of a large file.
void StartLog(std::size_t seedBytes) {
    fs::remove_all(BenchRoot());
    fs::create_directories(BenchRoot() / "ombrix_data/log");
    Platform_SetRoot(BenchRoot().string());
    Platform_SetSim("bench-profile.json");
    // A settings file of its own keeps the start quiet on the standard output.
    std::ofstream(BenchRoot() / "ombrix_data/logSetting.json")
        << R"({"LogLevel": {}, "LogOutputMode": {}, "LogModule": {}})";
    if (seedBytes > 0) {
        std::ofstream out(BenchRoot() / "ombrix_data/log/device.log", std::ios::binary);
        std::string line = "Jan  1 00:00:00 Jan  1 00:00:00 0000  [1][INFO][SYS]seed line of the bench ";
        for (std::size_t n = 0; n < seedBytes; n += line.size() + 8)
            out << line << n << "\n";
    }
    Log_LogCrtlInit();
    log_Init("/ombrix_data/log/receiver.log");
    LogCtrlParams_st *c = Log_GetLogCtrlParams();
    for (int i = LOG_OUTPUT_ROW; i < LOG_OUTPUT_ROW + 4; ++i) c->rows[i].u8Enable = 0;
    c->rows[LOG_OUTPUT_ROW + 2].u8Enable = 1;  // UNIQLOG
}

const char *const kRepeated[] = {
    "port 0 locked", "port 1 lost lock", "scan finished", "CAM present",
    "bit-rate above limit on output 3", "SI table rebuilt", "link up", "temperature normal"};

// Three of four lines repeat one of eight messages, one in four is new.
void BM_DeviceLogMixed(benchmark::State &state) {
    StartLog(static_cast<std::size_t>(state.range(0)) * 1024);
    u32 n = 0;
    for (auto _ : state) {
        if (n % 4 == 3)
            LOG_AT("INFO", "TUNER", "distinct line %u\n", n);
        else
            LOG_AT("INFO", "TUNER", "%s\n", kRepeated[n % 8]);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
    log_DeInit();
}
BENCHMARK(BM_DeviceLogMixed)->Arg(0)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Every line merges with the one before it.
void BM_DeviceLogRepeat(benchmark::State &state) {
    StartLog(static_cast<std::size_t>(state.range(0)) * 1024);
    for (auto _ : state) LOG_AT("WARNING", "TUNER", "%s\n", "port 2 lost lock");
    state.SetItemsProcessed(state.iterations());
    log_DeInit();
}
BENCHMARK(BM_DeviceLogRepeat)->Arg(0)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Every line is new: a full window search that finds nothing.
void BM_DeviceLogDistinct(benchmark::State &state) {
    StartLog(static_cast<std::size_t>(state.range(0)) * 1024);
    u32 n = 0;
    for (auto _ : state) LOG_AT("INFO", "TUNER", "distinct line %u\n", n++);
    state.SetItemsProcessed(state.iterations());
    log_DeInit();
}
BENCHMARK(BM_DeviceLogDistinct)->Arg(0)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: write + fsync of each new line's bytes, the merged line's layout
// (both time stamps, the count, level, module and text).
void BM_Floor_WriteFsync(benchmark::State &state) {
    StartLog(static_cast<std::size_t>(state.range(0)) * 1024);
    log_DeInit();
    const fs::path path = BenchRoot() / "ombrix_data/log/floor.log";
    {
        std::ofstream out(path, std::ios::binary);
        std::error_code ec;
        const auto seed = fs::file_size(BenchRoot() / "ombrix_data/log/device.log", ec);
        out << std::string(ec ? 0 : seed, 'x');
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("the floor's file cannot be opened");
        return;
    }
    off_t end = ::lseek(fd, 0, SEEK_END);
    u32 n = 0;
    char line[128];
    for (auto _ : state) {
        const int len = std::snprintf(line, sizeof line,
                                      "Jan  1 00:00:00 Jan  1 00:00:00 0000  [1][INFO][TUNER]distinct line %u\n", n++);
        if (::pwrite(fd, line, static_cast<size_t>(len), end) != len || ::fsync(fd) != 0) {
            state.SkipWithError("the floor's write failed");
            break;
        }
        end += len;
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Floor_WriteFsync)->Arg(0)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(BenchRoot());
    return 0;
}
