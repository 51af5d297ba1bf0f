// AVL6882 port adapter of the DVB-T/T2, J.83B and ISDB-T cards: boot, the
// standard switch, tuner steps, lock waits and the status getters in the
// framework's units. Every MxL608 stretch runs inside the tuner semaphore
// with the repeater closed again on every path.
#include "drivers/avl6882/avl6882_ops.h"

#include "core/log.h"
#include "drivers/avl6381/avl6381_ops.h"
#include "drivers/avl6882/avl6882_api.h"
#include "drivers/avl6882/avl6882_chip.h"
#include "drivers/avl6882/avl6882_rx.h"
#include "drivers/frontend/fe_bus.h"
#include "drivers/mxl608/mxl608_ops.h"

#include <array>
#include <atomic>
#include <cstdio>

namespace {

constexpr u32 PORTS = AVL6882_PORTS;
constexpr u32 LOCK_POLL_MS = 15;
// 200 polls of 15 ms wait about 3 seconds before giving up; the short form's 10 polls wait about
// 150 ms. Time spent in the chip calls comes on top.
constexpr u32 LOCK_POLLS = 200;
constexpr u32 LOCK_POLLS_SHORT = 10;
constexpr u32 TUNER_SETTLE_MS = 15;
constexpr u32 LOG_EVERY = 100;
constexpr u32 STANDARD_DVBC = 0;
constexpr u32 STANDARD_DVBTX = 2;
constexpr u32 STANDARD_ISDBT = 3;
constexpr u32 CHIP_AVL6762 = 6762;

// The last request of a port, kept only to decide whether a tune is worth logging. A repeated
// request still goes to the tuner.
struct LastTune {
    u32 frequencyKHz;
    u16 bandwidthKHz;
};

// Holds what has to outlast a call: start modes, last requests and one tuner record per port. The
// records keep their bandwidth between tunes, which the DVB-C path relies on.
struct AdapterState {
    std::array<u32, PORTS> eStartupMode{1, 1, 1, 1};
    std::array<u32, PORTS> eStartupModeT{2, 2, 2, 2};
    std::array<LastTune, PORTS> gAVL6882LastTxTune{};
    std::array<u32, PORTS> gAVL6882LastCFreqKHz{};
    std::array<LastTune, PORTS> gAVL6882LastISDBTTune{};
    std::array<MxL608TunerRecord, PORTS> mxl{};
    AdapterState()
    {
        for (MxL608TunerRecord &r : mxl) {
            r = {MXL608_I2C_ADDRESS, 0, 8, 0, 0};
        }
    }
};

// Built on the first call, so nothing here depends on the order in which static objects of other
// sources are set up.
AdapterState &St()
{
    static AdapterState s;
    return s;
}

std::atomic<u32> gAVL6882SQILogCount{0};
std::atomic<u32> gAVL6882SSILogCount{0};

bool Valid(u8 port) { return port < PORTS; }

void PortError(const char *func, int line, u8 port)
{
    log_printf("ERROR", "TUNER", "[%s:%d] [%s]%d:  ePortIndex(%d), error\r\n\n", func, line, func, line, port);
}

// Counts one call of all ports together; true on every 100th.
bool CountForLog(std::atomic<u32> &counter)
{
    // fetch_add returns the value before the addition, so the 100th call sees 99, reports true and
    // starts the count again at 0.
    if (counter.fetch_add(1) + 1 >= LOG_EVERY) {
        counter = 0;
        return true;
    }
    return false;
}

}  // namespace

void AVL6882_ResetLogThrottles()
{
    gAVL6882SQILogCount = 0;
    gAVL6882SSILogCount = 0;
}

