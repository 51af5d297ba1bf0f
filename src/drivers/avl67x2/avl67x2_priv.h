#pragma once
// Register shorthands of the AVL67X2 driver files: the chip object's address.
#include "drivers/avl67x2/avl67x2_regs.h"

namespace avl67x2 {

inline u16 W8(u8 port, const AVL67X2_ChipData *c, u32 reg, u32 v)
{
    return AVL67X2_I2CWrite8(port, c->usI2CAddr, reg, static_cast<u8>(v));
}
inline u16 W16(u8 port, const AVL67X2_ChipData *c, u32 reg, u32 v)
{
    return AVL67X2_I2CWrite16(port, c->usI2CAddr, reg, static_cast<u16>(v));
}
inline u16 W32(u8 port, const AVL67X2_ChipData *c, u32 reg, u32 v)
{
    return AVL67X2_I2CWrite32(port, c->usI2CAddr, reg, v);
}
inline u16 R8(u8 port, const AVL67X2_ChipData *c, u32 reg, u8 *v)
{
    return AVL67X2_I2CRead8(port, c->usI2CAddr, reg, v);
}
inline u16 R16(u8 port, const AVL67X2_ChipData *c, u32 reg, u16 *v)
{
    return AVL67X2_I2CRead16(port, c->usI2CAddr, reg, v);
}
inline u16 R32(u8 port, const AVL67X2_ChipData *c, u32 reg, u32 *v)
{
    return AVL67X2_I2CRead32(port, c->usI2CAddr, reg, v);
}
inline u16 Cmd(u8 port, AVL67X2_ChipData *c, u8 opcode)
{
    return AVL67X2_IBaseSendRxOPWait(port, opcode, c);
}

// Per-port receiver state back to start (tests).
void ResetDvbtxLatches();
void ResetIsdbtState();

}  // namespace avl67x2
