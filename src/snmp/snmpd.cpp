// SNMP trap sending.
#include "snmp/snmpd.h"

#include "core/log.h"

#include <atomic>

namespace {

std::atomic<SnmpReportEventFn> &ReportEventHook()
{
    static std::atomic<SnmpReportEventFn> s_hook{nullptr};
    return s_hook;
}

}  // namespace

void SNMP_SetReportEventHook(SnmpReportEventFn fn)
{
    ReportEventHook().store(fn);
}

u32 SNMP_SendReportEventInfo(u32 event, u32 channel)
{
    if (const SnmpReportEventFn hook = ReportEventHook().load()) return hook(event, channel);
    LOG_AT("ERROR", "WEB", "SNMP_SendReportEventInfo is not available yet\n");
    return 1;
}
