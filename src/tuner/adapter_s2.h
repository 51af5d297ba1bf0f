#pragma once
// Satellite (DVB-S/S2) tuner adapter: the per-port satellite parameters and
// their file, LNB supply, 22 kHz tone and DiSEqC, lock, relock and the status
// copy the web reads. Two front ends: AVL6211 with the LNBH24 controller, and
// the AVL62X1, which drives the LNB and DiSEqC itself.
#include "core/types.h"
#include "drivers/frontend/fe_params.h"

#include <mutex>

#include <cstddef>

struct TunerStatus;

constexpr const char *TUNER_S2_FILE = "/ombrix_data/tuner_s2.config";

u32 Tuner_s2_ParamInit();
u32 Tuner_s2_StoreParam();
u32 Tuner_s2_RestoreParam();
// After the restore: the LNB supply and tone of every port are applied.
u32 Tuner_s2_SetParamAfterInit();     // AVL6211 cards
u32 Tuner_s2_01_SetParamAfterInit();  // AVL62X1 cards
u32 Tuner_s2_Default();

// Chooses the front end (from the resource configuration) and brings the
// port up; the driver's result.
u32 Tuner_s2_initial(u8 port);
// 0 (a driver failure is left to the lock monitor).
u32 Tuner_s2_lockSignal(u8 port);
u32 Tuner_s2_RelockSignal(u8 port);
// 1 when a lock field changed since the last lock (the copy is then updated).
u8 Tuner_IsS2LockParamChange(u8 port);
// 4 for a null record or a bad port; else 0.
u32 Tuner_s2_getStatus(u8 port, TunerStatus *status);
u32 Tuner_s2_getStatusWeb(u8 port, TunerStatus *status);
// The lock byte of the port's last status read.
u8 Tuner_s2_GetLockStatus(u8 port);

// Ports 0-7; 4 for others (or a null record), else 0.
u32 Tuner_s2GetParameter(u8 port, S2TunerParam *param);
u32 Tuner_s2SetParameter(u8 port, S2TunerParam *param);
u32 Tuner_s2SetDiseqcParameter(u8 port, u32 mode, const u8 *bytes, u32 switchPort);
// The AVL6211 cards have no DiSEqC path of their own: their commands would go
// to the AVL62X1 DiSEqC block, which is never set up there, and be lost. The
// front end's failure code for a DiSEqC setting that would send such a
// command (a mode other than 0 that differs from the stored setting), 0 when
// the setting can be taken; TUNER_BAD_PORT for a bad port or null bytes.
constexpr u32 TUNER_S2_NO_DISEQC = 1;
u32 Tuner_s2_CheckDiseqc(u8 port, u32 mode, u32 switchPort, const u8 *bytes, u8 count);
// Sends the port's configured DiSEqC command (nothing while the LNB is
// unpowered or the mode is 0); 0, 4 for a bad port.
u32 Tuner_s2Select_DiseqcContrl(u8 port);
u32 Tuner_s2_62X1_SetParamAfterInit(u8 port);
// AVL6211 cards only: the LNB controller's result (0 success); a supply code
// other than 0-2 gives -1 (as u32) and does nothing. 0 on the AVL62X1 cards.
u32 Tuner_s2_LNBSetting(u8 port, u32 supply);
u32 Tuner_s2_SetLNB22KONOFF(u8 port, u8 on);

// The record's enable field on the satellite cards; 0 on other cards.
u32 Tuner_s2GetEnable(u8 port);

// The LNB supply, tone and DiSEqC operations of the two front ends; the
// built-in record reaches the drivers, a test can put a model in its place.
struct TunerS2LnbOps_st {
    u32 (*LNBH24_SetPolarization)(u8 port, u8 code);
    u32 (*LNBH24_SetLnb)(u8 port, u8 on);
    u32 (*AVL_FE_LNBControl)(u8 port, u32 code);
    u32 (*AVL_FE_FreControl)(u8 port, u32 on);
    u32 (*AVL_FE_DiseqcControl)(u8 port, u32 mode, u32 switchPort);
    u32 (*Manually_Define_DiseqcControl)(u8 port, const u8 *message, u8 count);
};
// nullptr puts the built-in record back.
void Tuner_s2_SetLnbOps(const TunerS2LnbOps_st *ops);

// Tests: working records at their defaults on every entry, last-applied
// copies and status copies zero, front end AVL6211.
// The port's tuning lock (recursive), for a caller that holds it across
// several operations; nullptr for a port beyond the records.
std::recursive_mutex *Tuner_s2_PortLock(u8 port);
void Tuner_s2_ResetState();
