// Satellite tuner adapter.
#include "tuner/adapter_s2.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/paramcopy.h"
#include "board/resource.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "drivers/avl62x1/avl62x1_ops.h"
#include "drivers/lnbh24/lnbh24.h"
#include "tuner/adapter_param.h"
#include "tuner/chipops.h"
#include "tuner/tuner.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

// In kS/s, and below the 1000 that Tuner_CheckSatFields requires, so the detune request differs
// from the setting of any record that passed that check.
constexpr u32 DETUNE_SYMBOL_RATE = 900;
constexpr u32 RELOCK_PAUSE_US = 500000;
constexpr u32 FE_INIT_PAUSE_US = 500;
// Last-applied value of a supply or tone whose write failed: equal to no
// setting, so the next set writes it again.
constexpr u32 NOT_APPLIED = 0xFFFFFFFF;

constexpr TunerS2LnbOps_st DRIVER_LNB_OPS_INIT = {
    LNBH24_SetPolarization, LNBH24_SetLnb,        AVL_FE_LNBControl,
    AVL_FE_FreControl,      AVL_FE_DiseqcControl, Manually_Define_DiseqcControl,
};

using S2Table = std::array<S2TunerParam, TUNER_MAX_PORTS>;
// The parameter file is the raw image of this table, so a change to the record's size must fail
// the build rather than alter the file's layout unnoticed.
static_assert(sizeof(S2Table) == PARAM_SIZE_TUNER_S2);

// stS2Params holds what users set, applied what was last acted on, and s_stS2Status the last
// status read. Where both locks are needed, a port's tuning lock is taken before data. The data
// mutex is not recursive and is released before front-end or LNB driver calls, so slow hardware
// does not block readers of the records.
struct S2State_st {
    std::mutex data;  // records and status copies
    S2Table stS2Params{};
    S2Table applied{};
    std::array<TunerStatus, TUNER_MAX_PORTS> s_stS2Status{};
    // Monitor and web or SNMP tune a port one at a time, so the tuner gate
    // of one request cannot open or close in the middle of another.
    std::array<std::recursive_mutex, TUNER_MAX_PORTS> tuning;  // recursive: held across a reboot
    // One flag for all ports, written by Tuner_s2_initial. It is atomic because the code reads it
    // without taking a lock.
    std::atomic<bool> is6261{false};
    // The DiSEqC setting last reported as going nowhere, per port (under its tuning lock).
    std::array<std::optional<std::array<u32, 2 + TUNER_S2_DISEQC_BYTES>>, TUNER_MAX_PORTS> diseqcNoted{};
    std::mutex opsLock;
    TunerS2LnbOps_st lnb = DRIVER_LNB_OPS_INIT;
};

// A function-local static is built on first use, and the language makes that thread-safe, so
// callers do not depend on the initialisation order of other globals.
S2State_st &St()
{
    static S2State_st s_state;
    return s_state;
}

bool Is6261() { return St().is6261.load(); }

// Returns a copy, so opsLock is already free when the caller runs a driver function from the
// table.
TunerS2LnbOps_st Lnb()
{
    std::lock_guard hold(St().opsLock);
    return St().lnb;
}

// Capped at the array size, so loops over the ports can index the records without another check.
u8 PortCount()
{
    return static_cast<u8>(std::min<u32>(FPGA_GetPortNumber(), TUNER_MAX_PORTS));
}

// The entries that call the chip operations use this test. Entries that work on the stored records
// check only against TUNER_MAX_PORTS.
bool ChipPort(u8 port) { return port < FPGA_GetPortNumber() && port < TUNER_MAX_PORTS; }

// Fields not set here stay zero, among them LNB supply, 22 kHz tone and DiSEqC mode. A default
// port therefore has its supply off, and SendDiseqc returns at once for it.
S2TunerParam DefaultRecord()
{
    S2TunerParam p{};
    p.u32FreMHz = 3840;
    // The same frequency as the line above, 3840 x 1000. Both must be kept in step: lock requests
    // use the kHz field, while the file check looks at the MHz field.
    p.u32FreKHz = 3840000;
    p.u32SymRate = 27500;
    p.u32LNBFre = 5150;
    p.u32Enable = 1;
    std::memset(p.aru8DisEqcByte, 0xFF, sizeof(p.aru8DisEqcByte));
    p.u8DisEqcByte_len = TUNER_S2_DISEQC_BYTES;
    p.u8CarrierSearchRange = 5;
    p.u32PLSMode = 1;
    return p;
}

