// The front-end record of each port and the built-in record that reaches the
// chip drivers of the card's front end.
#include "tuner/chipops.h"

#include "board/cardtype.h"
#include "board/pins.h"
#include "core/log.h"
#include "core/timer.h"
#include "drivers/avl6211/avl6211_ops.h"
#include "drivers/avl62x1/avl62x1_ops.h"
#include "drivers/avl6381/avl6381_ops.h"
#include "drivers/avl67x2/avl67x2_ops.h"
#include "drivers/avl6882/avl6882_ops.h"
#include "drivers/stv0373/stv0373.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"
#include "tuner/rflevel.h"
#include "tuner/tuner.h"

#include <array>
#include <cmath>
#include <mutex>

namespace {

enum class FrontEnd { None, Avl6381, Avl6211, Avl62x1, Avl6882, Avl67x2, Stv0373, Cxd682x };

constexpr u32 STV0373_PROBE_RESETS = 31;
constexpr u32 STV0373_PROBE_PAUSE_US = 20;
constexpr u32 ATSC_HW_VERSION_CXD = 2;

FrontEnd CardFrontEnd()
{
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBC:
    case TUNER_TYPE_DTMB:
        return FrontEnd::Avl6381;
    case TUNER_TYPE_DVBS2:
        return Tuner_IsDVBS2CI01() != 0 ? FrontEnd::Avl62x1 : FrontEnd::Avl6211;
    case TUNER_TYPE_DVBS2FTA:
        return Tuner_IsDVBS2FTA01() != 0 ? FrontEnd::Avl62x1 : FrontEnd::Avl6211;
    case TUNER_TYPE_DVBTX:
        return Tuner_tx_get_chip_type() == 1 ? FrontEnd::Avl67x2 : FrontEnd::Avl6882;
    case TUNER_TYPE_ANNEXB:
    case TUNER_TYPE_ISDBT:
        return FrontEnd::Avl6882;
    case TUNER_TYPE_8VSB:
        return PIN_GetHWVerSion() < ATSC_HW_VERSION_CXD ? FrontEnd::Stv0373 : FrontEnd::Cxd682x;
    default:
        // The ABS-S front end has a driver of its own.
        return FrontEnd::None;
    }
}

u32 Ok(s32 rc) { return rc == 0 ? 0 : 1; }

// Probes the demodulator, resetting the port between probes, then brings it
// up whether or not it answered.
u32 Stv0373Init(u8 port, u8 mode)
{
    u32 resets = 0;
    while (demod_STV0373_I2cCheck(port) != 0) {
        if (resets == STV0373_PROBE_RESETS) {
            log_printf("ERROR", "TUNER", "[%s:%d] port:%d demod_STV0373_I2cCheck error! count= %d\r\n\r\n", __func__,
                   __LINE__, port, resets);
            break;
        }
        Tuner_reset(port);
        ++resets;
        Timer_usleep(STV0373_PROBE_PAUSE_US);
    }
    return static_cast<u32>(demod_STV0373_Init(port, mode));
}

u32 Stv0373Signal(u8 port, TunerStatus *s)
{
    // A level the tuner did not give is no level; the figures still count.
    AtscSignalReport report{0, 0, s->s32RFLevel};
    const s32 rc = stv0373_status(port, &report);
    if (rc != 0 && rc != static_cast<s32>(FE_373_CHIP_ERROR)) {
        s->s32RFLevel = TUNER_RF_LEVEL_NONE;
        return 1;
    }
    s->u32BERExponent = report.u32BerWord;
    s->u32SignalQuality = report.u32CnValue;
    s->s32RFLevel = rc == 0 ? report.s32RfLevel : TUNER_RF_LEVEL_NONE;
    return rc == 0 ? 0 : 1;
}

u32 DefaultInit(u8 port, u8 mode)
{
    switch (CardFrontEnd()) {
    case FrontEnd::Avl6381: return Ok(AVL6381TunerInit(port, mode));
    case FrontEnd::Avl6211: return Ok(AVLTunerInit(port));
    case FrontEnd::Avl62x1: return AVL_FE_Init(port);
    case FrontEnd::Avl6882: return Ok(AVL6882TunerInit(port, mode));
    case FrontEnd::Avl67x2: return Ok(AVL67X2TunerInit(port, mode));
    case FrontEnd::Stv0373: return Stv0373Init(port, mode);
    case FrontEnd::Cxd682x: return Cxd682xChipInit(port, mode);
    case FrontEnd::None: break;
    }
    return 1;
}

u32 DefaultSetWorkMode(u8 port, u8 mode)
{
    return CardFrontEnd() == FrontEnd::Avl6882 ? AVL_SetWorkMode(port, mode) : 0;
}

