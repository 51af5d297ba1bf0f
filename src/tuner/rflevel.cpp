// RF level, compensation, spike filter, attenuator regulator and the port
// numbering shown to users.
#include "tuner/rflevel.h"

#include "board/cardtype.h"
#include "board/pins.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "drivers/avl6381/avl6381_ops.h"
#include "drivers/avl67x2/avl67x2_ops.h"
#include "drivers/avl6882/avl6882_ops.h"
#include "drivers/mxl608/mxl608_ops.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <span>

namespace {

constexpr s32 DBUV_OFFSET = 108;
constexpr s32 MANUAL_LEVEL_ZERO_ATTEN = 15;  // manual level = 15 - attenuation
// Three readings are the fewest whose median drops a single outlier.
constexpr u32 HISTORY_LEN = 3;

// Until the drivers land, every chip read fails.
u32 NoLockParam(u8, u32 *) { return 1; }

u32 Avl6381BypassOn(u8 port) { return AVL6381_I2CBypassOn(port); }
u32 Avl6381BypassOff(u8 port) { return AVL6381_I2CBypassOff(port); }
u32 Avl6882BypassOn(u8 port) { return AVL6882_I2CBypassOn(port); }
u32 Avl6882BypassOff(u8 port) { return AVL6882_I2CBypassOff(port); }

// The AVL67X2, AVL6381 and MxL608 drivers are built; the other chips' reads fail.
constexpr TunerRfChipOps_st DEFAULT_OPS = {
    AVL67X2TunerGetTunerRFRssi, AVL67X2TunerGetLockFrequency, AVL67X2TunerGetTunerMode,
    AVL6381TunerGetTunerRFRssi, AVL6381TunerGetLockFrequency,
    Avl6882BypassOn,
    Avl6882BypassOff,
    Avl6381BypassOn, Avl6381BypassOff, MxLWare608_API_ReqTunerRxPower, NoLockParam,
};

// Filter memory of one port: a ring of accepted readings, the last accepted one, and an outlier
// that waits for a second reading to confirm it. bValid stays 0 until a first reading has been
// accepted, and no spike test is made before that.
struct FilterPort_st {
    u8 bValid = 0;
    s32 s32LastLevel = 0;
    u8 bPending = 0;
    s32 s32PendingLevel = 0;
    std::array<s32, HISTORY_LEN> as32History{};
    u8 u8HistoryIndex = 0;
    u8 u8HistoryCount = 0;
};

// opsLock covers the chip table alone, and attenLock the attenuator together with the change
// between manual and automatic.
struct RfLevelState_st {
    std::mutex opsLock;
    TunerRfChipOps_st ops = DEFAULT_OPS;
    std::array<u8, 4> s_u8MxL608Addr{{RFLEVEL_MXL608_ADDRESS, RFLEVEL_MXL608_ADDRESS, RFLEVEL_MXL608_ADDRESS,
                                      RFLEVEL_MXL608_ADDRESS}};
    std::atomic<u8> s_u8LevelControlFlag{0};
    // Regulator decisions and manual settings are applied one at a time.
    std::mutex attenLock;
    // Touched by the regulator thread only.
    std::array<FilterPort_st, RFLEVEL_PORTS> filter{};
    // Last correction found for each port. A failed lookup writes nothing, so the regulator goes
    // on with the previous value.
    std::array<s32, RFLEVEL_PORTS> compensation{};
    // Direction of the present run of errors: 1 too strong, -1 too weak, 0 no run. u8ConfirmCount
    // is the length of that run.
    s8 s8LastSign = 0;
    u8 u8ConfirmCount = 0;
    // Port the next manual cycle reports on.
    u32 manualPort = 0;
};

RfLevelState_st &St()
{
    static RfLevelState_st s_state;
    return s_state;
}

// Returns a copy, so the chip calls run without opsLock and one reading uses one table throughout,
// even if the table is exchanged meanwhile.
TunerRfChipOps_st Ops()
{
    RfLevelState_st &s = St();
    std::lock_guard hold(s.opsLock);
    return s.ops;
}

u8 MxlAddress(u8 port)
{
    // Ports beyond the four entries use the common address.
    return port < St().s_u8MxL608Addr.size() ? St().s_u8MxL608Addr[port] : RFLEVEL_MXL608_ADDRESS;
}

// MxL608 input power through a demodulator repeater, under the semaphore.
u32 ReadMxl608(u8 port, bool avl6381, const TunerRfChipOps_st &ops, s32 *level)
{
    s16 power = 0;
    // The repeater has to be opened, used and closed in one hold; otherwise another bus user could
    // come in while it is open.
    Tuner_I2cLock();
    const u32 on = avl6381 ? ops.AVL6381_I2CBypassOn(port) : ops.AVL6882_I2CBypassOn(port);
    const u32 rc = on == 0 ? ops.MxLWare608_API_ReqTunerRxPower(port, MxlAddress(port), &power) : 1;
    // Closed whenever it was opened, also after a failed power read. If opening failed there is
    // nothing to close.
    if (on == 0) {
        if (avl6381) {
            ops.AVL6381_I2CBypassOff(port);
        } else {
            ops.AVL6882_I2CBypassOff(port);
        }
    }
    Tuner_I2cUnLock();
    if (rc != 0) {
        return RFLEVEL_READ_FAILED;
    }
    *level = power / 100;  // 0.01 dBm, truncated towards zero
    return RFLEVEL_OK;
}

// Card types whose level this code can read. The regulator and the compensation leave the others
// alone.
bool HasLevelSource(u32 type)
{
    switch (type) {
    case TUNER_TYPE_DVBC:
    case TUNER_TYPE_DTMB:
    case TUNER_TYPE_DVBTX:
    case TUNER_TYPE_ANNEXB:
    case TUNER_TYPE_ISDBT:
        return true;
    default:
        return false;
    }
}

struct Band_st {
    u32 low;   // the band holds low < f (f >= low for the first band)
    u32 high;  // and f <= high
    s32 db;
};

// Takes the first band that fits. A shared edge belongs to the lower band: for Annex B, 50000
// gives -14 and 50001 gives -15. The lowest edge, 47000, is included, and anything outside the
// table gets the fallback.
s32 Lookup(std::span<const Band_st> bands, u32 f, s32 otherwise)
{
    for (size_t i = 0; i < bands.size(); ++i) {
        const bool above = i == 0 ? f >= bands[i].low : f > bands[i].low;
        if (above && f <= bands[i].high) {
            return bands[i].db;
        }
    }
    return otherwise;
}

// Bands must stay in rising order with touching edges, since a gap would silently fall back to the
// default correction.
constexpr Band_st ANNEXB_BANDS[] = {
    {47000, 50000, -14},   {50000, 60000, -15},   {60000, 80000, -16},   {80000, 200000, -18},
    {200000, 360000, -16}, {360000, 500000, -14}, {500000, 750000, -12}, {750000, 800000, -10},
    {800000, 862000, -6},
};

constexpr Band_st ISDBT_BANDS[] = {
    {47000, 50000, -15},   {50000, 60000, -16},   {60000, 80000, -17},   {80000, 200000, -18},
    {200000, 360000, -16}, {360000, 500000, -14}, {500000, 750000, -12}, {750000, 830000, -10},
    {830000, 862000, -8},
};

// Clamping first lets callers pass the plain result of a subtraction, even a negative one.
void ApplyAttenuation(s32 value)
{
    PIN_SetAttenuator(std::clamp<s32>(value, 0, static_cast<s32>(ATTENUATOR_MAX_DB)));
}

// Capped at the size of the per-port arrays, which are indexed with it.
u32 PortCount()
{
    return std::min<u32>(FPGA_GetPortNumber(), RFLEVEL_PORTS);
}

// A level when one was actually read; card types without a level source give
// none, so the regulator never acts on a value nobody measured.
bool ReadLevel(u8 port, s32 *level)
{
    // Has to be asked here: Tuner_GetSignalStrength answers OK for such cards without writing a
    // level.
    if (!HasLevelSource(Tuner_GetTunerType())) {
        return false;
    }
    return Tuner_GetSignalStrength(port, level) == RFLEVEL_OK;
}

// In manual mode the attenuator is left alone; one port per call is read and logged, going round
// all ports.
void ManualSecond(RfLevelState_st &s)
{
    // Clears the run of errors, so that automatic mode later starts with a full confirmation.
    s.u8ConfirmCount = 0;
    s.s8LastSign = 0;
    const u32 ports = PortCount();
    if (ports == 0) {
        return;
    }
    // The port count is asked anew each time and may be smaller than it was at the last call.
    if (s.manualPort >= ports) {
        s.manualPort = 0;
    }
    const u8 port = static_cast<u8>(s.manualPort);
    const u32 atten = GetAttenuatorLevel();
    s32 level = 0;
    ReadLevel(port, &level);
    Tuner_GetLevelCompensation(port, &s.compensation[port]);
    LOG_AT("DEBUG", "TUNER", "MANUAL==>OutputRFleve[%d]: %d dBm, Attenuation :%d\n", static_cast<int>(port),
           static_cast<int>(level + s.compensation[port]), static_cast<int>(atten));
    s.manualPort = (s.manualPort + 1) % ports;
}

// One regulator step for the strongest port. Too strong a signal gives a positive error, and that
// many dB are added to the attenuation: 4 dB above the target at 10 dB asks for 14. This happens
// only outside the deadband and after enough errors in the same direction.
void Regulate(RfLevelState_st &s, u8 port, s32 best)
{
    const s32 error = best - RFLEVEL_TARGET_DBM;
    const int p = static_cast<int>(port);
    const int dbuv = static_cast<int>(best + DBUV_OFFSET);
    // The mode check, the read of the present attenuation and the write belong together; otherwise
    // a manual setting made in between would be overwritten.
    std::lock_guard hold(s.attenLock);
    if (s.s_u8LevelControlFlag.load() != 0) {
        return;  // switched to manual meanwhile
    }
    const u32 atten = GetAttenuatorLevel();
    if (std::abs(error) <= RFLEVEL_DEADBAND_DB) {
        s.u8ConfirmCount = 0;
        s.s8LastSign = 0;
        LOG_AT("DEBUG", "TUNER", "AUTO==>Ch[%d] Effective:%d dBm(%d dBuV), in deadband, Atten:%u\r\n\n", p,
               static_cast<int>(best), dbuv, atten);
        return;
    }
    const s8 sign = error > 0 ? 1 : -1;
    // The run belongs to the direction, not to a port: it goes on when another port becomes the
    // strongest, provided the sign stays the same.
    if (sign == s.s8LastSign) {
        // Stops at 255, because a wrap to 0 would lose the confirmation.
        if (s.u8ConfirmCount < 255) {
            ++s.u8ConfirmCount;
        }
    } else {
        s.s8LastSign = sign;
        s.u8ConfirmCount = 1;
    }
    if (s.u8ConfirmCount < RFLEVEL_CONFIRM_COUNT) {
        LOG_AT("DEBUG", "TUNER", "AUTO==>Ch[%d] Effective:%d dBm(%d dBuV), Error:%d, confirm %u/%u, Atten:%u\r\n\n",
               p, static_cast<int>(best), dbuv, static_cast<int>(error), static_cast<unsigned>(s.u8ConfirmCount),
               RFLEVEL_CONFIRM_COUNT, atten);
        return;
    }
    const u32 next = static_cast<u32>(
        std::clamp<s32>(static_cast<s32>(atten) + error, 0, static_cast<s32>(ATTENUATOR_MAX_DB)));
    // At either end of the range the clamp can return the present value, and then nothing is
    // written.
    if (next != atten) {
        PIN_SetAttenuator(static_cast<s32>(next));
    }
    // The run is used up even if nothing changed, so the next step needs its own confirmation at
    // the new level.
    s.u8ConfirmCount = 0;
    s.s8LastSign = 0;
    LOG_AT("DEBUG", "TUNER",
           "AUTO==>Ch[%d] Effective:%d dBm(%d dBuV), Target:%d dBm, Error:%d, Atten:%u->%u (confirmed)\r\n\n", p,
           static_cast<int>(best), dbuv, static_cast<int>(RFLEVEL_TARGET_DBM), static_cast<int>(error), atten, next);
}

// One attenuator serves all ports, so the strongest filtered level decides. Each port's reading is
// compensated for its frequency and then filtered before it is compared.
void AutomaticSecond(RfLevelState_st &s)
{
    const u32 ports = PortCount();
    bool kept = false;
    s32 best = 0;
    u8 bestPort = 0;
    for (u32 i = 0; i < ports; ++i) {
        const u8 port = static_cast<u8>(i);
        const int p = static_cast<int>(i);
        s32 raw = 0;
        if (!ReadLevel(port, &raw)) {
            LOG_AT("DEBUG", "TUNER", "AUTO raw Ch[%d] GetSignalStrength fail\r\n\n", p);
            // A failed read does not touch the port's filter, so its history continues with the
            // next good reading.
            continue;
        }
        Tuner_GetLevelCompensation(port, &s.compensation[port]);
        const s32 gain = s.compensation[port];
        const s32 compensated = raw + gain;
        s32 filtered = 0;
        if (Tuner_FilterPortRfLevel(port, compensated, &filtered) == 1) {
            LOG_AT("DEBUG", "TUNER",
                   "AUTO raw Ch[%d] rssi:%d dBm(%d dBuV), gain:%d, compensated:%d dBm, filtered:%d dBm(%d dBuV)\r\n\n",
                   p, static_cast<int>(raw), static_cast<int>(raw + DBUV_OFFSET), static_cast<int>(gain),
                   static_cast<int>(compensated), static_cast<int>(filtered),
                   static_cast<int>(filtered + DBUV_OFFSET));
            // The kept flag is needed because best starts at 0, which would beat the negative
            // levels of real signals. On a tie the lower port stays.
            if (!kept || filtered > best) {
                kept = true;
                best = filtered;
                bestPort = port;
            }
        } else {
            LOG_AT("DEBUG", "TUNER", "AUTO raw Ch[%d] rssi:%d dBm, gain:%d, compensated:%d dBm, filtered:N/A\r\n\n",
                   p, static_cast<int>(raw), static_cast<int>(gain), static_cast<int>(compensated));
        }
    }
    // With no level at all the attenuation stays as it is and the run of errors starts over.
    if (!kept) {
        s.u8ConfirmCount = 0;
        s.s8LastSign = 0;
        return;
    }
    Regulate(s, bestPort, best);
}

}  // namespace

