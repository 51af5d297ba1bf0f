// Tuner parameter commands: the keys of every input channel by the card's
// effective tuner type, read and written through the tuner forwarders.
#include "web/web_input.h"

#include "board/cardtype.h"
#include "core/log.h"
#include "core/tools.h"
#include "gather/jsoncopy.h"
#include "scan/scanreq.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"
#include "tuner/monitor.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_tuner.h"

#include <cJSON.h>

#include <array>
#include <cstring>

namespace {

constexpr u32 kEditLocks = 8;
constexpr u32 kDiseqcDigits = 12;

std::array<std::mutex, kEditLocks> s_arEditLock;

// The per-standard records of one channel, only the one of the effective type used.
struct ChannelRecords {
    CTunerParam c;
    DTMBTunerParam dtmb;
    S2TunerParam s2;
    TxLockParam tx;
    ATSCTunerParam atsc;
    AnnexBTunerParam annexb;
    ISDBTTunerParam isdbt;
    AbsTunerParam abs;
};

bool HasKeys(u32 type)
{
    switch (type) {
    case TUNER_TYPE_DVBC: case TUNER_TYPE_DVBS2: case TUNER_TYPE_DTMB: case TUNER_TYPE_DVBS2FTA:
    case TUNER_TYPE_DVBTX: case TUNER_TYPE_8VSB: case TUNER_TYPE_ANNEXB: case TUNER_TYPE_ISDBT:
    case TUNER_TYPE_ABS: return true;
    default: return false;
    }
}

// The record of the effective type as bytes, for the change comparison.
std::pair<const void *, size_t> RecordBytes(u32 type, const ChannelRecords &r)
{
    switch (type) {
    case TUNER_TYPE_DVBC: return {&r.c, sizeof r.c};
    case TUNER_TYPE_DTMB: return {&r.dtmb, sizeof r.dtmb};
    case TUNER_TYPE_DVBS2: case TUNER_TYPE_DVBS2FTA: return {&r.s2, sizeof r.s2};
    case TUNER_TYPE_DVBTX: return {&r.tx, sizeof r.tx};
    case TUNER_TYPE_8VSB: return {&r.atsc, sizeof r.atsc};
    case TUNER_TYPE_ANNEXB: return {&r.annexb, sizeof r.annexb};
    case TUNER_TYPE_ISDBT: return {&r.isdbt, sizeof r.isdbt};
    default: return {&r.abs, sizeof r.abs};
    }
}

u32 GetRecord(u32 type, u32 channel, ChannelRecords *r)
{
    switch (type) {
    case TUNER_TYPE_DVBC: return web_GetCTunerParam(channel, &r->c);
    case TUNER_TYPE_DTMB: return web_GetDTMBTunerParam(channel, &r->dtmb);
    case TUNER_TYPE_DVBS2: case TUNER_TYPE_DVBS2FTA: return web_GetS2TunerParam(channel, &r->s2);
    case TUNER_TYPE_DVBTX: return web_GetTTunerParam(channel, &r->tx);
    case TUNER_TYPE_8VSB: return web_GetATSCTunerParam(channel, &r->atsc);
    case TUNER_TYPE_ANNEXB: return web_GetAnnexBTunerParam(channel, &r->annexb);
    case TUNER_TYPE_ISDBT: return web_GetISDBTTunerParam(channel, &r->isdbt);
    default: return web_GetABSTunerParam(channel, &r->abs);
    }
}

u32 SetRecord(u32 type, u32 channel, const ChannelRecords &r)
{
    switch (type) {
    case TUNER_TYPE_DVBC: return web_SetCTunerParam(channel, &r.c);
    case TUNER_TYPE_DTMB: return web_SetDTMBTunerParam(channel, &r.dtmb);
    case TUNER_TYPE_DVBS2: case TUNER_TYPE_DVBS2FTA: return web_SetS2TunerParam(channel, &r.s2);
    case TUNER_TYPE_DVBTX: return web_SetTTunerParam(channel, &r.tx);
    case TUNER_TYPE_8VSB: return web_SetATSCTunerParam(channel, &r.atsc);
    case TUNER_TYPE_ANNEXB: return web_SetAnnexBTunerParam(channel, &r.annexb);
    case TUNER_TYPE_ISDBT: return web_SetISDBTTunerParam(channel, &r.isdbt);
    default: return web_SetABSTunerParam(channel, &r.abs);
    }
}

void Num(cJSON *o, const char *key, u32 value) { cJSON_AddNumberToObject(o, key, value); }

void DiseqcText(cJSON *o, const u8 *bytes, u8 count)
{
    char text[kDiseqcDigits + 1] = {};
    u32 capacity = kDiseqcDigits;
    const u8 n = count < TUNER_S2_DISEQC_BYTES ? count : static_cast<u8>(TUNER_S2_DISEQC_BYTES);
    if (n == 0 || byteToHexStr(bytes, n, text, &capacity) < 0) capacity = 0;
    text[capacity] = '\0';
    cJSON_AddStringToObject(o, "eqcbyte", text);
}

void AddKeys(u32 type, const ChannelRecords &r, cJSON *o)
{
    switch (type) {
    case TUNER_TYPE_DVBC:
        Num(o, "qammode", r.c.u32QamMode);
        Num(o, "symbolrate", r.c.u32SymbolRate);
        Num(o, "frequency", r.c.u32FrequencyKHz);
        break;
    case TUNER_TYPE_ANNEXB:
        Num(o, "qammode", r.annexb.u32QamMode);
        Num(o, "symbolrate", r.annexb.u32SymbolRate);
        Num(o, "frequency", r.annexb.u32FrequencyKHz);
        break;
    case TUNER_TYPE_DTMB:
        Num(o, "frequency", r.dtmb.u32FrequencyKHz);
        Num(o, "qammode", r.dtmb.u32QamMode);
        break;
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA: {
        const S2TunerParam &s = r.s2;
        const bool ci = type == TUNER_TYPE_DVBS2;
        if (ci) Num(o, "enable", s.u32Enable);
        Num(o, "symbolrate", s.u32SymRate);
        Num(o, "satellitefrequency", s.u32FreKHz);
        Num(o, "lnbfrequency", s.u32LNBFre);
        Num(o, "carriersearchrange", s.u8CarrierSearchRange);
        Num(o, "lnbpowersupport", s.u32LNBVoltage);
        Num(o, "lnb22khz", s.u32LNB22k);
        const bool model01 = ci ? Tuner_IsDVBS2CI01() != 0 : Tuner_IsDVBS2FTA01() != 0;
        if (ci && model01) {
            Num(o, "plsmode", s.u32PLSMode);
            Num(o, "streamstatus", s.u32StreamStatus);
            Num(o, "isinum", s.u8ISI);
        }
        if (!ci || model01) {
            Num(o, "eqcenable", s.u32DisEqcMode);
            DiseqcText(o, s.aru8DisEqcByte, s.u8DisEqcByte_len);
            Num(o, "eqcport", s.u32DisEqcPort);
        }
        if (!ci && model01) {
            Num(o, "plsmode", s.u32PLSMode);
            Num(o, "streamstatus", s.u32StreamStatus);
            Num(o, "isinum", s.u8ISI);
        }
        break;
    }
    case TUNER_TYPE_DVBTX: {
        const TxLockParam &t = r.tx;
        Num(o, "frequency", t.u32FrequencyKHz);
        Num(o, "qammode", t.u32BandWidth);
        const char *ids[] = {"plp1", "plp2", "plp3", "plp4"};
        const char *enables[] = {"plpenable1", "plpenable2", "plpenable3", "plpenable4"};
        for (u32 i = 0; i < TUNER_TX_PLP_SLOTS; ++i) Num(o, ids[i], t.aru8PLPId[i]);
        for (u32 i = 0; i < TUNER_TX_PLP_SLOTS; ++i) Num(o, enables[i], t.aru8PLPEnable[i]);
        Num(o, "plpid", t.u8PLPID);
        cJSON *list = cJSON_AddArrayToObject(o, "plpidarr");
        static_assert(TUNER_TX_PLP_LIST > 0xFF, "any u8 count lies inside the list");
        const u32 count = t.u8PLPNum;
        for (u32 i = 0; i < count; ++i) cJSON_AddItemToArray(list, cJSON_CreateNumber(t.u8PLPArray[i]));
        break;
    }
    case TUNER_TYPE_8VSB:
        Num(o, "frequency", r.atsc.u32FrequencyKHz);
        Num(o, "channelstandard", r.atsc.u32ChannelStandard);
        break;
    case TUNER_TYPE_ISDBT:
        Num(o, "frequency", r.isdbt.u32FrequencyKHz);
        Num(o, "bandwidth", r.isdbt.u32BandWidthKhz / 1000);
        break;
    default: {
        const AbsTunerParam &a = r.abs;
        Num(o, "enable", a.u32Enable);
        Num(o, "symbolrate", a.u32SymRate);
        Num(o, "satellitefrequency", a.u32FreMHz);
        Num(o, "lnbfrequency", a.u32LNBFre);
        Num(o, "lnbpowersupport", a.u32LNBVoltage);
        Num(o, "lnb22khz", a.u32LNB22k);
        Num(o, "eqcenable", a.u32DisEqcMode);
        DiseqcText(o, a.aru8DisEqcByte, a.u8DisEqcByte_len);
        Num(o, "eqcport", a.u32DisEqcPort);
        break;
    }
    }
}

// A number key as its low 32 bits; a key of another type leaves the field.
template <typename T>
void Take(const cJSON *o, const char *key, T *field)
{
    s64 v = 0;
    if (web_GetInteger(o, key, &v)) *field = static_cast<T>(static_cast<u32>(v));
}

void TakeDiseqc(const cJSON *o, u8 *bytes, u8 *count)
{
    const cJSON *item = cJSON_GetObjectItem(o, "eqcbyte");
    if (!cJSON_IsString(item)) return;
    char digits[kDiseqcDigits + 1] = {};
    std::strncpy(digits, item->valuestring, kDiseqcDigits);
    u8 out[TUNER_S2_DISEQC_BYTES] = {};
    const int n = HexStrTobyte(digits, out, TUNER_S2_DISEQC_BYTES);
    if (n < 0) return;
    std::memcpy(bytes, out, TUNER_S2_DISEQC_BYTES);
    *count = static_cast<u8>(n);
}

void TakeKeys(u32 type, const cJSON *o, ChannelRecords *r)
{
    switch (type) {
    case TUNER_TYPE_DVBC:
        Take(o, "qammode", &r->c.u32QamMode);
        Take(o, "symbolrate", &r->c.u32SymbolRate);
        Take(o, "frequency", &r->c.u32FrequencyKHz);
        break;
    case TUNER_TYPE_ANNEXB:
        Take(o, "qammode", &r->annexb.u32QamMode);
        Take(o, "symbolrate", &r->annexb.u32SymbolRate);
        Take(o, "frequency", &r->annexb.u32FrequencyKHz);
        break;
    case TUNER_TYPE_DTMB:
        Take(o, "frequency", &r->dtmb.u32FrequencyKHz);
        Take(o, "qammode", &r->dtmb.u32QamMode);
        break;
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA: {
        S2TunerParam &s = r->s2;
        const bool ci = type == TUNER_TYPE_DVBS2;
        const bool model01 = ci ? Tuner_IsDVBS2CI01() != 0 : Tuner_IsDVBS2FTA01() != 0;
        if (ci) s.u32Enable = 1;
        Take(o, "symbolrate", &s.u32SymRate);
        s64 khz = 0;
        if (web_GetInteger(o, "satellitefrequency", &khz)) {
            s.u32FreKHz = static_cast<u32>(khz);
            s.u32FreMHz = s.u32FreKHz / 1000;
        }
        Take(o, "lnbfrequency", &s.u32LNBFre);
        Take(o, "carriersearchrange", &s.u8CarrierSearchRange);
        Take(o, "lnbpowersupport", &s.u32LNBVoltage);
        Take(o, "lnb22khz", &s.u32LNB22k);
        if (!ci || model01) {
            Take(o, "eqcenable", &s.u32DisEqcMode);
            TakeDiseqc(o, s.aru8DisEqcByte, &s.u8DisEqcByte_len);
            Take(o, "eqcport", &s.u32DisEqcPort);
        }
        if (model01) {
            Take(o, "plsmode", &s.u32PLSMode);
            Take(o, "isinum", &s.u8ISI);
        }
        break;
    }
    case TUNER_TYPE_DVBTX: {
        TxLockParam &t = r->tx;
        Take(o, "frequency", &t.u32FrequencyKHz);
        Take(o, "qammode", &t.u32BandWidth);
        const char *ids[] = {"plp1", "plp2", "plp3", "plp4"};
        const char *enables[] = {"plpenable1", "plpenable2", "plpenable3", "plpenable4"};
        for (u32 i = 0; i < TUNER_TX_PLP_SLOTS; ++i) Take(o, ids[i], &t.aru8PLPId[i]);
        for (u32 i = 0; i < TUNER_TX_PLP_SLOTS; ++i) Take(o, enables[i], &t.aru8PLPEnable[i]);
        Take(o, "plpid", &t.u8PLPID);
        break;
    }
    case TUNER_TYPE_8VSB:
        Take(o, "frequency", &r->atsc.u32FrequencyKHz);
        Take(o, "channelstandard", &r->atsc.u32ChannelStandard);
        break;
    case TUNER_TYPE_ISDBT: {
        Take(o, "frequency", &r->isdbt.u32FrequencyKHz);
        s64 mhz = 0;
        if (web_GetInteger(o, "bandwidth", &mhz)) r->isdbt.u32BandWidthKhz = static_cast<u32>(mhz) * 1000;
        break;
    }
    default: {
        AbsTunerParam &a = r->abs;
        a.u32Enable = 1;
        Take(o, "symbolrate", &a.u32SymRate);
        Take(o, "satellitefrequency", &a.u32FreMHz);
        Take(o, "lnbfrequency", &a.u32LNBFre);
        Take(o, "lnbpowersupport", &a.u32LNBVoltage);
        Take(o, "lnb22khz", &a.u32LNB22k);
        break;
    }
    }
}

// One channel element: read, change, store, then the scan state.
u32 ApplyChannel(u32 type, u32 channel, const cJSON *element)
{
    auto lock = web_LockTunerEdit(channel);
    ChannelRecords records{};
    if (const u32 rc = GetRecord(type, channel, &records); rc != 0) return rc;
    ChannelRecords before;
    std::memcpy(&before, &records, sizeof records);
    TakeKeys(type, element, &records);
    if (type == TUNER_TYPE_DVBS2 || type == TUNER_TYPE_DVBS2FTA) {
        const S2TunerParam &s = records.s2;
        const u32 rc = Tuner_s2_CheckDiseqc(static_cast<u8>(channel), s.u32DisEqcMode, s.u32DisEqcPort,
                                            s.aru8DisEqcByte, s.u8DisEqcByte_len);
        if (rc != 0) {
            LOG_AT("ERROR", "WEB", "channel %u: DiSEqC is not available on this front end\n", channel);
            return rc;
        }
    }
    if (const u32 rc = SetRecord(type, channel, records); rc != 0) return rc;
    // Judged by what the setter stored: it may change a value (an unknown
    // PLP id becomes 0).
    ChannelRecords stored{};
    if (GetRecord(type, channel, &stored) != 0) std::memcpy(&stored, &records, sizeof records);
    lock.unlock();
    const auto now = RecordBytes(type, stored);
    const auto old = RecordBytes(type, before);
    if (std::memcmp(now.first, old.first, now.second) != 0) {
        if (channel < SCAN_CHANNELS) ScanCount[channel] = 2;
    } else {
        TSP_ResetOneSlotScanFlag(static_cast<u8>(channel < 0x100 ? channel : 0xFF));
    }
    return 0;
}

}  // namespace

