#pragma once
// AVL62X1 DVB-S/S2 front end of each port (frontend index = input port 0-7):
// bring-up, lock with the stream of a multi-stream carrier, LNB supply, the
// 22 kHz tone and DiSEqC, lock state and reception status. Each operation
// holds its frontend's lock; the tuner gate of a bus is held by one frontend
// at a time, because every tuner on a bus answers at 0x0C.
#include "core/types.h"

struct TunerStatus;

// The firmware patch image is read from this file at every bring-up.
constexpr const char *AVL62X1_PATCH_FILE = "/ombrix_app/app/avl62x1_patch.bin";
// The patch file (a fixed path, resolved under the root); nullptr the default.
void AVL_FE_SetPatchFile(const char *path);

// mode 1-3 (0 does nothing); 0 success.
u32 AVL_FE_DiseqcControl(u8 port, u32 mode, u32 switchPort);
// on 1 starts, 0 stops the continuous 22 kHz tone.
u32 AVL_FE_FreControl(u8 port, u32 on);
// 0 success.
u32 AVL_FE_Init(u8 port);
u32 AVL_FE_LNBControl(u8 port, u32 code);
// 0 locked, 1 tuner or lock time-out.
u32 AVL_FE_LockChannel(u8 port, u32 frequencyKHz, u32 symbolRate, u32 lnbFreqMHz);
u32 AVL_FE_SetCarrierSearchRange(u8 port);
// Satellite fields of a locked port; 0 success.
s32 AVLX1_GetSignalStatus(u8 port, TunerStatus *status);
// 1 when locked.
u8 AVLX1TunerGetTunerStatus(u8 port);
// At most 6 bytes (the record's); more give 4.
u32 Manually_Define_DiseqcControl(u8 port, const u8 *message, u8 count);

// The committed-switch data byte; 0 when the LNB is unpowered.
u8 DisEqcData_ChangeToV1_0(u32 switchPort, u32 supply, u32 tone);
// Required C/N of a code rate, dB; false when the list has no row for it.
bool AVL_FE_RequiredCN(u32 standard, u32 modulation, u32 codeRate, float *db);
// 1 when the tuner did not take the port's last initialisation or tuning.
u8 AVL_FE_TunerFault(u8 port);
// 1 when the port's last stream selection locked the configured ISI.
u8 AVL_FE_IsiLock(u8 port);
// Tests: per-port state back to the start.
void AVL_FE_ResetState();
