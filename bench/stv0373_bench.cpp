// I2C transfers of an STV0373 status read and of an MxL608 tune on the
// simulated 8VSB card, against the transactions the drivers' register
// sequences name (each register write one transaction, each read two); the
// ratio is 1.0 when nothing beyond the sequence reaches the bus.
#include "board/cardtype.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "devices/fpga_reg.h"
#include "devices/i2c.h"
#include "drivers/mxl608/mxl608_ops.h"
#include "drivers/stv0373/stv0373.h"
#include "sim/i2c_sim.h"
#include "sim/i2c_stv0373.h"
#include "sim/rf_world.h"
#include "sim/sim.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Lock test 1 read, BER 4 reads, C/N 2 reads; repeater on and off a field
// write each (read and write); the tuner power 2 reads.
constexpr double STATUS_READ_TRANSACTIONS = 7 * 2 + 2 * 3 + 2 * 2;
// ATSC tuner mode: 23 table rows, 0x5A, 0x5B, 0x5C, 0xEA, 0xDC, 0x03 twice;
// channel tune: 21 writes and 4 reads.
constexpr double TUNE_TRANSACTIONS = 30 + 21 + 4 * 2;

struct BenchCard {
    std::filesystem::path root;
    BenchCard()
    {
        root = std::filesystem::temp_directory_path() / ("stv0373-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "ombrix_app/app");
        std::ofstream(root / "profile.json") << R"({"card": {"board_value": 4, "port_count": 4, "hw_version_pins": 1},
            "rf_inputs": [{"port": 0, "carriers": [{"frequency_khz": 474000, "standard": "atsc", "level_dbm": -40}]}]})";
        // Without the default table the model keeps its power-up values: the
        // bring-up's own writes are not what is measured.
        Platform_SetRoot(root.string());
        Platform_SetSim((root / "profile.json").string());
        Log_LogCrtlInit();
        log_InitCtrlTable();
        LogCtrlParams_st *c = Log_GetLogCtrlParams();
        for (int i = 0; i < 4; ++i) c->rows[LOG_OUTPUT_ROW + i].u8Enable = 0;
        Sim_Start();
        Timer_SetTestClock(true);
        FPGA_REG_Map();
        Tuner_checkType();
        I2cParams_st *bus = i2c_InitParams(1);
        bus->i2c_OpenBus(bus);
        demod_STV0373_Init(0, 2);
        stv0373_search(0, 474000);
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

void BM_Stv0373StatusRead(benchmark::State &state)
{
    Card();
    const u64 before = SimI2c_Counters(1).transfers;
    u64 reads = 0;
    for (auto _ : state) {
        AtscSignalReport report{};
        demod_STV0373_GetInfo(0, &report);
        benchmark::DoNotOptimize(report);
        ++reads;
    }
    const double perRead = static_cast<double>(SimI2c_Counters(1).transfers - before) / static_cast<double>(reads);
    state.counters["transfers"] = perRead;
    state.counters["ratio"] = perRead / STATUS_READ_TRANSACTIONS;
}
BENCHMARK(BM_Stv0373StatusRead);

void BM_Mxl608Tune(benchmark::State &state)
{
    Card();
    MxL608TunerRecord *record = STV0373_TunerRecord(0);
    record->u32RfFrequencyHz = 474000000;
    STV0373Block *block = STV073GetBlockHandle(0);
    STV373_RepeaterFn(0, block->search.hDemod, 1);
    const u64 before = SimI2c_Counters(1).transfers;
    u64 tunes = 0;
    for (auto _ : state) {
        MxL608_Lock_0373(0, record);
        ++tunes;
    }
    const double perTune = static_cast<double>(SimI2c_Counters(1).transfers - before) / static_cast<double>(tunes);
    STV373_RepeaterFn(0, block->search.hDemod, 0);
    state.counters["transfers"] = perTune;
    state.counters["ratio"] = perTune / TUNE_TRANSACTIONS;
}
BENCHMARK(BM_Mxl608Tune);

}  // namespace

BENCHMARK_MAIN();
