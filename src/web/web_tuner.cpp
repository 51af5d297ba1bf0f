// The web's look-ups of an input channel's TS.
#include "web/web_tuner.h"

#include "tsmodel/lists_in.h"

u32 web_GetInTSIndex(u16 channel, TSParam_st *store, u16 *inTSIndex)
{
    return TSP_GetInputTSIndex(channel, store, inTSIndex);
}

u32 web_GetInTSProgIndexList(u16 inTSIndex, TSParam_st *store, IndexList_st *list)
{
    return TSP_GetInTSProgIndexList(inTSIndex, store, list);
}
