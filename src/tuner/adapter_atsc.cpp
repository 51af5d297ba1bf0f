// ATSC 8VSB card adapter over the port's front-end record, with the CXD682x
// glue: port locks, tune sequence, calibrated level and attenuator regulator.
#include "tuner/adapter_atsc.h"

#include "board/param.h"
#include "board/paramcopy.h"
#include "board/pins.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/tools.h"
#include "devices/fpga.h"
#include "devices/gpio.h"
#include "drivers/cxd682x/sony_common.h"
#include "tuner/chipops.h"
#include "tuner/adapter_param.h"
#include "tuner/tuner.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

constexpr u32 DETUNE_FREQUENCY_KHZ = 40000;
constexpr u32 RELOCK_PAUSE_US = 500000;
constexpr u32 SLEEP_TO_TUNE_US = 50000;
constexpr u32 ATTENUATOR_SETTLE_US = 2000;
constexpr u32 NOT_READY_PAUSE_US = 50;
constexpr s32 LEVEL_HIGH_DBM = -27;
constexpr s32 LEVEL_LOW_DBM = -67;
constexpr s32 LEVEL_RELEASE_DBM = -35;
constexpr u32 ATTENUATION_STEP = 2;
constexpr u16 BROADCAST_LAST_CHANNEL = 69;
constexpr u16 CABLE_LAST_CHANNEL = 158;

constexpr u64 MHZ = 1000000;
constexpr u64 KHZ = 1000;

constexpr AtscBand_st PLAN_BROADCAST[] = {
    {1, 2, 47 * MHZ}, {2, 5, 57 * MHZ}, {5, 7, 79 * MHZ}, {7, 14, 177 * MHZ}, {14, 83, 473 * MHZ}, {0, 0, 0},
};
constexpr AtscBand_st PLAN_STD[] = {
    {2, 5, 57 * MHZ},    {5, 7, 79 * MHZ},     {7, 14, 177 * MHZ},    {14, 23, 123 * MHZ},
    {23, 95, 219 * MHZ}, {95, 100, 93 * MHZ}, {100, 159, 651 * MHZ}, {0, 0, 0},
};
constexpr AtscBand_st PLAN_IRC[] = {
    {1, 2, 75 * MHZ},     {2, 5, 57 * MHZ},    {5, 7, 79250 * KHZ},   {7, 14, 177 * MHZ}, {14, 23, 123 * MHZ},
    {23, 95, 219 * MHZ}, {95, 100, 93 * MHZ}, {100, 159, 651 * MHZ}, {0, 0, 0},
};
constexpr AtscBand_st PLAN_HRC[] = {
    {1, 2, 73750 * KHZ},    {2, 5, 55750 * KHZ},   {5, 7, 79750 * KHZ},      {7, 14, 175750 * KHZ},
    {14, 23, 121750 * KHZ}, {23, 95, 217750 * KHZ}, {95, 100, 91750 * KHZ}, {100, 159, 649750 * KHZ},
    {0, 0, 0},
};

// Expander pins of the attenuator lines, bit 4 first.
constexpr std::array<u8, 5> PINS_EVEN = {17, 13, 14, 15, 16};
constexpr std::array<u8, 5> PINS_ODD = {8, 4, 5, 6, 7};

constexpr AtscDriverOps_st BUILT_IN_DRIVER = {Cxd682xChipSleep, Cxd682xChipReadRfLevel, Cxd682xChipLogMonitors};

