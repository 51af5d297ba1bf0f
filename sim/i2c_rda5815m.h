#pragma once
// Model of the RDA5815M satellite tuner. It sits either at 0x0C on a host bus
// behind a demodulator model's gate (its bytes are refused while the gate is
// closed) or inside a demodulator model as the target of its repeater, which
// drives it directly. It keeps its registers, decodes the tuned frequency and
// bandwidth once 0x04 = 0xC3 starts the PLL, and counts initialisations.
#include "core/types.h"
#include "sim/i2c_sim.h"

#include <functional>

constexpr u8 SIM_RDA5815M_ADDRESS = 0x0C;

struct SimI2cRda5815m : SimI2cRegDevice {
    SimI2cRda5815m();
    bool Write(u8 byte) override;
    u8 Read() override;
    void OnWrite(u8 reg, u8 value) override;
    // MHz the PLL word names, rounded; 0 until the PLL was started.
    u32 TunedMHz() const;
    // MHz of the filter register; 0 until the PLL was started.
    u32 BandwidthMHz() const;
    // On a host bus: whether the demodulator's gate passes bytes to the tuner.
    // Empty: always reachable (a repeater's target).
    std::function<bool()> gate;
    bool set = false;          // the last control write started the PLL
    u32 refused = 0;           // bytes refused while the gate was closed
    u32 initialisations = 0;   // soft-reset pairs 0x04 = 0x04, 0x05 seen

private:
    bool Reachable() const { return !gate || gate(); }
    bool resetHeld = false;  // the last write was 0x04 = 0x04
};
