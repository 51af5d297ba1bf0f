// Satellite tuner setting tables: each column is one field of the port's
// satellite record, read and written whole through the adapters. Every value
// is judged in the first reserve phase, with the stored record or what the
// same PDU sets for the row, so a refused PDU applies nothing.
#include "snmp/snmp_sat.h"

#include "board/cardtype.h"
#include "core/tools.h"
#include "snmp/snmp_adapters.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_s2.h"
#include "web/web_tuner.h"

#include <algorithm>
#include <cstring>

s2settingTable_entry *s2settingTable_head = nullptr;
abscisettingTable_entry *abscisettingTable_head = nullptr;
s2FTAsettingTable_entry *s2FTAsettingTable_head = nullptr;
s2FTA01SettingTable_entry *s2FTA01SettingTable_head = nullptr;

namespace {

enum SatField : u8 {
    F_INDEX,
    F_ENABLE,
    F_FREQ,  // MHz
    F_SYMRATE,
    F_LO,
    F_LNB,
    F_TONE,
    F_REBOOT,
    F_DMODE,
    F_DPORT,
    F_DBYTES,
    F_PLS,
    F_ISI,
    F_RANGE,
    F_COUNT
};

constexpr u32 kDiseqcBytes = TUNER_S2_DISEQC_BYTES;
static_assert(TUNER_ABS_DISEQC_BYTES == kDiseqcBytes);
constexpr long kDiseqcRawMode = 4;
constexpr int kWrong = SNMP_ERR_WRONGVALUE;

constexpr SatField kS2Fields[S2SETTING_LAST_COLUMN] = {F_INDEX, F_ENABLE, F_FREQ,   F_SYMRATE, F_LO,  F_LNB, F_TONE,
                                                   F_REBOOT, F_DMODE, F_DPORT, F_DBYTES,  F_PLS, F_ISI, F_RANGE};
constexpr SatField kFtaFields[S2FTASETTING_LAST_COLUMN] = {F_INDEX, F_FREQ, F_SYMRATE, F_LO, F_LNB, F_TONE, F_REBOOT};
constexpr SatField kFta01Fields[S2FTA01SETTING_LAST_COLUMN] = {F_INDEX, F_FREQ,   F_SYMRATE, F_LO,  F_LNB, F_TONE, F_DMODE,
                                                           F_DPORT, F_DBYTES, F_REBOOT,  F_PLS, F_ISI, F_RANGE};

struct SatSpec {
    const SatField *fields;  // fields[0] is column 1
    u32 lastColumn;
    bool abs;       // the ABS-S record (frequency in MHz, no stream fields)
    bool paired;    // an odd port shows and keeps the LNB, tone and DiSEqC of the port before it
    bool ftaRules;  // a frequency is judged by its range alone, the LO by the frequency
    long wideMode;  // with mode 3, the DiSEqC mode whose switch has 16 ports
    bool ci01Only;  // DiSEqC and stream columns answered on the CI01 variant only
};

constexpr SatSpec kS2 = {kS2Fields, S2SETTING_LAST_COLUMN, false, true, false, 2, true};
constexpr SatSpec kAbs = {kS2Fields, ABSCISETTING_LAST_COLUMN, true, false, false, 2, false};
constexpr SatSpec kFta = {kFtaFields, S2FTASETTING_LAST_COLUMN, false, true, true, 2, false};
constexpr SatSpec kFta01 = {kFta01Fields, S2FTA01SETTING_LAST_COLUMN, false, false, true, 1, false};

// One port's record in the tables' terms.
struct SatView {
    long field[F_COUNT];
    u8 bytes[kDiseqcBytes];
    u8 count;
};

bool IsPairField(SatField f)
{
    return f == F_LNB || f == F_TONE || f == F_DMODE || f == F_DPORT || f == F_DBYTES;
}

u32 ColumnOf(const SatSpec &s, SatField f)
{
    for (u32 c = 1; c <= s.lastColumn; ++c)
        if (s.fields[c - 1] == f) return c;
    return 0;
}

template <typename Record>
void ViewCommon(const Record &r, SatView *v)
{
    v->field[F_SYMRATE] = r.u32SymRate;
    v->field[F_LO] = r.u32LNBFre;
    v->field[F_LNB] = r.u32LNBVoltage;
    v->field[F_TONE] = r.u32LNB22k;
    v->field[F_ENABLE] = r.u32Enable;
    v->field[F_DMODE] = r.u32DisEqcMode;
    v->field[F_DPORT] = r.u32DisEqcPort;
    std::memcpy(v->bytes, r.aru8DisEqcByte, kDiseqcBytes);
    v->count = std::min<u8>(r.u8DisEqcByte_len, kDiseqcBytes);
}

u32 ReadView(const SatSpec &s, u32 channel, SatView *v)
{
    *v = SatView{};
    if (s.abs) {
        AbsTunerParam r{};
        const u32 rc = Snmp_GetAbsTunerParam(channel, &r);
        if (rc != 0) return rc;
        ViewCommon(r, v);
        v->field[F_FREQ] = r.u32FreMHz;
        return 0;
    }
    S2TunerParam r{};
    const u32 rc = Snmp_GetS2TunerParam(channel, &r);
    if (rc != 0) return rc;
    ViewCommon(r, v);
    v->field[F_FREQ] = r.u32FreKHz / 1000;
    v->field[F_PLS] = r.u32PLSMode;
    v->field[F_ISI] = r.u8ISI;
    v->field[F_RANGE] = r.u8CarrierSearchRange;
    return 0;
}

template <typename Record>
void PutCommon(Record &r, SatField f, u32 x)
{
    switch (f) {
    case F_ENABLE: r.u32Enable = x; break;
    case F_SYMRATE: r.u32SymRate = x; break;
    case F_LO: r.u32LNBFre = x; break;
    case F_LNB: r.u32LNBVoltage = x; break;
    case F_TONE: r.u32LNB22k = x; break;
    case F_DMODE: r.u32DisEqcMode = x; break;
    case F_DPORT: r.u32DisEqcPort = x; break;
    default: break;
    }
}

void Put(AbsTunerParam &r, SatField f, u32 x)
{
    if (f == F_FREQ) r.u32FreMHz = x;
    else PutCommon(r, f, x);
}

void Put(S2TunerParam &r, SatField f, u32 x)
{
    switch (f) {
    case F_FREQ:
        r.u32FreKHz = x * 1000;
        r.u32FreMHz = x;
        break;
    case F_PLS: r.u32PLSMode = x; break;
    case F_ISI: r.u8ISI = static_cast<u8>(x); break;
    case F_RANGE: r.u8CarrierSearchRange = static_cast<u8>(x); break;
    default: PutCommon(r, f, x); break;
    }
}

template <typename Change>
u32 Edit(const SatSpec &s, u32 channel, Change change)
{
    if (s.abs) return Snmp_EditTunerParam<AbsTunerParam>(channel, Snmp_GetAbsTunerParam, Snmp_SetAbsTunerParam, change);
    return Snmp_EditTunerParam<S2TunerParam>(channel, Snmp_GetS2TunerParam, Snmp_SetS2TunerParam, change);
}

// 3 to 6 bytes as pairs of hex digits, nothing else; the bytes (the rest 0).
bool ParseDiseqc(const u8 *text, size_t length, u8 bytes[kDiseqcBytes], u8 *count)
{
    if (text == nullptr || length % 2 != 0 || length < 6 || length > 2 * kDiseqcBytes) return false;
    char digits[2 * kDiseqcBytes + 1] = {};
    for (size_t i = 0; i < length; ++i) {
        if (ConvertHexChar(static_cast<char>(text[i])) == 255) return false;
        digits[i] = static_cast<char>(text[i]);
    }
    std::memset(bytes, 0, kDiseqcBytes);
    const int n = HexStrTobyte(digits, bytes, kDiseqcBytes);
    if (n < 3 || n > static_cast<int>(kDiseqcBytes)) return false;
    *count = static_cast<u8>(n);
    return true;
}

// The INTEGER the same PDU sets for the row's field; *out left alone without one.
void Pending(const SatSpec &s, const SnmpPendingSet &pending, void *row, SatField f, long *out)
{
    const u32 column = ColumnOf(s, f);
    if (column == 0) return;
    const netsnmp_variable_list *v = Snmp_PendingValue(pending, row, column);
    // One of another type is refused by itself; it must not be read as a number.
    if (v != nullptr && v->type == ASN_INTEGER && v->val.integer != nullptr) *out = *v->val.integer;
}

int Within(long x, long low, long high)
{
    return x >= low && x <= high ? SNMP_ERR_NOERROR : kWrong;
}

// The intermediate frequency of f and LO must lie in the tuner's band.
int Distance(long frequency, long lo)
{
    return Within(frequency > lo ? frequency - lo : lo - frequency, 950, 2150);
}

int DiseqcPortRule(const SatSpec &s, long mode, long port)
{
    if (mode == 0 || mode == 1 || mode == 2 || mode == 3)
        return Within(port, 0, mode == 3 || mode == s.wideMode ? 15 : 3);
    return kWrong;  // the raw mode takes no port
}

// A DiSEqC setting the card's front end cannot send (the AVL6211 cards):
// judged with the mode and port the same PDU sets for the row.
int DiseqcPath(const SatSpec &s, u32 channel, void *row, const SnmpPendingSet &pending, const SatView &stored,
               const u8 *bytes, u8 count)
{
    if (s.abs) return SNMP_ERR_NOERROR;
    long mode = stored.field[F_DMODE], port = stored.field[F_DPORT];
    Pending(s, pending, row, F_DMODE, &mode);
    Pending(s, pending, row, F_DPORT, &port);
    return Tuner_s2_CheckDiseqc(static_cast<u8>(channel), static_cast<u32>(mode), static_cast<u32>(port), bytes,
                                count) == 0
               ? SNMP_ERR_NOERROR
               : kWrong;
}

int Check(const SatSpec &s, long index, void *row, u32 column, const netsnmp_variable_list *value,
          const SnmpPendingSet &pending)
{
    if (index < 1) return SNMP_ERR_GENERR;
    const u32 channel = static_cast<u32>(index - 1);
    const SatField f = s.fields[column - 1];
    if (s.paired && channel % 2 == 1 && IsPairField(f)) return kWrong;
    SatView stored;
    if (ReadView(s, channel, &stored) != 0) return SNMP_ERR_GENERR;
    if (f == F_DBYTES) {
        long mode = stored.field[F_DMODE];
        Pending(s, pending, row, F_DMODE, &mode);
        u8 bytes[kDiseqcBytes];
        u8 count = 0;
        if (mode != kDiseqcRawMode || !ParseDiseqc(value->val.string, value->val_len, bytes, &count)) return kWrong;
        return DiseqcPath(s, channel, row, pending, stored, bytes, count);
    }
    if (f == F_DMODE || f == F_DPORT) {
        // The bytes the same PDU sets are judged with their own column.
        const int path = DiseqcPath(s, channel, row, pending, stored, stored.bytes, stored.count);
        if (path != SNMP_ERR_NOERROR) return path;
    }
    const long x = *value->val.integer;
    switch (f) {
    case F_ENABLE:
    case F_TONE:
    case F_PLS:
        return Within(x, 0, 1);
    case F_FREQ: {
        const int range = Within(x, 950, 14500);
        if (range != SNMP_ERR_NOERROR || s.ftaRules) return range;
        long lo = stored.field[F_LO];
        Pending(s, pending, row, F_LO, &lo);
        return Distance(x, lo);
    }
    case F_SYMRATE:
        return Within(x, 1000, 45000);
    case F_LO: {
        // A negative LO would be stored as a huge unsigned one.
        if (Within(x, 0, s.ftaRules ? 0x7FFFFFFF : 13550) != SNMP_ERR_NOERROR) return kWrong;
        long frequency = stored.field[F_FREQ];
        Pending(s, pending, row, F_FREQ, &frequency);
        return Distance(frequency, x);
    }
    case F_LNB:
        return Within(x, 0, 2);
    case F_DMODE:
        return Within(x, 0, 4);
    case F_DPORT: {
        long mode = stored.field[F_DMODE];
        Pending(s, pending, row, F_DMODE, &mode);
        return DiseqcPortRule(s, mode, x);
    }
    case F_ISI:
        return Within(x, 0, 255);
    case F_RANGE:
        return Within(x, 1, 5);
    case F_REBOOT:
        return Within(x, 0, 1);  // 1 resets the tuner, 0 does nothing
    default:
        return SNMP_ERR_NOTWRITABLE;
    }
}

int Get(const SatSpec &s, long index, SnmpSatCache &cache, u32 column, netsnmp_request_info *request)
{
    if (index < 1) return SNMP_ERR_GENERR;
    const SatField f = s.fields[column - 1];
    if (s.ci01Only && Tuner_IsDVBS2CI01() == 0) {
        if (f == F_DMODE || f == F_DPORT || f == F_DBYTES) return SNMP_ERR_NOACCESS;
        if (f == F_PLS || f == F_ISI || f == F_RANGE) return SNMP_ROW_NEXT;
    }
    if (f == F_INDEX || f == F_REBOOT) {
        cache.value[column] = f == F_INDEX ? index : 0;
        Snmp_AnswerInteger(request, cache.value[column]);
        return SNMP_ROW_NEXT;
    }
    u32 channel = static_cast<u32>(index - 1);
    if (s.paired && channel % 2 == 1 && IsPairField(f)) --channel;
    SatView v;
    if (ReadView(s, channel, &v) != 0) return SNMP_ROW_NEXT;
    if (f == F_DBYTES) {
        u32 length = sizeof cache.diseqcText;
        if (byteToHexStr(v.bytes, v.count, cache.diseqcText, &length) < 0) length = 0;
        cache.diseqcText_len = length;
        Snmp_AnswerText(request, cache.diseqcText, length);
        return SNMP_ROW_NEXT;
    }
    cache.value[column] = v.field[f];
    Snmp_AnswerInteger(request, cache.value[column]);
    return SNMP_ROW_NEXT;
}

int Apply(const SatSpec &s, long index, SnmpSatCache &cache, u32 column, const netsnmp_variable_list *value)
{
    if (index < 1) return SNMP_ERR_GENERR;
    const u32 channel = static_cast<u32>(index - 1);
    const SatField f = s.fields[column - 1];
    if (f == F_DBYTES) {
        std::memcpy(cache.oldDiseqcText, cache.diseqcText, sizeof cache.diseqcText);
        cache.oldDiseqcText_len = cache.diseqcText_len;
        const size_t length = std::min<size_t>(value->val_len, sizeof cache.diseqcText);
        std::memcpy(cache.diseqcText, value->val.string, length);
        cache.diseqcText_len = length;
        u8 bytes[kDiseqcBytes];
        u8 count = 0;
        if (!ParseDiseqc(value->val.string, value->val_len, bytes, &count)) return kWrong;
        const u32 rc = Edit(s, channel, [&bytes, count](auto &r) {
            std::memcpy(r.aru8DisEqcByte, bytes, kDiseqcBytes);
            r.u8DisEqcByte_len = count;
        });
        return rc == 0 ? SNMP_ERR_NOERROR : SNMP_ERR_GENERR;
    }
    const long x = *value->val.integer;
    cache.oldValue[column] = cache.value[column];
    cache.value[column] = x;
    if (f == F_REBOOT) {
        return x == 1 ? Snmp_RebootColumnSet(channel) : SNMP_ERR_NOERROR;
    }
    const u32 rc = Edit(s, channel, [f, x](auto &r) { Put(r, f, static_cast<u32>(x)); });
    return rc == 0 ? SNMP_ERR_NOERROR : SNMP_ERR_GENERR;
}

void Undo(const SatSpec &s, SnmpSatCache &cache, u32 column)
{
    if (s.fields[column - 1] == F_DBYTES) {
        std::memcpy(cache.diseqcText, cache.oldDiseqcText, sizeof cache.diseqcText);
        cache.diseqcText_len = cache.oldDiseqcText_len;
        cache.oldDiseqcText_len = 0;
        return;
    }
    cache.value[column] = cache.oldValue[column];
    cache.oldValue[column] = 0;
}

template <const SatSpec &S, typename Row>
int GetColumn(void *data, u32 column, netsnmp_request_info *request)
{
    auto *row = static_cast<Row *>(data);
    return Get(S, row->index, row->cache, column, request);
}

template <const SatSpec &S, typename Row>
int CheckColumn(void *data, u32 column, const netsnmp_variable_list *value, const SnmpPendingSet &pending)
{
    return Check(S, static_cast<Row *>(data)->index, data, column, value, pending);
}

template <const SatSpec &S, typename Row>
int ApplyColumn(void *data, u32 column, const netsnmp_variable_list *value)
{
    auto *row = static_cast<Row *>(data);
    return Apply(S, row->index, row->cache, column, value);
}

template <const SatSpec &S, typename Row>
void UndoColumn(void *data, u32 column)
{
    Undo(S, static_cast<Row *>(data)->cache, column);
}

template <const SatSpec &S, typename Row, Row **Head>
constexpr SnmpTableDef Def(const char *name, const SnmpColumnDef *columns)
{
    return {name,
            columns,
            S.lastColumn,
            GetColumn<S, Row>,
            CheckColumn<S, Row>,
            ApplyColumn<S, Row>,
            UndoColumn<S, Row>,
            Snmp_FirstRow<Row, Head>,
            Snmp_NextRow<Row>,
            Snmp_RowIndex<Row>};
}

constexpr SnmpColumnDef kIdx = {ASN_INTEGER, SNMP_COL_RO, 0};
constexpr SnmpColumnDef kInt = {ASN_INTEGER, SNMP_COL_RW, 0};
constexpr SnmpColumnDef kText = {ASN_OCTET_STR, SNMP_COL_RW, SNMP_SAT_DISEQC_TEXT};

// The ABS-S table uses the first 11.
constexpr SnmpColumnDef kS2Columns[S2SETTING_LAST_COLUMN] = {kIdx, kInt, kInt,  kInt, kInt, kInt, kInt,
                                                         kInt, kInt, kInt, kText, kInt, kInt, kInt};
constexpr SnmpColumnDef kFtaColumns[S2FTASETTING_LAST_COLUMN] = {kIdx, kInt, kInt, kInt, kInt, kInt, kInt};
constexpr SnmpColumnDef kFta01Columns[S2FTA01SETTING_LAST_COLUMN] = {kIdx, kInt,  kInt, kInt, kInt, kInt, kInt,
                                                                 kInt, kText, kInt, kInt, kInt, kInt};

constexpr SnmpTableDef kS2Table = Def<kS2, s2settingTable_entry, &s2settingTable_head>("s2settingTable", kS2Columns);
constexpr SnmpTableDef kAbsTable =
    Def<kAbs, abscisettingTable_entry, &abscisettingTable_head>("abscisettingTable", kS2Columns);
constexpr SnmpTableDef kFtaTable =
    Def<kFta, s2FTAsettingTable_entry, &s2FTAsettingTable_head>("s2FTAsettingTable", kFtaColumns);
constexpr SnmpTableDef kFta01Table =
    Def<kFta01, s2FTA01SettingTable_entry, &s2FTA01SettingTable_head>("s2FTA01SettingTable", kFta01Columns);

}  // namespace

