// Tuner settings of a card-wide input channel, forwarded to the card's
// adapter.
#include "tuner/channelparams.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "core/log.h"
#include "devices/fpga.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_param.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"

namespace {

constexpr u32 WEB_BAD_CHANNEL = 4;

// The adapters take an 8-bit port: a channel beyond the card's inputs must
// not wrap into a valid one.
bool BadChannel(const char *name, u32 channel, const void *record)
{
    if (record != nullptr && channel < FPGA_GetPortNumber()) {
        return false;
    }
    LOG_AT("DEBUG", "WEB", "%s channel %u refused, return 0x%x\n", name, channel, WEB_BAD_CHANNEL);
    return true;
}

// What the file check at the next start refuses is refused here too, so
// that nothing acknowledged is lost then.
constexpr u32 WEB_BAD_TUNING = 774;

template <typename Record>
bool BadSatTuning(const char *name, u32 channel, const Record &r)
{
    const char *why = Tuner_CheckSatFields(r.u32Enable, r.u32FreMHz, r.u32SymRate, r.u32LNBFre, r.u32LNBVoltage,
                                           r.u32LNB22k, r.u32DisEqcMode, r.u32DisEqcPort, r.u8DisEqcByte_len);
    if (why == nullptr) return false;
    LOG_AT("DEBUG", "WEB", "%s channel %u refused: %s\n", name, channel, why);
    return true;
}

bool BadRfTuning(const char *name, u32 channel, u32 kHz)
{
    if (kHz >= TUNER_RF_MIN_KHZ && kHz <= TUNER_RF_MAX_KHZ) return false;
    LOG_AT("DEBUG", "WEB", "%s channel %u refused: frequency %u kHz\n", name, channel, kHz);
    return true;
}

u32 Checked(const char *name, u32 result)
{
    if (result != 0) {
        LOG_AT("DEBUG", "WEB", "%s return 0x%x\n", name, result);
    }
    return result;
}

}  // namespace

bool Web_IsTunerTxModeSwitch()
{
    return Tuner_GetTunerType() == TUNER_TYPE_DVBTX && Tuner_tx_get_chip_type() == 1;
}

u32 Web_getTunerType(u32 *type)
{
    if (type == nullptr) {
        return 0;
    }
    if (!Web_IsTunerTxModeSwitch()) {
        *type = Tuner_GetTunerType();
        return 0;
    }
    switch (Tuner_GetTxSelectMode()) {
    case 2: *type = TUNER_TYPE_ANNEXB; break;
    case 3: *type = TUNER_TYPE_ISDBT; break;
    case 4: *type = TUNER_TYPE_DVBC; break;
    default: *type = TUNER_TYPE_DVBTX; break;
    }
    return 0;
}

u32 web_GetCTunerParam(u32 channel, CTunerParam *record)
{
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    const u8 port = static_cast<u8>(channel);
    if (!Web_IsTunerTxModeSwitch()) {
        return Checked(__func__, Tuner_c_GetLockParam(port, record));
    }
    TxLockParam view{};
    const u32 r = Tuner_tx_GetLockParam(port, &view);
    if (r != 0) return Checked(__func__, r);
    record->u32FrequencyKHz = view.u32FrequencyKHz;
    record->u32SymbolRate = view.u32SymbolRate;
    record->u32QamMode = view.u32BandWidth;
    record->u32Mode = view.u32Mode;
    return 0;
}

u32 web_SetCTunerParam(u32 channel, const CTunerParam *record)
{
    SetParamChangeFlag(1);
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    if (BadRfTuning(__func__, channel, record->u32FrequencyKHz)) return WEB_BAD_TUNING;
    const u8 port = static_cast<u8>(channel);
    if (!Web_IsTunerTxModeSwitch()) {
        return Checked(__func__, Tuner_c_SetLockParam(port, record));
    }
    TxLockParam view{};
    const u32 r = Tuner_tx_GetLockParam(port, &view);
    if (r != 0) return Checked(__func__, r);
    view.u32FrequencyKHz = record->u32FrequencyKHz;
    view.u32SymbolRate = record->u32SymbolRate;
    view.u32BandWidth = record->u32QamMode;
    return Checked(__func__, Tuner_tx_SetLockParam(port, &view));
}

u32 web_GetAnnexBTunerParam(u32 channel, AnnexBTunerParam *record)
{
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    const u8 port = static_cast<u8>(channel);
    if (!Web_IsTunerTxModeSwitch()) {
        return Checked(__func__, Tuner_AnnexB_GetLockParam(port, record));
    }
    TxLockParam view{};
    const u32 r = Tuner_tx_GetLockParam(port, &view);
    if (r != 0) return Checked(__func__, r);
    record->u32FrequencyKHz = view.u32FrequencyKHz;
    record->u32SymbolRate = view.u32SymbolRate;
    record->u32QamMode = view.u32BandWidth;
    record->u32Mode = view.u32Mode;
    return 0;
}

u32 web_SetAnnexBTunerParam(u32 channel, const AnnexBTunerParam *record)
{
    SetParamChangeFlag(1);
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    if (BadRfTuning(__func__, channel, record->u32FrequencyKHz)) return WEB_BAD_TUNING;
    const u8 port = static_cast<u8>(channel);
    if (!Web_IsTunerTxModeSwitch()) {
        return Checked(__func__, Tuner_AnnexB_SetLockParam(port, record));
    }
    TxLockParam view{};
    const u32 r = Tuner_tx_GetLockParam(port, &view);
    if (r != 0) return Checked(__func__, r);
    view.u32FrequencyKHz = record->u32FrequencyKHz;
    view.u32SymbolRate = record->u32SymbolRate;
    view.u32BandWidth = record->u32QamMode;
    return Checked(__func__, Tuner_tx_SetLockParam(port, &view));
}