// ---- Level and compensation ----

u32 Tuner_GetSignalStrength(u8 port, s32 *level)
{
    if (port >= FPGA_GetPortNumber()) {
        return RFLEVEL_BAD_PORT;
    }
    const u32 type = Tuner_GetTunerType();
    // OK here only means that no error occurred: level is not written, so a caller must know
    // whether the card has a level source.
    if (!HasLevelSource(type)) {
        return RFLEVEL_OK;
    }
    if (level == nullptr) {
        return RFLEVEL_READ_FAILED;
    }
    const TunerRfChipOps_st ops = Ops();
    // The flag tells which tuner the port has. With it the demodulator driver gives the level
    // itself; without it the MxL608 is read through the demodulator's repeater.
    const bool r850 = Tuner_GetR850InitFlag(port) != 0;
    if (type == TUNER_TYPE_DVBTX || type == TUNER_TYPE_ANNEXB || type == TUNER_TYPE_ISDBT) {
        if (r850) {
            const u32 frequency = ops.AVL67X2TunerGetLockFrequency(port);
            const u8 mode = ops.AVL67X2TunerGetTunerMode(port);
            return ops.AVL67X2TunerGetTunerRFRssi(port, frequency, mode, level) == 0 ? RFLEVEL_OK
                                                                                     : RFLEVEL_READ_FAILED;
        }
        return ReadMxl608(port, false, ops, level);
    }
    // DVB-C and DTMB are left at this point, and both go through the AVL6381.
    if (r850) {
        const u32 frequency = ops.AVL6381TunerGetLockFrequency(port);
        const u8 dvbc = type == TUNER_TYPE_DVBC ? 1 : 0;
        return ops.AVL6381TunerGetTunerRFRssi(port, frequency, dvbc, level) == 0 ? RFLEVEL_OK : RFLEVEL_READ_FAILED;
    }
    return ReadMxl608(port, true, ops, level);
}