// s2settingTable: DVB-S2 card with CI.

s2settingTable_entry *s2settingTable_createEntry(long index)
{
    return Snmp_RowCreate(&s2settingTable_head, index);
}

void s2settingTable_removeEntry(s2settingTable_entry *entry)
{
    Snmp_RowRemove(&s2settingTable_head, entry);
}

netsnmp_variable_list *s2settingTable_get_first_data_point(void **loopContext, void **dataContext,
                                                           netsnmp_variable_list *indexData, netsnmp_iterator_info *)
{
    *loopContext = s2settingTable_head;
    return Snmp_RowNext<s2settingTable_entry>(loopContext, dataContext, indexData);
}

netsnmp_variable_list *s2settingTable_get_next_data_point(void **loopContext, void **dataContext,
                                                          netsnmp_variable_list *indexData, netsnmp_iterator_info *)
{
    return Snmp_RowNext<s2settingTable_entry>(loopContext, dataContext, indexData);
}

int s2settingTable_handler(netsnmp_mib_handler *, netsnmp_handler_registration *reginfo,
                           netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return Snmp_TableHandle(kS2Table, reginfo, reqinfo, requests);
}

void initialize_table_s2settingTable()
{
    Snmp_RegisterTableRows(kS2Table, {8, 3, 2}, s2settingTable_handler, s2settingTable_get_first_data_point,
                           s2settingTable_get_next_data_point, true, &s2settingTable_head, Snmp_GetInChannelNum());
}

