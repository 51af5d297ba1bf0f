// Stand-in adapters: the lock-relevant part of the common adapter pattern
// over one generic lock request per port, reaching the chips through the
// port's front-end record. Parameter records and files come with the
// adapters themselves.
#include "tuner/adapters_placeholder.h"

#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "drivers/avl67x2/avl67x2_ops.h"
#include "scan/bitrate.h"
#include "tuner/cardtype.h"
#include "tuner/chipops.h"
#include "tuner/tuner.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct StandInPort_st {
    TunerLockRequest_st working{};
    TunerLockRequest_st applied{};  // as last told to lock; zero after start
};

struct StandIn_st {
    std::mutex lock;
    std::array<StandInPort_st, TUNER_MAX_PORTS> ports{};
};

StandIn_st &St()
{
    static StandIn_st s_state;
    return s_state;
}

bool ValidPort(u8 port)
{
    return port < FPGA_GetPortNumber() && port < TUNER_MAX_PORTS;
}

TunerLockRequest_st Working(u8 port)
{
    std::lock_guard hold(St().lock);
    return St().ports[port].working;
}

}  // namespace

u32 Tuner_PlaceholderSetLockRequest(u8 port, const TunerLockRequest_st *request)
{
    if (request == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    {
        std::lock_guard hold(St().lock);
        St().ports[port].working = *request;
    }
    // Adapters that have landed keep the request in their own records.
    const u32 type = Tuner_GetTunerType();
    if (type == TUNER_TYPE_DVBS2 || type == TUNER_TYPE_DVBS2FTA) {
        S2TunerParam s2{};
        Tuner_s2GetParameter(port, &s2);
        s2.u32FreKHz = request->u32FrequencyKHz;
        s2.u32FreMHz = request->u32FrequencyKHz / 1000;
        s2.u32SymRate = request->u32SymbolRate;
        Tuner_s2SetParameter(port, &s2);
    } else if (type == TUNER_TYPE_DVBC) {
        CTunerParam cp{};
        Tuner_c_GetLockParam(port, &cp);
        cp.u32FrequencyKHz = request->u32FrequencyKHz;
        cp.u32SymbolRate = request->u32SymbolRate;
        Tuner_c_SetLockParam(port, &cp);
    } else if (type == TUNER_TYPE_DTMB) {
        DTMBTunerParam dp{};
        Tuner_dtmb_GetLockParam(port, &dp);
        dp.u32FrequencyKHz = request->u32FrequencyKHz;
        dp.u32SymbolRate = request->u32SymbolRate;
        Tuner_dtmb_SetLockParam(port, &dp);
    } else if (type == TUNER_TYPE_ANNEXB) {
        AnnexBTunerParam bp{};
        Tuner_AnnexB_GetLockParam(port, &bp);
        bp.u32FrequencyKHz = request->u32FrequencyKHz;
        bp.u32SymbolRate = request->u32SymbolRate;
        Tuner_AnnexB_SetLockParam(port, &bp);
    } else if (type == TUNER_TYPE_DVBTX) {
        if (TTunerParam *t = Tuner_tx_getParams(port); t != nullptr) {
            t->u32FrequencyKHz = request->u32FrequencyKHz;
            t->u32SymbolRate = request->u32SymbolRate;
        }
        if (TMultiModeTunerParam *m = Tuner_tx_getMultiModeParams(port); m != nullptr) {
            m->u32FrequencyKHz = request->u32FrequencyKHz;
            m->u32SymbolRate = request->u32SymbolRate;
        }
    } else if (type == TUNER_TYPE_8VSB) {
        if (ATSCTunerParam *a = Tuner_atsc_getParams(port); a != nullptr) {
            a->u32FrequencyKHz = request->u32FrequencyKHz;
        }
    } else if (type == TUNER_TYPE_ISDBT) {
        ISDBTTunerParam ip{};
        Tuner_ISDBT_GetLockParam(port, &ip);
        ip.u32FrequencyKHz = request->u32FrequencyKHz;
        ip.u32BandWidthKhz = request->u32Third;
        Tuner_ISDBT_SetLockParam(port, &ip);
    }
    return 0;
}

u32 Tuner_PlaceholderGetLockRequest(u8 port, TunerLockRequest_st *request)
{
    if (request == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    *request = Working(port);
    return 0;
}

void Tuner_PlaceholderReset()
{
    std::lock_guard hold(St().lock);
    St().ports = {};
    Tuner_tx_ResetState();
    Tuner_s2_ResetState();
    Tuner_c_ResetState();
    Tuner_AnnexB_ResetState();
    Tuner_atsc_ResetState();
}
