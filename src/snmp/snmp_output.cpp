// BISS key table, TS-over-IP output tables and the scalars. Every set is
// judged whole in the first reserve phase; the BISS and IP output copies are
// edited and applied once in the action phase, under the locks the web holds
// for the same copies.
#include "snmp/snmp_output.h"

#include "board/cardtype.h"
#include "descramble/biss.h"
#include "descramble/ci_bitrate.h"
#include "gather/outview.h"
#include "routing/tsip.h"
#include "snmp/snmp_adapters.h"
#include "web/web_ci.h"
#include "web/web_tsip.h"
#include "web/web_tuner.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

bissSettingTable_entry *bissSettingTable_head = nullptr;
ipOutputStatusTable_entry *ipOutputStatusTable_head = nullptr;
ipOutputSettingsTable_entry *ipOutputSettingsTable_head = nullptr;

namespace {

long Integer(const netsnmp_variable_list *v) { return *v->val.integer; }

template <size_t N>
void CacheText(char (&dst)[N], size_t *len, const void *text, size_t length)
{
    *len = std::min(length, N);
    std::memcpy(dst, text, *len);
}

template <size_t N>
void SaveText(char (&old)[N], size_t *oldLen, const char (&cur)[N], size_t curLen)
{
    std::memcpy(old, cur, N);
    *oldLen = curLen;
}

// ---- BISS keys ----

const SnmpColumnDef kBissColumns[BISSSETTING_LAST_COLUMN] = {
    {ASN_INTEGER, SNMP_COL_RO, 0},
    {ASN_INTEGER, SNMP_COL_RW, 0},
    {ASN_OCTET_STR, SNMP_COL_RW, 13},
    {ASN_OCTET_STR, SNMP_COL_RW, 17},
    {ASN_OCTET_STR, SNMP_COL_RW, 15},
};

// Digits of a key column and the mode it belongs to.
struct BissKeyColumn {
    size_t digits;
    u8 mode;
};
BissKeyColumn KeyColumn(u32 column)
{
    switch (column) {
    case 3: return {sizeof(BissKeyEntry::au8SessionWord) * 2, BISS_MODE_1};
    case 4: return {sizeof(BissKeyEntry::au8EncryptedWord) * 2, BISS_MODE_E};
    default: return {sizeof(BissKeyEntry::au8InjectedId) * 2, BISS_MODE_E};
    }
}

BissKeyEntry *BissEntry(const bissSettingTable_entry *row)
{
    if (row->index < 1 || row->index > static_cast<long>(BISS_KEY_ENTRIES)) return nullptr;
    return Snmp_GetBissParamHandle(static_cast<u8>(row->index - 1));
}

// Lower-case hex of the bytes, or zeros for a word the mode does not use.
size_t KeyText(const u8 *bytes, size_t count, bool zeros, char *out)
{
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = static_cast<char>(zeros ? '0' : num2char(static_cast<u8>(bytes[i] >> 4)));
        out[2 * i + 1] = static_cast<char>(zeros ? '0' : num2char(static_cast<u8>(bytes[i] & 0x0F)));
    }
    return 2 * count;
}

void KeyBytes(const u8 *text, u8 *bytes, size_t count)
{
    Web_BissKeyBytes(reinterpret_cast<const char *>(text), bytes, static_cast<u32>(count));
}

int BissGet(void *data, u32 column, netsnmp_request_info *request)
{
    auto *row = static_cast<bissSettingTable_entry *>(data);
    if (column == 1) {
        Snmp_AnswerInteger(request, row->index);
        return SNMP_ROW_NEXT;
    }
    const BissKeyEntry *e = BissEntry(row);
    if (e == nullptr) return SNMP_ERR_GENERR;
    row->mode = e->u8Mode;
    char text[16];
    size_t n = 0;
    switch (column) {
    case 2:
        Snmp_AnswerInteger(request, e->u8Mode);
        return SNMP_ROW_NEXT;
    case 3:
        n = KeyText(e->au8SessionWord, sizeof e->au8SessionWord, e->u8Mode == BISS_MODE_E, text);
        CacheText(row->sessionWord, &row->sessionWord_len, text, n);
        break;
    case 4:
        n = KeyText(e->au8EncryptedWord, sizeof e->au8EncryptedWord, e->u8Mode == BISS_MODE_1, text);
        CacheText(row->encryptedWord, &row->encryptedWord_len, text, n);
        break;
    case 5:
        n = KeyText(e->au8InjectedId, sizeof e->au8InjectedId, e->u8Mode == BISS_MODE_1, text);
        CacheText(row->injectedId, &row->injectedId_len, text, n);
        break;
    default:
        return SNMP_ROW_NEXT;
    }
    Snmp_AnswerText(request, text, n);
    explicit_bzero(text, sizeof text);
    return SNMP_ROW_NEXT;
}

