// The drivers' way to the adapters' parameter records.
#include "drivers/frontend/fe_params.h"

#include "core/log.h"

#include <atomic>

namespace {

u32 NoS2Param(u8 port, S2TunerParam *)
{
    LOG_AT("DEBUG", "TUNER", "no satellite parameters installed: port %u reads an empty record\n",
           static_cast<unsigned>(port));
    return 4;
}

TTunerParam *NoTxParams(u8 port)
{
    LOG_AT("DEBUG", "TUNER", "no terrestrial parameters installed: port %u has no record\n",
           static_cast<unsigned>(port));
    return nullptr;
}

TMultiModeTunerParam *NoTxMultiModeParams(u8 port)
{
    LOG_AT("DEBUG", "TUNER", "no multi-standard parameters installed: port %u has no record\n",
           static_cast<unsigned>(port));
    return nullptr;
}

constexpr TunerParamOps_st DEFAULT_OPS{NoS2Param, NoTxParams, NoTxMultiModeParams};

std::atomic<const TunerParamOps_st *> g_ops{&DEFAULT_OPS};

}  // namespace

void Fe_SetParamOps(const TunerParamOps_st *ops) { g_ops.store(ops != nullptr ? ops : &DEFAULT_OPS); }

u32 Fe_S2GetParameter(u8 port, S2TunerParam *param) { return g_ops.load()->S2GetParameter(port, param); }

TTunerParam *Fe_TxParams(u8 port) { return g_ops.load()->TxParams(port); }

TMultiModeTunerParam *Fe_TxMultiModeParams(u8 port) { return g_ops.load()->TxMultiModeParams(port); }
