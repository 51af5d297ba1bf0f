// Descramble selection and the BISS entry rebuild: not built yet.
#include "descramble/select_placeholders.h"

#include "core/log.h"
#include "tuner/cardtype.h"

u32 TSP_ProcessDescramble(const DescrambleProgInfo_st *, u16, TSParam_st *)
{
    LOG_AT("ERROR", "TSP", "%s is not available yet\n", "TSP_ProcessDescramble");
    return 1;
}

u32 qx_bissCheckAndUpdataBissEntry()
{
    const u32 type = Tuner_GetTunerType();
    if (type == TUNER_TYPE_DVBS2 || type == TUNER_TYPE_DVBS2FTA) LOG_AT("ERROR", "TSP", "%s is not available yet\n", "qx_bissCheckAndUpdataBissEntry");
    return 0;
}