struct AtscState_st {
    std::array<ATSCTunerParam, TUNER_ATSC_PORTS> params{};
    std::array<ATSCTunerParam, TUNER_ATSC_PORTS> applied{};
    std::array<TunerStatus, TUNER_ATSC_PORTS> cache{};
    std::array<std::atomic<u32>, TUNER_ATSC_PORTS> ready{};
    std::array<std::atomic<u32>, TUNER_ATSC_PORTS> attenuation{};
    // Every driver call of a port is made under its lock, so tuning from the
    // monitor never interleaves with a level read or a web-triggered tune.
    std::array<std::recursive_mutex, TUNER_ATSC_PORTS> portLock;  // recursive: held across a reboot
    std::atomic<u32> frontEnd{0};
    std::atomic<bool> threadRunning{false};
    std::mutex calibrationLock;
    bool calibrationLoaded = false;
    std::array<std::array<s32, ATSC_CHANNELS>, ATSC_PLAN_CODES> calibration{};
    AtscDriverOps_st driver = BUILT_IN_DRIVER;
    TimerThreadCreateFn threadCreate = nullptr;
};

AtscState_st &St()
{
    static AtscState_st s_state;
    return s_state;
}

bool ValidPort(u8 port)
{
    return port < FPGA_GetPortNumber() && port < TUNER_ATSC_PORTS;
}

bool Cxd682x()
{
    return St().frontEnd.load() == 1;
}

bool Ready(u8 port)
{
    return port < TUNER_ATSC_PORTS && St().ready[port].load() == 1;
}

AtscDriverOps_st Driver()
{
    std::lock_guard hold(St().calibrationLock);
    return St().driver;
}

u16 LastChannel(u8 planCode)
{
    return planCode == 1 ? BROADCAST_LAST_CHANNEL : CABLE_LAST_CHANNEL;
}

void Tune(u8 port, u32 frequencyKHz)
{
    if (Cxd682x()) {
        if (Ready(port)) {
            Cxd682xLock(port, frequencyKHz);
        }
        return;
    }
    TunerLockRequest_st request{};
    request.u32FrequencyKHz = frequencyKHz;
    std::lock_guard hold(St().portLock[port]);
    Tuner_GetChipOps(port).Lock(port, &request);
}

u32 StartRegulator()
{
    AtscState_st &s = St();
    if (s.threadRunning.load()) {
        return 0;
    }
    pthread_t thread{};
    const TimerThreadCreateFn create = s.threadCreate != nullptr ? s.threadCreate : pthread_create;
    const int rc = create(&thread, nullptr, Tuner_atsc_Cxd682xMonitorInputRFLevelThread, nullptr);
    if (rc != 0) {
        LOG_AT("ERROR", "TUNER", "pthread_create Tuner_atsc_Cxd682xMonitorInputRFLevelThread failed res=%d\n", rc);
        return 1;
    }
    s.threadRunning = true;
    if (pthread_detach(thread) != 0) {
        LOG_AT("ERROR", "TUNER", "pthread_detach Tuner_atsc_Cxd682xMonitorInputRFLevelThread failed\n");
    }
    return 0;
}

u32 ReadCalibration(const std::string &text, std::array<std::array<s32, ATSC_CHANNELS>, ATSC_PLAN_CODES> &table)
{
    struct Row {
        const char *name;
        u8 code;
    };
    constexpr Row rows[] = {{"broadcast", 1}, {"cable_std", 2}, {"cable_hrc", 3}, {"cable_irc", 4}};
    cJSON *root = cJSON_Parse(text.c_str());
    if (root == nullptr) {
        return 1;
    }
    u32 rc = 0;
    for (const Row &row : rows) {
        const cJSON *values = cJSON_GetObjectItemCaseSensitive(root, row.name);
        if (!cJSON_IsArray(values) || cJSON_GetArraySize(values) > static_cast<int>(LastChannel(row.code)) + 1) {
            rc = 1;
            break;
        }
        u16 channel = 0;
        const cJSON *v = nullptr;
        cJSON_ArrayForEach(v, values)
        {
            if (!cJSON_IsNumber(v) || v->valuedouble < -64.0 || v->valuedouble > 64.0) {
                rc = 1;
                break;
            }
            // Channels 0 and 1 are never corrected.
            table[row.code][channel] = channel < 2 ? 0 : static_cast<s32>(v->valuedouble);
            ++channel;
        }
        if (rc != 0) {
            break;
        }
    }
    cJSON_Delete(root);
    return rc;
}

