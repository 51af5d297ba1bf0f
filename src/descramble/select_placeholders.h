#pragma once
// Descramble selection and the BISS entry rebuild as the scan monitors call
// them; not built yet.
#include "core/types.h"

struct TSParam_st;

// One program to descramble: service ID, input channel, CAM index.
struct DescrambleProgInfo_st {
    u16 u16ServiceID;
    u16 u16Channel;
    u8 u8CAMIndex;
};

// Makes the listed programs the descrambled ones; an empty list releases all.
u32 TSP_ProcessDescramble(const DescrambleProgInfo_st *list, u16 count, TSParam_st *store);
// On card types 1 and 3 rewrites the BISS key entries of every input; 0.
u32 qx_bissCheckAndUpdataBissEntry();
