// Satellite setting tables, not built yet: each registration logs and registers nothing.
#include "snmp/snmp_mib.h"

#define SNMP_TABLE_NOT_AVAILABLE(name) \
    void name() { LOG_AT("ERROR", "WEB", #name " is not available yet\n"); }

SNMP_TABLE_NOT_AVAILABLE(initialize_table_s2settingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_abscisettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_s2FTAsettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_s2FTA01SettingTable)
