#pragma once
// The TS-over-IP parameter block with the operations on it.
#include "board/tsip_params.h"
#include "routing/tsip.h"
