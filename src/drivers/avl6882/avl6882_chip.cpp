// AVL6882 chip objects and their semaphores.
#include "drivers/avl6882/avl6882_chip.h"

#include "drivers/avl6882/avl6882_patch.h"
#include "drivers/avl6882/avl6882_regs.h"
#include "drivers/avl6882/avl6882_rx.h"

#include <array>

#include <semaphore.h>

namespace {

struct ChipState {
    std::array<ChipInternal6882, AVL6882_PORTS> chips{};
    std::array<bool, AVL6882_PORTS> semMade{};
    std::array<bool, AVL6882_PORTS> diseqcMade{};
    ChipState()
    {
        for (u32 p = 0; p < AVL6882_PORTS; ++p) {
            chips[p].usI2CAddr = p % 2 == 0 ? AVL6882_ADDRESS_EVEN_PORTS : AVL6882_ADDRESS_ODD_PORTS;
        }
    }
};

ChipState &St()
{
    static ChipState s;
    return s;
}

}  // namespace

ChipInternal6882 *AVL6882_Chip(u8 port)
{
    return port < AVL6882_PORTS ? &St().chips[port] : nullptr;
}

void AVL6882_ResetChipObjects()
{
    ChipState &s = St();
    for (u32 p = 0; p < AVL6882_PORTS; ++p) {
        if (s.semMade[p]) sem_destroy(&s.chips[p].semRx);
        if (s.diseqcMade[p]) sem_destroy(&s.chips[p].semDiseqc);
    }
    s = ChipState{};
}

AVL6882_Semaphore *AVL6882_CommandLock(u8 port)
{
    return port < AVL6882_PORTS && St().semMade[port] ? &St().chips[port].semRx : nullptr;
}

u16 InitSemaphore6882(u8 port)
{
    if (port >= AVL6882_PORTS) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = AVL6882_I2CSemaphore() == nullptr ? AVL_EC_SEM_FAIL : AVL_EC_OK;
    if (!St().semMade[port]) {
        const u16 made = AVL6882_IBSP_InitSemaphore(&St().chips[port].semRx);
        St().semMade[port] = made == 0;
        rc |= made;
    }
    if (!St().diseqcMade[port]) {
        const u16 made = AVL6882_IBSP_InitSemaphore(&St().chips[port].semDiseqc);
        St().diseqcMade[port] = made == 0;
        rc |= made;
    }
    St().chips[port].diseqcState = 0;
    return rc;
}

AVL6882_Semaphore *AVL6882_DiseqcLock(u8 port)
{
    return port < AVL6882_PORTS && St().diseqcMade[port] ? &St().chips[port].semDiseqc : nullptr;
}

