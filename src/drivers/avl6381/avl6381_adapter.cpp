// AVL6381 port adapter of the DVB-C and DTMB cards: demodulator boot, tuner
// detection and bring-up, tune and lock, and the status getters in the
// framework's units. Every repeater stretch runs inside the tuner semaphore
// and closes the repeater before the semaphore is released, on every path.
#include "drivers/avl6381/avl6381_ops.h"

#include "board/pins.h"
#include "core/log.h"
#include "drivers/avl6381/avl6381_boot.h"
#include "drivers/avl6381/avl6381_chip.h"
#include "drivers/avl6381/avl6381_measure.h"
#include "drivers/avl6381/avl6381_rx.h"
#include "drivers/frontend/fe_bus.h"
#include "drivers/mxl608/mxl608_ops.h"
#include "drivers/r850/r850_ops.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

constexpr u16 DemodI2CAddr[AVL6381_PORTS] = {21, 20, 21, 20};
constexpr u32 R850_STANDARD_DVBC = 23;
constexpr u32 R850_STANDARD_DTMB = 27;
constexpr s32 R850_TUNE_FAILED = 65535;
constexpr u32 R850_SETTLE_MS = 50;
constexpr u32 MXL608_SETTLE_MS = 15;
constexpr u32 LOCK_POLL_MS = 10;
constexpr u32 STATUS_READS = 3;
constexpr u32 STATUS_PAUSE_MS = 20;
constexpr u32 TUNER_BANDWIDTH_MHZ = 8;

struct WaitLimits {
    u32 polls;
    u32 noSignalFrom;
    u32 noSignalStreak;
};
constexpr WaitLimits WAIT_DVBC{300, 50, 40};
constexpr WaitLimits WAIT_DTMB{600, 100, 60};

struct AdapterState {
    std::mutex configLock;
    // Entry 0 for boards of hardware version above 0, entry 1 (DVB-C, 16 MHz) for version 0.
    std::array<AVL6381BoardConfig, 2> config{{
        {0, 0, 0, 0, 5000000, 5000000, 7560000, 6875000, 1, 1, 1},
        {1, 1, 0, 0, 5000000, 5000000, 7560000, 6875000, 1, 1, 1},
    }};
    std::array<std::atomic<u32>, AVL6381_PORTS> tunerFreqHz{};
    std::array<u32, AVL6381_PORTS> lastFreqKHz{};
    std::array<u32, AVL6381_PORTS> lastSymbolRate{};
    std::array<MxL608TunerRecord, AVL6381_PORTS> mxl{};
    AdapterState()
    {
        for (MxL608TunerRecord &r : mxl) {
            r = {MXL608_I2C_ADDRESS, 0, TUNER_BANDWIDTH_MHZ, 0, 0};
        }
    }
};

AdapterState &St()
{
    static AdapterState s;
    return s;
}

bool Valid(u8 port) { return port < AVL6381_PORTS; }

void PortError(const char *level, const char *func, int line, u8 port)
{
    log_printf(level, "TUNER", "[%s:%d] [%s]%d:  ePortIndex(%d), error\r\n\n", func, line, func, line, port);
}

// Tuner semaphore and repeater for one stretch of tuner traffic.
class TunerStretch {
public:
    explicit TunerStretch(u8 port) : port_(port)
    {
        Tuner_I2cLock();
        open_ = AVL6381_I2CBypassOn(port_) == 0;
    }
    ~TunerStretch()
    {
        AVL6381_I2CBypassOff(port_);
        Tuner_I2cUnLock();
    }
    TunerStretch(const TunerStretch &) = delete;
    TunerStretch &operator=(const TunerStretch &) = delete;
    bool Open() const { return open_; }

private:
    u8 port_;
    bool open_;
};

u8 ConfiguredMode(u8 port)
{
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    return c != nullptr ? c->configuredMode : 0;
}

}  // namespace