u32 DefaultChipId(u8 port)
{
    if (CardFrontEnd() == FrontEnd::Cxd682x) {
        return Cxd682xChipId(port);
    }
    if (Tuner_GetTunerType() != TUNER_TYPE_DVBTX) {
        return 0;
    }
    u32 id = 0;
    return AVL67X2TunerGetChipId(port, &id) == 0 ? id : 0;
}

u32 DefaultLock(u8 port, const TunerLockRequest_st *r)
{
    if (r == nullptr) {
        return TUNER_BAD_PORT;
    }
    const u32 type = Tuner_GetTunerType();
    switch (CardFrontEnd()) {
    case FrontEnd::Avl6381: {
        const AVL6381_LockRequest_st req{r->u32FrequencyKHz, r->u32SymbolRate, r->u32Third};
        return Ok(AVL6381TunerLockSignal(port, &req));
    }
    case FrontEnd::Avl6211: {
        const AVL6211_LockRequest_st req{r->u32FrequencyKHz, r->u32SymbolRate, r->u32Third};
        return Ok(AVLTunerLockSignal(port, &req));
    }
    case FrontEnd::Avl62x1:
        return AVL_FE_LockChannel(port, r->u32FrequencyKHz, r->u32SymbolRate, r->u32Third);
    case FrontEnd::Avl6882:
        if (type == TUNER_TYPE_ANNEXB) {
            return AVL_LockChannel_DVBC(port, r->u32FrequencyKHz, r->u32SymbolRate);
        }
        if (type == TUNER_TYPE_ISDBT) {
            return AVL_LockChannel_ISDBT(port, r->u32FrequencyKHz, r->u32Third);
        }
        {
            TxTuneRequest req{};
            req.frequencyKHz = r->u32FrequencyKHz;
            req.bandwidthKHz = static_cast<u16>(r->u32Third);
            AVL_ScanChannel_Tx(port, &req);
            GetPLP_Params(port);
            return DVB_Tx_locksignal_example(port, &req);
        }
    case FrontEnd::Avl67x2: {
        AVL67X2_LockRequest_st req{r->u32FrequencyKHz, r->u32SymbolRate, r->u8Bandwidth,
                                   r->u8WorkMode,      r->u8ScanFlag,    r->u8PLPID};
        if (r->u8WorkMode > 1) {
            return Ok(AVL67X2TunerLockSignal(port, &req));
        }
        // DVB-T/T2: the channel's PLPs are scanned before the lock picks one.
        AVL67X2_LockRequest_st scan = req;
        scan.u8ScanFlag = 1;
        scan.u8PLPID = 0;
        AVL67X2_ScanChannel_Tx(port, &scan);
        AVL67X2_GetPLP_Params(port);
        return AVL67X2_DVBTx_locksignal(port, &req);
    }
    case FrontEnd::Stv0373:
        return Ok(stv0373_search(port, r->u32FrequencyKHz));
    case FrontEnd::Cxd682x:
        return Cxd682xChipLock(port, r->u32FrequencyKHz);
    case FrontEnd::None: break;
    }
    return 1;
}

u8 DefaultLockState(u8 port)
{
    u8 lock = 0;
    switch (CardFrontEnd()) {
    case FrontEnd::Avl6381: return AVL6381TunerGetLockStatus(port) == 1 ? 1 : 0;
    case FrontEnd::Avl6211: return AVLTunerGetTunerStatus(port) == 1 ? 1 : 0;
    case FrontEnd::Avl62x1: return AVLX1TunerGetTunerStatus(port) == 1 ? 1 : 0;
    case FrontEnd::Avl6882: return AVL_Check_LockStatus(port, &lock) == 0 && lock == 1 ? 1 : 0;
    case FrontEnd::Avl67x2: return AVL67X2TunerGetLockStatus(port) == 1 ? 1 : 0;
    case FrontEnd::Stv0373: return stv0373_lock(port) == 1 ? 1 : 0;
    case FrontEnd::Cxd682x: return Cxd682xChipLockState(port);
    case FrontEnd::None: break;
    }
    return 0;
}

u8 DefaultTrueLockState(u8 port)
{
    switch (CardFrontEnd()) {
    case FrontEnd::Avl6882: return GetTrueLockChannelStatus(port) == 1 ? 1 : 0;
    case FrontEnd::Avl67x2: return AVL67X2_GetTrueLockChannelStatus(port) == 1 ? 1 : 0;
    default: return 1;
    }
}

