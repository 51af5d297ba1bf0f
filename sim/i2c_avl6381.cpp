// AVL6381 demodulator model of the simulated card.
#include "sim/i2c_avl6381.h"

namespace {

constexpr u32 REG_HOLD = 0x110840;
constexpr u32 REG_MAILBOX = 0x204;
constexpr u32 REG_BOOT_STATUS = 0xA0;
constexpr u32 REG_FW_MODE = 0x200;
constexpr u32 BOOT_RUNNING = 0x5AA57FF7;

}  // namespace

SimI2cAvl6381::SimI2cAvl6381(u32 chipId)
{
    Poke32(0x108004, chipId);
    Poke32(0x40000, 0x01020003);
    Poke32(REG_HOLD, 1);
}

void SimI2cAvl6381::OnWrite(u32 address, u8 value)
{
    if (address == REG_HOLD) {
        holdBefore = Peek32(REG_HOLD);
    }
    SimI2cAvlMemory::OnWrite(address, value);
    if (address == REG_HOLD + 3) {
        const u32 hold = Peek32(REG_HOLD);
        if (holdBefore == 1 && hold == 0 && Peek32(SIM_AVL6381_SIGNATURE) == SIM_AVL6381_MAGIC) {
            ++boots;
            Poke32(REG_BOOT_STATUS, BOOT_RUNNING);
            Poke32(REG_FW_MODE, Peek32(SIM_AVL6381_SIGNATURE + 4));
        }
    } else if (address == REG_MAILBOX + 3) {
        commands.push_back(Peek(REG_MAILBOX));
        if (!mailboxStuck) {
            Poke32(REG_MAILBOX, 0);
        }
    }
}
