// Patch download of both terrestrial Availink loaders on the boot-loader
// model: host time per load beside the wire time the same messages take at
// 400 kHz (9 bit times per byte plus start, address and stop), and the bus
// bytes sent per data byte of the image. Goals: host time at most 1/20 of
// the wire time, at most 1.07 bus bytes per data byte.
#include "core/platform.h"
#include "core/timer.h"
#include "devices/i2c.h"
#include "drivers/avl67x2/avl67x2_patch.h"
#include "drivers/avl6882/avl6882_chip.h"
#include "drivers/avl6882/avl6882_patch.h"
#include "sim/i2c_avlboot.h"
#include "sim/i2c_sim.h"
#include "sim/profile.h"
#include "sim/sysfs.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr u8 CHIP = 0x15;
constexpr u32 DATA_WORDS = 16384;  // 64 KiB, the size of a real data section

void Put(std::vector<u8> &out, u32 w)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<u8>(w >> s));
}

// One data block written by the script, standard 2.
std::vector<u8> Image(u32 version)
{
    std::vector<u32> script;
    if (version == 1) {
        script = {7, 0, 2, DATA_WORDS, 0x300000, 0, 0};  // L, N, opcode 2, n, D, O, K
    } else {
        script = {10, 0, 2, 2, DATA_WORDS * 4, 2, 0x300000, 0, 0, 0};  // three (kind, value) pairs, K
    }
    const u32 c = version == 1 ? 2 : 3;
    std::vector<u32> head = {version == 1 ? 0x10000001u : 4u, 0, 2, 0x1000, 0, c};
    for (u32 i = 0; i < c; ++i) head.push_back(i);
    head.push_back(static_cast<u32>(script.size()));
    head[4] = static_cast<u32>(head.size() + script.size());
    head[1] = head[4] + DATA_WORDS;
    std::vector<u8> image;
    for (u32 w : head) Put(image, w);
    for (u32 w : script) Put(image, w);
    for (u32 i = 0; i < DATA_WORDS; ++i) Put(image, i * 2654435761u);
    return image;
}

bool Card()
{
    static const bool ready = [] {
        const std::filesystem::path root =
            std::filesystem::temp_directory_path() / ("avl_fwpatch_bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
        Platform_SetRoot(root.string());
        Platform_SetSim((root / "no-profile.json").string());
        SimSysfs_Create(SimProfile_Get());
        SimI2c_Reset();
        I2cParams_st *bus = i2c_InitParams(1);
        bus->i2c_OpenBus(bus);
        Timer_SetTestClock(true);  // command waits cost no real time
        SimI2c_Attach(1, CHIP, std::make_shared<SimI2cAvlBoot>(0x68624955, 0x108000, 11));
        InitSemaphore6882(0);
        return true;
    }();
    return ready;
}

void BM_PatchLoad(benchmark::State &state)
{
    Card();
    const u32 version = static_cast<u32>(state.range(0));
    const std::vector<u8> image = Image(version);
    AVL67X2_ChipData c67{};
    c67.usI2CAddr = CHIP;
    c67.eCurrentMode = 2;
    AVL67X2_InitSemaphore(&c67);
    ChipInternal6882 *c = AVL6882_Chip(0);
    c->familyID = AVL6882_FAMILY_ID;
    c->curStandard = 2;
    c->fwSupplied = 1;
    c->suppliedImages[0] = {image.data(), static_cast<u32>(image.size())};
    double hostSeconds = 0;
    SimI2c_ClearCounters();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const u16 rc = version == 1 ? AVL_ParseFwPatch_v0(0, 0)
                                    : AVL67X2_ParseFwPatch(0, image.data(), static_cast<u32>(image.size()), &c67);
        hostSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (rc != 0) {
            state.SkipWithError("the load failed");
            return;
        }
    }
    const SimI2cCounters_st n = SimI2c_Counters(1);
    const double loads = static_cast<double>(state.iterations());
    // Per message: start, address byte, stop; per byte 9 bit times.
    const double wireSeconds = (static_cast<double>(n.bytes) * 9 + static_cast<double>(n.transfers) * 11) / 400000.0;
    state.counters["host_over_wire"] = hostSeconds / wireSeconds;
    state.counters["bus_bytes_per_data_byte"] = static_cast<double>(n.bytes) / (loads * DATA_WORDS * 4);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DATA_WORDS * 4);
    sem_destroy(&c67.semRx);
}

}  // namespace

// Argument: format version 1 (AVL6882) or 4 (AVL67X2).
BENCHMARK(BM_PatchLoad)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
