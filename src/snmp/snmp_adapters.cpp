// SNMP parameter adapters: forwarders to the tuner framework, the bit-rate
// monitor, the TS model, the TS-over-IP block, BISS and the board.
#include "snmp/snmp_adapters.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "core/log.h"
#include "descramble/biss.h"
#include "gather/outview.h"
#include "routing/tsip.h"
#include "routing/tsip_params.h"
#include "scan/bitrate.h"
#include "tsmodel/store.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"
#include "tuner/reading.h"
#include "tuner/tuner.h"
#include "web/web.h"
#include "web/web_input.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace {

// Standard codes of the multi-mode record.
constexpr u32 kModeAnnexB = 2;
constexpr u32 kModeIsdbt = 3;
constexpr u32 kModeDvbc = 4;

constexpr u32 kPortOutOfRange = 4;
constexpr u32 kRebootChannels = 64;

std::array<std::atomic<bool>, kRebootChannels> &RebootRunning()
{
    static std::array<std::atomic<bool>, kRebootChannels> running{};
    return running;
}

// The callees take a byte; a wider number must not wrap onto port 0.
bool ToPort(u32 channel, u8 *port)
{
    if (channel > 0xFF) return false;
    *port = static_cast<u8>(channel);
    return true;
}

// The four-word form of the DVB-C, J.83B and ISDB-T records.
struct FourWords {
    u32 *frequency;
    u32 *second;  // symbol rate, or bandwidth for ISDB-T
    u32 *qam;
    u32 *mode;
};

u32 GetOthers(u32 channel, u32 code, FourWords w)
{
    u8 port = 0;
    if (!ToPort(channel, &port)) return kPortOutOfRange;
    u32 symbolRate = 0, bandwidth = 0;
    const u32 r = Tuner_tx_GetOthersLockParam(port, code, w.frequency, &symbolRate, w.qam, w.mode, &bandwidth);
    if (r != 0) return r;
    *w.second = code == kModeIsdbt ? bandwidth : symbolRate;
    return 0;
}

u32 SetOthers(u32 channel, u32 code, u32 frequency, u32 second, u32 qam)
{
    u8 port = 0;
    if (!ToPort(channel, &port)) return kPortOutOfRange;
    if (code == kModeIsdbt) return Tuner_tx_SetOthersLockParam(port, code, frequency, 0, qam, second);
    return Tuner_tx_SetOthersLockParam(port, code, frequency, second, qam, 0);
}

template <typename Record>
u32 Forward(u32 channel, Record *record, u32 (*call)(u8, Record *))
{
    u8 port = 0;
    if (!ToPort(channel, &port)) return kPortOutOfRange;
    return call(port, record);
}

template <typename Record>
u32 ForwardSet(u32 channel, Record *record, u32 (*call)(u8, const Record *))
{
    SetParamChangeFlag(1);
    u8 port = 0;
    if (!ToPort(channel, &port)) return kPortOutOfRange;
    return call(port, record);
}

void *RebootThread(void *arg)
{
    const u32 channel = static_cast<u32>(reinterpret_cast<std::uintptr_t>(arg));
    Snmp_RebootTuner(channel);
    RebootRunning()[channel].store(false);
    return nullptr;
}

}  // namespace

u32 Snmp_ConvertType(u32 workMode)
{
    switch (workMode) {
    case 0:
    case 1:
        return TUNER_TYPE_DVBTX;
    case 2:
        return TUNER_TYPE_ANNEXB;
    case 3:
        return TUNER_TYPE_ISDBT;
    case 4:
        return TUNER_TYPE_DVBC;
    default:
        return TUNER_TYPE_NONE;
    }
}

u32 Snmp_GetTunerType()
{
    if (Web_IsTunerTxModeSwitch()) return Snmp_ConvertType(Tuner_GetTxSelectMode());
    return Tuner_GetTunerType();
}

u16 Snmp_GetInChannelNum()
{
    const Resource_st *self = Resource_getSelfHandle();
    return self != nullptr ? self->u16InputChannelNum : 0;
}

