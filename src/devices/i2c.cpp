// Hardware I2C buses. The ten operations are written once over a small bus
// backend: i2c-dev requests on the card, the simulated buses otherwise.
#include "devices/i2c.h"

#include "core/log.h"
#include "core/platform.h"
#include "sim/i2c_sim.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int I2C_MSG_MAX = 8192;  // the kernel's limit for one message

std::array<I2cParams_st, I2C_PORT_COUNT> &Buses()
{
    static std::array<I2cParams_st, I2C_PORT_COUNT> buses{};
    return buses;
}

constexpr std::array<const char *, I2C_PORT_COUNT> kDevices = {"/dev/i2c-0", "/dev/i2c-1", "/dev/i2c-2",
                                                                 "/dev/i2c-2"};

// The card: i2c-dev. Each returns the request's result (negative: failed).
struct CardBus {
    static int Open(I2cParams_st *bus) { return open(bus->device, O_RDWR); }
    static int Close(int fd) { return close(fd); }
    static int SetAddr(int fd, u8 address, bool force)
    {
        return ioctl(fd, force ? I2C_SLAVE_FORCE : I2C_SLAVE, static_cast<unsigned long>(address));
    }
    static int TenBitOff(int fd) { return ioctl(fd, I2C_TENBIT, 0UL); }
    static int Smbus(int fd, u8 readWrite, u8 command, u32 size, i2c_smbus_data *data)
    {
        i2c_smbus_ioctl_data args{};
        args.read_write = readWrite;
        args.command = command;
        args.size = size;
        args.data = data;
        return ioctl(fd, I2C_SMBUS, &args);
    }
    static int WriteByte(int fd, u8, u8 reg, u8 value)
    {
        i2c_smbus_data data{};
        data.byte = value;
        return Smbus(fd, I2C_SMBUS_WRITE, reg, I2C_SMBUS_BYTE_DATA, &data);
    }
    static int ReadByte(int fd, u8, u8 reg, u8 *value)
    {
        i2c_smbus_data data{};
        int rc = Smbus(fd, I2C_SMBUS_READ, reg, I2C_SMBUS_BYTE_DATA, &data);
        if (rc >= 0) {
            *value = data.byte;
        }
        return rc;
    }
    static int Message(int fd, u8 address, bool read, u8 *buffer, int length)
    {
        i2c_msg msg{};
        msg.addr = address;
        msg.flags = read ? I2C_M_RD : 0;
        msg.len = static_cast<u16>(length);
        msg.buf = buffer;
        i2c_rdwr_ioctl_data args{&msg, 1};
        return ioctl(fd, I2C_RDWR, &args);
    }
    static int BlockRead(int fd, u8, u8 reg, u8 *buffer, int length)
    {
        i2c_smbus_data data{};
        data.block[0] = static_cast<u8>(length);
        int rc = Smbus(fd, I2C_SMBUS_READ, reg, I2C_SMBUS_I2C_BLOCK_DATA, &data);
        if (rc >= 0) {
            if (data.block[0] < length) {
                return -1;
            }
            std::memcpy(buffer, &data.block[1], length);
        }
        return rc;
    }
    static int BlockWrite(int fd, u8, u8 reg, const u8 *buffer, int length)
    {
        i2c_smbus_data data{};
        data.block[0] = static_cast<u8>(length);
        std::memcpy(&data.block[1], buffer, length);
        return Smbus(fd, I2C_SMBUS_WRITE, reg, I2C_SMBUS_I2C_BLOCK_DATA, &data);
    }
};

// The simulated card: a descriptor of the simulated i2c-dev keeps the slave
// address as the kernel's does.
struct SimBus {
    static int Open(I2cParams_st *bus) { return SimI2c_OpenBus(bus->port); }
    static int Close(int fd)
    {
        SimI2c_CloseBus(fd);
        return 0;
    }
    static int SetAddr(int fd, u8 address, bool)
    {
        if (SimI2c_HandleBus(fd) < 0 || address > 0x7F) {
            return -1;
        }
        SimI2c_SetHandleAddress(fd, address);
        return 0;
    }
    static int TenBitOff(int fd) { return SimI2c_HandleBus(fd) < 0 ? -1 : 0; }
    static int Run(int fd, SimI2cMsg_st *msgs, u32 count)
    {
        s32 bus = SimI2c_HandleBus(fd);
        if (bus < 0) {
            return -1;
        }
        return SimI2c_Transfer(static_cast<u32>(bus), msgs, count) == 0 ? 0 : -1;
    }
    static int WriteByte(int fd, u8, u8 reg, u8 value)
    {
        u8 bytes[2] = {reg, value};
        SimI2cMsg_st msg{SimI2c_HandleAddress(fd), false, bytes, 2};
        return Run(fd, &msg, 1);
    }
    static int ReadByte(int fd, u8, u8 reg, u8 *value)
    {
        u8 out = 0;
        SimI2cMsg_st msgs[2] = {{SimI2c_HandleAddress(fd), false, &reg, 1},
                                {SimI2c_HandleAddress(fd), true, &out, 1}};
        int rc = Run(fd, msgs, 2);
        if (rc == 0) {
            *value = out;
        }
        return rc;
    }
    static int Message(int fd, u8 address, bool read, u8 *buffer, int length)
    {
        SimI2cMsg_st msg{address, read, buffer, static_cast<u32>(length)};
        return Run(fd, &msg, 1);
    }
    static int BlockRead(int fd, u8 address, u8 reg, u8 *buffer, int length)
    {
        SimI2cMsg_st msgs[2] = {{address, false, &reg, 1}, {address, true, buffer, static_cast<u32>(length)}};
        return Run(fd, msgs, 2);
    }
    static int BlockWrite(int fd, u8 address, u8 reg, const u8 *buffer, int length)
    {
        std::array<u8, I2C_BLOCK_MAX + 1> bytes{};
        bytes[0] = reg;
        std::memcpy(&bytes[1], buffer, length);
        SimI2cMsg_st msg{address, false, bytes.data(), static_cast<u32>(length + 1)};
        return Run(fd, &msg, 1);
    }
};