// Key columns go by the mode the same PDU sets for the entry, else the stored
// one; a text too short or with a character that is no hex digit is refused
// rather than read as F.
int BissCheck(void *data, u32 column, const netsnmp_variable_list *v, const SnmpPendingSet &pending)
{
    auto *row = static_cast<bissSettingTable_entry *>(data);
    const BissKeyEntry *e = BissEntry(row);
    if (e == nullptr) return SNMP_ERR_GENERR;
    if (column == 2) return Integer(v) >= 0 && Integer(v) <= BISS_MODE_E ? 0 : SNMP_ERR_WRONGVALUE;
    const netsnmp_variable_list *mode = Snmp_PendingValue(pending, row, 2);
    const long m = mode != nullptr ? Integer(mode) : e->u8Mode;
    const BissKeyColumn key = KeyColumn(column);
    if (m != key.mode || v->val_len < key.digits) return SNMP_ERR_WRONGVALUE;
    for (size_t i = 0; i < key.digits; ++i)
        if (ConvertHexChar(static_cast<char>(v->val.string[i])) == 255) return SNMP_ERR_WRONGVALUE;
    return 0;
}

int BissApply(void *data, u32 column, const netsnmp_variable_list *v)
{
    auto *row = static_cast<bissSettingTable_entry *>(data);
    BissKeyEntry *e = BissEntry(row);
    if (e == nullptr) return SNMP_ERR_GENERR;
    switch (column) {
    case 2:
        row->old_mode = row->mode;
        row->mode = Integer(v);
        std::printf("====biss_mode index=%d======\n", static_cast<int>(row->index - 1));
        e->u8Mode = static_cast<u8>(row->mode);
        return 0;
    case 3:
        SaveText(row->old_sessionWord, &row->old_sessionWord_len, row->sessionWord, row->sessionWord_len);
        CacheText(row->sessionWord, &row->sessionWord_len, v->val.string, v->val_len);
        KeyBytes(v->val.string, e->au8SessionWord, sizeof e->au8SessionWord);
        return 0;
    case 4:
        SaveText(row->old_encryptedWord, &row->old_encryptedWord_len, row->encryptedWord, row->encryptedWord_len);
        CacheText(row->encryptedWord, &row->encryptedWord_len, v->val.string, v->val_len);
        KeyBytes(v->val.string, e->au8EncryptedWord, sizeof e->au8EncryptedWord);
        return 0;
    case 5:
        SaveText(row->old_injectedId, &row->old_injectedId_len, row->injectedId, row->injectedId_len);
        CacheText(row->injectedId, &row->injectedId_len, v->val.string, v->val_len);
        KeyBytes(v->val.string, e->au8InjectedId, sizeof e->au8InjectedId);
        return 0;
    default:
        return SNMP_ERR_NOTWRITABLE;
    }
}

void BissUndo(void *data, u32 column)
{
    auto *row = static_cast<bissSettingTable_entry *>(data);
    switch (column) {
    case 2:
        row->mode = row->old_mode;
        row->old_mode = 0;
        break;
    case 3:
        SaveText(row->sessionWord, &row->sessionWord_len, row->old_sessionWord, row->old_sessionWord_len);
        explicit_bzero(row->old_sessionWord, sizeof row->old_sessionWord);
        row->old_sessionWord_len = 0;
        break;
    case 4:
        SaveText(row->encryptedWord, &row->encryptedWord_len, row->old_encryptedWord, row->old_encryptedWord_len);
        explicit_bzero(row->old_encryptedWord, sizeof row->old_encryptedWord);
        row->old_encryptedWord_len = 0;
        break;
    case 5:
        SaveText(row->injectedId, &row->injectedId_len, row->old_injectedId, row->old_injectedId_len);
        explicit_bzero(row->old_injectedId, sizeof row->old_injectedId);
        row->old_injectedId_len = 0;
        break;
    default:
        break;
    }
}

const SnmpTableDef kBissTable = {"bissSettingTable",
                                 kBissColumns,
                                 BISSSETTING_LAST_COLUMN,
                                 BissGet,
                                 BissCheck,
                                 BissApply,
                                 BissUndo,
                                 Snmp_FirstRow<bissSettingTable_entry, &bissSettingTable_head>,
                                 Snmp_NextRow<bissSettingTable_entry>,
                                 Snmp_RowIndex<bissSettingTable_entry>};