namespace {

constexpr u32 kRegCoreReset = 0x110010;
constexpr u32 kRegHold = 0x110840;
constexpr u32 kRegBootStatus = 0xA0;
constexpr u32 kRegStartWord = 0x144;
constexpr u32 kRegStandard = 0x224;
constexpr u32 kBootRunning = 0x5AA57FF7;
constexpr u32 kTunerI2C = 0x118000;

struct Pll {
    u8 r, f, q;
};

struct PllRow {
    u32 refHz;
    Pll pll[3];
    u32 demodHz;
    u32 mpegHz;
    u32 adcPllHz;
    u8 selA, divA, selB, divB;
    u32 clock4Hz;
    u32 clock5Hz;
};

// Rows 0-3 by crystal index for every standard but DVB-S/S2, rows 4-7 for it.
constexpr PllRow kPll[8] = {
    {30000000, {{3, 100, 8}, {1, 36, 8}, {3, 100, 8}}, 250000000, 270000000, 250000000, 2, 12, 2, 14, 166666667, 142857143},
    {16000000, {{1, 55, 7}, {1, 68, 8}, {1, 60, 32}}, 251428571, 272000000, 60000000, 2, 12, 2, 14, 160000000, 137142857},
    {24000000, {{2, 84, 8}, {2, 90, 8}, {2, 80, 32}}, 252000000, 270000000, 60000000, 2, 12, 2, 14, 160000000, 137142857},
    {27000000, {{2, 65, 7}, {2, 80, 8}, {2, 74, 8}}, 250714286, 270000000, 249750000, 2, 12, 2, 14, 165000000, 142714286},
    {30000000, {{3, 100, 8}, {1, 36, 8}, {3, 100, 8}}, 250000000, 270000000, 250000000, 2, 12, 2, 14, 166666667, 142857143},
    {16000000, {{1, 55, 7}, {1, 68, 8}, {1, 62, 8}}, 251428571, 272000000, 248000000, 2, 12, 2, 14, 165333333, 141714286},
    {24000000, {{2, 84, 8}, {2, 90, 8}, {2, 83, 8}}, 252000000, 270000000, 249000000, 2, 12, 2, 14, 166000000, 142857143},
    {27000000, {{2, 65, 7}, {2, 80, 8}, {2, 74, 8}}, 250714286, 270000000, 249750000, 2, 12, 2, 14, 166500000, 142714286},
};

struct PllRegs {
    u32 r, f, q, range, divA, divB, selA, selB;
};

constexpr PllRegs kPllRegs[3] = {
    {0x100048, 0x10004C, 0x100050, 0x100054, 0x1000BC, 0x1000C0, 0x1000B4, 0x1000B8},
    {0x100064, 0x100068, 0x10006C, 0x100070, 0x1000CC, 0x1000D0, 0x1000C4, 0x1000C8},
    {0x100080, 0x100084, 0x100088, 0x10008C, 0x1000DC, 0x1000E0, 0x1000D4, 0x1000D8},
};

bool FamilyMatches(const ChipInternal6882 *c)
{
    return c->familyID == AVL6882_FAMILY_ID;
}

}  // namespace

u16 GetFamilyID6882(u8 port, u32 *id)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    const u8 address[3] = {0x04, 0x00, 0x00};
    u8 bytes[4] = {};
    u16 rc = AVL6882_IBSP_I2C_Write(port, c->usI2CAddr, address, 3);
    const u16 read = AVL6882_IBSP_I2C_Read(port, c->usI2CAddr, bytes, 4);
    rc |= read;
    if (id != nullptr) {
        *id = read == 0 ? DeChunk32_6882(bytes) : 0;
    }
    return rc;
}

u16 IBase_CheckChipReady6882(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 hold = 0;
    u32 boot = 0;
    const u16 rc = II2C_Read32_6882(port, c->usI2CAddr, kRegHold, &hold) |
                   II2C_Read32_6882(port, c->usI2CAddr, kRegBootStatus, &boot);
    if (rc != 0) {
        return rc;
    }
    return hold != 1 && boot == kBootRunning ? AVL_EC_OK : AVL_EC_GENERAL_FAIL;
}

u16 SetPLL0_6882(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    const u32 index = c->refClockIndex & 3;
    const PllRow &row = kPll[index + (c->curStandard == 1 ? 4 : 0)];
    const u16 a = c->usI2CAddr;
    u16 rc = 0;
    for (u32 k = 0; k < 3; ++k) {
        const Pll &p = row.pll[k];
        const u32 perR = row.refHz / p.r;
        const u32 range = perR > 24999999 ? 3 : perR > 15999999 ? 2 : 1;
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].r, p.r - 1u);
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].f, p.f);
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].q, p.q);
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].range, range);
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].divA, row.divA);
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].divB, row.divB);
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].selA, row.selA == k ? 1 : 0);
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].selB, row.selB == k ? 1 : 0);
    }
    rc |= II2C_Write32_6882(port, a, 0x100000, 0);
    II2C_Write32_6882(port, a, 0x100000, 1);  // not counted
    AVL6882_IBSP_Delay(1);
    rc |= II2C_Write32_6882(port, a, 0x100100, 96);
    rc |= II2C_Write32_6882(port, a, 0x100104, 0);
    rc |= II2C_Write32_6882(port, a, 0x100010, 1);
    rc |= II2C_Write32_6882(port, a, 0x100008, 1);
    rc |= II2C_Write32_6882(port, a, 0x100008, 0);
    c->demodClockHz = row.demodHz;
    c->fecClockHz = row.demodHz;
    c->mpegClockHz = row.mpegHz;
    c->refClockHz = row.refHz;
    c->pllClock4Hz = row.clock4Hz;
    c->pllClock5Hz = row.clock5Hz;
    if (c->curStandard == 1 || index == 1 || index == 2) {
        c->adcClockHz = row.adcPllHz / 2;
    } else {
        c->adcClockHz = row.refHz;
    }
    return rc;
}

