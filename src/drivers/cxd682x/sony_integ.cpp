// Sony integration layer and ATSC port bring-up.
#include "drivers/cxd682x/sony_integ.h"

#include "drivers/cxd682x/sony_i2cdev.h"
#include "drivers/frontend/fe_bus.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A stretch with the tuner reachable: semaphore, repeater on, the tuner's
// operation, repeater off on every path, semaphore free.
template <typename F>
s32 BehindRepeater(sony_demod_context *demod, F op)
{
    // Held from before the repeater goes on until after it goes off, so two users of this lock
    // never have a repeater open at once.
    Tuner_I2cLock();
    s32 rc = sony_demod_I2cRepeaterEnable(demod, 1);
    if (rc != SONY_RESULT_OK) {
        // The failed enable may still have reached the chip, so the repeater is switched off
        // anyway. That result is dropped and the caller gets the enable error.
        sony_demod_I2cRepeaterEnable(demod, 0);
        Tuner_I2cUnLock();
        return rc;
    }
    const s32 tunerRc = op();
    rc = sony_demod_I2cRepeaterEnable(demod, 0);
    Tuner_I2cUnLock();
    // The tuner's error wins over one from switching off; the latter shows up just when the
    // operation itself succeeded.
    return tunerRc != SONY_RESULT_OK ? tunerRc : rc;
}

// The slot is a pointer to a member that is itself a function pointer, so one helper serves
// Initialize, TunerSleep and Shutdown.
s32 TunerStep(sony_integ_context *integ, s32 (*sony_tuner_object::*slot)(sony_tuner_object *))
{
    sony_tuner_object *t = integ->tuner;
    // With no tuner, or none for this step, the repeater is still switched on and off, and a
    // failure of either switch is returned.
    if (t == nullptr || t->*slot == nullptr) {
        return BehindRepeater(integ->demod, [] { return static_cast<s32>(SONY_RESULT_OK); });
    }
    return BehindRepeater(integ->demod, [&] { return (t->*slot)(t); });
}

// Lets Sleep and Shutdown refuse a context holding some other state value before they send
// anything to the chip.
bool KnownState(const sony_demod_context *d)
{
    return d->state == SONY_DEMOD_STATE_SHUTDOWN || d->state == SONY_DEMOD_STATE_SLEEP ||
           d->state == SONY_DEMOD_STATE_ACTIVE;
}

