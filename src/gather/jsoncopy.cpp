// JSON parameter copy. The file may be hand-edited or damaged: every value is
// checked against its field before it is stored, a value of the wrong type
// counts as missing, and only the parts actually read back are stored again.
#include "gather/jsoncopy.h"

#include "board/cardtype.h"
#include "board/numbering.h"
#include "board/param.h"
#include "board/resource.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/tools.h"
#include "descramble/biss.h"
#include "devices/fpga.h"
#include "routing/tsip.h"
#include "routing/tsip_params.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"
#include "tuner/channelparams.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double U8_MAX = 255.0;
constexpr double U16_MAX = 65535.0;
constexpr double U32_MAX = 4294967295.0;
// Far above any copy this card writes; a larger file is not read.
constexpr std::uintmax_t DATA_JSON_MAX_BYTES = 4u << 20;
constexpr u8 DEFAULT_CARRIER_SEARCH_RANGE = 5;

struct JsonCopyState_st {
    bool tunerApplied = false;  // the last tuner recovery set at least one channel
};

JsonCopyState_st &St()
{
    static JsonCopyState_st s;
    return s;
}

struct JsonDeleter {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

bool HasTsip(TunerType type)
{
    return type == TUNER_TYPE_DVBS2FTA || Tuner_IsDVBS2CI01() != 0 || Tuner_IsABSCI() != 0;
}

const cJSON *Item(const cJSON *obj, const char *key) { return cJSON_GetObjectItemCaseSensitive(obj, key); }

// The integer part of a number member within [0, hi]; false when missing,
// not a number or out of range.
bool ReadNumber(const cJSON *obj, const char *key, double hi, u32 *out)
{
    const cJSON *j = Item(obj, key);
    if (!cJSON_IsNumber(j)) {
        return false;
    }
    const double v = std::trunc(j->valuedouble);
    if (!(v >= 0.0 && v <= hi)) {
        LOG_AT("ERROR", "PARAM", "oid.json: %s out of range, kept\n", key);
        return false;
    }
    *out = static_cast<u32>(v);
    return true;
}

const char *ReadString(const cJSON *obj, const char *key)
{
    const cJSON *j = Item(obj, key);
    return cJSON_IsString(j) && j->valuestring != nullptr ? j->valuestring : nullptr;
}

bool AllHex(const char *text)
{
    for (const char *c = text; *c != '\0'; ++c) {
        if (ConvertHexChar(*c) == 255) return false;
    }
    return true;
}

// Exactly 2 * n hex digits into n bytes, high digit first; false leaves out untouched.
bool HexToBytes(const char *text, u8 *out, size_t n)
{
    if (std::strlen(text) != 2 * n || !AllHex(text)) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<u8>(ConvertHexChar(text[2 * i]) << 4 | ConvertHexChar(text[2 * i + 1]));
    }
    return true;
}

std::string BytesToHex(const u8 *bytes, u32 count)
{
    std::array<char, 2 * 16 + 1> buf{};
    u32 capacity = static_cast<u32>(buf.size() - 1);
    count = std::min<u32>(count, 16);
    if (count == 0 || byteToHexStr(bytes, count, buf.data(), &capacity) < 0) {
        return {};
    }
    return std::string(buf.data(), capacity);
}

void AddU32(cJSON *obj, const char *key, u32 v) { cJSON_AddNumberToObject(obj, key, static_cast<double>(v)); }

// ---- tuner part ------------------------------------------------------------

void LogGetterFailure(const char *name, u32 code) { LOG_AT("ERROR", "PARAM", "%s return 0x%x!\n", name, code); }

void AddDiseqc(cJSON *ch, const u8 *bytes, u8 count)
{
    cJSON_AddStringToObject(ch, "disEqcByte", BytesToHex(bytes, std::min<u32>(count, TUNER_S2_DISEQC_BYTES)).c_str());
}

