#pragma once
// Placeholder of the JSON parameter copy's TS-over-IP blocks until that module
// is built: the live block and the web's editing copy, zero at start.
#include "routing/tsip.h"

TsipOutputParams *Parameter_GetTsipParamsHandle();
TsipOutputParams *Parameter_GetTsipParamsHandle_Web();
