// BISS key handling: not built yet.
#include "descramble/biss.h"

#include "core/log.h"

#define BISS_NOT_AVAILABLE(name) LOG_AT("ERROR", "BISS", "%s is not available yet\n", name)

u32 Biss_param_default()
{
    BISS_NOT_AVAILABLE("Biss_param_default");
    return 1;
}

u32 Biss_param_save()
{
    BISS_NOT_AVAILABLE("Biss_param_save");
    return 1;
}

BissKeyEntry *getBissParamHandle(u8)
{
    BISS_NOT_AVAILABLE("getBissParamHandle");
    return nullptr;
}

BissKeyEntry *getWebBissParamHandle(u8)
{
    BISS_NOT_AVAILABLE("getWebBissParamHandle");
    return nullptr;
}

void qx_bissInitial() { BISS_NOT_AVAILABLE("qx_bissInitial"); }
void qx_bissSetBissBypass(u32) { BISS_NOT_AVAILABLE("qx_bissSetBissBypass"); }
void qx_bissSetBissKey() { BISS_NOT_AVAILABLE("qx_bissSetBissKey"); }

void *QXBISS_TaskProcess(void *)
{
    BISS_NOT_AVAILABLE("QXBISS_TaskProcess");
    return nullptr;
}