// ---- IP output status ----

const SnmpColumnDef kStatusColumns[IPOUTPUTSTATUS_LAST_COLUMN] = {
    {ASN_INTEGER, SNMP_COL_RO, 0},
    {ASN_OCTET_STR, SNMP_COL_RO, 255},
};

u32 Channel(long index) { return static_cast<u32>(index - 1); }

int StatusGet(void *data, u32 column, netsnmp_request_info *request)
{
    auto *row = static_cast<ipOutputStatusTable_entry *>(data);
    if (column == 1) {
        Snmp_AnswerInteger(request, row->index);
        return SNMP_ROW_NEXT;
    }
    if (column != 2) return SNMP_ROW_NEXT;
    const u32 c = Channel(row->index);
    TsipOutputParams *p = Snmp_GetTsipOutputParams();
    if (p == nullptr || c >= TSIP_CHANNELS) return SNMP_ERR_GENERR;
    u8 enable = 0;
    u32 address = 0;
    u16 port = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(TSIP_GetBlockLock());
        enable = p->enable[c];
        address = p->ip[c];
        port = p->dport[c];
    }
    // Only the head of the TS view: the whole view (about 180 KB of programs
    // and PIDs) was built for every poll of a row and thrown away.
    TSWebRate_st view{};
    if (Snmp_GetTSRate(static_cast<u16>(c), &view) != 0) return SNMP_ERR_GENERR;
    const double total = view.u32TotalBitrate / 1000.0;
    const double effective = view.u32EffectiveBitrate / 1000.0;
    const char *state = view.u8OverflowFlag != 0 ? "Overflow" : "Normal";
    int n = 0;
    if (enable == 0) {
        n = std::snprintf(row->status, sizeof row->status,
                          "Total Bitrate:%4.3fMbps | Effective Bitrate:%4.3fMbps | Bitrate:%s | IP Address:Port : "
                          "0.0.0.0:0",
                          total, effective, state);
    } else {
        u8 b[4];
        U32ToAddress(address, b);
        n = std::snprintf(row->status, sizeof row->status,
                          "Total Bitrate:%4.3fMbps | Effective Bitrate:%4.3fMbps | Bitrate:%s | IP Address:Port : "
                          "%d.%d.%d.%d:%d",
                          total, effective, state, b[0], b[1], b[2], b[3], port);
    }
    if (n < 0) return SNMP_ERR_GENERR;
    row->status_len = std::min(static_cast<size_t>(n), sizeof row->status - 1);
    Snmp_AnswerText(request, row->status, row->status_len);
    return SNMP_ROW_NEXT;
}

const SnmpTableDef kStatusTable = {"ipOutputStatusTable",
                                   kStatusColumns,
                                   IPOUTPUTSTATUS_LAST_COLUMN,
                                   StatusGet,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   Snmp_FirstRow<ipOutputStatusTable_entry, &ipOutputStatusTable_head>,
                                   Snmp_NextRow<ipOutputStatusTable_entry>,
                                   Snmp_RowIndex<ipOutputStatusTable_entry>};

// ---- IP output settings ----

const SnmpColumnDef kSettingsColumns[IPOUTPUTSETTINGS_LAST_COLUMN] = {
    {ASN_INTEGER, SNMP_COL_RO, 0},   {ASN_INTEGER, SNMP_COL_RW, 0},   {ASN_INTEGER, SNMP_COL_RW, 0},
    {ASN_IPADDRESS, SNMP_COL_RW, 4}, {ASN_INTEGER, SNMP_COL_RW, 0},   {ASN_INTEGER, SNMP_COL_RW, 0},
    {ASN_INTEGER, SNMP_COL_RW, 0},   {ASN_INTEGER, SNMP_COL_RW, 0},   {ASN_INTEGER, SNMP_COL_RW, 0},
    {ASN_OCTET_STR, SNMP_COL_RW, 20},
};

constexpr long kMaxRate = 390;  // Mbit/s
constexpr size_t kMacTextLength = 17;

u32 AddressOf(const netsnmp_variable_list *v)
{
    const u8 *b = v->val.string;
    return u32{b[0]} << 24 | u32{b[1]} << 16 | u32{b[2]} << 8 | u32{b[3]};
}

