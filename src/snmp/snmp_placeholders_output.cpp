// BISS and IP output tables and the scalars, not built yet: each registration
// logs and registers nothing; each scalar handler fails.
#include "snmp/snmp_mib.h"

#define SNMP_TABLE_NOT_AVAILABLE(name) \
    void name() { LOG_AT("ERROR", "WEB", #name " is not available yet\n"); }

#define SNMP_SCALAR_NOT_AVAILABLE(name)                                                                   \
    int name(netsnmp_mib_handler *, netsnmp_handler_registration *, netsnmp_agent_request_info *,        \
             netsnmp_request_info *requests)                                                              \
    {                                                                                                     \
        LOG_AT("ERROR", "WEB", #name " is not available yet\n");                                         \
        if (requests != nullptr) netsnmp_set_request_error(nullptr, requests, SNMP_ERR_GENERR);           \
        return SNMP_ERR_GENERR;                                                                           \
    }


SNMP_TABLE_NOT_AVAILABLE(initialize_table_bissSettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_ipOutputStatusTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_ipOutputSettingsTable)
SNMP_SCALAR_NOT_AVAILABLE(handle_reboot)
SNMP_SCALAR_NOT_AVAILABLE(handle_AutoReset1)
SNMP_SCALAR_NOT_AVAILABLE(handle_AutoReset2)
SNMP_SCALAR_NOT_AVAILABLE(handle_CamMaxBitrate)
SNMP_SCALAR_NOT_AVAILABLE(handle_CamMaxBitrate0)
SNMP_SCALAR_NOT_AVAILABLE(handle_CamMaxBitrate1)