// abscisettingTable: ABS-S card, at the OID of s2settingTable.

abscisettingTable_entry *abscisettingTable_createEntry(long index)
{
    return Snmp_RowCreate(&abscisettingTable_head, index);
}

void abscisettingTable_removeEntry(abscisettingTable_entry *entry)
{
    Snmp_RowRemove(&abscisettingTable_head, entry);
}

netsnmp_variable_list *abscisettingTable_get_first_data_point(void **loopContext, void **dataContext,
                                                              netsnmp_variable_list *indexData,
                                                              netsnmp_iterator_info *)
{
    *loopContext = abscisettingTable_head;
    return Snmp_RowNext<abscisettingTable_entry>(loopContext, dataContext, indexData);
}

netsnmp_variable_list *abscisettingTable_get_next_data_point(void **loopContext, void **dataContext,
                                                             netsnmp_variable_list *indexData,
                                                             netsnmp_iterator_info *)
{
    return Snmp_RowNext<abscisettingTable_entry>(loopContext, dataContext, indexData);
}

int abscisettingTable_handler(netsnmp_mib_handler *, netsnmp_handler_registration *reginfo,
                              netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return Snmp_TableHandle(kAbsTable, reginfo, reqinfo, requests);
}

void initialize_table_abscisettingTable()
{
    Snmp_RegisterTableRows(kAbsTable, {8, 3, 2}, abscisettingTable_handler, abscisettingTable_get_first_data_point,
                           abscisettingTable_get_next_data_point, true, &abscisettingTable_head,
                           Snmp_GetInChannelNum());
}