void AVL6381_SplitMantissaExponent(u32 value, u32 *mantissa, u32 *exponent)
{
    u32 n = 0;
    while (value > 9) {
        value /= 10;
        ++n;
    }
    *exponent = n > 9 ? 9 : 9 - n;
    *mantissa = value == 0 ? 1 : value;
}

void PrintVersion(u8 port)
{
    AVL6381Version v{};
    GetVersion_6381(&v, port);
}

s32 AVL6381TunerInit(u8 port, u8 mode)
{
    if (!Valid(port)) {
        return 2;
    }
    AdapterState &s = St();
    s.tunerFreqHz[port] = 0;
    AVL6381BoardConfig config{};
    {
        std::lock_guard hold(s.configLock);
        s.config[0].mode = mode;
        config = s.config[PIN_GetHWVerSion() != 0 ? 0 : 1];
    }
    const u16 rc = AVL6381_Initialize(DemodI2CAddr[port], &config, port);
    if (rc != 0) {
        log_printf("DEBUG", "TUNER", "[%s:%d] [AVL6381TunerInit] Failed to 1!\n\n", __func__, __LINE__);
        return rc;
    }
    log_printf("DEBUG", "TUNER", "[%s:%d] [AVL6381TunerInit] Booted OK mode %s!\n\n", __func__, __LINE__,
               mode == 1 ? "DVBC" : "DTMB");
    PrintVersion(port);
    TunerStretch stretch(port);
    MxL608TunerRecord &record = s.mxl[port];
    record.u8Standard = mode;
    if (R850_IIC_CHECK(port) == 1) {
        Tuner_SetR850InitFlag(port, 1);
        const u8 r = R850_Init(port, mode == 1 ? R850_STANDARD_DVBC : R850_STANDARD_DTMB);
        log_printf("DEBUG", "TUNER", "[%s:%d] [AVL6381TunerInit] R850_Init return ret:%d !!\r\n\n", __func__, __LINE__, r);
        std::printf("[%s:%d] R850_Init return ret:%d !!\r\n", __func__, __LINE__, r);
    } else {
        Tuner_SetR850InitFlag(port, 0);
        const u32 r = MxL608_Initialize(port, &record);
        log_printf("DEBUG", "TUNER", "[%s:%d] [AVL6381TunerInit] MxL608_Initialize return ret:%d !!\r\n\n", __func__,
                   __LINE__, r);
        std::printf("[%s:%d] MxL608_Initialize return ret:%u !!\r\n", __func__, __LINE__, r);
    }
    return 0;
}

u16 AVL6381_WaitDemodLock(u8 port)
{
    const WaitLimits &w = ConfiguredMode(port) == 1 ? WAIT_DVBC : WAIT_DTMB;
    u32 i = 0;
    u32 streak = 0;
    u8 locked = 0;
    const char *reason = "timeout";
    while (i < w.polls) {
        locked = 0;
        if (AVL6381_GetLockStatus(&locked, port) == 0 && locked == 1) {
            log_printf("INFO", "TUNER", "[%s:%d] [port:%d] WaitDemodLock OK, cnt=%d (~%dms)\n\n", __func__, __LINE__,
                       port, i, i * LOCK_POLL_MS);
            return 0;
        }
        if (i >= w.noSignalFrom) {
            u32 noSignal = 0;
            if (AVL6381_NoSignalDetection(&noSignal, port) == 0) {
                streak = noSignal == 1 ? streak + 1 : 0;
            }
            if (streak >= w.noSignalStreak) {
                reason = "nosignal";
                break;
            }
        }
        AVL6381_IBSP_Delay(LOCK_POLL_MS);
        ++i;
    }
    log_printf("INFO", "TUNER",
               "[%s:%d] [port:%d] WaitDemodLock fail reason=%s lock=%d nosig_streak=%d cnt=%d/~%d (~%dms)\n\n",
               __func__, __LINE__, port, reason, locked, streak, i, w.polls, i * LOCK_POLL_MS);
    return 2;
}

