// Cable and terrestrial tuner setting tables. Every set is judged whole in
// the first reserve phase, so a value out of range refuses the PDU instead of
// being dropped; the action phase changes one field of the port's record per
// varbind through the adapters.
#include "snmp/snmp_cable.h"

#include "snmp/snmp_adapters.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_tx.h"

#include <cstdio>
#include <cstring>
#include <string_view>

dvbcsettingTable_entry *dvbcsettingTable_head = nullptr;
dtmbsettingTable_entry *dtmbsettingTable_head = nullptr;
dvbtsettingTable_entry *dvbtsettingTable_head = nullptr;
annexBsettingTable_entry *annexBsettingTable_head = nullptr;
isdbtsettingTable_entry *isdbtsettingTable_head = nullptr;
atscsettingTable_entry *atscsettingTable_head = nullptr;

namespace {

constexpr long kSymbolRateMin = 3600;
constexpr long kSymbolRateMax = 6950;
constexpr long kDtmbBandwidthMHz = 8;

bool FrequencyInRange(long v) { return v >= SNMP_CABLE_FREQUENCY_MIN && v <= SNMP_CABLE_FREQUENCY_MAX; }
bool SymbolRateInRange(long v) { return v >= kSymbolRateMin && v <= kSymbolRateMax; }
// 1 resets the tuner; 0 is what a get answers, so writing it back does nothing.
bool RebootValue(long v) { return v == 0 || v == 1; }

int StartReboot(u32 channel, bool announce)
{
    const int status = Snmp_RebootColumnSet(channel);
    if (status == SNMP_ERR_NOERROR && announce) {
        std::puts("###########Tuner Reboot#############");
        std::fflush(stdout);
    }
    return status;
}

// A row's cache of one column and the value it replaced.
struct Slot {
    long *value;
    long *old;
};

// The per-channel tables differ only in their record, their adapters and
// what each column means; the table below is built from that. Most reboot
// their port from column 4 without a console line.
struct OneRecordTable {
    static constexpr u32 kRebootColumn = 4;
    static constexpr bool kAnnounceReboot = false;
};

// Columns 2 to 4: frequency, a second value (Second), reboot.
template <typename Row, long Row::*Second, long Row::*OldSecond>
Slot ThreeColumns(Row *r, u32 column)
{
    switch (column) {
    case 2: return {&r->frequency, &r->old_frequency};
    case 3: return {&(r->*Second), &(r->*OldSecond)};
    case 4: return {&r->reboot, &r->old_reboot};
    default: return {nullptr, nullptr};
    }
}

// DVB-C and J.83B: frequency and symbol rate as the record keeps them.
template <typename RowT, typename RecordT, u32 (*Get)(u32, RecordT *), u32 (*Set)(u32, RecordT *)>
struct SymbolRateTable : OneRecordTable {
    using Row = RowT;
    using Record = RecordT;
    static constexpr u32 (*get)(u32, Record *) = Get;
    static constexpr u32 (*set)(u32, Record *) = Set;
    static Slot Cache(Row *r, u32 column)
    {
        return ThreeColumns<Row, &Row::symbolRate, &Row::old_symbolRate>(r, column);
    }
    static long Read(const Record &rec, u32 column)
    {
        return column == 2 ? static_cast<long>(rec.u32FrequencyKHz) : static_cast<long>(rec.u32SymbolRate);
    }
    static bool Valid(u32 column, long v) { return column == 2 ? FrequencyInRange(v) : SymbolRateInRange(v); }
    static void Write(Record &rec, u32 column, long v)
    {
        (column == 2 ? rec.u32FrequencyKHz : rec.u32SymbolRate) = static_cast<u32>(v);
    }
};

using Dvbc = SymbolRateTable<dvbcsettingTable_entry, CTunerParam, Snmp_GetCTunerParam, Snmp_SetCTunerParam>;
using AnnexB = SymbolRateTable<annexBsettingTable_entry, AnnexBTunerParam, Snmp_GetAnnexBTunerParam,
                               Snmp_SetAnnexBTunerParam>;

struct Dtmb : OneRecordTable {
    using Row = dtmbsettingTable_entry;
    using Record = DTMBTunerParam;
    static constexpr u32 (*get)(u32, Record *) = Snmp_GetDTMBTunerParam;
    static constexpr u32 (*set)(u32, Record *) = Snmp_SetDTMBTunerParam;
    static Slot Cache(Row *r, u32 column) { return ThreeColumns<Row, &Row::bandwidth, &Row::old_bandwidth>(r, column); }
    // The demodulator tunes DTMB at 8 MHz whatever the record holds.
    static long Read(const Record &rec, u32 column)
    {
        return column == 2 ? static_cast<long>(rec.u32FrequencyKHz) : kDtmbBandwidthMHz;
    }
    static bool Valid(u32 column, long v) { return column == 2 ? FrequencyInRange(v) : v == kDtmbBandwidthMHz; }
    // The record's bandwidth rides in its third word.
    static void Write(Record &rec, u32 column, long v)
    {
        (column == 2 ? rec.u32FrequencyKHz : rec.u32QamMode) = static_cast<u32>(v);
    }
};

// The PLP column is read-only; reboot moves to column 5.
struct Dvbt : OneRecordTable {
    using Row = dvbtsettingTable_entry;
    using Record = TxLockParam;
    static constexpr u32 (*get)(u32, Record *) = Snmp_GetTTunerParam;
    static constexpr u32 (*set)(u32, Record *) = Snmp_SetTxTunerParam;
    static constexpr u32 kRebootColumn = 5;
    static Slot Cache(Row *r, u32 column)
    {
        switch (column) {
        case 2: return {&r->frequency, &r->old_frequency};
        case 3: return {&r->bandwidth, &r->old_bandwidth};
        case 4: return {&r->plpId, nullptr};
        case 5: return {&r->reboot, &r->old_reboot};
        default: return {nullptr, nullptr};
        }
    }
    static long Read(const Record &rec, u32 column)
    {
        if (column == 2) return static_cast<long>(rec.u32FrequencyKHz);
        if (column == 3) return static_cast<long>(rec.u32BandWidth);
        return rec.u8PLPID;
    }
    static bool Valid(u32 column, long v) { return column == 2 ? FrequencyInRange(v) : v >= 6 && v <= 8; }
    static void Write(Record &rec, u32 column, long v)
    {
        (column == 2 ? rec.u32FrequencyKHz : rec.u32BandWidth) = static_cast<u32>(v);
    }
};

struct Isdbt : OneRecordTable {
    using Row = isdbtsettingTable_entry;
    using Record = ISDBTTunerParam;
    static constexpr u32 (*get)(u32, Record *) = Snmp_GetISDBTTunerParam;
    static constexpr u32 (*set)(u32, Record *) = Snmp_SetISDBTTunerParam;
    static constexpr bool kAnnounceReboot = true;
    static Slot Cache(Row *r, u32 column) { return ThreeColumns<Row, &Row::bandwidth, &Row::old_bandwidth>(r, column); }
    // The record keeps the bandwidth in kHz; the column shows MHz.
    static long Read(const Record &rec, u32 column)
    {
        return column == 2 ? static_cast<long>(rec.u32FrequencyKHz) : static_cast<long>(rec.u32BandWidthKhz / 1000);
    }
    static bool Valid(u32 column, long v) { return column == 2 ? FrequencyInRange(v) : v == 6 || v == 8; }
    static void Write(Record &rec, u32 column, long v)
    {
        if (column == 2) rec.u32FrequencyKHz = static_cast<u32>(v);
        else rec.u32BandWidthKhz = static_cast<u32>(v) * 1000;
    }
};

template <typename T>
int TunerGet(void *data, u32 column, netsnmp_request_info *request)
{
    auto *row = static_cast<typename T::Row *>(data);
    if (row->index < 1) return SNMP_ERR_GENERR;
    long value = 0;
    if (column == 1) {
        value = row->index;
    } else if (column != T::kRebootColumn) {
        typename T::Record record{};
        // A port the framework refuses has no value to show.
        if (T::get(static_cast<u32>(row->index - 1), &record) != 0) return SNMP_ROW_NEXT;
        value = T::Read(record, column);
    }
    if (long *cached = T::Cache(row, column).value) *cached = value;
    Snmp_AnswerInteger(request, value);
    return SNMP_ROW_NEXT;
}

template <typename T>
int TunerCheck(void *, u32 column, const netsnmp_variable_list *value, const SnmpPendingSet &)
{
    const long v = *value->val.integer;
    const bool ok = column == T::kRebootColumn ? RebootValue(v) : T::Valid(column, v);
    return ok ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE;
}

template <typename T>
int TunerApply(void *data, u32 column, const netsnmp_variable_list *value)
{
    auto *row = static_cast<typename T::Row *>(data);
    if (row->index < 1) return SNMP_ERR_GENERR;
    const long v = *value->val.integer;
    const Slot slot = T::Cache(row, column);
    if (slot.value != nullptr && slot.old != nullptr) {
        *slot.old = *slot.value;
        *slot.value = v;
    }
    const u32 channel = static_cast<u32>(row->index - 1);
    if (column == T::kRebootColumn) return v == 1 ? StartReboot(channel, T::kAnnounceReboot) : SNMP_ERR_NOERROR;
    const u32 r = Snmp_EditTunerParam<typename T::Record>(
        channel, T::get, T::set, [column, v](typename T::Record &record) { T::Write(record, column, v); });
    return r == 0 ? SNMP_ERR_NOERROR : SNMP_ERR_GENERR;
}

template <typename T>
void TunerUndo(void *data, u32 column)
{
    const Slot slot = T::Cache(static_cast<typename T::Row *>(data), column);
    if (slot.value == nullptr || slot.old == nullptr) return;
    *slot.value = *slot.old;
    *slot.old = 0;
}

template <typename T, typename T::Row **Head>
constexpr SnmpTableDef TunerTable(const char *name, const SnmpColumnDef *columns, u32 lastColumn)
{
    return {name,
            columns,
            lastColumn,
            TunerGet<T>,
            TunerCheck<T>,
            TunerApply<T>,
            TunerUndo<T>,
            Snmp_FirstRow<typename T::Row, Head>,
            Snmp_NextRow<typename T::Row>,
            Snmp_RowIndex<typename T::Row>};
}

constexpr SnmpColumnDef kIndex = {ASN_INTEGER, SNMP_COL_RO, 0};
constexpr SnmpColumnDef kWritable = {ASN_INTEGER, SNMP_COL_RW, 0};
constexpr SnmpColumnDef kReadOnly = {ASN_INTEGER, SNMP_COL_RO, 0};

const SnmpColumnDef kFourColumns[] = {kIndex, kWritable, kWritable, kWritable};
const SnmpColumnDef kDvbtColumns[] = {kIndex, kWritable, kWritable, kReadOnly, kWritable};

const SnmpTableDef kDvbcTable = TunerTable<Dvbc, &dvbcsettingTable_head>("dvbcsettingTable", kFourColumns,
                                                                          DVBC_LAST_COLUMN);
const SnmpTableDef kDtmbTable = TunerTable<Dtmb, &dtmbsettingTable_head>("dtmbsettingTable", kFourColumns,
                                                                          DTMB_LAST_COLUMN);
const SnmpTableDef kDvbtTable = TunerTable<Dvbt, &dvbtsettingTable_head>("dvbtsettingTable", kDvbtColumns,
                                                                          DVBT_LAST_COLUMN);
const SnmpTableDef kAnnexBTable = TunerTable<AnnexB, &annexBsettingTable_head>("annexBsettingTable",
                                                                                kFourColumns, ANNEXB_LAST_COLUMN);
const SnmpTableDef kIsdbtTable = TunerTable<Isdbt, &isdbtsettingTable_head>("isdbtsettingTable", kFourColumns,
                                                                             ISDBT_LAST_COLUMN);

// ATSC channel plans, in MHz x 1000 so the IRC and HRC quarter steps stay exact.
constexpr u32 kBroadcastLast = 69;
constexpr u32 kCableLast = 135;

u32 StdChannelKHz(u32 n)
{
    if (n >= 2 && n <= 4) return 57000 + 6000 * (n - 2);
    if (n >= 5 && n <= 6) return 79000 + 6000 * (n - 5);
    if (n >= 7 && n <= 13) return 177000 + 6000 * (n - 7);
    if (n >= 14 && n <= 22) return 123000 + 6000 * (n - 14);
    if (n >= 23 && n <= 94) return 219000 + 6000 * (n - 23);
    if (n >= 95 && n <= 99) return 93000 + 6000 * (n - 95);
    if (n >= 100 && n <= kCableLast) return 651000 + 6000 * (n - 100);
    return 0;
}

u32 PlanFirstChannelKHz(u32 plan) { return Snmp_AtscChannelKHz(plan, 2); }

// The channel text of the first channel of the plan on the frequency, or of
// the plan's first channel when none is on it.
size_t ChannelTextOf(u32 plan, u32 frequencyKHz, char *out, size_t capacity)
{
    const u32 last = 1 + Snmp_AtscPlanChannels(plan);
    u32 channel = 2;
    for (u32 n = 2; n <= last; ++n) {
        if (Snmp_AtscChannelKHz(plan, n) == frequencyKHz) {
            channel = n;
            break;
        }
    }
    return Snmp_AtscChannelText(channel, Snmp_AtscChannelKHz(plan, channel), out, capacity);
}

// The plan a channel varbind is judged by: the last plan the same PDU sets
// before it (a plan set applies to every port), else the port's stored plan.
long PlanBefore(const SnmpPendingSet &pending, const netsnmp_variable_list *value, long stored)
{
    long plan = stored;
    for (netsnmp_request_info *r = pending.requests; r != nullptr && r->requestvb != value; r = r->next) {
        if (r->processed) continue;
        netsnmp_table_request_info *info = netsnmp_extract_table_info(r);
        if (info != nullptr && info->colnum == 2 && r->requestvb->type == ASN_INTEGER)
            plan = *r->requestvb->val.integer;
    }
    return plan;
}

void CacheChannel(atscsettingTable_entry *row, const char *text, size_t length)
{
    const size_t n = length < sizeof row->channel ? length : sizeof row->channel;
    std::memcpy(row->channel, text, n);
    row->channel_len = n;
}

int AtscGet(void *data, u32 column, netsnmp_request_info *request)
{
    auto *row = static_cast<atscsettingTable_entry *>(data);
    if (row->index < 1) return SNMP_ERR_GENERR;
    if (column == 1) {
        Snmp_AnswerInteger(request, row->index);
        return SNMP_ROW_NEXT;
    }
    ATSCTunerParam record{};
    if (Snmp_GetATSCTunerParam(static_cast<u32>(row->index - 1), &record) != 0) return SNMP_ROW_NEXT;
    if (column == 2) {
        row->plan = static_cast<long>(record.u32ChannelStandard);
        Snmp_AnswerInteger(request, row->plan);
        return SNMP_ROW_NEXT;
    }
    // A plan this table does not know leaves the channel without a value.
    if (record.u32ChannelStandard >= SNMP_ATSC_PLANS) return SNMP_ROW_NEXT;
    char text[ATSC_CHANNEL_TEXT_MAX + 1];
    const size_t length = ChannelTextOf(record.u32ChannelStandard, record.u32FrequencyKHz, text, sizeof text);
    CacheChannel(row, text, length);
    Snmp_AnswerText(request, text, length);
    return SNMP_ROW_NEXT;
}

int AtscCheck(void *data, u32 column, const netsnmp_variable_list *value, const SnmpPendingSet &pending)
{
    auto *row = static_cast<atscsettingTable_entry *>(data);
    if (row->index < 1) return SNMP_ERR_GENERR;
    if (column == 2) {
        const long plan = *value->val.integer;
        return plan >= 0 && plan < static_cast<long>(SNMP_ATSC_PLANS) ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE;
    }
    ATSCTunerParam record{};
    if (Snmp_GetATSCTunerParam(static_cast<u32>(row->index - 1), &record) != 0) return SNMP_ERR_GENERR;
    const long plan = PlanBefore(pending, value, static_cast<long>(record.u32ChannelStandard));
    if (plan < 0 || plan >= static_cast<long>(SNMP_ATSC_PLANS)) return SNMP_ERR_WRONGVALUE;
    const u32 channel = Snmp_AtscMatchChannel(static_cast<u32>(plan), reinterpret_cast<const char *>(value->val.string),
                                              value->val_len);
    return channel != 0 ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE;
}

int AtscApply(void *data, u32 column, const netsnmp_variable_list *value)
{
    auto *row = static_cast<atscsettingTable_entry *>(data);
    if (row->index < 1) return SNMP_ERR_GENERR;
    if (column == 2) {
        const u32 plan = static_cast<u32>(*value->val.integer);
        row->old_plan = row->plan;
        row->plan = static_cast<long>(plan);
        // The plan is the card's: every port moves to the plan's first channel.
        bool failed = false;
        for (u32 port = 0; port < ATSC_TABLE_ROWS; ++port) {
            const u32 r = Snmp_EditTunerParam<ATSCTunerParam>(port, Snmp_GetATSCTunerParam, Snmp_SetATSCTunerParam,
                                                              [plan](ATSCTunerParam &record) {
                                                                  record.u32ChannelStandard = plan;
                                                                  record.u32FrequencyKHz = PlanFirstChannelKHz(plan);
                                                              });
            failed = failed || r != 0;
        }
        return failed ? SNMP_ERR_GENERR : SNMP_ERR_NOERROR;
    }
    std::memcpy(row->old_channel, row->channel, sizeof row->channel);
    row->old_channel_len = row->channel_len;
    const char *text = reinterpret_cast<const char *>(value->val.string);
    const size_t length = value->val_len;
    CacheChannel(row, text, length);
    bool matched = false;
    const u32 r = Snmp_EditTunerParam<ATSCTunerParam>(
        static_cast<u32>(row->index - 1), Snmp_GetATSCTunerParam, Snmp_SetATSCTunerParam,
        [text, length, &matched](ATSCTunerParam &record) {
            const u32 channel = Snmp_AtscMatchChannel(record.u32ChannelStandard, text, length);
            if (channel == 0) return;
            record.u32FrequencyKHz = Snmp_AtscChannelKHz(record.u32ChannelStandard, channel);
            matched = true;
        });
    return r == 0 && matched ? SNMP_ERR_NOERROR : SNMP_ERR_GENERR;
}

void AtscUndo(void *data, u32 column)
{
    auto *row = static_cast<atscsettingTable_entry *>(data);
    if (column == 2) {
        row->plan = row->old_plan;
        row->old_plan = 0;
    } else if (column == 3) {
        std::memcpy(row->channel, row->old_channel, sizeof row->channel);
        row->channel_len = row->old_channel_len;
        row->old_channel_len = 0;
    }
}

const SnmpColumnDef kAtscColumns[] = {kIndex, kWritable, {ASN_OCTET_STR, SNMP_COL_RW, ATSC_CHANNEL_TEXT_MAX}};

const SnmpTableDef kAtscTable = {"atscsettingTable",
                                 kAtscColumns,
                                 ATSC_LAST_COLUMN,
                                 AtscGet,
                                 AtscCheck,
                                 AtscApply,
                                 AtscUndo,
                                 Snmp_FirstRow<atscsettingTable_entry, &atscsettingTable_head>,
                                 Snmp_NextRow<atscsettingTable_entry>,
                                 Snmp_RowIndex<atscsettingTable_entry>};


}  // namespace

