#include "board/numbering.h"

#include "board/resource.h"

u32 _web_GetInPortNum()
{
    const Resource_st *self = Resource_getSelfHandle();
    return self != nullptr ? self->u8PortNum : 0;
}

u32 _web_GetInChannelNum()
{
    const Resource_st *self = Resource_getSelfHandle();
    return self != nullptr ? self->u16InputChannelNum : 0;
}

u32 _web_GetOutChannelNum()
{
    const Resource_st *self = Resource_getSelfHandle();
    return self != nullptr ? self->u16OutputChannelNum : 0;
}

u32 _web_GetInChannelNumByPort()
{
    const u32 ports = _web_GetInPortNum();
    return ports != 0 ? _web_GetInChannelNum() / ports : 0;
}

u32 _web_GetInPortAndChannelByRealChannel(u32 channel, u32 *port, u32 *channelInPort)
{
    const u64 per = _web_GetInChannelNumByPort();
    const u32 ports = _web_GetInPortNum();
    for (u32 i = 0; i < ports; ++i) {
        if (channel < (static_cast<u64>(i) + 1) * per) {
            if (port != nullptr) *port = i;
            if (channelInPort != nullptr) *channelInPort = static_cast<u32>(channel - i * per);
            return 1;
        }
    }
    return 0;
}

u32 _web_GetInRealChannel(u32 port, u32 channelInPort)
{
    return port * _web_GetInChannelNumByPort() + channelInPort;
}

u32 _web_GetOutPortNum() { return 1; }

u32 _web_GetOutChannelNumByPort() { return _web_GetOutChannelNum() / _web_GetOutPortNum(); }

u32 _web_GetOutRealChannel(u32 port, u32 channelInPort)
{
    return port * _web_GetOutChannelNumByPort() + channelInPort;
}