// "%02X:%02X:%02X:%02X:%02X:%02X" exactly (either case), to mac1 and mac2.
bool MacOf(const u8 *text, size_t length, u32 *mac1, u32 *mac2)
{
    if (length != kMacTextLength) return false;
    char copy[kMacTextLength + 1] = {};
    for (size_t i = 0; i < kMacTextLength; ++i) {
        const char c = static_cast<char>(text[i]);
        if (i % 3 == 2 ? c != ':' : ConvertHexChar(c) == 255) return false;
        copy[i] = c;
    }
    u32 high = 0, low = 0;
    if (strToMac(copy, &high, &low) != 0) return false;
    *mac1 = high << 16 | low >> 16;
    *mac2 = low & 0xFFFF;
    return true;
}

size_t MacText(u32 mac1, u32 mac2, char *out, size_t size)
{
    const int n = std::snprintf(out, size, "%02X:%02X:%02X:%02X:%02X:%02X", mac1 >> 24, mac1 >> 16 & 0xFF,
                                mac1 >> 8 & 0xFF, mac1 & 0xFF, mac2 >> 8 & 0xFF, mac2 & 0xFF);
    return n > 0 ? std::min(static_cast<size_t>(n), size - 1) : 0;
}

ipOutputSettingsTable_entry *SettingsRow(u32 channel)
{
    for (ipOutputSettingsTable_entry *r = ipOutputSettingsTable_head; r != nullptr; r = r->next)
        if (r->index == static_cast<long>(channel) + 1) return r;
    return nullptr;
}

// Column value of output k: what the same PDU sets, else the stored one.
const netsnmp_variable_list *PendingOf(const SnmpPendingSet &pending, u32 k, u32 column)
{
    ipOutputSettingsTable_entry *row = SettingsRow(k);
    return row != nullptr ? Snmp_PendingValue(pending, row, column) : nullptr;
}

int SettingsGet(void *data, u32 column, netsnmp_request_info *request)
{
    auto *row = static_cast<ipOutputSettingsTable_entry *>(data);
    if (column == 1) {
        Snmp_AnswerInteger(request, row->index);
        return SNMP_ROW_NEXT;
    }
    const TsipOutputParams *p = Snmp_GetTsipOutputParams();
    const u32 c = Channel(row->index);
    if (p == nullptr || c >= TSIP_CHANNELS) return SNMP_ERR_GENERR;
    switch (column) {
    case 2: Snmp_AnswerInteger(request, row->enable = p->enable[c]); break;
    case 3: Snmp_AnswerInteger(request, row->sourcePort = p->sport[c]); break;
    case 4: {
        row->address = p->ip[c];
        u8 b[4];
        U32ToAddress(row->address, b);
        snmp_set_var_typed_value(request->requestvb, ASN_IPADDRESS, b, sizeof b);
        break;
    }
    case 5: Snmp_AnswerInteger(request, row->destPort = p->dport[c]); break;
    case 6: Snmp_AnswerInteger(request, row->protocol = p->protocol[c]); break;
    case 7: Snmp_AnswerInteger(request, row->packets = p->TSPN[c]); break;
    case 8: Snmp_AnswerInteger(request, row->rate = p->rate[c] / 100); break;
    case 9: Snmp_AnswerInteger(request, row->fixedMac = p->ENMac[c]); break;
    case 10:
        row->mac_len = MacText(p->mac1[c], p->mac2[c], row->mac, sizeof row->mac);
        Snmp_AnswerText(request, row->mac, row->mac_len);
        break;
    default: break;
    }
    return SNMP_ROW_NEXT;
}

// Another output already sends to this destination address and port: the
// pair is judged whichever of its columns the PDU sets, with what the same
// PDU sets for the other outputs.
bool DestinationTaken(const TsipOutputParams &p, u32 c, u32 address, long port, const SnmpPendingSet &pending)
{
    for (u32 k = 0; k < IPOUTPUT_SHARED_CHANNELS; ++k) {
        if (k == c) continue;
        const netsnmp_variable_list *a = PendingOf(pending, k, 4);
        const netsnmp_variable_list *d = PendingOf(pending, k, 5);
        if ((a != nullptr ? AddressOf(a) : p.ip[k]) == address && (d != nullptr ? Integer(d) : p.dport[k]) == port)
            return true;
    }
    return false;
}