s32 AVL6381TunerLockSignal(u8 port, const AVL6381_LockRequest_st *request)
{
    if (!Valid(port) || request == nullptr) {
        PortError("ERROR", __func__, __LINE__, port);
        return -1;
    }
    AdapterState &s = St();
    if (request->u32FrequencyKHz != s.lastFreqKHz[port] || request->u32SymbolRate != s.lastSymbolRate[port]) {
        s.lastFreqKHz[port] = request->u32FrequencyKHz;
        s.lastSymbolRate[port] = request->u32SymbolRate;
    }
    {
        TunerStretch stretch(port);
        MxL608TunerRecord &record = s.mxl[port];
        s.tunerFreqHz[port] = request->u32FrequencyKHz * 1000;
        record.u32RfFrequencyHz = request->u32FrequencyKHz * 1000;
        record.u32Locked = 0;
        record.u32BandwidthMHz = TUNER_BANDWIDTH_MHZ;
        if (Tuner_GetR850InitFlag(port) != 0) {
            const u32 standard = record.u8Standard == 1 ? R850_STANDARD_DVBC : R850_STANDARD_DTMB;
            std::printf("[%s]%d: R850_Tuner = %d, R850_Standard = %s, RF_KHz = %u \n", __func__, __LINE__, port,
                        standard == R850_STANDARD_DTMB ? "DTMB" : "DVBC", request->u32FrequencyKHz);
            if (R850_SetPllData(port, {request->u32FrequencyKHz, standard, 1, 1}) == 0) {
                return R850_TUNE_FAILED;  // the stretch closes the repeater and frees the semaphore
            }
            AVL6381_IBSP_Delay(R850_SETTLE_MS);
            R850_FEC_Lock_Set_Plusegain(port, 0);
            R850_UpdataLock(port, 0);
            R850_UpdataLastLock(port, 0);
        } else {
            MxL608_Lock(port, &record);
            AVL6381_IBSP_Delay(MXL608_SETTLE_MS);
            MxL608_GetStatus(port, &record);
        }
    }
    if (ConfiguredMode(port) == 1) {
        DVBC_SetSymbolRate_6381(request->u32SymbolRate * 1000, port);
    }
    const u16 rc = AVL6381_AutoLock(port);
    if (rc != 0) {
        log_printf("INFO", "TUNER", "[%s:%d] [port:%d] AVL6381_AutoLock fail, ret=%d\n\n", __func__, __LINE__, port, rc);
        return rc;
    }
    const u16 result = AVL6381_WaitDemodLock(port);
    R850_UpdataLock(port, result == 0 ? 1 : 0);
    return result;
}

u8 AVL6381TunerGetLockStatus(u8 port)
{
    if (!Valid(port)) {
        return 0;
    }
    u8 locked = 0;
    for (u32 i = 0; i < STATUS_READS; ++i) {
        locked = 0;
        if (AVL6381_GetLockStatus(&locked, port) == 0 && locked == 1) {
            break;
        }
        AVL6381_IBSP_Delay(STATUS_PAUSE_MS);
    }
    R850_UpdataLock(port, locked);
    return locked == 1 ? 1 : 0;
}

s32 AVL6381TunerGetTunFeqOffset(u8 port)
{
    s32 offset = 0;
    if (!Valid(port) || GetCarrierFreqOffset_6381(&offset, port) != 0) {
        return 0;
    }
    return offset;
}

u32 AVL6381TunerGetLockFrequency(u8 port)
{
    if (!Valid(port)) {
        return 0;
    }
    return (St().tunerFreqHz[port].load() + static_cast<u32>(AVL6381TunerGetTunFeqOffset(port))) / 1000;
}

u16 AVL6381_GetDTMBSignalInfo(u8 port, u8 *codeRate)
{
    AVL6381DTMBSignalInfo info{};
    const u16 rc = DTMB_GetSignalInfo_6381(&info, port);
    if (rc != 0) {
        log_printf("DEBUG", "TUNER", "[%s:%d] Failed to DTMB signal info!\n\n", __func__, __LINE__);
        return rc;
    }
    *codeRate = static_cast<u8>(info.codeRate);
    return 0;
}

