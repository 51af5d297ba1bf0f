// AVL62X1 demodulator model of the simulated card.
#include "sim/i2c_avl62x1.h"

namespace {

constexpr u32 ADDRESS_MASK = 0xFFFFFF;
constexpr u32 RX_OP = 0x000200;
constexpr u32 SP_OP = 0xA00200;
constexpr u32 CODE_STATUS = 0x110048;
constexpr u32 HOLD = 0x110840;
constexpr u32 READY = 0x0000A0;
constexpr u32 READY_WORD = 0x5AA57FF7;
constexpr u32 CLOCK_B = 0x00083C;
constexpr u32 CLOCK_C = 0x000840;
constexpr u32 DISEQC_CONTROL = 0x16C000;
constexpr u32 DISEQC_TX_STATUS = 0x16C00C;
constexpr u32 DISEQC_FIFO_CONTROL = 0x16C01C;
constexpr u32 DISEQC_FIFO = 0x16C080;

}  // namespace

SimI2cAvl62x1::SimI2cAvl62x1()
{
    SetWord32(CODE_STATUS, 1);  // code loader ready, not busy
    SetWord32(HOLD, 1);         // the processor is held until a patch releases it
}

void SimI2cAvl62x1::Start(bool read)
{
    if (!read) {
        addressBytes = 0;
    }
}

bool SimI2cAvl62x1::Write(u8 byte)
{
    if (addressBytes < 3) {
        pointer = ((pointer << 8) | byte) & ADDRESS_MASK;
        ++addressBytes;
        return true;
    }
    Store(pointer, byte);
    pointer = (pointer + 1) & ADDRESS_MASK;
    return true;
}

u8 SimI2cAvl62x1::Read()
{
    const u8 value = Byte(pointer);
    pointer = (pointer + 1) & ADDRESS_MASK;
    return value;
}

u8 SimI2cAvl62x1::Byte(u32 addr) const
{
    auto it = memory.find(addr & ADDRESS_MASK);
    return it != memory.end() ? it->second : 0;
}

u32 SimI2cAvl62x1::Word32(u32 addr) const
{
    return static_cast<u32>(Byte(addr)) << 24 | static_cast<u32>(Byte(addr + 1)) << 16 |
           static_cast<u32>(Byte(addr + 2)) << 8 | Byte(addr + 3);
}

void SimI2cAvl62x1::SetWord32(u32 addr, u32 value)
{
    for (u32 i = 0; i < 4; ++i) {
        memory[(addr + i) & ADDRESS_MASK] = static_cast<u8>(value >> (24 - 8 * i));
    }
}

void SimI2cAvl62x1::Store(u32 addr, u8 value)
{
    memory[addr] = value;
    // A command is its low byte, written after the high byte 0.
    if (addr == RX_OP + 1 || addr == SP_OP + 1) {
        Operation(addr == SP_OP + 1, value);
    }
    // 32-bit registers act when their last byte is written.
    if (addr == DISEQC_FIFO + 3) {
        diseqcFifo.push_back(value);
    } else if (addr == DISEQC_FIFO_CONTROL + 3 && (value & 1) != 0) {
        diseqcFifo.clear();
    } else if (addr == DISEQC_CONTROL + 3) {
        DiseqcControl();
    }
}

void SimI2cAvl62x1::DiseqcControl()
{
    const u32 control = Word32(DISEQC_CONTROL);
    if ((control & 0x4) == 0) {
        return;
    }
    const u32 mode = control & 0x3;
    if (mode == 0) {
        diseqcMessages.push_back(diseqcFifo);
    } else if (mode != 3) {
        ++diseqcBursts;
    }
    diseqcFifo.clear();
    SetWord32(DISEQC_TX_STATUS, withholdDiseqcDone ? 0 : 0x40);
}

void SimI2cAvl62x1::Operation(bool streamProcessor, u8 code)
{
    ops.push_back({streamProcessor, code});
    if (!streamProcessor && code == 1) {
        bool loaded = true;
        for (u32 i = 0; i < SIM_AVL62X1_SIGNATURE.size(); ++i) {
            loaded = loaded && Byte(SIM_AVL62X1_SIGNATURE_ADDR + i) == SIM_AVL62X1_SIGNATURE[i];
        }
        if (loaded && Word32(HOLD) == 0) {
            SetWord32(READY, READY_WORD);
            SetWord32(CLOCK_B, SIM_AVL62X1_CLOCK_B);
            SetWord32(CLOCK_C, SIM_AVL62X1_CLOCK_C);
        }
    }
    if (!opsBusy) {
        const u32 reg = streamProcessor ? SP_OP : RX_OP;
        memory[reg] = 0;
        memory[reg + 1] = 0;
    }
}
