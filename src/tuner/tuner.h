#pragma once
// Tuner dispatch: the generic per-port operations that switch on the card type
// and call the adapter of the card's standard, and the reception status that
// every adapter fills.
#include "core/types.h"
#include "drivers/frontend/fe_status.h"

#include <cstddef>
#include <mutex>

constexpr u32 TUNER_MAX_PORTS = 8;
constexpr u32 TUNER_BAD_PORT = 4;  // port at or above the port count, or a null record

// Start-up bring-up of every input port: reset, initialise, board descriptor,
// parameter restore, stored attenuation.
void Tuner_init();
// 4 for a bad port; else pulses the port's hardware reset; 0.
u32 Tuner_reset(u8 port);
// 4 for a bad port; else the adapter's initialisation result.
u32 Tuner_initial(u8 port);
// The tuning lock of the port in the adapter of the card's standard, which
// the adapter's own operations take too (it is recursive): held across a
// reset, re-initialisation and LNB re-apply so that no lock or relock of
// another thread runs in between. nullptr for a bad port or no adapter.
std::recursive_mutex *Tuner_GetPortLock(u8 port);
// Restores the parameter records of the card's standard; 0.
u32 Tuner_ParamInit();
// Factory defaults of the card's standard; 0.
u32 Tuner_Default();
// 4 for a bad port; else locks the port to its working parameters; 0 (the
// adapter's result is not passed on: the lock monitor polls for the lock).
u32 Tuner_lockSignal(u8 port);
// As Tuner_lockSignal, with the adapter's detune-and-retune relock.
u32 Tuner_lockReLockSignal(u8 port);
// 1 when the lock parameters differ from those last applied (which are then
// updated), else 0; 0 for a bad port and on cards without an adapter.
u8 Tuner_IslockParamChange(u8 port);
// 4 for a bad port or a null record; else fills the status, steps the PER/BER
// alarm; 0.
u32 Tuner_getStatus(u8 port, TunerStatus *status);
// As Tuner_getStatus for web and SNMP, without going to the chips: the copy
// of the lock monitor's last status read of the port (the satellite, DVB-T/T2
// and ATSC adapters keep theirs), with the bit-rates from their cache. Steps
// the PER/BER alarm with what it returns.
u32 Tuner_getStatusWed(u8 port, TunerStatus *status);
// 1 locked, 0 not locked; a bad port is not locked.
u32 Tuner_isChannelLock(u8 port);
// The flag asking the scanners to scan the input again after its lock
// parameters changed; 0 for a bad port.
u8 Tuner_IsLockFreqChange(u8 port);
void Tuner_SetLockFreqChangeFlag(u8 port);
void Tuner_ClearLockFreqChangeFlag(u8 port);

// Tests: all lock-frequency-changed flags and status copies cleared.
void Tuner_ResetDispatchState();
