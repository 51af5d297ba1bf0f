// AVL6882 chip interface: boot, standard switch with the standard's checked
// patch, figures through the running standard's operations, PER, sleep and
// wake, repeater, GPIO and versions.
#include "drivers/avl6882/avl6882_api.h"

#include "drivers/avl6882/avl6882_patch.h"
#include "drivers/avl6882/avl6882_rx.h"
#include "drivers/avl6882/avl6882_rxio.h"
#include "drivers/avlpatch/avl_fwpatch.h"

using namespace avl6882;

namespace {

struct CommonConfig {
    u16 address[AVL6882_PORTS];
    u32 refClockIndex;
    u32 tsMode;
    u32 tsClockEdge;
    u32 tsClockMode;
};
constexpr CommonConfig AVL_CommonConfigChip0 = {{0x15, 0x14, 0x15, 0x14}, 0, 1, 1, 1};
constexpr u32 AVL_DVBTxConfigChip0[3] = {0, 5000000, 0};
constexpr u32 AVL_DVBSxConfigChip0[2] = {1, 0};
constexpr u32 AVL_ISDBTConfigChip0[4] = {0, 0, 5000000, 0};
constexpr u32 AVL_DVBCConfigChip0[5] = {0, 5000000, 5057000, 0, 1};
constexpr u32 AVL_DTMBConfigChip0[4] = {0, 5000000, 7560000, 0};

constexpr u32 kCoreReset = 0x110010;
constexpr u32 kHold = 0x110840;
constexpr u32 kStartWord = 0x144;
constexpr u32 kIsdbtStart = 0x10C00C;
constexpr u32 kRepeater = 0x11801C;
constexpr u32 kAgc = 0xE8;
constexpr u32 kChipId = 0x108000;
constexpr u32 kPacketControl = 0x132050;
constexpr u32 kErroredPackets = kPacketControl + 16;
constexpr u32 kPackets = kPacketControl + 20;
constexpr u32 kLatchAbove = 0x80000000;

u16 WaitReady(u8 port, u32 tries, u32 pauseMs)
{
    for (u32 i = 0; i < tries; ++i) {
        if (IBase_CheckChipReady6882(port) == 0) {
            return AVL_EC_OK;
        }
        AVL6882_IBSP_Delay(pauseMs);
    }
    return AVL_EC_GENERAL_FAIL;
}

// The TS options kept in the chip object, written again.
u16 ReplayTS(u8 port)
{
    const u32 *o = AVL6882_Chip(port)->tsOptions;
    u16 rc = SetTSSerialPin6882(o[0], port);
    rc |= SetTSSerialOrder6882(o[1], port);
    rc |= SetTSSerialSyncPulse6882(o[2], port);
    rc |= SetTSErrorBit6882(o[3], port);
    rc |= SetTSErrorPola6882(o[4], port);
    rc |= SetTSValidPola6882(o[5], port);
    rc |= SetTSPacketLen6882(o[6], port);
    rc |= SetTSParallelOrder6882(o[7], port);
    return rc | SetTSParallelPhase6882(o[8], port);
}

template <size_t N>
void Copy(u32 (&to)[N], const u32 (&from)[N])
{
    for (size_t i = 0; i < N; ++i) {
        to[i] = from[i];
    }
}

}  // namespace

u16 AVL6882_Initialize(u32 startupStandard, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    c->usI2CAddr = AVL_CommonConfigChip0.address[port];
    c->refClockIndex = AVL_CommonConfigChip0.refClockIndex;
    c->curStandard = startupStandard;
    c->tsMode = AVL_CommonConfigChip0.tsMode;
    c->tsClockEdge = AVL_CommonConfigChip0.tsClockEdge;
    c->tsClockMode = AVL_CommonConfigChip0.tsClockMode;
    Copy(c->dvbTxConfig, AVL_DVBTxConfigChip0);
    Copy(c->dvbSxConfig, AVL_DVBSxConfigChip0);
    Copy(c->isdbtConfig, AVL_ISDBTConfigChip0);
    Copy(c->dvbcConfig, AVL_DVBCConfigChip0);
    Copy(c->dtmbConfig, AVL_DTMBConfigChip0);
    for (u32 &v : c->patchVariables) {
        v = 0;
    }
    c->sleeping = 0;
    u16 rc = GetFamilyID6882(port, &c->familyID);
    IBase_LoadRegisterBaseAddr6882(port);
    rc |= InitSemaphore6882(port);
    rc |= IBase_Initialize6882(port);
    rc |= WaitReady(port, 100, 20);
    rc |= SetInternalFunc6882(startupStandard, port);
    c->tcAgcOff = 0;
    c->sAgcOff = 0;
    rc |= IRx_Initialize6882(port);
    rc |= SetTSMode6882(port);
    rc |= SetTSSerialPin6882(0, port);
    rc |= SetTSSerialOrder6882(1, port);
    rc |= SetTSSerialSyncPulse6882(1, port);
    rc |= SetTSErrorBit6882(0, port);
    rc |= SetTSErrorPola6882(0, port);
    rc |= SetTSValidPola6882(0, port);
    rc |= SetTSPacketLen6882(0, port);
    rc |= SetTSParallelOrder6882(1, port);
    rc |= SetTSParallelPhase6882(0, port);
    rc |= EnableTSOutput6882(port);
    rc |= TunerI2C_Initialize6882(port);
    rc |= InitErrorStat6882(port);
    if (startupStandard == kStandardISDBT) {
        rc |= W32(port, kIsdbtStart, 1);
    }
    rc |= W8(port, 0xA83, 1);
    return rc | Initilize_GPIOStatus6882(port);
}

