// J.83B and ISDB-T tuner adapters.
#include "tuner/adapter_annexb_isdbt.h"

#include "board/jsoncopy.h"
#include "board/param.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "drivers/avl6882/avl6882_ops.h"
#include "tuner/adapter_param.h"
#include "tuner/chipops.h"
#include "tuner/tuner.h"

namespace {

constexpr u32 DETUNE_FREQUENCY_KHZ = 40000;
constexpr u32 RELOCK_PAUSE_US = 500000;
constexpr u8 MODE_ANNEXB = 3;
constexpr u8 MODE_ISDBT = 2;

static_assert(sizeof(AnnexBTunerParam) * TUNER_MAX_PORTS == PARAM_SIZE_TUNER_ANNEXB);
static_assert(sizeof(ISDBTTunerParam) * TUNER_MAX_PORTS == PARAM_SIZE_TUNER_ISDBT);

constexpr AnnexBTunerParam ANNEXB_DEFAULT = {474000, 5056, 2, 0};
constexpr ISDBTTunerParam ISDBT_DEFAULT = {474000, 6000, 2, 0};

TunerAdapterState<AnnexBTunerParam> &AnnexB()
{
    static TunerAdapterState<AnnexBTunerParam> s_state;
    return s_state;
}

TunerAdapterState<ISDBTTunerParam> &Isdbt()
{
    static TunerAdapterState<ISDBTTunerParam> s_state;
    return s_state;
}

u8 PortCount() { return FPGA_GetPortNumber(); }
bool ValidPort(u8 port) { return port < FPGA_GetPortNumber() && port < TUNER_MAX_PORTS; }

TunerLockRequest_st AnnexBRequest(const AnnexBTunerParam &p)
{
    TunerLockRequest_st r{};
    r.u32FrequencyKHz = p.u32FrequencyKHz;
    r.u32SymbolRate = p.u32SymbolRate;
    return r;
}

TunerLockRequest_st IsdbtRequest(const ISDBTTunerParam &p)
{
    TunerLockRequest_st r{};
    r.u32FrequencyKHz = p.u32FrequencyKHz;
    r.u32Third = p.u32BandWidthKhz;
    return r;
}

template <typename Record>
u32 Store(TunerAdapterState<Record> &s, const char *path)
{
    const auto all = s.All();
    return Tuner_StoreParamFile(path, all.data(), sizeof(all), true);
}

template <typename Record, typename LogRecord>
void Restore(TunerAdapterState<Record> &s, const char *path, const Record &d, LogRecord logRecord)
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
        logRecord(p, s.Working(p));
    }
}

template <typename Record, typename MakeRequest>
u32 Lock(TunerAdapterState<Record> &s, u8 port, MakeRequest make)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard tune(s.tuning[port]);
    const TunerLockRequest_st request = make(s.Working(port));
    Tuner_GetChipOps(port).Lock(port, &request);
    return 0;
}

// The detune keeps the port's other fields (ISDB-T: its real bandwidth).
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
    ops.Lock(port, &request);
    return 0;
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

// The code rate, lock frequency and offset are not written on this front end.
template <typename Record>
u32 Status(TunerAdapterState<Record> &s, u8 port, TunerStatus *status)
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
        if (status->u8Lock == 1) {
            TunerStatus read = *status;
            ops.Signal(port, &read);
            status->u32SignalQuality = read.u32SignalQuality;
            status->s32RFLevel = read.s32RFLevel;
            status->u32BERMantissa = read.u32BERMantissa;
            status->u32BERExponent = read.u32BERExponent;
            status->fPER = read.fPER;
        }
    }
    Tuner_FillBitrates(port, status);
    return 0;
}

}  // namespace

u32 Tuner_AnnexB_ParamInit()
{
    AnnexB().Defaults(PortCount(), ANNEXB_DEFAULT);
    return 0;
}

u32 Tuner_AnnexB_StoreParam() { return Store(AnnexB(), TUNER_ANNEXB_FILE); }

u32 Tuner_AnnexB_RestoreParam()
{
    Restore(AnnexB(), TUNER_ANNEXB_FILE, ANNEXB_DEFAULT, [](u8 p, const AnnexBTunerParam &r) {
        log_printf("INFO", "TUNER", "C_Tuner[%u]:u32FrequencyKHz[%u],u32SymbolRate[%u],u32QamMode[%u],u32Mode[%u]\r\n",
                   static_cast<u32>(p), r.u32FrequencyKHz, r.u32SymbolRate, r.u32QamMode, r.u32Mode);
    });
    return 0;
}

u32 Tuner_AnnexB_Default()
{
    Tuner_AnnexB_ParamInit();
    AnnexB().AppliedFromWorking();
    return Tuner_AnnexB_StoreParam();
}

u32 Tuner_AnnexB_initial(u8 port) { return Initial(AnnexB(), port, MODE_ANNEXB); }
u32 Tuner_AnnexB_lockSignal(u8 port) { return Lock(AnnexB(), port, AnnexBRequest); }
u32 Tuner_AnnexB_RelockSignal(u8 port) { return Relock(AnnexB(), port, AnnexBRequest); }
u32 Tuner_AnnexB_CheckLockStatus(u8 port, u8 *lock) { return CheckLock(port, lock); }