void EnsureCalibration()
{
    bool loaded = false;
    {
        std::lock_guard hold(St().calibrationLock);
        loaded = St().calibrationLoaded;
    }
    if (!loaded) {
        Tuner_atsc_LoadCalibration(TUNER_ATSC_CALIBRATION_FILE);
    }
}

}  // namespace

u32 Tuner_atsc_LoadCalibration(const char *path)
{
    std::array<std::array<s32, ATSC_CHANNELS>, ATSC_PLAN_CODES> table{};
    u32 rc = 1;
    if (path != nullptr) {
        std::string text;
        if (Common_ReadRegularFile(Path_Resolve(path), COMMON_TEXT_FILE_MAX, &text) == COMMON_READ_OK) {
            rc = ReadCalibration(text, table);
        }
    }
    if (rc != 0) {
        LOG_AT("ERROR", "TUNER", "calibration table %s unreadable, RF level uncorrected\n", path != nullptr ? path : "");
        table = {};
    }
    std::lock_guard hold(St().calibrationLock);
    St().calibration = table;
    St().calibrationLoaded = true;
    return rc;
}

s32 Tuner_atsc_Calibration(u8 planCode, u16 channel)
{
    if (planCode >= ATSC_PLAN_CODES || channel >= ATSC_CHANNELS) {
        return 0;
    }
    std::lock_guard hold(St().calibrationLock);
    return St().calibration[planCode][channel];
}

void Tuner_atsc_ParamInit()
{
    for (ATSCTunerParam &p : St().params) {
        p.u32FrequencyKHz = 57000;
        p.u32Reserved = 0;
        p.u32ChannelStandard = 0;
    }
}

u32 Tuner_atsc_StoreParam()
{
    const u32 rc = PARAM_WriteFile(TUNER_ATSC_FILE, St().params.data(), sizeof(St().params));
    if (rc != PARAM_OK) {
        LOG_AT("INFO", "TSP", "PARAM_WriteFile error,enErrCode[%08X]\n", rc);
    }
    return 0;
}

u32 Tuner_atsc_Default()
{
    Tuner_atsc_ParamInit();
    St().applied = St().params;
    Tuner_atsc_StoreParam();
    return 0;
}

u32 Tuner_atsc_RestoreParam()
{
    AtscState_st &s = St();
    s.params = {};
    s.applied = {};
    u32 rc = PARAMS_VerifyConfigFileFields(TUNER_ATSC_FILE, PARAM_SIZE_TUNER_ATSC, [](const u8 *image, u32 len) -> const char * {
        if (const char *why = Tuner_CheckRfFrequencies(image, len, sizeof(ATSCTunerParam))) return why;
        for (u32 p = 0; p < TUNER_ATSC_PORTS; ++p) {
            ATSCTunerParam r{};
            std::memcpy(&r, image + p * sizeof r, sizeof r);
            if (r.u32ChannelStandard > 3) return "a channel plan is not 0 to 3";
        }
        return nullptr;
    });
    if (rc == PARAM_VERIFY_OK) {
        rc = PARAM_ReadFile(TUNER_ATSC_FILE, s.params.data(), sizeof(s.params));
        if (rc != PARAM_OK) {
            LOG_AT("ERROR", "TUNER", "PARAM_ReadFile error,enErrCode[%08X]\n", rc);
        }
    } else {
        LOG_AT("ERROR", "TUNER", "Get c tuner configuration error, set to default,enErrCode[%08X]\n", rc);
        Tuner_atsc_ParamInit();
        ParamCopy_Recovery();
    }
    for (u32 port = 0; port < TUNER_ATSC_PORTS; ++port) {
        LOG_AT("INFO", "TUNER", "C_Tuner[%u]:u32FrequencyKHz[%u]\n", port, s.params[port].u32FrequencyKHz);
    }
    return 0;
}

