/*
 * Keeps the rate shaper of each input channel near the measured bit-rate on CAM cards.
 * Dameon_ConfigDDRRate starts a detached thread that sleeps 2 s and runs one cycle, for ever. A
 * cycle asks the ops whether a channel has a destination and what its bit-rate is, counts
 * deviations in DDRRateState_st, and writes the shaper on the third. The state belongs to that
 * thread and needs no lock; the ops pointer is atomic because it can be swapped meanwhile.
 */
#include "routing/ddrrate.h"

#include "board/cardtype.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/fpga_tablelock.h"
#include "routing/mux.h"
#include "scan/bitrate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <pthread.h>

namespace {

constexpr u32 REG_STROBE = 1076, REG_ENTRY = 1077, REG_DATA = 1078;
constexpr u32 GROUPING = 7;
constexpr float THRESHOLD = 3.0f;
constexpr u32 MARGIN = 3;
constexpr float FLOOR = 0.000001f;
constexpr u8 TRIGGER = 2;  // written when the count goes above this
constexpr u32 ERR_THREAD = 1537;

constexpr DDRRateOps_st REAL_OPS{TSP_IfThisChannelExistDestInfo, Bitrate_GetInputBitrateInfo};

std::atomic<const DDRRateOps_st *> &Ops()
{
    static std::atomic<const DDRRateOps_st *> s_ops{&REAL_OPS};
    return s_ops;
}

bool IsCamCard()
{
    const u32 t = Tuner_GetTunerType();
    return t == TUNER_TYPE_CAM || t == TUNER_TYPE_CAM2;
}

bool SwitchOn()
{
    std::error_code ec;
    // With an error code passed, exists reports a failed lookup as false instead of throwing,
    // which counts as switched off.
    return std::filesystem::exists(Path_Resolve(DDR_SWITCH_FILE), ec);
}

void WriteShaper(u8 ch, u32 constRate, u32 total)
{
    const u32 word = DDR_RateWord(constRate);
    // One sequence at a time with the CAM bit-rate limit's writer.
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(FPGA_TABLE_RATE_SHAPER));
    // The entry number and its data must be in place before the 0-1-0 pulse on the strobe
    // register.
    FPGA_REG_Write(REG_ENTRY, DDR_SHAPER_FIRST_ENTRY + ch);
    LOG_AT("INFO", "SYS", "addr[0x%x],data[0x%x],u32ConstRate[%u],u32TotalBitrate[%u]\n", REG_ENTRY,
           static_cast<unsigned>(ch), constRate, total);
    FPGA_REG_Write(REG_DATA, word);
    LOG_AT("INFO", "SYS", "addr[0x%x],data[0x%x]\n", REG_DATA, word);
    FPGA_REG_Write(REG_STROBE, 0);
    FPGA_REG_Write(REG_STROBE, 1);
    FPGA_REG_Write(REG_STROBE, 0);
}

}  // namespace

void Process_SetDDRRateOps(const DDRRateOps_st *ops) { Ops().store(ops != nullptr ? ops : &REAL_OPS); }

u32 DDR_RateWord(u32 constRate)
{
    // A rate of 0 would divide by zero, so it gets a rate field of 0. For 13 the field is
    // trunc(40608 / 13 * 35) = 109329 and the word 0xF801AB11.
    if (constRate == 0) return 0xC0000000u | GROUPING << 27;
    return 0xC0000000u | GROUPING << 27 | static_cast<u32>(40608.0 / constRate * 5 * GROUPING);
}

void Process_ConfigInputDDRRateCycle(DDRRateState_st &st)
{
    if (!SwitchOn()) return;
    const DDRRateOps_st *ops = Ops().load();
    // The state arrays have DDR_CHANNELS elements, so further ports are not regulated.
    const u8 ports = static_cast<u8>(std::min<u32>(FPGA_GetPortNumber(), DDR_CHANNELS));
    for (u8 ch = 0; ch < ports; ++ch) {
        LOG_AT("DEBUG", "SYS", "u8Channel[0x%x],PortNum[%d]\n", static_cast<unsigned>(ch), static_cast<int>(ports));
        if (ops->hasDest(ch) == 0) {
            // Forgetting the applied rate makes the channel count as new when it is routed again.
            st.appliedRate[ch] = 0;
            continue;
        }
        const u32 type = Tuner_GetTunerType();
        LOG_AT("DEBUG", "SYS", "u8Channel[0x%x],type[%d][%d]\n", static_cast<unsigned>(ch), static_cast<int>(type), 9);
        if (!IsCamCard()) continue;
        TSBitrate_st rate{};
        if (ops->bitrate(ch, &rate) != 0) continue;
        const float fresh = static_cast<float>(rate.u32TotalBitrate) / 1000 / 1000;
        st.newRate[ch] = fresh;
        const float applied = st.appliedRate[ch];
        LOG_AT("DEBUG", "SYS", "u8Channel[0x%x],fNewRate[%f],fOldRate[%f]\n", static_cast<unsigned>(ch),
               static_cast<double>(fresh), static_cast<double>(applied));
        // With 10 applied, 13 is no change but 13.5 is. The last clause catches a first rate of 3
        // or less, which does not exceed 0 by more than the threshold.
        const bool change = fresh > applied + THRESHOLD || fresh < applied - THRESHOLD ||
                            (fresh > FLOOR && fresh <= THRESHOLD && applied == 0);
        if (change) ++st.changeCount[ch];
        // A steady cycle does not reset the count, so the three need not follow each other
        // directly. At 13.5 the shaper gets 13 + 3 = 16.
        if (st.changeCount[ch] > TRIGGER) {
            st.changeCount[ch] = 0;
            st.appliedRate[ch] = fresh;
            WriteShaper(ch, static_cast<u32>(std::trunc(fresh)) + MARGIN, rate.u32TotalBitrate);
        }
    }
}

void *Process_ConfigInputDDRRate(void *)
{
    DDRRateState_st state;
    for (;;) {
        Timer_sleep(2);
        Process_ConfigInputDDRRateCycle(state);
    }
    return nullptr;
}

u32 Dameon_ConfigDDRRate()
{
    if (!IsCamCard()) {
        LOG_AT("INFO", "SYS", "NOT VD-CAM-00!\n\n");
        return 0;
    }
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, Process_ConfigInputDDRRate, nullptr) != 0) {
        LOG_AT("ERROR", "SYS", "Process_ConfigInputDDRRate thread create error\n\n");
        return ERR_THREAD;
    }
    LOG_AT("INFO", "SYS", "Process_ConfigInputDDRRate create successfully!\n\n");
    if (pthread_detach(thread) != 0) {
        LOG_AT("ERROR", "SYS", "Process_ConfigInputDDRRate thread detach error \n\n");
        return ERR_THREAD;
    }
    LOG_AT("INFO", "SYS", "Process_ConfigInputDDRRate pthread detach successfully!\n\n");
    return 0;
}
