/*
 * Restarts one tuner port: reset, initialisation, then the LNB voltage and 22 kHz tone again from
 * the stored parameters on satellite and ABS cards. The whole sequence runs under the port's lock
 * where there is one. The signal is not locked here, so that is left to the caller or the monitor.
 */
#include "tuner/reboot.h"

#include "board/cardtype.h"
#include "core/log.h"
#include "drivers/avl62x1/avl62x1_ops.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_s2.h"
#include "tuner/tuner.h"

#include <mutex>

namespace {

constexpr u32 REBOOT_FAILED = 1;

void ReapplyLnb(u8 channel)
{
    const u32 type = Tuner_GetTunerType();
    if (type == TUNER_TYPE_DVBS2 || type == TUNER_TYPE_DVBS2FTA) {
        S2TunerParam p{};
        // Without stored parameters there is nothing to apply. The reboot still returns 0, since
        // this step has no result.
        if (Tuner_s2GetParameter(channel, &p) != 0) return;
        // These two boards switch the LNB through the AVL_FE calls, the other satellite boards
        // through the adapter.
        if (Tuner_IsDVBS2CI01() != 0 || Tuner_IsDVBS2FTA01() != 0) {
            AVL_FE_LNBControl(channel, p.u32LNBVoltage);
            AVL_FE_FreControl(channel, p.u32LNB22k);
        } else {
            Tuner_s2_LNBSetting(channel, p.u32LNBVoltage);
            Tuner_s2_SetLNB22KONOFF(channel, static_cast<u8>(p.u32LNB22k));
        }
    } else if (type == TUNER_TYPE_ABS) {
        AbsTunerParam p{};
        if (Tuner_abs_GetParameter(channel, &p) != 0) return;
        Tuner_abs_LNBSetting(channel, p.u32LNBVoltage);
        Tuner_abs_SetLNB22KONOFF(channel, static_cast<u8>(p.u32LNB22k));
    }
}

}  // namespace

u32 web_RebootTuner(u8 channel)
{
    // One hold over the whole sequence: a relock of the monitor or a reset
    // from the other face must not run between reset and LNB re-apply.
    std::unique_lock<std::recursive_mutex> hold;
    // The mutex is recursive, so a function called below may take it again on this thread. A null
    // lock means the sequence runs without one.
    if (std::recursive_mutex *lock = Tuner_GetPortLock(channel); lock != nullptr) {
        hold = std::unique_lock<std::recursive_mutex>(*lock);
    }
    // The initialisation runs only after a reset that worked, and a failure of either leaves the
    // LNB settings unapplied.
    if (Tuner_reset(channel) != 0 || Tuner_initial(channel) != 0) return REBOOT_FAILED;
    ReapplyLnb(channel);
    LOG_AT("INFO", "WEB", "Channel[%d] reboot tuner, then lock signal!\n", static_cast<int>(channel));
    return 0;
}