// The null-record and closed-bus checks of every transfer.
bool Usable(I2cParams_st *bus, const char *func, int line)
{
    if (bus == nullptr) {
        log_printf("ERROR", "IIC", "[%s:%d] Params Error, pstI2cParams = %p\n", func, line,
                   static_cast<void *>(bus));
        return false;
    }
    if (bus->fd < 0) {
        log_printf("ERROR", "IIC", "[%s:%d] Params Error, index = %d fd = %d\n", func, line,
                   static_cast<int>(bus->port), bus->fd);
        return false;
    }
    return true;
}

template <class B>
s32 OpOpenBus(I2cParams_st *bus)
{
    if (bus == nullptr) {
        LOG_AT("ERROR", "IIC", "Params Error, pstI2cParams = %p\n", static_cast<void *>(bus));
        return -1;
    }
    if (bus->device == nullptr) {
        LOG_AT("ERROR", "IIC", "Params Error, index = %d dev_name = %p\n", static_cast<int>(bus->port),
               static_cast<const void *>(bus->device));
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    int fd = B::Open(bus);
    if (fd < 0) {
        std::printf("i2c_dev_open:open error.\n");
        bus->fd = -1;
        return -1;
    }
    bus->fd = fd;
    return 0;
}

template <class B>
s32 OpCloseBus(I2cParams_st *bus)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    B::Close(bus->fd);
    // A closed bus must never be used again by its old number.
    bus->fd = -1;
    return 0;
}

template <class B>
s32 OpSetAddr(I2cParams_st *bus, u8 address)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    int rc = B::SetAddr(bus->fd, address, false);
    if (rc < 0) {
        std::printf("Could not set address to 0x%02x,ret = %d.\n", address, rc);
        return -1;
    }
    return 0;
}

template <class B>
s32 OpWrite(I2cParams_st *bus, u8 reg, u8 value)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    int rc = B::WriteByte(bus->fd, 0, reg, value);
    if (rc < 0) {
        std::printf("i2c%d_write:write offset %d error,ret = %x.\n", static_cast<int>(bus->port), reg,
                    static_cast<unsigned>(rc));
        return -1;
    }
    return 0;
}

template <class B>
s32 OpRead(I2cParams_st *bus, u8 reg, u8 *value)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    if (value == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    int rc = B::ReadByte(bus->fd, 0, reg, value);
    if (rc < 0) {
        std::printf("i2c%d_read:read offset %d error,ret = %x \r\n", static_cast<int>(bus->port), reg,
                    static_cast<unsigned>(rc));
        return -1;
    }
    return 0;
}

template <class B>
s32 OpReceiveMsg(I2cParams_st *bus, u8 address, u8 *buffer, int length)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    if (buffer == nullptr || length <= 0 || length > I2C_MSG_MAX) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    int rc = B::Message(bus->fd, address, true, buffer, length);
    if (rc < 0) {
        std::printf("i2c%d_read_msg: error,ret = %x.\n", static_cast<int>(bus->port), static_cast<unsigned>(rc));
        return -1;
    }
    return 0;
}

template <class B>
s32 OpWriteMsg(I2cParams_st *bus, u8 address, const u8 *buffer, int length)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    if (buffer == nullptr || length <= 0 || length > I2C_MSG_MAX) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    int rc = B::Message(bus->fd, address, false, const_cast<u8 *>(buffer), length);
    if (rc < 0) {
        std::printf("i2c%d_write_msg: error,ret = %x.\n", static_cast<int>(bus->port),
                    static_cast<unsigned>(rc));
        return -1;
    }
    return 0;
}

template <class B>
s32 OpWriteMsgNoAck(I2cParams_st *bus, u8 address, const u8 *buffer, int length)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    if (buffer == nullptr || length <= 0 || length > I2C_MSG_MAX) {
        return 0;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    B::Message(bus->fd, address, false, const_cast<u8 *>(buffer), length);
    return 0;
}

