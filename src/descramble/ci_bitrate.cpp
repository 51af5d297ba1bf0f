// CI settings setters and the CAM maximum bit-rate.
#include "descramble/ci_bitrate.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/streamid.h"
#include "core/log.h"
#include "descramble/ci.h"
#include "descramble/ci_param.h"
#include "devices/fpga.h"
#include "devices/fpga_tablelock.h"

#include <atomic>
#include <mutex>

namespace {

struct BitrateRow_st {
    u32 divider;
    u32 constRate;
};

constexpr BitrateRow_st kBitrate[CI_BITRATE_SETTINGS] = {
    {23, 45}, {20, 52}, {16, 61}, {15, 70}, {12, 78}, {11, 96}, {10, 106}, {9, 118}, {8, 132},
};

template <typename T>
T Load(T &v)
{
    return std::atomic_ref<T>(v).load();
}

template <typename T>
void Store(T &v, T value)
{
    std::atomic_ref<T>(v).store(value);
}

// The setting of a divider, or -1 when the table has none.
int SettingOfDivider(u32 divider)
{
    for (u32 i = 0; i < CI_BITRATE_SETTINGS; ++i)
        if (kBitrate[i].divider == divider) return static_cast<int>(i);
    return -1;
}

// Serialises the writers of "ci.config" and the CAM clock settings.
std::recursive_mutex &BitrateLock()
{
    static std::recursive_mutex m;
    return m;
}

void PutLe32(u8 *p, u32 v)
{
    for (u32 i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

u32 GetLe32(const u8 *p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

}  // namespace

void QXCI_CIparmSet(u32 reconstructCAdesc, u32 caPmtVerUse)
{
    Store(CIparm.ReconstructCAdesc, reconstructCAdesc);
    Store(CIparm.CApmtVerUse, caPmtVerUse);
    QXCI_saveCIparam();
}

u32 QXCI_getReconstructCAdescFlag() { return Load(CIparm.ReconstructCAdesc); }
u32 QXCI_getCAPMTverUse() { return Load(CIparm.CApmtVerUse); }
u8 QXCI_GetCopyCaDescriptorFlag() { return Load(g_CopyCaDescriptor); }

void QXCI_SetCopytCaDescriptorFlag(u8 flag)
{
    Store(g_CopyCaDescriptor, flag);
    QXCI_saveCIparam();
    log_printf("INFO", "CI", "[%s:%d] SetCopytCaDescriptorFlag flag = %d \n", __func__, __LINE__, flag);
}

void QXCI_CIparmSetAutoReset(u8 flag0, u8 flag1)
{
    const u8 flags[2] = {flag0, flag1};
    for (u32 i = 0; i < 2; ++i) {
        if (Load(g_autoResetCiFlag[i]) != flags[i]) Store(g_u16ResetCount[i], u16{0});
        Store(g_autoResetCiFlag[i], flags[i]);
    }
    QXCI_saveCIparam();
}

u8 QXCI_GetAutoResetFlag(u8 cam)
{
    return cam < 2 ? Load(g_autoResetCiFlag[cam]) : 0;
}

void QXCI_SetCatAutoUpdate(u8 flag0, u8 flag1)
{
    Store(g_u8CatAutoUpdateFlag[0], flag0);
    Store(g_u8CatAutoUpdateFlag[1], flag1);
    QXCI_saveCIparam();
}

u8 QXCI_GetCatAutoUpdate(u8 cam)
{
    return cam < 2 ? Load(g_u8CatAutoUpdateFlag[cam]) : 0;
}

void QXCI_SetCatAutoUpdateTime(u16 period0, u16 period1)
{
    Store(g_u16CatAutoUpdateTime[0], period0);
    Store(g_u16CatAutoUpdateTime[1], period1);
    QXCI_saveCIparam();
}

u16 QXCI_GetCatAutoUpdateTime(u8 cam)
{
    return cam < 2 ? Load(g_u16CatAutoUpdateTime[cam]) : 0;
}

void QXCI_CIparmSetMaxResetNumber(u32 limit0, u32 limit1)
{
    const u16 limits[2] = {static_cast<u16>(limit0 & 0xFFu), static_cast<u16>(limit1 & 0xFFu)};
    for (u32 i = 0; i < 2; ++i) {
        if (Load(g_u16MaxResetNumber[i]) != limits[i]) Store(g_u16ResetCount[i], u16{0});
        Store(g_u16MaxResetNumber[i], limits[i]);
    }
    QXCI_saveCIparam();
}

u16 QXCI_CIparmGetMaxResetNumber(u8 cam)
{
    return cam < 2 ? Load(g_u16MaxResetNumber[cam]) : 0;
}

u16 QXCI_CIparmGetResetCount(u8 cam)
{
    return cam < 2 ? Load(g_u16ResetCount[cam]) : 0;
}

u32 QXCI_BitrateDivider(u32 setting)
{
    return kBitrate[setting < CI_BITRATE_SETTINGS ? setting : CAM_MAX_BITRATE_DEFAULT].divider;
}

u32 QXCI_BitrateConstRate(u32 setting)
{
    return kBitrate[setting < CI_BITRATE_SETTINGS ? setting : CAM_MAX_BITRATE_DEFAULT].constRate;
}

u32 TSMUX_CI_SetMaxBitrate(u8 cam, u32 setting)
{
    if (cam > 1) return 4;
    std::lock_guard lk(BitrateLock());
    FPGA_setCiClk(cam, QXCI_BitrateDivider(setting));
    QXCI_SetDDrRate();
    Store(u32MaxBitrate[cam], setting);
    QXCI_SaveCIMaxBitrate();
    return 0;
}

u32 TSMUX_CI_GetMaxBitrate(u8 cam)
{
    u32 divider = 0;
    FPGA_getCiClk(cam, &divider);
    const int setting = SettingOfDivider(divider);
    if (setting >= 0) return static_cast<u32>(setting);
    TSMUX_CI_SetMaxBitrate(cam, CAM_MAX_BITRATE_DEFAULT);
    return CAM_MAX_BITRATE_DEFAULT;
}

void QXCI_CAMMaxBitrateDefault()
{
    TSMUX_CI_SetMaxBitrate(0, CAM_MAX_BITRATE_DEFAULT);
    TSMUX_CI_SetMaxBitrate(1, CAM_MAX_BITRATE_DEFAULT);
}

u32 QXCI_GetMaxConstRate(u8 port)
{
    const u8 cam = port == 0 ? 0 : 1;
    u32 divider = 0;
    FPGA_getCiClk(cam, &divider);
    const int setting = SettingOfDivider(divider);
    if (setting >= 0) return kBitrate[setting].constRate;
    TSMUX_CI_SetMaxBitrate(cam, CAM_MAX_BITRATE_DEFAULT);
    return kBitrate[CAM_MAX_BITRATE_DEFAULT].constRate;
}

void QXCI_SetDDrRate()
{
    const u32 type = Tuner_GetTunerType();
    if (type != TUNER_TYPE_CAM && type != TUNER_TYPE_CAM2) return;
    const u8 ports = FPGA_GetPortNumber();
    for (u8 p = 0; p < ports; ++p) {
        const u32 rate = QXCI_GetMaxConstRate(p);
        // The input rate thread writes the same registers.
        std::lock_guard lk(FPGA_GetTableLock(FPGA_TABLE_RATE_SHAPER));
        FPGA_SetDDrRate(TSP_InputChannel2StreamID(p), rate);
    }
}

u32 QXCI_SaveCIMaxBitrate()
{
    std::lock_guard lk(BitrateLock());
    u8 image[8];
    PutLe32(image, Load(u32MaxBitrate[0]));
    PutLe32(image + 4, Load(u32MaxBitrate[1]));
    if (PARAM_WriteFile(CI_BITRATE_FILE, image, sizeof(image)) != PARAM_OK) {
        log_printf("ERROR", "CI", "[%s:%d] [QXCI_SaveCIMaxBitrate] open error\n", __func__, __LINE__);
        return 1;
    }
    return 0;
}

u32 QXCI_CIMaxBitrateInit()
{
    std::lock_guard lk(BitrateLock());
    u8 image[8];
    PutLe32(image, CAM_MAX_BITRATE_DEFAULT);
    PutLe32(image + 4, CAM_MAX_BITRATE_DEFAULT);
    if (PARAM_ReadFile(CI_BITRATE_FILE, image, sizeof(image)) != PARAM_OK) {
        log_printf("ERROR", "CI", "[%s:%d] [QXCI_CIMaxBitrateInit] open error\n", __func__, __LINE__);
        return 1;
    }
    u32 cam0 = GetLe32(image);
    u32 cam1 = GetLe32(image + 4);
    // Each setting is 0 to 8: a file with another is damaged, the built-in
    // settings replace it.
    if (cam0 > 8 || cam1 > 8) {
        log_printf("ERROR", "SYS", "[%s:%d] Config file [%s] refused: a CAM's bit-rate setting above 8, defaults set\n",
                   __func__, __LINE__, CI_BITRATE_FILE);
        cam0 = cam1 = CAM_MAX_BITRATE_DEFAULT;
        PutLe32(image, cam0);
        PutLe32(image + 4, cam1);
        if (PARAM_WriteFile(CI_BITRATE_FILE, image, sizeof(image)) != PARAM_OK)
            log_printf("ERROR", "CI", "[%s:%d] [QXCI_CIMaxBitrateInit] write error\n", __func__, __LINE__);
    }
    log_printf("INFO", "CI", "[%s:%d] Load bitrate:%d\n\n", __func__, __LINE__, cam0);
    TSMUX_CI_SetMaxBitrate(0, cam0);
    TSMUX_CI_SetMaxBitrate(1, cam1);
    return 0;
}
