// Web commands of later subsystems: not built yet.
#include "web/web.h"

#include "core/log.h"

#define WEB_NOT_AVAILABLE(name) LOG_AT("ERROR", "WEB", "%s is not available yet\n", name)

BissKeyEntry *Web_getBissParamHandle(u8)
{
    WEB_NOT_AVAILABLE("Web_getBissParamHandle");
    return nullptr;
}