template <class B>
s32 OpReadRegister(I2cParams_st *bus, u8 address, u8 reg, u8 *buffer, int length)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    if (buffer == nullptr || length <= 0 || length > I2C_BLOCK_MAX) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    if (B::TenBitOff(bus->fd) < 0 || B::SetAddr(bus->fd, address, true) < 0) {
        std::printf("i2c ioctl:standard_i2c_read ioctl(I2C_SLAVE) Failed\n");
        return -1;
    }
    if (B::BlockRead(bus->fd, address, reg, buffer, length) < 0) {
        std::printf("i2c ioctl:standard_i2c_read ioctl(I2C_SMBUS) Failed\n");
        return -1;
    }
    return 0;
}

template <class B>
s32 OpWriteRegister(I2cParams_st *bus, u8 address, u8 reg, const u8 *buffer, int length)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    if (buffer == nullptr || length <= 0 || length > I2C_BLOCK_MAX) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    if (B::TenBitOff(bus->fd) < 0 || B::SetAddr(bus->fd, address, true) < 0) {
        std::printf("i2c ioctl:standard_i2c_write ioctl(I2C_SLAVE) Failed\n");
        return -1;
    }
    if (B::BlockWrite(bus->fd, address, reg, buffer, length) < 0) {
        std::printf("i2c ioctl:standard_i2c_write ioctl(I2C_SMBUS) Failed\n");
        return -1;
    }
    return 0;
}

template <class B>
void Install(I2cParams_st *bus, u32 count)
{
    bus->i2c_OpenBus = count > 0 ? OpOpenBus<B> : nullptr;
    bus->i2c_CloseBus = count > 1 ? OpCloseBus<B> : nullptr;
    bus->i2c_set_addr = count > 2 ? OpSetAddr<B> : nullptr;
    bus->i2c_write = count > 3 ? OpWrite<B> : nullptr;
    bus->i2c_read = count > 4 ? OpRead<B> : nullptr;
    bus->i2c_receive_msg = count > 5 ? OpReceiveMsg<B> : nullptr;
    bus->i2c_write_msg = count > 6 ? OpWriteMsg<B> : nullptr;
    bus->i2c_write_msg_no_ack = count > 7 ? OpWriteMsgNoAck<B> : nullptr;
    bus->i2c_read_register = count > 8 ? OpReadRegister<B> : nullptr;
    bus->i2c_write_register = count > 9 ? OpWriteRegister<B> : nullptr;
}

}  // namespace

void i2c_InstallOps(I2cParams_st *bus, u32 count)
{
    if (bus == nullptr) {
        return;
    }
    if (Platform_IsSim()) {
        Install<SimBus>(bus, count);
    } else {
        Install<CardBus>(bus, count);
    }
}

I2cParams_st *i2c_InitParams(u32 port)
{
    I2cParams_st *bus = i2c_GetParamsbyPort(port);
    if (bus == nullptr) {
        return nullptr;
    }
    bus->port = port;
    bus->fd = -1;
    bus->device = kDevices[port];
    i2c_InstallOps(bus, 10);
    return bus;
}

I2cParams_st *i2c_GetParamsbyPort(u32 port)
{
    if (port >= I2C_PORT_COUNT) {
        LOG_AT("ERROR", "IIC", "Params Error, port = %d\n", static_cast<int>(port));
        return nullptr;
    }
    return &Buses()[port];
}

s32 i2c_OpenDevice(u32 bus)
{
    if (Platform_IsSim()) {
        return SimI2c_OpenBus(bus);
    }
    char path[32];
    std::snprintf(path, sizeof(path), "/dev/i2c-%u", bus);
    return open(path, O_RDWR);
}

void i2c_CloseDevice(s32 handle)
{
    if (handle < 0) {
        return;
    }
    if (Platform_IsSim()) {
        SimI2c_CloseBus(handle);
    } else {
        close(handle);
    }
}

s32 i2c_TransferMsgs(s32 handle, I2cMsg_st *msgs, u32 count)
{
    if (handle < 0 || msgs == nullptr || count == 0 || count > I2C_RDWR_IOCTL_MAX_MSGS) {
        return -1;
    }
    if (Platform_IsSim()) {
        std::array<SimI2cMsg_st, I2C_RDWR_IOCTL_MAX_MSGS> sim{};
        for (u32 i = 0; i < count; ++i) {
            sim[i] = {msgs[i].address, msgs[i].read, msgs[i].buffer, msgs[i].length};
        }
        const s32 bus = SimI2c_HandleBus(handle);
        return bus >= 0 && SimI2c_Transfer(static_cast<u32>(bus), sim.data(), count) == 0 ? 0 : -1;
    }
    std::array<i2c_msg, I2C_RDWR_IOCTL_MAX_MSGS> kernel{};
    for (u32 i = 0; i < count; ++i) {
        kernel[i].addr = msgs[i].address;
        kernel[i].flags = msgs[i].read ? I2C_M_RD : 0;
        kernel[i].len = static_cast<u16>(msgs[i].length);
        kernel[i].buf = msgs[i].buffer;
    }
    i2c_rdwr_ioctl_data args{kernel.data(), count};
    return ioctl(handle, I2C_RDWR, &args) < 0 ? -1 : 0;
}
