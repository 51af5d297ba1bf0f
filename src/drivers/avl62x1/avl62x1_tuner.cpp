// RDA5815M tuner of the AVL62X1 frontends, written directly through the
// chip's open gate with the shared initialisation table and arithmetic.
#include "drivers/avl62x1/avl62x1_tuner.h"

#include "drivers/avl62x1/avl62x1_ibsp.h"
#include "drivers/rda5815m/rda5815m.h"
#include "drivers/rda5815m/rda5815m_regs.h"

#include <array>

namespace {

constexpr u32 HZ_PER_MHZ = 1000000;
constexpr u32 INIT_PAUSE_MS = 1;
constexpr u32 INIT_SETTLE_MS = 10;
constexpr u32 LOCK_SETTLE_MS = 5;

constexpr Avl62x1TunerObject INITIAL_TUNER = {
    AVL62X1_TUNER_ADDRESS,
    0,
    AVL62X1_TUNER_RF_INITIAL_HZ,
    AVL62X1_TUNER_LPF_INITIAL_HZ,
    0,
    nullptr,
    RDA5815M_Initialize,
    RDA5815M_Lock,
    RDA5815M_GetLockStatus,
    nullptr,
    RDA5815M_GetMaxLPF,
    RDA5815M_GetMinLPF,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

std::array<Avl62x1TunerObject, AVL62X1_FRONTENDS> &Tuners()
{
    static std::array<Avl62x1TunerObject, AVL62X1_FRONTENDS> s_tuners = [] {
        std::array<Avl62x1TunerObject, AVL62X1_FRONTENDS> t{};
        t.fill(INITIAL_TUNER);
        return t;
    }();
    return s_tuners;
}

u32 WriteReg(u32 index, const Avl62x1TunerObject *tuner, u8 reg, u8 value)
{
    const u8 bytes[2] = {reg, value};
    u16 length = 2;
    return AVL_IBSP_I2C_Write(index, tuner->usTunerI2CAddr, bytes, &length);
}

}  // namespace

Avl62x1TunerObject *AVL62X1_TunerObject(u32 index)
{
    return index < AVL62X1_FRONTENDS ? &Tuners()[index] : nullptr;
}

void AVL62X1_ResetTunerObjects()
{
    Tuners().fill(INITIAL_TUNER);
    AVL62X1_SetI2CTunerAddress(0);
}

u32 RDA5815M_Initialize(u32 index, Avl62x1TunerObject *tuner)
{
    return RDA5815M_Initial(index, tuner);
}

u32 RDA5815M_Initial(u32 index, Avl62x1TunerObject *tuner)
{
    if (tuner == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    AVL62X1_SetI2CTunerAddress(tuner->usTunerI2CAddr);
    AVL_IBSP_Delay(INIT_PAUSE_MS);
    for (const auto &[reg, value] : RDA5815_INIT_TABLE) {
        const u32 rc = WriteReg(index, tuner, reg, value);
        if (rc != AVL62X1_EC_OK) {
            return rc;
        }
    }
    AVL_IBSP_Delay(INIT_SETTLE_MS);
    return AVL62X1_EC_OK;
}

u32 RDA5815M_Lock(u32 index, Avl62x1TunerObject *tuner)
{
    if (tuner == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    u32 rc = WriteReg(index, tuner, RDA5815_REG_CONTROL, RDA5815_CONTROL_HOLD);
    rc |= WriteReg(index, tuner, RDA5815_REG_PLL, RDA5815_PLL_HOLD);
    if (rc != AVL62X1_EC_OK) {
        return rc;
    }
    const u32 word = RDA5815_FrequencyWord(tuner->uiRFFrequencyHz / HZ_PER_MHZ);
    for (u8 i = 0; i < 4; ++i) {
        rc = WriteReg(index, tuner, static_cast<u8>(RDA5815_REG_FREQ + i), static_cast<u8>(word >> (24 - 8 * i)));
        if (rc != AVL62X1_EC_OK) {
            return rc;
        }
    }
    // The filter is the requested rate in whole MHz, not the AVL6211 path's formula.
    rc = WriteReg(index, tuner, RDA5815_REG_FILTER, RDA5815_FilterRegister(tuner->uiLPFHz / HZ_PER_MHZ));
    if (rc != AVL62X1_EC_OK) {
        return rc;
    }
    rc = WriteReg(index, tuner, RDA5815_REG_CONTROL, RDA5815_CONTROL_START);
    rc |= WriteReg(index, tuner, RDA5815_REG_PLL, RDA5815_PLL_START);
    if (rc == AVL62X1_EC_OK) {
        AVL_IBSP_Delay(LOCK_SETTLE_MS);
    }
    return rc;
}

u32 RDA5815M_GetLockStatus(u32, Avl62x1TunerObject *tuner)
{
    if (tuner == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    tuner->ucTunerLocked = 1;
    return AVL62X1_EC_OK;
}

u32 RDA5815M_GetMaxLPF(Avl62x1TunerObject *, u32 *hz)
{
    if (hz == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    *hz = RDA5815_BANDWIDTH_MAX_MHZ * HZ_PER_MHZ;
    return AVL62X1_EC_OK;
}

u32 RDA5815M_GetMinLPF(Avl62x1TunerObject *, u32 *hz)
{
    if (hz == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    *hz = RDA5815_BANDWIDTH_MIN_MHZ * HZ_PER_MHZ;
    return AVL62X1_EC_OK;
}
