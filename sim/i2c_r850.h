#pragma once
// R850 tuner model behind a demodulator's gate at 0x7C: registers 0..47,
// writes from a start register (0..7 ignored), reads from register 0 with
// each byte's bit order reversed. Register 0 = 0x98, register 2 = PLL locked
// with status 55. The tuned RF is the LO of the PLL registers (27..30, 34,
// divider in 30) plus or minus the IF by the mixer side (register 19 bit 4),
// once register 47 bit 1 reports the PLL programmed. Register 1 (the
// detector) is a bowl over the image corrections in registers 20/21 and the
// I/Q capacitor, with its minimum off centre, plus a slope over register
// 23's filter code. The gain codes (3..5) and, once the driver turns the
// detector onto the IF (22[3:2] = 2, 18[5] = 1, 11[1] = 0), register 1 are
// chosen so that the driver's level estimate, with its correction for the
// standard and frequency and what the card's adapter adds, gives the
// carrier's level back.
#include "core/types.h"
#include "sim/i2c_sim.h"

#include <array>
#include <optional>

constexpr u8 SIM_R850_ADDRESS = 0x7C;
constexpr u8 SIM_R850_CHIP_ID = 0x98;
constexpr u32 SIM_R850_IF_KHZ = 5000;
constexpr u32 SIM_R850_XTAL_KHZ = 16000;

struct SimI2cR850 : SimI2cDevice {
    explicit SimI2cR850(u32 port);
    void Start(bool read) override;
    bool Write(u8 byte) override;
    u8 Read() override;
    // kHz; 0 before the PLL was programmed.
    u32 TunedKHz() const;
    u32 LoKHz() const;
    // The VCO's output divider: register 30's field where the divider
    // settings of registers 46, 45, 32 and 17 agree with it; where they do
    // not, the divider those settings select (the tune is off by a factor of
    // two or more); 0 for settings of no divider.
    u32 OutputDivider() const;
    u8 Detector() const;

    u32 port;
    std::array<u8, 48> regs{};
    u8 identity = SIM_R850_CHIP_ID;
    u32 writes = 0;  // register bytes stored (0..7 not counted)
    // Where the image search must end: signed corrections (bit 5 the
    // negative direction) and the capacitor.
    s32 bestCorr20 = 3;
    s32 bestCorr21 = -2;
    s32 bestIqCap = 1;
    // Detector drop per filter code step; 0: the filter never responds.
    s32 filterSlope = 3;
    // Tests: readings that stay put whatever the carrier, so that a level
    // can be worked out by hand from the gain tables.
    struct Readings {
        u8 lna;       // register 3 bits 4..0
        u8 rf;        // register 4 bits 3..0
        u8 mixer;     // register 4 bits 7..4
        u8 filter;    // register 5 bits 3..0
        u8 detector;  // register 1 once the detector is on the IF
    };
    std::optional<Readings> pinned;

private:
    void Refresh();
    s32 RfPart(u8 lna, u8 g, u32 rfKHz) const;
    void Fit(double levelDbm, u32 rfKHz, u32 standard, s32 added, bool avl6381);
    u8 fitLna = 0;
    u8 fitGain = 0;
    u8 fitDetector = 0;
    u8 pointer = 0;
    u32 phase = 0;
    bool reading = false;
};
