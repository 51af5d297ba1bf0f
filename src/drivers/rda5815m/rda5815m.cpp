// RDA5815M register programming, through the front end's write operation.
#include "drivers/rda5815m/rda5815m.h"

#include "core/timer.h"
#include "drivers/rda5815m/rda5815m_regs.h"

namespace {

// Turns a tuning request into register writes, each sent through the WriteReg operation the front
// end supplies. RDA5815Initial plays a fixed table between two pauses; RDA5815Set derives a
// frequency word and a filter value and writes them between a hold pair and a start pair. Both
// return 1 without a write operation.
bool Usable(const RDA5815Chip_st *chip) { return chip != nullptr && chip->WriteReg != nullptr; }

}  // namespace

u32 RDA5815_FrequencyWord(u32 freqMHz)
{
    return freqMHz * RDA5815_WORD_PER_MHZ;
}

u8 RDA5815_FilterRegister(u32 bandwidthMHz)
{
    u32 bandwidth = bandwidthMHz;
    if (bandwidth < RDA5815_BANDWIDTH_MIN_MHZ) {
        bandwidth = RDA5815_BANDWIDTH_MIN_MHZ;
    } else if (bandwidth > RDA5815_BANDWIDTH_MAX_MHZ) {
        bandwidth = RDA5815_BANDWIDTH_MAX_MHZ;
    }
    return static_cast<u8>((bandwidth & RDA5815_FILTER_MASK) | RDA5815_FILTER_FLAG);
}

u8 RDA5815_Bandwidth(u32 symbolRateKsps)
{
    // 27500 kS/s gives 18562 + 4000 = 22562, so 22 MHz.
    const u8 bandwidth = static_cast<u8>((symbolRateKsps * 135 / 200 + 4000) / 1000);
    if (bandwidth < RDA5815_BANDWIDTH_MIN_MHZ) {
        return RDA5815_BANDWIDTH_MIN_MHZ;
    }
    return bandwidth > RDA5815_BANDWIDTH_MAX_MHZ ? RDA5815_BANDWIDTH_MAX_MHZ : bandwidth;
}

u32 RDA5815Initial(u8 port, const RDA5815Chip_st *chip)
{
    if (!Usable(chip)) {
        return 1;
    }
    Timer_usleep(RDA5815_INIT_PAUSE_US);
    for (const auto &[reg, value] : RDA5815_INIT_TABLE) {
        chip->WriteReg(port, reg, value);
    }
    Timer_usleep(RDA5815_INIT_SETTLE_US);
    return 0;
}

u32 RDA5815Set(u8 port, u32 freqMHz, u32 symbolRateKsps, const RDA5815Chip_st *chip)
{
    if (!Usable(chip)) {
        return 1;
    }
    // Control and PLL are held while the word and filter change, so the start pair below acts on a
    // complete set of values.
    chip->WriteReg(port, RDA5815_REG_CONTROL, RDA5815_CONTROL_HOLD);
    chip->WriteReg(port, RDA5815_REG_PLL, RDA5815_PLL_HOLD);
    const u32 word = RDA5815_FrequencyWord(freqMHz);
    for (u8 i = 0; i < 4; ++i) {
        // Most significant byte first: 1000 MHz makes 0x04A12E40, so 0x04 goes to
        // RDA5815_REG_FREQ.
        chip->WriteReg(port, static_cast<u8>(RDA5815_REG_FREQ + i), static_cast<u8>(word >> (24 - 8 * i)));
    }
    chip->WriteReg(port, RDA5815_REG_FILTER, RDA5815_FilterRegister(RDA5815_Bandwidth(symbolRateKsps)));
    chip->WriteReg(port, RDA5815_REG_CONTROL, RDA5815_CONTROL_START);
    chip->WriteReg(port, RDA5815_REG_PLL, RDA5815_PLL_START);
    Timer_usleep(RDA5815_SET_SETTLE_US);
    return 0;
}
