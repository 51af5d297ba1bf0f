// Placeholder of the chassis IP-link client.
#include "chassis/ipclient_placeholder.h"

#include "core/log.h"

u32 IPComm_SendData(u32, u16 command, const u8 *, u32)
{
    LOG_AT("ERROR", "SOCKET", "IPComm_SendData is not available yet (command %u)\n", static_cast<u32>(command));
    return IPCOMM_PLACEHOLDER_FAIL;
}

u32 IPComm_SendData2Slot(u8 slot, u16 command, const u8 *, u32)
{
    LOG_AT("ERROR", "SOCKET", "IPComm_SendData2Slot is not available yet (slot %u, command %u)\n",
           static_cast<u32>(slot), static_cast<u32>(command));
    return IPCOMM_PLACEHOLDER_FAIL;
}
