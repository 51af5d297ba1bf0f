// Setting tables and scalars of the private MIB that are not built yet: each
// registration logs and registers nothing; each scalar handler fails.
#include "snmp/snmp_mib.h"

#define SNMP_TABLE_NOT_AVAILABLE(name) \
    void name() { LOG_AT("ERROR", "WEB", #name " is not available yet\n"); }

SNMP_TABLE_NOT_AVAILABLE(initialize_table_bissSettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_dvbcsettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_s2settingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_abscisettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_dtmbsettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_s2FTAsettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_dvbtsettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_atscsettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_annexBsettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_isdbtsettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_s2FTA01SettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_ipOutputStatusTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_ipOutputSettingsTable)

#define SNMP_SCALAR_NOT_AVAILABLE(name)                                                                   \
    int name(netsnmp_mib_handler *, netsnmp_handler_registration *, netsnmp_agent_request_info *,        \
             netsnmp_request_info *requests)                                                              \
    {                                                                                                     \
        LOG_AT("ERROR", "WEB", #name " is not available yet\n");                                         \
        if (requests != nullptr) netsnmp_set_request_error(nullptr, requests, SNMP_ERR_GENERR);           \
        return SNMP_ERR_GENERR;                                                                           \
    }

SNMP_SCALAR_NOT_AVAILABLE(handle_reboot)
SNMP_SCALAR_NOT_AVAILABLE(handle_AutoReset1)
SNMP_SCALAR_NOT_AVAILABLE(handle_AutoReset2)
SNMP_SCALAR_NOT_AVAILABLE(handle_CamMaxBitrate)
SNMP_SCALAR_NOT_AVAILABLE(handle_CamMaxBitrate0)
SNMP_SCALAR_NOT_AVAILABLE(handle_CamMaxBitrate1)
