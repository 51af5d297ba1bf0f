#pragma once
// Destinations of streams across the chassis, card-to-card stream
// configuration messages, the look-up tables and the mux process.
#include "board/streamid.h"
#include "core/types.h"
#include "routing/cilut.h"
#include "routing/cleardest.h"
#include "routing/dest.h"
#include "routing/eitlink.h"
#include "routing/inlut.h"
#include "routing/muxlut.h"
#include "routing/outbuild.h"
#include "routing/outremove.h"
#include "routing/outreset.h"
#include "routing/routechange.h"
#include "scan/clearts.h"
#include "tsmodel/applymask.h"
#include "tsmodel/outstore.h"


struct TSParam_st;
struct IndexList_st;


// On CAM cards starts the input DDR rate thread; 0, or 1537.
u32 Dameon_ConfigDDRRate();
u8 IsMulticastAddress(u32 address);
// The scan compare's deletion of a channel's input TS; under the caller's TS model lock.
u32 TSP_DelInputTSByChannelInCompare(u16 channel);
