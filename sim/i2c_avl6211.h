#pragma once
// Model of the AVL6211 satellite demodulator of the older DVB-S2 cards, at
// 0x0C / 0x0D on each port's routed bus: a sparse 24-bit big-endian memory
// whose pointer is set by the first three bytes of a write and continues
// across reads. The core release (0x600000 = 1) with the synthetic image's
// check record in memory makes the firmware run (0x0434 = 0xA55A, 0x2632 = 1).
// The receiver operation at 0x0401 clears after a knob's count of reads; a
// repeater command ending at 0x0417 drives the RDA5815M model inside and
// clears 0x0417 (a knob keeps it busy). Acquisition (operation 2) matches the
// tuned frequency +- the sweep range and the symbol rate against the port's
// carriers and the LNB condition of the port pair's LNBH24 model. A blind scan
// (operation 8) lists the carriers inside the window and its symbol-rate
// range, reports 100 % and names the window's stop as the next start.
#include "core/types.h"
#include "sim/i2c_sim.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

struct SimI2cRda5815m;

constexpr u32 SIM_AVL6211_PORTS = 8;
// The check record of the synthetic images: 8 bytes loaded here.
constexpr u32 SIM_AVL6211_SIGNATURE_ADDR = 0x3F0000;
inline constexpr std::array<u8, 8> SIM_AVL6211_SIGNATURE = {'S', 'I', 'M', '6', '2', '1', '1', '!'};
constexpr u32 SIM_AVL6211_RATE_TOLERANCE_PERCENT = 2;

// A carrier at a port's input, as the chip sees it behind its tuner.
struct SimAvl6211Carrier_st {
    u32 ifKHz;           // at the tuner input (downlink less the LNB oscillator)
    u32 symbolRate;      // kS/s
    u32 codeRate;        // the chip's code: 0-5 DVB-S, 6-16 DVB-S2
    u32 modulation;      // 0 QPSK, 1 8PSK, 2 16APSK, 3 32APSK
    u32 pilot;
    u32 rollOff;
    s32 levelDbm;        // at the input (world carriers) or at the chip
    u32 snr;             // 0.01 dB
    u32 packets;
    u32 packetErrors;
    u32 supply;          // LNB supply code it needs: 1 or 2; 0 any
    s32 tone;            // 22 kHz it needs: 0 off, 1 on, -1 either
    u32 lockDelay;       // lock-status reads before it reads locked
};

struct SimI2cAvl6211 : SimI2cDevice {
    SimI2cAvl6211(u8 port, bool ciCard);
    void Start(bool read) override;
    bool Write(u8 byte) override;
    u8 Read() override;
    void Stop() override;
    // The RDA5815M at 0x0C on the repeater's bus: while it does not answer,
    // a repeater transfer to it never ends (0x0417 stays set) and its bytes
    // are lost; once it answers, the pending transfer is given up.
    bool SetRepeaterFault(u8 address, SimI2cFault_en fault) override;

    u8 Peek(u32 address) const;
    void Poke(u32 address, u8 value);
    u16 Peek16(u32 address) const;
    u32 Peek32(u32 address) const;
    void Poke16(u32 address, u16 value);
    void Poke32(u32 address, u32 value);
    bool Running() const { return Peek16(0x0434) == 0xA55A; }
    bool Locked() const { return Peek16(0x07F4) == 1; }
    // The supply code and tone of the port pair's LNBH24 (0 / false without one).
    u32 Supply() const;
    bool Tone() const;

    u8 port;
    bool ciCard;
    std::map<u32, u8> memory;
    u32 pointer = 0;
    u32 addressBytes = 3;     // address bytes seen since the write start (3: none expected)
    u32 writeStart = 0;       // first address written in this transfer
    u32 writeCount = 0;
    u32 opDelayReads = 0;     // reads of 0x0401 before an operation is taken
    u32 repeaterBusyReads = 0;  // reads of 0x0417 before a command is done; ~0u: never
    std::vector<u8> ops;      // receiver operations, in order
    std::vector<std::vector<u8>> tunerWrites;  // repeater write payloads, in order
    u32 repeaterInits = 0;
    std::vector<SimAvl6211Carrier_st> carriers;
    std::shared_ptr<SimI2cRda5815m> tuner;
    bool tunerSilent = false;
    int rfPort = -1;  // >= 0: carriers from that port of the RF world, and the port's feed gated by the lock

private:
    void Written(u32 first, u32 count);
    void BlindScan();
    void Operation(u8 code);
    void Repeater();
    void Acquire();
    bool CarrierStays() const;
    u32 AgcOfCarrier() const;
    SimAvl6211Carrier_st lockedCarrier{};
    u32 opBusyLeft = 0;
    u32 repeaterBusyLeft = 0;
    u32 lockReadsLeft = 0;
    bool acquiring = false;
    bool tunerPending = false;  // a transfer to the silent tuner holds the repeater
};

// Where port p's demodulator sits: simulated bus (hardware 0-1, bit-banged
// 4-5) and 7-bit address, by the card's routing.
void SimI2cAvl6211_Place(u8 port, bool ciCard, u32 *bus, u8 *address);
// On a DVB-S/S2 card with the AVL6211 front end (as for the LNBH24 models)
// attaches a demodulator on every port. Called after SimI2c_Reset and the RF
// world's load: when the world holds carriers, the chips take theirs from it.
void SimI2cAvl6211_Attach();
// Attaches the demodulators of a card type whatever the profile (tests);
// fromRfWorld: each takes its port's satellite carriers from the RF world.
void SimI2cAvl6211_AttachCard(bool ciCard, u32 ports, bool fromRfWorld = false);
// A port's satellite carriers of the RF world as the model holds them.
std::vector<SimAvl6211Carrier_st> SimI2cAvl6211_WorldCarriers(u32 port);
// Null when the port has no model.
std::shared_ptr<SimI2cAvl6211> SimI2cAvl6211_Model(u8 port, bool ciCard);
