// Private MIB module frame: OIDs, table and scalar registration, the request
// modes every table shares, and the registration per card type.
#include "snmp/snmp_mib.h"

#include "board/cardtype.h"
#include "snmp/snmp_adapters.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

std::atomic<u32> g_enterprise{SNMP_ENTERPRISE_DEFAULT};

const SnmpColumnDef *Column(const SnmpTableDef &def, u32 column)
{
    if (column < 1 || column > def.lastColumn) return nullptr;
    return &def.columns[column - 1];
}

int Fail(netsnmp_agent_request_info *reqinfo, netsnmp_request_info *request, int status)
{
    netsnmp_set_request_error(reqinfo, request, status);
    return status;
}

bool IsGetNext(const netsnmp_agent_request_info *reqinfo)
{
    const netsnmp_pdu *pdu = reqinfo->asp != nullptr ? reqinfo->asp->pdu : nullptr;
    return pdu != nullptr && (pdu->command == SNMP_MSG_GETNEXT || pdu->command == SNMP_MSG_GETBULK);
}

// A cell the card does not have (noAccess without a value): a plain get
// answers noAccess, a get-next passes over it.
bool Hidden(int status, const netsnmp_request_info *r)
{
    return status == SNMP_ERR_NOACCESS && r->requestvb->type == ASN_NULL;
}

// A get-next that lands on a cell without a value, or on one the card does
// not have, goes on to the next cell that has one (the rest of the column,
// then the next columns), as the library would go on to the next
// registration otherwise and skip the rest of the table. Left without a
// value past the last column.
int AnswerOnward(const SnmpTableDef &def, netsnmp_handler_registration *reginfo,
                 netsnmp_agent_request_info *reqinfo, netsnmp_request_info *r, void *row, u32 column)
{
    if (def.firstRow == nullptr || reginfo == nullptr || reginfo->rootoid_len + 3 > MAX_OID_LEN) return SNMP_ROW_NEXT;
    void *at = def.nextRow(row);
    for (u32 c = column; c <= def.lastColumn; ++c, at = def.firstRow()) {
        for (; at != nullptr; at = def.nextRow(at)) {
            const int s = def.get(at, c, r);
            if (Hidden(s, r)) continue;
            if (r->requestvb->type != ASN_NULL) {
                oid name[MAX_OID_LEN];
                std::copy(reginfo->rootoid, reginfo->rootoid + reginfo->rootoid_len, name);
                size_t n = reginfo->rootoid_len;
                name[n++] = 1;
                name[n++] = c;
                name[n++] = static_cast<oid>(def.rowIndex(at));
                snmp_set_var_objid(r->requestvb, name, n);
                if (s != SNMP_ROW_NEXT && s != SNMP_ERR_NOERROR) netsnmp_set_request_error(reqinfo, r, s);
                return s;
            }
            if (s != SNMP_ROW_NEXT && s != SNMP_ERR_NOERROR) {
                netsnmp_set_request_error(reqinfo, r, s);
                return s;
            }
        }
    }
    return SNMP_ROW_NEXT;
}

int HandleGet(const SnmpTableDef &def, netsnmp_handler_registration *reginfo, netsnmp_agent_request_info *reqinfo,
              netsnmp_request_info *requests)
{
    const bool next = IsGetNext(reqinfo);
    for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed) continue;
        void *row = netsnmp_extract_iterator_context(r);
        netsnmp_table_request_info *info = netsnmp_extract_table_info(r);
        if (row == nullptr || info == nullptr) {
            netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
            continue;
        }
        if (Column(def, info->colnum) == nullptr) {
            netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHOBJECT);
            continue;
        }
        int s = def.get(row, info->colnum, r);
        if (next && Hidden(s, r)) s = SNMP_ROW_NEXT;
        if (next && r->requestvb->type == ASN_NULL && (s == SNMP_ROW_NEXT || s == SNMP_ERR_NOERROR)) {
            const int onward = AnswerOnward(def, reginfo, reqinfo, r, row, info->colnum);
            if (onward != SNMP_ROW_NEXT && onward != SNMP_ERR_NOERROR) return onward;
        }
        if (s == SNMP_ROW_NEXT) continue;
        if (s != SNMP_ERR_NOERROR) netsnmp_set_request_error(reqinfo, r, s);
        return s;
    }
    return SNMP_ERR_NOERROR;
}

