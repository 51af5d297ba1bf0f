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

constexpr u32 DETUNE_FREQUENCY_KHZ = 40000;
constexpr u32 DETUNE_SYMBOL_RATE = 900;
constexpr u32 RELOCK_PAUSE_US = 500000;

enum class Detune { Frequency, SymbolRate };

struct StandInPort_st {
    TunerLockRequest_st working{};
    TunerLockRequest_st applied{};  // as last told to lock; zero after start
    TunerStatus cache{};            // last status read, for the web variants
};

struct StandIn_st {
    std::mutex lock;
    std::array<StandInPort_st, TUNER_MAX_PORTS> ports{};
    std::atomic<u32> txChipType{0};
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

u32 Initial(u8 port, u8 mode)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    return Tuner_GetChipOps(port).Init(port, mode);
}

u32 Lock(u8 port)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    const TunerLockRequest_st request = Working(port);
    return Tuner_GetChipOps(port).Lock(port, &request);
}

u32 Relock(u8 port, Detune detune)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    const TunerChipOps_st ops = Tuner_GetChipOps(port);
    const TunerLockRequest_st request = Working(port);
    TunerLockRequest_st off = request;
    if (detune == Detune::Frequency) {
        off.u32FrequencyKHz = DETUNE_FREQUENCY_KHZ;
    } else {
        off.u32SymbolRate = DETUNE_SYMBOL_RATE;
    }
    ops.Lock(port, &off);
    Timer_usleep(RELOCK_PAUSE_US);
    return ops.Lock(port, &request);
}

u8 Changed(u8 port)
{
    if (!ValidPort(port)) {
        return 0;
    }
    std::lock_guard hold(St().lock);
    StandInPort_st &p = St().ports[port];
    if (std::memcmp(&p.working, &p.applied, sizeof(p.working)) == 0) {
        return 0;
    }
    p.applied = p.working;
    return 1;
}

// readAlways: the DTMB adapter reads its signal fields whatever the lock state.
u32 Status(u8 port, TunerStatus *status, bool readAlways)
{
    if (status == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    const TunerChipOps_st ops = Tuner_GetChipOps(port);
    status->u8Reserved = 0;
    status->u8MisFlag = 0;
    status->u8Lock = ops.LockState(port) == 1 ? 1 : 0;
    if (status->u8Lock == 1 || readAlways) {
        ops.Signal(port, status);
    }
    TSBitrate_st rate{};
    if (Bitrate_GetInputBitrateInfo(port, &rate) == 0) {
        status->u32TotalBitrate = rate.u32TotalBitrate;
        status->u32EffectiveBitrate = rate.u32EffectiveBitrate;
    }
    std::lock_guard hold(St().lock);
    St().ports[port].cache = *status;
    return 0;
}

u32 Cached(u8 port, TunerStatus *status)
{
    if (status == nullptr || port >= TUNER_MAX_PORTS) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard hold(St().lock);
    *status = St().ports[port].cache;
    return 0;
}

u32 Check(u8 port, u8 *lock)
{
    if (lock == nullptr) {
        return TUNER_BAD_PORT;
    }
    *lock = ValidPort(port) && Tuner_GetChipOps(port).LockState(port) == 1 ? 1 : 0;
    return 0;
}

u32 NotAvailable(const char *name)
{
    log_printf("ERROR", "TUNER", "%s is not available yet\n", name);
    return 1;
}

bool IsSatellite()
{
    const u32 type = Tuner_GetTunerType();
    return type == TUNER_TYPE_DVBS2 || type == TUNER_TYPE_DVBS2FTA;
}

}  // namespace

