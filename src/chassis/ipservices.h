#pragma once
// Services on the IP link to the back board.
#include "core/types.h"

// Announces this card's resource record to the back board, up to 21 sends
// a second apart; 0, or the last send's code when every send failed.
u32 IPComm_SendResToBackBoard();
// Unpacks the network test tool of the application folder; 0, or 1.
u32 Iperf3SoftwareInit();
