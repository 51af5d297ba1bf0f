// SNMP trap sending.
#include "snmp/snmpd.h"

#include "core/log.h"

u32 SNMP_SendReportEventInfo(u32, u32)
{
    LOG_AT("ERROR", "WEB", "SNMP_SendReportEventInfo is not available yet\n");
    return 1;
}
