// Tuner I2C semaphore and R850 flags.
#include "drivers/frontend/fe_bus.h"

#include <array>
#include <atomic>
#include <semaphore>

namespace {

constexpr u32 FLAG_PORTS = 8;

std::counting_semaphore<1> &I2cSem()
{
    static std::counting_semaphore<1> s_sem(1);
    return s_sem;
}

std::array<std::atomic<u8>, FLAG_PORTS> &R850Flags()
{
    static std::array<std::atomic<u8>, FLAG_PORTS> s_u8R850InitFlag{};
    return s_u8R850InitFlag;
}

}  // namespace

void Tuner_I2cSemInit() { I2cSem(); }

void Tuner_I2cLock() { I2cSem().acquire(); }

void Tuner_I2cUnLock() { I2cSem().release(); }

void Tuner_SetR850InitFlag(u8 port, u8 flag)
{
    if (port < FLAG_PORTS) {
        R850Flags()[port].store(flag);
    }
}

u8 Tuner_GetR850InitFlag(u8 port) { return port < FLAG_PORTS ? R850Flags()[port].load() : 0; }

void Tuner_ResetR850InitFlags()
{
    for (auto &flag : R850Flags()) {
        flag.store(0);
    }
}
