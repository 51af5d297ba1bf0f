#pragma once
// Steps shared by the output PSI getters of every output TS and of the CAM
// output streams.
#include "core/types.h"

struct OutputPID_st;
struct CATEntry_st;

// A CAT entry from an EMM PID record; false, after an ERROR line, when its
// private data would not fit the entry's 99 bytes (the entry is left out).
bool TSP_FillCatEntry(const OutputPID_st &emm, u16 outTSIndex, CATEntry_st *entry);
// Bytes of the whole descriptors within the first stored bytes of a loop:
// a loop cut at its stored length ends at its last whole descriptor.
u16 TSP_WholeDescriptorBytes(const u8 *loop, u16 stored);
