#pragma once
// AVL6381 demodulator model on the sparse Availink memory: it answers its
// chip identifier at 0x108004 (6, or 14 for the freeze variant) and, when
// the processor hold 0x110840 goes from 1 to 0 with the signature block of a
// downloaded image in memory (magic 0x41564C36, then the standard) at
// 0x2FFF00, reports the firmware running: 0xA0 = 0x5AA57FF7 and 0x200 = the
// standard. Without it the chip never becomes ready. The mailbox 0x204 takes
// a command in its top byte and is cleared at once (stuck: never cleared).
#include "core/types.h"
#include "sim/i2c_avlmem.h"

#include <vector>

constexpr u32 SIM_AVL6381_CHIP_ID = 6;
constexpr u32 SIM_AVL6381_CHIP_ID_FREEZE = 14;
constexpr u32 SIM_AVL6381_SIGNATURE = 0x2FFF00;
constexpr u32 SIM_AVL6381_MAGIC = 0x41564C36;

struct SimI2cAvl6381 : SimI2cAvlMemory {
    explicit SimI2cAvl6381(u32 chipId = SIM_AVL6381_CHIP_ID);
    void OnWrite(u32 address, u8 value) override;
    bool Running() const { return Peek32(0xA0) == 0x5AA57FF7; }

    std::vector<u8> commands;  // mailbox commands in order
    bool mailboxStuck = false;
    u32 boots = 0;

private:
    u32 holdBefore = 0;
};
