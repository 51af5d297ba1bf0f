// Base information table: lock, bit-rates, level and the satellite signal
// details of each input channel, as one summary text and as columns.
#include "snmp/snmp_baseinfo.h"

#include "board/cardtype.h"
#include "board/pins.h"
#include "tuner/tuner.h"
#include "web/web_input.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

baseInfoTable_entry *baseInfoTable_head = nullptr;

namespace {

const char *const kDvbsRates[] = {"1/2", "2/3", "3/4", "5/6", "7/8"};
// Code 11 has no text.
const char *const kDvbs2Rates[] = {
    "1/4",     "1/3",     "2/5",     "1/2",     "3/5",     "2/3",     "3/4",     "4/5",     "5/6",
    "8/9",     "9/10",    nullptr,   "13/45",   "9/20",    "90/180",  "96/180",  "11/20",   "100/180",
    "104/180", "26/45",   "18/30",   "28/45",   "23/36",   "116/180", "20/30",   "124/180", "25/36",
    "128/180", "13/18",   "132/180", "22/30",   "135/180", "140/180", "7/9",     "28/45",   "11/45",
    "4/15",    "14/45",   "7/15",    "8/15",    "32/45"};
const char *const kModulations[] = {"none", "BPSK", "QPSK", "8PSK", "16APSK", "32APSK", "64APSK", "128APSK", "256APSK"};

constexpr int kStatusNoAccess = 6;
constexpr int kStatusNoFormat = 4;
constexpr int kStatusFormatFailed = 1;

bool IsCam(u32 t) { return t == TUNER_TYPE_CAM || t == TUNER_TYPE_CAM2; }
bool HasCn(u32 t)
{
    return t == TUNER_TYPE_DVBS2 || t == TUNER_TYPE_DVBS2FTA || t == TUNER_TYPE_ISDBT || t == TUNER_TYPE_ABS;
}

void Integer(SnmpBaseInfoValue *v, long x)
{
    v->answered = true;
    v->text = false;
    v->integer = x;
}

bool Text(SnmpBaseInfoValue *v, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool Text(SnmpBaseInfoValue *v, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(v->chars, sizeof v->chars, format, args);
    va_end(args);
    if (n < 0) return false;
    v->answered = true;
    v->text = true;
    v->length = static_cast<size_t>(n) < sizeof v->chars ? static_cast<size_t>(n) : sizeof v->chars - 1;
    return true;
}

void End(SnmpBaseInfoValue *v, int status)
{
    v->outcome = status;
    v->answered = false;
}

double Mbps(u32 bits) { return bits / 1000000.0; }

// A level that was not read (a silent chip, an unlocked port whose front end
// reads none) has no answer, locked or not.
bool NoLevel(const SnmpBaseInfoSource &source)
{
    return source.status.s32RFLevel == TUNER_RF_LEVEL_NONE;
}

long LockedLevel(const SnmpBaseInfoCard &card, const SnmpBaseInfoSource &source, bool compensated)
{
    if (source.status.u8Lock == 0) return 0;
    s32 level = source.status.s32RFLevel;
    if (card.attenuator) {
        level += card.attenuatorLevel - 15;
        if (compensated) level += source.compensation;
    }
    return Snmp_BaseInfoLevel(level);
}

// The fixed figure of an unlocked free-to-air port stands for one that was
// read; one that was not is no reading there too.
const char *UnlockedText(bool notRead, const char *read) { return notRead ? "none" : read; }

void Summary(const SnmpBaseInfoCard &card, const SnmpBaseInfoSource &source, SnmpBaseInfoValue *v)
{
    const u32 t = card.tunerType;
    if (IsCam(t)) {
        if (!Text(v, "total bitrate:%4.3f Mbps | effective bitrate:%4.3f Mbps", Mbps(source.input.u32TotalBitrate),
                  Mbps(source.input.u32EffectiveBitrate)))
            End(v, kStatusFormatFailed);
        return;
    }
    const SnmpTunerStatus &s = source.status;
    const bool locked = s.u8Lock != 0;
    const char *lock = locked ? "lock" : "unlock";
    const double total = Mbps(s.u32TotalBitrate);
    const double effective = Mbps(s.u32EffectiveBitrate);
    char level[24];
    if (NoLevel(source)) {
        std::snprintf(level, sizeof level, "none");
    } else {
        std::snprintf(level, sizeof level, "%d dBuV", static_cast<int>(LockedLevel(card, source, false)));
    }
    const double cn = s.s32CN / 10.0;
    char cnText[24];
    if (s.cnNone) {
        std::snprintf(cnText, sizeof cnText, "none");
    } else {
        std::snprintf(cnText, sizeof cnText, "%4.3f dB", cn);
    }
    bool ok = true;
    if (t == TUNER_TYPE_DVBS2 || (t == TUNER_TYPE_ABS && card.absci) ||
        (t == TUNER_TYPE_DVBS2FTA && !card.fta01 && locked)) {
        ok = Text(v,
                  "lockstate:%s | total bitrate:%4.3f Mbps | effective bitrate:%4.3f Mbps | rflevel:%s | "
                  "CNR:%s",
                  lock, total, effective, level, cnText);
    } else if (t == TUNER_TYPE_DVBS2FTA && !card.fta01) {
        ok = Text(v,
                  "lockstate:%s | total bitrate:0.000 Mbps | effective bitrate:0.000 Mbps | rflevel:%s | "
                  "CNR:%s",
                  lock, UnlockedText(NoLevel(source), "0 dBuV"), UnlockedText(s.cnNone, "0.000 dB"));
    } else if (t == TUNER_TYPE_DVBC || t == TUNER_TYPE_DTMB || t == TUNER_TYPE_DVBTX || t == TUNER_TYPE_8VSB ||
               t == TUNER_TYPE_ANNEXB || t == TUNER_TYPE_ISDBT) {
        ok = Text(v, "lockstate:%s | total bitrate:%4.3f Mbps | effective bitrate:%4.3f Mbps | rflevel:%s", lock,
                  total, effective, level);
    } else if (t == TUNER_TYPE_DVBS2FTA) {
        const char *rate = Snmp_CodeRateText(s.u32Standard, s.u8FECCodeRate);
        const char *modulation = Snmp_ModulationText(s.u32Modulation);
        // A code without a text leaves the cell without an answer; the rest of the request goes on.
        if (rate == nullptr || modulation == nullptr) return;
        if (!locked)
            ok = Text(v,
                      "lockstate:%s | total bitrate:0.000 Mbps | effective bitrate:0.000 Mbps | rflevel:%s | "
                      "PER:0.000000000 | CNR:%s | Link Margin:0 dB | FEC CodeRate:1/2 | Modulation:none",
                      lock, UnlockedText(NoLevel(source), "0 dBuV"), UnlockedText(s.cnNone, "0.000 dB"));
        else
            ok = Text(v,
                      "lockstate:%s | total bitrate:%4.3f Mbps | effective bitrate:%4.3f Mbps | rflevel:%s | "
                      "PER:%10.9f | CNR:%s | Link Margin:%d dB | FEC CodeRate:%s | Modulation:%s",
                      lock, total, effective, level, s.u32PER / 1000000000.0, cnText, static_cast<int>(s.s32LinkMargin),
                      rate, modulation);
    } else {
        End(v, kStatusNoFormat);
        return;
    }
    if (!ok) End(v, kStatusFormatFailed);
}

}  // namespace

long Snmp_BaseInfoLevel(s32 dbm)
{
    if (dbm < -120 || dbm > 30) return 84;
    return static_cast<long>(dbm + 109.25);  // truncated toward zero
}

const char *Snmp_CodeRateText(u32 standard, u32 code)
{
    if (standard == 0) return code < std::size(kDvbsRates) ? kDvbsRates[code] : nullptr;
    if (standard == 1) return code < std::size(kDvbs2Rates) ? kDvbs2Rates[code] : nullptr;
    std::printf("=====standard:AVL62X1_QAM_Carrier/AVL62X1_Edge_Pair======\n");
    return "";
}

const char *Snmp_ModulationText(u32 code)
{
    return code < std::size(kModulations) ? kModulations[code] : nullptr;
}

void Snmp_BaseInfoColumn(const SnmpBaseInfoCard &card, const SnmpBaseInfoSource &source, u32 column,
                         SnmpBaseInfoValue *v)
{
    *v = SnmpBaseInfoValue{};
    v->outcome = SNMP_ROW_NEXT;
    const u32 t = card.tunerType;
    const bool cam = IsCam(t);
    const bool s2 = card.fta01 || card.ci01;
    const SnmpTunerStatus &s = source.status;
    const bool locked = s.u8Lock != 0;
    const u32 total = cam ? source.input.u32TotalBitrate : s.u32TotalBitrate;
    const u32 effective = cam ? source.input.u32EffectiveBitrate : s.u32EffectiveBitrate;
    switch (column) {
    case 1:
        Integer(v, static_cast<long>(s.u32Channel) + 1);
        return;
    case 2:
        Summary(card, source, v);
        return;
    case 3:
        if (!cam) Integer(v, s.u8Lock);
        return;
    case 4:
        if (!Text(v, "%4.3f Mbps", Mbps(total))) End(v, kStatusFormatFailed);
        return;
    case 5:
        if (!Text(v, "%4.3f Mbps", Mbps(effective))) End(v, kStatusFormatFailed);
        return;
    case 6:
        if (!NoLevel(source)) Integer(v, LockedLevel(card, source, true));
        return;
    case 7:
        if (!HasCn(t)) return End(v, kStatusNoAccess);
        if (s.cnNone) return;  // no C/N read: no answer
        if (!Text(v, "%4.3f dB", s.s32CN / 10.0)) End(v, kStatusFormatFailed);
        return;
    case 8:
        if (s2) Integer(v, s.s32LinkMargin);
        return;
    case 9:
    case 10: {
        if (!s2) return;
        const char *text = column == 9 ? Snmp_CodeRateText(s.u32Standard, s.u8FECCodeRate)
                                       : Snmp_ModulationText(s.u32Modulation);
        if (text == nullptr) return;  // no answer, as the satellite tables leave a cell they cannot read
        if (!locked) text = column == 9 ? "1/2" : "none";
        Text(v, "%s", text);
        return;
    }
    case 11:
        if (!s2) return End(v, kStatusNoAccess);
        Integer(v, locked ? static_cast<long>(s.u32ISILock) : 2);
        return;
    case 12:
        if (!s2) return End(v, kStatusNoAccess);
        Integer(v, locked ? static_cast<long>(s.u32StreamStatus) : 2);
        return;
    case 13:
        if (!s2) return End(v, kStatusNoAccess);
        Integer(v, locked ? static_cast<long>(s.u32PER) : 0);
        return;
    case 14:
        Integer(v, total);
        return;
    case 15:
        Integer(v, effective);
        return;
    case 16:
        if (!HasCn(t)) return End(v, kStatusNoAccess);
        if (!s.cnNone) Integer(v, s.s32CN);
        return;
    case 17:
        if (!s2) return End(v, kStatusNoAccess);
        Integer(v, locked ? s.u8FECCodeRate : 0);
        return;
    case 18:
        if (!s2) return End(v, kStatusNoAccess);
        Integer(v, locked ? static_cast<long>(s.u32Modulation) : 0);
        return;
    default:
        return;
    }
}

namespace {

const SnmpColumnDef kColumns[BASEINFO_LAST_COLUMN] = {
    {ASN_INTEGER, SNMP_COL_RO, 0},    {ASN_OCTET_STR, SNMP_COL_RO, 255}, {ASN_INTEGER, SNMP_COL_RO, 0},
    {ASN_OCTET_STR, SNMP_COL_RO, 23}, {ASN_OCTET_STR, SNMP_COL_RO, 23},  {ASN_INTEGER, SNMP_COL_RO, 0},
    {ASN_OCTET_STR, SNMP_COL_RO, 23}, {ASN_INTEGER, SNMP_COL_RO, 0},     {ASN_OCTET_STR, SNMP_COL_RO, 7},
    {ASN_OCTET_STR, SNMP_COL_RO, 7},  {ASN_INTEGER, SNMP_COL_RO, 0},     {ASN_INTEGER, SNMP_COL_RO, 0},
    {ASN_INTEGER, SNMP_COL_RO, 0},    {ASN_INTEGER, SNMP_COL_RO, 0},     {ASN_INTEGER, SNMP_COL_RO, 0},
    {ASN_INTEGER, SNMP_COL_RO, 0},    {ASN_INTEGER, SNMP_COL_RO, 0},     {ASN_INTEGER, SNMP_COL_RO, 0},
};

void CacheText(char *dst, size_t size, size_t *len, const SnmpBaseInfoValue &v)
{
    const size_t n = v.length < size - 1 ? v.length : size - 1;
    std::memcpy(dst, v.chars, n);
    dst[n] = '\0';
    *len = n;
}

void Cache(baseInfoTable_entry *row, u32 column, const SnmpBaseInfoValue &v)
{
    long *integers[] = {nullptr,    nullptr,      &row->lock,         nullptr,       nullptr,
                        &row->rfLevel, nullptr,   &row->linkMargin,   nullptr,       nullptr,
                        &row->isiLock, &row->streamStatus, &row->per, &row->totalBitrate,
                        &row->effectiveBitrate, &row->cn, &row->fecCode, &row->modulationCode};
    if (!v.text) {
        if (column >= 2 && integers[column - 1] != nullptr) *integers[column - 1] = v.integer;
        return;
    }
    switch (column) {
    case 2: CacheText(row->summary, sizeof row->summary, &row->summary_len, v); break;
    case 4: CacheText(row->totalText, sizeof row->totalText, &row->totalText_len, v); break;
    case 5: CacheText(row->effectiveText, sizeof row->effectiveText, &row->effectiveText_len, v); break;
    case 7: CacheText(row->cnText, sizeof row->cnText, &row->cnText_len, v); break;
    case 9: CacheText(row->fecText, sizeof row->fecText, &row->fecText_len, v); break;
    case 10: CacheText(row->modulationText, sizeof row->modulationText, &row->modulationText_len, v); break;
    default: break;
    }
}

int GetColumn(void *data, u32 column, netsnmp_request_info *request)
{
    auto *row = static_cast<baseInfoTable_entry *>(data);
    if (row->index < 1) return 1;
    const u32 channel = static_cast<u32>(row->index - 1);
    SnmpBaseInfoCard card{};
    card.tunerType = Snmp_GetTunerType();
    card.fta01 = Tuner_IsDVBS2FTA01() != 0;
    card.ci01 = Tuner_IsDVBS2CI01() != 0;
    card.absci = Tuner_IsABSCI() != 0;
    card.attenuator = Web_IsSupportAttenuator() == 1;
    card.attenuatorLevel = card.attenuator ? static_cast<s32>(GetAttenuatorLevel()) : 0;
    SnmpBaseInfoSource source{};
    source.status.u32Channel = channel;
    if (card.tunerType == TUNER_TYPE_CAM || card.tunerType == TUNER_TYPE_CAM2) {
        Snmp_GetInputBitrateInfo(channel, &source.input);
    } else {
        Snmp_GetTunerStatus(channel, &source.status);
        if (card.attenuator && Web_GetLevelCompensation(channel, &source.compensation) != 0) source.compensation = 0;
    }
    SnmpBaseInfoValue value;
    Snmp_BaseInfoColumn(card, source, column, &value);
    if (value.answered) {
        if (column == 1) value.integer = row->index;
        Cache(row, column, value);
        if (value.text) Snmp_AnswerText(request, value.chars, value.length);
        else Snmp_AnswerInteger(request, value.integer);
    }
    return value.outcome;
}

const SnmpTableDef kTable = {"baseInfoTable",
                             kColumns,
                             BASEINFO_LAST_COLUMN,
                             GetColumn,
                             nullptr,
                             nullptr,
                             nullptr,
                             Snmp_FirstRow<baseInfoTable_entry, &baseInfoTable_head>,
                             Snmp_NextRow<baseInfoTable_entry>,
                             Snmp_RowIndex<baseInfoTable_entry>};

}  // namespace

baseInfoTable_entry *baseInfoTable_createEntry(long index)
{
    return Snmp_RowCreate(&baseInfoTable_head, index);
}

void baseInfoTable_removeEntry(baseInfoTable_entry *entry)
{
    Snmp_RowRemove(&baseInfoTable_head, entry);
}

netsnmp_variable_list *baseInfoTable_get_first_data_point(void **loopContext, void **dataContext,
                                                          netsnmp_variable_list *indexData, netsnmp_iterator_info *)
{
    *loopContext = baseInfoTable_head;
    return Snmp_RowNext<baseInfoTable_entry>(loopContext, dataContext, indexData);
}

netsnmp_variable_list *baseInfoTable_get_next_data_point(void **loopContext, void **dataContext,
                                                         netsnmp_variable_list *indexData, netsnmp_iterator_info *)
{
    return Snmp_RowNext<baseInfoTable_entry>(loopContext, dataContext, indexData);
}

int baseInfoTable_handler(netsnmp_mib_handler *, netsnmp_handler_registration *reginfo,
                          netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return Snmp_TableHandle(kTable, reginfo, reqinfo, requests);
}

void initialize_table_baseInfoTable()
{
    Snmp_RegisterTableRows(kTable, {8, 1, 1}, baseInfoTable_handler, baseInfoTable_get_first_data_point,
                           baseInfoTable_get_next_data_point, false, &baseInfoTable_head, Snmp_GetInChannelNum());
}
