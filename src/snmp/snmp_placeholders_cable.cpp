// Cable and terrestrial setting tables, not built yet: each registration logs and registers nothing.
#include "snmp/snmp_mib.h"

#define SNMP_TABLE_NOT_AVAILABLE(name) \
    void name() { LOG_AT("ERROR", "WEB", #name " is not available yet\n"); }

SNMP_TABLE_NOT_AVAILABLE(initialize_table_dvbcsettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_dtmbsettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_dvbtsettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_atscsettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_annexBsettingTable)
SNMP_TABLE_NOT_AVAILABLE(initialize_table_isdbtsettingTable)
