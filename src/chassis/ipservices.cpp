// IP link services: not built yet.
#include "chassis/ipservices.h"

#include "core/log.h"

u32 IPComm_SendResToBackBoard()
{
    LOG_AT("ERROR", "COMM", "IPComm_SendResToBackBoard is not available yet\n");
    return 1;
}

u32 Iperf3SoftwareInit()
{
    LOG_AT("ERROR", "COMM", "Iperf3SoftwareInit is not available yet\n");
    return 1;
}