// Every varbind judged before anything is applied: a refusal leaves the whole
// PDU unapplied.
int HandleReserve(const SnmpTableDef &def, netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    const SnmpPendingSet pending{requests};
    for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed) continue;
        netsnmp_table_request_info *info = netsnmp_extract_table_info(r);
        const SnmpColumnDef *col = info != nullptr ? Column(def, info->colnum) : nullptr;
        if (col == nullptr || info->colnum == 1 || col->access != SNMP_COL_RW)
            return Fail(reqinfo, r, SNMP_ERR_NOTWRITABLE);
        void *row = netsnmp_extract_iterator_context(r);
        if (row == nullptr) return Fail(reqinfo, r, SNMP_ERR_NOCREATION);
        int s = SNMP_ERR_NOERROR;
        if (col->type == ASN_OCTET_STR)
            s = netsnmp_check_vb_type_and_max_size(r->requestvb, ASN_OCTET_STR, col->maxLength);
        else if (col->type == ASN_IPADDRESS)
            s = netsnmp_check_vb_type_and_size(r->requestvb, ASN_IPADDRESS, 4);
        else
            s = netsnmp_check_vb_int(r->requestvb);
        if (s == SNMP_ERR_NOERROR && def.check != nullptr) s = def.check(row, info->colnum, r->requestvb, pending);
        if (s != SNMP_ERR_NOERROR) return Fail(reqinfo, r, s);
    }
    return SNMP_ERR_NOERROR;
}

int HandleAction(const SnmpTableDef &def, netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed) continue;
        void *row = netsnmp_extract_iterator_context(r);
        netsnmp_table_request_info *info = netsnmp_extract_table_info(r);
        if (row == nullptr || info == nullptr || def.apply == nullptr) return Fail(reqinfo, r, SNMP_ERR_GENERR);
        const int s = def.apply(row, info->colnum, r->requestvb);
        if (s != SNMP_ERR_NOERROR) return Fail(reqinfo, r, s);
    }
    return SNMP_ERR_NOERROR;
}

void HandleUndo(const SnmpTableDef &def, netsnmp_request_info *requests)
{
    if (def.undo == nullptr) return;
    for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
        void *row = netsnmp_extract_iterator_context(r);
        netsnmp_table_request_info *info = netsnmp_extract_table_info(r);
        if (row != nullptr && info != nullptr && Column(def, info->colnum) != nullptr) def.undo(row, info->colnum);
    }
}

}  // namespace

u32 Snmp_GetEnterpriseNumber()
{
    return g_enterprise.load();
}

void Snmp_SetEnterpriseNumber(u32 enterprise)
{
    g_enterprise.store(enterprise);
}

size_t Snmp_BuildOid(std::initializer_list<u32> arcs, oid *out, size_t capacity)
{
    const oid base[] = {1, 3, 6, 1, 4, 1, Snmp_GetEnterpriseNumber()};
    const size_t length = std::size(base) + arcs.size();
    if (out == nullptr || length > capacity) return 0;
    size_t n = 0;
    for (oid o : base) out[n++] = o;
    for (u32 a : arcs) out[n++] = a;
    return n;
}

const netsnmp_variable_list *Snmp_PendingValue(const SnmpPendingSet &pending, void *row, u32 column)
{
    for (netsnmp_request_info *r = pending.requests; r != nullptr; r = r->next) {
        netsnmp_table_request_info *info = netsnmp_extract_table_info(r);
        if (info != nullptr && info->colnum == column && netsnmp_extract_iterator_context(r) == row)
            return r->requestvb;
    }
    return nullptr;
}

int Snmp_TableHandle(const SnmpTableDef &def, netsnmp_handler_registration *reginfo,
                     netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    switch (reqinfo->mode) {
    case MODE_GET:
        return HandleGet(def, reginfo, reqinfo, requests);
    case MODE_SET_RESERVE1:
        return HandleReserve(def, reqinfo, requests);
    case MODE_SET_RESERVE2:
    case MODE_SET_COMMIT:
    case MODE_SET_FREE:
        return SNMP_ERR_NOERROR;
    case MODE_SET_ACTION:
        return HandleAction(def, reqinfo, requests);
    case MODE_SET_UNDO:
        HandleUndo(def, requests);
        return SNMP_ERR_NOERROR;
    default:
        snmp_log(LOG_ERR, "unknown mode (%d) in %s\n", reqinfo->mode, def.name);
        return SNMP_ERR_GENERR;
    }
}

namespace {

struct RegisteredOid {
    oid arcs[SNMP_MIB_OID_LEN + 2];
    size_t length;
    netsnmp_iterator_info *iterator;  // a table's, which the library does not free
};

// What this module registered, so that an agent started again in the same
// process registers afresh instead of on top of the last card's objects.
std::vector<RegisteredOid> &Registered()
{
    static std::vector<RegisteredOid> r;
    return r;
}

int Remember(int rc, const oid *o, size_t length, netsnmp_iterator_info *iterator = nullptr)
{
    if (rc == SNMPERR_SUCCESS) {
        RegisteredOid r{};
        std::copy(o, o + length, r.arcs);
        r.length = length;
        r.iterator = iterator;
        Registered().push_back(r);
    }
    return rc;
}

}  // namespace

