// AVL67X2 port adapter of the multi-mode DVB-T/T2 card.
#include "drivers/avl67x2/avl67x2_ops.h"

#include "core/log.h"
#include "drivers/avl6381/avl6381_ops.h"
#include "drivers/avl67x2/avl67x2_port.h"
#include "drivers/avl67x2/avl67x2_rx.h"
#include "drivers/frontend/fe_bus.h"
#include "drivers/r850/r850_ops.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <semaphore.h>

using namespace avl67x2;

namespace {

constexpr std::array<u16, AVL67X2_PORTS> gAVL67X2DemodI2CAddr = {0x15, 0x14, 0x15, 0x14};
constexpr u32 kLockPolls = 200;
constexpr u32 kLockPollMs = 15;
constexpr u32 kNoSignalFrom = 40;
constexpr u32 kNoSignalStop = 39;
constexpr u32 kStatusReads = 3;
constexpr u32 kStatusReadGapMs = 20;
constexpr u32 kTuneSettleMs = 50;
constexpr u32 kChipIdAddress = 0x14;

struct AdapterState {
    std::array<PortState, AVL67X2_PORTS> ports;
    // Made once with the state, before any thread can ask for them.
    std::array<sem_t, AVL67X2_PORTS> bypass{};
    std::array<bool, AVL67X2_PORTS> bypassMade{};
    // The chip's command semaphore is made once; a re-initialisation of the
    // port must not remake it under a waiter.
    std::array<std::once_flag, AVL67X2_PORTS> commandSemaphore;
    AdapterState()
    {
        for (u32 p = 0; p < AVL67X2_PORTS; ++p) {
            bypassMade[p] = AVL67X2_IBSP_InitSemaphore(&bypass[p]) == 0;
        }
    }
};

AdapterState &St()
{
    static AdapterState s;
    return s;
}

void PortError(const char *func, int line, u8 port)
{
    std::printf("[%s]%d:  ePortIndex(%d), error\r\n", func, line, port);
}

// What a work mode sets up.
struct ModeSetup {
    u32 workMode;
    u32 r850Standard;
    u32 demodStandard;
    const char *bootName;
    const char *lockName;
};

ModeSetup Setup(u8 workMode, u8 bandwidthCode, bool bringUp)
{
    const u32 bw = bandwidthCode == 0 ? 0 : bandwidthCode == 1 ? 1 : 2;
    switch (workMode) {
    case 0: return {0, bringUp ? 18u : 16 + bw, AVL67X2_MODE_DVBTX, "DVBT", "DVBT"};
    case 1: return {1, bringUp ? 21u : 19 + bw, AVL67X2_MODE_DVBTX, "DVBT2", "DVBT2"};
    case 2: return {2, 25, AVL67X2_MODE_DVBC, "DVBC(ANNEXB)", "DVBC(ANNEXB)"};
    case 4: return {4, 23, AVL67X2_MODE_DVBC, "DVBC(ANNEXA)", "DVBC"};
    default: return {3, 26, AVL67X2_MODE_ISDBT, "ISDBT", "ISDBT"};
    }
}

void ApplySetup(u8 port, const ModeSetup &m, AVL67X2_ChipData *chip)
{
    PortState &s = Port(port);
    s.workMode = m.workMode;
    s.r850Standard = m.r850Standard;
    if (m.workMode == 2) {
        chip->dvbcStandard = 1;
        chip->dvbcSymbolRate = 5361000;
    } else if (m.workMode == 4) {
        chip->dvbcStandard = 0;
        chip->dvbcSymbolRate = 6875000;
    }
}

u32 DemodBandwidth(u8 code) { return code == 0 ? 2 : code == 1 ? 3 : 4; }

// The received system matches the configured DVB-T or DVB-T2.
bool StandardMatch(u8 port, AVL67X2_ChipData *chip)
{
    const u32 configured = Port(port).configuredStandard;
    if (chip == nullptr || configured > 1) {
        return true;
    }
    u8 received = 0;
    if (AVL67X2_I2CRead8(port, chip->usI2CAddr, 0x4D0, &received) != 0) {
        return false;
    }
    return received == configured;
}

void SplitBER67X2(u32 value, u32 *mantissa, u32 *exponent)
{
    AVL6381_SplitMantissaExponent(value, mantissa, exponent);
}

}  // namespace