namespace {

// The tuner semaphore and the open repeater for one stretch.
class TunerStretch {
public:
    explicit TunerStretch(u8 port) : port_(port)
    {
        // The semaphore comes first and is given back last, so this port's repeater is told to
        // close before another stretch can begin.
        Tuner_I2cLock();
        AVL6882_I2CBypassOn(port_);
    }
    ~TunerStretch()
    {
        AVL6882_I2CBypassOff(port_);
        Tuner_I2cUnLock();
    }
    // A copy would close the repeater and release the semaphore a second time.
    TunerStretch(const TunerStretch &) = delete;
    TunerStretch &operator=(const TunerStretch &) = delete;

private:
    u8 port_;
};

u32 RunningStandard(u8 port, u16 *rc)
{
    u32 standard = 0;
    *rc = GetMode6882(&standard, port);
    return standard;
}

// Polls until lock, error or the limit, sleeping before each look. The return value is always 0,
// so callers must read *locked.
u32 LockWait(u8 port, u8 *locked, u32 limit)
{
    *locked = 0;
    if (!Valid(port)) {
        return 0;
    }
    // Error bits pile up from the mode read onward. A failed mode read therefore ends the wait
    // after its first poll, even if that poll saw a lock.
    u16 error = 0;
    const u32 standard = RunningStandard(port, &error);
    for (u32 i = 0; i < limit; ++i) {
        AVL6882_IBSP_Delay(LOCK_POLL_MS);
        // On DVB-T/T2 the chip can tell that no signal is there, which ends the wait early instead
        // of using up all polls.
        if (standard == STANDARD_DVBTX) {
            u8 present = 1;
            error |= AVL6882_DVBTxSignalDetection(&present, port);
            if (present == 0) {
                break;
            }
        }
        u8 lock = 0;
        error |= AVL6882_GetLockStatus(&lock, port);
        if (error != 0) {
            break;
        }
        if (lock == 1) {
            *locked = 1;
            break;
        }
    }
    return 0;
}

// The tuner of a port on a frequency (and bandwidth, 0 keeps it).
void TuneMxl(u8 port, u32 frequencyKHz, u16 bandwidthKHz, bool changed)
{
    // Works on the port's lasting record, so a field not set here keeps its value from the last
    // tune.
    MxL608TunerRecord &r = St().mxl[port];
    {
        TunerStretch stretch(port);
        r.u32RfFrequencyHz = frequencyKHz * 1000;
        r.u32Locked = 0;
        if (bandwidthKHz != 0) {
            // Whole megahertz by integer division: 8000 gives 8, and a fraction is dropped.
            r.u32BandwidthMHz = bandwidthKHz / 1000;
        }
        // The status is read only after the settle time and serves just the log lines. A tuner
        // without lock is not reported to callers, who go on to the demodulator lock and learn the
        // outcome there.
        MxL608_Lock(port, &r);
        AVL6882_IBSP_Delay(TUNER_SETTLE_MS);
        MxL608_GetStatus(port, &r);
        if (changed) {
            log_printf("DEBUG", "TUNER",
                       "[%s:%d] [AVL6882TunerLockSignal]: MxL608_Initialize Status:%d ePortIndex:%d\r\n\n", __func__,
                       __LINE__, static_cast<int>(r.u32Locked), port);
            if (r.u32Locked != 0) {
                log_printf("DEBUG", "TUNER", "[%s:%d] [port:%d]Mxl608 Tuner locked :%d  khz\n\n", __func__, __LINE__,
                           port, static_cast<int>(frequencyKHz));
            } else {
                log_printf("DEBUG", "TUNER", "[%s:%d] [port:%d]Mxl608 tuner Lock fail:%d  khz.\n\n", __func__,
                           __LINE__, port, static_cast<int>(frequencyKHz));
            }
        }
    }
}

// Remembers the new pair when it differs in frequency or bandwidth. The stored pair starts as
// zeros, so the first real request of a port counts as a change.
bool Changed(LastTune &last, u32 frequencyKHz, u16 bandwidthKHz)
{
    if (last.frequencyKHz == frequencyKHz && last.bandwidthKHz == bandwidthKHz) {
        return false;
    }
    last = {frequencyKHz, bandwidthKHz};
    return true;
}

}  // namespace

// Sets the start mode of all ports, read by the next AVL6882TunerInit. The separate mode for the
// AVL6762 stays as it is.
u32 SetAvlStartMode6882(u32 standard)
{
    St().eStartupMode.fill(standard);
    return standard;
}

// Gives the demodulator's bandwidth index. Only the low 16 bits are looked at, and an unlisted
// width prints a message and falls back to 4, the index of 8 MHz.
u8 Convert2_6882Band(u32 bandwidthKHz)
{
    switch (static_cast<u16>(bandwidthKHz)) {
    case 1700: return 0;
    case 5000: return 1;
    case 6000: return 2;
    case 7000: return 3;
    case 8000: return 4;
    default:
        std::printf("[Convert2_6882Band] BandWidth_Khz is Err\n");
        return 4;
    }
}

