// Input scanning and source monitoring: not built yet.
#include "scan/scan.h"

#include "core/log.h"

#define SCAN_NOT_AVAILABLE(name) LOG_AT("ERROR", "TSP", "%s is not available yet\n", name)

u32 TSP_ScanTSStart()
{
    SCAN_NOT_AVAILABLE("TSP_ScanTSStart");
    return 1;
}

u32 TSP_SourceMonitoring()
{
    SCAN_NOT_AVAILABLE("TSP_SourceMonitoring");
    return 1537;
}
