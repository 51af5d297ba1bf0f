// Sparse 24-bit memory of the Availink demodulator models.
#include "sim/i2c_avlmem.h"

// Turns bus transfers into accesses to a paged byte store. Start and Write collect the address
// into the pointer, and later bytes and reads go through the OnWrite and OnRead hooks, which by
// default end in Poke and Peek. The word helpers work on the store directly, so a model can use
// them inside a hook without calling itself.
void SimI2cAvlMemory::Start(bool read)
{
    if (!read) {
        addressBytes = 0;
    }
}

bool SimI2cAvlMemory::Write(u8 byte)
{
    if (addressBytes < 3) {
        // The first byte replaces the old pointer and the next two shift in: 0x11, 0x00, 0x48 give
        // 0x110048.
        pointer = addressBytes == 0 ? byte : ((pointer << 8) | byte) & SIM_AVL_ADDRESS_MASK;
        ++addressBytes;
        return true;
    }
    OnWrite(pointer, byte);
    pointer = (pointer + 1) & SIM_AVL_ADDRESS_MASK;
    return true;
}

u8 SimI2cAvlMemory::Read()
{
    const u8 value = OnRead(pointer);
    pointer = (pointer + 1) & SIM_AVL_ADDRESS_MASK;
    return value;
}

void SimI2cAvlMemory::OnWrite(u32 address, u8 value)
{
    Poke(address, value);
}

u8 SimI2cAvlMemory::OnRead(u32 address)
{
    return Peek(address);
}

u8 SimI2cAvlMemory::Peek(u32 address) const
{
    address &= SIM_AVL_ADDRESS_MASK;
    const auto it = pages.find(address / SIM_AVL_PAGE);
    return it == pages.end() ? 0 : it->second[address % SIM_AVL_PAGE];
}

void SimI2cAvlMemory::Poke(u32 address, u8 value)
{
    // Masking here as well lets a word that starts at 0xFFFFFF continue at address 0.
    address &= SIM_AVL_ADDRESS_MASK;
    auto it = pages.find(address / SIM_AVL_PAGE);
    if (it == pages.end()) {
        if (value == 0) {
            return;  // an unwritten byte reads 0 anyway
        }
        it = pages.emplace(address / SIM_AVL_PAGE, std::array<u8, SIM_AVL_PAGE>{}).first;
    }
    it->second[address % SIM_AVL_PAGE] = value;
}

u32 SimI2cAvlMemory::Peek32(u32 address) const
{
    return static_cast<u32>(Peek(address)) << 24 | static_cast<u32>(Peek(address + 1)) << 16 |
           static_cast<u32>(Peek(address + 2)) << 8 | Peek(address + 3);
}

void SimI2cAvlMemory::Poke32(u32 address, u32 value)
{
    for (u32 i = 0; i < 4; ++i) {
        Poke(address + i, static_cast<u8>(value >> (24 - 8 * i)));
    }
}

u16 SimI2cAvlMemory::Peek16(u32 address) const
{
    return static_cast<u16>(Peek(address) << 8 | Peek(address + 1));
}
