#pragma once
// What the input look-up table and the start-up restore ask of the
// descrambling side, which sits above routing: a record the start-up fills.
#include "core/types.h"
#include "routing/cilut.h"

struct TSParam_st;

struct RoutingCiOps_st {
    // 1 when the program goes through a CAM on its own (its TS does not).
    u8 (*IsProgSet2BeDescrambled)(u16 u16InProgIndex, TSParam_st *pstParamTS);
    // The CAM update of the start-up restore.
    u32 (*UpdateSetting)(u8 u8Mode);
    // 1 when CAM cam (0 or 1) reports the PID scrambled in its last list.
    u8 (*IsPIDScrambled)(u8 cam, u16 pid);
    // 1 when the last descrambling check found CAM cam failing.
    u8 (*IsDescramFailing)(u8 cam);
};
// nullptr restores the defaults: nothing descrambled, scrambled or failing,
// no update (each says once that it is not installed).
void Routing_SetCiOps(const RoutingCiOps_st *ops);
const RoutingCiOps_st &Routing_CiOps();
