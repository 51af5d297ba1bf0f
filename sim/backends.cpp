// The simulated card's device backends: the records the device modules and
// the command runner define, filled with the models of this folder.
#include "sim/sim.h"

#include "core/cmd.h"
#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/gpio.h"
#include "devices/i2c.h"
#include "devices/netif.h"
#include "devices/packetsock.h"
#include "devices/phy.h"
#include "devices/uart.h"
#include "sim/arp_sim.h"
#include "sim/gpio_sim.h"
#include "sim/i2c_sim.h"
#include "sim/phy_sim.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"

#include <array>
#include <cstring>
#include <string>

namespace {

// ---- FPGA register window: the same refusals as the card's, the accesses go
// to the simulated register file.

u32 Sim_REG_Map(RegParams_st *reg) {
    if (reg == nullptr || reg->REG_Lock_Init == nullptr) {
        LOG_AT("ERROR", "FPGA",
               "Params ERROR: pstRegParams = %p pstRegParams->REG_Lock_Init = %p\n",
               static_cast<void *>(reg),
               reg ? reinterpret_cast<void *>(reg->REG_Lock_Init) : nullptr);
        return 1;
    }
    reg->REG_Lock_Init(reg);
    reg->base = nullptr;
    reg->mapped = 1;
    return 0;
}

u32 Sim_REG_Read(RegParams_st *reg, u32 index, u32 *value) {
    if (reg == nullptr) {
        LOG_AT("ERROR", "FPGA", "Params ERROR: pstRegParams = %p\n", static_cast<void *>(reg));
        return 1;
    }
    if (!reg->mapped) {
        LOG_AT("DEBUG", "SYS", "must reg map success!\n");
        return 2;
    }
    if (!FPGA_REG_CheckIndex(__func__, index) || value == nullptr) return 3;
    if (!FPGA_REG_LockSlotsSet(__func__, reg)) return 1;
    reg->REG_Lock(reg);
    u32 v = 0;
    const u32 rc = SimFpga_Read(index, &v);
    reg->REG_UnLock(reg);
    if (rc != 0) return 3;
    *value = v;
    return 0;
}

u32 Sim_REG_Write(RegParams_st *reg, u32 index, u32 value) {
    if (reg == nullptr) {
        LOG_AT("ERROR", "FPGA", "Params ERROR: pstRegParams = %p\n", static_cast<void *>(reg));
        return 1;
    }
    if (!reg->mapped) {
        LOG_AT("DEBUG", "SYS", "must reg map success!\n");
        return 2;
    }
    if (!FPGA_REG_CheckIndex(__func__, index)) return 3;
    if (!FPGA_REG_LockSlotsSet(__func__, reg)) return 1;
    reg->REG_Lock(reg);
    const u32 rc = SimFpga_Write(index, value);
    reg->REG_UnLock(reg);
    return rc == 0 ? 0 : 3;
}

u32 Sim_REG_WriteSequence(RegParams_st *reg, const RegWrite_st *writes, u32 count) {
    if (reg == nullptr || writes == nullptr) {
        LOG_AT("ERROR", "FPGA", "Params ERROR: pstRegParams = %p\n", static_cast<void *>(reg));
        return 1;
    }
    if (!reg->mapped) {
        LOG_AT("DEBUG", "SYS", "must reg map success!\n");
        return 2;
    }
    if (!FPGA_REG_LockSlotsSet(__func__, reg)) return 1;
    u32 rc = 0;
    reg->REG_Lock(reg);
    for (u32 i = 0; i < count && rc == 0; ++i) {
        if (!FPGA_REG_CheckIndex(__func__, writes[i].index) || SimFpga_Write(writes[i].index, writes[i].value) != 0) rc = 3;
    }
    reg->REG_UnLock(reg);
    return rc;
}

const RegBackend_st kRegBackend = {Sim_REG_Map, Sim_REG_Read, Sim_REG_Write, Sim_REG_WriteSequence};

const FpgaBackend_st kFpgaBackend = {
    [] { return SimProfile_Get().scannerTableParser; },
};

// ---- I2C: a descriptor of the simulated i2c-dev keeps the slave address as
// the kernel's does.

int BusOpen(I2cParams_st *bus) { return SimI2c_OpenBus(bus->port); }

int BusClose(int fd)
{
    SimI2c_CloseBus(fd);
    return 0;
}

int BusSetAddr(int fd, u8 address, bool)
{
    if (SimI2c_HandleBus(fd) < 0 || address > 0x7F) {
        return -1;
    }
    SimI2c_SetHandleAddress(fd, address);
    return 0;
}

int BusTenBitOff(int fd) { return SimI2c_HandleBus(fd) < 0 ? -1 : 0; }

int BusRun(int fd, SimI2cMsg_st *msgs, u32 count)
{
    s32 bus = SimI2c_HandleBus(fd);
    if (bus < 0) {
        return -1;
    }
    return SimI2c_Transfer(static_cast<u32>(bus), msgs, count) == 0 ? 0 : -1;
}

int BusWriteByte(int fd, u8 reg, u8 value)
{
    u8 bytes[2] = {reg, value};
    SimI2cMsg_st msg{SimI2c_HandleAddress(fd), false, bytes, 2};
    return BusRun(fd, &msg, 1);
}

int BusReadByte(int fd, u8 reg, u8 *value)
{
    u8 out = 0;
    SimI2cMsg_st msgs[2] = {{SimI2c_HandleAddress(fd), false, &reg, 1}, {SimI2c_HandleAddress(fd), true, &out, 1}};
    int rc = BusRun(fd, msgs, 2);
    if (rc == 0) {
        *value = out;
    }
    return rc;
}

int BusMessage(int fd, u8 address, bool read, u8 *buffer, int length)
{
    SimI2cMsg_st msg{address, read, buffer, static_cast<u32>(length)};
    return BusRun(fd, &msg, 1);
}

int BusBlockRead(int fd, u8 address, u8 reg, u8 *buffer, int length)
{
    SimI2cMsg_st msgs[2] = {{address, false, &reg, 1}, {address, true, buffer, static_cast<u32>(length)}};
    return BusRun(fd, msgs, 2);
}

int BusBlockWrite(int fd, u8 address, u8 reg, const u8 *buffer, int length)
{
    std::array<u8, I2C_BLOCK_MAX + 1> bytes{};
    bytes[0] = reg;
    std::memcpy(&bytes[1], buffer, length);
    SimI2cMsg_st msg{address, false, bytes.data(), static_cast<u32>(length + 1)};
    return BusRun(fd, &msg, 1);
}

void BusCloseDevice(s32 handle) { SimI2c_CloseBus(handle); }

s32 BusTransferMsgs(s32 handle, I2cMsg_st *msgs, u32 count)
{
    std::array<SimI2cMsg_st, I2C_TRANSFER_MSGS_MAX> sim{};
    for (u32 i = 0; i < count; ++i) {
        sim[i] = {msgs[i].address, msgs[i].read, msgs[i].buffer, msgs[i].length};
    }
    const s32 bus = SimI2c_HandleBus(handle);
    return bus >= 0 && SimI2c_Transfer(static_cast<u32>(bus), sim.data(), count) == 0 ? 0 : -1;
}

const I2cBackend_st kI2cBackend = {
    BusOpen,
    BusClose,
    BusSetAddr,
    BusTenBitOff,
    BusWriteByte,
    BusReadByte,
    BusMessage,
    BusBlockRead,
    BusBlockWrite,
    SimI2c_OpenBus,
    BusCloseDevice,
    BusTransferMsgs,
};

// ---- GPIO: the lines live in the model.

const GpioBackend_st kGpioBackend = {
    [](u32 linuxNumber) { SimGpio_Export(linuxNumber); },
    SimGpio_DirectionWritten,
    SimGpio_DirectionFileWritten,
    SimGpio_ValueWritten,
    SimGpio_RefreshValue,
    // A synchronous write to a plain file costs milliseconds, which a
    // bit-banged bus pays several times per bit.
    0,
    // The model keeps the mode and writes the file only when it turns
    // between "in" and "out", the two words the kernel's file shows.
    [](int fd, u32 linuxNumber, u32 mode, const char *, size_t length) -> ssize_t {
        return SimGpio_KeptModeWritten(linuxNumber, fd, mode) ? static_cast<ssize_t>(length) : -1;
    },
};

const PhyBackend_st kPhyBackend = {SimPhy_EnsureStarted, SimPhy_CtrlRead, SimPhy_CtrlWrite};

const UartBackend_st kUartBackend = {
    // The back-board peer's pseudo-terminal.
    [] () -> const char * {
        static std::string tty;
        tty = SimProfile_Get().serialTty;
        return tty.empty() ? nullptr : tty.c_str();
    },
};

const NetifBackend_st kNetifBackend = {
    [](u32 *backboard, u32 *cardBase) {
        const SimAddresses_st &a = SimProfile_Get().addresses;
        if (backboard != nullptr) {
            *backboard = a.fallbackBackboard;
        }
        if (cardBase != nullptr) {
            *cardBase = a.fallbackCardBase;
        }
    },
};

const PacketSockOps_st kPacketSockOps = {SimArp_Open, SimArp_SetTimeout, SimArp_Send,
                                         SimArp_Recv, SimArp_Close,      SimArp_GetIfi};

const CmdSimBackend_st kCmdBackend = {SimProfile_FindCommand};

}  // namespace

void Sim_InstallBackends()
{
    const bool sim = Platform_IsSim();
    FPGA_REG_SetBackend(sim ? &kRegBackend : nullptr);
    FPGA_SetBackend(sim ? &kFpgaBackend : nullptr);
    i2c_SetBackend(sim ? &kI2cBackend : nullptr);
    GPIO_SetBackend(sim ? &kGpioBackend : nullptr);
    Phy_SetBackend(sim ? &kPhyBackend : nullptr);
    uart_SetBackend(sim ? &kUartBackend : nullptr);
    IPconfig_SetBackend(sim ? &kNetifBackend : nullptr);
    PacketSock_SetBackend(sim ? &kPacketSockOps : nullptr);
    Cmd_SetSimBackend(sim ? &kCmdBackend : nullptr);
}
