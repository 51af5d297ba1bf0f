#include "descramble/ci_param.h"

#include "board/param.h"
#include "board/paramjson.h"
#include "core/log.h"
#include "descramble/ci.h"
#include "routing/dest.h"
#include "scan/scanreq.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

CIParm_st CIparm{0, 1};
u8 g_CopyCaDescriptor = 0;
u8 g_autoResetCiFlag[2] = {0, 0};
u16 g_u16MaxResetNumber[2] = {1, 1};
u16 g_u16ResetCount[2] = {0, 0};
u8 g_u8CatAutoUpdateFlag[2] = {0, 0};
u16 g_u16CatAutoUpdateTime[2] = {720, 720};
u32 u32MaxBitrate[2] = {CAM_MAX_BITRATE_DEFAULT, CAM_MAX_BITRATE_DEFAULT};

namespace {

template <typename T>
u32 Get(T &v)
{
    return static_cast<u32>(std::atomic_ref<T>(v).load());
}

// Cut to the setting's width, as the file may carry wider numbers.
template <typename T>
void Put(T &v, u32 value)
{
    std::atomic_ref<T>(v).store(static_cast<T>(value));
}

void PutScanTime(u32 value)
{
    const u32 kept = TSP_ClampScanTime(value);
    if (kept != value) {
        log_printf("WARNING", "CI", "[%s:%d] SearchTime %u out of range, %u used\r\n", __func__, __LINE__, value,
                   kept);
    }
    Put(u32ScanTime, kept);
}

void PutSiTableScanTime(u32 value)
{
    const u32 kept = TSP_ClampSiTableScanTime(value);
    if (kept != value) {
        log_printf("WARNING", "CI", "[%s:%d] SiTableSearchTime %u out of range, %u used\r\n", __func__, __LINE__,
                   value, kept);
    }
    Put(u32SiTableScanTime, kept);
}

std::mutex &SaveLock()
{
    static std::mutex m;
    return m;
}

}  // namespace

const CIParamKey_st caJasonParam[CI_PARAM_KEY_COUNT] = {
    {"ReconstructCAdesc", CI_PARAM_BOOL, [] { return Get(CIparm.ReconstructCAdesc) & 0xFFu; },
     [](u32 v) { Put(CIparm.ReconstructCAdesc, v); }},
    {"CApmtVerUse", CI_PARAM_NUMBER, [] { return Get(CIparm.CApmtVerUse); },
     [](u32 v) { Put(CIparm.CApmtVerUse, v); }},
    {"AutoReset0", CI_PARAM_BOOL, [] { return Get(g_autoResetCiFlag[0]); },
     [](u32 v) { Put(g_autoResetCiFlag[0], v); }},
    {"AutoReset1", CI_PARAM_BOOL, [] { return Get(g_autoResetCiFlag[1]); },
     [](u32 v) { Put(g_autoResetCiFlag[1], v); }},
    {"SearchTime", CI_PARAM_NUMBER, [] { return Get(u32ScanTime); }, PutScanTime},
    {"MaxBitrate", CI_PARAM_NUMBER, [] { return Get(u32MaxBitrate[0]); },
     [](u32 v) { Put(u32MaxBitrate[0], v); }},
    {"IsAutoSearch", CI_PARAM_BOOL, [] { return Get(IsAutoScanFlag); }, [](u32 v) { Put(IsAutoScanFlag, v); }},
    {"IsCIEITEnable", CI_PARAM_BOOL, [] { return static_cast<u32>(IsCIEITEnableFlag.load()); },
     [](u32 v) { IsCIEITEnableFlag.store(static_cast<u8>(v)); }},
    {"CopyCaDescriptor", CI_PARAM_BOOL, [] { return Get(g_CopyCaDescriptor); },
     [](u32 v) { Put(g_CopyCaDescriptor, v); }},
    {"CatSameSystemIdEn", CI_PARAM_BOOL, [] { return Get(g_CatSameSystemIdEn); },
     [](u32 v) { Put(g_CatSameSystemIdEn, v); }},
    {"SiTableSearchTime", CI_PARAM_NUMBER, [] { return Get(u32SiTableScanTime); }, PutSiTableScanTime},
    {"ScanStardard", CI_PARAM_BOOL, [] { return Get(g_u8Standard); }, [](u32 v) { Put(g_u8Standard, v); }},
    {"SearchType", CI_PARAM_NUMBER, [] { return Get(g_u32SearchType); }, [](u32 v) { Put(g_u32SearchType, v); }},
    {"CatAutoUpdateTime0", CI_PARAM_NUMBER, [] { return Get(g_u16CatAutoUpdateTime[0]); },
     [](u32 v) { Put(g_u16CatAutoUpdateTime[0], v); }},
    {"CatAutoUpdateTime1", CI_PARAM_NUMBER, [] { return Get(g_u16CatAutoUpdateTime[1]); },
     [](u32 v) { Put(g_u16CatAutoUpdateTime[1], v); }},
    {"CATAutoUpdate0", CI_PARAM_NUMBER, [] { return Get(g_u8CatAutoUpdateFlag[0]); },
     [](u32 v) { Put(g_u8CatAutoUpdateFlag[0], v); }},
    {"CATAutoUpdate1", CI_PARAM_NUMBER, [] { return Get(g_u8CatAutoUpdateFlag[1]); },
     [](u32 v) { Put(g_u8CatAutoUpdateFlag[1], v); }},
    {"MaxResetNumber0", CI_PARAM_NUMBER, [] { return Get(g_u16MaxResetNumber[0]); },
     [](u32 v) { Put(g_u16MaxResetNumber[0], v); }},
    {"MaxResetNumber1", CI_PARAM_NUMBER, [] { return Get(g_u16MaxResetNumber[1]); },
     [](u32 v) { Put(g_u16MaxResetNumber[1], v); }},
    {"MaxBitrate1", CI_PARAM_NUMBER, [] { return Get(u32MaxBitrate[1]); },
     [](u32 v) { Put(u32MaxBitrate[1], v); }},
};

