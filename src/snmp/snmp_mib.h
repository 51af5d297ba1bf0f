#pragma once
// The private MIB module: OID layout under the enterprise arc, the row lists
// and request handling every table shares, and the module's registration.
// Every function here runs on the agent thread.
#include "core/types.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/mib_modules.h>
// syslog's LOG_INFO and LOG_DEBUG give way to the project's log macros.
#undef LOG_INFO
#undef LOG_DEBUG
#include "core/log.h"

#include <cstddef>
#include <initializer_list>
#include <new>

constexpr u32 SNMP_ENTERPRISE_DEFAULT = 32473;
// Every registered OID: 1.3.6.1.4.1.E.8.x.y (tables and scalars alike).
constexpr size_t SNMP_MIB_OID_LEN = 10;

u32 Snmp_GetEnterpriseNumber();
void Snmp_SetEnterpriseNumber(u32 enterprise);
// 1.3.6.1.4.1.E followed by the arcs; the length written (0 when out is too short).
size_t Snmp_BuildOid(std::initializer_list<u32> arcs, oid *out, size_t capacity);

// Column access in a table description.
enum SnmpAccess : u8 { SNMP_COL_NONE = 0, SNMP_COL_RO = 1, SNMP_COL_RW = 2 };

struct SnmpColumnDef {
    u8 type;          // ASN_INTEGER, ASN_OCTET_STR, ASN_IPADDRESS
    SnmpAccess access;
    u16 maxLength;    // text columns: the longest value accepted
};

// A get callback answers one column of one row; it returns SNMP_ROW_NEXT to go
// on with the next varbind (answered or left without a value), or a status
// with which the handler ends at once (0 included).
constexpr int SNMP_ROW_NEXT = -1;

// The other varbinds of the PDU being set, so a check can judge a column with
// the values the same request sets for the same row.
struct SnmpPendingSet {
    netsnmp_request_info *requests;
};
// The value the PDU sets for that row and column, null when it sets none.
const netsnmp_variable_list *Snmp_PendingValue(const SnmpPendingSet &pending, void *row, u32 column);

struct SnmpTableDef {
    const char *name;
    const SnmpColumnDef *columns;  // columns[0] describes column 1
    u32 lastColumn;
    int (*get)(void *row, u32 column, netsnmp_request_info *request);
    // Set tables: value check (0, or SNMP_ERR_WRONGVALUE and the like), the
    // action (save the cached value, cache the new one, apply it; 0 or the
    // status the handler ends with) and the undo of the cache.
    int (*check)(void *row, u32 column, const netsnmp_variable_list *value, const SnmpPendingSet &pending);
    int (*apply)(void *row, u32 column, const netsnmp_variable_list *value);
    void (*undo)(void *row, u32 column);
    // The row list, for a get-next that has to look past a cell without a value.
    void *(*firstRow)();
    void *(*nextRow)(void *row);
    long (*rowIndex)(void *row);
};

// Row list accessors for a table whose head pointer is given.
template <typename Row, Row **Head>
void *Snmp_FirstRow()
{
    return *Head;
}
template <typename Row>
void *Snmp_NextRow(void *row)
{
    return static_cast<Row *>(row)->next;
}
template <typename Row>
long Snmp_RowIndex(void *row)
{
    return static_cast<Row *>(row)->index;
}

// Handles one request mode for one table's varbinds: gets through def.get
// (a get-next past cells without a value goes on to the next one that has);
// sets checked whole in the first reserve phase (nothing applied when any
// varbind is refused), applied in the action phase, cache undone in undo.
int Snmp_TableHandle(const SnmpTableDef &def, netsnmp_handler_registration *reginfo,
                     netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests);

// Registers a table at 1.3.6.1.4.1.E.<arcs> with one INTEGER index, columns
// 1..def.lastColumn and the given row iterator; 0 or the library's code.
int Snmp_RegisterTable(const SnmpTableDef &def, std::initializer_list<u32> arcs, Netsnmp_Node_Handler *handler,
                       Netsnmp_First_Data_Point *first, Netsnmp_Next_Data_Point *next, bool writable);
// Registers a scalar at 1.3.6.1.4.1.E.<arcs>; 0 or the library's code.
int Snmp_RegisterScalar(const char *name, std::initializer_list<u32> arcs, Netsnmp_Node_Handler *handler,
                        bool writable);

