// ABS-S tuner adapter. The relock tunes twice to the working parameters;
// web and SNMP set the records and the LNB here, and the monitor applies
// frequency changes through the change test.
#include "tuner/adapter_abs.h"

#include "board/param.h"
#include "board/paramcopy.h"
#include "board/pins.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "drivers/abs/abs_driver.h"
#include "tuner/adapter_param.h"
#include "tuner/chipops.h"
#include "tuner/tuner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace {

constexpr u32 RELOCK_PAUSE_US = 500000;

struct AbsState_st {
    std::mutex lock;  // the records are reached from the monitor, web and SNMP threads
    // Keeps a lock or relock of the monitor out of a web or SNMP tuner reboot.
    std::array<std::recursive_mutex, TUNER_MAX_PORTS> portLock;
    std::array<AbsTunerParam, TUNER_ABS_RECORDS> stAbsParams{};
    std::array<AbsTunerParam, TUNER_ABS_RECORDS> applied{};
};

AbsState_st &St()
{
    static AbsState_st s_state;
    return s_state;
}

bool ValidPort(u8 port)
{
    return port < FPGA_GetPortNumber() && port < TUNER_ABS_RECORDS;
}

AbsTunerParam Defaults()
{
    AbsTunerParam p{};
    p.u32FreMHz = TUNER_ABS_DEFAULT_FRE_MHZ;
    p.u32SymRate = TUNER_ABS_DEFAULT_SYMRATE;
    p.u32LNBFre = TUNER_ABS_DEFAULT_LNB_MHZ;
    p.u32Enable = 1;
    std::memset(p.aru8DisEqcByte, 0xFF, sizeof(p.aru8DisEqcByte));
    p.u8DisEqcByte_len = TUNER_ABS_DISEQC_BYTES;
    return p;
}

// The ABS-S chips behind the front-end record's roles.
u32 DriverInit(u8 port, u8) { return HDIC2501_Init(port); }
u32 DriverSetWorkMode(u8, u8) { return 0; }
u32 DriverChipId(u8) { return 0; }

u8 DriverLockState(u8 port)
{
    u8 lock = 0;
    u8 raw = 0;
    HDIC2501_IsDemodLocked(port, &lock, &raw);
    return lock == 1 ? 1 : 0;
}

u32 DriverLock(u8 port, const TunerLockRequest_st *r)
{
    if (r == nullptr) {
        return TUNER_BAD_PORT;
    }
    HDIC2501_LockChannel(port, r->u32FrequencyKHz / 1000, r->u32SymbolRate);
    return DriverLockState(port) == 1 ? 0 : 1;
}

u8 DriverTrueLockState(u8) { return 1; }
u32 DriverSignal(u8 port, TunerStatus *s) { return HDIC2501_GetStatus(port, s); }

constexpr TunerChipOps_st ABS_OPS = {
    DriverInit,      DriverSetWorkMode,   DriverChipId, DriverLock,
    DriverLockState, DriverTrueLockState, DriverSignal, HDIC2501_TunerFault,
};

// The built-in record knows no ABS-S chips: in its place the port reaches
// this card's driver; any other record (a test's model) is used as it is.
TunerChipOps_st Ops(u8 port)
{
    const TunerChipOps_st ops = Tuner_GetChipOps(port);
    return ops.Lock == Tuner_DefaultChipOps().Lock ? ABS_OPS : ops;
}

TunerLockRequest_st Request(u8 port)
{
    std::lock_guard hold(St().lock);
    const AbsTunerParam &p = St().stAbsParams[port];
    TunerLockRequest_st r{};
    r.u32FrequencyKHz = Tuner_abs_IntermediateMHz(p) * 1000;
    r.u32SymbolRate = p.u32SymRate;
    r.u32Third = p.u32LNBFre;
    return r;
}

}  // namespace

u32 Tuner_abs_IntermediateMHz(const AbsTunerParam &param)
{
    return param.u32FreMHz > param.u32LNBFre ? param.u32FreMHz - param.u32LNBFre : param.u32LNBFre - param.u32FreMHz;
}

void Tuner_abs_ParamInit()
{
    const u32 ports = std::min<u32>(FPGA_GetPortNumber(), TUNER_ABS_RECORDS);
    std::lock_guard hold(St().lock);
    for (u32 i = 0; i < ports; ++i) {
        St().stAbsParams[i] = Defaults();
    }
}

u32 Tuner_abs_StoreParam()
{
    std::array<AbsTunerParam, TUNER_ABS_RECORDS> image{};
    {
        std::lock_guard hold(St().lock);
        image = St().stAbsParams;
    }
    const u32 rc = PARAM_WriteFile(TUNER_ABS_CONFIG_FILE, image.data(), sizeof(image));
    if (rc != PARAM_OK) {
        LOG_AT("INFO", "TUNER", "[%s:%d]PARAM_WriteFile error,enErrCode[%08X]\r\n\r\n", __func__, __LINE__, rc);
    }
    return 0;
}