u32 web_GetISDBTTunerParam(u32 channel, ISDBTTunerParam *record)
{
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    const u8 port = static_cast<u8>(channel);
    if (!Web_IsTunerTxModeSwitch()) {
        return Checked(__func__, Tuner_ISDBT_GetLockParam(port, record));
    }
    const TMultiModeTunerParam *multi = Tuner_tx_getMultiModeParams(port);
    if (multi == nullptr) return Checked(__func__, WEB_BAD_CHANNEL);
    TxLockParam view{};
    const u32 r = Tuner_tx_GetLockParam(port, &view);
    if (r != 0) return Checked(__func__, r);
    record->u32FrequencyKHz = view.u32FrequencyKHz;
    record->u32BandWidthKhz = multi->u32BandWidth;
    record->u32QamMode = view.u32BandWidth;
    record->u32Mode = Tuner_GetTxSelectMode();
    return 0;
}

u32 web_SetISDBTTunerParam(u32 channel, const ISDBTTunerParam *record)
{
    SetParamChangeFlag(1);
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    if (BadRfTuning(__func__, channel, record->u32FrequencyKHz)) return WEB_BAD_TUNING;
    const u8 port = static_cast<u8>(channel);
    if (!Web_IsTunerTxModeSwitch()) {
        return Checked(__func__, Tuner_ISDBT_SetLockParam(port, record));
    }
    if (Tuner_tx_getMultiModeParams(port) == nullptr) return Checked(__func__, WEB_BAD_CHANNEL);
    TxLockParam view{};
    u32 r = Tuner_tx_GetLockParam(port, &view);
    if (r != 0) return Checked(__func__, r);
    view.u32FrequencyKHz = record->u32FrequencyKHz;
    r = Tuner_tx_SetLockParam(port, &view);
    if (r != 0) return Checked(__func__, r);
    // The bandwidth lives only in the multi-standard record; this also
    // stores both DVB-T/T2 files.
    return Checked(__func__, Tuner_tx_SetOthersLockParam(port, 3, view.u32FrequencyKHz, view.u32SymbolRate,
                                                         view.u32BandWidth, record->u32BandWidthKhz));
}

u32 web_GetDTMBTunerParam(u32 channel, DTMBTunerParam *record)
{
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    return Checked(__func__, Tuner_dtmb_GetLockParam(static_cast<u8>(channel), record));
}

u32 web_SetDTMBTunerParam(u32 channel, const DTMBTunerParam *record)
{
    SetParamChangeFlag(1);
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    if (BadRfTuning(__func__, channel, record->u32FrequencyKHz)) return WEB_BAD_TUNING;
    return Checked(__func__, Tuner_dtmb_SetLockParam(static_cast<u8>(channel), record));
}

u32 web_GetS2TunerParam(u32 channel, S2TunerParam *record)
{
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    return Checked(__func__, Tuner_s2GetParameter(static_cast<u8>(channel), record));
}

u32 web_SetS2TunerParam(u32 channel, const S2TunerParam *record)
{
    SetParamChangeFlag(1);
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    if (BadSatTuning(__func__, channel, *record)) return WEB_BAD_TUNING;
    S2TunerParam copy = *record;
    return Checked(__func__, Tuner_s2SetParameter(static_cast<u8>(channel), &copy));
}

u32 web_GetTTunerParam(u32 channel, TxLockParam *record)
{
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    return Checked(__func__, Tuner_tx_GetLockParam(static_cast<u8>(channel), record));
}

u32 web_SetTTunerParam(u32 channel, const TxLockParam *record)
{
    SetParamChangeFlag(1);
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    if (BadRfTuning(__func__, channel, record->u32FrequencyKHz)) return WEB_BAD_TUNING;
    return Checked(__func__, Tuner_tx_SetLockParam(static_cast<u8>(channel), record));
}

u32 web_GetATSCTunerParam(u32 channel, ATSCTunerParam *record)
{
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    return Checked(__func__, Tuner_atsc_GetLockParam(static_cast<u8>(channel), record));
}

u32 web_SetATSCTunerParam(u32 channel, const ATSCTunerParam *record)
{
    SetParamChangeFlag(1);
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    if (BadRfTuning(__func__, channel, record->u32FrequencyKHz)) return WEB_BAD_TUNING;
    return Checked(__func__, Tuner_atsc_SetLockParam(static_cast<u8>(channel), record));
}

u32 web_GetABSTunerParam(u32 channel, AbsTunerParam *record)
{
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    return Checked(__func__, Tuner_abs_GetParameter(static_cast<u8>(channel), record));
}

u32 web_SetABSTunerParam(u32 channel, const AbsTunerParam *record)
{
    SetParamChangeFlag(1);
    if (BadChannel(__func__, channel, record)) return WEB_BAD_CHANNEL;
    if (BadSatTuning(__func__, channel, *record)) return WEB_BAD_TUNING;
    AbsTunerParam copy = *record;
    return Checked(__func__, Tuner_abs_SetParameter(static_cast<u8>(channel), &copy));
}