// Gives a consistent copy that can be used after the data lock is gone. The port is not checked
// here, so callers must keep it below TUNER_MAX_PORTS.
S2TunerParam Record(u8 port)
{
    std::lock_guard hold(St().data);
    return St().stS2Params[port];
}

// The symbol rate is a separate argument so that a relock can build its detune request from the
// same record. The LNB oscillator frequency travels in u32Third.
TunerLockRequest_st Request(const S2TunerParam &p, u32 symbolRate)
{
    TunerLockRequest_st r{};
    r.u32FrequencyKHz = p.u32FreKHz;
    r.u32SymbolRate = symbolRate;
    r.u32Third = p.u32LNBFre;
    return r;
}

// 0 when the front end took the setting.
u32 ApplySupply(u8 port, u32 supply)
{
    // The flag picks the path: the AVL front-end control takes the supply value as it is, while
    // Tuner_s2_LNBSetting first translates it to an LNBH24 code.
    return Is6261() ? Lnb().AVL_FE_LNBControl(port, supply) : Tuner_s2_LNBSetting(port, supply);
}

u32 ApplyTone(u8 port, u32 on)
{
    return Is6261() ? Lnb().AVL_FE_FreControl(port, on) : Tuner_s2_SetLNB22KONOFF(port, static_cast<u8>(on));
}

// A setting counts as applied only once written, so a failed write is tried
// again by the next set, the start-up apply or a tuner reboot.
void LogApplyFailure(u8 port, const char *what, u32 rc)
{
    LOG_AT("ERROR", "TUNER", "S2_Tuner[%u]: %s not applied, result 0x%x\r\n", static_cast<u32>(port), what, rc);
}

// Callers hold the port's tuning lock.
void SendDiseqc(u8 port)
{
    const S2TunerParam p = Record(port);
    // The message travels over the cable that the LNB supply powers, so with the supply off or the
    // mode at 0 there is nothing to send.
    if (p.u32LNBVoltage == 0 || p.u32DisEqcMode == 0) {
        return;
    }
    if (!Is6261()) {
        // These cards route DiSEqC to a block that is never set up, so the
        // message goes nowhere; the wiring is unknown, so say so once per setting.
        std::array<u32, 2 + TUNER_S2_DISEQC_BYTES> setting{p.u32DisEqcMode, p.u32DisEqcPort};
        for (u32 i = 0; i < TUNER_S2_DISEQC_BYTES; ++i) setting[2 + i] = p.aru8DisEqcByte[i];
        auto &noted = St().diseqcNoted[port];
        // An empty entry compares unequal, so the first setting is logged. Only the latest one is
        // remembered: going from A to B and back to A logs three times.
        if (noted != setting) {
            noted = setting;
            LOG_AT("WARNING", "TUNER", "S2_Tuner[%u]: DiSEqC is not available on this front end (mode %u)\r\n",
                   static_cast<u32>(port), p.u32DisEqcMode);
        }
    }
    // Mode 4 sends the stored bytes as they are; other modes pass the mode and the switch port for
    // the driver to act on.
    if (p.u32DisEqcMode == 4) {
        // A stored count may exceed the message array.
        const u8 count = std::min<u8>(p.u8DisEqcByte_len, TUNER_S2_DISEQC_BYTES);
        Lnb().Manually_Define_DiseqcControl(port, p.aru8DisEqcByte, count);
    } else {
        Lnb().AVL_FE_DiseqcControl(port, p.u32DisEqcMode, p.u32DisEqcPort);
    }
}

// Runs ahead of the lock request so that the switch has been told its input before the front end
// starts tuning. The caller holds the port's tuning lock.
void DiseqcBeforeLock(u8 port)
{
    if (Record(port).u32DisEqcMode != 0) {
        SendDiseqc(port);
    }
}