u32 SaveChannel(TunerType type, u32 real, cJSON *ch)
{
    u32 rc = 0;
    switch (type) {
    case TUNER_TYPE_DVBC: {
        CTunerParam r{};
        if ((rc = web_GetCTunerParam(real, &r)) != 0) return LogGetterFailure("web_GetCTunerParam", rc), rc;
        AddU32(ch, "qammode", r.u32QamMode);
        AddU32(ch, "symbolrate", r.u32SymbolRate);
        AddU32(ch, "frequency", r.u32FrequencyKHz);
        return 0;
    }
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA: {
        S2TunerParam r{};
        if ((rc = web_GetS2TunerParam(real, &r)) != 0) {
            LogGetterFailure(type == TUNER_TYPE_DVBS2 ? "web_GetS2TunerParam" : "web_GetS2FTATunerParam", rc);
            return rc;
        }
        if (type == TUNER_TYPE_DVBS2) AddU32(ch, "enable", r.u32Enable);
        AddU32(ch, "symbolrate", r.u32SymRate);
        AddU32(ch, "satellitefrequency", r.u32FreMHz);
        AddU32(ch, "satellitefrequencyKHZ", r.u32FreKHz);
        AddU32(ch, "lnbfrequency", r.u32LNBFre);
        AddU32(ch, "carriersearchrange", r.u8CarrierSearchRange);
        AddU32(ch, "lnbpowersupport", r.u32LNBVoltage);
        AddU32(ch, "lnb22khz", r.u32LNB22k);
        AddU32(ch, "disEqcEnableVersion", r.u32DisEqcMode);
        AddU32(ch, "disEqcPort", r.u32DisEqcPort);
        AddDiseqc(ch, r.aru8DisEqcByte, r.u8DisEqcByte_len);
        AddU32(ch, "isinum", r.u8ISI);
        AddU32(ch, "plsmode", r.u32PLSMode);
        return 0;
    }
    case TUNER_TYPE_DTMB: {
        DTMBTunerParam r{};
        if ((rc = web_GetDTMBTunerParam(real, &r)) != 0) return LogGetterFailure("web_GetDTMBTunerParam", rc), rc;
        AddU32(ch, "frequency", r.u32FrequencyKHz);
        AddU32(ch, "qammode", r.u32QamMode);
        return 0;
    }
    case TUNER_TYPE_DVBTX: {
        TxLockParam r{};
        if ((rc = web_GetTTunerParam(real, &r)) != 0) return LogGetterFailure("web_GetTTunerParam", rc), rc;
        AddU32(ch, "frequency", r.u32FrequencyKHz);
        AddU32(ch, "qammode", r.u32BandWidth);
        static constexpr const char *plp[] = {"plp1", "plp2", "plp3", "plp4"};
        static constexpr const char *plpEnable[] = {"plpenable1", "plpenable2", "plpenable3", "plpenable4"};
        for (u32 i = 0; i < TUNER_TX_PLP_SLOTS; ++i) AddU32(ch, plp[i], r.aru8PLPId[i]);
        for (u32 i = 0; i < TUNER_TX_PLP_SLOTS; ++i) AddU32(ch, plpEnable[i], r.aru8PLPEnable[i]);
        AddU32(ch, "plpid", r.u8PLPID);
        cJSON *arr = cJSON_AddArrayToObject(ch, "plpidarr");
        for (u32 i = 0; arr != nullptr && i < r.u8PLPNum; ++i) {
            cJSON_AddItemToArray(arr, cJSON_CreateNumber(r.u8PLPArray[i]));
        }
        return 0;
    }
    case TUNER_TYPE_8VSB: {
        ATSCTunerParam r{};
        if ((rc = web_GetATSCTunerParam(real, &r)) != 0) return LogGetterFailure("web_GetATSCTunerParam", rc), rc;
        AddU32(ch, "frequency", r.u32FrequencyKHz);
        AddU32(ch, "channelstandard", r.u32ChannelStandard);
        return 0;
    }
    case TUNER_TYPE_ANNEXB: {
        AnnexBTunerParam r{};
        if ((rc = web_GetAnnexBTunerParam(real, &r)) != 0) {
            return LogGetterFailure("web_GetAnnexBTunerParam", rc), rc;
        }
        AddU32(ch, "qammode", r.u32QamMode);
        AddU32(ch, "symbolrate", r.u32SymbolRate);
        AddU32(ch, "frequency", r.u32FrequencyKHz);
        return 0;
    }
    case TUNER_TYPE_ISDBT: {
        ISDBTTunerParam r{};
        if ((rc = web_GetISDBTTunerParam(real, &r)) != 0) return LogGetterFailure("web_GetISDBTTunerParam", rc), rc;
        AddU32(ch, "frequency", r.u32FrequencyKHz);
        AddU32(ch, "bandwidth", r.u32BandWidthKhz / 1000);
        return 0;
    }
    case TUNER_TYPE_ABS: {
        AbsTunerParam r{};
        if ((rc = web_GetABSTunerParam(real, &r)) != 0) return LogGetterFailure("web_GetABSTunerParam", rc), rc;
        AddU32(ch, "enable", r.u32Enable);
        AddU32(ch, "symbolrate", r.u32SymRate);
        AddU32(ch, "satellitefrequency", r.u32FreMHz);
        AddU32(ch, "lnbfrequency", r.u32LNBFre);
        AddU32(ch, "lnbpowersupport", r.u32LNBVoltage);
        AddU32(ch, "lnb22khz", r.u32LNB22k);
        AddU32(ch, "disEqcEnableVersion", r.u32DisEqcMode);
        AddU32(ch, "disEqcPort", r.u32DisEqcPort);
        AddDiseqc(ch, r.aru8DisEqcByte, r.u8DisEqcByte_len);
        return 0;
    }
    default:
        return 0;  // CAM cards and the named-only types carry no tuner keys
    }
}

