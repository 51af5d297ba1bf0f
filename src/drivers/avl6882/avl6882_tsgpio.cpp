// AVL6882 TS options, output and AGC switches, GPIO pins, the supported
// standards and the memory test.
#include "drivers/avl6882/avl6882_chip.h"

#include "drivers/avl6882/avl6882_regs.h"

namespace {

constexpr u32 kRegTsOutput = 0x130420;
constexpr u32 kRegTcAgc = 0x120000;
constexpr u32 kRegSAgc = 0x120010;
constexpr u32 kRegGpio0 = 0x12000C;
constexpr u32 kRegGpio1 = 0x120008;
constexpr u32 kRegGpio2 = 0x124010;

u16 Option(u8 port, u32 slot, u32 reg, u32 value)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    c->tsOptions[slot] = value;
    return reg == 0 ? AVL_EC_OK : II2C_Write8_6882(port, c->usI2CAddr, reg, static_cast<u8>(value));
}

u16 Switch(u8 port, u8 ChipInternal6882::*flag, u8 off, u32 reg, u32 value)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    c->*flag = off;
    return II2C_Write32_6882(port, c->usI2CAddr, reg, value);
}

}  // namespace

u16 SetTSSerialPin6882(u32 value, u8 port) { return Option(port, 0, 0x23F, value); }
u16 SetTSSerialOrder6882(u32 value, u8 port) { return Option(port, 1, 0x23E, value); }
u16 SetTSSerialSyncPulse6882(u32 value, u8 port) { return Option(port, 2, 0x297, value); }
u16 SetTSErrorBit6882(u32 value, u8 port) { return Option(port, 3, 0, value); }
u16 SetTSErrorPola6882(u32 value, u8 port) { return Option(port, 4, 0x241, value); }
u16 SetTSValidPola6882(u32 value, u8 port) { return Option(port, 5, 0x240, value); }
u16 SetTSPacketLen6882(u32 value, u8 port) { return Option(port, 6, 0x239, value); }
// The parallel order shares the register of the serial bit order.
u16 SetTSParallelOrder6882(u32 value, u8 port) { return Option(port, 7, 0x23E, value); }
u16 SetTSParallelPhase6882(u32 value, u8 port) { return Option(port, 8, 0x296, value); }

u16 EnableTSOutput6882(u8 port) { return Switch(port, &ChipInternal6882::tsOutputOff, 0, kRegTsOutput, 0); }
u16 DisableTSOutput6882(u8 port) { return Switch(port, &ChipInternal6882::tsOutputOff, 1, kRegTsOutput, 0xFFF); }
u16 EnableTCAGC6882(u8 port) { return Switch(port, &ChipInternal6882::tcAgcOff, 0, kRegTcAgc, 6); }
u16 DisableTCAGC6882(u8 port) { return Switch(port, &ChipInternal6882::tcAgcOff, 1, kRegTcAgc, 2); }
u16 EnableSAGC6882(u8 port) { return Switch(port, &ChipInternal6882::sAgcOff, 0, kRegSAgc, 6); }
u16 DisableSAGC6882(u8 port) { return Switch(port, &ChipInternal6882::sAgcOff, 1, kRegSAgc, 2); }

u16 Initilize_GPIOStatus6882(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    II2C_Write32_6882(port, c->usI2CAddr, kRegGpio0, 0);
    II2C_Write32_6882(port, c->usI2CAddr, kRegGpio1, 0);
    c->gpioState[0] = 0;
    c->gpioState[1] = 0;
    return II2C_Write32_6882(port, c->usI2CAddr, kRegGpio2, 2);
}

u16 SetGPIOStatus6882(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = 0;
    if (c->gpioState[0] <= 2) {
        rc = II2C_Write32_6882(port, c->usI2CAddr, kRegGpio0, c->gpioState[0]);
    }
    if (c->gpioState[1] <= 2) {
        rc = II2C_Write32_6882(port, c->usI2CAddr, kRegGpio1, c->gpioState[1]);
    }
    return rc;
}

void GetValidModeList0_6882(u8 list[4], u32 chipCode)
{
    const auto set = [list](u8 a, u8 b, u8 c, u8 d) {
        list[0] = a;
        list[1] = b;
        list[2] = c;
        list[3] = d;
    };
    switch (chipCode) {
    case 11: set(1, 1, 1, 1); break;
    case 15: set(1, 1, 1, 0); break;
    case 14: set(1, 0, 1, 0); break;
    case 13: set(0, 1, 0, 1); break;
    default: break;
    }
}

u16 TestSDRAM6882(u32 *first, u32 *second, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    IBase_SendRxOPWait6882(3, port);
    const u16 rc = IBase_SendRxOPWait6882(16, port);
    if (rc != 0) {
        return rc;
    }
    return II2C_Read32_6882(port, c->usI2CAddr, 0xE4, first) | II2C_Read32_6882(port, c->usI2CAddr, 0xE0, second);
}
