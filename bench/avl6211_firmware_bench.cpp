// AVL6211 firmware download per port on the simulated free-to-air card (port
// 0 on a hardware bus, port 4 on a bit-banged one), beside a plain memory
// write of the same number of bytes on the same bus. The image is the
// synthetic fixture; the bit-banged port runs once, the simulated pins make
// it slow.
#include "board/cardtype.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "devices/i2c.h"
#include "devices/i2c_sw.h"
#include "drivers/avl6211/avl6211_chip.h"
#include "drivers/avl6211/avl6211_ops.h"
#include "sim/gpio_sim.h"
#include "sim/i2c_avl6211.h"
#include "sim/i2c_lnbh24.h"
#include "sim/i2c_sim.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr u32 PLAIN_TARGET = 0x300000;

const std::vector<u8> &Image()
{
    static const std::vector<u8> image = [] {
        std::ifstream in(std::string(SOURCE_DIR) + "/tests/fixtures/avl6211_fw_ok.bin", std::ios::binary);
        return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return image;
}

bool Card()
{
    static const bool ready = [] {
        const std::filesystem::path root =
            std::filesystem::temp_directory_path() / ("avl6211_fw_bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
        Platform_SetRoot(root.string());
        const std::filesystem::path profile = root / "profile.json";
        std::ofstream(profile) << R"({"card": {"slot": 5, "board_value": 2, "port_count": 0}})";
        Platform_SetSim(profile.string());
        if (SimProfile_Load(profile.string()) != SIM_PROFILE_OK) return false;
        SimSysfs_Create(SimProfile_Get());
        SimFpga_Reset();
        FPGA_REG_Map();
        Tuner_ResetTypeState();
        Tuner_checkType();
        SimI2c_Reset();
        SimGpio_Reset();
        SimI2cLnbh24_Attach();
        SimI2cAvl6211_Attach();
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_InitParams(bus);
            if (b == nullptr || b->i2c_OpenBus(b) != 0) return false;
        }
        I2CSW_Init_All();
        return !Image().empty();
    }();
    return ready;
}

DvbSxChipObject Chip(u8 port)
{
    DvbSxChipObject c{};
    c.usI2CAddr = port % 2 == 0 ? AVL6211_ADDR_EVEN : AVL6211_ADDR_ODD;
    return c;
}

void BM_FirmwareDownload(benchmark::State &state)
{
    if (!Card()) {
        state.SkipWithError("the simulated card did not come up");
        return;
    }
    const u8 port = static_cast<u8>(state.range(0));
    DvbSxChipObject chip = Chip(port);
    for (auto _ : state) {
        if (AVL_DVBSx_IBase_DownloadFirmware(port, Image(), &chip) != AVL_EC_OK) {
            state.SkipWithError("the download failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Image().size()));
}

void BM_PlainWrite(benchmark::State &state)
{
    if (!Card()) {
        state.SkipWithError("the simulated card did not come up");
        return;
    }
    const u8 port = static_cast<u8>(state.range(0));
    const DvbSxChipObject chip = Chip(port);
    std::vector<u8> frame(3 + Image().size());
    ChunkAddr(PLAIN_TARGET, frame.data());
    std::copy(Image().begin(), Image().end(), frame.begin() + 3);
    for (auto _ : state) {
        if (AVL_DVBSx_II2C_Write(port, &chip, frame.data(), static_cast<u16>(frame.size())) != AVL_EC_OK) {
            state.SkipWithError("the write failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Image().size()));
}

}  // namespace

// Argument: the port, 0 (hardware bus) or 4 (bit-banged bus).
BENCHMARK(BM_FirmwareDownload)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirmwareDownload)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
