// Hardware I2C buses. The ten operations are written once over a small bus
// backend: i2c-dev requests on the card, another platform's when installed.
#include "devices/i2c.h"

#include "core/log.h"

#include <array>
#include <atomic>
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

static_assert(I2C_TRANSFER_MSGS_MAX == I2C_RDWR_IOCTL_MAX_MSGS);

// The card: i2c-dev. Each returns the request's result (negative: failed).
int CardOpen(I2cParams_st *bus) { return open(bus->device, O_RDWR); }

int CardClose(int fd) { return close(fd); }

int CardSetAddr(int fd, u8 address, bool force)
{
    return ioctl(fd, force ? I2C_SLAVE_FORCE : I2C_SLAVE, static_cast<unsigned long>(address));
}

int CardTenBitOff(int fd) { return ioctl(fd, I2C_TENBIT, 0UL); }

int Smbus(int fd, u8 readWrite, u8 command, u32 size, i2c_smbus_data *data)
{
    i2c_smbus_ioctl_data args{};
    args.read_write = readWrite;
    args.command = command;
    args.size = size;
    args.data = data;
    return ioctl(fd, I2C_SMBUS, &args);
}

int CardWriteByte(int fd, u8 reg, u8 value)
{
    i2c_smbus_data data{};
    data.byte = value;
    return Smbus(fd, I2C_SMBUS_WRITE, reg, I2C_SMBUS_BYTE_DATA, &data);
}

int CardReadByte(int fd, u8 reg, u8 *value)
{
    i2c_smbus_data data{};
    int rc = Smbus(fd, I2C_SMBUS_READ, reg, I2C_SMBUS_BYTE_DATA, &data);
    if (rc >= 0) {
        *value = data.byte;
    }
    return rc;
}

int CardMessage(int fd, u8 address, bool read, u8 *buffer, int length)
{
    i2c_msg msg{};
    msg.addr = address;
    msg.flags = read ? I2C_M_RD : 0;
    msg.len = static_cast<u16>(length);
    msg.buf = buffer;
    i2c_rdwr_ioctl_data args{&msg, 1};
    return ioctl(fd, I2C_RDWR, &args);
}

int CardBlockRead(int fd, u8, u8 reg, u8 *buffer, int length)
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

int CardBlockWrite(int fd, u8, u8 reg, const u8 *buffer, int length)
{
    i2c_smbus_data data{};
    data.block[0] = static_cast<u8>(length);
    std::memcpy(&data.block[1], buffer, length);
    return Smbus(fd, I2C_SMBUS_WRITE, reg, I2C_SMBUS_I2C_BLOCK_DATA, &data);
}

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
    int fd = bus->backend->Open(bus);
    if (fd < 0) {
        std::printf("i2c_dev_open:open error.\n");
        bus->fd = -1;
        return -1;
    }
    bus->fd = fd;
    return 0;
}

s32 OpCloseBus(I2cParams_st *bus)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    bus->backend->Close(bus->fd);
    // A closed bus must never be used again by its old number.
    bus->fd = -1;
    return 0;
}

s32 OpSetAddr(I2cParams_st *bus, u8 address)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    int rc = bus->backend->SetAddr(bus->fd, address, false);
    if (rc < 0) {
        std::printf("Could not set address to 0x%02x,ret = %d.\n", address, rc);
        return -1;
    }
    return 0;
}

s32 OpWrite(I2cParams_st *bus, u8 reg, u8 value)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    int rc = bus->backend->WriteByte(bus->fd, reg, value);
    if (rc < 0) {
        std::printf("i2c%d_write:write offset %d error,ret = %x.\n", static_cast<int>(bus->port), reg,
                    static_cast<unsigned>(rc));
        return -1;
    }
    return 0;
}

s32 OpRead(I2cParams_st *bus, u8 reg, u8 *value)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    if (value == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    int rc = bus->backend->ReadByte(bus->fd, reg, value);
    if (rc < 0) {
        std::printf("i2c%d_read:read offset %d error,ret = %x \r\n", static_cast<int>(bus->port), reg,
                    static_cast<unsigned>(rc));
        return -1;
    }
    return 0;
}

s32 OpReceiveMsg(I2cParams_st *bus, u8 address, u8 *buffer, int length)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    if (buffer == nullptr || length <= 0 || length > I2C_MSG_MAX) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    int rc = bus->backend->Message(bus->fd, address, true, buffer, length);
    if (rc < 0) {
        std::printf("i2c%d_read_msg: error,ret = %x.\n", static_cast<int>(bus->port), static_cast<unsigned>(rc));
        return -1;
    }
    return 0;
}