namespace avl67x2 {

PortState &Port(u8 port) { return St().ports[port < AVL67X2_PORTS ? port : 0]; }
bool ValidPort(u8 port) { return port < AVL67X2_PORTS; }
u32 StoredStandard(u8 workMode) { return workMode > 4 ? 5 : workMode; }

TunerStretch::TunerStretch(u8 port, AVL67X2_ChipData *chip) : port_(port), chip_(chip)
{
    if (AVL67X2_AcquireTunerBypassLock(port_) != 0) {
        return;
    }
    held_ = true;
    Tuner_I2cLock();
    opened_ = AVL67X2_I2CBypassOn(port_, chip_);
}

TunerStretch::~TunerStretch()
{
    if (!held_) {
        return;
    }
    AVL67X2_I2CBypassOff(port_, chip_);
    Tuner_I2cUnLock();
    AVL67X2_ReleaseTunerBypassLock(port_);
}

}  // namespace avl67x2

void AVL67X2_ResetAdapterState()
{
    for (u8 p = 0; p < AVL67X2_PORTS; ++p) {
        PortState &s = Port(p);
        s.workMode = 0;
        s.configuredStandard = 0;
        s.r850Standard = 0;
        s.tunerTuned = 0;
        s.lockedFreqHz = 0;
        s.trueLock = 0;
        s.plpListRefresh = 0;
        s.plpIds = {};
        s.plpCount = 0;
        s.table = {};
        s.channelCount = 0;
    }
    AVL67X2_ResetChipState();
    AVL67X2_ResetRxState();
}

u16 AVL67X2_AcquireTunerBypassLock(u8 port)
{
    if (!ValidPort(port)) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    AdapterState &s = St();
    if (!s.bypassMade[port]) {
        return AVL67X2_EC_SEM_FAIL;
    }
    return AVL67X2_IBSP_WaitSemaphore(&s.bypass[port]);
}

void AVL67X2_ReleaseTunerBypassLock(u8 port)
{
    if (!ValidPort(port) || !St().bypassMade[port]) {
        return;
    }
    AVL67X2_IBSP_ReleaseSemaphore(&St().bypass[port]);
}

const char *AVL67X2_R850StandardName(u32 standard)
{
    switch (standard) {
    case 16:
    case 17:
    case 18: return "DVBT";
    case 19:
    case 20:
    case 21: return "DVBT2";
    case 23: return "DVBC(ANNEXA)";
    case 25: return "DVBC(ANNEXB)";
    case 26: return "ISDBT";
    default: return "UNKNOWN";
    }
}

s32 AVL67X2TunerGetChipId(u8 port, u32 *chipId)
{
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    if (chip == nullptr || chipId == nullptr) {
        std::printf("[%s:%d] Failed to get chip data!\n\r\n", __func__, __LINE__);
        return -1;
    }
    chip->usI2CAddr = kChipIdAddress;
    u32 id = 0;
    if (AVL67X2_GetChipID(port, &id, chip) != 0) {
        std::printf("[%s:%d] Failed to get demod chip ID!\n\r\n", __func__, __LINE__);
        return -1;
    }
    if (id == AVL67X2_CHIP_ID) {
        std::printf("[%s:%d] Availink AVL6782 Demod!\n\r\n", __func__, __LINE__);
    } else {
        std::printf("[%s:%d] Not Availink AVL6782 Demod!\n\r\n", __func__, __LINE__);
    }
    *chipId = id;
    return 0;
}

void AVL67X2PrintVersion(u8 port)
{
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    if (chip == nullptr) {
        std::printf("[%s:%d] Failed to get chip data!\n\r\n", __func__, __LINE__);
        return;
    }
    AVL67X2_VersionInfo v{};
    if (AVL67X2_GetVersion(port, &v, chip) == 0) {
        std::printf("[%s:%d] Firmware :%d--%d--%d\r\n", __func__, __LINE__, v.fwMajor, v.fwMinor, v.fwBuild);
    }
}