namespace {

// The file helpers read and write u32 numbers and u8 booleans; the settings
// pass through this image of the table.
struct Staging_st {
    std::array<u32, CI_PARAM_KEY_COUNT> numbers{};
    std::array<u8, CI_PARAM_KEY_COUNT> bools{};
    std::array<ParamJsonItem_st, CI_PARAM_KEY_COUNT> items{};
};

void Stage(Staging_st &s)
{
    for (u32 i = 0; i < CI_PARAM_KEY_COUNT; ++i) {
        const CIParamKey_st &row = caJasonParam[i];
        ParamJsonItem_st &it = s.items[i];
        std::copy(std::begin(row.key), std::end(row.key), std::begin(it.key));
        if (row.kind == CI_PARAM_BOOL) {
            s.bools[i] = (row.get() & 0xFFu) != 0 ? 1 : 0;
            it.type = PARAM_JSON_BOOL;
            it.value = &s.bools[i];
        } else {
            s.numbers[i] = row.get();
            it.type = PARAM_JSON_NUMBER;
            it.value = &s.numbers[i];
        }
    }
}

}  // namespace

u32 QXCI_saveCIparam()
{
    // Saves come from several threads: one whole file at a time.
    std::lock_guard lk(SaveLock());
    Staging_st s;
    Stage(s);
    return PARAM_saveToJson(CI_PARAM_FILE, s.items.data(), CI_PARAM_KEY_COUNT);
}

u32 QXCI_restoreCIparam()
{
    u32 r = 0;
    {
        std::lock_guard lk(SaveLock());
        Staging_st s;
        Stage(s);
        r = PARAM_restoreFromJson(CI_PARAM_FILE, s.items.data(), CI_PARAM_KEY_COUNT);
        if (r == 0) {
            for (u32 i = 0; i < CI_PARAM_KEY_COUNT; ++i) {
                caJasonParam[i].put(caJasonParam[i].kind == CI_PARAM_BOOL ? s.bools[i] : s.numbers[i]);
            }
        }
    }
    if (r == PARAM_ERR_MISSING) {
        return QXCI_parameterInit();
    }
    // A file refused as no JSON object leaves the settings as they were and
    // is written again from them, so that what the card keeps is what it runs.
    if (r == PARAM_ERR_NULL) {
        QXCI_saveCIparam();
    }
    return r;
}

u32 QXCI_parameterInit()
{
    Put(CIparm.ReconstructCAdesc, 0);
    Put(CIparm.CApmtVerUse, 1);
    for (u32 cam = 0; cam < 2; ++cam) {
        Put(g_autoResetCiFlag[cam], 0);
        Put(g_u16CatAutoUpdateTime[cam], 720);
        Put(g_u8CatAutoUpdateFlag[cam], 0);
        Put(g_u16MaxResetNumber[cam], 1);
        Put(g_u16ResetCount[cam], 0);
    }
    Put(u32ScanTime, SCAN_TIME_MIN_MS);
    Put(u32SiTableScanTime, SI_TABLE_SCAN_TIME_MIN);
    Put(g_u32SearchType, 0);
    Put(g_CopyCaDescriptor, 0);
    Put(g_CatSameSystemIdEn, 0);
    return QXCI_saveCIparam();
}