// Quality, BER and PER of the terrestrial and cable demodulators; each field
// only when its read succeeded.
template <typename Quality, typename Ber, typename Per>
u32 ReadFigures(u8 port, TunerStatus *s, Quality quality, Ber ber, Per per)
{
    u32 failed = 0;
    u32 q = 0;
    if (quality(port, &q) == 0) {
        s->u32SignalQuality = q;
    } else {
        failed = 1;
    }
    u32 mantissa = 0;
    u32 exponent = 0;
    if (ber(port, &mantissa, &exponent) == 0) {
        s->u32BERMantissa = mantissa;
        s->u32BERExponent = exponent;
    } else {
        failed = 1;
    }
    float ratio = 0.0F;
    if (per(port, &ratio) == 0) {
        s->fPER = ratio;
    } else {
        failed = 1;
    }
    return failed;
}

u32 DefaultSignal(u8 port, TunerStatus *s)
{
    if (s == nullptr) {
        return TUNER_BAD_PORT;
    }
    u32 failed = 0;
    switch (CardFrontEnd()) {
    case FrontEnd::Avl6381: {
        failed = ReadFigures(port, s, AVL6381TunerGetSignalQuality, AVL6381TunerGetBER, AVL6381TunerGetPER);
        u8 fec = 0;
        if (AVL6381TunerGetFECCodeRate(port, &fec) == 0) {
            s->u8FECCodeRate = fec;
        } else {
            failed = 1;
        }
        // The record keeps MHz; the driver answers kHz.
        s->u32LockFrequency = AVL6381TunerGetLockFrequency(port) / 1000;
        s->fFrequencyOffset = static_cast<float>(AVL6381TunerGetTunFeqOffset(port));
        break;
    }
    case FrontEnd::Avl6211:
        return Ok(Avl6211_GetSignalStatus(port, s));
    case FrontEnd::Avl62x1:
        return Ok(AVLX1_GetSignalStatus(port, s));
    case FrontEnd::Stv0373:
        return Stv0373Signal(port, s);
    case FrontEnd::Cxd682x:
        return Cxd682xChipSignal(port, s);
    case FrontEnd::Avl6882:
        failed = ReadFigures(port, s, AVL6882TunerGetSignalQuality, AVL6882TunerGetBER, AVL6882TunerGetPER);
        break;
    case FrontEnd::Avl67x2:
        failed = ReadFigures(port, s, AVL67X2TunerGetSignalQuality, AVL67X2TunerGetBER, AVL67X2TunerGetPER);
        // Its C/N, whole dB; a failed read is no figure.
        if (s32 snr = 0; AVL67X2TunerGetSNR(port, &snr) == 0) {
            s->fSNR = static_cast<float>(snr);
        } else {
            s->fSNR = std::nanf("");
            failed = 1;
        }
        break;
    case FrontEnd::None:
        return 1;
    }
    s32 level = 0;
    if (Tuner_GetSignalStrength(port, &level) == 0) {
        s->s32RFLevel = level;
    } else {
        s->s32RFLevel = TUNER_RF_LEVEL_NONE;
        failed = 1;
    }
    return failed;
}

u8 DefaultTunerFault(u8 port)
{
    switch (CardFrontEnd()) {
    case FrontEnd::Avl6211: return AVLTunerGetTunerFault(port);
    case FrontEnd::Avl62x1: return AVL_FE_TunerFault(port);
    default: return 0;
    }
}

constexpr TunerChipOps_st DEFAULT_OPS = {
    DefaultInit,          DefaultSetWorkMode, DefaultChipId,    DefaultLock,
    DefaultLockState,     DefaultTrueLockState, DefaultSignal, DefaultTunerFault,
};

struct ChipOpsState_st {
    std::mutex lock;
    std::array<TunerChipOps_st, TUNER_MAX_PORTS> ops;
    ChipOpsState_st() { ops.fill(DEFAULT_OPS); }
};

ChipOpsState_st &St()
{
    static ChipOpsState_st s_state;
    return s_state;
}

}  // namespace

const TunerChipOps_st &Tuner_DefaultChipOps()
{
    return DEFAULT_OPS;
}

TunerChipOps_st Tuner_GetChipOps(u8 port)
{
    if (port >= TUNER_MAX_PORTS) {
        return DEFAULT_OPS;
    }
    ChipOpsState_st &s = St();
    std::lock_guard hold(s.lock);
    return s.ops[port];
}

void Tuner_SetChipOps(u8 port, const TunerChipOps_st *ops)
{
    if (port >= TUNER_MAX_PORTS) {
        return;
    }
    ChipOpsState_st &s = St();
    std::lock_guard hold(s.lock);
    s.ops[port] = ops != nullptr ? *ops : DEFAULT_OPS;
}