// One channel object of a recovery: its keys overwrite the record's fields.
struct ChannelKeys {
    const cJSON *obj;
    u32 port;

    bool U32(const char *key, u32 &field, double hi = U32_MAX) const
    {
        u32 v = 0;
        if (!ReadNumber(obj, key, hi, &v)) return false;
        field = v;
        LOG_AT("INFO", "PARAM", "port[%u].channels[0].%s = %u.\n", port, key, v);
        return true;
    }
    bool U8(const char *key, u8 &field) const
    {
        u32 v = field;
        if (!U32(key, v, U8_MAX)) return false;
        field = static_cast<u8>(v);
        return true;
    }
    // Cleared first; at most six bytes from the text, their count stored.
    void Diseqc(u8 *bytes, u8 &count) const
    {
        const char *text = ReadString(obj, "disEqcByte");
        if (text == nullptr || !AllHex(text)) return;
        std::memset(bytes, 0, TUNER_S2_DISEQC_BYTES);
        const int n = HexStrTobyte(text, bytes, TUNER_S2_DISEQC_BYTES);
        count = static_cast<u8>(n > 0 ? n : 0);
        LOG_AT("INFO", "PARAM", "port[%u].channels[0].disEqcByte = %s.\n", port, text);
    }
};

u32 Failed(const char *name, u32 code)
{
    LogGetterFailure(name, code);
    return code;
}

