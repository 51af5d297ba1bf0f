#pragma once
// Parameter snapshot store ("/ombrix_data/oiddata.conf").
#include "core/types.h"

// Sets the version the next save writes (initially 7) and returns it.
u16 OID_ModifyVersionNumber(u16 version);
// 0 when a snapshot of another version rebuilt the TS model; 1 otherwise.
u32 OIDDATA_Recovery();
void OIDDATA_Save();