// Row lists: singly linked, zero-filled rows, index from 1, kept in index
// order from the head (the tables are registered as sorted, so a get-next
// stops at the first row past the asked one). Built N..1, each row goes in
// at the head. Row types carry `long index` and `Row *next`.
template <typename Row>
Row *Snmp_RowCreate(Row **head, long index)
{
    Row *row = new (std::nothrow) Row{};
    if (row == nullptr) return nullptr;
    row->index = index;
    Row **link = head;
    while (*link != nullptr && (*link)->index < index) link = &(*link)->next;
    row->next = *link;
    *link = row;
    return row;
}

template <typename Row>
void Snmp_RowRemove(Row **head, Row *row)
{
    for (Row **link = head; *link != nullptr; link = &(*link)->next) {
        if (*link == row) {
            *link = row->next;
            delete row;
            return;
        }
    }
}

template <typename Row>
void Snmp_RowsBuild(Row **head, long count)
{
    for (long i = count; i >= 1; --i) Snmp_RowCreate(head, i);
}

template <typename Row>
void Snmp_RowsFree(Row **head)
{
    while (*head != nullptr) Snmp_RowRemove(head, *head);
}

// Registers the table and builds its rows 1..rows afresh (none when rows is
// 0 or less); a failed registration is logged and builds no rows.
template <typename Row>
void Snmp_RegisterTableRows(const SnmpTableDef &def, std::initializer_list<u32> arcs, Netsnmp_Node_Handler *handler,
                            Netsnmp_First_Data_Point *first, Netsnmp_Next_Data_Point *next, bool writable,
                            Row **head, long rows)
{
    if (Snmp_RegisterTable(def, arcs, handler, first, next, writable) != 0) {
        snmp_log(LOG_ERR, "%s: registration failed\n", def.name);
        return;
    }
    Snmp_RowsFree(head);
    Snmp_RowsBuild(head, rows);
}

// Iterator steps shared by the tables' get_first/get_next pairs.
template <typename Row>
netsnmp_variable_list *Snmp_RowNext(void **loopContext, void **dataContext, netsnmp_variable_list *indexData)
{
    Row *row = static_cast<Row *>(*loopContext);
    if (row == nullptr) return nullptr;
    *dataContext = row;
    snmp_set_var_typed_integer(indexData, ASN_INTEGER, row->index);
    *loopContext = row->next;
    return indexData;
}

// A tuner reboot column's set of 1: the port's reset started, or one already
// runs and covers it (no error); genErr when no reset could start.
int Snmp_RebootColumnSet(u32 channel);

// Answers helpers for get callbacks.
void Snmp_AnswerInteger(netsnmp_request_info *request, long value);
void Snmp_AnswerText(netsnmp_request_info *request, const char *text, size_t length);

// Module entry: registers the scalars and tables this card has.
void init_dvbc();
// Unregisters every object init_dvbc registered (agent thread only).
void Snmp_UnregisterModule();

// Table registrations; each builds its rows.
void initialize_table_baseInfoTable();
void initialize_table_bissSettingTable();
void initialize_table_dvbcsettingTable();
void initialize_table_s2settingTable();
void initialize_table_abscisettingTable();
void initialize_table_dtmbsettingTable();
void initialize_table_s2FTAsettingTable();
void initialize_table_dvbtsettingTable();
void initialize_table_atscsettingTable();
void initialize_table_annexBsettingTable();
void initialize_table_isdbtsettingTable();
void initialize_table_s2FTA01SettingTable();
void initialize_table_ipOutputStatusTable();
void initialize_table_ipOutputSettingsTable();

// Scalar handlers.
Netsnmp_Node_Handler handle_reboot;
// The scalars' remembered values back to their start (a new registration).
void Snmp_ResetOutputState();
Netsnmp_Node_Handler handle_AutoReset1;
Netsnmp_Node_Handler handle_AutoReset2;
Netsnmp_Node_Handler handle_CamMaxBitrate;
Netsnmp_Node_Handler handle_CamMaxBitrate0;
Netsnmp_Node_Handler handle_CamMaxBitrate1;

// A value 0..15 to a lower-case hex digit, else 255.
u8 num2char(u8 value);
// "%02X:%02X:%02X:%02X:%02X:%02X" to the first two and the last four bytes; 0, or 1 for another form.
u32 strToMac(const char *text, u32 *high, u32 *low);
// Most significant byte first.
void U32ToAddress(u32 address, u8 bytes[4]);

// The objects init_dvbc registers for a tuner type and the card variants, in
// registration order; the count written.
size_t Snmp_RegistrationPlan(u32 tunerType, bool ci01, bool fta01, const char **names, size_t capacity);