u32 RecoverChannel(TunerType type, u32 real, const ChannelKeys &k)
{
    u32 rc = 0;
    switch (type) {
    case TUNER_TYPE_DVBC: {
        CTunerParam r{};
        if ((rc = web_GetCTunerParam(real, &r)) != 0) return Failed("web_GetCTunerParam", rc);
        k.U32("qammode", r.u32QamMode);
        k.U32("symbolrate", r.u32SymbolRate);
        k.U32("frequency", r.u32FrequencyKHz);
        if ((rc = web_SetCTunerParam(real, &r)) != 0) return Failed("web_SetCTunerParam", rc);
        return 0;
    }
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA: {
        const bool ci = type == TUNER_TYPE_DVBS2;
        S2TunerParam r{};
        if ((rc = web_GetS2TunerParam(real, &r)) != 0) {
            return Failed(ci ? "web_GetS2TunerParam" : "web_GetS2FTATunerParam", rc);
        }
        if (ci) k.U32("enable", r.u32Enable);
        k.U32("symbolrate", r.u32SymRate);
        k.U32("satellitefrequency", r.u32FreMHz);
        if (!k.U32("satellitefrequencyKHZ", r.u32FreKHz) && static_cast<u64>(r.u32FreMHz) * 1000 <= U32_MAX) {
            r.u32FreKHz = r.u32FreMHz * 1000;
        }
        k.U32("lnbfrequency", r.u32LNBFre);
        if (!k.U8("carriersearchrange", r.u8CarrierSearchRange)) {
            r.u8CarrierSearchRange = DEFAULT_CARRIER_SEARCH_RANGE;
        }
        k.U32("lnbpowersupport", r.u32LNBVoltage);
        k.U32("lnb22khz", r.u32LNB22k);
        k.U32("disEqcEnableVersion", r.u32DisEqcMode);
        k.U32("disEqcPort", r.u32DisEqcPort);
        k.Diseqc(r.aru8DisEqcByte, r.u8DisEqcByte_len);
        k.U8("isinum", r.u8ISI);
        k.U32("plsmode", r.u32PLSMode);
        if ((rc = web_SetS2TunerParam(real, &r)) != 0) {
            return Failed(ci ? "web_SetS2TunerParam" : "web_SetS2FTATunerParam", rc);
        }
        return 0;
    }
    case TUNER_TYPE_DTMB: {
        DTMBTunerParam r{};
        if ((rc = web_GetDTMBTunerParam(real, &r)) != 0) return Failed("web_GetDTMBTunerParam", rc);
        k.U32("frequency", r.u32FrequencyKHz);
        k.U32("qammode", r.u32QamMode);
        if ((rc = web_SetDTMBTunerParam(real, &r)) != 0) return Failed("web_SetDTMBTunerParam", rc);
        return 0;
    }
    case TUNER_TYPE_DVBTX: {
        TxLockParam r{};
        if ((rc = web_GetTTunerParam(real, &r)) != 0) return Failed("web_GetTTunerParam", rc);
        k.U32("frequency", r.u32FrequencyKHz);
        k.U32("qammode", r.u32BandWidth);
        static constexpr const char *plp[] = {"plp1", "plp2", "plp3", "plp4"};
        static constexpr const char *plpEnable[] = {"plpenable1", "plpenable2", "plpenable3", "plpenable4"};
        for (u32 i = 0; i < TUNER_TX_PLP_SLOTS; ++i) k.U8(plp[i], r.aru8PLPId[i]);
        for (u32 i = 0; i < TUNER_TX_PLP_SLOTS; ++i) k.U8(plpEnable[i], r.aru8PLPEnable[i]);
        k.U8("plpid", r.u8PLPID);
        if ((rc = web_SetTTunerParam(real, &r)) != 0) return Failed("web_SetTTunerParam", rc);
        return 0;
    }
    case TUNER_TYPE_8VSB: {
        ATSCTunerParam r{};
        if ((rc = web_GetATSCTunerParam(real, &r)) != 0) return Failed("web_GetATSCTunerParam", rc);
        k.U32("frequency", r.u32FrequencyKHz);
        k.U32("channelstandard", r.u32ChannelStandard);
        if ((rc = web_SetATSCTunerParam(real, &r)) != 0) return Failed("web_SetATSCTunerParam", rc);
        return 0;
    }
    case TUNER_TYPE_ANNEXB: {
        AnnexBTunerParam r{};
        if ((rc = web_GetAnnexBTunerParam(real, &r)) != 0) return Failed("web_GetAnnexBTunerParam", rc);
        k.U32("qammode", r.u32QamMode);
        k.U32("symbolrate", r.u32SymbolRate);
        k.U32("frequency", r.u32FrequencyKHz);
        if ((rc = web_SetAnnexBTunerParam(real, &r)) != 0) return Failed("web_SetAnnexBTunerParam", rc);
        return 0;
    }
    case TUNER_TYPE_ISDBT: {
        ISDBTTunerParam r{};
        if ((rc = web_GetISDBTTunerParam(real, &r)) != 0) return Failed("web_GetISDBTTunerParam", rc);
        k.U32("frequency", r.u32FrequencyKHz);
        u32 mhz = 0;
        if (k.U32("bandwidth", mhz, U32_MAX / 1000)) r.u32BandWidthKhz = mhz * 1000;
        if ((rc = web_SetISDBTTunerParam(real, &r)) != 0) return Failed("web_SetISDBTTunerParam", rc);
        return 0;
    }
    case TUNER_TYPE_ABS: {
        AbsTunerParam r{};
        if ((rc = web_GetABSTunerParam(real, &r)) != 0) return Failed("web_GetAbsTunerParam", rc);
        k.U32("enable", r.u32Enable);
        k.U32("symbolrate", r.u32SymRate);
        k.U32("satellitefrequency", r.u32FreMHz);
        k.U32("lnbfrequency", r.u32LNBFre);
        k.U32("lnbpowersupport", r.u32LNBVoltage);
        k.U32("lnb22khz", r.u32LNB22k);
        k.U32("disEqcEnableVersion", r.u32DisEqcMode);
        k.U32("disEqcPort", r.u32DisEqcPort);
        k.Diseqc(r.aru8DisEqcByte, r.u8DisEqcByte_len);
        if ((rc = web_SetABSTunerParam(real, &r)) != 0) return Failed("web_SetABSTunerParam", rc);
        return 0;
    }
    default:
        return 0;
    }
}

// The file of the standard whose records the tuner recovery wrote.
void StoreRecoveredTunerFile()
{
    u32 type = Tuner_GetTunerType();
    Web_getTunerType(&type);
    const bool multi = Web_IsTunerTxModeSwitch();
    switch (type) {
    case TUNER_TYPE_DVBC: multi ? Tuner_tx_StoreParam() : Tuner_c_StoreParam(); break;
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA: Tuner_s2_StoreParam(); break;
    case TUNER_TYPE_DTMB: Tuner_dtmb_StoreParam(); break;
    case TUNER_TYPE_DVBTX: Tuner_tx_StoreParam(); break;
    case TUNER_TYPE_8VSB: Tuner_atsc_StoreParam(); break;
    case TUNER_TYPE_ANNEXB: multi ? Tuner_tx_StoreParam() : Tuner_AnnexB_StoreParam(); break;
    case TUNER_TYPE_ISDBT: multi ? Tuner_tx_StoreParam() : Tuner_ISDBT_StoreParam(); break;
    case TUNER_TYPE_ABS: Tuner_abs_StoreParam(); break;
    default: break;
    }
}