std::unique_lock<std::mutex> web_LockTunerEdit(u32 channel)
{
    return std::unique_lock<std::mutex>(s_arEditLock[channel % kEditLocks]);
}

u32 web_processGetSubboardParam(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    cJSON *reply = cJSON_CreateObject();
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    cJSON *ports = cJSON_AddArrayToObject(cJSON_AddObjectToObject(reply, "data"), "portlist");
    u32 type = 0;
    Web_getTunerType(&type);
    const u32 portCount = _web_GetInPortNum();
    const u32 perPort = _web_GetInChannelNumByPort();
    for (u32 p = 0; p < portCount; ++p) {
        cJSON *port = cJSON_CreateObject();
        cJSON_AddItemToArray(ports, port);
        cJSON_AddNumberToObject(port, "port", p);
        cJSON *channels = cJSON_AddArrayToObject(port, "channellist");
        for (u32 c = 0; c < perPort; ++c) {
            cJSON *channel = cJSON_CreateObject();
            cJSON_AddItemToArray(channels, channel);
            cJSON_AddNumberToObject(channel, "channel", c);
            if (!HasKeys(type)) continue;
            ChannelRecords records{};
            if (const u32 rc = GetRecord(type, _web_GetInRealChannel(p, c), &records); rc != 0) {
                cJSON_Delete(reply);
                return rc;
            }
            AddKeys(type, records, channel);
        }
    }
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 web_processSetSubboardParam(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    const cJSON *ports = cJSON_GetObjectItem(root, "portlist");
    if (!cJSON_IsArray(ports)) {
        cJSON_Delete(root);
        return WEB_ERR_PARAM;
    }
    LOG_AT("INFO", "WEB", "WEB: Settings > click Apply button!\n");
    u32 type = 0;
    Web_getTunerType(&type);
    const cJSON *port = nullptr;
    cJSON_ArrayForEach(port, ports)
    {
        s64 p = 0;
        const cJSON *channels = cJSON_GetObjectItem(port, "channellist");
        if (!cJSON_IsObject(port) || !web_GetInteger(port, "port", &p) || !cJSON_IsArray(channels)) continue;
        const cJSON *element = nullptr;
        cJSON_ArrayForEach(element, channels)
        {
            s64 c = 0;
            if (!cJSON_IsObject(element) || !web_GetInteger(element, "channel", &c)) continue;
            if (!HasKeys(type)) continue;
            const u32 channel = _web_GetInRealChannel(static_cast<u32>(p), static_cast<u32>(c));
            if (const u32 rc = ApplyChannel(type, channel, element); rc != 0) {
                LOG_AT("DEBUG", "WEB", "channel %u return 0x%x\n", channel, rc);
                cJSON_Delete(root);
                return rc;
            }
        }
    }
    cJSON_Delete(root);
    DATA_Save();
    Tuner_checkChannelDisableClear_Alarm();
    return web_processSuccess(response);
}