s32 AVL67X2TunerInit(u8 port, u8 workMode)
{
    if (!ValidPort(port)) {
        PortError(__func__, __LINE__, port);
        return -1;
    }
    PortState &s = Port(port);
    s.tunerTuned = 0;
    s.lockedFreqHz = 0;
    if (AVL67X2_ChipDataInit(port) != 0) {
        std::printf("[AVL67X2TunerInit] Failed to init chip data!\n");
        return -1;
    }
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    if (chip == nullptr) {
        std::printf("[AVL67X2TunerInit] Failed to get chip data!\n");
        return -1;
    }
    chip->usI2CAddr = gAVL67X2DemodI2CAddr[port];
    const ModeSetup m = Setup(workMode, 2, true);
    ApplySetup(port, m, chip);
    s.configuredStandard = StoredStandard(workMode);
    std::call_once(St().commandSemaphore[port], [chip] { AVL67X2_InitSemaphore(chip); });
    const u16 strap = AVL67X2_EnableSWStrapMode(port, chip);
    if (strap != 0) {
        std::printf("Failed to enable SW Strap Mode! Error code: %d\n", strap);
        return -1;
    }
    if (AVL67X2_Initialize(port, m.demodStandard, chip) != 0) {
        std::printf("[AVL67X2TunerInit] Failed to initialize!\n");
        return -1;
    }
    std::printf("[%s]%d: Demod%d SlaveAddr 0x%x!\n", __func__, __LINE__, port, chip->usI2CAddr);
    std::printf("[%s]%d: Demod%d Booted OK mode %s!\n", __func__, __LINE__, port, m.bootName);
    AVL67X2PrintVersion(port);
    TunerStretch stretch(port, chip);
    if (!stretch.Held()) {
        std::printf("[AVL67X2TunerInit] Failed to acquire tuner bypass lock!\n");
        return -1;
    }
    const u8 r = R850_Init(port, m.r850Standard);
    std::printf("[%s]%d: R850_Init return ret:%d !!\r\n", __func__, __LINE__, r);
    Tuner_SetR850InitFlag(port, 1);
    return 0;
}

u8 AVL67X2_Check_LockStatus(u8 port, AVL67X2_ChipData *chip, u8 *locked)
{
    if (chip == nullptr || locked == nullptr || !ValidPort(port)) {
        return 0;
    }
    PortState &s = Port(port);
    *locked = 0;
    const char *reason = "timeout";
    u32 noSignal = 0;
    u32 mismatch = 0;
    u32 polls = 0;
    u8 rxMode = 255;
    u8 lock = 0;
    u8 signal = 0;
    while (polls < kLockPolls) {
        AVL67X2_IBSP_Delay(kLockPollMs);
        const u32 index = polls++;
        const u32 mode = s.workMode;
        if (mode == 0 || mode == 1) {
            u8 detected = 1;
            const u16 rc = AVL67X2_DVBTxSignalDetection(port, &detected, chip);
            signal = detected;
            if (index >= kNoSignalFrom) {
                noSignal = rc == 0 && detected == 0 ? noSignal + 1 : 0;
                if (noSignal > kNoSignalStop) {
                    reason = "nosignal";
                    break;
                }
            }
        }
        const u16 rc = AVL67X2_GetLockStatus(port, &lock, chip);
        if (rc != 0) {
            log_printf("INFO", "TUNER", "[%s:%d] [port:%d] Check_LockStatus I2C fail ret=%d\n\n", __func__, __LINE__,
                       port, rc);
            return 0;
        }
        if (lock == 1) {
            if (StandardMatch(port, chip)) {
                *locked = 1;
                return 1;
            }
            ++mismatch;
            noSignal = 0;
            AVL67X2_I2CRead8(port, chip->usI2CAddr, 0x4D0, &rxMode);
        }
    }
    if (mismatch != 0) {
        reason = "std_mismatch";
    }
    log_printf("INFO", "TUNER",
               "[%s:%d] [port:%d] Check_LockStatus fail reason=%s lock=%d nosig=%d rx_mode=%d cfg=%d std_mis=%d "
               "cnt=%d\n\n",
               __func__, __LINE__, port, reason, lock, signal, rxMode, static_cast<int>(s.configuredStandard.load()),
               mismatch, polls);
    return 0;
}