s32 OpWriteMsg(I2cParams_st *bus, u8 address, const u8 *buffer, int length)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    if (buffer == nullptr || length <= 0 || length > I2C_MSG_MAX) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    int rc = bus->backend->Message(bus->fd, address, false, const_cast<u8 *>(buffer), length);
    if (rc < 0) {
        std::printf("i2c%d_write_msg: error,ret = %x.\n", static_cast<int>(bus->port),
                    static_cast<unsigned>(rc));
        return -1;
    }
    return 0;
}

s32 OpWriteMsgNoAck(I2cParams_st *bus, u8 address, const u8 *buffer, int length)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    if (buffer == nullptr || length <= 0 || length > I2C_MSG_MAX) {
        return 0;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    bus->backend->Message(bus->fd, address, false, const_cast<u8 *>(buffer), length);
    return 0;
}

s32 OpReadRegister(I2cParams_st *bus, u8 address, u8 reg, u8 *buffer, int length)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    if (buffer == nullptr || length <= 0 || length > I2C_BLOCK_MAX) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    if (bus->backend->TenBitOff(bus->fd) < 0 || bus->backend->SetAddr(bus->fd, address, true) < 0) {
        std::printf("i2c ioctl:standard_i2c_read ioctl(I2C_SLAVE) Failed\n");
        return -1;
    }
    if (bus->backend->BlockRead(bus->fd, address, reg, buffer, length) < 0) {
        std::printf("i2c ioctl:standard_i2c_read ioctl(I2C_SMBUS) Failed\n");
        return -1;
    }
    return 0;
}

s32 OpWriteRegister(I2cParams_st *bus, u8 address, u8 reg, const u8 *buffer, int length)
{
    if (!Usable(bus, __func__, __LINE__)) {
        return -1;
    }
    if (buffer == nullptr || length <= 0 || length > I2C_BLOCK_MAX) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    if (bus->backend->TenBitOff(bus->fd) < 0 || bus->backend->SetAddr(bus->fd, address, true) < 0) {
        std::printf("i2c ioctl:standard_i2c_write ioctl(I2C_SLAVE) Failed\n");
        return -1;
    }
    if (bus->backend->BlockWrite(bus->fd, address, reg, buffer, length) < 0) {
        std::printf("i2c ioctl:standard_i2c_write ioctl(I2C_SMBUS) Failed\n");
        return -1;
    }
    return 0;
}

s32 CardOpenDevice(u32 bus)
{
    char path[32];
    std::snprintf(path, sizeof(path), "/dev/i2c-%u", bus);
    return open(path, O_RDWR);
}

void CardCloseDevice(s32 handle)
{
    close(handle);
}

s32 CardTransferMsgs(s32 handle, I2cMsg_st *msgs, u32 count)
{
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

const I2cBackend_st kCardBackend = {
    CardOpen,
    CardClose,
    CardSetAddr,
    CardTenBitOff,
    CardWriteByte,
    CardReadByte,
    CardMessage,
    CardBlockRead,
    CardBlockWrite,
    CardOpenDevice,
    CardCloseDevice,
    CardTransferMsgs,
};

std::atomic<const I2cBackend_st *> s_backend{&kCardBackend};

}  // namespace

void i2c_SetBackend(const I2cBackend_st *backend)
{
    s_backend.store(backend != nullptr ? backend : &kCardBackend);
}

void i2c_InstallOps(I2cParams_st *bus, u32 count)
{
    if (bus == nullptr) {
        return;
    }
    bus->backend = s_backend.load();
    bus->i2c_OpenBus = count > 0 ? OpOpenBus : nullptr;
    bus->i2c_CloseBus = count > 1 ? OpCloseBus : nullptr;
    bus->i2c_set_addr = count > 2 ? OpSetAddr : nullptr;
    bus->i2c_write = count > 3 ? OpWrite : nullptr;
    bus->i2c_read = count > 4 ? OpRead : nullptr;
    bus->i2c_receive_msg = count > 5 ? OpReceiveMsg : nullptr;
    bus->i2c_write_msg = count > 6 ? OpWriteMsg : nullptr;
    bus->i2c_write_msg_no_ack = count > 7 ? OpWriteMsgNoAck : nullptr;
    bus->i2c_read_register = count > 8 ? OpReadRegister : nullptr;
    bus->i2c_write_register = count > 9 ? OpWriteRegister : nullptr;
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
    return s_backend.load()->OpenDevice(bus);
}

void i2c_CloseDevice(s32 handle)
{
    if (handle < 0) {
        return;
    }
    s_backend.load()->CloseDevice(handle);
}

s32 i2c_TransferMsgs(s32 handle, I2cMsg_st *msgs, u32 count)
{
    if (handle < 0 || msgs == nullptr || count == 0 || count > I2C_TRANSFER_MSGS_MAX) {
        return -1;
    }
    return s_backend.load()->TransferMsgs(handle, msgs, count);
}