// Callers hold the port's tuning lock.
void StoreDiseqc(u8 port, u32 mode, const u8 *bytes, u32 switchPort)
{
    S2State_st &s = St();
    bool send = false;
    {
        std::lock_guard hold(s.data);
        S2TunerParam &w = s.stS2Params[port];
        S2TunerParam &a = s.applied[port];
        w.u32DisEqcMode = mode;
        std::memcpy(w.aru8DisEqcByte, bytes, TUNER_S2_DISEQC_BYTES);
        w.u32DisEqcPort = switchPort;
        // The comparison must come before the applied copy is overwritten below, or nothing would
        // ever differ.
        const bool sameMode = mode == a.u32DisEqcMode;
        const bool fieldsDiffer = std::memcmp(w.aru8DisEqcByte, a.aru8DisEqcByte, TUNER_S2_DISEQC_BYTES) != 0 ||
                                  switchPort != a.u32DisEqcPort;
        // With the mode unchanged, a new port or new bytes are enough: applied mode 1 port 0 and a
        // new mode 1 port 2 sends. With a new mode the supply must be on: going from mode 0 to 1
        // sends with supply 1 but not with supply 0. Mode 0 never sends.
        send = mode != 0 && ((sameMode && fieldsDiffer) || (!sameMode && w.u32LNBVoltage != 0));
        a.u32DisEqcMode = mode;
        std::memcpy(a.aru8DisEqcByte, bytes, TUNER_S2_DISEQC_BYTES);
        a.u32DisEqcPort = switchPort;
    }
    // Sent only after the block above has released the data lock, because SendDiseqc takes it
    // again through Record and would otherwise deadlock.
    if (send) {
        SendDiseqc(port);
    }
}

// Writes each port's stored supply and tone to the hardware. It belongs after Tuner_s2_initial,
// which sets the flag that ApplySupply and ApplyTone choose their path by. The tuning fields of
// the applied copy are left alone, so Tuner_IsS2LockParamChange can still report them as new.
void AfterInit()
{
    S2State_st &s = St();
    for (u8 p = 0; p < PortCount(); ++p) {
        std::lock_guard tune(s.tuning[p]);
        const S2TunerParam w = Record(p);
        const u32 supplyRc = ApplySupply(p, w.u32LNBVoltage);
        const u32 toneRc = ApplyTone(p, w.u32LNB22k);
        if (supplyRc != 0) {
            LogApplyFailure(p, "LNB supply", supplyRc);
        }
        if (toneRc != 0) {
            LogApplyFailure(p, "22 kHz tone", toneRc);
        }
        // Taken only now, after both hardware writes, so the records stay readable while the
        // driver works.
        std::lock_guard hold(s.data);
        S2TunerParam &a = s.applied[p];
        a.u32LNBVoltage = supplyRc == 0 ? w.u32LNBVoltage : NOT_APPLIED;
        a.u32LNB22k = toneRc == 0 ? w.u32LNB22k : NOT_APPLIED;
        // The DiSEqC fields are recorded without sending a message here, so StoreDiseqc will not
        // treat the same setting as a change. On the 6261 path the message goes out before each
        // lock.
        a.u32DisEqcMode = w.u32DisEqcMode;
        a.u32DisEqcPort = w.u32DisEqcPort;
        std::memcpy(a.aru8DisEqcByte, w.aru8DisEqcByte, TUNER_S2_DISEQC_BYTES);
    }
}

bool IsSatelliteCard()
{
    const u32 type = Tuner_GetTunerType();
    return type == TUNER_TYPE_DVBS2 || type == TUNER_TYPE_DVBS2FTA;
}

}  // namespace

// Fills only the ports the card has; records above that count keep their content. It takes the
// data lock itself, so it must not be called with that lock held.
u32 Tuner_s2_ParamInit()
{
    const S2TunerParam d = DefaultRecord();
    std::lock_guard hold(St().data);
    for (u8 p = 0; p < PortCount(); ++p) {
        St().stS2Params[p] = d;
    }
    return 0;
}