// s2FTAsettingTable: DVB-S2 free-to-air card other than the FTA01 variant.

s2FTAsettingTable_entry *s2FTAsettingTable_createEntry(long index)
{
    return Snmp_RowCreate(&s2FTAsettingTable_head, index);
}

void s2FTAsettingTable_removeEntry(s2FTAsettingTable_entry *entry)
{
    Snmp_RowRemove(&s2FTAsettingTable_head, entry);
}

netsnmp_variable_list *s2FTAsettingTable_get_first_data_point(void **loopContext, void **dataContext,
                                                              netsnmp_variable_list *indexData,
                                                              netsnmp_iterator_info *)
{
    *loopContext = s2FTAsettingTable_head;
    return Snmp_RowNext<s2FTAsettingTable_entry>(loopContext, dataContext, indexData);
}

netsnmp_variable_list *s2FTAsettingTable_get_next_data_point(void **loopContext, void **dataContext,
                                                             netsnmp_variable_list *indexData,
                                                             netsnmp_iterator_info *)
{
    return Snmp_RowNext<s2FTAsettingTable_entry>(loopContext, dataContext, indexData);
}

int s2FTAsettingTable_handler(netsnmp_mib_handler *, netsnmp_handler_registration *reginfo,
                              netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return Snmp_TableHandle(kFtaTable, reginfo, reqinfo, requests);
}

