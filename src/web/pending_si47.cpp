// Stand-ins until the output service editing commands are built.
#include "web/pending_si47.h"

#include "core/log.h"

__attribute__((weak)) bool web_OpenEditCycleIfNone()
{
    LOG_AT("ERROR", "WEB", "%s is not available yet\n", "web_OpenEditCycleIfNone");
    return false;
}

__attribute__((weak)) void web_CloseEditCycle()
{
    LOG_AT("ERROR", "WEB", "%s is not available yet\n", "web_CloseEditCycle");
}