// Boots the demodulator before the tuner, since the tuner is reached through the demodulator's
// repeater. Failed chip or family reads are only printed; a failed boot ends the call with its
// error bits.
s32 AVL6882TunerInit(u8 port, u8 tunerMode)
{
    if (!Valid(port)) {
        return 2;
    }
    u32 id = 0;
    if (AVL6882_GetChipID(port, &id) != 0) {
        std::printf("[GetChipId] get chip id Fail.\n");
        id = 0;
    } else {
        switch (id) {
        case 11: id = 6882; break;
        case 15: id = 6862; break;
        case 13: id = 6812; break;
        case 14: id = CHIP_AVL6762; break;
        default: break;
        }
        std::printf("[GetChipId] chip id:AVL%d\n", static_cast<int>(id));
    }
    u32 family = 0;
    if (GetFamilyID6882(port, &family) != 0) {
        std::printf("[GetFamilyId] get Family ID Fail.\n");
    } else {
        std::printf("[GetFamilyId] Family ID:0x%x\n", family & 0xFFFF);
    }
    // The printed model number is also the key here: raw ID 14 became 6762 above and picks its own
    // start mode. After a failed ID read, id is 0 and the general mode applies.
    const u32 startup = id == CHIP_AVL6762 ? St().eStartupModeT[port] : St().eStartupMode[port];
    const u16 rc = AVL6882_Initialize(startup, port);
    if (rc != 0) {
        std::printf("[AVL_Init] AVL_Initialize Failed!\n");
        return rc;
    }
    std::printf("[AVL_Init] AVL_Initialize Booted!\n");
    {
        TunerStretch stretch(port);
        // Must be set before the tuner is initialised, because the record is what that call
        // receives. Its result is logged only, so a return of 0 speaks for the demodulator boot.
        St().mxl[port].u8Standard = tunerMode;
        const u32 r = MxL608_Initialize(port, &St().mxl[port]);
        log_printf("DEBUG", "TUNER", "[%s:%d] [AVL6882TunerInit] MxL608_Initialize return ret:%d !!\r\n\n", __func__,
                   __LINE__, static_cast<int>(r));
    }
    std::printf("[AVL_Init] ok\n");
    return 0;
}

u32 AVL_SetWorkMode(u8 port, u8 standard)
{
    const u16 rc = AVL6882_SetMode(standard, port);
    if (rc != 0) {
        std::printf("Failed to set work mode!\n");
    }
    return rc;
}

// Returns 0 in every case, also for a null pointer, so the answer is in *lock alone.
u32 AVL_Check_LockStatus(u8 port, u8 *lock)
{
    if (lock == nullptr) {
        return 0;
    }
    return LockWait(port, lock, LOCK_POLLS);
}

u32 AVL_Check_LockStatus_LessTimeout(u8 port, u8 *lock)
{
    if (lock == nullptr) {
        return 0;
    }
    return LockWait(port, lock, LOCK_POLLS_SHORT);
}

// A return of 0 means the request was passed to the tuner, not that the tuner locked.
u32 DVB_Tx_tuner_Lock(u8 port, const TxTuneRequest *request)
{
    if (!Valid(port) || request == nullptr) {
        return 2;
    }
    const bool changed = Changed(St().gAVL6882LastTxTune[port], request->frequencyKHz, request->bandwidthKHz);
    TuneMxl(port, request->frequencyKHz, request->bandwidthKHz, changed);
    return 0;
}

u32 DVB_C_tuner_Lock(u8 port, u32 frequencyKHz, u32)
{
    if (!Valid(port)) {
        PortError(__func__, __LINE__, port);
        return 2;
    }
    u32 &last = St().gAVL6882LastCFreqKHz[port];
    const bool changed = last != frequencyKHz;
    last = frequencyKHz;
    // Bandwidth 0 leaves the record's width alone, so DVB-C runs with the one set by the last tune
    // that gave a width.
    TuneMxl(port, frequencyKHz, 0, changed);
    return 0;
}

u32 AVL_LockChannel_DVBC(u8 port, u32 frequencyKHz, u32 symbolRateKSps)
{
    if (!Valid(port)) {
        return 2;
    }
    u16 rc = 0;
    // The chip must already run DVB-C, which AVL_SetWorkMode arranges. Otherwise the call returns
    // 2 before the tuner is moved.
    if (RunningStandard(port, &rc) != STANDARD_DVBC) {
        std::printf("[AVL_LockChannel_C] demod mode is not DVB-C,Err.\n");
        return 2;
    }
    DVB_C_tuner_Lock(port, frequencyKHz, symbolRateKSps);
    const u16 result = AVL_Demod_DVBCAutoLock(port);
    if (result != 0) {
        std::printf("[AVL_LockChannel_C] Failed to lock the channel!\n");
    }
    return result;
}

