// AVL67X2 adapter on the card's chip models, without any carrier: the wait
// one lock attempt spends on an unlocked port (virtual clock; bounds about
// 3 s, and 1.2 s in DVB-T/T2 without any signal), the wait of one
// lock-status query (at most 60 ms), and the I2C transfers of one status
// poll against the reads it is made of (three lock reads of an address
// write and a data read each: ratio 1.0).
#include "core/platform.h"
#include "core/timer.h"
#include "devices/i2c.h"
#include "drivers/avl67x2/avl67x2_ops.h"
#include "sim/i2c_avl67x2.h"
#include "sim/i2c_sim.h"
#include "sim/profile.h"
#include "sim/rf_world.h"
#include "sim/sysfs.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr double kPartReadsPerPoll = 3;
constexpr double kTransfersPerRead = 2;

bool Card()
{
    static const bool ready = [] {
        const fs::path root = fs::temp_directory_path() / ("avl67x2_lock_bench-" + std::to_string(getpid()));
        fs::create_directories(root / "ombrix_app/app/firmware");
        for (const auto &e : fs::directory_iterator(fs::path(SOURCE_DIR) / "data/firmware")) {
            fs::copy_file(e.path(), root / "ombrix_app/app/firmware" / e.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
        std::ofstream(root / "profile.json") << R"({"card": {"board_value": 3, "port_count": 4, "tx_chip_id": 1023}})";
        Platform_SetRoot(root.string());
        Platform_SetSim((root / "profile.json").string());
        SimSysfs_Create(SimProfile_Get());
        SimI2c_Reset();
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_InitParams(bus);
            b->i2c_OpenBus(b);
        }
        Timer_SetTestClock(true);  // waits cost no real time; the clock counts them
        SimRf_LoadText("[]");
        for (u8 p = 0; p < 4; ++p) SimI2cAvl67x2_AttachPort(p);
        return AVL67X2TunerInit(0, 4) == 0 && AVL67X2TunerInit(1, 0) == 0;
    }();
    return ready;
}

// Argument: work mode (4 DVB-C on port 0, 0 DVB-T on port 1).
void BM_LockAttemptUnlocked(benchmark::State &state)
{
    if (!Card()) {
        state.SkipWithError("bring-up failed");
        return;
    }
    const u8 mode = static_cast<u8>(state.range(0));
    const u8 port = mode == 4 ? 0 : 1;
    const AVL67X2_LockRequest_st request{690000, 6875, 2, mode, 0, 0};
    const u64 t0 = Timer_TestClockUs();
    for (auto _ : state) {
        benchmark::DoNotOptimize(AVL67X2TunerLockSignal(port, &request));
    }
    state.counters["wait_ms"] =
        static_cast<double>(Timer_TestClockUs() - t0) / 1000.0 / static_cast<double>(state.iterations());
}

void BM_LockStatusQuery(benchmark::State &state)
{
    if (!Card()) {
        state.SkipWithError("bring-up failed");
        return;
    }
    SimI2c_ClearCounters();
    const u64 t0 = Timer_TestClockUs();
    for (auto _ : state) {
        benchmark::DoNotOptimize(AVL67X2TunerGetLockStatus(0));
    }
    const double polls = static_cast<double>(state.iterations());
    state.counters["wait_ms"] = static_cast<double>(Timer_TestClockUs() - t0) / 1000.0 / polls;
    state.counters["transfers_per_part_read"] =
        static_cast<double>(SimI2c_Counters(1).transfers) / polls / (kPartReadsPerPoll * kTransfersPerRead);
}

}  // namespace

BENCHMARK(BM_LockAttemptUnlocked)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LockStatusQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