u32 Snmp_GetTunerStatus(u32 channel, SnmpTunerStatus *status)
{
    if (status == nullptr) return kPortOutOfRange;
    u8 port = 0;
    if (!ToPort(channel, &port)) return kPortOutOfRange;
    TunerStatus s{};
    const u32 r = Tuner_getStatusWed(port, &s);
    if (r != 0) return r;
    // Lock, level and C/N come from the port's reading, in dBm and 0.1 dB.
    const TunerReading reading = Tuner_ReadingOf(s, Tuner_ReadingPath());
    SnmpTunerStatus o{};
    o.u32Channel = channel;
    o.u32Valid = 1;
    o.u8Lock = reading.locked ? 1 : 0;
    o.u8FECCodeRate = s.u8FECCodeRate;
    o.u32TotalBitrate = s.u32TotalBitrate;
    o.u32EffectiveBitrate = s.u32EffectiveBitrate;
    o.s32RFLevel = reading.levelRead ? reading.levelDbm : TUNER_RF_LEVEL_NONE;
    o.u32BERMantissa = s.u32BERMantissa;
    o.u32BERExponent = s.u32BERExponent;
    o.s32CN = reading.cnTenthsDb;
    o.cnNone = !reading.cnRead;
    o.u32LockFrequency = s.u32LockFrequency;
    // A negative, huge or NaN rate from a driver must not reach an undefined cast.
    const double per = static_cast<double>(s.fPER) * 1e9;
    o.u32PER = per >= 0.0 && per < 4294967296.0 ? static_cast<u32>(per) : (per >= 4294967296.0 ? 0xFFFFFFFFu : 0);
    o.u32Modulation = s.u32Modulation;
    o.s32LinkMargin = static_cast<s32>(s.u32Link_Margin);
    o.u32Standard = s.u32SignalType;
    o.u32ISILock = s.u8ISILockStatus;
    o.u32StreamStatus = s.u32StreamStatus;
    *status = o;
    return 0;
}

u32 Snmp_GetInputBitrateInfo(u32 channel, TSBitrate_st *info)
{
    if (info == nullptr || channel > 0xFF) return 1;
    return Bitrate_GetInputBitrateInfo(static_cast<u8>(channel), info);
}

u32 Snmp_GetTSWebInfo(u16 outputChannel, TSWebInfo_st *info)
{
    return TSP_SendTSInfoToWeb(outputChannel, info, TSP_GetTSParamHandle());
}

u32 Snmp_GetTSRate(u16 outputChannel, TSWebRate_st *rate)
{
    return TSP_SendTSRateToWeb(outputChannel, rate, TSP_GetTSParamHandle());
}

TsipOutputParams *Snmp_GetTsipOutputParams()
{
    return Parameter_GetTsipParamsHandle_Web();
}

u32 Snmp_SetTsipOutputParams(TsipOutputParams *block)
{
    if (block == nullptr) {
        log_printf("ERROR", "WEB", "[%s:%d] Error: Param = NULL\n", __func__, __LINE__);
        return 4;
    }
    TSIP_ModfiyOutputParameter(block);
    return 0;
}

BissKeyEntry *Snmp_GetBissParamHandle(u8 entry)
{
    return getWebBissParamHandle(entry);
}

u32 Snmp_SetBissParamHandle()
{
    return qx_bissSetBissKey();
}

u32 Snmp_GetCTunerParam(u32 channel, CTunerParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    if (Web_IsTunerTxModeSwitch())
        return GetOthers(channel, kModeDvbc,
                         {&record->u32FrequencyKHz, &record->u32SymbolRate, &record->u32QamMode, &record->u32Mode});
    return Forward(channel, record, Tuner_c_GetLockParam);
}

u32 Snmp_SetCTunerParam(u32 channel, CTunerParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    if (Web_IsTunerTxModeSwitch()) {
        SetParamChangeFlag(1);
        return SetOthers(channel, kModeDvbc, record->u32FrequencyKHz, record->u32SymbolRate, record->u32QamMode);
    }
    return ForwardSet(channel, record, Tuner_c_SetLockParam);
}

u32 Snmp_GetAnnexBTunerParam(u32 channel, AnnexBTunerParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    if (Web_IsTunerTxModeSwitch())
        return GetOthers(channel, kModeAnnexB,
                         {&record->u32FrequencyKHz, &record->u32SymbolRate, &record->u32QamMode, &record->u32Mode});
    return Forward(channel, record, Tuner_AnnexB_GetLockParam);
}

