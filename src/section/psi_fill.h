#pragma once
// Steps shared by the output PSI getters of every output TS and of the CAM
// output streams.
#include "core/types.h"

struct OutputPID_st;
struct OutputProg_st;
struct OutputTS_st;
struct CATEntry_st;
struct SDTInfo_st;
struct SDTServiceInfo_st;

// A CAT entry from an EMM PID record; false, after an ERROR line, when its
// private data would not fit the entry's 99 bytes (the entry is left out).
bool TSP_FillCatEntry(const OutputPID_st &emm, u16 outTSIndex, CATEntry_st *entry);
// Bytes of the whole descriptors within the first stored bytes of a loop:
// a loop cut at its stored length ends at its last whole descriptor.
u16 TSP_WholeDescriptorBytes(const u8 *loop, u16 stored);
// An SDT service's fixed fields and names from its output program; the
// free_CA mode is the caller's, as the two paths decide it differently.
void TSP_FillSdtService(const OutputProg_st &prog, u8 freeCAMode, SDTServiceInfo_st *s);
// The SDT's head from its output TS, with its service count.
void TSP_FillSdtHead(const OutputTS_st &ts, u16 services, SDTInfo_st *sdt);
