// Helpers other work will provide; until then they log and fail.
#include "web/web_common.h"

#include "core/log.h"
#include "web/web_input.h"

u32 _web_addDestBoardList(const DestInfo *, cJSON *)
{
    LOG_AT("ERROR", "WEB", "%s is not available yet\n", "_web_addDestBoardList");
    return 1;
}