u32 Tuner_s2_StoreParam()
{
    // The table is copied under the lock and written from the copy, so the file gets one
    // consistent state and the records are not blocked during the write.
    S2Table copy{};
    {
        std::lock_guard hold(St().data);
        copy = St().stS2Params;
    }
    return Tuner_StoreParamFile(TUNER_S2_FILE, copy.data(), sizeof(copy), false);
}

u32 Tuner_s2_RestoreParam()
{
    S2State_st &s = St();
    S2Table read{};
    u32 verify = 0;
    // The records of the card's ports; those beyond stay as the defaults left them.
    const u32 outcome = Tuner_RestoreParamFile(TUNER_S2_FILE, read.data(), sizeof(read), &verify,
                                               [](const u8 *image, u32 len) {
                                                   return Tuner_CheckSatRecords<S2TunerParam>(image, len, PortCount());
                                               });
    {
        std::lock_guard hold(s.data);
        // Anything but a good load clears the table first. Clearing applied as well makes a
        // restored port with non-zero tuning fields count as changed at the next
        // Tuner_IsS2LockParamChange.
        s.stS2Params = outcome == TUNER_RESTORE_LOADED ? read : S2Table{};
        s.applied = {};
    }
    if (outcome == TUNER_RESTORE_DEFAULTS) {
        LOG_AT("ERROR", "TUNER", "Get s2 tuner configuration error, set to default,enErrCode[%08X]\r\n\r\n", verify);
        // The defaults go in before the recovery, so they cannot overwrite what the recovery
        // brings back.
        Tuner_s2_ParamInit();
        ParamCopy_Recovery();
    }
    for (u8 p = 0; p < PortCount(); ++p) {
        const S2TunerParam r = Record(p);
        LOG_AT("INFO", "TUNER",
               "S2_Tuner[%u]:Enable[%u],Fre[%uMHZ][%uKHZ],SymRate[%u],LNBFre[%u],LNBVoltage[%u],LNB22k[%u]\r\n\r\n",
               static_cast<u32>(p), r.u32Enable, r.u32FreMHz, r.u32FreKHz, r.u32SymRate, r.u32LNBFre,
               r.u32LNBVoltage, r.u32LNB22k);
    }
    return 0;
}

u32 Tuner_s2_SetParamAfterInit()
{
    AfterInit();
    return 0;
}

u32 Tuner_s2_01_SetParamAfterInit()
{
    AfterInit();
    return 0;
}

u32 Tuner_s2_Default()
{
    Tuner_s2_ParamInit();
    {
        std::lock_guard hold(St().data);
        // With both copies equal, Tuner_IsS2LockParamChange does not report the defaults as a
        // change.
        St().applied = St().stS2Params;
    }
    return Tuner_s2_StoreParam();
}

u32 Tuner_s2_initial(u8 port)
{
    if (!ChipPort(port)) {
        return TUNER_BAD_PORT;
    }
    S2State_st &s = St();
    // Set before Init and before any supply, tone or DiSEqC call, since those branch on it.
    s.is6261 = g_isSupport6261 != 0;
    std::lock_guard tune(s.tuning[port]);
    const TunerChipOps_st ops = Tuner_GetChipOps(port);
    if (Is6261()) {
        log_printf("DEBUG", "SYS", "[%s:%d] tuner type is AVL6261!\n\n", __func__, __LINE__);
        Timer_usleep(FE_INIT_PAUSE_US);
    } else {
        log_printf("DEBUG", "SYS", "[%s:%d] tuner type is AVL6211!\n\n", __func__, __LINE__);
    }
    return ops.Init(port, 0);
}

// The driver's result is dropped: 0 means the request was made, not that the port locked. Lock
// state comes from Tuner_s2_getStatus.
u32 Tuner_s2_lockSignal(u8 port)
{
    if (!ChipPort(port)) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard tune(St().tuning[port]);
    if (Is6261()) {
        DiseqcBeforeLock(port);
    }
    const S2TunerParam p = Record(port);
    const TunerLockRequest_st request = Request(p, p.u32SymRate);
    Tuner_GetChipOps(port).Lock(port, &request);
    return 0;
}

