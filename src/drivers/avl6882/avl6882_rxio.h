#pragma once
// Register shorthands of the AVL6882 receivers: the chip of the port, its
// address taken from the chip object. Reads that fail leave the output.
#include "drivers/avl6882/avl6882_chip.h"
#include "drivers/avl6882/avl6882_regs.h"

namespace avl6882 {

inline u16 Addr(u8 port) { return AVL6882_Chip(port)->usI2CAddr; }
inline u16 R8(u8 port, u32 reg, u8 *v) { return II2C_Read8_6882(port, Addr(port), reg, v); }
inline u16 R16(u8 port, u32 reg, u16 *v) { return II2C_Read16_6882(port, Addr(port), reg, v); }
inline u16 R32(u8 port, u32 reg, u32 *v) { return II2C_Read32_6882(port, Addr(port), reg, v); }
inline u16 W8(u8 port, u32 reg, u32 v) { return II2C_Write8_6882(port, Addr(port), reg, static_cast<u8>(v)); }
inline u16 W16(u8 port, u32 reg, u32 v) { return II2C_Write16_6882(port, Addr(port), reg, static_cast<u16>(v)); }
inline u16 W32(u8 port, u32 reg, u32 v) { return II2C_Write32_6882(port, Addr(port), reg, v); }
// One byte as a u32 field; the field keeps its value when the read failed.
inline u16 R8To(u8 port, u32 reg, u32 *field)
{
    u8 v = 0;
    const u16 rc = R8(port, reg, &v);
    if (rc == 0) {
        *field = v;
    }
    return rc;
}
inline u16 R16To(u8 port, u32 reg, u32 *field)
{
    u16 v = 0;
    const u16 rc = R16(port, reg, &v);
    if (rc == 0) {
        *field = v;
    }
    return rc;
}
inline u16 Cmd(u8 port, u8 command) { return IBase_SendRxOPWait6882(command, port); }
inline u64 Wide(AVL6882_U64 v) { return static_cast<u64>(v.uiHighWord) << 32 | v.uiLowWord; }
inline AVL6882_U64 Narrow(u64 v) { return {static_cast<u32>(v >> 32), static_cast<u32>(v)}; }

constexpr u32 kStandardDVBC = 0;
constexpr u32 kStandardDVBSx = 1;
constexpr u32 kStandardDVBTx = 2;
constexpr u32 kStandardISDBT = 3;
constexpr u32 kUnlockedRate = 1000000000;

}  // namespace avl6882