// Correction in dB to add to a level read at frequency f. An unknown card type returns an error
// and leaves the output alone.
u32 Tuner_LevelCompensationAt(u32 cardType, u32 f, s32 *correction)
{
    s32 db = 0;
    switch (cardType) {
    case TUNER_TYPE_DVBC:
    case TUNER_TYPE_DTMB:
        // Both edges belong to their range: 380000 gives -8, 500000 gives 0 and 800000 gives 2.
        db = (f >= 60000 && f <= 380000) ? -8 : (f >= 800000 && f <= 862000) ? 2 : 0;
        break;
    case TUNER_TYPE_DVBTX:
        // Differs from the cable case in its lower start of 47000 and in the -2 outside both
        // ranges.
        db = (f >= 47000 && f <= 380000) ? -8 : (f >= 800000 && f <= 862000) ? 2 : -2;
        break;
    case TUNER_TYPE_ANNEXB:
        db = Lookup(ANNEXB_BANDS, f, -14);
        break;
    case TUNER_TYPE_ISDBT:
        db = Lookup(ISDBT_BANDS, f, -14);
        break;
    default:
        return RFLEVEL_BAD_PORT;
    }
    if (correction != nullptr) {
        *correction = db;
    }
    return RFLEVEL_OK;
}

u32 Tuner_GetLevelCompensation(u8 port, s32 *correction)
{
    const u32 type = Tuner_GetTunerType();
    if (!HasLevelSource(type) || correction == nullptr) {
        return RFLEVEL_BAD_PORT;
    }
    u32 frequency = 0;
    // Asked before the tuner flag, so a port without a known frequency fails even where the
    // correction would be 0.
    if (Ops().GetLockParamFrequency(port, &frequency) != 0) {
        return RFLEVEL_BAD_PORT;
    }
    if (Tuner_GetR850InitFlag(port) != 0) {
        *correction = 0;
        return RFLEVEL_OK;
    }
    return Tuner_LevelCompensationAt(type, frequency, correction);
}

