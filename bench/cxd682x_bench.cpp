// I2C transfers of a CXD682x status poll and of an RF-level read on the
// simulated 8VSB card of hardware version 2, against the bank selects and
// reads the monitor and tuner sequences name (a bank select or register
// write one message, a register read two: its sub-address and its data);
// the ratio is 1.0 when nothing beyond the sequence reaches the bus.
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "drivers/cxd682x/sony_integ.h"
#include "sim/i2c_cxd682x.h"
#include "sim/i2c_sim.h"
#include "sim/sim.h"
#include "tuner/adapter_atsc.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr double SELECT_AND_READ = 1 + 2;
// Sync state 3 banks; IF AGC 1; carrier offset, sampling offset, SNR, packet
// error: the VQ guard and their reads (2, 1, 1, 1); the three error rates:
// the guard, the counter and the block count.
constexpr double STATUS_POLL_TRANSACTIONS = SELECT_AND_READ * (3 + 1 + (1 + 2) + (1 + 1) * 3 + (1 + 2) * 3);
// Repeater on and off; the RSSI read: 7 writes and 5 reads.
constexpr double RF_LEVEL_TRANSACTIONS = 2 + 7 + 5 * 2;

struct BenchCard {
    std::filesystem::path root;
    Cxd682xPortBlock *block = Tuner_atsc_Cxd682xBlock(0);
    BenchCard()
    {
        root = std::filesystem::temp_directory_path() / ("cxd682x-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "ombrix_app/app");
        std::ofstream(root / "profile.json") << R"({"card": {"board_value": 4, "port_count": 4, "hw_version_pins": 2},
            "rf_inputs": [{"port": 0, "carriers": [{"frequency_khz": 57000, "standard": "atsc", "level_dbm": -40, "snr_db": 20}]}]})";
        Platform_SetRoot(root.string());
        Platform_SetSim((root / "profile.json").string());
        Log_LogCrtlInit();
        log_InitCtrlTable();
        LogCtrlParams_st *c = Log_GetLogCtrlParams();
        for (int i = 0; i < 4; ++i) c->rows[LOG_OUTPUT_ROW + i].u8Enable = 0;
        Sim_Start();
        Timer_SetTestClock(true);
        block->port = 0;
        sony_example_InitializeDriver(block, 0);
        const sony_atsc_tune_param tune{57000};
        sony_integ_atsc_Tune(&block->integ, &tune);
    }
    ~BenchCard()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

BenchCard &Card()
{
    static BenchCard card;
    return card;
}

void BM_Cxd682xStatusPoll(benchmark::State &state)
{
    Card();
    const u64 before = SimI2c_Counters(1).transfers;
    u64 polls = 0;
    for (auto _ : state) {
        Cxd682xMonitors_st m{};
        Cxd682xChipReadMonitors(0, &m);
        benchmark::DoNotOptimize(m);
        ++polls;
    }
    const double perPoll = static_cast<double>(SimI2c_Counters(1).transfers - before) / static_cast<double>(polls);
    state.counters["transfers"] = perPoll;
    state.counters["ratio"] = perPoll / STATUS_POLL_TRANSACTIONS;
}
BENCHMARK(BM_Cxd682xStatusPoll);

void BM_Cxd682xRfLevel(benchmark::State &state)
{
    BenchCard &card = Card();
    const u64 before = SimI2c_Counters(1).transfers;
    u64 reads = 0;
    for (auto _ : state) {
        s32 level = 0;
        sony_integ_atsc_monitor_RFLevel(&card.block->integ, &level);
        benchmark::DoNotOptimize(level);
        ++reads;
    }
    const double perRead = static_cast<double>(SimI2c_Counters(1).transfers - before) / static_cast<double>(reads);
    state.counters["transfers"] = perRead;
    state.counters["ratio"] = perRead / RF_LEVEL_TRANSACTIONS;
}
BENCHMARK(BM_Cxd682xRfLevel);

}  // namespace

BENCHMARK_MAIN();
