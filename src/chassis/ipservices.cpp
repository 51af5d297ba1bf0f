// Services on the IP link to the back board.
#include "chassis/ipservices.h"

#include "board/resource.h"
#include "chassis/ipclient.h"
#include "chassis/iplink_frame.h"
#include "chassis/uartcomm.h"
#include "core/log.h"
#include "core/timer.h"

namespace {

constexpr u32 RESOURCE_ANNOUNCE_SENDS = 21;
constexpr u16 CMD_RESOURCE_RECORD = 257;
constexpr u32 ANNOUNCE_NO_ADDRESS = 0x603;

}  // namespace

u32 IPComm_SendResToBackBoard()
{
    const u32 backboard = Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT);
    LOG_AT("INFO", "COMM", "Start Send Resource To BackBoard:0x%x\n\n", backboard);
    Resource_st *self = Resource_getSelfHandle();
    u32 result = ANNOUNCE_NO_ADDRESS;
    for (u32 send = 0; send < RESOURCE_ANNOUNCE_SENDS; ++send) {
        // Address 0 would reach this machine, not the back board: a try
        // without an address counts as failed.
        if (backboard != 0 && self != nullptr) {
            result = IPComm_SendData(backboard, CMD_RESOURCE_RECORD, reinterpret_cast<const u8 *>(self),
                                     sizeof(Resource_st));
            if (result == 0) {
                break;
            }
        }
        if (send + 1 < RESOURCE_ANNOUNCE_SENDS) {
            Timer_sleep(1);
        }
    }
    s_u8SendFailFlag = 0;
    if (result == 0) {
        return 0;
    }
    LOG_AT("ERROR", "COMM", "Send Resource To BackBoard:0x%x Fail\n\n", backboard);
    UartComm_st *uart = UartComm_GetUartComm();
    if (uart == nullptr || uart->UartComm_SendErrorCodeToBB == nullptr) {
        LOG_AT("ERROR", "COMM", "UartComm_SendErrorCodeToBB is not init\n");
    } else {
        uart->UartComm_SendErrorCodeToBB(result);
    }
    // The announce failed: say so, rather than report success.
    return result;
}

u32 Iperf3SoftwareInit()
{
    LOG_AT("ERROR", "COMM", "Iperf3SoftwareInit is not available yet\n");
    return 1;
}
