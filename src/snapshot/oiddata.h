#pragma once
// Parameter snapshot store ("/ombrix_data/oiddata.conf"): every tagged field
// of the TS model store, layout-independent, so that another software
// version or another card can rebuild the model from it.
#include "core/types.h"

struct TSParam_st;

constexpr const char *OIDDATA_FILE = "/ombrix_data/oiddata.conf";

// Versions of the snapshot: this application's own (the upgrade check marks
// its snapshot with it, and a recovery leaves such a file alone), and the
// parameter export's.
constexpr u16 OID_VERSION_APP = 7;
constexpr u16 OID_VERSION_EXPORT = 0xFFFF;

// Sets the version the next save writes (initially 7) and returns it.
u16 OID_ModifyVersionNumber(u16 version);
// Writes the snapshot of the live store, replacing the file whole (mode
// 0600). The values are taken under the TS model lock: call it without the
// lock, or OIDDATA_SaveLocked while holding it. 0 written; 1 the tag tree
// could not be built or filled; else the file write's result (the old file
// stays).
u32 OIDDATA_Save();
u32 OIDDATA_SaveLocked();
// At start-up, before any thread changes the TS model: 0 when a snapshot of
// another version than 7 replaced the live store (the file is then gone and
// "ts.config" written); 1 when nothing was applied and the live store is as
// it was. A damaged file is refused whole and stays for inspection.
u32 OIDDATA_Recovery();
// Checks a whole file image and, only when it passes, builds the store it
// describes into pstStore (fresh arrays, the old ones freed). 0 built; 1
// refused (too short, version 7, damaged or no memory), pstStore unchanged.
u32 OID_BuildStoreFromImage(const u8 *pu8Image, u32 u32Len, TSParam_st *pstStore);