u32 Tuner_abs_RestoreParam()
{
    {
        std::lock_guard hold(St().lock);
        St().stAbsParams = {};
        St().applied = {};
    }
    // The records of the card's ports; those beyond stay zero.
    const u32 verify = PARAMS_VerifyConfigFileFields(
        TUNER_ABS_CONFIG_FILE, sizeof(AbsTunerParam) * TUNER_ABS_RECORDS, [](const u8 *image, u32 len) {
            return Tuner_CheckSatRecords<AbsTunerParam>(image, len,
                                                        std::min<u32>(FPGA_GetPortNumber(), TUNER_ABS_RECORDS));
        });
    if (verify == PARAM_VERIFY_BAD || verify == PARAM_VERIFY_SIZE) {
        LOG_AT("ERROR", "TUNER", "Get abs tuner configuration error, set to default,enErrCode[%08X]\r\n\r\n", verify);
        Tuner_abs_ParamInit();
        if (ParamCopy_Recovery() != 0) {
            // Without the JSON copy the defaults are the file, so the next start finds one.
            Tuner_abs_StoreParam();
        }
    } else {
        std::array<AbsTunerParam, TUNER_ABS_RECORDS> image{};
        const u32 rc = PARAM_ReadFile(TUNER_ABS_CONFIG_FILE, image.data(), sizeof(image));
        if (rc != PARAM_OK) {
            LOG_AT("INFO", "TUNER", "PARAM_ReadFile error,enErrCode[%08X]\r\n\r\n", rc);
        }
        std::lock_guard hold(St().lock);
        St().stAbsParams = image;
    }
    const u32 ports = std::min<u32>(FPGA_GetPortNumber(), TUNER_ABS_RECORDS);
    for (u32 i = 0; i < ports; ++i) {
        AbsTunerParam p{};
        {
            std::lock_guard hold(St().lock);
            p = St().stAbsParams[i];
        }
        LOG_AT("INFO", "TUNER", "ABS_Tuner[%u]:Enable[%u],Fre[%u],SymRate[%u],LNBFre[%u],LNBVoltage[%u],LNB22k[%u]\r\n\r\n",
               i, p.u32Enable, p.u32FreMHz, p.u32SymRate, p.u32LNBFre, p.u32LNBVoltage, p.u32LNB22k);
    }
    return 0;
}

u32 Tuner_abs_SetParamAfterInit()
{
    const u32 ports = std::min<u32>(FPGA_GetPortNumber(), TUNER_ABS_RECORDS);
    for (u32 i = 0; i < ports; ++i) {
        const u8 port = static_cast<u8>(i);
        AbsTunerParam p{};
        {
            std::lock_guard hold(St().lock);
            p = St().stAbsParams[i];
            // Frequencies stay zero in the applied copy: the first change
            // test reports a change and the monitor tunes the port.
            AbsTunerParam &a = St().applied[i];
            a.u32LNBVoltage = p.u32LNBVoltage;
            a.u32LNB22k = p.u32LNB22k;
            a.u32DisEqcMode = p.u32DisEqcMode;
            a.u32DisEqcPort = p.u32DisEqcPort;
            std::memcpy(a.aru8DisEqcByte, p.aru8DisEqcByte, sizeof(a.aru8DisEqcByte));
        }
        Tuner_abs_LNBSetting(port, p.u32LNBVoltage);
        Tuner_abs_SetLNB22KONOFF(port, static_cast<u8>(p.u32LNB22k));
    }
    return 0;
}

u32 Tuner_abs_Default()
{
    Tuner_abs_ParamInit();
    {
        std::lock_guard hold(St().lock);
        St().applied = St().stAbsParams;
    }
    return Tuner_abs_StoreParam();
}

u32 Tuner_abs_Initial(u8 port)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard tune(St().portLock[port]);
    Ops(port).Init(port, 0);
    return 0;
}

u32 Tuner_abs_LockSignal(u8 port)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard tune(St().portLock[port]);
    const TunerLockRequest_st request = Request(port);
    Ops(port).Lock(port, &request);
    return 0;
}

u32 Tuner_abs_RelockSignal(u8 port)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard tune(St().portLock[port]);
    Tuner_abs_LockSignal(port);
    Timer_usleep(RELOCK_PAUSE_US);
    return Tuner_abs_LockSignal(port);
}

