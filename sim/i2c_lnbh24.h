#pragma once
// LNBH24 LNB supply controllers of the simulated AVL6211 satellite cards: one
// per even port at its address and bus for the card type. A write stores the
// byte, a read returns it; the model exports what the byte switches, so the
// demodulator models can tell whether a carrier's LNB condition holds. NACK
// and short reads come from the simulated I2C's fault injection.
#include "core/types.h"
#include "sim/i2c_sim.h"

#include <memory>
#include <vector>

constexpr u32 SIM_LNBH24_PORTS = 8;

struct SimI2cLnbh24 : SimI2cDevice {
    void Start(bool) override {}
    bool Write(u8 value) override;
    u8 Read() override;
    bool OutputOn() const { return (byte & 0x04) != 0; }
    u8 VoltageSelect() const { return (byte >> 3) & 1; }
    bool ToneOn() const { return (byte & 0x60) == 0x60; }
    u8 byte = 0;
    bool readsZero = false;  // a controller whose reads always give 0x00
    std::vector<u8> writes;  // every byte written, in order
};

// Where port p's controller sits on a card with CI (card type 1) or another
// card: simulated bus index (hardware 0-3, bit-banged 4-5) and 7-bit address.
// 1 for a port without a controller.
u32 SimI2cLnbh24_Place(u8 port, bool ciCard, u32 *bus, u8 *address);
// On a DVB-S/S2 card with the AVL6211 front end (board value 1 or 2, the
// package file not naming a CI-01 or FTA-01 board) attaches a controller on
// every even port of the card. Called after SimI2c_Reset.
void SimI2cLnbh24_Attach();
// Attaches the controllers of a card type whatever the profile (tests).
void SimI2cLnbh24_AttachCard(bool ciCard, u32 ports);
// Null when the port has no model.
std::shared_ptr<SimI2cLnbh24> SimI2cLnbh24_Model(u8 port, bool ciCard);
