// TS model start-up: not built yet.
#include "tsmodel/tsp_init_placeholder.h"

#include "core/log.h"

u32 TSP_Init()
{
    LOG_AT("ERROR", "TSP", "TSP_Init is not available yet\n");
    return 1;
}
