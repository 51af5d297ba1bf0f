// DVB-C and DTMB tuner adapters.
#include "tuner/adapter_c.h"

#include "board/param.h"
#include "drivers/avl6381/avl6381_ops.h"
#include "tuner/adapter_param.h"

namespace {

using tuneradapter::Form;
using tuneradapter::SignalRead;

// Binds the DVB-C and DTMB entry points to the shared tuneradapter templates. Each standard
// supplies a constant form, which holds its file path, defaults, lock request and change test, and
// a state object of its own. The public functions mostly pass that pair and the port on to the
// template, so behaviour specific to a standard belongs in its form. Restoring defaults runs in a
// fixed order: working records, applied records, then the store.
static_assert(sizeof(CTunerParam) * TUNER_MAX_PORTS == PARAM_SIZE_TUNER_C);
// Both checks tie the record size times the port limit to the parameter area's size, so a field
// added to either record stops the build until the two agree.
static_assert(sizeof(DTMBTunerParam) * TUNER_MAX_PORTS == PARAM_SIZE_TUNER_DTMB);

// The defaults are positional and must follow the record's field order: 208000 kHz is 208 MHz,
// followed by symbol rate 6875.
constexpr Form<CTunerParam> C_FORM = {
    .path = TUNER_C_FILE,
    .defaults = {208000, 6875, 2, 0},
    .mode = 1,
    .request =
        [](const CTunerParam &p) {
            // Starts from zero, so u32Third stays 0 for DVB-C and only frequency and symbol rate
            // reach the lock request.
            TunerLockRequest_st r{};
            r.u32FrequencyKHz = p.u32FrequencyKHz;
            r.u32SymbolRate = p.u32SymbolRate;
            return r;
        },
    // The demodulator finds the constellation itself: the QAM code does not count.
    .differs =
        [](const CTunerParam &w, const CTunerParam &a) {
            // Moving from 208000 to 216000 kHz counts as a change, and so does a new symbol rate
            // at the same frequency.
            return w.u32FrequencyKHz != a.u32FrequencyKHz || w.u32SymbolRate != a.u32SymbolRate;
        },
    .secondWord = "u32SymbolRate",
    .prefixedRecordLine = true,
    .shortStoreLog = false,
    .lockResult = true,
    .signal = SignalRead::kWhenLocked,
};

// DTMB reads its signal fields whatever the lock state.
constexpr Form<DTMBTunerParam> DTMB_FORM = {
    .path = TUNER_DTMB_FILE,
    .defaults = {690000, 6875, 8, 0},
    .mode = 0,
    .request =
        [](const DTMBTunerParam &p) {
            // Unlike DVB-C, the QAM mode travels in u32Third and the request's symbol rate stays
            // 0.
            TunerLockRequest_st r{};
            r.u32FrequencyKHz = p.u32FrequencyKHz;
            r.u32Third = p.u32QamMode;
            return r;
        },
    .differs =
        [](const DTMBTunerParam &w, const DTMBTunerParam &a) {
            // Compares the same two fields that the request carries. An edit to any other field is
            // not seen as a change.
            return w.u32FrequencyKHz != a.u32FrequencyKHz || w.u32QamMode != a.u32QamMode;
        },
    .secondWord = "u32SymbolRate",
    .prefixedRecordLine = true,
    .shortStoreLog = false,
    .lockResult = true,
    .signal = SignalRead::kAlways,
};

// Positional as well: PER, SSI, SNR, SQI, then the log level. Only the DVB-C status path uses this
// table.
constexpr tuneradapter::DebugReads C_READS = {AVL6381_GetPER, AVL6381_GetSSI, AVL6381_GetSNR, AVL6381_GetSQI,
                                              "INFO"};

// Built on first call, so it is ready even if another file's static initialiser gets here early.
// DVB-C and DTMB keep separate state for the same port number.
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

}  // namespace

u32 Tuner_c_ParamInit()
{
    C().Defaults(tuneradapter::PortCount(), C_FORM.defaults);
    return 0;
}

u32 Tuner_c_StoreParam() { return tuneradapter::Store(C(), C_FORM); }

// Always returns 0, so the value tells the caller nothing about how the restore went.
u32 Tuner_c_RestoreParam()
{
    tuneradapter::Restore(C(), C_FORM);
    return 0;
}

