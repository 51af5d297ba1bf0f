#pragma once
// LNBH24 LNB supply and tone controller of the AVL6211 satellite ports. Only
// even ports have one: an odd port transfers nothing and succeeds. Results:
// 0 success, 1 a bus transfer failed (the printed lines say which).
#include "core/types.h"

// code 0 output on with voltage select 0, 1 with it 1, 2 output off; other
// codes change nothing.
u32 LNBH24_SetPolarization(u8 port, u8 code);
// on 1 tone on, 0 off; other values change nothing.
u32 LNBH24_SetLnb(u8 port, u8 on);
// Writes the power-up byte and waits for the controller to settle.
u32 LNBH24_Init(u8 port);
// p 0 sets the output enable, 1 clears it; other values do nothing.
u32 LNBH24_SetPower(u8 port, u8 p);
// *off 1 when the output enable reads 0.
u32 LNBH24_GetPower(u8 port, u8 *off);
// *status the byte's bits 0-1.
u32 LNBH24_GetStatus(u8 port, u8 *status);

// Field access on the controller's byte. *error receives the bus result
// (0 success); addresses are the 8-bit table values.
u8 ChipGetOneRegister(s32 *error, u8 port, u8 address, u8 reg);
void ChipSetOneRegister(s32 *error, u8 port, u8 address, u8 reg, u8 value);
// Read-modify-write of a field; 0, or 1 when the read or the write failed
// (a failed read writes nothing).
u32 ChipSetField(u8 port, u32 field, u8 value);
u8 ChipGetFieldMask(u32 field);
u8 ChipGetFieldSign(u32 field);
// Index of the mask's lowest set bit (0 for an empty mask).
u8 ChipGetFieldPosition(u8 mask);
// Width from the lowest to the highest set bit of the mask, at most 8.
u8 ChipGetFieldBits(u8 mask, u8 position);
