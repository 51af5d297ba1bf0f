#pragma once
// Model of the AVL62X1 satellite demodulator's host interface: a sparse
// 24-bit address space, big-endian, with a pointer set by the first three
// bytes of a write and continued across reads; the receiver (0x200) and
// stream-processor (0xA00200) operation registers, which read 0 again after
// a command unless kept busy; the code-load status 0x110048 ready. Receiver
// operation 1 with the processor released (0x110840 = 0) and the signature
// block of the synthetic patch images loaded makes the firmware run: 0x0A0
// reads 0x5AA57FF7 and the clocks 0x83C / 0x840 are set. A badly loaded
// chip never gets ready. DiSEqC: the bytes of the transmit FIFO are journalled
// as one message when a transmission starts, and the transmit status reads
// bit 6 (finished) at once unless completion is withheld; the continuous tone
// is on while the control's mode is 3 with bit 10 set.
#include "core/types.h"
#include "sim/i2c_sim.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

struct SimI2cRda5815m;
struct SimAvl62x1TunerBus;

constexpr u32 SIM_AVL62X1_SIGNATURE_ADDR = 0x1F0000;
inline constexpr std::array<u8, 8> SIM_AVL62X1_SIGNATURE = {'S', 'I', 'M', '6', '2', 'X', '1', '!'};
constexpr u32 SIM_AVL62X1_CLOCK_B = 270000000;
constexpr u32 SIM_AVL62X1_CLOCK_C = 250000000;

struct SimAvl62x1Op_st {
    bool streamProcessor;
    u8 code;
};

// A carrier at a port's input, as the chip sees it behind its tuner.
struct SimAvl62x1Carrier_st {
    u32 ifMHz;           // at the tuner input (downlink less the LNB oscillator)
    u32 symbolRate;      // kS/s
    u32 standard;        // 0 DVB-S, 1 DVB-S2
    u32 modulation;      // 2 QPSK, 3 8PSK ...
    u32 codeRate;
    u32 pilot;
    u32 rollOff;
    s16 snr;             // 0.01 dB
    u16 agc;             // the AGC reading of register 0xE8 (carriers set directly)
    double levelDbm;     // world carriers: the level at the input, seen through the board's attenuator
    u32 packets;         // packet counters while locked
    u32 packetErrors;
    std::vector<u8> isis;  // two or more: a multi-stream carrier
    u32 supply;          // the LNB supply code it needs: 1 or 2; 0 any
    s32 tone;            // 22 kHz it needs: 0 off, 1 on, -1 either
    u32 lockDelay;       // reads of the lock flag before it locks
};

struct SimI2cAvl62x1 : SimI2cDevice {
    SimI2cAvl62x1();
    void Start(bool read) override;
    bool Write(u8 byte) override;
    u8 Read() override;
    u8 Byte(u32 addr) const;
    u32 Word32(u32 addr) const;
    void SetWord32(u32 addr, u32 value);
    bool Running() const { return Word32(0x0A0) == 0x5AA57FF7; }
    bool ToneOn() const { return (Word32(0x16C000) & 0x403) == 0x403; }
    bool GateOpen() const { return Word32(0x11801C) == 7; }
    // The LNB supply code the GPIOs give: 0 off, 1 or 2.
    u32 Supply() const;

    std::map<u32, u8> memory;
    u32 pointer = 0;
    u32 addressBytes = 3;  // address bytes seen since the write start
    bool opsBusy = false;  // operation registers keep their command
    std::vector<SimAvl62x1Op_st> ops;  // commands given, in order
    bool withholdDiseqcDone = false;
    std::vector<std::vector<u8>> diseqcMessages;  // messages sent, in order
    u32 diseqcBursts = 0;
    std::vector<u8> diseqcFifo;  // bytes since the last FIFO reset
    // Acquisition: the port's carriers and the tuner behind the gate.
    std::vector<SimAvl62x1Carrier_st> carriers;
    std::shared_ptr<SimI2cRda5815m> tuner;
    std::weak_ptr<SimAvl62x1TunerBus> tunerBus;
    bool withholdLock = false;
    // The input port whose RF-world carriers the chip sees at each
    // acquisition; -1: the carriers are set directly.
    int rfPort = -1;
    u32 acquisitions = 0;
    u32 streamSwitches = 0;

private:
    void Store(u32 addr, u8 value);
    void Operation(bool streamProcessor, u8 code);
    void DiseqcControl();
    void Acquire();
    void PollLock();
    void CheckCarrier();
    void SwitchStream();
    void Halt();
    int pending = -1;  // the carrier being acquired
    u32 pendingDelay = 0;
    SimAvl62x1Carrier_st locked{};  // the carrier of the last lock
};

// The tuner address 0x0C of one bus: it reaches the tuner of the chip whose
// gate is open. Every tuner on a bus answers at 0x0C, so two open gates are a
// fault: counted, and nothing answers.
struct SimAvl62x1TunerBus : SimI2cDevice {
    void Start(bool read) override;
    bool Write(u8 byte) override;
    u8 Read() override;
    void Stop() override;
    void GateChanged();
    std::vector<std::weak_ptr<SimI2cAvl62x1>> chips;
    u32 collisions = 0;

private:
    std::shared_ptr<SimI2cRda5815m> Open() const;
    u32 OpenGates() const;
};

// Where frontend index sits on the card: simulated bus and 7-bit chip
// address (the card with CI swaps the chips' addresses and the buses).
void SimI2cAvl62x1_Place(u8 index, bool ciCard, u32 *bus, u8 *address);
// Attaches a chip and its tuner for every frontend of the card (tests, and
// the start of a CI-01 or FTA-01 card); the tuner address of each bus is the
// shared gate frame. fromRfWorld: each chip takes its port's satellite
// carriers from the RF world and publishes its lock there.
void SimI2cAvl62x1_AttachCard(bool ciCard, u32 frontends, bool fromRfWorld = false);
// The satellite ("dvbs", "dvbs2") carriers of the RF world at a port, as the
// chip sees them.
std::vector<SimAvl62x1Carrier_st> SimI2cAvl62x1_WorldCarriers(u32 port);
std::shared_ptr<SimI2cAvl62x1> SimI2cAvl62x1_Model(u8 index, bool ciCard);
std::shared_ptr<SimAvl62x1TunerBus> SimI2cAvl62x1_TunerBus(u8 index, bool ciCard);

// 1 when the package file the card reads names a CI-01 or FTA-01 board: the
// DVB-S/S2 cards with the AVL62X1 front end.
bool SimCard_NamesAvl62x1Board();
// On a DVB-S/S2 card with the AVL62X1 front end (board value 1 or 2 and the
// board named) attaches every frontend's chip and tuner. Called after
// SimI2c_Reset.
void SimI2cAvl62x1_Attach();