u32 Tuner_c_Default()
{
    // The order matters: the applied records are copied from the working ones, so the defaults
    // must be in place first. The result is that of the store alone, and no lock is requested
    // here.
    Tuner_c_ParamInit();
    C().AppliedFromWorking();
    return Tuner_c_StoreParam();
}

u32 Tuner_c_initial(u8 port) { return tuneradapter::Initial(C(), C_FORM, port); }
u32 Tuner_c_lockSignal(u8 port) { return tuneradapter::Lock(C(), C_FORM, port); }
// Shares the template with the plain lock; only the last argument differs.
u32 Tuner_c_RelockSignal(u8 port) { return tuneradapter::Lock(C(), C_FORM, port, true); }
// Needs neither state nor form: the check works from the port alone and is the same call for DTMB.
u32 Tuner_c_CheckLockStatus(u8 port, u8 *lock) { return tuneradapter::CheckLock(port, lock); }
u8 Tuner_c_IsLockParamChange(u8 port) { return tuneradapter::Changed(C(), C_FORM, port); }
u32 Tuner_c_GetLockParam(u8 port, CTunerParam *param) { return tuneradapter::Get(C(), port, param); }
u32 Tuner_c_SetLockParam(u8 port, const CTunerParam *param) { return tuneradapter::Set(C(), C_FORM, port, param); }

u32 Tuner_c_getStatus(u8 port, TunerStatus *status)
{
    const u32 rc = tuneradapter::Status(C(), C_FORM, port, status);
    // The extra reads run only after a successful status and cannot alter the result returned.
    if (rc == 0) {
        Tuner_c_GetParamDebugInfo(port);
    }
    return rc;
}

// __func__ expands here, so the helper receives this function's name and not its own.
void Tuner_c_GetParamDebugInfo(u8 port) { tuneradapter::LogDebugReads(port, C_READS, __func__); }

u32 Tuner_dtmb_ParamInit()
{
    Dtmb().Defaults(tuneradapter::PortCount(), DTMB_FORM.defaults);
    return 0;
}

u32 Tuner_dtmb_StoreParam() { return tuneradapter::Store(Dtmb(), DTMB_FORM); }

u32 Tuner_dtmb_RestoreParam()
{
    tuneradapter::Restore(Dtmb(), DTMB_FORM);
    return 0;
}

u32 Tuner_dtmb_Default()
{
    // Same sequence as for DVB-C, on the DTMB state: defaults, copy to applied, store.
    Tuner_dtmb_ParamInit();
    Dtmb().AppliedFromWorking();
    return Tuner_dtmb_StoreParam();
}

u32 Tuner_dtmb_initial(u8 port) { return tuneradapter::Initial(Dtmb(), DTMB_FORM, port); }
u32 Tuner_dtmb_lockSignal(u8 port) { return tuneradapter::Lock(Dtmb(), DTMB_FORM, port); }
u32 Tuner_dtmb_RelockSignal(u8 port) { return tuneradapter::Lock(Dtmb(), DTMB_FORM, port, true); }
u32 Tuner_dtmb_CheckLockStatus(u8 port, u8 *lock) { return tuneradapter::CheckLock(port, lock); }
u8 Tuner_dtmb_IsLockParamChange(u8 port) { return tuneradapter::Changed(Dtmb(), DTMB_FORM, port); }
u32 Tuner_dtmb_GetLockParam(u8 port, DTMBTunerParam *param) { return tuneradapter::Get(Dtmb(), port, param); }

u32 Tuner_dtmb_SetLockParam(u8 port, const DTMBTunerParam *param)
{
    return tuneradapter::Set(Dtmb(), DTMB_FORM, port, param);
}

// Has no debug reads after the status, unlike the DVB-C counterpart.
u32 Tuner_dtmb_getStatus(u8 port, TunerStatus *status) { return tuneradapter::Status(Dtmb(), DTMB_FORM, port, status); }

std::recursive_mutex *Tuner_c_PortLock(u8 port) { return tuneradapter::PortLock(C(), port); }
std::recursive_mutex *Tuner_dtmb_PortLock(u8 port) { return tuneradapter::PortLock(Dtmb(), port); }

// Resets the DTMB state too, despite the name, each from its own form's defaults.
void Tuner_c_ResetState()
{
    C().Reset(C_FORM.defaults);
    Dtmb().Reset(DTMB_FORM.defaults);
}
