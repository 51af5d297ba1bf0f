// Bit-rate monitoring: not built yet.
#include "scan/bitrate.h"

#include "core/log.h"

u32 Bitrate_GetInputBitrateInfo(u8, TSBitrate_st *)
{
    LOG_AT("ERROR", "COMM", "Bitrate_GetInputBitrateInfo is not available yet\n");
    return 1;
}

u32 Bitrate_TaskMonitoring()
{
    LOG_AT("ERROR", "COMM", "Bitrate_TaskMonitoring is not available yet\n");
    return 1537;
}

u32 Bitrate_TaskResetFlag()
{
    LOG_AT("ERROR", "COMM", "Bitrate_TaskResetFlag is not available yet\n");
    return 1537;
}
