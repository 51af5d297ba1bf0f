#pragma once
// The boot-loader personality of the AVL67X2 and AVL6882 models on the
// sparse Availink memory: the receiver command register 0x200 (the last
// command kept in 0x202), the parameter register 0x258, the boot control
// 0x110048 (bit 0 ready, bit 8 busy) and the entry address 0x110050. On the
// entry write with the processor released (0x110840 = 0) and the signature
// block (magic, standard) in memory the boot status 0xA0 reads 0x5AA57FF7
// and the standard byte 0x224 reports the standard.
#include "sim/i2c_avlmem.h"

#include <vector>

constexpr u32 SIM_AVLBOOT_SIGNATURE = 0x3F0000;
constexpr u32 SIM_AVLBOOT_MAGIC = 0x41564C42;
constexpr u32 SIM_AVLBOOT_RUNNING = 0x5AA57FF7;

// What command 22 leaves at A + 8 from the words at A and A + 4.
u32 SimAvlBoot_Answer(u32 x, u32 y);

struct SimI2cAvlBoot : SimI2cAvlMemory {
    SimI2cAvlBoot(u32 familyId, u32 chipIdAddress, u32 chipId);
    void OnWrite(u32 address, u8 value) override;

    bool stuck = false;          // the command register never clears
    bool loaderReady = true;     // bit 0 of the boot control
    std::vector<u8> commands;    // every command taken
    std::vector<u32> entries;    // every entry address written
    u32 standard = 0xFFFFFFFF;   // reported once booted
};