u8 Tuner_AnnexB_IsLockParamChange(u8 port)
{
    if (port >= TUNER_MAX_PORTS) {
        return 0;
    }
    return AnnexB().Changed(port, [](const AnnexBTunerParam &w, const AnnexBTunerParam &a) {
        return w.u32FrequencyKHz != a.u32FrequencyKHz || w.u32SymbolRate != a.u32SymbolRate;
    });
}

u32 Tuner_AnnexB_GetLockParam(u8 port, AnnexBTunerParam *param) { return Get(AnnexB(), port, param); }

u32 Tuner_AnnexB_SetLockParam(u8 port, const AnnexBTunerParam *param)
{
    return Set(AnnexB(), port, param, TUNER_ANNEXB_FILE);
}

u32 Tuner_AnnexB_getStatus(u8 port, TunerStatus *status)
{
    const u32 rc = Status(AnnexB(), port, status);
    if (rc == 0) {
        Tuner_AnnexB_GetParamDebugInfo(port);
    }
    return rc;
}

void Tuner_AnnexB_GetParamDebugInfo(u8 port)
{
    u32 per = 0;
    u32 ssi = 0;
    u32 snr = 0;
    u32 sqi = 0;
    const int p = port;
    u16 rc = AVL6882_GetPER(&per, port);
    if (rc != 0) {
        LOG_AT("ERROR", "TUNER", "port[%d]Get PER error:%d\r\n", p, static_cast<int>(rc));
    }
    rc = AVL6882_GetSSI(&ssi, port);
    if (rc != 0) {
        LOG_AT("ERROR", "TUNER", "port[%d]Get SSI error:%d\r\n", p, static_cast<int>(rc));
    }
    rc = AVL6882_GetSNR(&snr, port);
    if (rc != 0) {
        LOG_AT("ERROR", "TUNER", "port[%d]Get SNR error:%d\r\n", p, static_cast<int>(rc));
    }
    rc = AVL6882_GetSQI(&sqi, port);
    if (rc != 0) {
        LOG_AT("ERROR", "TUNER", "port[%d]Get SQI error:%d\r\n", p, static_cast<int>(rc));
    }
    if (per != 0) {
        LOG_AT("DEBUG", "TUNER", "port:%d PER:%u SSI:%u SNR:%u SQI:%u\r\n", p, per, ssi, snr, sqi);
    }
}

u32 Tuner_ISDBT_ParamInit()
{
    Isdbt().Defaults(PortCount(), ISDBT_DEFAULT);
    return 0;
}

u32 Tuner_ISDBT_StoreParam() { return Store(Isdbt(), TUNER_ISDBT_FILE); }

u32 Tuner_ISDBT_RestoreParam()
{
    Restore(Isdbt(), TUNER_ISDBT_FILE, ISDBT_DEFAULT, [](u8 p, const ISDBTTunerParam &r) {
        log_printf("INFO", "TUNER",
                   "C_Tuner[%u]:u32FrequencyKHz[%u],u32BandWidthKhz[%u],u32QamMode[%u],u32Mode[%u]\r\n",
                   static_cast<u32>(p), r.u32FrequencyKHz, r.u32BandWidthKhz, r.u32QamMode, r.u32Mode);
    });
    return 0;
}

u32 Tuner_ISDBT_Default()
{
    Tuner_ISDBT_ParamInit();
    Isdbt().AppliedFromWorking();
    return Tuner_ISDBT_StoreParam();
}

u32 Tuner_ISDBT_initial(u8 port) { return Initial(Isdbt(), port, MODE_ISDBT); }
u32 Tuner_ISDBT_lockSignal(u8 port) { return Lock(Isdbt(), port, IsdbtRequest); }
u32 Tuner_ISDBT_RelockSignal(u8 port) { return Relock(Isdbt(), port, IsdbtRequest); }
u32 Tuner_ISDBT_CheckLockStatus(u8 port, u8 *lock) { return CheckLock(port, lock); }

u8 Tuner_ISDBT_IsLockParamChange(u8 port)
{
    if (port >= TUNER_MAX_PORTS) {
        return 0;
    }
    return Isdbt().Changed(port, [](const ISDBTTunerParam &w, const ISDBTTunerParam &a) {
        return w.u32FrequencyKHz != a.u32FrequencyKHz || w.u32BandWidthKhz != a.u32BandWidthKhz;
    });
}

u32 Tuner_ISDBT_GetLockParam(u8 port, ISDBTTunerParam *param) { return Get(Isdbt(), port, param); }
u32 Tuner_ISDBT_SetLockParam(u8 port, const ISDBTTunerParam *param) { return Set(Isdbt(), port, param, TUNER_ISDBT_FILE); }
u32 Tuner_ISDBT_getStatus(u8 port, TunerStatus *status) { return Status(Isdbt(), port, status); }

std::recursive_mutex *Tuner_AnnexB_PortLock(u8 port)
{
    return port < TUNER_MAX_PORTS ? &AnnexB().tuning[port] : nullptr;
}
std::recursive_mutex *Tuner_ISDBT_PortLock(u8 port)
{
    return port < TUNER_MAX_PORTS ? &Isdbt().tuning[port] : nullptr;
}

void Tuner_AnnexB_ResetState()
{
    AnnexB().Reset(ANNEXB_DEFAULT);
    Isdbt().Reset(ISDBT_DEFAULT);
}