int SettingsCheck(void *data, u32 column, const netsnmp_variable_list *v, const SnmpPendingSet &pending)
{
    auto *row = static_cast<ipOutputSettingsTable_entry *>(data);
    const TsipOutputParams *p = Snmp_GetTsipOutputParams();
    const u32 c = Channel(row->index);
    if (p == nullptr || c >= TSIP_CHANNELS) return SNMP_ERR_GENERR;
    auto within = [v](long low, long high) {
        return Integer(v) >= low && Integer(v) <= high ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE;
    };
    switch (column) {
    case 3: return within(0, 65535);
    case 4: {
        const netsnmp_variable_list *port = Snmp_PendingValue(pending, row, 5);
        return DestinationTaken(*p, c, AddressOf(v), port != nullptr ? Integer(port) : p->dport[c], pending)
                   ? SNMP_ERR_WRONGVALUE
                   : 0;
    }
    case 5: {
        if (within(0, 65535) != SNMP_ERR_NOERROR) return SNMP_ERR_WRONGVALUE;
        const netsnmp_variable_list *address = Snmp_PendingValue(pending, row, 4);
        return DestinationTaken(*p, c, address != nullptr ? AddressOf(address) : p->ip[c], Integer(v), pending)
                   ? SNMP_ERR_WRONGVALUE
                   : 0;
    }
    case 7: return within(TSIP_TSPN_MIN, TSIP_TSPN_MAX);
    case 8: return within(1, kMaxRate);
    case 10: {
        const netsnmp_variable_list *flag = Snmp_PendingValue(pending, row, 9);
        u32 mac1 = 0, mac2 = 0;
        if ((flag != nullptr ? Integer(flag) != 0 : p->ENMac[c] != 0) && MacOf(v->val.string, v->val_len, &mac1, &mac2))
            return 0;
        return SNMP_ERR_WRONGVALUE;
    }
    default: return 0;
    }
}

template <typename Field>
void AllShared(Field *fields, long value)
{
    for (u32 k = 0; k < IPOUTPUT_SHARED_CHANNELS; ++k) fields[k] = static_cast<Field>(value);
}

int SettingsApply(void *data, u32 column, const netsnmp_variable_list *v)
{
    auto *row = static_cast<ipOutputSettingsTable_entry *>(data);
    TsipOutputParams *p = Snmp_GetTsipOutputParams();
    const u32 c = Channel(row->index);
    if (p == nullptr || c >= TSIP_CHANNELS) return SNMP_ERR_GENERR;
    switch (column) {
    case 2:
        row->old_enable = row->enable;
        row->enable = Integer(v) != 0 ? 1 : 0;
        p->enable[c] = static_cast<u8>(row->enable);
        return 0;
    case 3:
        row->old_sourcePort = row->sourcePort;
        row->sourcePort = Integer(v);
        AllShared(p->sport, row->sourcePort);
        return 0;
    case 4:
        row->old_address = row->address;
        row->address = AddressOf(v);
        p->ip[c] = row->address;
        return 0;
    case 5:
        row->old_destPort = row->destPort;
        row->destPort = Integer(v);
        p->dport[c] = static_cast<u16>(row->destPort);
        return 0;
    case 6:
        row->old_protocol = row->protocol;
        row->protocol = Integer(v) != 0 ? 1 : 0;
        AllShared(p->protocol, row->protocol);
        return 0;
    case 7:
        row->old_packets = row->packets;
        row->packets = Integer(v);
        AllShared(p->TSPN, row->packets);
        return 0;
    case 8:
        row->old_rate = row->rate;
        row->rate = Integer(v);
        p->rate[c] = static_cast<u16>(row->rate * 100);
        return 0;
    case 9:
        row->old_fixedMac = row->fixedMac;
        row->fixedMac = Integer(v) != 0 ? 1 : 0;
        p->ENMac[c] = static_cast<u8>(row->fixedMac);
        return 0;
    case 10: {
        u32 mac1 = 0, mac2 = 0;
        if (!MacOf(v->val.string, v->val_len, &mac1, &mac2)) return SNMP_ERR_WRONGVALUE;
        SaveText(row->old_mac, &row->old_mac_len, row->mac, row->mac_len);
        CacheText(row->mac, &row->mac_len, v->val.string, v->val_len);
        p->mac1[c] = mac1;
        p->mac2[c] = (p->mac2[c] & 0xFFFF0000u) | mac2;
        return 0;
    }
    default:
        return SNMP_ERR_NOTWRITABLE;
    }
}

