// AVL6882 J.83B card on the chip models: the simulated time one monitor
// round of the four ports costs (lock check and status poll of each) with 0
// to 4 ports unlocked, and the I2C transfers of one status poll of a locked
// port against the reads and writes its operations make by design (SQI 13
// with a finished SNR measurement and 10 while the next one runs, which the
// model makes every other poll; BER 6; PER 6: ratio 1.0). An unlocked J.83B
// port waits out 200 lock polls of 15 ms in each lock check, by design, and
// the monitor checks it twice a round (its lock check and the status poll). Run from
// the build folder: the patch images are found beside the source.
#include "board/cardtype.h"
#include "core/platform.h"
#include "core/timer.h"
#include "devices/fpga_reg.h"
#include "devices/i2c.h"
#include "drivers/avl6882/avl6882_chip.h"
#include "drivers/avl6882/avl6882_ops.h"
#include "drivers/avl6882/avl6882_patch.h"
#include "sim/i2c_avl6882.h"
#include "sim/i2c_sim.h"
#include "sim/profile.h"
#include "sim/rf_world.h"
#include "sim/sim.h"
#include "tuner/chipops.h"
#include "tuner/tuner.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
constexpr double kDesignTransfers = (13 + 10) / 2.0 + 6 + 6;

bool Card()
{
    static const bool ready = [] {
        const fs::path root = fs::temp_directory_path() / ("avl6882_bench-" + std::to_string(getpid()));
        fs::create_directories(root / "ombrix_app/app/firmware");
        for (const auto &e : fs::directory_iterator(fs::path(__FILE__).parent_path().parent_path() / "data/firmware")) {
            fs::copy_file(e.path(), root / "ombrix_app/app/firmware" / e.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
        std::ofstream(root / "profile.json") << R"({"card": {"slot": 5, "board_value": 5, "port_count": 4}})";
        Platform_SetRoot(root.string());
        Platform_SetSim((root / "profile.json").string());
        if (Sim_Start() != 0) return false;
        FPGA_REG_Map();
        Tuner_checkType();
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_InitParams(bus);
            b->i2c_OpenBus(b);
        }
        Timer_SetTestClock(true);
        for (u8 p = 0; p < 4; ++p) {
            if (AVL6882TunerInit(p, 3) != 0 || AVL_SetWorkMode(p, 0) != 0) return false;
        }
        return true;
    }();
    return ready;
}

// Ports below `unlocked` have no carrier.
void World(int unlocked)
{
    std::string s = "[";
    for (int p = 0; p < 4; ++p) {
        s += std::string(p ? "," : "") + "{\"port\": " + std::to_string(p) + ", \"carriers\": [";
        if (p >= unlocked) {
            s += R"({"frequency_khz": 474000, "standard": "j83b", "modulation": "qam256", "snr_db": 30})";
        }
        s += "]}";
    }
    SimRf_LoadText(s + "]");
    for (u8 p = 0; p < 4; ++p) AVL_LockChannel_DVBC(p, 474000, 5057);
}

void BM_MonitorRound(benchmark::State &state)
{
    if (!Card()) {
        state.SkipWithError("the card did not come up");
        return;
    }
    World(static_cast<int>(state.range(0)));
    const u64 start = Timer_TestClockUs();
    for (auto _ : state) {
        for (u8 p = 0; p < 4; ++p) {
            const TunerChipOps_st ops = Tuner_GetChipOps(p);
            ops.LockState(p);  // the monitor's lock check
            if (ops.LockState(p) == 1) {  // the status poll's own
                TunerStatus s{};
                ops.Signal(p, &s);
            }
        }
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["simulated_ms_per_round"] = static_cast<double>(Timer_TestClockUs() - start) / 1000.0 / rounds;
}

void BM_StatusPollTransfers(benchmark::State &state)
{
    if (!Card()) {
        state.SkipWithError("the card did not come up");
        return;
    }
    World(0);
    SimI2c_ClearCounters();
    for (auto _ : state) {
        u32 q = 0;
        u32 m = 0;
        u32 e = 0;
        float per = 0;
        AVL6882TunerGetSignalQuality(0, &q);
        AVL6882TunerGetBER(0, &m, &e);
        AVL6882TunerGetPER(0, &per);
    }
    const double polls = static_cast<double>(state.iterations());
    state.counters["transfers_over_design"] =
        static_cast<double>(SimI2c_Counters(1).transfers) / polls / kDesignTransfers;
}

}  // namespace

// Argument: unlocked ports of the four.
BENCHMARK(BM_MonitorRound)->DenseRange(0, 4)->Iterations(3);
BENCHMARK(BM_StatusPollTransfers);
BENCHMARK_MAIN();
