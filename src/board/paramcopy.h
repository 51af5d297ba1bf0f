#pragma once
// The JSON parameter copy as the layers whose settings it holds reach it: a
// rewrite after one of their settings changed, and a rebuild of a parameter
// file found lost or resized. The copy gathers from above them, so it
// installs its two entries at start-up.
#include "core/types.h"

struct ParamCopyOps_st {
    u32 (*Save)();
    u32 (*Recovery)();
    // How many BISS entries the copy lists (nullptr: none known).
    u32 (*BissListed)();
};
// nullptr takes the copy away.
void ParamCopy_SetOps(const ParamCopyOps_st *ops);
// Without a copy installed: nothing is written and 0 is answered.
u32 ParamCopy_Save();
// Without a copy installed: nothing is applied and 1 is answered, as for a
// copy that cannot be opened.
u32 ParamCopy_Recovery();
// The BISS entries the copy lists; 0 without a copy or without the entry.
u32 ParamCopy_BissListed();