s32 AVL67X2TunerLockSignal(u8 port, const AVL67X2_LockRequest_st *request)
{
    if (!ValidPort(port) || request == nullptr) {
        PortError(__func__, __LINE__, port);
        return -1;
    }
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    if (chip == nullptr) {
        std::printf("[AVL67X2TunerLockSignal] Failed to get chip data!\n");
        return -1;
    }
    PortState &s = Port(port);
    s32 result = 0;
    {
        TunerStretch stretch(port, chip);
        if (!stretch.Held()) {
            std::printf("[AVL67X2TunerLockSignal] Failed to acquire tuner bypass lock!\n");
            return -1;
        }
        s.configuredStandard = StoredStandard(request->u8WorkMode);
        const ModeSetup m = Setup(request->u8WorkMode, request->u8Bandwidth, false);
        ApplySetup(port, m, chip);
        if (stretch.Opened() != 0) {
            return AVL67X2_LOCK_FAILED;
        }
        std::printf("[%s]%d: R850_Tuner = %d, R850_Standard = %s[%d], RF_KHz = %d \n", __func__, __LINE__, port,
                    AVL67X2_R850StandardName(m.r850Standard), m.r850Standard, request->u32FrequencyKHz);
        if (R850_SetPllData(port, {request->u32FrequencyKHz, m.r850Standard, 1, 1}) == 0) {
            return AVL67X2_LOCK_FAILED;
        }
        Sleep(kTuneSettleMs);
        R850_FEC_Lock_Set_Plusegain(port, 0);
        R850_UpdataLock(port, 0);
        R850_UpdataLastLock(port, 0);
        s.tunerTuned = 1;
        Sleep(kTuneSettleMs);
    }
    // The repeater is closed and the tuner semaphores given back from here on.
    const ModeSetup m = Setup(request->u8WorkMode, request->u8Bandwidth, false);
    const u16 switched = AVL67X2_SetMode(port, m.demodStandard, chip);
    if (switched != 0) {
        std::printf("[AVL67X2_FrontendSetWorkMode] Failed to set work mode! Error code: %d\n", switched);
        return switched;
    }
    std::printf("[%s]%d: Demod%d Set mode %s OK!\n", __func__, __LINE__, port, m.lockName);
    s.lockedFreqHz = request->u32FrequencyKHz * 1000;
    const u32 bw = DemodBandwidth(request->u8Bandwidth);
    u16 rc = 0;
    const char *failed = "";
    switch (m.workMode) {
    case 0:
        std::printf("[%s]%d: AVL67X2_DVBTAutoLock avl67X2DVBTxBandWidth = %d \n", __func__, __LINE__, bw);
        rc = AVL67X2_DVBTAutoLock(port, bw, 1, chip);
        failed = "[AVL67X2_DVBTAutoLock] Failed to lock the channel! Error code: %d\n";
        break;
    case 1:
        std::printf("[%s]%d: AVL67X2_DVBT2AutoLock avl67X2DVBTxBandWidth = %d pSearchParams->ucPLPNum = %d\n",
                    __func__, __LINE__, bw, request->u8PLPID);
        s.plpListRefresh = request->u8ScanFlag;
        rc = AVL67X2_DVBT2AutoLock(port, bw, 0, request->u8PLPID, chip);
        failed = "[AVL67X2_DVBT2AutoLock] Failed to lock the channel! Error code: %d\n";
        break;
    case 2:
    case 4:
        rc = AVL67X2_DVBCAutoLock(port, chip);
        failed = "[AVL67X2_DVBCAutoLock] Failed to lock the channel! Error code: %d\n";
        break;
    default:
        chip->isdbtBandwidth = request->u8Bandwidth == 2 ? 1 : 0;
        rc = AVL67X2_ISDBTAutoLock(port, chip);
        failed = "[AVL67X2_ISDBTAutoLock] Failed to lock the channel! Error code: %d\n";
        break;
    }
    if (rc != 0) {
        std::printf(failed, rc);
        s.trueLock = 0;
        return AVL67X2_LOCK_FAILED;
    }
    s.trueLock = 1;
    u8 locked = 0;
    AVL67X2_Check_LockStatus(port, chip, &locked);
    if (locked == 1) {
        R850_UpdataLock(port, 1);
        if (m.workMode == 1) {
            if (s.plpListRefresh == 1) {
                AVL67X2TunerGetDVBT2GetPLPList(port, chip);
            } else {
                s.plpCount = 0;
            }
        }
        result = 0;
    } else {
        std::printf("[%s]%d: Demod%d wait lock timeout\n", __func__, __LINE__, port);
        R850_UpdataLock(port, 0);
        result = 1;
    }
    return result;
}