void Snmp_UnregisterModule()
{
    for (RegisteredOid &r : Registered()) {
        unregister_mib(r.arcs, r.length);
        if (r.iterator != nullptr) netsnmp_iterator_delete_table(r.iterator);
    }
    Registered().clear();
}

int Snmp_RegisterTable(const SnmpTableDef &def, std::initializer_list<u32> arcs, Netsnmp_Node_Handler *handler,
                       Netsnmp_First_Data_Point *first, Netsnmp_Next_Data_Point *next, bool writable)
{
    oid tableOid[SNMP_MIB_OID_LEN + 2];
    const size_t length = Snmp_BuildOid(arcs, tableOid, std::size(tableOid));
    if (length == 0) return SNMPERR_GENERR;
    netsnmp_handler_registration *reg = netsnmp_create_handler_registration(
        def.name, handler, tableOid, length, writable ? HANDLER_CAN_RWRITE : HANDLER_CAN_RONLY);
    netsnmp_table_registration_info *info = SNMP_MALLOC_TYPEDEF(netsnmp_table_registration_info);
    netsnmp_iterator_info *iinfo = SNMP_MALLOC_TYPEDEF(netsnmp_iterator_info);
    if (reg == nullptr || info == nullptr || iinfo == nullptr) {
        SNMP_FREE(info);
        SNMP_FREE(iinfo);
        if (reg != nullptr) netsnmp_handler_registration_free(reg);
        snmp_log(LOG_ERR, "%s: registration failed\n", def.name);
        return SNMPERR_MALLOC;
    }
    netsnmp_table_helper_add_indexes(info, ASN_INTEGER, 0);
    info->min_column = 1;
    info->max_column = def.lastColumn;
    iinfo->get_first_data_point = first;
    iinfo->get_next_data_point = next;
    iinfo->table_reginfo = info;
    // Rows are kept in index order, so a get-next stops at the first row
    // past the asked one instead of visiting every row of the table.
    iinfo->flags |= NETSNMP_ITERATOR_FLAG_SORTED;
    return Remember(netsnmp_register_table_iterator(reg, iinfo), tableOid, length, iinfo);
}

int Snmp_RegisterScalar(const char *name, std::initializer_list<u32> arcs, Netsnmp_Node_Handler *handler,
                        bool writable)
{
    oid scalarOid[SNMP_MIB_OID_LEN + 2];
    const size_t length = Snmp_BuildOid(arcs, scalarOid, std::size(scalarOid));
    if (length == 0) return SNMPERR_GENERR;
    netsnmp_handler_registration *reg = netsnmp_create_handler_registration(
        name, handler, scalarOid, length, writable ? HANDLER_CAN_RWRITE : HANDLER_CAN_RONLY);
    if (reg == nullptr) return SNMPERR_MALLOC;
    return Remember(netsnmp_register_scalar(reg), scalarOid, length);
}

void Snmp_AnswerInteger(netsnmp_request_info *request, long value)
{
    snmp_set_var_typed_integer(request->requestvb, ASN_INTEGER, value);
}

void Snmp_AnswerText(netsnmp_request_info *request, const char *text, size_t length)
{
    snmp_set_var_typed_value(request->requestvb, ASN_OCTET_STR, text, length);
}

size_t Snmp_RegistrationPlan(u32 t, bool ci01, bool fta01, const char **names, size_t capacity)
{
    size_t n = 0;
    auto add = [&](const char *name) {
        if (n < capacity) names[n] = name;
        ++n;
    };
    switch (t) {
    case TUNER_TYPE_DVBC:
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DTMB:
    case TUNER_TYPE_DVBTX:
    case TUNER_TYPE_ANNEXB:
    case TUNER_TYPE_ISDBT:
    case TUNER_TYPE_ABS:
        for (const char *s : {"camMaxBitrate", "camMaxBitrate0", "camMaxBitrate1", "autoreset1", "autoreset2"}) add(s);
        break;
    default:
        break;
    }
    add("reboot");
    add("baseInfoTable");
    switch (t) {
    case TUNER_TYPE_DVBC:
        add("dvbcsettingTable");
        break;
    case TUNER_TYPE_DVBS2:
        add("bissSettingTable");
        add("s2settingTable");
        if (ci01) {
            add("ipOutputStatusTable");
            add("ipOutputSettingsTable");
        }
        break;
    case TUNER_TYPE_DTMB:
        add("dtmbsettingTable");
        break;
    case TUNER_TYPE_DVBS2FTA:
        add("bissSettingTable");
        if (fta01) {
            add("s2FTA01SettingTable");
            add("ipOutputStatusTable");
            add("ipOutputSettingsTable");
        } else {
            add("s2FTAsettingTable");
            add("ipOutputSettingsTable");
        }
        break;
    case TUNER_TYPE_DVBTX:
        add("dvbtsettingTable");
        break;
    case TUNER_TYPE_8VSB:
        add("atscsettingTable");
        break;
    case TUNER_TYPE_ANNEXB:
        add("annexBsettingTable");
        break;
    case TUNER_TYPE_ISDBT:
        add("isdbtsettingTable");
        break;
    case TUNER_TYPE_ABS:
        add("abscisettingTable");
        add("ipOutputStatusTable");
        add("ipOutputSettingsTable");
        break;
    default:
        break;
    }
    return n;
}