void SettingsUndo(void *data, u32 column)
{
    auto *row = static_cast<ipOutputSettingsTable_entry *>(data);
    switch (column) {
    case 2: row->enable = row->old_enable; break;
    case 3: row->sourcePort = row->old_sourcePort; break;
    case 4: row->address = row->old_address; break;
    case 5: row->destPort = row->old_destPort; break;
    case 6: row->protocol = row->old_protocol; break;
    case 7: row->packets = row->old_packets; break;
    case 8: row->rate = row->old_rate; break;
    case 9: row->fixedMac = row->old_fixedMac; break;
    case 10: SaveText(row->mac, &row->mac_len, row->old_mac, row->old_mac_len); break;
    default: break;
    }
}

const SnmpTableDef kSettingsTable = {"ipOutputSettingsTable",
                                     kSettingsColumns,
                                     IPOUTPUTSETTINGS_LAST_COLUMN,
                                     SettingsGet,
                                     SettingsCheck,
                                     SettingsApply,
                                     SettingsUndo,
                                     Snmp_FirstRow<ipOutputSettingsTable_entry, &ipOutputSettingsTable_head>,
                                     Snmp_NextRow<ipOutputSettingsTable_entry>,
                                     Snmp_RowIndex<ipOutputSettingsTable_entry>};

// ---- Scalars ----

struct ScalarDef {
    long (*get)();
    long low, high;
    int (*apply)(long value);  // 0, or the varbind's error
    void (*refused)();         // a value out of range was refused
};

int ScalarFail(netsnmp_agent_request_info *reqinfo, netsnmp_request_info *request, int status)
{
    netsnmp_set_request_error(reqinfo, request, status);
    return status;
}

int ScalarHandle(const ScalarDef &def, netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    switch (reqinfo->mode) {
    case MODE_GET:
        for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) Snmp_AnswerInteger(r, def.get());
        return SNMP_ERR_NOERROR;
    case MODE_SET_RESERVE1:
        for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
            if (const int s = netsnmp_check_vb_int(r->requestvb); s != SNMP_ERR_NOERROR)
                return ScalarFail(reqinfo, r, s);
            if (Integer(r->requestvb) < def.low || Integer(r->requestvb) > def.high) {
                if (def.refused != nullptr) def.refused();
                return ScalarFail(reqinfo, r, SNMP_ERR_WRONGVALUE);
            }
        }
        return SNMP_ERR_NOERROR;
    case MODE_SET_RESERVE2:
    case MODE_SET_COMMIT:
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        return SNMP_ERR_NOERROR;
    case MODE_SET_ACTION:
        for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
            if (const int s = def.apply(Integer(r->requestvb)); s != SNMP_ERR_NOERROR)
                return ScalarFail(reqinfo, r, s);
        }
        return SNMP_ERR_NOERROR;
    default:
        snmp_log(LOG_ERR, "unknown mode (%d) in handle_reboot\n", reqinfo->mode);
        return SNMP_ERR_GENERR;
    }
}

std::atomic<long> rebootflag{0};

void RebootRefused() { rebootflag.store(1); }

int RebootApply(long)
{
    if (Snmp_Reboot() == 0) return SNMP_ERR_NOERROR;
    rebootflag.store(1);
    return SNMP_ERR_WRONGVALUE;
}

const ScalarDef kReboot = {[] { return rebootflag.load(); }, 0, 0, RebootApply, RebootRefused};

long AutoResetFlag(int cam)
{
    u8 flags[2] = {};
    web_GetAutoResetFlag(flags);
    return flags[cam];
}

int AutoResetApply(int cam, long value)
{
    u8 flags[2] = {};
    web_GetAutoResetFlag(flags);
    flags[cam] = static_cast<u8>(value);
    QXCI_CIparmSetAutoReset(flags[0], flags[1]);
    return SNMP_ERR_NOERROR;
}

const ScalarDef kAutoReset1 = {[] { return AutoResetFlag(0); }, 0, 1, [](long v) { return AutoResetApply(0, v); },
                               nullptr};
const ScalarDef kAutoReset2 = {[] { return AutoResetFlag(1); }, 0, 1, [](long v) { return AutoResetApply(1, v); },
                               nullptr};

constexpr long kMaxCamBitrateCode = 6;

int CamBitrateApply(u8 cam, long value)
{
    return web_SetCAMBitrate(cam, static_cast<u32>(value)) == 0 ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE;
}

// Both CAMs; CAM 1 keeps its new code when CAM 2 refuses.
const ScalarDef kCamBitrate = {[] { return static_cast<long>(web_GetCAMBitrate(0)); }, 0, kMaxCamBitrateCode,
                               [](long v) {
                                   const int s = CamBitrateApply(0, v);
                                   return s != SNMP_ERR_NOERROR ? s : CamBitrateApply(1, v);
                               },
                               nullptr};