u8 AVL67X2TunerGetLockStatus(u8 port)
{
    if (!ValidPort(port)) {
        PortError(__func__, __LINE__, port);
        return 0;
    }
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    PortState &s = Port(port);
    u8 locked = 0;
    for (u32 i = 0; i < kStatusReads; ++i) {
        if (AVL67X2_GetLockStatus(port, &locked, chip) == 0 && locked == 1) {
            break;
        }
        locked = 0;
        AVL67X2_IBSP_Delay(kStatusReadGapMs);
    }
    if (locked == 1 && !StandardMatch(port, chip)) {
        locked = 0;
    } else if (locked == 1 && s.configuredStandard <= 1 && s.trueLock == 0) {
        log_printf("DEBUG", "TUNER", "[%s:%d] [port:%d] FEC locked but not true locked, report unlock\n\n", __func__,
                   __LINE__, port);
        locked = 0;
    }
    R850_UpdataLock(port, locked);
    if (s.workMode == 1) {
        if (locked == 1 && s.plpListRefresh == 1) {
            AVL67X2TunerGetDVBT2GetPLPList(port, chip);
        } else if (s.plpListRefresh == 0) {
            s.plpCount = 0;
        }
    }
    return locked;
}

u8 AVL67X2_GetTrueLockChannelStatus(u8 port)
{
    return ValidPort(port) ? Port(port).trueLock.load() : 0;
}

void AVL67X2_ClearTrueLock(u8 port)
{
    if (!ValidPort(port)) {
        return;
    }
    Port(port).trueLock = 0;
    log_printf("INFO", "TUNER", "[%s:%d] [port:%d] Clear true lock, wait for relock\n\n", __func__, __LINE__, port);
}

s32 AVL67X2TunerGetSignalQuality(u8 port, u32 *quality)
{
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    if (chip == nullptr || quality == nullptr) {
        std::printf("[%s:%d] SQI ERR - Failed to get chip data.\n\r\n", __func__, __LINE__);
        return -1;
    }
    u16 sqi = 0;
    if (AVL67X2_GetSQI(port, &sqi, chip) != 0) {
        std::printf("[%s:%d] SQI ERR.\n\r\n", __func__, __LINE__);
        return -1;
    }
    *quality = sqi;
    return 0;
}

s32 AVL67X2TunerGetSignalStrength(u8 port, s32 *ssi)
{
    if (!ValidPort(port) || ssi == nullptr) {
        PortError(__func__, __LINE__, port);
        return -1;
    }
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    u16 v = 0;
    if (AVL67X2_GetSSI(port, &v, chip) != 0) {
        std::printf("[%s:%d] SSI ERR.\n\r\n", __func__, __LINE__);
        return -1;
    }
    *ssi = v;
    return 0;
}

s32 AVL67X2TunerGetSNR(u8 port, s32 *snrDb)
{
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    if (chip == nullptr) {
        std::printf("[%s:%d] SNR ERR - Failed to get chip data.\n\r\n", __func__, __LINE__);
        return -1;
    }
    if (snrDb == nullptr) {
        return -1;
    }
    s32 snr = 0;
    if (AVL67X2_GetSNR(port, &snr, chip) != 0) {
        std::printf("[%s:%d] SNR ERR.\n\r\n", __func__, __LINE__);
        return -1;
    }
    *snrDb = snr / 100;
    return 0;
}

