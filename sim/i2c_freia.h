#pragma once
// FREIA tuner model behind a CXD682x's gate at 0x60: an 8-bit register file
// with auto-increment. 0x7F reads the chip id (0xF0 unless set), 0x1A 0; the
// tuned frequency is the one in the tune block (0x70..0x72) once its last
// byte (0x78) is written, until the sleep clears 0x3D. 0x5B reads A1 or A2
// (selector 0x59 = 0x05 / 0x03) from the level of the carrier there, less the
// port's attenuator, plus the board's gain the card's calibration takes off.
#include "core/types.h"
#include "sim/i2c_sim.h"

constexpr u8 SIM_FREIA_ADDRESS = 0x60;

struct SimI2cFreia : SimI2cRegDevice {
    explicit SimI2cFreia(u32 port);
    u8 OnRead(u8 reg) override;
    void OnWrite(u8 reg, u8 value) override;
    // kHz; 0 while not tuned.
    u32 TunedKHz() const;
    // A1 (A2 reads 4 less) for a level at the tuner's input: the code whose
    // RSSI, as the chip converts it at khz with gain code 0x69, reads that
    // level back through the driver's ATSC correction.
    static u8 AgcFor(double levelDbm, u32 khz, u8 gainCode);

    u32 port;
    u8 chipId = 0xF0;
    bool tuned = false;
    s32 agcScripted = -1;  // tests: A1 and A2 both read this when set
};
