#include "tsmodel/tsedit_placeholders.h"

#include "core/log.h"

// Weak, so that the configuration module's own definition takes its place.
__attribute__((weak)) u32 TSP_StoreTSConfiguration()
{
    LOG_AT("ERROR", "TSP", "TSP_StoreTSConfiguration is not available yet\n");
    return 0xC0000;
}
