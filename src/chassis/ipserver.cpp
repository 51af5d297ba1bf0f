// Chassis-link server: not built yet.
#include "chassis/ipserver.h"

#include "core/log.h"

u32 IPServer_Start()
{
    LOG_AT("ERROR", "COMM", "IPServer_Start is not available yet\n");
    return 1282;
}