u16 AVL6882_GetChipID(u8 port, u32 *id)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr || id == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = GetFamilyID6882(port, &c->familyID);
    IBase_LoadRegisterBaseAddr6882(port);
    u8 address[3] = {};
    ChunkAddr6882(kChipId, address);
    u8 word[4] = {};
    rc |= AVL6882_IBSP_I2C_Write(port, c->usI2CAddr, address, 3);
    const u16 read = AVL6882_IBSP_I2C_Read(port, c->usI2CAddr, word, 4);
    if (read == 0) {
        *id = DeChunk32_6882(word);
    }
    return rc | read;
}

u16 AVL6882_GetLockStatus(u8 *locked, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr || locked == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    *locked = 0;
    return c->rx.GetLockStatus != nullptr ? c->rx.GetLockStatus(locked, port) : AVL_EC_OK;
}

u16 AVL6882_GetSNR(u32 *snr, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr || snr == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    *snr = 0;
    return c->rx.GetSNR != nullptr ? c->rx.GetSNR(snr, port) : AVL_EC_OK;
}

u16 AVL6882_GetSQI(u32 *value, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr || value == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    *value = 0;
    u16 sqi = 0;
    const u16 rc = c->rx.GetSignalQuality != nullptr ? c->rx.GetSignalQuality(&sqi, port) : AVL_EC_OK;
    *value = sqi;
    return rc;
}

u16 AVL6882_GetSSI(u32 *value, u8 port)
{
    if (AVL6882_Chip(port) == nullptr || value == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    *value = 0;
    u16 agc = 0;
    const u16 rc = R16(port, kAgc, &agc);
    *value = agc;
    return rc;
}

u16 AVL6882_GetPER(u32 *per, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr || per == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u8 locked = 0;
    const u16 lock = AVL6882_GetLockStatus(&locked, port);
    if (locked != 1) {
        c->statsInvalid = 1;
        *per = kUnlockedRate;
        return lock;
    }
    c->statsInvalid = 0;
    u32 errored = 0;
    u32 packets = 0;
    u16 rc = R32(port, kErroredPackets, &errored);
    rc |= R32(port, kPackets, &packets);
    if (packets > kLatchAbove) {
        u32 control = 0;
        rc |= R32(port, kPacketControl, &control);
        rc |= W32(port, kPacketControl, control | 1);
        errored = 0;
        packets = 0;
        rc |= R32(port, kErroredPackets, &errored);
        rc |= R32(port, kPackets, &packets);
        rc |= W32(port, kPacketControl, control & ~1u);
        Add32To64_6882(&c->perPktTotal, packets);
        Add32To64_6882(&c->perErrTotal, errored);
        packets = 0;
        errored = 0;
    }
    c->perPktSum = c->perPktTotal;
    Add32To64_6882(&c->perPktSum, packets);
    c->perErrSum = c->perErrTotal;
    Add32To64_6882(&c->perErrSum, errored);
    AVL6882_U64 scaled{};
    Multiply32_6882(&scaled, c->perErrSum.uiLowWord, kUnlockedRate);
    c->lastPER = Divide64_6882(c->perPktSum, scaled);
    *per = c->lastPER;
    return rc;
}

u16 AVL6882_SupplyPatch(u32 standard, const u8 *image, u32 size, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr || standard > 3 || image == nullptr || AvlPatch_Check(image, size, 1, nullptr) != 0) {
        return AVL_EC_GENERAL_FAIL;
    }
    static constexpr u32 kSlot[4] = {3, 1, 0, 2};
    c->suppliedImages[kSlot[standard]] = {image, size};
    c->fwSupplied = 1;
    return AVL_EC_OK;
}

