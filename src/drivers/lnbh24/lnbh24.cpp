// LNBH24 controllers of the AVL6211 satellite ports: one byte per controller,
// changed field by field with a read and a write.
#include "drivers/lnbh24/lnbh24.h"

#include "board/cardtype.h"
#include "core/timer.h"
#include "devices/i2c.h"
#include "devices/i2c_sw.h"
#include "drivers/lnbh24/lnbh24_regs.h"

#include <array>
#include <cstdio>
#include <mutex>

namespace {

// Keeps the control byte of a port's controller up to date over the hardware or bit-banged bus.
// The LNBH24 setters hold the port's lock and change one field at a time through ChipSetField,
// which reads the byte, replaces the field's bits and writes it back. Address and Transfer choose
// the controller and bus from the port and card type. The Chip functions take no lock themselves,
// so a caller that uses them directly must keep other changes to that port away.
constexpr s32 NO_BUS = -1;

// Each setting is a chain of read-modify-writes on one byte; two threads
// changing the same port must not interleave them.
std::mutex &PortLock(u8 port)
{
    // The remainder keeps the index in range, so port 8 would share the lock of port 0.
    static std::array<std::mutex, LNBH24_PORTS> s_locks;
    return s_locks[port % LNBH24_PORTS];
}

bool CiCard() { return Tuner_GetTunerType() == TUNER_TYPE_DVBS2; }

// The port's 8-bit address on this card; 0 for a port without a controller.
u8 Address(u8 port)
{
    if (CiCard()) {
        return port < S2CI_LNB_I2C_ADDR.size() ? S2CI_LNB_I2C_ADDR[port] : 0;
    }
    return port < LNB_I2C_ADDR.size() ? LNB_I2C_ADDR[port] : 0;
}

// One byte to or from the controller on the port's bus; the bus result.
s32 Transfer(u8 port, u8 address, u8 *byte, bool read)
{
    // The tables hold 8-bit addresses: 0x14 goes to the bus as 0x0A.
    const u8 address7 = static_cast<u8>(address >> 1);
    if (port >= LNBH24_FIRST_SW_PORT) {
        SimulateI2cParams_st *bus = I2CSW_GetSimulateI2cParams(LNBH24_SW_BUS);
        // A bus without its functions counts as no bus; NO_BUS is not 0, so callers see a failed
        // transfer.
        if (bus == nullptr || bus->I2CSW_ReadSeq == nullptr || bus->I2CSW_WriteSeq == nullptr) {
            return NO_BUS;
        }
        return read ? bus->I2CSW_ReadSeq(bus, address7, byte, 1) : bus->I2CSW_WriteSeq(bus, address7, byte, 1);
    }
    I2cParams_st *bus = i2c_GetParamsbyPort(CiCard() ? LNBH24_BUS_CI_CARD : LNBH24_BUS_OTHER_CARDS);
    if (bus == nullptr || bus->i2c_receive_msg == nullptr || bus->i2c_write_msg == nullptr) {
        return NO_BUS;
    }
    return read ? bus->i2c_receive_msg(bus, address7, byte, 1) : bus->i2c_write_msg(bus, address7, byte, 1);
}

u8 ReadByte(u8 port, s32 *error)
{
    return ChipGetOneRegister(error, port, Address(port), 0);
}

u32 SetField(u8 port, u32 field, u8 value)
{
    return ChipSetField(port, field, value);
}

}  // namespace

u8 ChipGetFieldMask(u32 field)
{
    return static_cast<u8>(field & 0xFF);
}

u8 ChipGetFieldSign(u32 field)
{
    return (field & LNBH24_FIELD_SIGN) != 0 ? 1 : 0;
}

u8 ChipGetFieldPosition(u8 mask)
{
    for (u8 bit = 0; bit < 8; ++bit) {
        // The first set bit from below ends the search: mask 0x08 gives 3.
        if ((mask >> bit) & 1) {
            return bit;
        }
    }
    return 0;
}

u8 ChipGetFieldBits(u8 mask, u8 position)
{
    u8 highest = position;
    for (u8 bit = position; bit < 8; ++bit) {
        if ((mask >> bit) & 1) {
            highest = bit;
        }
    }
    // Gaps inside the mask count too: mask 0x50 at position 4 has its highest bit at 6 and gives
    // 3.
    return mask == 0 ? 0 : static_cast<u8>(highest - position + 1);
}

u8 ChipGetOneRegister(s32 *error, u8 port, u8 address, u8 /*reg: the controller has one byte*/)
{
    s32 rc = 0;
    u8 byte = 0;
    // A port without a controller skips the bus with rc still 0, so the read succeeds with a byte
    // of 0.
    if (port % 2 == 0 && address != 0) {
        rc = Transfer(port, address, &byte, true);
    }
    if (error != nullptr) {
        *error = rc;
    }
    // A failed read also gives 0, so only *error tells it from a real zero.
    return rc == 0 ? byte : 0;
}

