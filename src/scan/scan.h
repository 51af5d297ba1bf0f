#pragma once
// Input scanning: scan threads, scan settings and flags, the source monitor.
#include "core/types.h"
#include "scan/merge.h"
#include "scan/scanner.h"
#include "scan/scanreq.h"
#include "scan/t2mi.h"

struct TSParam_st;

// One scan thread per input port (at most 4); 0 or the error number.
u32 TSP_ScanTSStart();
// Starts the source-monitor thread; 0, or 1537.
u32 TSP_SourceMonitoring();