// Requests a lock at the detune symbol rate, waits half a second, then requests the real one. The
// tuning lock is held throughout, so another thread that wants this port waits at least that long.
u32 Tuner_s2_RelockSignal(u8 port)
{
    if (!ChipPort(port)) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard tune(St().tuning[port]);
    if (Is6261()) {
        DiseqcBeforeLock(port);
    }
    const TunerChipOps_st ops = Tuner_GetChipOps(port);
    // One copy serves both requests, so they differ in the symbol rate alone, for example 900 and
    // then 27500.
    const S2TunerParam p = Record(port);
    const TunerLockRequest_st detune = Request(p, DETUNE_SYMBOL_RATE);
    ops.Lock(port, &detune);
    Timer_usleep(RELOCK_PAUSE_US);
    const TunerLockRequest_st request = Request(p, p.u32SymRate);
    ops.Lock(port, &request);
    return 0;
}

// Asking also acknowledges the change: after the symbol rate goes from 27500 to 30000 the first
// call gives 1 and the next gives 0. A caller that gets 1 must therefore do the lock itself.
// Supply, tone and DiSEqC are left out because the setters compare those on their own.
u8 Tuner_IsS2LockParamChange(u8 port)
{
    if (port >= TUNER_MAX_PORTS) {
        return 0;
    }
    std::lock_guard hold(St().data);
    const S2TunerParam &w = St().stS2Params[port];
    S2TunerParam &a = St().applied[port];
    const bool changed = w.u32FreKHz != a.u32FreKHz || w.u32SymRate != a.u32SymRate ||
                         w.u32LNBFre != a.u32LNBFre || w.u8CarrierSearchRange != a.u8CarrierSearchRange ||
                         w.u32PLSMode != a.u32PLSMode || w.u8ISI != a.u8ISI;
    if (!changed) {
        return 0;
    }
    a.u32FreKHz = w.u32FreKHz;
    a.u32SymRate = w.u32SymRate;
    a.u32LNBFre = w.u32LNBFre;
    a.u8CarrierSearchRange = w.u8CarrierSearchRange;
    a.u32PLSMode = w.u32PLSMode;
    a.u8ISI = w.u8ISI;
    // Copied along but not compared, since lock requests use the kHz value.
    a.u32FreMHz = w.u32FreMHz;
    return 1;
}

// Reads the front end and keeps a copy for Tuner_s2_getStatusWeb and Tuner_s2_GetLockStatus.
// Without a lock the signal fields are not filled, so they keep whatever the caller's record held
// on entry.
u32 Tuner_s2_getStatus(u8 port, TunerStatus *status)
{
    if (status == nullptr || !ChipPort(port)) {
        return TUNER_BAD_PORT;
    }
    const TunerChipOps_st ops = Tuner_GetChipOps(port);
    status->u8Reserved = 0;
    status->u8MisFlag = 0;
    status->u8Lock = ops.LockState(port) == 1 ? 1 : 0;
    if (status->u8Lock == 1) {
        ops.Signal(port, status);
    }
    Tuner_FillBitrates(port, status);
    std::lock_guard hold(St().data);
    if (Is6261() && status->u8Lock == 1) {
        // The stream status is also kept in the port's working record, so it is part of what
        // Tuner_s2GetParameter returns and of the next stored file.
        St().stS2Params[port].u32StreamStatus = status->u32StreamStatus;
    }
    St().s_stS2Status[port] = *status;
    return 0;
}

// Answers from the copy left by the last Tuner_s2_getStatus and does not touch the chip. Before
// the first such call the record is all zero.
u32 Tuner_s2_getStatusWeb(u8 port, TunerStatus *status)
{
    if (status == nullptr || port >= TUNER_MAX_PORTS) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard hold(St().data);
    *status = St().s_stS2Status[port];
    return 0;
}

u8 Tuner_s2_GetLockStatus(u8 port)
{
    if (port >= TUNER_MAX_PORTS) {
        return 0;
    }
    std::lock_guard hold(St().data);
    return St().s_stS2Status[port].u8Lock;
}

