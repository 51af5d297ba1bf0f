#pragma once
// The family's transport on the card's I2C bus devices: one cached handle
// and one semaphore per bus 0..3, every transaction one combined transfer;
// a gateway flavour for devices behind another device's I2C gateway, and a
// logging wrapper that prints each transaction to a stream.
#include "drivers/cxd682x/sony_common.h"

#include <cstdio>

constexpr u32 SONY_I2CDEV_BUSES = 4;

s32 sony_i2c_i2cdev_Initialize(s32 *handle, u32 bus);
s32 sony_i2c_i2cdev_Finalize(s32 *handle);
// Tests: forgets every cached handle without closing it (the simulated
// buses were reset under it).
void sony_i2c_i2cdev_ResetCache();
s32 sony_i2c_i2cdev_CreateI2c(sony_i2c_interface *i2c, s32 *handle);
s32 sony_i2c_i2cdev_CreateI2cGw(sony_i2c_interface *i2c, s32 *handle, u8 gwAddress, u8 gwSub);

s32 sony_i2c_i2cdev_Read(sony_i2c_interface *i2c, u8 deviceAddress, u8 *data, u32 size, u8 mode);
s32 sony_i2c_i2cdev_Write(sony_i2c_interface *i2c, u8 deviceAddress, const u8 *data, u32 size, u8 mode);
s32 sony_i2c_i2cdev_ReadRegister(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, u8 *data, u32 size);
s32 sony_i2c_i2cdev_GwRead(sony_i2c_interface *i2c, u8 deviceAddress, u8 *data, u32 size, u8 mode);
s32 sony_i2c_i2cdev_GwWrite(sony_i2c_interface *i2c, u8 deviceAddress, const u8 *data, u32 size, u8 mode);
s32 sony_i2c_i2cdev_GwWriteRegister(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, const u8 *data,
                                    u32 size);

struct sony_i2c_log_context {
    sony_i2c_interface *i2c;
    FILE *stream;  // none: silent
};

s32 sony_i2c_CreateI2cLog(sony_i2c_interface *i2c, sony_i2c_interface *wrapped, sony_i2c_log_context *ctx);
s32 sony_i2c_EnableI2cLog(sony_i2c_interface *i2c, FILE *stream);
s32 sony_i2c_log_Read(sony_i2c_interface *i2c, u8 deviceAddress, u8 *data, u32 size, u8 mode);
s32 sony_i2c_log_Write(sony_i2c_interface *i2c, u8 deviceAddress, const u8 *data, u32 size, u8 mode);
s32 sony_i2c_log_ReadRegister(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, u8 *data, u32 size);
s32 sony_i2c_log_WriteRegister(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, const u8 *data, u32 size);
