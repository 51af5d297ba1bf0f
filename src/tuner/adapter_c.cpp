// DVB-C and DTMB tuner adapters.
#include "tuner/adapter_c.h"

#include "board/jsoncopy.h"
#include "board/param.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "drivers/avl6381/avl6381_ops.h"
#include "tuner/adapter_param.h"
#include "tuner/chipops.h"
#include "tuner/tuner.h"

namespace {

constexpr u32 DETUNE_FREQUENCY_KHZ = 40000;
constexpr u32 RELOCK_PAUSE_US = 500000;
constexpr u8 MODE_DVBC = 1;
constexpr u8 MODE_DTMB = 0;

static_assert(sizeof(CTunerParam) * TUNER_MAX_PORTS == PARAM_SIZE_TUNER_C);
static_assert(sizeof(DTMBTunerParam) * TUNER_MAX_PORTS == PARAM_SIZE_TUNER_DTMB);

constexpr CTunerParam C_DEFAULT = {208000, 6875, 2, 0};
constexpr DTMBTunerParam DTMB_DEFAULT = {690000, 6875, 8, 0};

TunerAdapterState<CTunerParam> &C()
{
    static TunerAdapterState<CTunerParam> s_state;
    return s_state;
}

TunerAdapterState<DTMBTunerParam> &Dtmb()
{
    static TunerAdapterState<DTMBTunerParam> s_state;
    return s_state;
}

u8 PortCount() { return FPGA_GetPortNumber(); }
bool ValidPort(u8 port) { return port < FPGA_GetPortNumber() && port < TUNER_MAX_PORTS; }

TunerLockRequest_st CRequest(const CTunerParam &p)
{
    TunerLockRequest_st r{};
    r.u32FrequencyKHz = p.u32FrequencyKHz;
    r.u32SymbolRate = p.u32SymbolRate;
    return r;
}

TunerLockRequest_st DtmbRequest(const DTMBTunerParam &p)
{
    TunerLockRequest_st r{};
    r.u32FrequencyKHz = p.u32FrequencyKHz;
    r.u32Third = p.u32QamMode;
    return r;
}

template <typename Record>
void Restore(TunerAdapterState<Record> &s, const char *path, const Record &d)
{
    std::array<Record, TUNER_MAX_PORTS> read{};
    u32 verify = 0;
    const u32 outcome = Tuner_RestoreParamFile(path, read.data(), sizeof(read), &verify);
    {
        std::lock_guard hold(s.data);
        s.working = outcome == TUNER_RESTORE_LOADED ? read : std::array<Record, TUNER_MAX_PORTS>{};
        s.applied = {};
    }
    if (outcome == TUNER_RESTORE_DEFAULTS) {
        LOG_AT("ERROR", "TUNER", "Get c tuner configuration error, set to default,enErrCode[%08X]\r\n\r\n", verify);
        s.Defaults(PortCount(), d);
        DATA_Recovery();
    }
    for (u8 p = 0; p < PortCount() && p < TUNER_MAX_PORTS; ++p) {
        const Record r = s.Working(p);
        LOG_AT("INFO", "TUNER", "C_Tuner[%u]:u32FrequencyKHz[%u],u32SymbolRate[%u],u32QamMode[%u],u32Mode[%u]\r\n\r\n",
               static_cast<u32>(p), r.u32FrequencyKHz, r.u32SymbolRate, r.u32QamMode, r.u32Mode);
    }
}

template <typename Record>
u32 Store(TunerAdapterState<Record> &s, const char *path)
{
    const auto all = s.All();
    return Tuner_StoreParamFile(path, all.data(), sizeof(all), false);
}

template <typename Record, typename MakeRequest>
u32 Lock(TunerAdapterState<Record> &s, u8 port, MakeRequest make)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard tune(s.tuning[port]);
    const TunerLockRequest_st request = make(s.Working(port));
    return Tuner_GetChipOps(port).Lock(port, &request);
}

