#pragma once
// Area locks of the FPGA tables that are reached through an address register:
// an entry's address write and the data writes, strobe or read-back that
// belong to it are made under the table's lock, so that a reader never moves
// the address under a live table write. Taken inside the TS model lock,
// outside the FPGA register lock; never two at once.
#include "core/types.h"

#include <mutex>

enum FPGATableArea_en : u32 {
    FPGA_TABLE_INPUT_LUT = 0,    // 832-838
    FPGA_TABLE_TSIP_OUTPUT = 1,  // 288-293, shared with the input table's destination entries
    FPGA_TABLE_CI_OUTPUT = 2,    // 1024-1030
    FPGA_TABLE_OUTPUT_LUT = 3,   // 1104-1108
    FPGA_TABLE_RATE_SHAPER = 4,  // 1076-1078, the input rate shaper
    FPGA_TABLE_BISS = 5,         // 608-627: control words, key entries, enable mask
    FPGA_TABLE_TSIP_PACING = 6,  // 820-822, TS-over-IP pacing and PCR rate words
    FPGA_TABLE_TSIP_VLAN = 7,    // 353-356, TS-over-IP VLAN table
    FPGA_TABLE_AREA_COUNT = 8,
};

// A value outside the list gives the input table's lock.
std::mutex &FPGA_GetTableLock(FPGATableArea_en area);
