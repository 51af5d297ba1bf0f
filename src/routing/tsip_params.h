#pragma once
// The two TS-over-IP parameter blocks: the live one and the web's editing
// copy, zero at start.
#include "routing/tsip.h"

TsipOutputParams *Parameter_GetTsipParamsHandle();
TsipOutputParams *Parameter_GetTsipParamsHandle_Web();
