#pragma once
// The memory of the Availink demodulator models: a sparse 24-bit address
// space in 4 KiB pages that exist once written (unwritten bytes read 0). A
// write transfer starts with a 3-byte big-endian address; its further bytes
// are stored from there on, and a later read transfer reads on from the
// address the last write left (auto-increment, wrapping at 2^24). Models
// derive from it and watch their registers through the hooks.
#include "core/types.h"
#include "sim/i2c_sim.h"

#include <array>
#include <unordered_map>

constexpr u32 SIM_AVL_ADDRESS_MASK = 0xFFFFFF;
constexpr u32 SIM_AVL_PAGE = 4096;

struct SimI2cAvlMemory : SimI2cDevice {
    void Start(bool read) override;
    bool Write(u8 byte) override;
    u8 Read() override;
    // Hooks; the defaults store and load.
    virtual void OnWrite(u32 address, u8 value);
    virtual u8 OnRead(u32 address);

    u8 Peek(u32 address) const;
    void Poke(u32 address, u8 value);
    // Big-endian words, as the chip holds them.
    u32 Peek32(u32 address) const;
    void Poke32(u32 address, u32 value);
    u16 Peek16(u32 address) const;
    // Pages that hold a written byte.
    u32 PageCount() const { return static_cast<u32>(pages.size()); }

    u32 pointer = 0;
    u32 addressBytes = 3;  // address bytes seen since the write start (3: none expected)

private:
    std::unordered_map<u32, std::array<u8, SIM_AVL_PAGE>> pages;
};
