// The live and web TS-over-IP parameter blocks.
#include "board/tsip_params.h"

namespace {

struct TsipBlocks_st {
    TsipOutputParams live{};
    TsipOutputParams web{};
};

TsipBlocks_st &Blocks()
{
    static TsipBlocks_st s_blocks;
    return s_blocks;
}

}  // namespace

TsipOutputParams *Parameter_GetTsipParamsHandle()
{
    return &Blocks().live;
}

TsipOutputParams *Parameter_GetTsipParamsHandle_Web()
{
    return &Blocks().web;
}
