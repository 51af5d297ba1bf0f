// J.83B and ISDB-T tuner adapters.
#include "tuner/adapter_annexb_isdbt.h"

#include "board/param.h"
#include "drivers/avl6882/avl6882_ops.h"
#include "tuner/adapter_param.h"

namespace {

using tuneradapter::Form;
using tuneradapter::SignalRead;

static_assert(sizeof(AnnexBTunerParam) * TUNER_MAX_PORTS == PARAM_SIZE_TUNER_ANNEXB);
static_assert(sizeof(ISDBTTunerParam) * TUNER_MAX_PORTS == PARAM_SIZE_TUNER_ISDBT);

// Both drop the driver's lock result.
constexpr Form<AnnexBTunerParam> ANNEXB_FORM = {
    .path = TUNER_ANNEXB_FILE,
    .defaults = {474000, 5056, 2, 0},
    .mode = 3,
    .request =
        [](const AnnexBTunerParam &p) {
            TunerLockRequest_st r{};
            r.u32FrequencyKHz = p.u32FrequencyKHz;
            r.u32SymbolRate = p.u32SymbolRate;
            return r;
        },
    .differs =
        [](const AnnexBTunerParam &w, const AnnexBTunerParam &a) {
            return w.u32FrequencyKHz != a.u32FrequencyKHz || w.u32SymbolRate != a.u32SymbolRate;
        },
    .secondWord = "u32SymbolRate",
    .prefixedRecordLine = false,
    .shortStoreLog = true,
    .lockResult = false,
    .signal = SignalRead::kFiveWhenLocked,
};

constexpr Form<ISDBTTunerParam> ISDBT_FORM = {
    .path = TUNER_ISDBT_FILE,
    .defaults = {474000, 6000, 2, 0},
    .mode = 2,
    .request =
        [](const ISDBTTunerParam &p) {
            TunerLockRequest_st r{};
            r.u32FrequencyKHz = p.u32FrequencyKHz;
            r.u32Third = p.u32BandWidthKhz;
            return r;
        },
    .differs =
        [](const ISDBTTunerParam &w, const ISDBTTunerParam &a) {
            return w.u32FrequencyKHz != a.u32FrequencyKHz || w.u32BandWidthKhz != a.u32BandWidthKhz;
        },
    .secondWord = "u32BandWidthKhz",
    .prefixedRecordLine = false,
    .shortStoreLog = true,
    .lockResult = false,
    .signal = SignalRead::kFiveWhenLocked,
};

constexpr tuneradapter::DebugReads ANNEXB_READS = {AVL6882_GetPER, AVL6882_GetSSI, AVL6882_GetSNR, AVL6882_GetSQI,
                                                   "DEBUG"};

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

}  // namespace

u32 Tuner_AnnexB_ParamInit()
{
    AnnexB().Defaults(tuneradapter::PortCount(), ANNEXB_FORM.defaults);
    return 0;
}

u32 Tuner_AnnexB_StoreParam() { return tuneradapter::Store(AnnexB(), ANNEXB_FORM); }

u32 Tuner_AnnexB_RestoreParam()
{
    tuneradapter::Restore(AnnexB(), ANNEXB_FORM);
    return 0;
}

u32 Tuner_AnnexB_Default()
{
    Tuner_AnnexB_ParamInit();
    AnnexB().AppliedFromWorking();
    return Tuner_AnnexB_StoreParam();
}

u32 Tuner_AnnexB_initial(u8 port) { return tuneradapter::Initial(AnnexB(), ANNEXB_FORM, port); }
u32 Tuner_AnnexB_lockSignal(u8 port) { return tuneradapter::Lock(AnnexB(), ANNEXB_FORM, port); }
u32 Tuner_AnnexB_RelockSignal(u8 port) { return tuneradapter::Lock(AnnexB(), ANNEXB_FORM, port, true); }
u32 Tuner_AnnexB_CheckLockStatus(u8 port, u8 *lock) { return tuneradapter::CheckLock(port, lock); }
u8 Tuner_AnnexB_IsLockParamChange(u8 port) { return tuneradapter::Changed(AnnexB(), ANNEXB_FORM, port); }
u32 Tuner_AnnexB_GetLockParam(u8 port, AnnexBTunerParam *param) { return tuneradapter::Get(AnnexB(), port, param); }

u32 Tuner_AnnexB_SetLockParam(u8 port, const AnnexBTunerParam *param)
{
    return tuneradapter::Set(AnnexB(), ANNEXB_FORM, port, param);
}

u32 Tuner_AnnexB_getStatus(u8 port, TunerStatus *status)
{
    const u32 rc = tuneradapter::Status(AnnexB(), ANNEXB_FORM, port, status);
    if (rc == 0) {
        Tuner_AnnexB_GetParamDebugInfo(port);
    }
    return rc;
}

void Tuner_AnnexB_GetParamDebugInfo(u8 port) { tuneradapter::LogDebugReads(port, ANNEXB_READS, __func__); }

u32 Tuner_ISDBT_ParamInit()
{
    Isdbt().Defaults(tuneradapter::PortCount(), ISDBT_FORM.defaults);
    return 0;
}

u32 Tuner_ISDBT_StoreParam() { return tuneradapter::Store(Isdbt(), ISDBT_FORM); }

u32 Tuner_ISDBT_RestoreParam()
{
    tuneradapter::Restore(Isdbt(), ISDBT_FORM);
    return 0;
}

u32 Tuner_ISDBT_Default()
{
    Tuner_ISDBT_ParamInit();
    Isdbt().AppliedFromWorking();
    return Tuner_ISDBT_StoreParam();
}

u32 Tuner_ISDBT_initial(u8 port) { return tuneradapter::Initial(Isdbt(), ISDBT_FORM, port); }
u32 Tuner_ISDBT_lockSignal(u8 port) { return tuneradapter::Lock(Isdbt(), ISDBT_FORM, port); }
u32 Tuner_ISDBT_RelockSignal(u8 port) { return tuneradapter::Lock(Isdbt(), ISDBT_FORM, port, true); }
u32 Tuner_ISDBT_CheckLockStatus(u8 port, u8 *lock) { return tuneradapter::CheckLock(port, lock); }
u8 Tuner_ISDBT_IsLockParamChange(u8 port) { return tuneradapter::Changed(Isdbt(), ISDBT_FORM, port); }
u32 Tuner_ISDBT_GetLockParam(u8 port, ISDBTTunerParam *param) { return tuneradapter::Get(Isdbt(), port, param); }

u32 Tuner_ISDBT_SetLockParam(u8 port, const ISDBTTunerParam *param)
{
    return tuneradapter::Set(Isdbt(), ISDBT_FORM, port, param);
}

u32 Tuner_ISDBT_getStatus(u8 port, TunerStatus *status)
{
    return tuneradapter::Status(Isdbt(), ISDBT_FORM, port, status);
}

std::recursive_mutex *Tuner_AnnexB_PortLock(u8 port) { return tuneradapter::PortLock(AnnexB(), port); }
std::recursive_mutex *Tuner_ISDBT_PortLock(u8 port) { return tuneradapter::PortLock(Isdbt(), port); }

void Tuner_AnnexB_ResetState()
{
    AnnexB().Reset(ANNEXB_FORM.defaults);
    Isdbt().Reset(ISDBT_FORM.defaults);
}