u32 Tuner_PlaceholderSetLockRequest(u8 port, const TunerLockRequest_st *request)
{
    if (request == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard hold(St().lock);
    St().ports[port].working = *request;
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
    St().txChipType = 0;
}

u32 Tuner_s2GetEnable(u8 port)
{
    return IsSatellite() && port < TUNER_MAX_PORTS ? 1 : 0;
}

u32 Tuner_tx_get_chip_type()
{
    return St().txChipType.load();
}

#define TUNER_STANDIN_ADAPTER(std, mode, detune, readAlways)                                          \
    u32 Tuner_##std##_initial(u8 port) { return Initial(port, mode); }                                \
    u32 Tuner_##std##_lockSignal(u8 port) { return Lock(port); }                                      \
    u32 Tuner_##std##_RelockSignal(u8 port) { return Relock(port, detune); }                          \
    u8 Tuner_##std##_IsLockParamChange(u8 port) { return Changed(port); }                             \
    u32 Tuner_##std##_getStatus(u8 port, TunerStatus *status) { return Status(port, status, readAlways); } \
    u32 Tuner_##std##_CheckLockStatus(u8 port, u8 *lock) { return Check(port, lock); }                \
    u32 Tuner_##std##_RestoreParam() { return NotAvailable(__func__); }                               \
    u32 Tuner_##std##_Default() { return NotAvailable(__func__); }

TUNER_STANDIN_ADAPTER(c, 1, Detune::Frequency, false)
TUNER_STANDIN_ADAPTER(dtmb, 0, Detune::Frequency, true)
TUNER_STANDIN_ADAPTER(AnnexB, 3, Detune::Frequency, false)
TUNER_STANDIN_ADAPTER(ISDBT, 2, Detune::Frequency, false)
TUNER_STANDIN_ADAPTER(atsc, 0, Detune::Frequency, false)
#undef TUNER_STANDIN_ADAPTER

u32 Tuner_atsc_getStatusWeb(u8 port, TunerStatus *status)
{
    return Status(port, status, false);
}

u32 Tuner_tx_initial(u8 port, u32)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    const TunerChipOps_st ops = Tuner_GetChipOps(port);
    const u32 chip = ops.ChipId(port) == AVL67X2_CHIP_ID ? 1 : 0;
    St().txChipType = chip;
    const u8 mode = chip == 1 ? static_cast<u8>(Tuner_GetTxSelectMode()) : 0;
    return ops.Init(port, mode);
}

u32 Tuner_tx_lockSignal(u8 port)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    TunerLockRequest_st request = Working(port);
    if (Tuner_tx_get_chip_type() == 1) {
        request.u8WorkMode = static_cast<u8>(Tuner_GetTxSelectMode());
    }
    return Tuner_GetChipOps(port).Lock(port, &request);
}

u32 Tuner_tx_RelockSignal(u8 port) { return Relock(port, Detune::Frequency); }
u8 Tuner_tx_IsLockParamChange(u8 port) { return Changed(port); }
u32 Tuner_tx_getStatus(u8 port, TunerStatus *status) { return Status(port, status, false); }
u32 Tuner_tx_getStatusWeb(u8 port, TunerStatus *status) { return Cached(port, status); }
u32 Tuner_tx_CheckLockStatus(u8 port, u8 *lock) { return Check(port, lock); }
u32 Tuner_tx_RestoreParam() { return NotAvailable(__func__); }
u32 Tuner_tx_Default() { return NotAvailable(__func__); }

u32 Tuner_s2_initial(u8 port) { return Initial(port, 0); }
u32 Tuner_s2_lockSignal(u8 port) { return Lock(port); }
u32 Tuner_s2_RelockSignal(u8 port) { return Relock(port, Detune::SymbolRate); }
u8 Tuner_IsS2LockParamChange(u8 port) { return Changed(port); }
u32 Tuner_s2_getStatus(u8 port, TunerStatus *status) { return Status(port, status, false); }
u32 Tuner_s2_getStatusWeb(u8 port, TunerStatus *status) { return Cached(port, status); }

u8 Tuner_s2_GetLockStatus(u8 port)
{
    TunerStatus cache{};
    return Cached(port, &cache) == 0 ? cache.u8Lock : 0;
}

u32 Tuner_s2_RestoreParam() { return NotAvailable(__func__); }
u32 Tuner_s2_SetParamAfterInit() { return NotAvailable(__func__); }
u32 Tuner_s2_01_SetParamAfterInit() { return NotAvailable(__func__); }
u32 Tuner_s2_Default() { return NotAvailable(__func__); }

u32 Tuner_abs_Initial(u8 port) { return Initial(port, 0); }
u32 Tuner_abs_LockSignal(u8 port) { return Lock(port); }
u32 Tuner_abs_RelockSignal(u8 port) { return Relock(port, Detune::SymbolRate); }
u8 Tuner_abs_IsLockParamChange(u8 port) { return Changed(port); }
u32 Tuner_abs_GetStatus(u8 port, TunerStatus *status) { return Status(port, status, false); }
u32 Tuner_abs_CheckLockStatus(u8 port, u8 *lock) { return Check(port, lock); }
u32 Tuner_abs_RestoreParam() { return NotAvailable(__func__); }
u32 Tuner_abs_SetParamAfterInit() { return NotAvailable(__func__); }
u32 Tuner_abs_Default() { return NotAvailable(__func__); }
