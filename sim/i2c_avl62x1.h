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
#include <vector>

constexpr u32 SIM_AVL62X1_SIGNATURE_ADDR = 0x1F0000;
inline constexpr std::array<u8, 8> SIM_AVL62X1_SIGNATURE = {'S', 'I', 'M', '6', '2', 'X', '1', '!'};
constexpr u32 SIM_AVL62X1_CLOCK_B = 270000000;
constexpr u32 SIM_AVL62X1_CLOCK_C = 250000000;

struct SimAvl62x1Op_st {
    bool streamProcessor;
    u8 code;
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

    std::map<u32, u8> memory;
    u32 pointer = 0;
    u32 addressBytes = 3;  // address bytes seen since the write start
    bool opsBusy = false;  // operation registers keep their command
    std::vector<SimAvl62x1Op_st> ops;  // commands given, in order
    bool withholdDiseqcDone = false;
    std::vector<std::vector<u8>> diseqcMessages;  // messages sent, in order
    u32 diseqcBursts = 0;
    std::vector<u8> diseqcFifo;  // bytes since the last FIFO reset

private:
    void Store(u32 addr, u8 value);
    void Operation(bool streamProcessor, u8 code);
    void DiseqcControl();
};