u8 Tuner_abs_IsLockParamChange(u8 port)
{
    if (!ValidPort(port)) {
        return 0;
    }
    std::lock_guard hold(St().lock);
    const AbsTunerParam &w = St().stAbsParams[port];
    AbsTunerParam &a = St().applied[port];
    if (w.u32FreMHz == a.u32FreMHz && w.u32SymRate == a.u32SymRate && w.u32LNBFre == a.u32LNBFre) {
        return 0;
    }
    a.u32FreMHz = w.u32FreMHz;
    a.u32SymRate = w.u32SymRate;
    a.u32LNBFre = w.u32LNBFre;
    return 1;
}

u32 Tuner_abs_GetStatus(u8 port, TunerStatus *status)
{
    if (status == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    const TunerChipOps_st ops = Ops(port);
    status->u8Reserved = 0;
    status->u8MisFlag = 0;
    status->u8Lock = ops.LockState(port) == 1 ? 1 : 0;
    if (status->u8Lock == 1) {
        ops.Signal(port, status);
    }
    Tuner_FillBitrates(port, status);
    return 0;
}

u8 Tuner_abs_TunerFault(u8 port)
{
    const TunerChipOps_st ops = Ops(port);
    return ValidPort(port) && ops.TunerFault != nullptr ? ops.TunerFault(port) : 0;
}

u32 Tuner_abs_CheckLockStatus(u8 port, u8 *lock)
{
    if (lock == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    *lock = Ops(port).LockState(port) == 1 ? 1 : 0;
    return 0;
}

u32 Tuner_abs_GetParameter(u8 port, AbsTunerParam *out)
{
    if (out == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    const u8 reserved = out->u8Reserved;
    std::lock_guard hold(St().lock);
    *out = St().stAbsParams[port];
    out->u8Reserved = reserved;
    return 0;
}

u32 Tuner_abs_SetParameter(u8 port, AbsTunerParam *in)
{
    if (in == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    bool applySupply = false;
    bool applyTone = false;
    {
        std::lock_guard hold(St().lock);
        AbsTunerParam &w = St().stAbsParams[port];
        AbsTunerParam &a = St().applied[port];
        w.u32FreMHz = in->u32FreMHz;
        w.u32SymRate = in->u32SymRate;
        w.u32LNBFre = in->u32LNBFre;
        // The count names bytes of the six-byte array only.
        w.u8DisEqcByte_len = std::min<u8>(in->u8DisEqcByte_len, TUNER_ABS_DISEQC_BYTES);
        w.u32LNBVoltage = in->u32LNBVoltage;
        if (w.u32LNBVoltage != a.u32LNBVoltage) {
            a.u32LNBVoltage = w.u32LNBVoltage;
            applySupply = true;
        }
        w.u32LNB22k = in->u32LNB22k;
        if (w.u32LNB22k != a.u32LNB22k || applySupply) {
            a.u32LNB22k = w.u32LNB22k;
            applyTone = true;
        }
    }
    if (applySupply) {
        Tuner_abs_LNBSetting(port, in->u32LNBVoltage);
    }
    if (applyTone) {
        Tuner_abs_SetLNB22KONOFF(port, static_cast<u8>(in->u32LNB22k));
    }
    Tuner_abs_SetDiseqcParameter(port, in->u32DisEqcMode, in->aru8DisEqcByte, in->u32DisEqcPort);
    {
        std::lock_guard hold(St().lock);
        St().stAbsParams[port].u32Enable = 1;
    }
    in->u32Enable = 1;
    return Tuner_abs_StoreParam();
}

u32 Tuner_abs_LNBSetting(u8 port, u32 code)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    PIN_SetLNBVoltage(port, code);
    return 0;
}

u32 Tuner_abs_SetLNB22KONOFF(u8 port, u8 on)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    FPGA_SetLNB22KONOFF(port, on);
    return 0;
}

u32 Tuner_abs_SetDiseqcParameter(u8 port, u32 mode, const u8 *bytes, u32 diseqcPort)
{
    if (bytes == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard hold(St().lock);
    for (AbsTunerParam *r : {&St().stAbsParams[port], &St().applied[port]}) {
        r->u32DisEqcMode = mode;
        r->u32DisEqcPort = diseqcPort;
        std::memcpy(r->aru8DisEqcByte, bytes, TUNER_ABS_DISEQC_BYTES);
    }
    return 0;
}

u32 Tuner_abs_Select_DiseqcContrl(u8 port)
{
    return ValidPort(port) ? 0 : TUNER_BAD_PORT;
}

std::recursive_mutex *Tuner_abs_PortLock(u8 port) { return port < TUNER_MAX_PORTS ? &St().portLock[port] : nullptr; }

void Tuner_abs_ResetState()
{
    std::lock_guard hold(St().lock);
    St().stAbsParams = {};
    St().applied = {};
    HDIC2501_ResetState();
}
