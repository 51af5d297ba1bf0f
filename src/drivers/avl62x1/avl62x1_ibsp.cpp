// Board I2C of the AVL62X1 front end. On the card with CI the two frontend
// pairs of the hardware buses are exchanged and the chip addresses swapped.
#include "drivers/avl62x1/avl62x1_ibsp.h"

#include "board/cardtype.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/i2c.h"
#include "devices/i2c_sw.h"

#include <array>
#include <atomic>

namespace {

// Chip addresses of frontends 0-3 on the card with CI.
constexpr std::array<u16, 4> s2_ci01TunerAddr = {0x15, 0x14, 0x15, 0x14};

// The atomic sits inside the function, so it is constructed on first use, even when another file's
// static initialiser gets here first. A hook can be exchanged while another thread is delaying.
std::atomic<void (*)(u32)> &DelayHook()
{
    static std::atomic<void (*)(u32)> s_hook{nullptr};
    return s_hook;
}

std::atomic<u16> &TunerAddress()
{
    static std::atomic<u16> s_gusI2CAddr{0};
    return s_gusI2CAddr;
}

struct Route_st {
    bool software;  // bit-banged bus
    u32 bus;
    u8 address;
};

// Frontends 0-3 use the hardware buses and 4-7 the bit-banged ones. Without CI, 0 and 1 go to
// hardware bus 0, and 2 and 3 to bus 1; with CI it is the other way round. Frontends 4 and 5 take
// bit-banged bus 0, 6 and 7 bus 1, on either card. On false the route is left as it was.
bool RouteOf(u32 index, u16 address, Route_st *route)
{
    if (index >= AVL62X1_FRONTENDS) {
        return false;
    }
    const bool ci = Tuner_GetTunerType() == TUNER_TYPE_DVBS2;
    route->address = static_cast<u8>(address);
    if (index >= 4) {
        route->software = true;
        route->bus = index < 6 ? 0 : 1;
        return true;
    }
    route->software = false;
    const bool firstPair = index < 2;
    if (!ci) {
        route->bus = firstPair ? 0 : 1;
        return true;
    }
    route->bus = firstPair ? 1 : 0;
    // With CI, the address the caller passes is replaced by the table's unless it is the stored
    // tuner address. Frontend 0 with 0x14 goes out as 0x15 on bus 1. The tuner address therefore
    // has to be stored before the first tuner transfer, or that transfer reaches the demodulator's
    // address instead.
    if (address != TunerAddress().load()) {
        route->address = static_cast<u8>(s2_ci01TunerAddr[index]);
    }
    return true;
}

}  // namespace

u16 AVL62X1_GetI2CTunerAddress()
{
    return TunerAddress().load();
}

void AVL62X1_SetI2CTunerAddress(u16 address)
{
    TunerAddress() = address;
}

u32 AVL_IBSP_I2C_Read(u32 index, u16 address, u8 *buffer, u16 *length)
{
    Route_st route{};
    if (buffer == nullptr || length == nullptr || !RouteOf(index, address, &route)) {
        return AVL62X1_EC_I2C_FAIL;
    }
    s32 rc = -1;
    if (route.software) {
        SimulateI2cParams_st *bus = I2CSW_GetSimulateI2cParams(route.bus);
        if (bus == nullptr || bus->I2CSW_ReadSeq == nullptr) {
            return AVL62X1_EC_I2C_FAIL;
        }
        rc = bus->I2CSW_ReadSeq(bus, route.address, buffer, static_cast<u8>(*length));
    } else {
        I2cParams_st *bus = i2c_GetParamsbyPort(route.bus);
        if (bus == nullptr || bus->i2c_receive_msg == nullptr) {
            return AVL62X1_EC_I2C_FAIL;
        }
        rc = bus->i2c_receive_msg(bus, route.address, buffer, *length);
    }
    // Whatever non-zero code the bus gave goes to the log only; the caller sees 2 for each kind of
    // failure.
    if (rc != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%ds]i2c read,ret %d\n", __func__, __LINE__,
                   static_cast<int>(index), static_cast<int>(rc));
        return AVL62X1_EC_I2C_FAIL;
    }
    return AVL62X1_EC_OK;
}

u32 AVL_IBSP_I2C_Write(u32 index, u16 address, const u8 *buffer, u16 *length)
{
    Route_st route{};
    if (buffer == nullptr || length == nullptr || !RouteOf(index, address, &route)) {
        return AVL62X1_EC_I2C_FAIL;
    }
    s32 rc = -1;
    if (route.software) {
        SimulateI2cParams_st *bus = I2CSW_GetSimulateI2cParams(route.bus);
        if (bus == nullptr || bus->I2CSW_WriteSeq == nullptr) {
            return AVL62X1_EC_I2C_FAIL;
        }
        rc = bus->I2CSW_WriteSeq(bus, route.address, buffer, *length);
    } else {
        I2cParams_st *bus = i2c_GetParamsbyPort(route.bus);
        if (bus == nullptr || bus->i2c_write_msg == nullptr) {
            return AVL62X1_EC_I2C_FAIL;
        }
        rc = bus->i2c_write_msg(bus, route.address, buffer, *length);
    }
    if (rc != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d]i2c write, ret %d\n", __func__, __LINE__,
                   static_cast<int>(index), static_cast<int>(rc));
        return AVL62X1_EC_I2C_FAIL;
    }
    return AVL62X1_EC_OK;
}

u32 AVL_IBSP_Delay(u32 ms)
{
    // The hook is loaded once, so the pointer tested is the pointer called even if another thread
    // clears it in between.
    if (void (*hook)(u32) = DelayHook().load()) {
        hook(ms);
    } else {
        // The product fits 32 bits up to 4294967 ms, about 71 minutes.
        Timer_usleep(ms * 1000);
    }
    return AVL62X1_EC_OK;
}

void AVL_IBSP_SetDelayHook(void (*hook)(u32 ms))
{
    DelayHook() = hook;
}

u32 AVL_IBSP_InitSemaphore(void *) { return AVL62X1_EC_OK; }
u32 AVL_IBSP_WaitSemaphore(void *) { return AVL62X1_EC_OK; }
u32 AVL_IBSP_ReleaseSemaphore(void *) { return AVL62X1_EC_OK; }
u32 AVL_IBSP_Initialize() { return AVL62X1_EC_OK; }
u32 AVL_IBSP_Reset() { return AVL62X1_EC_OK; }
u32 AVL_IBSP_Dispose() { return AVL62X1_EC_OK; }
