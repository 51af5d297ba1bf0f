#pragma once
// The web's numbering of ports and channels; the tuner settings forwarders
// it shares with the JSON parameter copy are the tuner's.
#include "board/numbering.h"
#include "core/tools.h"
#include "core/types.h"
#include "tuner/channelparams.h"

struct TSParam_st;
struct IndexList_st;

// 0 and the input TS of the card-wide input channel, else the model's code.
u32 web_GetInTSIndex(u16 channel, TSParam_st *store, u16 *inTSIndex);
// The programs of the input TS in list order; 0 or the model's code.
u32 web_GetInTSProgIndexList(u16 inTSIndex, TSParam_st *store, IndexList_st *list);