// ---- Filter ----

s32 Tuner_MedianRfLevel(const s32 *history, u8 count)
{
    // A count above the history length is cut down, so the copy cannot run past the local array.
    const u32 n = std::min<u32>(count, HISTORY_LEN);
    if (n == 0 || history == nullptr) {
        return 0;
    }
    std::array<s32, HISTORY_LEN> sorted{};
    std::copy_n(history, n, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + n);
    // Two readings give the larger one: -60 and -50 yield -50. Three give the middle one, so a
    // single outlier does not get through.
    return sorted[n / 2];
}

// Returns 1 when the output holds a usable level. A reading far from the last accepted one is held
// back at first; a second one close to it proves a real step, while a return to the old level
// shows it was a spike.
u32 Tuner_FilterPortRfLevel(u8 port, s32 raw, s32 *out)
{
    if (port >= RFLEVEL_PORTS || out == nullptr) {
        return 0;
    }
    FilterPort_st &f = St().filter[port];
    const int p = static_cast<int>(port);
    if (f.bValid != 0 && std::abs(raw - f.s32LastLevel) > RFLEVEL_SPIKE_DB) {
        if (f.bPending != 0 && std::abs(raw - f.s32PendingLevel) <= RFLEVEL_SPIKE_CONFIRM_DB) {
            LOG_AT("DEBUG", "TUNER", "RF filter Ch[%d] step confirm raw:%d pending:%d last:%d\r\n\n", p,
                   static_cast<int>(raw), static_cast<int>(f.s32PendingLevel), static_cast<int>(f.s32LastLevel));
            // The whole history takes the new level, so the median follows the step at once
            // instead of still being outvoted by old readings.
            f.as32History.fill(raw);
            f.u8HistoryCount = HISTORY_LEN;
            f.u8HistoryIndex = 0;
            f.s32LastLevel = raw;
            f.bPending = 0;
            *out = raw;
            return 1;
        }
        // An outlier that does not match the pending one replaces it, so confirmation needs two
        // similar outliers in a row. Until then the median of the old readings is given.
        f.s32PendingLevel = raw;
        f.bPending = 1;
        LOG_AT("DEBUG", "TUNER", "RF filter Ch[%d] spike reject raw:%d last:%d pending:%d\r\n\n", p,
               static_cast<int>(raw), static_cast<int>(f.s32LastLevel), static_cast<int>(f.s32PendingLevel));
        *out = Tuner_MedianRfLevel(f.as32History.data(), f.u8HistoryCount);
        return f.u8HistoryCount != 0 ? 1 : 0;
    }
    // An ordinary reading drops the pending outlier, so two spikes with a normal reading between
    // them do not confirm each other.
    f.bPending = 0;
    f.as32History[f.u8HistoryIndex] = raw;
    // Until the ring is full its entries lie at the front, from 0 to count - 1, which is the part
    // the median reads.
    f.u8HistoryIndex = static_cast<u8>((f.u8HistoryIndex + 1) % HISTORY_LEN);
    if (f.u8HistoryCount < HISTORY_LEN) {
        ++f.u8HistoryCount;
    }
    // Keeps the reading itself, not the median, so a slow drift passes the spike test step by
    // step.
    f.s32LastLevel = raw;
    f.bValid = 1;
    *out = Tuner_MedianRfLevel(f.as32History.data(), f.u8HistoryCount);
    return 1;
}