void ChipSetOneRegister(s32 *error, u8 port, u8 address, u8 /*reg*/, u8 value)
{
    s32 rc = 0;
    if (port % 2 == 0 && address != 0) {
        rc = Transfer(port, address, &value, false);
    }
    if (error != nullptr) {
        *error = rc;
    }
}

u32 ChipSetField(u8 port, u32 field, u8 value)
{
    const u8 address = Address(port);
    s32 error = 0;
    const u8 old = ChipGetOneRegister(&error, port, address, static_cast<u8>(field >> LNBH24_FIELD_REG_SHIFT));
    if (error != 0) {
        std::printf("ChipSetField  ChipGetOneRegister fail!\r\n ");
        // Writing the field onto an unknown byte would clear the others
        // (output or tone); the caller retries the whole setting.
        return 1;
    }
    const u8 mask = ChipGetFieldMask(field);
    const u8 position = ChipGetFieldPosition(mask);
    // The mask cuts off value bits wider than the field. Setting the output enable on 0xC8 gives
    // 0x04 + 0xC8 = 0xCC; the two parts share no bits, so the sum cannot carry.
    const u8 next = static_cast<u8>(((value << position) & mask) + (old & ~mask));
    ChipSetOneRegister(&error, port, address, static_cast<u8>(field >> LNBH24_FIELD_REG_SHIFT), next);
    return error == 0 ? 0 : 1;
}

u32 LNBH24_SetPolarization(u8 port, u8 code)
{
    std::lock_guard hold(PortLock(port));
    u32 rc = 0;
    switch (code) {
    case 0:
    case 1:
        // Each call is its own read and write, and a failure does not stop the next ones; rc
        // collects it. From 0xC8, code 0 steps through 0xCC and 0xDC to 0xD4, while code 1 ends at
        // 0xDC.
        rc |= SetField(port, LNBH24_FIELD_OUTPUT, 1);
        rc |= SetField(port, LNBH24_FIELD_AUX, 1);
        rc |= SetField(port, LNBH24_FIELD_VSELECT, code);
        break;
    case 2:
        rc |= SetField(port, LNBH24_FIELD_OUTPUT, 0);
        break;
    default:
        break;
    }
    s32 error = 0;
    // Reading back supplies the printed byte and also decides the result: if this read fails, the
    // setting fails.
    const u8 byte = ReadByte(port, &error);
    if (error != 0 || rc != 0) {
        std::printf("LNBH24_SetPolarization fail!\r\n ");
        return 1;
    }
    std::printf("LNBH24_SetPolarization succ port %d! sReg: 0x%02X \r\n ", port, byte);
    return 0;
}

u32 LNBH24_SetLnb(u8 port, u8 on)
{
    std::lock_guard hold(PortLock(port));
    u32 rc = 0;
    if (on == 1) {
        rc |= SetField(port, LNBH24_FIELD_TONE_A, 1);
        rc |= SetField(port, LNBH24_FIELD_TONE_B, 1);
    } else if (on == 0) {
        // Clearing runs in the reverse order of setting, so between the two writes it is TONE_A
        // alone that is set in both directions.
        rc |= SetField(port, LNBH24_FIELD_TONE_B, 0);
        rc |= SetField(port, LNBH24_FIELD_TONE_A, 0);
    }
    if (rc != 0) {
        std::printf("LNBH24_SetLnb fail!\r\n ");
        return 1;
    }
    std::printf("LNBH24_SetLnb succ!\r\n ");
    return 0;
}

u32 LNBH24_Init(u8 port)
{
    std::lock_guard hold(PortLock(port));
    s32 error = 0;
    // The whole byte is written without a read, so earlier settings are lost. The init byte leaves
    // the output enable clear.
    ChipSetOneRegister(&error, port, Address(port), 0, LNBH24_INIT_BYTE);
    if (error != 0) {
        return 1;
    }
    // The wait runs under the port's lock, which holds back other settings until the controller
    // has settled.
    Timer_usleep(LNBH24_INIT_SETTLE_US);
    return 0;
}

u32 LNBH24_SetPower(u8 port, u8 p)
{
    std::lock_guard hold(PortLock(port));
    if (p == 0) {
        return SetField(port, LNBH24_FIELD_OUTPUT, 1);
    }
    if (p == 1) {
        return SetField(port, LNBH24_FIELD_OUTPUT, 0);
    }
    return 0;
}

u32 LNBH24_GetPower(u8 port, u8 *off)
{
    if (off == nullptr) {
        return 1;
    }
    std::lock_guard hold(PortLock(port));
    s32 error = 0;
    // For a port without a controller the byte is 0, so the output is reported as off.
    const u8 byte = ReadByte(port, &error);
    if (error != 0) {
        return 1;
    }
    *off = (byte & LNBH24_FIELD_OUTPUT) == 0 ? 1 : 0;
    return 0;
}

u32 LNBH24_GetStatus(u8 port, u8 *status)
{
    if (status == nullptr) {
        return 1;
    }
    std::lock_guard hold(PortLock(port));
    s32 error = 0;
    const u8 byte = ReadByte(port, &error);
    if (error != 0) {
        return 1;
    }
    *status = byte & 0x03;
    return 0;
}