u16 SetPLL6882(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    if (FamilyMatches(c)) {
        SetPLL0_6882(port);
    }
    return AVL_EC_OK;
}

u16 IBase_Initialize6882(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr || !FamilyMatches(c)) {
        return AVL_EC_GENERAL_FAIL;
    }
    const u8 *image = nullptr;
    u32 size = 0;
    if (!AVL6882_PatchImage(c, &image, &size) || size < 4 || (image[0] >> 4) != 1) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = II2C_Write32_6882(port, c->usI2CAddr, kRegCoreReset, 1);
    rc |= SetPLL6882(port);
    if (rc == 0) {
        rc |= II2C_Write32_6882(port, c->usI2CAddr, kRegStartWord, 0);
        rc |= II2C_Write32_6882(port, c->usI2CAddr, kRegCoreReset, 0);
        if (image[3] == 1) {
            rc |= AVL_ParseFwPatch_v0(port, 0);
        } else {
            rc |= AVL_EC_GENERAL_FAIL;
        }
    }
    return rc;
}

u16 GetMode6882(u32 *standard, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u8 value = 0;
    const u16 rc = II2C_Read8_6882(port, c->usI2CAddr, kRegStandard, &value);
    if (standard != nullptr) {
        *standard = rc == 0 ? value : 0;
    }
    return rc;
}

u16 SetTSMode6882(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    const u16 a = c->usI2CAddr;
    u16 rc = II2C_Write8_6882(port, a, 0x23C, static_cast<u8>(c->tsMode));
    rc |= II2C_Write8_6882(port, a, 0x23B, static_cast<u8>(c->tsClockEdge));
    if (c->tsClockMode != 0) {
        return rc | II2C_Write8_6882(port, a, 0x23A, 0);
    }
    rc |= II2C_Write8_6882(port, a, 0x23A, 1);
    rc |= II2C_Write32_6882(port, a, 0x27C, c->mpegClockHz);
    if (c->tsMode == 1) {
        if (c->curStandard == 1) {
            rc |= II2C_Write32_6882(port, a, 0x278, c->mpegClockHz);
        } else if (c->curStandard <= 4) {
            rc |= II2C_Write32_6882(port, a, 0x278, c->mpegClockHz / 2);
        }
    } else {
        rc |= II2C_Write32_6882(port, a, 0x278, c->mpegClockHz / 8);
    }
    return rc;
}

u16 TunerI2C_Initialize6882(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    const u16 a = c->usI2CAddr;
    u16 rc = II2C_Write32_6882(port, a, kTunerI2C, 1);
    rc |= II2C_Write32_6882(port, a, kTunerI2C + 0x1C, 6);
    u32 control = 0;
    const u16 read = II2C_Read32_6882(port, a, kTunerI2C + 4, &control);
    rc |= read;
    if (read == 0) {
        rc |= II2C_Write32_6882(port, a, kTunerI2C + 4, control & ~1u);
    }
    rc |= II2C_Write32_6882(port, a, kTunerI2C + 0x18, c->demodClockHz / 1000 * 42 / 240000);
    rc |= II2C_Write32_6882(port, a, kTunerI2C, 0);
    return rc;
}

void IBase_LoadRegisterBaseAddr6882(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    // The blocks sit at the fixed addresses of this family; others get none.
    if (c != nullptr && FamilyMatches(c)) {
        c->registerBasesLoaded = 1;
    }
}