u32 Snmp_AtscPlanChannels(u32 plan)
{
    if (plan == 0) return kBroadcastLast - 1;
    return plan < SNMP_ATSC_PLANS ? kCableLast - 1 : 0;
}

u32 Snmp_AtscChannelKHz(u32 plan, u32 n)
{
    if (n < 2 || n > 1 + Snmp_AtscPlanChannels(plan)) return 0;
    if (plan == 0 && n >= 14) return 473000 + 6000 * (n - 14);
    if (plan == 2 && (n == 5 || n == 6)) return StdChannelKHz(n) + 250;
    if (plan == 3) return n == 5 || n == 6 ? StdChannelKHz(n) - 1000 : StdChannelKHz(n) - 1250;
    return StdChannelKHz(n);
}

size_t Snmp_AtscChannelText(u32 channel, u32 frequencyKHz, char *out, size_t capacity)
{
    char fraction[12] = "";
    if (frequencyKHz % 1000 != 0) {
        std::snprintf(fraction, sizeof fraction, ".%03u", frequencyKHz % 1000);
        for (size_t end = std::strlen(fraction); fraction[end - 1] == '0'; --end) fraction[end - 1] = '\0';
    }
    const int n = std::snprintf(out, capacity, "CH%u-%u%sMHz", channel, frequencyKHz / 1000, fraction);
    return n > 0 && static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : 0;
}