u32 Snmp_SetAnnexBTunerParam(u32 channel, AnnexBTunerParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    if (Web_IsTunerTxModeSwitch()) {
        SetParamChangeFlag(1);
        return SetOthers(channel, kModeAnnexB, record->u32FrequencyKHz, record->u32SymbolRate, record->u32QamMode);
    }
    return ForwardSet(channel, record, Tuner_AnnexB_SetLockParam);
}

u32 Snmp_GetISDBTTunerParam(u32 channel, ISDBTTunerParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    if (Web_IsTunerTxModeSwitch())
        return GetOthers(channel, kModeIsdbt,
                         {&record->u32FrequencyKHz, &record->u32BandWidthKhz, &record->u32QamMode, &record->u32Mode});
    return Forward(channel, record, Tuner_ISDBT_GetLockParam);
}

u32 Snmp_SetISDBTTunerParam(u32 channel, ISDBTTunerParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    if (Web_IsTunerTxModeSwitch()) {
        SetParamChangeFlag(1);
        return SetOthers(channel, kModeIsdbt, record->u32FrequencyKHz, record->u32BandWidthKhz, record->u32QamMode);
    }
    return ForwardSet(channel, record, Tuner_ISDBT_SetLockParam);
}

u32 Snmp_GetDTMBTunerParam(u32 channel, DTMBTunerParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    return Forward(channel, record, Tuner_dtmb_GetLockParam);
}

u32 Snmp_SetDTMBTunerParam(u32 channel, DTMBTunerParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    return ForwardSet(channel, record, Tuner_dtmb_SetLockParam);
}

u32 Snmp_GetTTunerParam(u32 channel, TxLockParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    return Forward(channel, record, Tuner_tx_GetLockParam);
}

u32 Snmp_SetTxTunerParam(u32 channel, TxLockParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    return ForwardSet(channel, record, Tuner_tx_SetLockParam);
}

u32 Snmp_GetATSCTunerParam(u32 channel, ATSCTunerParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    return Forward(channel, record, Tuner_atsc_GetLockParam);
}

u32 Snmp_SetATSCTunerParam(u32 channel, ATSCTunerParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    return ForwardSet(channel, record, Tuner_atsc_SetLockParam);
}

u32 Snmp_GetS2TunerParam(u32 channel, S2TunerParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    return Forward(channel, record, Tuner_s2GetParameter);
}

u32 Snmp_SetS2TunerParam(u32 channel, S2TunerParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    SetParamChangeFlag(1);
    return Forward(channel, record, Tuner_s2SetParameter);
}

u32 Snmp_GetAbsTunerParam(u32 channel, AbsTunerParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    return Forward(channel, record, Tuner_abs_GetParameter);
}

u32 Snmp_SetAbsTunerParam(u32 channel, AbsTunerParam *record)
{
    if (record == nullptr) return kPortOutOfRange;
    SetParamChangeFlag(1);
    return Forward(channel, record, Tuner_abs_SetParameter);
}

std::unique_lock<std::mutex> Snmp_LockTunerEdit(u32 channel)
{
    return web_LockTunerEdit(channel);
}

u32 Snmp_Reboot()
{
    return Board_RebootSubBoard() == 0 ? 0 : 1;
}

u32 Snmp_RebootTuner(u32 channel)
{
    if (channel <= 0xFF) web_RebootTuner(static_cast<u8>(channel));
    return 0;
}

u32 Snmp_StartRebootTuner(u32 channel)
{
    if (channel >= kRebootChannels) return 1;
    bool expected = false;
    if (!RebootRunning()[channel].compare_exchange_strong(expected, true)) return 1;
    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0;
    if (ok) {
        ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
        pthread_t thread;
        // The channel travels in the argument itself: the handler does not wait.
        if (ok)
            ok = pthread_create(&thread, &attr, RebootThread,
                                reinterpret_cast<void *>(static_cast<std::uintptr_t>(channel))) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!ok) {
        RebootRunning()[channel].store(false);
        return 1;
    }
    return 0;
}

bool Snmp_IsRebootTunerRunning(u32 channel)
{
    return channel < kRebootChannels && RebootRunning()[channel].load();
}
