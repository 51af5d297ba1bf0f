// JSON parameter copy: not built yet.
#include "board/jsoncopy_placeholder.h"

#include "core/log.h"

u32 DATA_Save()
{
    LOG_AT("ERROR", "PARAM", "DATA_Save is not available yet\n");
    return 1;
}

u32 DATA_Recovery()
{
    LOG_AT("ERROR", "PARAM", "DATA_Recovery is not available yet\n");
    return 1;
}