// One console line of the tune trace; flushed so that it is seen in order
// whatever stdout is connected to.
__attribute__((format(printf, 1, 2))) void Trace(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Looks at the format, not the printed text. Messages with and without a trailing newline both
    // end in exactly one, and the length test keeps an empty format from being read at index -1.
    const size_t n = std::strlen(format);
    if (n == 0 || format[n - 1] != '\n') {
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

// The shared polling loop of both lock waits; quiet for the VQ wait.
s32 WaitLock(sony_integ_context *integ, bool ts)
{
    u32 watch = 0;
    s32 rc = sony_stopwatch_start(&watch);
    if (rc != SONY_RESULT_OK) {
        if (ts) {
            Trace("[WaitTSLock] ERROR: Failed to start timer, result=%d\n", rc);
        }
        return rc;
    }
    u32 checks = 0;
    for (;;) {
        u32 elapsed = 0;
        rc = sony_stopwatch_elapsed(&watch, &elapsed);
        if (rc != SONY_RESULT_OK) {
            if (ts) {
                Trace("[WaitTSLock] ERROR: Failed to get elapsed time, result=%d\n", rc);
            }
            return rc;
        }
        // Taken before the lock is read and acted on after it, so the pass that reaches the limit
        // still gets one last look. The two forms agree on whole milliseconds: with a limit of
        // 1200, 1199 polls again and 1200 is the last pass.
        const bool last = ts ? elapsed > SONY_INTEG_TS_LOCK_TIMEOUT_MS - 1 : elapsed >= SONY_INTEG_TS_LOCK_TIMEOUT_MS;
        u8 lock = 0;
        rc = ts ? sony_demod_atsc_CheckTSLock(integ->demod, &lock) : sony_demod_atsc_CheckDemodLock(integ->demod, &lock);
        if (rc != SONY_RESULT_OK) {
            if (ts) {
                Trace("[WaitTSLock] ERROR: CheckTSLock failed, result=%d\n", rc);
            }
            return rc;
        }
        ++checks;
        // 1 means locked and 2 means lost for good, which ends the wait early; other values keep
        // polling.
        if (lock == 1) {
            if (ts) {
                Trace("[WaitTSLock] SUCCESS: TS lock acquired after %u ms (%u checks)\n", elapsed, checks);
            }
            return SONY_RESULT_OK;
        }
        if (lock == 2) {
            if (ts) {
                Trace("[WaitTSLock] ERROR: TS unlocked after %u ms\n", elapsed);
            }
            return SONY_RESULT_ERROR_UNLOCK;
        }
        // Checked after the lock value, so a lock found in the same pass beats a pending cancel,
        // and a cancel beats the timeout.
        if (sony_integ_CheckCancellation(integ) == SONY_RESULT_ERROR_CANCEL) {
            if (ts) {
                Trace("[WaitTSLock] Cancelled after %u ms\n", elapsed);
            }
            return SONY_RESULT_ERROR_CANCEL;
        }
        // Returns without a trace line even in the TS wait; sony_integ_atsc_Tune prints the result
        // for its own calls.
        if (last) {
            return SONY_RESULT_ERROR_TIMEOUT;
        }
        rc = sony_stopwatch_sleep(&watch, SONY_INTEG_LOCK_POLL_MS);
        if (rc != SONY_RESULT_OK) {
            if (ts) {
                Trace("[WaitTSLock] ERROR: Sleep failed, result=%d\n", rc);
            }
            return rc;
        }
    }
}

}  // namespace

// Fills the context just after the demodulator was created, so a failure leaves it unchanged. The
// tuner may be null. Demodulator and tuner are kept by pointer and must outlive the context.
s32 sony_integ_Create(sony_integ_context *integ, sony_demod_context *demod, const sony_demod_create_param *param,
                      sony_i2c_interface *i2c, sony_tuner_object *tuner)
{
    if (integ == nullptr || demod == nullptr || param == nullptr || i2c == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    const s32 rc = sony_demod_Create(demod, param, i2c);
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    integ->demod = demod;
    integ->tuner = tuner;
    integ->cancel = 0;
    return SONY_RESULT_OK;
}

s32 sony_integ_Initialize(sony_integ_context *integ)
{
    if (integ == nullptr || integ->demod == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    // The demodulator comes first because the tuner is reached through its repeater.
    const s32 rc = sony_demod_Initialize(integ->demod);
    return rc != SONY_RESULT_OK ? rc : TunerStep(integ, &sony_tuner_object::Initialize);
}

s32 sony_integ_Sleep(sony_integ_context *integ)
{
    if (integ == nullptr || integ->demod == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (!KnownState(integ->demod)) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    const s32 rc = sony_demod_Sleep(integ->demod);
    // When this step fails, the demodulator has already been put to sleep and is not woken again.
    return rc != SONY_RESULT_OK ? rc : TunerStep(integ, &sony_tuner_object::TunerSleep);
}

s32 sony_integ_Shutdown(sony_integ_context *integ)
{
    if (integ == nullptr || integ->demod == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (!KnownState(integ->demod)) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    // Already down counts as success, with no bus traffic.
    if (integ->demod->state == SONY_DEMOD_STATE_SHUTDOWN) {
        return SONY_RESULT_OK;
    }
    // The demodulator sleeps first but is shut down last, since its repeater is still needed to
    // reach the tuner. An error on the way stops the sequence and leaves the demodulator short of
    // shutdown.
    s32 rc = sony_demod_Sleep(integ->demod);
    if (rc == SONY_RESULT_OK) {
        rc = TunerStep(integ, &sony_tuner_object::Shutdown);
    }
    return rc != SONY_RESULT_OK ? rc : sony_demod_Shutdown(integ->demod);
}

s32 sony_integ_Cancel(sony_integ_context *integ)
{
    if (integ == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    // Just raises a flag that the lock waits and the scan poll. It stays up until ClearCancel or a
    // new Create, so a later tune would also end in CANCEL unless its first check finds a lock.
    integ->cancel = 1;
    return SONY_RESULT_OK;
}

s32 sony_integ_ClearCancel(sony_integ_context *integ)
{
    if (integ == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    integ->cancel = 0;
    return SONY_RESULT_OK;
}

s32 sony_integ_CheckCancellation(sony_integ_context *integ)
{
    if (integ == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    return integ->cancel != 0 ? SONY_RESULT_ERROR_CANCEL : SONY_RESULT_OK;
}

// Runs the steps in order and returns the first failing result. Earlier steps are not undone,
// apart from closing the repeater and freeing the tuner lock.
s32 sony_integ_atsc_Tune(sony_integ_context *integ, const sony_atsc_tune_param *param)
{
    // Printed before the argument check, hence the null test on param.
    Trace("[ATSC_Tune] Step 1: Starting tune, freq=%u kHz\n", param != nullptr ? param->centerFreqKHz : 0);
    if (integ == nullptr || param == nullptr || integ->demod == nullptr) {
        Trace("[ATSC_Tune] ERROR: Invalid arguments");
        return SONY_RESULT_ERROR_ARG;
    }
    sony_demod_context *d = integ->demod;
    if (d->state != SONY_DEMOD_STATE_SLEEP && d->state != SONY_DEMOD_STATE_ACTIVE) {
        Trace("[ATSC_Tune] ERROR: Invalid state=%d\n", static_cast<int>(d->state));
        return SONY_RESULT_ERROR_SW_STATE;
    }
    Trace("[ATSC_Tune] Step 2: Tuning demodulator...");
    s32 rc = sony_demod_atsc_Tune(d, param);
    if (rc != SONY_RESULT_OK) {
        Trace("[ATSC_Tune] ERROR: sony_demod_atsc_Tune failed, result=%d\n", rc);
        return rc;
    }
    Trace("[ATSC_Tune] Step 2: Demodulator tune OK");
    sony_tuner_object *t = integ->tuner;
    // A missing tuner is not an error: the tune goes on to TuneEnd and the lock wait with just a
    // warning.
    if (t != nullptr && t->TerrCableTune != nullptr) {
        // The same sequence as BehindRepeater, written out with a trace at each step; a change to
        // the locking or switching order belongs in both places.
        Tuner_I2cLock();
        Trace("[ATSC_Tune] Step 3: Enabling I2C repeater...");
        rc = sony_demod_I2cRepeaterEnable(d, 1);
        if (rc != SONY_RESULT_OK) {
            sony_demod_I2cRepeaterEnable(d, 0);
            Tuner_I2cUnLock();
            Trace("[ATSC_Tune] ERROR: I2C repeater enable failed, result=%d\n", rc);
            return rc;
        }
        Trace("[ATSC_Tune] Step 3: I2C repeater enabled");
        Trace("[ATSC_Tune] Step 4: Tuning RF tuner to %u kHz...\n", param->centerFreqKHz);
        rc = t->TerrCableTune(t, param->centerFreqKHz, SONY_DTV_SYSTEM_ATSC, SONY_DTV_BW_6_MHZ);
        if (rc != SONY_RESULT_OK) {
            // The repeater is closed and the lock freed before returning, or the next user of the
            // lock would wait forever.
            sony_demod_I2cRepeaterEnable(d, 0);
            Tuner_I2cUnLock();
            Trace("[ATSC_Tune] ERROR: RF tuner tune failed, result=%d\n", rc);
            return rc;
        }
        Trace("[ATSC_Tune] Step 4: RF tuner tune OK");
        Trace("[ATSC_Tune] Step 5: Disabling I2C repeater...");
        rc = sony_demod_I2cRepeaterEnable(d, 0);
        // Released before the result is tested, so a failed disable cannot leave the lock held.
        Tuner_I2cUnLock();
        if (rc != SONY_RESULT_OK) {
            Trace("[ATSC_Tune] ERROR: I2C repeater disable failed, result=%d\n", rc);
            return rc;
        }
        Trace("[ATSC_Tune] Step 5: I2C repeater disabled");
    } else {
        Trace("[ATSC_Tune] WARNING: No tuner or TerrCableTune function");
    }
    Trace("[ATSC_Tune] Step 6: Calling TuneEnd...");
    // Comes once the tuner is on the new frequency and the repeater is closed.
    rc = sony_demod_atsc_TuneEnd(d);
    if (rc != SONY_RESULT_OK) {
        Trace("[ATSC_Tune] ERROR: TuneEnd failed, result=%d\n", rc);
        return rc;
    }
    Trace("[ATSC_Tune] Step 6: TuneEnd OK");
    // Scan mode settles for the demodulator lock, while a normal tune waits for the transport
    // stream. Both waits demand the ACTIVE state, so the calls above must have left the
    // demodulator in it.
    if (d->scanMode != 0) {
        Trace("[ATSC_Tune] Step 7: Waiting for VQ lock (scan mode)...");
        rc = sony_integ_atsc_WaitVQLock(integ);
        if (rc != SONY_RESULT_OK) {
            Trace("[ATSC_Tune] ERROR: WaitVQLock failed, result=%d\n", rc);
            return rc;
        }
        Trace("[ATSC_Tune] Step 7: VQ lock acquired");
    } else {
        Trace("[ATSC_Tune] Step 7: Waiting for TS lock (timeout=1200ms)...");
        rc = sony_integ_atsc_WaitTSLock(integ);
        if (rc != SONY_RESULT_OK) {
            Trace("[ATSC_Tune] ERROR: WaitTSLock failed, result=%d (TIMEOUT=%d)\n", rc,
                        static_cast<int>(SONY_RESULT_ERROR_TIMEOUT));
            return rc;
        }
        Trace("[ATSC_Tune] Step 7: TS lock acquired");
    }
    Trace("[ATSC_Tune] SUCCESS: All steps completed");
    return SONY_RESULT_OK;
}

s32 sony_integ_atsc_WaitTSLock(sony_integ_context *integ)
{
    Trace("[WaitTSLock] Starting wait for TS lock (timeout=%d ms)\n",
                static_cast<int>(SONY_INTEG_TS_LOCK_TIMEOUT_MS));
    if (integ == nullptr || integ->demod == nullptr) {
        Trace("[WaitTSLock] ERROR: Invalid arguments");
        return SONY_RESULT_ERROR_ARG;
    }
    if (integ->demod->state != SONY_DEMOD_STATE_ACTIVE) {
        Trace("[WaitTSLock] ERROR: Invalid state=%d\n", static_cast<int>(integ->demod->state));
        return SONY_RESULT_ERROR_SW_STATE;
    }
    return WaitLock(integ, true);
}

// Shares the time limit and poll interval of the TS wait, but asks for the demodulator lock and
// prints nothing.
s32 sony_integ_atsc_WaitVQLock(sony_integ_context *integ)
{
    if (integ == nullptr || integ->demod == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (integ->demod->state != SONY_DEMOD_STATE_ACTIVE) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    return WaitLock(integ, false);
}

s32 sony_integ_atsc_Scan(sony_integ_context *integ, sony_atsc_scan_param *param, sony_integ_atsc_scan_callback callback)
{
    if (integ == nullptr || param == nullptr || callback == nullptr || integ->demod == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    sony_demod_context *d = integ->demod;
    if (d->state != SONY_DEMOD_STATE_SLEEP && d->state != SONY_DEMOD_STATE_ACTIVE) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    // A step of 0 would repeat the first frequency forever. Equal start and end are allowed and
    // give a single tune.
    if (param->endFreqKHz < param->startFreqKHz || param->stepFreqKHz == 0) {
        return SONY_RESULT_ERROR_ARG;
    }
    // From here on the scan must leave through the bottom of the function, where scan mode is
    // cleared again; that is why the loop uses break and not return.
    s32 rc = sony_demod_terr_cable_SetScanMode(d, SONY_DTV_SYSTEM_ATSC, 1);
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    s32 ending = SONY_RESULT_OK;
    // The end is included: 57000 to 69000 in steps of 6000 tunes 57000, 63000 and 69000. The
    // 64-bit counter keeps a step past the 32-bit limit from wrapping: 4294967000 plus 6000 would
    // come back as 5704 and the loop would go on.
    for (u64 f = param->startFreqKHz; f <= param->endFreqKHz; f += param->stepFreqKHz) {
        sony_atsc_tune_param tune{static_cast<u32>(f)};
        rc = sony_integ_atsc_Tune(integ, &tune);
        // Timeout and unlock just mean that nothing was found here, so they are reported and the
        // scan moves on. Other errors, a cancel among them, end it without a callback for this
        // frequency.
        if (rc != SONY_RESULT_OK && rc != SONY_RESULT_ERROR_TIMEOUT && rc != SONY_RESULT_ERROR_UNLOCK) {
            ending = rc;
            break;
        }
        // Lives on the stack for one pass; a callback that needs the result later must copy it.
        sony_atsc_scan_result result{tune.centerFreqKHz, rc, tune};
        callback(integ, &result, param);
        // Tested after the callback, so the callback can stop the scan by calling
        // sony_integ_Cancel.
        if (sony_integ_CheckCancellation(integ) != SONY_RESULT_OK) {
            ending = SONY_RESULT_ERROR_CANCEL;
            break;
        }
    }
    // The error that ended the scan is preferred; a failure to clear scan mode is returned just
    // when the scan itself went well.
    rc = sony_demod_terr_cable_SetScanMode(d, SONY_DTV_SYSTEM_ATSC, 0);
    return ending != SONY_RESULT_OK ? ending : rc;
}

s32 sony_integ_atsc_monitor_RFLevel(sony_integ_context *integ, s32 *level)
{
    if (integ == nullptr || integ->demod == nullptr || level == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    sony_demod_context *d = integ->demod;
    if (d->state != SONY_DEMOD_STATE_ACTIVE || d->system != SONY_DTV_SYSTEM_ATSC) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    sony_tuner_object *t = integ->tuner;
    if (t == nullptr) {
        return SONY_RESULT_ERROR_NOSUPPORT;
    }
    s32 value = 0;
    // Stays in force when the mode is neither 1 nor 2, or when the tuner lacks the function that
    // the mode needs.
    s32 rc = SONY_RESULT_ERROR_NOSUPPORT;
    if (t->rfLevelMode == 1 && t->ReadRFLevel != nullptr) {
        // Mode 1 asks the tuner itself and so needs the repeater. Mode 2 works the level out from
        // the demodulator's AGC reading.
        rc = BehindRepeater(d, [&] { return t->ReadRFLevel(t, &value); });
    } else if (t->rfLevelMode == 2 && t->CalcRFLevelFromAGC != nullptr) {
        u32 agc = 0;
        rc = sony_demod_atsc_monitor_IFAGCOut(d, &agc);
        if (rc == SONY_RESULT_OK) {
            rc = t->CalcRFLevelFromAGC(t, agc, &value);
        }
    }
    // The output is written just on success and in tenths of the tuner's unit: a value of -55 is
    // returned as -550.
    if (rc == SONY_RESULT_OK) {
        *level = value * 10;
    }
    return rc;
}

// Ports 0 and 1 share bus 1, and ports 2 and 3 share bus 0; the even port of a pair answers at
// 0xC8, the odd one at 0xD8. Port 3 thus gives bus 0 and 0xD8. Both output pointers must be valid,
// and they are left alone when the port is refused.
bool sony_example_PortWiring(s32 port, u32 *bus, u8 *address)
{
    if (port < 0 || port >= static_cast<s32>(SONY_INTEG_PORTS)) {
        return false;
    }
    *bus = port <= 1 ? 1 : 0;
    *address = port % 2 == 0 ? 0xC8 : 0xD8;
    return true;
}

// Builds the port from the bottom up: bus handle, interface, tuner, integration layer, chip start,
// then settings. The parts point at each other inside the block, so it must not be moved or copied
// afterwards.
s32 sony_example_InitializeDriver(Cxd682xPortBlock *b, u32)
{
    u32 bus = 0;
    u8 address = 0;
    // A port outside 0..3 has no wiring; it must not pick a bus.
    if (b == nullptr || !sony_example_PortWiring(b->port, &bus, &address)) {
        return SONY_RESULT_ERROR_ARG;
    }
    const sony_demod_create_param param{1, address, 1, 0};
    // The port sharing this bus gets the same handle and semaphore, which keeps the transfers of
    // the two apart.
    s32 rc = sony_i2c_i2cdev_Initialize(&b->busHandle, bus);
    if (rc != SONY_RESULT_OK) {
        Trace("sony_i2c_i2cdev_Initialize failed. (%s)\n", sony_ResultName(rc));
        return rc;
    }
    // Later steps send through this interface, and it refers to busHandle by address.
    rc = sony_i2c_i2cdev_CreateI2c(&b->i2c, &b->busHandle);
    if (rc != SONY_RESULT_OK) {
        Trace("sony_i2c_i2cdev_CreateI2c failed. (%s)\n", sony_ResultName(rc));
        return rc;
    }
    rc = sony_tuner_freia_Create(&b->tuner, SONY_FREIA_ADDRESS, &b->i2c, SONY_FREIA_CARD_FLAGS, &b->freia);
    if (rc != SONY_RESULT_OK) {
        Trace("sony_tuner_freia_Create failed. (%s)\n", sony_ResultName(rc));
        return rc;
    }
    // Ties the demodulator and tuner together; the wired address reaches the demodulator through
    // param.
    rc = sony_integ_Create(&b->integ, &b->demod, &param, &b->i2c, &b->tuner);
    if (rc != SONY_RESULT_OK) {
        Trace("sony_integ_Create failed. (%s)\n", sony_ResultName(rc));
        return rc;
    }
    // Creation comes first, because this call works through the pointers stored by it.
    rc = sony_integ_Initialize(&b->integ);
    if (rc != SONY_RESULT_OK) {
        Trace("sony_integ_Initialize failed. (%s)\n", sony_ResultName(rc));
        return rc;
    }
    // The settings follow the chip start, and the first one to fail ends the bring-up with its
    // error.
    rc = sony_demod_SetConfig(&b->demod, SONY_DEMOD_CONFIG_TADC_DC_BIAS, 0);
    if (rc != SONY_RESULT_OK) {
        Trace("sony_demod_SetConfig SONY_DEMOD_CONFIG_TADC_DC_BIAS failed.");
        return rc;
    }
    rc = sony_demod_SetConfig(&b->demod, SONY_DEMOD_CONFIG_PARALLEL_SEL, 1);
    if (rc != SONY_RESULT_OK) {
        Trace("sony_demod_SetConfig SONY_DEMOD_CONFIG_PARALLEL_SEL failed.");
        return rc;
    }
    rc = sony_freia_SetAgcLimiter(&b->freia, 1);
    if (rc != SONY_RESULT_OK) {
        Trace("sony_tuner_SetAgcLimiter failed.");
        return rc;
    }
    return SONY_RESULT_OK;
}

s32 sony_example_FinalizeDriver(Cxd682xPortBlock *b)
{
    if (b == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    // Gives back just the bus handle and does not call sony_integ_Shutdown. A caller who wants the
    // chips shut down must do that first, since busHandle is -1 afterwards and transfers on this
    // interface fail with SW_STATE.
    const s32 rc = sony_i2c_i2cdev_Finalize(&b->busHandle);
    if (rc != SONY_RESULT_OK) {
        Trace("drvi2c_feusb_Finalize failed. (%s)\n", sony_ResultName(rc));
    }
    return rc;
}