// ---- Regulator ----

void Tuner_RFlevelAdaptiveCycle()
{
    RfLevelState_st &s = St();
    // Any value other than 0 means manual here, although Tuner_SetLevelControlFlag sets an
    // attenuation only for 1.
    if (s.s_u8LevelControlFlag.load() != 0) {
        ManualSecond(s);
    } else {
        AutomaticSecond(s);
    }
}

void *Tuner_RFlevelAdaptiveProcess(void *)
{
    for (;;) {
        Tuner_RFlevelAdaptiveCycle();
        Timer_sleep(1);
    }
    return nullptr;
}

u32 Tuner_MonitorInputRFlevel()
{
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, Tuner_RFlevelAdaptiveProcess, nullptr) != 0) {
        LOG_AT("ERROR", "TUNER", "Tuner_MonitorInoputRFlevel thread create error\n\n");
        return RFLEVEL_THREAD_FAILED;
    }
    LOG_AT("INFO", "TUNER", "Tuner_MonitorInoputRFlevel thread create successfully!\n\n");
    // The thread is already running at this point, so an error from here does not mean that the
    // regulator was not started.
    if (pthread_detach(thread) != 0) {
        LOG_AT("ERROR", "TUNER", "Tuner_MonitorInoputRFlevel thread detach error \n\n");
        return RFLEVEL_THREAD_FAILED;
    }
    LOG_AT("INFO", "TUNER", "Tuner_MonitorInoputRFlevel thread detach successfully!\n\n");
    return 0;
}