u16 SetInternalFunc6882(u32 standard, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    static constexpr AVL6882_RxOps kOps[4] = {
        {DVBC_Initialize_Demod, DVBC_GetLockStatus_Demod, DVBC_GetSNR_Demod, DVBC_GetSignalQuality_Demod,
         DVBC_GetPrePostBER_Demod},
        {DVBSx_Initialize_Demod, DVBSx_GetLockStatus_Demod, DVBSx_GetSNR_Demod, DVBSx_GetSignalQuality_Demod,
         DVBSx_GetPrePostBER_Demod},
        {DVBTx_Initialize6882, DVBTx_GetLockStatus6882, DVBTx_GetSNR6882, DVBTx_GetSignalQuality6882,
         DVBTx_GetPrePostBER6882},
        {ISDBT_Initialize_Demod, ISDBT_GetLockStatus_Demod, ISDBT_GetSNR_Demod, ISDBT_GetSignalQuality_Demod,
         ISDBT_GetPrePostBER_Demod},
    };
    if (standard < 4) {
        c->rx = kOps[standard];
    }
    return AVL_EC_OK;
}

u16 IRx_Initialize6882(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    IBase_SendRxOPWait6882(3, port);  // halt; not counted
    u16 rc = IBase_SendRxOPWait6882(1, port);
    rc |= IBase_SendRxOPWait6882(17, port);
    rc |= IBase_SendRxOPWait6882(18, port);
    if (c->rx.Initialize != nullptr) {
        rc |= c->rx.Initialize(port);
    }
    return rc;
}

u16 SetSleepPLL0_6882(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    // The one sleep row: 30 MHz crystal.
    constexpr PllRow kSleep = {30000000, {{1, 20, 20}, {1, 20, 20}, {1, 20, 30}}, 60000000, 60000000, 40000000,
                               2, 20, 2, 20, 60000000, 60000000};
    const u16 a = c->usI2CAddr;
    u16 rc = 0;
    for (u32 k = 0; k < 3; ++k) {
        const Pll &p = kSleep.pll[k];
        const u32 perR = kSleep.refHz / p.r;
        const u32 range = perR > 24999999 ? 3 : perR > 15999999 ? 2 : 1;
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].r, p.r - 1u);
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].f, p.f);
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].q, p.q);
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].range, range);
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].divA, kSleep.divA);
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].divB, kSleep.divB);
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].selA, kSleep.selA == k ? 1 : 0);
        rc |= II2C_Write32_6882(port, a, kPllRegs[k].selB, kSleep.selB == k ? 1 : 0);
    }
    rc |= II2C_Write32_6882(port, a, 0x100000, 0);
    II2C_Write32_6882(port, a, 0x100000, 1);  // not counted
    AVL6882_IBSP_Delay(1);
    c->demodClockHz = kSleep.demodHz;
    c->fecClockHz = kSleep.demodHz;
    c->mpegClockHz = kSleep.mpegHz;
    c->refClockHz = kSleep.refHz;
    c->adcClockHz = kSleep.adcPllHz;
    c->pllClock4Hz = kSleep.clock4Hz;
    c->pllClock5Hz = kSleep.clock5Hz;
    return rc;
}

u16 IBase_SetSleepClock6882(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    const u16 a = c->usI2CAddr;
    II2C_Write32_6882(port, a, kRegHold, 1);
    II2C_Write32_6882(port, a, kRegCoreReset, 1);
    if (FamilyMatches(c)) {
        SetSleepPLL0_6882(port);
    }
    II2C_Write32_6882(port, a, kRegStartWord, 0);
    u16 rc = II2C_Write32_6882(port, a, kRegCoreReset, 0);
    rc |= II2C_Write32_6882(port, a, kRegHold, 0);
    for (u32 i = 0;; ++i) {
        if (IBase_CheckChipReady6882(port) == 0) {
            break;
        }
        if (i + 1 >= 11) {
            rc |= AVL_EC_GENERAL_FAIL;
            break;
        }
        AVL6882_IBSP_Delay(20);
    }
    return rc;
}