void initialize_table_s2FTAsettingTable()
{
    Snmp_RegisterTableRows(kFtaTable, {8, 3, 4}, s2FTAsettingTable_handler, s2FTAsettingTable_get_first_data_point,
                           s2FTAsettingTable_get_next_data_point, true, &s2FTAsettingTable_head,
                           Snmp_GetInChannelNum());
}

// s2FTA01SettingTable: the FTA01 variant.

s2FTA01SettingTable_entry *s2FTA01SettingTable_createEntry(long index)
{
    return Snmp_RowCreate(&s2FTA01SettingTable_head, index);
}

void s2FTA01SettingTable_removeEntry(s2FTA01SettingTable_entry *entry)
{
    Snmp_RowRemove(&s2FTA01SettingTable_head, entry);
}

netsnmp_variable_list *s2FTA01SettingTable_get_first_data_point(void **loopContext, void **dataContext,
                                                                netsnmp_variable_list *indexData,
                                                                netsnmp_iterator_info *)
{
    *loopContext = s2FTA01SettingTable_head;
    return Snmp_RowNext<s2FTA01SettingTable_entry>(loopContext, dataContext, indexData);
}

netsnmp_variable_list *s2FTA01SettingTable_get_next_data_point(void **loopContext, void **dataContext,
                                                               netsnmp_variable_list *indexData,
                                                               netsnmp_iterator_info *)
{
    return Snmp_RowNext<s2FTA01SettingTable_entry>(loopContext, dataContext, indexData);
}

int s2FTA01SettingTable_handler(netsnmp_mib_handler *, netsnmp_handler_registration *reginfo,
                                netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return Snmp_TableHandle(kFta01Table, reginfo, reqinfo, requests);
}

void initialize_table_s2FTA01SettingTable()
{
    Snmp_RegisterTableRows(kFta01Table, {8, 3, 9}, s2FTA01SettingTable_handler,
                           s2FTA01SettingTable_get_first_data_point, s2FTA01SettingTable_get_next_data_point, true,
                           &s2FTA01SettingTable_head, Snmp_GetInChannelNum());
}