u16 AVL6882_SetMode(u32 standard, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 running = 0;
    u16 rc = GetMode6882(&running, port);
    if (rc != 0) {
        return rc;
    }
    c->curStandard = running;
    if (running == standard) {
        return AVL_EC_OK;
    }
    rc |= Cmd(port, 3);
    // The new standard's image, checked before anything is written.
    c->curStandard = standard;
    const u8 *image = nullptr;
    u32 size = 0;
    const bool found = AVL6882_PatchImage(c, &image, &size);
    c->curStandard = running;
    if (rc == 0 && (!found || size < 4 || (image[0] >> 4) != 1)) {
        return AVL_EC_GENERAL_FAIL;
    }
    if (rc == 0) {
        rc |= W32(port, kCoreReset, 1);
        c->curStandard = standard;
        if ((running == kStandardDVBSx) != (standard == kStandardDVBSx)) {
            rc |= SetPLL6882(port);
        }
    }
    if (rc == 0) {
        rc |= W32(port, kStartWord, 0);
        rc |= W32(port, kCoreReset, 0);
        u32 offset = 0;
        if (size < 4 || AVL_patch_read32(image, &offset, 1) == 0) {
            return rc | AVL_EC_GENERAL_FAIL;
        }
        rc |= AVL_ParseFwPatch_v0(port, 0);
    }
    rc |= WaitReady(port, 40, 5);
    c->curStandard = standard;
    rc |= SetInternalFunc6882(standard, port);
    rc |= IRx_Initialize6882(port);
    rc |= SetTSMode6882(port);
    rc |= ReplayTS(port);
    rc |= SetGPIOStatus6882(port);
    if (c->tsOutputOff == 0) {
        rc |= EnableTSOutput6882(port);
    }
    rc |= TunerI2C_Initialize6882(port);
    return rc | InitErrorStat6882(port);
}

u16 AVL6882_Sleep(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = Cmd(port, 3);
    rc |= IBase_SetSleepClock6882(port);
    rc |= Cmd(port, 7);
    if (rc == 0) {
        c->sleeping = 1;
    }
    rc |= TunerI2C_Initialize6882(port);
    return rc | SetGPIOStatus6882(port);
}

u16 AVL6882_Wakeup(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    Cmd(port, 3);
    u16 rc = Cmd(port, 8);
    if (rc != 0) {
        return rc;
    }
    rc |= W32(port, kHold, 1);
    rc |= W32(port, kCoreReset, 1);
    rc |= SetPLL6882(port);
    rc |= W32(port, kStartWord, 0);
    rc |= W32(port, kCoreReset, 0);
    rc |= W32(port, kHold, 0);
    if (WaitReady(port, 11, 5) != 0) {
        return AVL_EC_GENERAL_FAIL;
    }
    rc |= IRx_Initialize6882(port);
    rc |= SetTSMode6882(port);
    rc |= ReplayTS(port);
    if (c->tsOutputOff == 0) {
        rc |= EnableTSOutput6882(port);
    }
    rc |= TunerI2C_Initialize6882(port);
    rc |= InitErrorStat6882(port);
    rc |= SetGPIOStatus6882(port);
    u32 standard = 0;
    rc |= GetMode6882(&standard, port);
    if (standard == kStandardISDBT) {
        rc |= W32(port, kIsdbtStart, 1);
    }
    if (rc == 0) {
        c->sleeping = 0;
    }
    return rc;
}

u16 AVL6882_I2CBypassOn(u8 port)
{
    if (AVL6882_Chip(port) == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    W32(port, kRepeater, 7);
    W32(port, kRepeater, 7);
    return W32(port, kRepeater, 7);
}

u16 AVL6882_I2CBypassOff(u8 port)
{
    if (AVL6882_Chip(port) == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    W32(port, kRepeater, 6);
    W32(port, kRepeater, 6);
    return W32(port, kRepeater, 6);
}

u16 AVL6882_SetGPIO(u32 pin, u32 value, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    if (pin <= 1 && value <= 2) {
        c->gpioState[pin] = static_cast<u8>(value);
        return W32(port, pin == 0 ? 0x12000C : 0x120008, value);
    }
    if (pin == 2 && value <= 1) {
        return W32(port, 0x124010, value == 0 ? 2 : 3);
    }
    return AVL_EC_OK;
}

u16 AVL6882_GetGPIOValue(u32 pin, u32 *value, u8 port)
{
    if (AVL6882_Chip(port) == nullptr || value == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    if (pin <= 1) {
        u16 rc = W32(port, pin == 0 ? 0x12000C : 0x120008, 2);
        return rc | R32(port, pin == 0 ? 0x12004C : 0x120048, value);
    }
    if (pin == 2) {
        u32 v = 0;
        const u16 rc = R32(port, 0x124010, &v);
        if (rc == 0 && v == 7) {
            *value = 1;
        } else if (rc == 0 && v == 2) {
            *value = 0;
        }
        return rc;
    }
    return AVL_EC_OK;
}

u16 AVL6882_GetVersion(AVL6882VersionInfo *info, u8 port)
{
    if (AVL6882_Chip(port) == nullptr || info == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 chip = 0;
    u16 rc = R32(port, 0x40000, &chip);
    if (rc == 0) {
        info->chipVersion = chip;
    }
    u32 fw = 0;
    const u16 read = R32(port, 0xA8, &fw);
    if (read == 0) {
        info->fwMajor = static_cast<u8>(fw >> 24);
        info->fwMinor = static_cast<u8>(fw >> 16);
        info->fwBuild = static_cast<u16>(fw);
    }
    info->apiMajor = 2;
    info->apiMinor = 18;
    info->apiBuild = 19;
    return rc | read;
}