u32 Tuner_atsc_initial(u8 port)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    AtscState_st &s = St();
    s.frontEnd = PIN_GetHWVerSion() >= 2 ? 1 : 0;
    if (!Cxd682x()) {
        // The STV0373 bring-up (with its probe) is the driver's.
        return Tuner_GetChipOps(port).Init(port, 2);
    }
    nca9555_init();
    EnsureCalibration();
    StartRegulator();
    u32 rc = 0;
    if (Cxd682xInitialize(port, 0) != 0) {
        LOG_AT("ERROR", "TUNER", "port:%d Cxd682xInitialize error\n", port);
        s.ready[port] = 0;
        rc = 1;
    } else {
        LOG_AT("INFO", "TUNER", "port:%d Cxd682xInitialize success! chipid %x\n", port,
               Tuner_GetChipOps(port).ChipId(port));
        s.ready[port] = 1;
    }
    s.attenuation[port] = 0;
    Cxd682xSetInputRFAttenuator(port, 0);
    return rc;
}

u32 Tuner_atsc_lockSignal(u8 port)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    Tune(port, St().params[port].u32FrequencyKHz);
    return 0;
}

u32 Tuner_atsc_RelockSignal(u8 port)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    Tune(port, DETUNE_FREQUENCY_KHZ);
    Timer_usleep(RELOCK_PAUSE_US);
    Tune(port, St().params[port].u32FrequencyKHz);
    return 0;
}

u8 Tuner_atsc_IsLockParamChange(u8 port)
{
    if (!ValidPort(port)) {
        return 0;
    }
    AtscState_st &s = St();
    if (s.params[port].u32FrequencyKHz == s.applied[port].u32FrequencyKHz) {
        return 0;
    }
    s.applied[port].u32FrequencyKHz = s.params[port].u32FrequencyKHz;
    return 1;
}