u32 Snmp_AtscMatchChannel(u32 plan, const char *text, size_t length)
{
    if (text == nullptr) return 0;
    const std::string_view written(text, length);
    const u32 last = 1 + Snmp_AtscPlanChannels(plan);
    for (u32 n = 2; n <= last; ++n) {
        char full[ATSC_CHANNEL_TEXT_MAX + 1];
        const size_t size = Snmp_AtscChannelText(n, Snmp_AtscChannelKHz(plan, n), full, sizeof full);
        const std::string_view channel(full, size);
        const size_t dash = channel.find('-');
        const size_t mega = channel.rfind('M');
        if (written == channel || written == channel.substr(dash + 1, mega - dash - 1)) return n;
    }
    return 0;
}

// Registration, row lists, iterators and handlers, one set per table.
#define SNMP_CABLE_TABLE_FUNCTIONS(table, def, arc, rows)                                                          \
    table##_entry *table##_createEntry(long index) { return Snmp_RowCreate(&table##_head, index); }              \
    void table##_removeEntry(table##_entry *entry) { Snmp_RowRemove(&table##_head, entry); }                     \
    netsnmp_variable_list *table##_get_first_data_point(void **loopContext, void **dataContext,                  \
                                                        netsnmp_variable_list *indexData, netsnmp_iterator_info *) \
    {                                                                                                            \
        *loopContext = table##_head;                                                                             \
        return Snmp_RowNext<table##_entry>(loopContext, dataContext, indexData);                                 \
    }                                                                                                            \
    netsnmp_variable_list *table##_get_next_data_point(void **loopContext, void **dataContext,                   \
                                                       netsnmp_variable_list *indexData, netsnmp_iterator_info *)  \
    {                                                                                                            \
        return Snmp_RowNext<table##_entry>(loopContext, dataContext, indexData);                                 \
    }                                                                                                            \
    int table##_handler(netsnmp_mib_handler *, netsnmp_handler_registration *reginfo,                            \
                        netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)                     \
    {                                                                                                            \
        return Snmp_TableHandle(def, reginfo, reqinfo, requests);                                                \
    }                                                                                                            \
    void initialize_table_##table()                                                                              \
    {                                                                                                            \
        Snmp_RegisterTableRows(def, {8, 3, arc}, table##_handler, table##_get_first_data_point,                  \
                               table##_get_next_data_point, true, &table##_head, rows);                          \
    }

SNMP_CABLE_TABLE_FUNCTIONS(dvbcsettingTable, kDvbcTable, 1, Snmp_GetInChannelNum())
SNMP_CABLE_TABLE_FUNCTIONS(dtmbsettingTable, kDtmbTable, 3, Snmp_GetInChannelNum())
SNMP_CABLE_TABLE_FUNCTIONS(dvbtsettingTable, kDvbtTable, 5, Snmp_GetInChannelNum())
SNMP_CABLE_TABLE_FUNCTIONS(atscsettingTable, kAtscTable, 6, ATSC_TABLE_ROWS)
SNMP_CABLE_TABLE_FUNCTIONS(annexBsettingTable, kAnnexBTable, 7, Snmp_GetInChannelNum())
SNMP_CABLE_TABLE_FUNCTIONS(isdbtsettingTable, kIsdbtTable, 8, Snmp_GetInChannelNum())

#undef SNMP_CABLE_TABLE_FUNCTIONS