// ---- TS-over-IP part -------------------------------------------------------

std::string AddrText(u32 a)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFFu, (a >> 8) & 0xFFu, a & 0xFFu);
    return buf;
}

std::string MacText(const u8 *m)
{
    char buf[18];
    std::snprintf(buf, sizeof(buf), "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

// Four dotted decimal parts of 0-255 and nothing else.
bool ParseAddr(const char *text, u32 *out)
{
    u32 value = 0;
    const char *p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.') return false;
        u32 v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 3) {
            v = v * 10 + static_cast<u32>(*p++ - '0');
            ++digits;
        }
        if (digits == 0 || v > 255) return false;
        value = value << 8 | v;
    }
    if (*p != '\0') return false;
    *out = value;
    return true;
}

// Six colon-separated pairs of hex digits and nothing else.
bool ParseMac(const char *text, u8 *out)
{
    if (std::strlen(text) != 17) return false;
    std::array<u8, 6> m{};
    for (int i = 0; i < 6; ++i) {
        const char *p = text + 3 * i;
        if (i < 5 && p[2] != ':') return false;
        const u8 hi = ConvertHexChar(p[0]);
        const u8 lo = ConvertHexChar(p[1]);
        if (hi == 255 || lo == 255) return false;
        m[i] = static_cast<u8>(hi << 4 | lo);
    }
    std::copy(m.begin(), m.end(), out);
    return true;
}

template <typename Field>
void ReadField(const cJSON *obj, const char *key, double hi, Field &field)
{
    u32 v = 0;
    if (ReadNumber(obj, key, hi, &v)) field = static_cast<Field>(v);
}

// A port or channel number that keeps the card-wide index from wrapping.
bool ReadIndex(const cJSON *obj, const char *key, u32 *out) { return ReadNumber(obj, key, U32_MAX, out); }

}  // namespace

u32 DATA_Save_TunerParameter(cJSON *root)
{
    const TunerType type = Tuner_GetTunerType();
    const Resource_st *self = Resource_getSelfHandle();
    const u32 ports = self != nullptr ? self->u8PortNum : 0;
    const u32 per = _web_GetInChannelNumByPort();
    cJSON *tuner = cJSON_AddObjectToObject(root, "TunerParameter");
    cJSON *portlist = tuner != nullptr ? cJSON_AddArrayToObject(tuner, "portlist") : nullptr;
    if (portlist == nullptr) return 1;
    for (u32 p = 0; p < ports; ++p) {
        cJSON *port = cJSON_CreateObject();
        cJSON_AddItemToArray(portlist, port);
        AddU32(port, "port", p);
        cJSON *channels = cJSON_AddArrayToObject(port, "channellist");
        for (u32 c = 0; c < per; ++c) {
            cJSON *ch = cJSON_CreateObject();
            cJSON_AddItemToArray(channels, ch);
            AddU32(ch, "channel", c);
            const u32 rc = SaveChannel(type, _web_GetInRealChannel(p, c), ch);
            if (rc != 0) return rc & 0xFFu;
        }
    }
    return 0;
}

u32 DATA_Save_BissParams(cJSON *root)
{
    cJSON *biss = cJSON_AddObjectToObject(root, "BissParams");
    cJSON *list = biss != nullptr ? cJSON_AddArrayToObject(biss, "list") : nullptr;
    if (list == nullptr) return 1;
    for (u32 i = 0; i < BISS_KEY_ENTRIES; ++i) {
        const BissKeyEntry *e = getBissParamHandle(static_cast<u8>(i));
        if (e == nullptr || e->u8Mode == 0) continue;
        cJSON *o = cJSON_CreateObject();
        cJSON_AddItemToArray(list, o);
        AddU32(o, "id", i + 1);
        AddU32(o, "bissmode", e->u8Mode);
        const std::string key = e->u8Mode == 1   ? BytesToHex(e->au8SessionWord, sizeof(e->au8SessionWord))
                                : e->u8Mode == 2 ? BytesToHex(e->au8EncryptedWord, sizeof(e->au8EncryptedWord))
                                                 : std::string();
        cJSON_AddStringToObject(o, "bisskey", key.c_str());
        cJSON_AddStringToObject(o, "injectedid", BytesToHex(e->au8InjectedId, sizeof(e->au8InjectedId)).c_str());
    }
    return 0;
}