u32 AVL_LockChannel_ISDBT(u8 port, u32 frequencyKHz, u32 bandwidthKHz)
{
    if (!Valid(port)) {
        PortError(__func__, __LINE__, port);
        return 2;
    }
    u16 rc = 0;
    if (RunningStandard(port, &rc) != STANDARD_ISDBT) {
        std::printf("[AVL_LockChannel_ISDBT] demod mode is not ISDBT,Err.\n");
        return 2;
    }
    std::printf("[AVL_LockChannel_ISDBT] Freq:%d Mhz,sym:%d Khz\n", static_cast<int>(frequencyKHz / 1000),
                static_cast<int>(bandwidthKHz));
    const u16 bandwidth = static_cast<u16>(bandwidthKHz);
    const bool changed = Changed(St().gAVL6882LastISDBTTune[port], frequencyKHz, bandwidth);
    TuneMxl(port, frequencyKHz, bandwidth, changed);
    // The demodulator knows two widths here: index 1 for 8000 kHz, index 0 for all else. It is set
    // before the auto-lock so that the search runs with it.
    ISDBT_SetBandWidth_Demod(bandwidthKHz == 8000 ? 1 : 0, port);
    const u16 result = AVL_Demod_ISDBTAutoLock(port);
    if (result != 0) {
        std::printf("[AVL_LockChannel_ISDBT] Failed to lock the channel!\n");
    }
    return result;
}

// Replaces only the low 16 bits of *quality, so the caller should start from 0. With 0x00050000 in
// it and a quality of 80, the result is 0x00050050. On failure it is left untouched.
s32 AVL6882TunerGetSignalQuality(u8 port, u32 *quality)
{
    u32 sqi = 0;
    if (!Valid(port) || quality == nullptr || AVL6882_GetSQI(&sqi, port) != 0) {
        log_printf("DEBUG", "TUNER", "[%s:%d] SQI ERR.\n\n", __func__, __LINE__);
        return -1;
    }
    *quality = (*quality & 0xFFFF0000u) | (sqi & 0xFFFF);
    if (CountForLog(gAVL6882SQILogCount)) {
        log_printf("DEBUG", "TUNER", "[%s:%d] SQI is %d\n\n", __func__, __LINE__, static_cast<int>(*quality));
    }
    return 0;
}

// The chip's integer counts in steps of 1e-9, so 1000000 becomes 0.001.
s32 AVL6882TunerGetPER(u8 port, float *per)
{
    u32 value = 0;
    if (!Valid(port) || per == nullptr || AVL6882_GetPER(&value, port) != 0) {
        log_printf("DEBUG", "TUNER", "[%s:%d] PER ERR.\n\n", __func__, __LINE__);
        return -1;
    }
    *per = static_cast<float>(value * 1e-9);
    return 0;
}

void SplitBER6882(u32 value, u32 *mantissa, u32 *exponent)
{
    AVL6381_SplitMantissaExponent(value, mantissa, exponent);
}

// Splits the raw rate into mantissa and exponent; both stay unwritten when the read fails.
s32 AVL6882TunerGetBER(u8 port, u32 *mantissa, u32 *exponent)
{
    u32 value = 0;
    if (!Valid(port) || mantissa == nullptr || exponent == nullptr || GetBER6882(&value, 4, port) != 0) {
        log_printf("DEBUG", "TUNER", "[%s:%d] BER ERR.\n\n", __func__, __LINE__);
        return -1;
    }
    SplitBER6882(value, mantissa, exponent);
    return 0;
}

// Prints the strength and returns error bits, not the strength itself. DVB-T/T2 computes it from
// the tuner's RF level, the other standards from the demodulator's gain reading.
u32 get_SSI_info(u8 port)
{
    if (!Valid(port)) {
        return 2;
    }
    u16 rc = 0;
    const u32 standard = RunningStandard(port, &rc);
    u32 ssi = 0;
    if (standard == STANDARD_DVBTX) {
        s32 level = 0;
        {
            // Like every tuner stretch, inside the tuner semaphore.
            TunerStretch stretch(port);
            MxL608_GetRFStrength(port, 0, &level);
        }
        u8 index = 0;
        // The stretch above has ended by now, so the repeater is closed again before the
        // demodulator computes the index.
        rc |= AVL6882_DVBTxGetNorDigSSI(&index, level, port);
        ssi = index;
    } else if (standard <= 3) {
        u32 agc = 0;
        rc |= AVL6882_GetSSI(&agc, port);
        // Scales 0 to 65535 onto 0 to 100 in whole steps: 32768 gives 50.
        ssi = agc * 100 / 65535;
    } else {
        return 2;
    }
    std::printf("[Demod:%d]SSI is %d\n", port, static_cast<int>(ssi));
    return rc;
}

