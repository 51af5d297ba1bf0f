#pragma once
// Stream numbers of the FPGA (10 bits): the card's input channels, the two
// CAM outputs and the output channels, by card type.
#include "core/types.h"

u16 TSP_InputChannel2StreamID(u16 u16Channel);
u16 TSP_StreamID2InputChannel(u16 u16StreamID);
u16 TSP_CICamIndex2StreamID(u16 u16CamIndex);
u16 TSP_OutputChannel2StreamID(u16 u16OutChannel);
