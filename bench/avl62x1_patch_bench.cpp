// AVL62X1 patch load on the simulated chip, on a hardware and on a bit-banged
// bus, beside a plain framed write of the same data bytes on the same bus.
// The image is synthetic: one block written by the script, then the end;
// 4 KiB on the hardware bus, 1 KiB on the bit-banged one, which the simulated
// pins make slow.
#include "core/platform.h"
#include "devices/i2c.h"
#include "devices/i2c_sw.h"
#include "drivers/avl62x1/avl62x1_chip.h"
#include "drivers/avl62x1/avl62x1_ibsp.h"
#include "sim/gpio_sim.h"
#include "sim/i2c_avl62x1.h"
#include "sim/i2c_sim.h"
#include "sim/profile.h"
#include "sim/sysfs.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr u32 TARGET = 0x300000;

void Put(std::vector<u8> &out, u32 w)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<u8>(w >> s));
}

u32 Words(u32 index) { return index >= 4 ? 256 : 1024; }

std::vector<u8> Image(u32 words)
{
    // Header (X = 0), then {R, N = 0, 2, L, A, O = 0, W = 0} and {R, 0, 11, 0}.
    const std::vector<u32> script = {7, 0, 2, words, TARGET, 0, 0, 4, 0, 11, 0};
    const u32 t = 7 + static_cast<u32>(script.size());
    std::vector<u8> image;
    for (u32 w : {0u, 0u, 0u, 0x2A0000u, t, 0u, static_cast<u32>(script.size())}) Put(image, w);
    for (u32 w : script) Put(image, w);
    for (u32 i = 0; i < words; ++i) Put(image, i * 2654435761u);
    return image;
}

// The simulated card of this process, with a chip on hardware bus 0
// (frontend 0) and on bit-banged bus 0 (frontend 4).
bool Card()
{
    static const bool ready = [] {
        const std::filesystem::path root =
            std::filesystem::temp_directory_path() / ("avl62x1_patch_bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
        Platform_SetRoot(root.string());
        Platform_SetSim((root / "no-profile.json").string());
        SimSysfs_Create(SimProfile_Get());
        SimI2c_Reset();
        SimGpio_Reset();
        I2cParams_st *bus = i2c_InitParams(0);
        bus->i2c_OpenBus(bus);
        I2CSW_Init_All();
        SimI2c_Attach(0, 0x14, std::make_shared<SimI2cAvl62x1>());
        SimI2c_Attach(SIM_I2C_SW_BUS_BASE, 0x14, std::make_shared<SimI2cAvl62x1>());
        return true;
    }();
    return ready;
}

void BM_PatchLoad(benchmark::State &state)
{
    Card();
    const u32 index = static_cast<u32>(state.range(0));
    const u32 words = Words(index);
    const std::vector<u8> image = Image(words);
    Avl62x1ChipObject chip{};
    chip.usI2CAddr = 0x14;
    chip.pPatchData = image.data();
    chip.uiPatchSize = static_cast<u32>(image.size());
    for (auto _ : state) {
        if (IBase_DownloadPatch_AVL62X1(index, &chip) != 0) {
            state.SkipWithError("the load failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * words * 4);
}

void BM_PlainWrite(benchmark::State &state)
{
    Card();
    const u32 index = static_cast<u32>(state.range(0));
    const u32 words = Words(index);
    const std::vector<u8> image = Image(words);
    std::vector<u8> frame(3 + words * 4);
    ChunkAddr_AVL62X1(TARGET, frame.data());
    std::copy(image.end() - words * 4, image.end(), frame.begin() + 3);
    for (auto _ : state) {
        if (II2C_Write_AVL62X1(index, 0x14, frame.data(), static_cast<u32>(frame.size())) != 0) {
            state.SkipWithError("the write failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * words * 4);
}

}  // namespace

// Argument: frontend index 0 (hardware bus) or 4 (bit-banged bus).
BENCHMARK(BM_PatchLoad)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