u32 Tuner_s2GetParameter(u8 port, S2TunerParam *param)
{
    if (param == nullptr || port >= TUNER_MAX_PORTS) {
        return TUNER_BAD_PORT;
    }
    *param = Record(port);
    return 0;
}

// Stores the new settings, writes supply and tone only where they differ from the applied copy,
// then handles DiSEqC and saves the whole table. A failed hardware write is logged but does not
// change the result, which stays 0. No lock request is made here.
u32 Tuner_s2SetParameter(u8 port, S2TunerParam *param)
{
    if (param == nullptr || port >= TUNER_MAX_PORTS) {
        return TUNER_BAD_PORT;
    }
    S2State_st &s = St();
    {
        std::lock_guard tune(s.tuning[port]);
        bool supplyChanged = false;
        bool toneChanged = false;
        {
            std::lock_guard hold(s.data);
            S2TunerParam &w = s.stS2Params[port];
            S2TunerParam &a = s.applied[port];
            w.u32FreMHz = param->u32FreMHz;
            w.u32FreKHz = param->u32FreKHz;
            w.u32SymRate = param->u32SymRate;
            w.u32LNBFre = param->u32LNBFre;
            w.u8CarrierSearchRange = param->u8CarrierSearchRange;
            w.u8DisEqcByte_len = std::min<u8>(param->u8DisEqcByte_len, TUNER_S2_DISEQC_BYTES);
            w.u32LNBVoltage = param->u32LNBVoltage;
            supplyChanged = w.u32LNBVoltage != a.u32LNBVoltage;
            w.u32LNB22k = param->u32LNB22k;
            // A supply change rewrites the tone too: going from supply 1 to 2 with the tone left
            // at 1 writes both.
            toneChanged = w.u32LNB22k != a.u32LNB22k || supplyChanged;
        }
        // The supply goes first, so the tone is set on an output already in its new state.
        if (supplyChanged) {
            const u32 rc = ApplySupply(port, param->u32LNBVoltage);
            if (rc != 0) {
                LogApplyFailure(port, "LNB supply", rc);
            }
            std::lock_guard hold(s.data);
            s.applied[port].u32LNBVoltage = rc == 0 ? param->u32LNBVoltage : NOT_APPLIED;
        }
        if (toneChanged) {
            const u32 rc = ApplyTone(port, param->u32LNB22k);
            if (rc != 0) {
                LogApplyFailure(port, "22 kHz tone", rc);
            }
            std::lock_guard hold(s.data);
            s.applied[port].u32LNB22k = rc == 0 ? param->u32LNB22k : NOT_APPLIED;
        }
        // Must follow the supply steps: StoreDiseqc reads the supply value just stored, and a
        // message needs the output powered.
        StoreDiseqc(port, param->u32DisEqcMode, param->aru8DisEqcByte, param->u32DisEqcPort);
        std::lock_guard hold(s.data);
        S2TunerParam &w = s.stS2Params[port];
        // The port is enabled whatever the caller passed, and the caller's record is updated to
        // match.
        param->u32Enable = 1;
        w.u32Enable = 1;
        w.u32PLSMode = param->u32PLSMode;
        w.u8ISI = param->u8ISI;
    }
    // Called after the block above has ended, because it takes the data lock again. This
    // function's own hold on the tuning lock is gone too, so the file write does not delay tuning.
    Tuner_s2_StoreParam();
    return 0;
}

// Updates the working record and sends the message if it changed, but does not write the file or
// alter the stored byte count. bytes must point to at least TUNER_S2_DISEQC_BYTES bytes.
u32 Tuner_s2SetDiseqcParameter(u8 port, u32 mode, const u8 *bytes, u32 switchPort)
{
    if (bytes == nullptr || port >= TUNER_MAX_PORTS) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard tune(St().tuning[port]);
    StoreDiseqc(port, mode, bytes, switchPort);
    return 0;
}

