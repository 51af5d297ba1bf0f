#pragma once
// ATSC 8VSB card adapter: the per-port record and file, lock and status, and
// on the CXD682x front end the calibrated RF level, the 5-bit attenuator per
// port behind the I/O expander and its once-a-second regulator.
#include "core/timer.h"
#include "core/types.h"

#include <mutex>

#include <cstddef>

struct TunerStatus;

constexpr const char *TUNER_ATSC_FILE = "/ombrix_data/tuner_atsc.config";
// Shipped with the application; approximate until a card's own calibration
// replaces it.
constexpr const char *TUNER_ATSC_CALIBRATION_FILE = "/ombrix_app/app/atsc_calibration.json";
constexpr u32 TUNER_ATSC_PORTS = 4;
constexpr u32 ATSC_PLAN_CODES = 5;
constexpr u32 ATSC_CHANNELS = 256;
constexpr u32 ATSC_ATTENUATION_MAX = 31;

// One port's record; also the file image.
struct ATSCTunerParam {
    u32 u32FrequencyKHz;
    u32 u32Reserved;         // stored and handed back, never used
    u32 u32ChannelStandard;  // 0 broadcast, 1 cable STD, 2 cable IRC, 3 cable HRC
    u8 au8Reserved[144];
};
static_assert(sizeof(ATSCTunerParam) == 156);
static_assert(offsetof(ATSCTunerParam, u32ChannelStandard) == 8);
static_assert(sizeof(ATSCTunerParam) * TUNER_ATSC_PORTS == 624);

// A band of a channel plan: channels first..end-1 on a 6 MHz raster from the
// first channel's centre frequency; a band of frequency 0 ends the plan.
struct AtscBand_st {
    u16 u16First;
    u16 u16End;
    u64 u64FrequencyHz;
};

// The parts of the CXD682x driver the chip operations do not cover; 0 success.
struct AtscDriverOps_st {
    u32 (*Sleep)(u8 port);
    u32 (*ReadRfLevel)(u8 port, s32 *milliDbm);  // 10^-3 dBm
    u32 (*LogMonitors)(u8 port);                 // the monitor table after a tune; may be absent
};

void Tuner_atsc_ParamInit();
u32 Tuner_atsc_Default();
u32 Tuner_atsc_StoreParam();
u32 Tuner_atsc_RestoreParam();
u32 Tuner_atsc_initial(u8 port);
u32 Tuner_atsc_lockSignal(u8 port);
u32 Tuner_atsc_RelockSignal(u8 port);
u8 Tuner_atsc_IsLockParamChange(u8 port);
// Frequency, reserved word and channel plan; 4 for a bad port or null record.
u32 Tuner_atsc_GetLockParam(u8 port, ATSCTunerParam *param);
u32 Tuner_atsc_SetLockParam(u8 port, const ATSCTunerParam *param);
u32 Tuner_atsc_getStatus(u8 port, TunerStatus *status);
// The cached status; on the CXD682x front end the level in front of the
// attenuator.
u32 Tuner_atsc_getStatusWeb(u8 port, TunerStatus *status);
u8 Tuner_atsc_GetLockStatus(u8 port);
// 4 for a bad port or a null out byte.
u32 Tuner_atsc_CheckLockStatus(u8 port, u8 *lock);
// The port's working record; nullptr outside the table.
ATSCTunerParam *Tuner_atsc_getParams(u8 port);

// 1 CXD682x, 0 STV0373.
u32 Tuner_atsc_GetFrontEnd();
u32 Tuner_atsc_GetAttenuation(u8 port);

// CXD682x glue.
u32 Cxd682xInitialize(u8 port, u8 mode);
u32 Cxd682xLock(u8 port, u32 frequencyKHz);
u32 Cxd682xReset(u8 port);
u32 Cxd682xConfigVsbDemod(u8 port, u32 frequencyKHz);
u8 Cxd682xGetVsbDemodLockStatus(u8 port);
u32 Cxd682xGetVsbDemodStatus(u8 port, TunerStatus *status);
// Calibrated level in dBm; 1 when the driver read failed (*level untouched).
u32 Cxd682xGetVsbInputRfLevel(u8 port, u32 frequencyKHz, u32 planValue, s32 *level);
u16 Cxd682xGetChannelByFrequency(u32 frequencyKHz, u8 planCode, const AtscBand_st *plan);
u8 Cxd682xMapChannelPlan(u32 planValue);
// The plan table of a plan code 1..4; nullptr otherwise.
const AtscBand_st *Cxd682xPlanTable(u8 planCode);
void Cxd682xSetInputRFAttenuator(u8 port, u32 db);
void Cxd682xMonitorInputRFLevel(u8 port, s32 levelDbm, u32 *attenuation);
void Cxd682xPortLock(u8 port);
void Cxd682xPortUnlock(u8 port);

// Regulator: one pass over the four ports, and the thread's body.
void Tuner_atsc_RegulatorCycle();
void *Tuner_atsc_Cxd682xMonitorInputRFLevelThread(void *arg);

// The CXD682x port blocks (four, owned here) and the front-end operations
// over them; results are the Sony driver's codes, 0 success.
struct Cxd682xPortBlock;
Cxd682xPortBlock *Tuner_atsc_Cxd682xBlock(u8 port);
// Tests: blocks and the driver's bus cache as at start.
void Tuner_atsc_Cxd682xResetBlocks();
struct Cxd682xMonitors_st {
    s32 syncRc, ifAgcRc, carrierRc, samplingRc, snrRc, berRc, serRc, werRc, packetRc;
    u8 vqLock, agcLock, tsLock, unlockDetected, packetError;
    u32 ifAgc, preRsBer, preRsSer, postRsWer;
    s32 carrierOffsetHz, samplingOffset, snr;
};
u32 Cxd682xChipInit(u8 port, u8 mode);
u32 Cxd682xChipId(u8 port);
u32 Cxd682xChipLock(u8 port, u32 frequencyKHz);
u8 Cxd682xChipLockState(u8 port);
u32 Cxd682xChipSignal(u8 port, TunerStatus *status);
u32 Cxd682xChipReadMonitors(u8 port, Cxd682xMonitors_st *monitors);
u32 Cxd682xChipSleep(u8 port);
u32 Cxd682xChipReadRfLevel(u8 port, s32 *milliDbm);
u32 Cxd682xChipLogMonitors(u8 port);

// Calibration table from the shipped file; 0, or 1 when it cannot be read
// (the table is then zero: no correction).
u32 Tuner_atsc_LoadCalibration(const char *path);
s32 Tuner_atsc_Calibration(u8 planCode, u16 channel);

// Tests: the driver parts (nullptr: built-in), the thread creation (nullptr:
// pthread_create) and the state as at start.
void Tuner_atsc_SetDriverOps(const AtscDriverOps_st *ops);
void Tuner_atsc_SetThreadCreate(TimerThreadCreateFn fn);
// The port's tuning lock (recursive), for a caller that holds it across
// several operations; nullptr for a port beyond the records.
std::recursive_mutex *Tuner_atsc_PortLock(u8 port);
void Tuner_atsc_ResetState();