const ScalarDef kCamBitrates[2] = {
    {[] { return static_cast<long>(web_GetCAMBitrate(0)); }, 0, kMaxCamBitrateCode,
     [](long v) { return CamBitrateApply(0, v); }, nullptr},
    {[] { return static_cast<long>(web_GetCAMBitrate(1)); }, 0, kMaxCamBitrateCode,
     [](long v) { return CamBitrateApply(1, v); }, nullptr},
};

}  // namespace

long Snmp_IpOutputRowCount()
{
    return Tuner_IsDVBS2CI01() != 0 || Tuner_IsABSCI() != 0 ? 60 : 64;
}

// ---- BISS table ----

bissSettingTable_entry *bissSettingTable_createEntry(long index)
{
    return Snmp_RowCreate(&bissSettingTable_head, index);
}

void bissSettingTable_removeEntry(bissSettingTable_entry *entry)
{
    Snmp_RowRemove(&bissSettingTable_head, entry);
}

netsnmp_variable_list *bissSettingTable_get_first_data_point(void **loopContext, void **dataContext,
                                                             netsnmp_variable_list *indexData, netsnmp_iterator_info *)
{
    *loopContext = bissSettingTable_head;
    return Snmp_RowNext<bissSettingTable_entry>(loopContext, dataContext, indexData);
}

netsnmp_variable_list *bissSettingTable_get_next_data_point(void **loopContext, void **dataContext,
                                                            netsnmp_variable_list *indexData, netsnmp_iterator_info *)
{
    return Snmp_RowNext<bissSettingTable_entry>(loopContext, dataContext, indexData);
}

// The copy is read, judged, edited and applied under the lock the web holds
// for it; the action phase applies it once, after its last varbind.
int bissSettingTable_handler(netsnmp_mib_handler *, netsnmp_handler_registration *reginfo,
                             netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    std::lock_guard<std::recursive_mutex> hold(Web_BissCopyLock());
    const int s = Snmp_TableHandle(kBissTable, reginfo, reqinfo, requests);
    if (reqinfo->mode != MODE_SET_ACTION || s != SNMP_ERR_NOERROR) return s;
    if (const u32 rc = Snmp_SetBissParamHandle(); rc != 0) {
        LOG_AT("ERROR", "WEB", "qx_bissSetBissKey error,enErrCode[%08X]\n", rc);
        netsnmp_set_request_error(reqinfo, requests, SNMP_ERR_GENERR);
        return SNMP_ERR_GENERR;
    }
    return SNMP_ERR_NOERROR;
}

void initialize_table_bissSettingTable()
{
    Snmp_RegisterTableRows(kBissTable, {8, 2, 1}, bissSettingTable_handler, bissSettingTable_get_first_data_point,
                           bissSettingTable_get_next_data_point, true, &bissSettingTable_head, BISSSETTING_ROWS);
}

// ---- IP output status table ----

ipOutputStatusTable_entry *ipOutputStatusTable_createEntry(long index)
{
    return Snmp_RowCreate(&ipOutputStatusTable_head, index);
}

void ipOutputStatusTable_removeEntry(ipOutputStatusTable_entry *entry)
{
    Snmp_RowRemove(&ipOutputStatusTable_head, entry);
}

netsnmp_variable_list *ipOutputStatusTable_get_first_data_point(void **loopContext, void **dataContext,
                                                                netsnmp_variable_list *indexData,
                                                                netsnmp_iterator_info *)
{
    *loopContext = ipOutputStatusTable_head;
    return Snmp_RowNext<ipOutputStatusTable_entry>(loopContext, dataContext, indexData);
}

netsnmp_variable_list *ipOutputStatusTable_get_next_data_point(void **loopContext, void **dataContext,
                                                               netsnmp_variable_list *indexData,
                                                               netsnmp_iterator_info *)
{
    return Snmp_RowNext<ipOutputStatusTable_entry>(loopContext, dataContext, indexData);
}

int ipOutputStatusTable_handler(netsnmp_mib_handler *, netsnmp_handler_registration *reginfo,
                                netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return Snmp_TableHandle(kStatusTable, reginfo, reqinfo, requests);
}

void initialize_table_ipOutputStatusTable()
{
    Snmp_RegisterTableRows(kStatusTable, {8, 4, 1}, ipOutputStatusTable_handler,
                           ipOutputStatusTable_get_first_data_point, ipOutputStatusTable_get_next_data_point, false,
                           &ipOutputStatusTable_head, Snmp_IpOutputRowCount());
}

