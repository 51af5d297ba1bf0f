/*
 * Logs an error and erases nothing, unless a strong Web_EraseData is linked.
 */
#include "web/pending_ci48.h"

#include "core/log.h"

__attribute__((weak)) void Web_EraseData()
{
    LOG_AT("ERROR", "WEB", "%s is not available yet\n", "Web_EraseData");
}