s32 AVL6381TunerGetFECCodeRate(u8 port, u8 *codeRate)
{
    if (!Valid(port) || codeRate == nullptr) {
        return -1;
    }
    return AVL6381_GetDTMBSignalInfo(port, codeRate) == 0 ? 0 : -1;
}

s32 AVL6381TunerGetPER(u8 port, float *per)
{
    u32 count = 0;
    if (!Valid(port) || per == nullptr || AVL6381_GetPER(&count, port) != 0) {
        log_printf("DEBUG", "TUNER", "[%s:%d] PER ERR.\n\n", __func__, __LINE__);
        return -1;
    }
    *per = static_cast<float>(static_cast<double>(count) * 1e-9);
    return 0;
}

s32 AVL6381TunerGetBER(u8 port, u32 *mantissa, u32 *exponent)
{
    u32 value = 0;
    if (!Valid(port) || mantissa == nullptr || exponent == nullptr || GetBER_6381(&value, 4, port) != 0) {
        log_printf("DEBUG", "TUNER", "[%s:%d] BER ERR.\n\n", __func__, __LINE__);
        return -1;
    }
    AVL6381_SplitMantissaExponent(value, mantissa, exponent);
    return 0;
}

s32 AVL6381TunerGetSignalQuality(u8 port, u32 *quality)
{
    u32 sqi = 0;
    if (!Valid(port) || quality == nullptr || AVL6381_GetSQI(&sqi, port) != 0) {
        log_printf("DEBUG", "TUNER", "[%s:%d] SQI ERR.\n\n", __func__, __LINE__);
        if (quality != nullptr) {
            *quality = 0;
        }
        return -1;
    }
    *quality = sqi;
    return 0;
}

s32 AVL6381TunerGetTunerRFRssi(u8 port, u32 frequencyKHz, u8 isDvbc, s32 *rssi)
{
    if (!Valid(port) || rssi == nullptr) {
        PortError("DEBUG", __func__, __LINE__, port);
        return -1;
    }
    if (Tuner_GetR850InitFlag(port) == 0) {
        return 0;
    }
    TunerStretch stretch(port);
    if (!stretch.Open()) {
        return -1;
    }
    // A level the tuner could not measure is a failed read, not a figure.
    return R850_AVL6381_GetTotalRssi(port, frequencyKHz, isDvbc != 0 ? R850_STANDARD_DVBC : R850_STANDARD_DTMB,
                                     rssi) == 1
               ? 0
               : -1;
}

u8 AVL6381TunerChipIsR850(u8 port)
{
    if (!Valid(port)) {
        PortError("DEBUG", __func__, __LINE__, port);
        return 0;
    }
    return Tuner_GetR850InitFlag(port) != 0 ? 1 : 0;
}

s32 AVL6381TunerGetTunerRssi(u8, u32, u32, s32 *) { return 0; }

s32 AVL6381TunerGetSignalStrength(u8 port, s32 *level)
{
    if (!Valid(port) || level == nullptr) {
        PortError("ERROR", __func__, __LINE__, port);
        return -1;
    }
    u32 ssi = 0;
    if (AVL6381_GetSSI(&ssi, port) != 0) {
        log_printf("DEBUG", "TUNER", "[%s:%d] SSI ERR.\n\n", __func__, __LINE__);
        return -1;
    }
    *level = static_cast<s32>(ssi);
    return 0;
}

u16 AVL6381TunerGetChipId(u8 port)
{
    u32 id = 0;
    const u16 rc = AVL6381_GetChipID(port, 20, &id);
    if (rc != 0) {
        log_printf("DEBUG", "TUNER", "[%s:%d] Failed to get demod chip ID!\n\n", __func__, __LINE__);
    } else if (id == 6) {
        log_printf("DEBUG", "TUNER", "[%s:%d] Availink AVL6381 Demod!\n\n", __func__, __LINE__);
    } else {
        log_printf("DEBUG", "TUNER", "[%s:%d] Not Availink AVL6381 Demod!\n\n", __func__, __LINE__);
    }
    return rc;
}