u32 DATA_Save_TsipOutputParams(cJSON *root)
{
    std::lock_guard<std::recursive_mutex> hold(TSIP_GetBlockLock());
    const TsipOutputParams *t = Parameter_GetTsipParamsHandle();
    cJSON *o = cJSON_AddObjectToObject(root, "TsipOutputParams");
    if (t == nullptr || o == nullptr) return 1;
    AddU32(o, "networkenable", t->networkenable);
    AddU32(o, "ipaddress", t->ipaddress);
    AddU32(o, "netmask", t->netmask);
    AddU32(o, "gateway", t->gateway);
    AddU32(o, "interval", t->interval);
    AddU32(o, "delpackage", t->delpackage);
    const Resource_st *self = Resource_getSelfHandle();
    const u8 noMac[6] = {};
    cJSON_AddStringToObject(o, "mac", MacText(self != nullptr ? self->au8MacAddr : noMac).c_str());
    cJSON *portlist = cJSON_AddArrayToObject(o, "portlist");
    const u32 per = _web_GetOutChannelNumByPort();
    for (u32 p = 0; p < _web_GetOutPortNum(); ++p) {
        cJSON *port = cJSON_CreateObject();
        cJSON_AddItemToArray(portlist, port);
        AddU32(port, "port", p);
        cJSON *channels = cJSON_AddArrayToObject(port, "channellist");
        for (u32 c = 0; c < per; ++c) {
            const u32 n = _web_GetOutRealChannel(p, c);
            if (n >= TSIP_CHANNELS) break;
            cJSON *ch = cJSON_CreateObject();
            cJSON_AddItemToArray(channels, ch);
            AddU32(ch, "channel", c);
            AddU32(ch, "enable", t->enable[n]);
            AddU32(ch, "sport", t->sport[n]);
            cJSON_AddStringToObject(ch, "ip", AddrText(t->ip[n]).c_str());
            AddU32(ch, "dport", t->dport[n]);
            AddU32(ch, "protocol", t->protocol[n]);
            AddU32(ch, "TSPN", t->TSPN[n]);
            AddU32(ch, "rate", t->rate[n]);
            AddU32(ch, "ENMac", t->ENMac[n]);
            const u8 mac[6] = {static_cast<u8>(t->mac1[n] >> 24), static_cast<u8>(t->mac1[n] >> 16),
                               static_cast<u8>(t->mac1[n] >> 8),  static_cast<u8>(t->mac1[n]),
                               static_cast<u8>(t->mac2[n] >> 8),  static_cast<u8>(t->mac2[n])};
            cJSON_AddStringToObject(ch, "mac", MacText(mac).c_str());
            AddU32(ch, "dataport", t->dataport[n]);
        }
    }
    return 0;
}

u32 DATA_Save()
{
    const TunerType type = Tuner_GetTunerType();
    JsonPtr root(cJSON_CreateObject());
    if (!root) return 1;
    u32 rc = DATA_Save_TunerParameter(root.get());
    if (rc != 0) return rc;
    if ((rc = DATA_Save_BissParams(root.get())) != 0) return rc;
    if (HasTsip(type) && (rc = DATA_Save_TsipOutputParams(root.get())) != 0) return rc;
    char *text = cJSON_Print(root.get());
    if (text == nullptr) return 1;
    rc = PARAM_WriteFileMode(DATA_JSON_FILE, text, static_cast<u32>(std::strlen(text)), 0600);
    cJSON_free(text);
    if (rc != PARAM_OK) {
        LOG_AT("ERROR", "PARAM", "write %s failed, return 0x%x\n", DATA_JSON_FILE, rc);
    }
    return rc;
}

u32 DATA_Recovery_TunerParameter(const cJSON *root)
{
    St().tunerApplied = false;
    const cJSON *tuner = Item(root, "TunerParameter");
    if (!cJSON_IsObject(tuner)) {
        LOG_AT("ERROR", "PARAM", "Can't find TunerParameter\n");
        return 1;
    }
    const cJSON *portlist = Item(tuner, "portlist");
    if (!cJSON_IsArray(portlist)) return 6;
    u32 type = Tuner_GetTunerType();
    Web_getTunerType(&type);
    const u64 per = _web_GetInChannelNumByPort();
    const cJSON *port = nullptr;
    cJSON_ArrayForEach(port, portlist)
    {
        u32 p = 0;
        const cJSON *channels = Item(port, "channellist");
        if (!cJSON_IsObject(port) || !ReadIndex(port, "port", &p) || !cJSON_IsArray(channels)) continue;
        LOG_AT("INFO", "PARAM", "port = %u.\n", p);
        const cJSON *ch = nullptr;
        cJSON_ArrayForEach(ch, channels)
        {
            u32 c = 0;
            if (!cJSON_IsObject(ch) || !ReadIndex(ch, "channel", &c)) continue;
            LOG_AT("INFO", "PARAM", "channel = %u.\n", c);
            // Computed wide so that a huge port or channel cannot wrap onto a real input.
            const u64 wide = p * per + c;
            const u32 real = wide > U32_MAX ? 0xFFFFFFFFu : static_cast<u32>(wide);
            const u32 rc = RecoverChannel(type, real, ChannelKeys{ch, p});
            if (rc != 0) return rc;
            St().tunerApplied = true;
        }
    }
    return 0;
}