namespace {

void RegisterScalar(const char *name, u32 group, u32 item, Netsnmp_Node_Handler *handler)
{
    if (Snmp_RegisterScalar(name, {8, group, item}, handler, true) != 0)
        snmp_log(LOG_ERR, "%s: registration failed\n", name);
}

struct Registration {
    const char *name;
    void (*run)();
};

const Registration kRegistrations[] = {
    {"camMaxBitrate", [] { RegisterScalar("camMaxBitrate", 5, 1, handle_CamMaxBitrate); }},
    {"autoreset1", [] { RegisterScalar("autoreset1", 5, 2, handle_AutoReset1); }},
    {"autoreset2", [] { RegisterScalar("autoreset2", 5, 3, handle_AutoReset2); }},
    {"camMaxBitrate0", [] { RegisterScalar("camMaxBitrate0", 5, 4, handle_CamMaxBitrate0); }},
    {"camMaxBitrate1", [] { RegisterScalar("camMaxBitrate1", 5, 5, handle_CamMaxBitrate1); }},
    {"reboot", [] { RegisterScalar("reboot", 10, 1, handle_reboot); }},
    {"baseInfoTable", initialize_table_baseInfoTable},
    {"bissSettingTable", initialize_table_bissSettingTable},
    {"dvbcsettingTable", initialize_table_dvbcsettingTable},
    {"s2settingTable", initialize_table_s2settingTable},
    {"abscisettingTable", initialize_table_abscisettingTable},
    {"dtmbsettingTable", initialize_table_dtmbsettingTable},
    {"s2FTAsettingTable", initialize_table_s2FTAsettingTable},
    {"dvbtsettingTable", initialize_table_dvbtsettingTable},
    {"atscsettingTable", initialize_table_atscsettingTable},
    {"annexBsettingTable", initialize_table_annexBsettingTable},
    {"isdbtsettingTable", initialize_table_isdbtsettingTable},
    {"s2FTA01SettingTable", initialize_table_s2FTA01SettingTable},
    {"ipOutputStatusTable", initialize_table_ipOutputStatusTable},
    {"ipOutputSettingsTable", initialize_table_ipOutputSettingsTable},
};

}  // namespace

void init_dvbc()
{
    Snmp_ResetOutputState();
    const char *names[32];
    const size_t n = Snmp_RegistrationPlan(Snmp_GetTunerType(), Tuner_IsDVBS2CI01() != 0,
                                           Tuner_IsDVBS2FTA01() != 0, names, std::size(names));
    for (size_t i = 0; i < n && i < std::size(names); ++i) {
        for (const Registration &r : kRegistrations) {
            if (std::string_view(r.name) == names[i]) r.run();
        }
    }
}

u8 num2char(u8 value)
{
    return value < 16 ? static_cast<u8>("0123456789abcdef"[value]) : 255;
}

int Snmp_RebootColumnSet(u32 channel)
{
    if (Snmp_StartRebootTuner(channel) == 0 || Snmp_IsRebootTunerRunning(channel)) return SNMP_ERR_NOERROR;
    return SNMP_ERR_GENERR;
}

u32 strToMac(const char *text, u32 *high, u32 *low)
{
    unsigned b[6];
    char tail = 0;
    if (text == nullptr || high == nullptr || low == nullptr ||
        std::sscanf(text, "%02X:%02X:%02X:%02X:%02X:%02X%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return 1;
    *high = (b[0] << 8) | b[1];
    *low = (b[2] << 24) | (b[3] << 16) | (b[4] << 8) | b[5];
    return 0;
}

void U32ToAddress(u32 address, u8 bytes[4])
{
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<u8>(address >> (24 - 8 * i));
}
