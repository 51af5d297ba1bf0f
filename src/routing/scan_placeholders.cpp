/*
 * Logs every call as unavailable and answers that no rescan is pending.
 */
#include "routing/scan_placeholders.h"

#include "core/log.h"

__attribute__((weak)) u8 TSP_IsScanRequested(u16)
{
    LOG_AT("ERROR", "TSP", "%s is not available yet\n", "TSP_IsScanRequested");
    return 0;
}