u32 Tuner_atsc_GetLockParam(u8 port, ATSCTunerParam *param)
{
    if (param == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    const ATSCTunerParam &p = St().params[port];
    param->u32FrequencyKHz = p.u32FrequencyKHz;
    param->u32Reserved = p.u32Reserved;
    param->u32ChannelStandard = p.u32ChannelStandard;
    return 0;
}

u32 Tuner_atsc_SetLockParam(u8 port, const ATSCTunerParam *param)
{
    if (param == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    ATSCTunerParam &p = St().params[port];
    p.u32FrequencyKHz = param->u32FrequencyKHz;
    p.u32Reserved = param->u32Reserved;
    p.u32ChannelStandard = param->u32ChannelStandard;
    Tuner_atsc_StoreParam();
    return 0;
}

u32 Tuner_atsc_getStatus(u8 port, TunerStatus *status)
{
    if (status == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    AtscState_st &s = St();
    if (!Cxd682x()) {
        const TunerChipOps_st ops = Tuner_GetChipOps(port);
        status->u8Reserved = 0;
        status->u8MisFlag = 0;
        {
            std::lock_guard hold(s.portLock[port]);
            status->u8Lock = ops.LockState(port) == 1 ? 1 : 0;
            if (status->u8Lock == 1) {
                ops.Signal(port, status);
            }
        }
        Tuner_FillBitrates(port, status);
        s.cache[port] = *status;
        return 0;
    }
    if (!Ready(port)) {
        return 0;
    }
    const ATSCTunerParam p = s.params[port];
    s32 level = 0;
    const bool levelRead = Cxd682xGetVsbInputRfLevel(port, p.u32FrequencyKHz, p.u32ChannelStandard, &level) == 0;
    status->u8Reserved = 0;
    status->u8MisFlag = 0;
    status->u8Lock = Cxd682xGetVsbDemodLockStatus(port);
    if (status->u8Lock == 1) {
        Cxd682xGetVsbDemodStatus(port, status);
        Tuner_FillBitrates(port, status);
    } else {
        status->u32TotalBitrate = 0;
        status->u32EffectiveBitrate = 0;
    }
    status->s32RFLevel = levelRead ? level : TUNER_RF_LEVEL_NONE;
    s.cache[port] = *status;
    return 0;
}

u32 Tuner_atsc_getStatusWeb(u8 port, TunerStatus *status)
{
    if (status == nullptr || port >= TUNER_ATSC_PORTS) {
        return TUNER_BAD_PORT;
    }
    *status = St().cache[port];
    if (Cxd682x() && status->s32RFLevel != TUNER_RF_LEVEL_NONE) {
        status->s32RFLevel += static_cast<s32>(St().attenuation[port].load());
    }
    return 0;
}

u8 Tuner_atsc_GetLockStatus(u8 port)
{
    return port < TUNER_ATSC_PORTS ? St().cache[port].u8Lock : 0;
}

u32 Tuner_atsc_CheckLockStatus(u8 port, u8 *lock)
{
    if (lock == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    if (Cxd682x()) {
        *lock = Ready(port) ? Cxd682xGetVsbDemodLockStatus(port) : 0;
        return 0;
    }
    std::lock_guard hold(St().portLock[port]);
    *lock = Tuner_GetChipOps(port).LockState(port) == 1 ? 1 : 0;
    return 0;
}

ATSCTunerParam *Tuner_atsc_getParams(u8 port)
{
    return port < TUNER_ATSC_PORTS ? &St().params[port] : nullptr;
}

u32 Tuner_atsc_GetFrontEnd()
{
    return St().frontEnd.load();
}

u32 Tuner_atsc_GetAttenuation(u8 port)
{
    return port < TUNER_ATSC_PORTS ? St().attenuation[port].load() : 0;
}

void Cxd682xPortLock(u8 port)
{
    if (port < TUNER_ATSC_PORTS) {
        St().portLock[port].lock();
    }
}

void Cxd682xPortUnlock(u8 port)
{
    if (port < TUNER_ATSC_PORTS) {
        St().portLock[port].unlock();
    }
}

u32 Cxd682xInitialize(u8 port, u8 mode)
{
    if (port >= TUNER_ATSC_PORTS) {
        return 1;
    }
    std::lock_guard hold(St().portLock[port]);
    return Tuner_GetChipOps(port).Init(port, mode) == 0 ? 0 : 1;
}

u32 Cxd682xReset(u8 port)
{
    const u32 rc = Driver().Sleep(port);
    if (rc != 0) {
        LOG_AT("ERROR", "TUNER", "Error : sony_integ_Sleep failed. (result = %s)\n", sony_ResultName(static_cast<s32>(rc)));
    }
    return rc;
}

u32 Cxd682xConfigVsbDemod(u8 port, u32 frequencyKHz)
{
    LOG_AT("DEBUG", "TUNER", "CH%d Tune to ATSC1.0 signal with the following parameters:\n", port);
    LOG_AT("DEBUG", "TUNER", "Center Freq: %u kHz\n", frequencyKHz);
    TunerLockRequest_st request{};
    request.u32FrequencyKHz = frequencyKHz;
    const u32 rc = Tuner_GetChipOps(port).Lock(port, &request);
    if (rc != 0) {
        LOG_AT("ERROR", "TUNER", "Error : sony_integ_atsc_Tune [%d] failed. (result = %s)\n", port,
               sony_ResultName(static_cast<s32>(rc)));
        return rc;
    }
    const AtscDriverOps_st driver = Driver();
    if (driver.LogMonitors != nullptr) {
        driver.LogMonitors(port);
    }
    return rc;
}

u32 Cxd682xLock(u8 port, u32 frequencyKHz)
{
    if (port >= TUNER_ATSC_PORTS) {
        return 1;
    }
    {
        std::lock_guard hold(St().portLock[port]);
        Cxd682xReset(port);
    }
    Timer_usleep(SLEEP_TO_TUNE_US);
    std::lock_guard hold(St().portLock[port]);
    Cxd682xConfigVsbDemod(port, frequencyKHz);
    return 0;
}

u8 Cxd682xGetVsbDemodLockStatus(u8 port)
{
    if (port >= TUNER_ATSC_PORTS) {
        return 0;
    }
    std::lock_guard hold(St().portLock[port]);
    return Tuner_GetChipOps(port).LockState(port) == 1 ? 1 : 0;
}

u32 Cxd682xGetVsbDemodStatus(u8 port, TunerStatus *status)
{
    if (port >= TUNER_ATSC_PORTS || status == nullptr) {
        return 1;
    }
    std::lock_guard hold(St().portLock[port]);
    const TunerChipOps_st ops = Tuner_GetChipOps(port);
    status->u8Lock = ops.LockState(port) == 1 ? 1 : 0;
    return ops.Signal(port, status);
}

u8 Cxd682xMapChannelPlan(u32 planValue)
{
    switch (planValue) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 3;
    default: return 0;
    }
}

const AtscBand_st *Cxd682xPlanTable(u8 planCode)
{
    switch (planCode) {
    case 1: return PLAN_BROADCAST;
    case 2: return PLAN_STD;
    case 3: return PLAN_HRC;
    case 4: return PLAN_IRC;
    default: return nullptr;
    }
}

u16 Cxd682xGetChannelByFrequency(u32 frequencyKHz, u8 planCode, const AtscBand_st *plan)
{
    if (plan == nullptr) {
        return 0;
    }
    const u64 hz = static_cast<u64>(frequencyKHz) * KHZ;
    const u16 last = LastChannel(planCode);
    for (u16 channel = 0; channel <= last; ++channel) {
        for (const AtscBand_st *b = plan; b->u64FrequencyHz != 0; ++b) {
            if (b->u16First <= channel && channel < b->u16End &&
                hz == static_cast<u64>(channel - b->u16First) * 6 * MHZ + b->u64FrequencyHz) {
                return channel;
            }
        }
    }
    const AtscBand_st *lastBand = plan;
    while (lastBand[1].u64FrequencyHz != 0) {
        ++lastBand;
    }
    const u16 fallback = static_cast<u16>(lastBand->u16End - 1);
    LOG_AT("ERROR", "TUNER", "Channel (%hu) was out of range high, setting to %hu\n", last, fallback);
    return fallback;
}

u32 Cxd682xGetVsbInputRfLevel(u8 port, u32 frequencyKHz, u32 planValue, s32 *level)
{
    if (port >= TUNER_ATSC_PORTS || level == nullptr) {
        return 1;
    }
    const u8 planCode = Cxd682xMapChannelPlan(planValue);
    u16 channel = 0;
    if (planCode == 0) {
        LOG_AT("DEBUG", "TUNER", "%s::Channel Plan Unsupported enum\n", __func__);
    } else {
        channel = Cxd682xGetChannelByFrequency(frequencyKHz, planCode, Cxd682xPlanTable(planCode));
    }
    s32 reading = 0;
    u32 rc = 0;
    {
        std::lock_guard hold(St().portLock[port]);
        rc = Driver().ReadRfLevel(port, &reading);
    }
    if (rc != 0) {
        LOG_AT("ERROR", "TUNER", " %s() get RF dBm %d failed\n", __func__, reading);
        return 1;
    }
    s32 dbm = (reading - 500) / 1000;
    if ((planCode == 1 && channel <= BROADCAST_LAST_CHANNEL) ||
        (planCode >= 2 && planCode <= 4 && channel <= CABLE_LAST_CHANNEL)) {
        dbm += Tuner_atsc_Calibration(planCode, channel);
    }
    *level = dbm;
    return 0;
}

void Cxd682xSetInputRFAttenuator(u8 port, u32 db)
{
    if (port >= TUNER_ATSC_PORTS) {
        return;
    }
    const u32 value = std::min(db, ATSC_ATTENUATION_MAX);
    const std::array<u8, 5> &pins = port % 2 == 0 ? PINS_EVEN : PINS_ODD;
    for (u32 i = 0; i < pins.size(); ++i) {
        const u32 bit = 4 - i;
        nca9555_set_value(static_cast<u8>(port / 2), pins[i], (value >> bit) & 1U);
    }
}

void Cxd682xMonitorInputRFLevel(u8 port, s32 levelDbm, u32 *attenuation)
{
    if (port >= TUNER_ATSC_PORTS || attenuation == nullptr) {
        return;
    }
    const u32 a = std::min(*attenuation, ATSC_ATTENUATION_MAX);
    *attenuation = a;
    auto stepOf = [](s32 delta) {
        const u32 d = static_cast<u32>(std::max(delta, 1));
        return (d + ATTENUATION_STEP - 1) / ATTENUATION_STEP * ATTENUATION_STEP;
    };
    u32 next = a;
    if (levelDbm > LEVEL_HIGH_DBM && a <= ATSC_ATTENUATION_MAX - 1) {
        const s32 delta = levelDbm - LEVEL_HIGH_DBM;
        next = std::min(a + stepOf(delta), ATSC_ATTENUATION_MAX);
        if (next != a) {
            LOG_AT("DEBUG", "TUNER", "MonitorInputLevel: level %d dBm too high (delta %d) -> attenuator %u\n",
                   levelDbm, delta, next);
        }
    } else if (levelDbm < LEVEL_LOW_DBM && a > 0) {
        const s32 delta = LEVEL_LOW_DBM - levelDbm;
        const u32 step = stepOf(delta);
        next = a > step ? a - step : 0;
        if (next != a) {
            LOG_AT("DEBUG", "TUNER", "MonitorInputLevel: level %d dBm too low (delta %d) -> attenuator %u\n",
                   levelDbm, delta, next);
        }
    } else if (levelDbm >= LEVEL_LOW_DBM && levelDbm <= LEVEL_RELEASE_DBM && a > 0) {
        next = a > ATTENUATION_STEP ? a - ATTENUATION_STEP : 0;
    }
    if (next != a) {
        *attenuation = next;
        Cxd682xSetInputRFAttenuator(port, next);
        Timer_usleep(ATTENUATOR_SETTLE_US);
    }
}

void Tuner_atsc_RegulatorCycle()
{
    AtscState_st &s = St();
    for (u8 port = 0; port < TUNER_ATSC_PORTS; ++port) {
        if (!Ready(port)) {
            Timer_usleep(NOT_READY_PAUSE_US);
            continue;
        }
        const ATSCTunerParam p = s.params[port];
        s32 level = 0;
        // Without a measured level there is nothing to regulate on.
        if (Cxd682xGetVsbInputRfLevel(port, p.u32FrequencyKHz, p.u32ChannelStandard, &level) != 0) {
            continue;
        }
        u32 a = s.attenuation[port].load();
        Cxd682xMonitorInputRFLevel(port, level, &a);
        s.attenuation[port] = a;
    }
}

void *Tuner_atsc_Cxd682xMonitorInputRFLevelThread(void *)
{
    for (;;) {
        Tuner_atsc_RegulatorCycle();
        Timer_sleep(1);
    }
    return nullptr;
}

void Tuner_atsc_SetDriverOps(const AtscDriverOps_st *ops)
{
    std::lock_guard hold(St().calibrationLock);
    St().driver = ops != nullptr ? *ops : BUILT_IN_DRIVER;
}

void Tuner_atsc_SetThreadCreate(TimerThreadCreateFn fn)
{
    St().threadCreate = fn;
}

std::recursive_mutex *Tuner_atsc_PortLock(u8 port)
{
    return port < TUNER_ATSC_PORTS ? &St().portLock[port] : nullptr;
}

void Tuner_atsc_ResetState()
{
    AtscState_st &s = St();
    s.params = {};
    s.applied = {};
    s.cache = {};
    for (u32 p = 0; p < TUNER_ATSC_PORTS; ++p) {
        s.ready[p] = 0;
        s.attenuation[p] = 0;
    }
    s.frontEnd = 0;
    s.threadRunning = false;
    Tuner_atsc_Cxd682xResetBlocks();
    std::lock_guard hold(s.calibrationLock);
    s.calibrationLoaded = false;
    s.calibration = {};
}