u32 Tuner_s2_CheckDiseqc(u8 port, u32 mode, u32 switchPort, const u8 *bytes, u8 count)
{
    if (bytes == nullptr || port >= TUNER_MAX_PORTS) {
        return TUNER_BAD_PORT;
    }
    // The variants with the AVL62X1, also before their front ends come up.
    if (mode == 0 || Is6261() || Tuner_IsDVBS2CI01() != 0 || Tuner_IsDVBS2FTA01() != 0) {
        return 0;
    }
    const S2TunerParam w = Record(port);
    const u8 n = std::min<u8>(count, TUNER_S2_DISEQC_BYTES);
    // On a front end without DiSEqC, repeating the stored setting is accepted so that other fields
    // can still be saved with it. With mode 1 port 0 stored, the same values give 0 and port 1
    // gives TUNER_S2_NO_DISEQC. The full byte array is compared whatever the count.
    const bool same = mode == w.u32DisEqcMode && switchPort == w.u32DisEqcPort &&
                      n == std::min<u8>(w.u8DisEqcByte_len, TUNER_S2_DISEQC_BYTES) &&
                      std::memcmp(bytes, w.aru8DisEqcByte, TUNER_S2_DISEQC_BYTES) == 0;
    return same ? 0 : TUNER_S2_NO_DISEQC;
}

// Sends the stored setting even if nothing changed, unless the supply is off or the mode is 0.
u32 Tuner_s2Select_DiseqcContrl(u8 port)
{
    if (port >= TUNER_MAX_PORTS) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard tune(St().tuning[port]);
    SendDiseqc(port);
    return 0;
}

u32 Tuner_s2_62X1_SetParamAfterInit(u8 port)
{
    if (port >= TUNER_MAX_PORTS) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard tune(St().tuning[port]);
    DiseqcBeforeLock(port);
    return 0;
}

u32 Tuner_s2_LNBSetting(u8 port, u32 supply)
{
    if (port >= TUNER_MAX_PORTS) {
        return TUNER_BAD_PORT;
    }
    if (Is6261()) {
        return 0;
    }
    // LNBH24 codes: 2 output off, 1 and 0 output on with the voltage select.
    constexpr std::array<u8, 3> POLARISATION = {2, 1, 0};
    if (supply >= POLARISATION.size()) {
        // Non-zero, so callers that go through ApplySupply mark the supply as not applied. A
        // supply of 3 ends here.
        return static_cast<u32>(-1);
    }
    // Supply 0 becomes code 2, 1 stays 1 and 2 becomes 0.
    return Lnb().LNBH24_SetPolarization(port, POLARISATION[supply]);
}

u32 Tuner_s2_SetLNB22KONOFF(u8 port, u8 on)
{
    if (port >= TUNER_MAX_PORTS) {
        return TUNER_BAD_PORT;
    }
    return Is6261() ? 0 : Lnb().LNBH24_SetLnb(port, on);
}

// Gives 0 on a card that is not a satellite type, whatever the record says; the default record has
// the enable set.
u32 Tuner_s2GetEnable(u8 port)
{
    if (port >= TUNER_MAX_PORTS || !IsSatelliteCard()) {
        return 0;
    }
    return Record(port).u32Enable;
}

void Tuner_s2_SetLnbOps(const TunerS2LnbOps_st *ops)
{
    std::lock_guard hold(St().opsLock);
    // A null table puts the real drivers back. A call already running works on its own copy and
    // finishes with the old table.
    St().lnb = ops != nullptr ? *ops : DRIVER_LNB_OPS_INIT;
}

std::recursive_mutex *Tuner_s2_PortLock(u8 port) { return port < TUNER_MAX_PORTS ? &St().tuning[port] : nullptr; }

void Tuner_s2_ResetState()
{
    S2State_st &s = St();
    // Every record gets the defaults, not just the card's ports as in Tuner_s2_ParamInit. The
    // installed LNB operations are left as they are.
    std::lock_guard hold(s.data);
    s.stS2Params.fill(DefaultRecord());
    s.applied = {};
    s.s_stS2Status = {};
    s.is6261 = false;
    s.diseqcNoted = {};  // the once-per-setting DiSEqC warning
}
