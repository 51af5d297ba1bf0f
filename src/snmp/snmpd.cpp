// SNMP agent: not built yet; the thread ends at once.
#include "snmp/snmpd.h"

#include "core/log.h"

u32 SNMP_SendReportEventInfo(u32, u32)
{
    LOG_AT("ERROR", "WEB", "SNMP_SendReportEventInfo is not available yet\n");
    return 1;
}

void *Snmpd_Server(void *)
{
    LOG_AT("ERROR", "WEB", "Snmpd_Server is not available yet\n");
    return nullptr;
}
