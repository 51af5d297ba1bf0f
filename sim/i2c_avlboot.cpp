// Boot-loader personality of the terrestrial Availink models.
#include "sim/i2c_avlboot.h"

// Stores each bus write as plain memory first, then lets the last byte of a watched register
// trigger its effect. Results go back through Poke and Poke32, which bypass OnWrite, so one effect
// can't set off another.
u32 SimAvlBoot_Answer(u32 x, u32 y)
{
    return (x ^ 0xA5A5A5A5) + y * 3;
}

SimI2cAvlBoot::SimI2cAvlBoot(u32 familyId, u32 chipIdAddress, u32 chipId)
{
    Poke32(0x40000, familyId);
    Poke32(chipIdAddress, chipId);
    Poke32(0x110840, 1);
    Poke32(0x110048, 1);
}

void SimI2cAvlBoot::OnWrite(u32 address, u8 value)
{
    SimI2cAvlMemory::OnWrite(address, value);
    if (address == 0x110048 + 3 || address == 0x110048 + 2) {
        Poke32(0x110048, loaderReady ? 1 : 0);
    }
    if (address == 0x201) {
        commands.push_back(value);
        Poke(0x202, 0);
        Poke(0x203, value);
        if (value == 22) {
            // The word at 0x258 is a pointer A: with 0 at A and 1 at A + 4, A + 8 receives
            // 0xA5A5A5A8.
            const u32 a = Peek32(0x258);
            Poke32(a + 8, SimAvlBoot_Answer(Peek32(a), Peek32(a + 4)));
        }
        if (!stuck) {
            Poke(0x200, 0);
            Poke(0x201, 0);
        }
    }
    // Words arrive high byte first, so the entry address is complete only here.
    if (address == 0x110050 + 3) {
        entries.push_back(Peek32(0x110050));
        if (Peek32(0x110840) == 0 && Peek32(SIM_AVLBOOT_SIGNATURE) == SIM_AVLBOOT_MAGIC) {
            standard = Peek32(SIM_AVLBOOT_SIGNATURE + 4);
            Poke32(0xA0, SIM_AVLBOOT_RUNNING);
            Poke(0x224, static_cast<u8>(standard));
        }
    }
    if (!loaderReady) {
        Poke32(0x110048, 0);
    }
}