template <typename Record, typename MakeRequest>
u32 Relock(TunerAdapterState<Record> &s, u8 port, MakeRequest make)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard tune(s.tuning[port]);
    const TunerChipOps_st ops = Tuner_GetChipOps(port);
    const TunerLockRequest_st request = make(s.Working(port));
    TunerLockRequest_st detune = request;
    detune.u32FrequencyKHz = DETUNE_FREQUENCY_KHZ;
    ops.Lock(port, &detune);
    Timer_usleep(RELOCK_PAUSE_US);
    return ops.Lock(port, &request);
}

template <typename Record>
u32 Initial(TunerAdapterState<Record> &s, u8 port, u8 mode)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard tune(s.tuning[port]);
    return Tuner_GetChipOps(port).Init(port, mode);
}

u32 CheckLock(u8 port, u8 *lock)
{
    if (lock == nullptr) {
        return TUNER_BAD_PORT;
    }
    *lock = ValidPort(port) && Tuner_GetChipOps(port).LockState(port) == 1 ? 1 : 0;
    return 0;
}

template <typename Record>
u32 Get(TunerAdapterState<Record> &s, u8 port, Record *out)
{
    if (out == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    *out = s.Working(port);
    return 0;
}

template <typename Record>
u32 Set(TunerAdapterState<Record> &s, u8 port, const Record *in, const char *path)
{
    if (in == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    {
        std::lock_guard hold(s.data);
        s.working[port] = *in;
    }
    Store(s, path);
    return 0;
}

// readAlways: DTMB reads its signal fields whatever the lock state.
template <typename Record>
u32 Status(TunerAdapterState<Record> &s, u8 port, TunerStatus *status, bool readAlways)
{
    if (status == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    {
        std::lock_guard tune(s.tuning[port]);
        const TunerChipOps_st ops = Tuner_GetChipOps(port);
        status->u8Reserved = 0;
        status->u8Lock = ops.LockState(port) == 1 ? 1 : 0;
        status->u8MisFlag = 0;
        if (readAlways) {
            Tuner_FillBitrates(port, status);
        }
        if (status->u8Lock == 1 || readAlways) {
            ops.Signal(port, status);
        }
    }
    if (!readAlways) {
        Tuner_FillBitrates(port, status);
    }
    return 0;
}

}  // namespace

u32 Tuner_c_ParamInit()
{
    C().Defaults(PortCount(), C_DEFAULT);
    return 0;
}

u32 Tuner_c_StoreParam() { return Store(C(), TUNER_C_FILE); }

u32 Tuner_c_RestoreParam()
{
    Restore(C(), TUNER_C_FILE, C_DEFAULT);
    return 0;
}

u32 Tuner_c_Default()
{
    Tuner_c_ParamInit();
    C().AppliedFromWorking();
    return Tuner_c_StoreParam();
}

u32 Tuner_c_initial(u8 port) { return Initial(C(), port, MODE_DVBC); }
u32 Tuner_c_lockSignal(u8 port) { return Lock(C(), port, CRequest); }
u32 Tuner_c_RelockSignal(u8 port) { return Relock(C(), port, CRequest); }
u32 Tuner_c_CheckLockStatus(u8 port, u8 *lock) { return CheckLock(port, lock); }

u8 Tuner_c_IsLockParamChange(u8 port)
{
    if (port >= TUNER_MAX_PORTS) {
        return 0;
    }
    // The demodulator finds the constellation itself: the QAM code does not count.
    return C().Changed(port, [](const CTunerParam &w, const CTunerParam &a) {
        return w.u32FrequencyKHz != a.u32FrequencyKHz || w.u32SymbolRate != a.u32SymbolRate;
    });
}

u32 Tuner_c_GetLockParam(u8 port, CTunerParam *param) { return Get(C(), port, param); }
u32 Tuner_c_SetLockParam(u8 port, const CTunerParam *param) { return Set(C(), port, param, TUNER_C_FILE); }

u32 Tuner_c_getStatus(u8 port, TunerStatus *status)
{
    const u32 rc = Status(C(), port, status, false);
    if (rc == 0) {
        Tuner_c_GetParamDebugInfo(port);
    }
    return rc;
}

void Tuner_c_GetParamDebugInfo(u8 port)
{
    u32 per = 0;
    u32 ssi = 0;
    u32 snr = 0;
    u32 sqi = 0;
    const int p = port;
    u16 rc = AVL6381_GetPER(&per, port);
    if (rc != 0) {
        LOG_AT("ERROR", "TUNER", "port[%d]Get PER error:%d\r\n", p, static_cast<int>(rc));
    }
    rc = AVL6381_GetSSI(&ssi, port);
    if (rc != 0) {
        LOG_AT("ERROR", "TUNER", "port[%d]Get SSI error:%d\r\n", p, static_cast<int>(rc));
    }
    rc = AVL6381_GetSNR(&snr, port);
    if (rc != 0) {
        LOG_AT("ERROR", "TUNER", "port[%d]Get SNR error:%d\r\n", p, static_cast<int>(rc));
    }
    rc = AVL6381_GetSQI(&sqi, port);
    if (rc != 0) {
        LOG_AT("ERROR", "TUNER", "port[%d]Get SQI error:%d\r\n", p, static_cast<int>(rc));
    }
    if (per != 0) {
        LOG_AT("INFO", "TUNER", "port:%d PER:%u SSI:%u SNR:%u SQI:%u\r\n", p, per, ssi, snr, sqi);
    }
}

u32 Tuner_dtmb_ParamInit()
{
    Dtmb().Defaults(PortCount(), DTMB_DEFAULT);
    return 0;
}

u32 Tuner_dtmb_StoreParam() { return Store(Dtmb(), TUNER_DTMB_FILE); }

u32 Tuner_dtmb_RestoreParam()
{
    Restore(Dtmb(), TUNER_DTMB_FILE, DTMB_DEFAULT);
    return 0;
}

u32 Tuner_dtmb_Default()
{
    Tuner_dtmb_ParamInit();
    Dtmb().AppliedFromWorking();
    return Tuner_dtmb_StoreParam();
}

u32 Tuner_dtmb_initial(u8 port) { return Initial(Dtmb(), port, MODE_DTMB); }
u32 Tuner_dtmb_lockSignal(u8 port) { return Lock(Dtmb(), port, DtmbRequest); }
u32 Tuner_dtmb_RelockSignal(u8 port) { return Relock(Dtmb(), port, DtmbRequest); }
u32 Tuner_dtmb_CheckLockStatus(u8 port, u8 *lock) { return CheckLock(port, lock); }

u8 Tuner_dtmb_IsLockParamChange(u8 port)
{
    if (port >= TUNER_MAX_PORTS) {
        return 0;
    }
    return Dtmb().Changed(port, [](const DTMBTunerParam &w, const DTMBTunerParam &a) {
        return w.u32FrequencyKHz != a.u32FrequencyKHz || w.u32QamMode != a.u32QamMode;
    });
}

u32 Tuner_dtmb_GetLockParam(u8 port, DTMBTunerParam *param) { return Get(Dtmb(), port, param); }
u32 Tuner_dtmb_SetLockParam(u8 port, const DTMBTunerParam *param) { return Set(Dtmb(), port, param, TUNER_DTMB_FILE); }
u32 Tuner_dtmb_getStatus(u8 port, TunerStatus *status) { return Status(Dtmb(), port, status, true); }

std::recursive_mutex *Tuner_c_PortLock(u8 port) { return port < TUNER_MAX_PORTS ? &C().tuning[port] : nullptr; }
std::recursive_mutex *Tuner_dtmb_PortLock(u8 port) { return port < TUNER_MAX_PORTS ? &Dtmb().tuning[port] : nullptr; }

void Tuner_c_ResetState()
{
    C().Reset(C_DEFAULT);
    Dtmb().Reset(DTMB_DEFAULT);
}