// ---- Attenuation settings ----

void Tuner_AttenuatorLevelInit()
{
    if (IsSupportAttenuator() != 1) {
        return;
    }
    // Writes the stored attenuation to the pins under the same lock as the regulator, so neither
    // works on a half-made change.
    std::lock_guard hold(St().attenLock);
    const u32 level = GetAttenuatorLevel();
    ApplyAttenuation(static_cast<s32>(level));
    LOG_AT("INFO", "TUNER", "The initial attenuation level is :%d\n", static_cast<int>(level));
}

// Changes mode and attenuation in one hold, so a regulator step comes wholly before or after it.
// Manual level 5 gives 15 - 5 = 10 dB. Flag 0 leaves the present attenuation as the regulator's
// starting point.
void Tuner_SetLevelControlFlag(u8 flag, s32 manualLevel)
{
    RfLevelState_st &s = St();
    std::lock_guard hold(s.attenLock);
    s.s_u8LevelControlFlag.store(flag);
    if (flag == 1) {
        // A level above 15 asks for a negative attenuation: the least there is.
        ApplyAttenuation(MANUAL_LEVEL_ZERO_ATTEN - manualLevel);
    }
}

u8 Tuner_GetLevelControlFlag() { return St().s_u8LevelControlFlag.load(); }

// The same sum backwards: an attenuation of 10 reads as level 5.
s32 Tuner_GetRFlevelControl()
{
    return MANUAL_LEVEL_ZERO_ATTEN - static_cast<s32>(GetAttenuatorLevel());
}

// ---- User numbering ----

u32 *Tuner_GetWebDisplayChannel(u32 *pair, u8 port)
{
    if (pair == nullptr) {
        return nullptr;
    }
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBS2:
        // Two ports to a group, both numbers from 1: ports 0 to 3 become 1/1, 1/2, 2/1 and 2/2.
        if (port < 2) {
            pair[0] = 1;
            pair[1] = port + 1u;
        } else {
            pair[0] = 2;
            pair[1] = port - 1u;
        }
        break;
    case TUNER_TYPE_DVBS2FTA:
    case TUNER_TYPE_8VSB:
    case TUNER_TYPE_ABS:
        // On these cards each port is a group of its own: port 2 becomes 3/1.
        pair[0] = port + 1u;
        pair[1] = 1;
        break;
    default:
        // One group holds all ports: port 2 becomes 1/3.
        pair[0] = 1;
        pair[1] = port + 1u;
        break;
    }
    return pair;
}

// ---- Seams and tests ----

void Tuner_SetRfChipOps(const TunerRfChipOps_st *ops)
{
    RfLevelState_st &s = St();
    std::lock_guard hold(s.opsLock);
    // The table is copied, so the caller's may go away afterwards; null brings back the default
    // drivers.
    s.ops = ops != nullptr ? *ops : DEFAULT_OPS;
}

// Clears the regulator's memory and returns to automatic. The attenuator's setting and the chip
// table are left as they are, and the filter is cleared without protection from a running
// regulator thread.
void Tuner_ResetRfLevelState()
{
    RfLevelState_st &s = St();
    std::lock_guard hold(s.attenLock);
    Tuner_ResetR850InitFlags();
    s.s_u8LevelControlFlag.store(0);
    s.filter.fill(FilterPort_st{});
    s.compensation.fill(0);
    s.s8LastSign = 0;
    s.u8ConfirmCount = 0;
    s.manualPort = 0;
}