u32 DATA_Recovery_BissParams(const cJSON *root)
{
    const cJSON *biss = Item(root, "BissParams");
    if (!cJSON_IsObject(biss)) {
        LOG_AT("ERROR", "PARAM", "Can't find BissParams\n");
        return 1;
    }
    // An absent or damaged list must not wipe the keys in use.
    const cJSON *list = Item(biss, "list");
    if (!cJSON_IsArray(list)) {
        LOG_AT("ERROR", "PARAM", "BissParams list is not an array, kept\n");
        return 1;
    }
    if (getWebBissParamHandle(0) == nullptr || getBissParamHandle(0) == nullptr) {
        LOG_AT("ERROR", "PARAM", "BISS key table not available, kept\n");
        return 1;
    }
    for (u32 i = 0; i < BISS_KEY_ENTRIES; ++i) {
        if (BissKeyEntry *e = getWebBissParamHandle(static_cast<u8>(i))) *e = {};
    }
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, list)
    {
        u32 id = 0;
        if (!cJSON_IsObject(item) || !ReadNumber(item, "id", BISS_KEY_ENTRIES, &id) || id == 0) continue;
        LOG_AT("INFO", "PARAM", "id = %u.\n", id);
        BissKeyEntry *e = getWebBissParamHandle(static_cast<u8>(id - 1));
        if (e == nullptr) continue;
        u32 mode = 0;
        if (ReadNumber(item, "bissmode", U8_MAX, &mode)) {
            LOG_AT("INFO", "PARAM", "mode = %u.\n", mode);
            e->u8Mode = static_cast<u8>(mode);
        }
        if (const char *key = ReadString(item, "bisskey")) {
            if (e->u8Mode == 1) HexToBytes(key, e->au8SessionWord, sizeof(e->au8SessionWord));
            if (e->u8Mode == 2) HexToBytes(key, e->au8EncryptedWord, sizeof(e->au8EncryptedWord));
        }
        if (const char *eid = ReadString(item, "injectedid")) {
            // The id is a secret of the key exchange: never in a log line.
            LOG_AT("INFO", "PARAM", "bissEID of entry %u set.\n", id);
            HexToBytes(eid, e->au8InjectedId, sizeof(e->au8InjectedId));
        }
    }
    for (u32 i = 0; i < BISS_KEY_ENTRIES; ++i) {
        const BissKeyEntry *from = getWebBissParamHandle(static_cast<u8>(i));
        BissKeyEntry *to = getBissParamHandle(static_cast<u8>(i));
        if (from != nullptr && to != nullptr) *to = *from;
    }
    return 0;
}

