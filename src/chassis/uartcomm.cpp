// Serial link to the back board: not built yet. The record carries no
// operations, so every caller takes its "is not init" path.
#include "chassis/uartcomm.h"

#include "core/log.h"

namespace {
UartComm_st &record()
{
    static UartComm_st s{};
    return s;
}
}  // namespace

UartComm_st *UartComm_GetUartComm()
{
    LOG_AT("ERROR", "COMM", "UartComm_GetUartComm is not available yet\n");
    return &record();
}
