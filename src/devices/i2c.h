#pragma once
// Hardware I2C buses: one record per bus with a lock and ten operations
// (SMBus byte-register access, raw read and write messages, block-register
// access), written once over a small bus backend. On the card the buses are
// i2c-dev devices; another platform installs a backend of its own (the
// simulated card's reaches its bus models and opens no device).
#include "core/types.h"

#include <mutex>

constexpr u32 I2C_PORT_COUNT = 4;
constexpr int I2C_BLOCK_MAX = 32;  // SMBus block limit of the register operations

struct I2cParams_st;
struct I2cBackend_st;
using I2cBusFn = s32 (*)(I2cParams_st *bus);
using I2cSetAddrFn = s32 (*)(I2cParams_st *bus, u8 address);
using I2cWriteFn = s32 (*)(I2cParams_st *bus, u8 reg, u8 value);
using I2cReadFn = s32 (*)(I2cParams_st *bus, u8 reg, u8 *value);
using I2cReceiveMsgFn = s32 (*)(I2cParams_st *bus, u8 address, u8 *buffer, int length);
using I2cWriteMsgFn = s32 (*)(I2cParams_st *bus, u8 address, const u8 *buffer, int length);
using I2cReadRegisterFn = s32 (*)(I2cParams_st *bus, u8 address, u8 reg, u8 *buffer, int length);
using I2cWriteRegisterFn = s32 (*)(I2cParams_st *bus, u8 address, u8 reg, const u8 *buffer, int length);

// Every operation returns 0 on success and -1 on failure (a null record, a
// closed bus, bad arguments or a transfer that was not acknowledged).
struct I2cParams_st {
    u32 port;
    s32 fd;           // -1 while closed
    std::mutex lock;  // held for one whole operation
    const char *device;
    const I2cBackend_st *backend;  // the one installed with the operations
    I2cBusFn i2c_OpenBus;
    I2cBusFn i2c_CloseBus;
    I2cSetAddrFn i2c_set_addr;
    I2cWriteFn i2c_write;
    I2cReadFn i2c_read;
    I2cReceiveMsgFn i2c_receive_msg;
    I2cWriteMsgFn i2c_write_msg;
    I2cWriteMsgFn i2c_write_msg_no_ack;  // 0 whatever the transfer gave
    I2cReadRegisterFn i2c_read_register;
    I2cWriteRegisterFn i2c_write_register;
};

// Fills the record of port 0-3 (closed, its device, the operations over the
// installed backend) and returns it; null for a larger port.
I2cParams_st *i2c_InitParams(u32 port);
// The record of port 0-3; null (logged) for a larger port.
I2cParams_st *i2c_GetParamsbyPort(u32 port);
// Installs the operations over the installed backend into any record (the
// temperature sensor keeps one of its own); operations beyond count (1-10)
// are left empty. The record keeps that backend until it is installed again.
void i2c_InstallOps(I2cParams_st *bus, u32 count);

constexpr u32 I2C_TRANSFER_MSGS_MAX = 42;  // messages of one combined transfer (the kernel's limit)

// Whole bus devices for drivers that keep their own handle (the card's
// "/dev/i2c-%d"): one combined transfer carries messages joined by repeated
// starts under one start and stop.
struct I2cMsg_st {
    u8 address;  // 7-bit
    bool read;
    u8 *buffer;
    u32 length;
};
// The handle of the bus device, or -1 when it cannot be opened.
s32 i2c_OpenDevice(u32 bus);
void i2c_CloseDevice(s32 handle);
// 0, or -1 when the handle is not open or the transfer failed.
s32 i2c_TransferMsgs(s32 handle, I2cMsg_st *msgs, u32 count);

// The requests under the operations and the whole bus devices. Each returns
// the request's result: negative when it failed.
struct I2cBackend_st {
    int (*Open)(I2cParams_st *bus);  // a descriptor for the record's bus
    int (*Close)(int fd);
    int (*SetAddr)(int fd, u8 address, bool force);
    int (*TenBitOff)(int fd);
    // SMBus byte data at the descriptor's slave address.
    int (*WriteByte)(int fd, u8 reg, u8 value);
    int (*ReadByte)(int fd, u8 reg, u8 *value);
    // One plain message.
    int (*Message)(int fd, u8 address, bool read, u8 *buffer, int length);
    // Register blocks of at most I2C_BLOCK_MAX bytes.
    int (*BlockRead)(int fd, u8 address, u8 reg, u8 *buffer, int length);
    int (*BlockWrite)(int fd, u8 address, u8 reg, const u8 *buffer, int length);
    // The whole bus devices above (count already checked).
    s32 (*OpenDevice)(u32 bus);
    void (*CloseDevice)(s32 handle);
    s32 (*TransferMsgs)(s32 handle, I2cMsg_st *msgs, u32 count);
};
// Installs a platform's backend (a record that lives as long as the
// process), or the card's i2c-dev again for null, for the records installed
// from then on and the whole bus devices.
void i2c_SetBackend(const I2cBackend_st *backend);
