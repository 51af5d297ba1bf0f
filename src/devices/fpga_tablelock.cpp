#include "devices/fpga_tablelock.h"

#include <array>

std::mutex &FPGA_GetTableLock(FPGATableArea_en area)
{
    static std::array<std::mutex, FPGA_TABLE_AREA_COUNT> s_arLocks;
    return s_arLocks[area < FPGA_TABLE_AREA_COUNT ? area : FPGA_TABLE_INPUT_LUT];
}
