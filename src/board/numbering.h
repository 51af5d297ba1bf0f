#pragma once
// This card's numbering of ports and channels, from its resource record: the
// web commands, the JSON parameter copy, routing and the stream messages all
// count the same way.
#include "core/types.h"

u32 _web_GetInPortNum();
u32 _web_GetInChannelNum();
u32 _web_GetOutChannelNum();
// Input channels per input port; 0 on a card without input ports.
u32 _web_GetInChannelNumByPort();
// 1 with the port and the offset in it, 0 (nothing written) beyond the last port.
u32 _web_GetInPortAndChannelByRealChannel(u32 channel, u32 *port, u32 *channelInPort);
// No range check.
u32 _web_GetInRealChannel(u32 port, u32 channelInPort);
u32 _web_GetOutChannelNumByPort();
u32 _web_GetOutPortNum();
// No range check.
u32 _web_GetOutRealChannel(u32 port, u32 channelInPort);