// ---- IP output settings table ----

ipOutputSettingsTable_entry *ipOutputSettingsTable_createEntry(long index)
{
    return Snmp_RowCreate(&ipOutputSettingsTable_head, index);
}

void ipOutputSettingsTable_removeEntry(ipOutputSettingsTable_entry *entry)
{
    Snmp_RowRemove(&ipOutputSettingsTable_head, entry);
}

netsnmp_variable_list *ipOutputSettingsTable_get_first_data_point(void **loopContext, void **dataContext,
                                                                  netsnmp_variable_list *indexData,
                                                                  netsnmp_iterator_info *)
{
    *loopContext = ipOutputSettingsTable_head;
    return Snmp_RowNext<ipOutputSettingsTable_entry>(loopContext, dataContext, indexData);
}

netsnmp_variable_list *ipOutputSettingsTable_get_next_data_point(void **loopContext, void **dataContext,
                                                                 netsnmp_variable_list *indexData,
                                                                 netsnmp_iterator_info *)
{
    return Snmp_RowNext<ipOutputSettingsTable_entry>(loopContext, dataContext, indexData);
}

// As the web: the edit lock from the first change to the end of the apply,
// the copy's block lock while it is read or changed, the apply once after
// the action phase's last varbind.
int ipOutputSettingsTable_handler(netsnmp_mib_handler *, netsnmp_handler_registration *reginfo,
                                  netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    if (reqinfo->mode != MODE_SET_ACTION) {
        std::lock_guard<std::recursive_mutex> hold(TSIP_GetBlockLock());
        return Snmp_TableHandle(kSettingsTable, reginfo, reqinfo, requests);
    }
    auto edit = web_LockTsipEdit();
    int s = SNMP_ERR_NOERROR;
    {
        std::lock_guard<std::recursive_mutex> hold(TSIP_GetBlockLock());
        s = Snmp_TableHandle(kSettingsTable, reginfo, reqinfo, requests);
        // The ARP thread leaves the editing copy alone until the apply is done.
        if (s == SNMP_ERR_NOERROR) g_isSetTsipParameter.store(1);
    }
    if (s != SNMP_ERR_NOERROR) return s;
    Snmp_SetTsipOutputParams(Snmp_GetTsipOutputParams());
    return SNMP_ERR_NOERROR;
}

void initialize_table_ipOutputSettingsTable()
{
    Snmp_RegisterTableRows(kSettingsTable, {8, 4, 2}, ipOutputSettingsTable_handler,
                           ipOutputSettingsTable_get_first_data_point, ipOutputSettingsTable_get_next_data_point, true,
                           &ipOutputSettingsTable_head, Snmp_IpOutputRowCount());
}

// ---- Scalars ----

void Snmp_ResetOutputState() { rebootflag.store(0); }

int handle_reboot(netsnmp_mib_handler *, netsnmp_handler_registration *, netsnmp_agent_request_info *reqinfo,
                  netsnmp_request_info *requests)
{
    return ScalarHandle(kReboot, reqinfo, requests);
}

int handle_AutoReset1(netsnmp_mib_handler *, netsnmp_handler_registration *, netsnmp_agent_request_info *reqinfo,
                      netsnmp_request_info *requests)
{
    return ScalarHandle(kAutoReset1, reqinfo, requests);
}

int handle_AutoReset2(netsnmp_mib_handler *, netsnmp_handler_registration *, netsnmp_agent_request_info *reqinfo,
                      netsnmp_request_info *requests)
{
    return ScalarHandle(kAutoReset2, reqinfo, requests);
}

int handle_CamMaxBitrate(netsnmp_mib_handler *, netsnmp_handler_registration *,
                         netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return ScalarHandle(kCamBitrate, reqinfo, requests);
}

int handle_CamMaxBitrateByIndex(u8 cam, netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return ScalarHandle(kCamBitrates[cam != 0 ? 1 : 0], reqinfo, requests);
}

int handle_CamMaxBitrate0(netsnmp_mib_handler *, netsnmp_handler_registration *,
                          netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return handle_CamMaxBitrateByIndex(0, reqinfo, requests);
}

int handle_CamMaxBitrate1(netsnmp_mib_handler *, netsnmp_handler_registration *,
                          netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return handle_CamMaxBitrateByIndex(1, reqinfo, requests);
}