u32 get_SQI_info(u8 port)
{
    u32 sqi = 0;
    const u16 rc = AVL6882_GetSQI(&sqi, port);
    std::printf("[Demod:%d]SQI is %d\n", port, static_cast<int>(sqi));
    return rc;
}

u32 get_SNR_info(u8 port)
{
    u32 snr = 0;
    const u16 rc = AVL6882_GetSNR(&snr, port);
    // The chip reports hundredths, so 2350 prints as 23.5.
    std::printf("[Demod:%d]SNR is %f\n", port, static_cast<double>(snr) / 100.0);
    return rc;
}

u32 get_PER_info(u8 port)
{
    u32 per = 0;
    const u16 rc = AVL6882_GetPER(&per, port);
    std::printf("[Demod:%d]PER is %f\n", port, per * 1e-9);
    return rc;
}

u32 AVL6882Tuner_GetMode_SignalStrength(u32 standard, u16 agc, s16 *level)
{
    // Approximate: only the end points of each table are known, the points
    // between them lie on the straight line.
    struct Ends {
        u16 lowAgc;
        s16 lowDbm;
        u16 highAgc;
        s16 highDbm;
        s16 below;
        s16 above;
        bool weakLog;
    };
    static constexpr Ends kDvbc{29794, -75, 45594, 1, -76, 2, true};
    static constexpr Ends kDvbtx{29588, -74, 46320, 6, -76, 6, true};
    static constexpr Ends kIsdbt{30185, -71, 45004, 0, -71, 0, false};
    // Only standards 0, 2 and 3 have a table; another value returns 2 and leaves *level alone.
    const Ends *e = standard == 0 ? &kDvbc : standard == 2 ? &kDvbtx : standard == 3 ? &kIsdbt : nullptr;
    if (e == nullptr || level == nullptr) {
        return 2;
    }
    s32 dbm = 0;
    if (agc < e->lowAgc) {
        dbm = e->below;
        if (e->weakLog) {
            log_printf("DEBUG", "TUNER", "[%s:%d] RFSignalLevel is too weak !\n\n", __func__, __LINE__);
        }
    } else if (agc > e->highAgc) {
        dbm = e->above;
    } else {
        // Multiplies before dividing to keep precision. For DVB-C, a gain of 37694 lies 7900 above
        // the low end: 7900 * 76 / 15800 = 38, and -75 + 38 gives -37 dBm. The end points count as
        // inside the line.
        dbm = e->lowDbm + (static_cast<s32>(agc) - e->lowAgc) * (e->highDbm - e->lowDbm) / (e->highAgc - e->lowAgc);
    }
    *level = static_cast<s16>(dbm);
    log_printf("DEBUG", "TUNER", "[%s:%d] pnuiRFSignalDVBTx = %d\n", __func__, __LINE__, static_cast<int>(dbm));
    return 0;
}

s32 AVL6882TunerGetSignalStrength(u8 port, u32 standard, s32 *level)
{
    // Counted before any check, so failed calls also move the log interval on.
    const bool logNow = CountForLog(gAVL6882SSILogCount);
    u32 agc = 0;
    if (level == nullptr || AVL6882_GetSSI(&agc, port) != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] SSI ERR.\n\n", __func__, __LINE__);
        return -1;
    }
    log_printf("DEBUG", "TUNER", "[%s:%d] signal_strength[%d]: %d\n\n", __func__, __LINE__, port, static_cast<int>(agc));
    s16 dbm = 0;
    // The table follows the standard the caller names, not the mode the chip runs, so the two must
    // agree for a meaningful level.
    if (AVL6882Tuner_GetMode_SignalStrength(standard, static_cast<u16>(agc), &dbm) != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] CurrentMode =%d ,no support ,get SSI gERR.\n\n", __func__, __LINE__,
                   static_cast<int>(standard));
        return -1;
    }
    *level = dbm;
    if (logNow) {
        log_printf("DEBUG", "TUNER", "[%s:%d] RF Level is %d\n\n", __func__, __LINE__, static_cast<int>(*level));
    }
    return 0;
}