s32 AVL67X2TunerGetPER(u8 port, float *per)
{
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    if (chip == nullptr || per == nullptr) {
        std::printf("[%s:%d] PER ERR - Failed to get chip data.\n\r\n", __func__, __LINE__);
        return -1;
    }
    u32 v = 0;
    if (AVL67X2_GetPER(port, &v, chip) != 0) {
        std::printf("[%s:%d] PER ERR.\n\r\n", __func__, __LINE__);
        return -1;
    }
    *per = static_cast<float>(v * 1e-9);
    return 0;
}

s32 AVL67X2TunerGetBER(u8 port, u32 *mantissa, u32 *exponent)
{
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    if (chip == nullptr) {
        std::printf("[%s:%d] BER ERR - Failed to get chip data.\n\r\n", __func__, __LINE__);
        return -1;
    }
    if (mantissa == nullptr || exponent == nullptr) {
        return -1;
    }
    u32 v = 0;
    if (AVL67X2_GetBER(port, &v, AVL67X2_BER_FINAL, chip) != 0) {
        std::printf("[%s:%d] BER ERR.\n\r\n", __func__, __LINE__);
        return -1;
    }
    SplitBER67X2(v, mantissa, exponent);
    return 0;
}

s32 AVL67X2TunerGetTunFeqOffset(u8) { return 0; }

u32 AVL67X2TunerGetLockFrequency(u8 port)
{
    if (!ValidPort(port)) {
        return 0;
    }
    return Port(port).lockedFreqHz / 1000 + static_cast<u32>(AVL67X2TunerGetTunFeqOffset(port));
}

s32 AVL67X2TunerGetFECCodeRate(u8 port, u8 *)
{
    return AVL67X2_GetChipData(port) != nullptr ? 0 : -1;
}

u8 AVL67X2TunerGetTunerMode(u8 port)
{
    return ValidPort(port) ? static_cast<u8>(Port(port).r850Standard.load()) : 0;
}

s32 AVL67X2TunerGetTunerRssi(u8 port, u32 frequencyKHz, u32 r850Standard, s32 *rssi)
{
    if (!ValidPort(port) || rssi == nullptr) {
        PortError(__func__, __LINE__, port);
        return -1;
    }
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    TunerStretch stretch(port, chip);
    if (!stretch.Held()) {
        std::printf("[AVL67X2TunerGetTunerRssi] Failed to acquire tuner bypass lock!\n");
        return -1;
    }
    if (Port(port).tunerTuned == 0) {
        return 0;
    }
    if (stretch.Opened() != 0) {
        return -1;
    }
    R850_GetTotalRssi(port, frequencyKHz, r850Standard, rssi);
    return 0;
}

s32 AVL67X2TunerGetTunerRFRssi(u8 port, u32 frequencyKHz, u8 r850Standard, s32 *level)
{
    if (!ValidPort(port) || level == nullptr) {
        PortError(__func__, __LINE__, port);
        return -1;
    }
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    TunerStretch stretch(port, chip);
    if (!stretch.Held()) {
        std::printf("[AVL67X2TunerGetTunerRFRssi] Failed to acquire tuner bypass lock!\n");
        return -1;
    }
    if (Port(port).tunerTuned == 0 || stretch.Opened() != 0) {
        return -1;
    }
    s32 rssi = 0;
    if (R850_GetTotalRssi(port, frequencyKHz, r850Standard, &rssi) == 0) {
        return -1;  // an unread detector is no level
    }
    *level = rssi;
    switch (r850Standard) {
    case 16:
    case 17:
    case 19:
    case 20: *level += 9; break;
    case 18:
    case 21: break;
    case 23: *level += 16; break;
    case 25: *level += 20; break;
    case 26: *level += 15; break;
    default: return -1;
    }
    return 0;
}

s32 AVL67X2TunerGetDVBT2GetPLPList(u8 port, AVL67X2_ChipData *chip)
{
    if (!ValidPort(port) || chip == nullptr) {
        PortError(__func__, __LINE__, port);
        return -1;
    }
    PortState &s = Port(port);
    return AVL67X2_DVBT2GetPLPList(port, s.plpIds.data(), &s.plpCount, chip);
}
