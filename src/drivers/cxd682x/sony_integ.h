#pragma once
// Integration of one CXD682x with its FREIA tuner: bring-up, sleep, ATSC 1.0
// tune with its lock wait (traced on standard output), scan and RF level,
// and the per-port bring-up over the port's bus. Every stretch with the
// repeater open runs under the framework's tuner semaphore, so the two ports
// of a bus (whose tuners share one address) never overlap, and the repeater
// is closed before the semaphore is released.
#include "drivers/cxd682x/sony_demod_atsc.h"
#include "drivers/freia/sony_freia.h"

constexpr u32 SONY_INTEG_PORTS = 4;
constexpr u32 SONY_INTEG_TS_LOCK_TIMEOUT_MS = 1200;
constexpr u32 SONY_INTEG_LOCK_POLL_MS = 10;

struct sony_integ_context {
    sony_demod_context *demod;
    sony_tuner_object *tuner;  // may be absent
    u32 cancel;
};

struct sony_atsc_scan_param {
    u32 startFreqKHz;
    u32 endFreqKHz;
    u32 stepFreqKHz;
};

struct sony_atsc_scan_result {
    u32 centerFreqKHz;
    s32 tuneResult;
    sony_atsc_tune_param tuneParam;
};

using sony_integ_atsc_scan_callback = void (*)(sony_integ_context *integ, sony_atsc_scan_result *result,
                                              sony_atsc_scan_param *param);

// The framework's block of one ATSC port.
struct Cxd682xPortBlock {
    s32 port;
    sony_demod_context demod;
    sony_integ_context integ;
    sony_i2c_interface i2c;
    s32 busHandle;
    sony_tuner_object tuner;
    sony_freia freia;
};

s32 sony_integ_Create(sony_integ_context *integ, sony_demod_context *demod, const sony_demod_create_param *param,
                      sony_i2c_interface *i2c, sony_tuner_object *tuner);
s32 sony_integ_Initialize(sony_integ_context *integ);
s32 sony_integ_Sleep(sony_integ_context *integ);
s32 sony_integ_Shutdown(sony_integ_context *integ);
s32 sony_integ_Cancel(sony_integ_context *integ);
s32 sony_integ_ClearCancel(sony_integ_context *integ);
s32 sony_integ_CheckCancellation(sony_integ_context *integ);
s32 sony_integ_atsc_Tune(sony_integ_context *integ, const sony_atsc_tune_param *param);
s32 sony_integ_atsc_Scan(sony_integ_context *integ, sony_atsc_scan_param *param,
                         sony_integ_atsc_scan_callback callback);
s32 sony_integ_atsc_WaitTSLock(sony_integ_context *integ);
s32 sony_integ_atsc_WaitVQLock(sony_integ_context *integ);
// 1/1000 dBm.
s32 sony_integ_atsc_monitor_RFLevel(sony_integ_context *integ, s32 *level);

// Bring-up of the block's port (0..3); the second argument is not used.
s32 sony_example_InitializeDriver(Cxd682xPortBlock *block, u32 unused);
s32 sony_example_FinalizeDriver(Cxd682xPortBlock *block);
// The port's bus and 8-bit demodulator address; false outside 0..3.
bool sony_example_PortWiring(s32 port, u32 *bus, u8 *address);