u32 DATA_Recovery_TsipOutputParams(const cJSON *root)
{
    std::lock_guard<std::recursive_mutex> hold(TSIP_GetBlockLock());
    const cJSON *o = Item(root, "TsipOutputParams");
    TsipOutputParams *web = Parameter_GetTsipParamsHandle_Web();
    TsipOutputParams *live = Parameter_GetTsipParamsHandle();
    if (!cJSON_IsObject(o) || web == nullptr || live == nullptr) {
        LOG_AT("ERROR", "PARAM", "Can't find TsipOutputParams\n");
        return 1;
    }
    // Worked on aside so that a refused copy leaves both blocks as they were.
    auto t = std::make_unique<TsipOutputParams>(*web);
    ReadField(o, "networkenable", U8_MAX, t->networkenable);
    ReadField(o, "interval", U16_MAX, t->interval);
    ReadField(o, "delpackage", U8_MAX, t->delpackage);
    ReadField(o, "ipaddress", U32_MAX, t->ipaddress);
    ReadField(o, "netmask", U32_MAX, t->netmask);
    ReadField(o, "gateway", U32_MAX, t->gateway);
    const cJSON *portlist = Item(o, "portlist");
    if (!cJSON_IsArray(portlist)) {
        LOG_AT("DEBUG", "WEB", "get port list error !\n");
        return 4;
    }
    const u64 per = _web_GetOutChannelNumByPort();
    const cJSON *port = nullptr;
    cJSON_ArrayForEach(port, portlist)
    {
        u32 p = 0;
        const cJSON *channels = Item(port, "channellist");
        if (!cJSON_IsObject(port) || !ReadIndex(port, "port", &p) || !cJSON_IsArray(channels)) continue;
        const cJSON *ch = nullptr;
        cJSON_ArrayForEach(ch, channels)
        {
            u32 c = 0;
            if (!cJSON_IsObject(ch) || !ReadIndex(ch, "channel", &c)) continue;
            const u64 n = p * per + c;
            if (n >= TSIP_CHANNELS) continue;
            ReadField(ch, "enable", U8_MAX, t->enable[n]);
            ReadField(ch, "sport", U16_MAX, t->sport[n]);
            ReadField(ch, "dport", U16_MAX, t->dport[n]);
            ReadField(ch, "protocol", U8_MAX, t->protocol[n]);
            ReadField(ch, "TSPN", U16_MAX, t->TSPN[n]);
            ReadField(ch, "rate", U16_MAX, t->rate[n]);
            ReadField(ch, "ENMac", U8_MAX, t->ENMac[n]);
            ReadField(ch, "dataport", U8_MAX, t->dataport[n]);
            u32 ip = 0;
            if (const char *text = ReadString(ch, "ip"); text != nullptr && ParseAddr(text, &ip)) t->ip[n] = ip;
            u8 mac[6];
            if (const char *text = ReadString(ch, "mac"); text != nullptr && ParseMac(text, mac)) {
                t->mac1[n] = static_cast<u32>(mac[0]) << 24 | static_cast<u32>(mac[1]) << 16 |
                             static_cast<u32>(mac[2]) << 8 | mac[3];
                t->mac2[n] = static_cast<u32>(mac[4]) << 8 | mac[5];
            }
        }
    }
    LOG_AT("INFO", "PARAM", "Read TsipOutput_Params Success\n");
    *web = *t;
    *live = *t;
    return 0;
}

u32 DATA_CheckJsonText(const u8 *text, u32 length)
{
    if (text == nullptr || length > DATA_JSON_MAX_BYTES) {
        return 1;
    }
    JsonPtr root(cJSON_ParseWithLength(reinterpret_cast<const char *>(text), length));
    return cJSON_IsObject(root.get()) ? 0 : 1;
}

u32 DATA_BissListed()
{
    std::string text;
    if (Common_ReadRegularFile(Path_Resolve(DATA_JSON_FILE), DATA_JSON_MAX_BYTES, &text) != COMMON_READ_OK) return 0;
    JsonPtr root(cJSON_ParseWithLength(text.data(), text.size()));
    std::fill(text.begin(), text.end(), '\0');
    const cJSON *list = Item(Item(root.get(), "BissParams"), "list");
    u32 listed = 0;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, list)
    {
        u32 id = 0, mode = 0;
        if (cJSON_IsObject(item) && ReadNumber(item, "id", BISS_KEY_ENTRIES, &id) && id != 0 &&
            ReadNumber(item, "bissmode", U8_MAX, &mode) && mode != 0)
            ++listed;
    }
    return listed;
}

u32 DATA_Recovery()
{
    const TunerType type = Tuner_GetTunerType();
    const std::string path = Path_Resolve(DATA_JSON_FILE);
    std::string text;
    const u32 read = Common_ReadRegularFile(path, DATA_JSON_MAX_BYTES, &text);
    if (read == COMMON_READ_MISSING) {
        LOG_AT("ERROR", "SYS", "open file: %s failed\n", DATA_JSON_FILE);
        return 1;
    }
    if (read != COMMON_READ_OK) {
        LOG_AT("ERROR", "SYS", "root parse failed\n\n");
        return 1;
    }
    JsonPtr root(cJSON_ParseWithLength(text.data(), text.size()));
    if (!cJSON_IsObject(root.get())) {
        LOG_AT("ERROR", "SYS", "root parse failed\n\n");
        return 1;
    }
    DATA_Recovery_TunerParameter(root.get());
    const u32 biss = DATA_Recovery_BissParams(root.get());
    const u32 tsip = HasTsip(type) ? DATA_Recovery_TsipOutputParams(root.get()) : 1;
    // Only what was read back is stored: the other files keep what they hold.
    if (St().tunerApplied) StoreRecoveredTunerFile();
    if (biss == 0) Biss_param_save();
    if (tsip == 0) TSIP_StoreParam();
    return 0;
}
