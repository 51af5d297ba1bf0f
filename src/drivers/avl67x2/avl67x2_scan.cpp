// AVL67X2 DVB-T/T2 channel scan, PLP selection and table lock.
#include "core/log.h"
#include "drivers/avl67x2/avl67x2_ops.h"
#include "drivers/frontend/fe_params.h"
#include "drivers/avl67x2/avl67x2_port.h"
#include "drivers/avl67x2/avl67x2_rx.h"
#include "drivers/r850/r850_ops.h"

#include <array>
#include <cstdio>

using namespace avl67x2;

namespace {

// Wait between a first channel scan without lock and its single repeat.
constexpr u32 kRetryPauseMs = 100;
// Used twice in a tune, once after the PLL is set and once after the lock flags are cleared, so a
// successful tune takes at least 100 ms.
constexpr u32 kTuneSettleMs = 50;

// Turns kHz back into the request code, the reverse of AVL67X2_BandwidthKHz for 6000, 7000 and
// 8000. Other values fall to code 2, so 5000 is handled as 8 MHz.
u8 CodeOfKHz(u32 bandwidthKHz) { return bandwidthKHz == 6000 ? 0 : bandwidthKHz == 7000 ? 1 : 2; }
// Maps the request code to the receiver's own index, which starts higher: 7000 kHz is code 1 and
// becomes index 3.
u32 DemodBandwidth(u8 code) { return code == 0 ? 2 : code == 1 ? 3 : 4; }

// Appends while the table has room: the count is 8 bits, so 255 entries.
void Append(PortState &s, const TxChannelEntry &e)
{
    // Entries past the limit are dropped without a sign to the caller, so the earliest finds are
    // the ones kept.
    if (s.channelCount < AVL67X2_CHANNELS_USABLE) {
        s.table[s.channelCount++] = e;
    }
}

}  // namespace

// Codes other than 0 and 1 all mean 8 MHz, the same fallback that DemodBandwidth uses, so the
// logged width and the demodulated width agree.
u16 AVL67X2_BandwidthKHz(u8 code)
{
    return code == 0 ? 6000 : code == 1 ? 7000 : 8000;
}

// Gives a pointer into the live table of the port, not a copy, so the next scan overwrites what it
// points at. Entries from count onward may be left from an earlier scan. For an invalid port the
// result is null and *count is not written.
const TxChannelEntry *AVL67X2_ChannelTable(u8 port, u32 *count)
{
    if (!ValidPort(port)) {
        return nullptr;
    }
    if (count != nullptr) {
        *count = Port(port).channelCount;
    }
    return Port(port).table.data();
}

// Tunes the R850 for a request and marks the port as tuned. It leaves the demodulator mode alone,
// so callers follow it with AVL67X2_SetMode before they start a scan or lock.
u16 AVL67X2_TxTunerLock(u8 port, const AVL67X2_LockRequest_st *request)
{
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    if (!ValidPort(port) || request == nullptr || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    PortState &s = Port(port);
    const u32 bw = request->u8Bandwidth == 0 ? 0 : request->u8Bandwidth == 1 ? 1 : 2;
    // The tuner standard is a base per system plus the bandwidth step: 16 to 18 for DVB-T, 19 to
    // 21 for DVB-T2. DVB-T2 at 7 MHz gives 19 + 1 = 20. Another work mode keeps the values of the
    // previous request.
    if (request->u8WorkMode == 0) {
        s.workMode = 0;
        s.r850Standard = 16 + bw;
    } else if (request->u8WorkMode == 1) {
        s.workMode = 1;
        s.r850Standard = 19 + bw;
    }
    // Lives until the function returns, so both settle waits also run inside the stretch. If it is
    // not held or did not open, the tuner is not touched.
    TunerStretch stretch(port, chip);
    if (!stretch.Held() || stretch.Opened() != 0) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    // Here 0 is the failure, the opposite of the AVL67X2 calls around it.
    if (R850_SetPllData(port, {request->u32FrequencyKHz, s.r850Standard, 1, 1}) == 0) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    Sleep(kTuneSettleMs);
    R850_FEC_Lock_Set_Plusegain(port, 0);
    R850_UpdataLock(port, 0);
    R850_UpdataLastLock(port, 0);
    // Set only once the whole tune went through; AVL67X2_LockChannel_T2 tests it before it leaves
    // out a retune.
    s.tunerTuned = 1;
    Sleep(kTuneSettleMs);
    return AVL67X2_EC_OK;
}

// Tunes, scans and fills the channel table of the port, which AVL67X2_DVBTx_locksignal and
// AVL67X2_GetPLP_Params read later. One entry stands for one DVB-T layer or one DVB-T2 PLP. The
// return value gathers error bits, while the table tells what was found.
u32 AVL67X2_ScanChannel_Tx(u8 port, const AVL67X2_LockRequest_st *request)
{
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    if (!ValidPort(port) || request == nullptr || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    PortState &s = Port(port);
    const u32 f = request->u32FrequencyKHz;
    const u16 bwKHz = AVL67X2_BandwidthKHz(request->u8Bandwidth);
    const u32 bw = DemodBandwidth(request->u8Bandwidth);
    // Emptied before the tuner is touched, so a scan that fails at any step leaves no entries of
    // an older frequency. An empty table also sends the later lock down its direct auto-lock path.
    s.channelCount = 0;
    s.trueLock = 0;
    s.configuredStandard = StoredStandard(request->u8WorkMode);
    // Kept in Hz: 474000 kHz is stored as 474000000. The product fits 32 bits up to 4294967 kHz.
    s.lockedFreqHz = f * 1000;
    log_printf("DEBUG", "TUNER", "[%s:%d] [port:%d][AVL67X2_ScanChannel_Tx] Lock Tuner : Freq is %d MHz, Bandwide is %d MHz\n\n",
               __func__, __LINE__, port, f / 1000, bwKHz / 1000);
    u32 result = AVL67X2_TxTunerLock(port, request);
    if (result != 0) {
        return result;
    }
    result = AVL67X2_SetMode(port, AVL67X2_MODE_DVBTX, chip);
    if (result != 0) {
        return result;
    }
    const u8 code = request->u8WorkMode == 0 ? 4 : request->u8WorkMode == 1 ? 2 : 5;
    result = AVL67X2_DVBTxChannelScan(port, bw, code, chip);
    log_printf("DEBUG", "TUNER", "[%s:%d] [port:%d][AVL67X2_ScanChannel_Tx] Demod scan : Freq is %d MHz, Bandwide is %d MHz\n\n",
               __func__, __LINE__, port, f / 1000, bwKHz / 1000);
    // The lock status, not the scan's return value, decides whether to go on. After a repeat, the
    // second scan's result replaces the first.
    u8 locked = 0;
    AVL67X2_Check_LockStatus(port, chip, &locked);
    if (locked != 1) {
        log_printf("INFO", "TUNER", "[%s:%d] [port:%d][AVL67X2_ScanChannel_Tx] first scan not locked, retry once\n\n",
                   __func__, __LINE__, port);
        AVL67X2_IBSP_Delay(kRetryPauseMs);
        result = AVL67X2_DVBTxChannelScan(port, bw, code, chip);
        AVL67X2_Check_LockStatus(port, chip, &locked);
    }
    if (locked != 1) {
        std::printf("[port:%d][AVL67X2_ScanChannel_Tx] DVBTx channel scan failed.\n", port);
        AVL67X2_ClearTrueLock(port);
        // This is the second scan's own result and may be 0; the empty table shows that nothing
        // was found.
        return result;
    }
    log_printf("DEBUG", "TUNER", "[%s:%d] [port:%d][AVL67X2_ScanChannel_Tx] DVBTx is locked : Freq is %d MHz, Bandwide is %d MHz\n\n",
               __func__, __LINE__, port, f / 1000, bwKHz / 1000);
    AVL67X2_DVBTxScanInfo info{};
    result |= AVL67X2_DVBTxGetScanInfo(port, &info, chip);
    // DVB-T gets one entry with layer 1. A hierarchical signal adds a second with layer 0, so 474
    // MHz at 8 MHz gives {474000, 8000, 0, 1, 0, 0} and then {474000, 8000, 0, 0, 0, 0}.
    if (info.signalType != 1) {
        Append(s, {f, bwKHz, 0, 1, 0, 0});
        if (info.scanDetail == 1) {
            Append(s, {f, bwKHz, 0, 0, 0, 0});
        }
    } else {
        std::array<u8, AVL67X2_PLP_LIST> list{};
        u8 n = 0;
        result |= AVL67X2_DVBT2GetPLPList(port, list.data(), &n, chip);
        log_printf("INFO", "TUNER", "[%s:%d] PLPNumber is %d\n\n", __func__, __LINE__, n);
        for (u32 i = 0; i < n; ++i) {
            log_printf("INFO", "TUNER", "[%s:%d] [port:%d][DVB-T2_Scan_Info] DATA PLP ID is %d, profile = %d\n\n",
                       __func__, __LINE__, port, list[i], info.scanDetail);
            Append(s, {f, bwKHz, 1, 0, list[i], info.scanDetail});
        }
        // The signal also carries the other DVB-T2 profile, which needs a scan of its own. Profile
        // 0 is followed by a scan with code 3 for profile 1, any other by code 2 for profile 0.
        // Its PLPs go behind those already listed.
        if (info.otherProfile == 1) {
            const u32 other = info.scanDetail == 0 ? 1 : 0;
            AVL67X2_DVBTxChannelScan(port, bw, other == 1 ? 3 : 2, chip);
            AVL67X2_Check_LockStatus(port, chip, &locked);
            if (locked == 1) {
                // Cleared so that a list read that writes no count cannot reuse the one from the
                // first profile.
                n = 0;
                result |= AVL67X2_DVBT2GetPLPList(port, list.data(), &n, chip);
                for (u32 i = 0; i < n; ++i) {
                    log_printf("INFO", "TUNER",
                               "[%s:%d] [port:%d][DVB-T2_Scan_Info] Data PLP ID pairing, DATA PLP ID is %d, profile = %d\n\n",
                               __func__, __LINE__, port, list[i], other);
                    Append(s, {f, bwKHz, 1, 0, list[i], other});
                }
            }
        }
    }
    // A DVB-T2 signal can lock and still list no PLP. Without an entry there is nothing to select,
    // so the lock is withdrawn too.
    if (s.channelCount == 0) {
        std::printf("[port:%d][AVL67X2_ScanChannel_Tx] DVBTx scan locked but no channel/PLP, clear lock.\n", port);
        AVL67X2_ClearTrueLock(port);
    }
    return result;
}

// Copies the PLP IDs of the last scan into the framework's parameters of the port. DVB-T entries
// carry ID 0, so a hierarchical DVB-T signal shows up as two PLPs, both 0.
void AVL67X2_GetPLP_Params(u8 port)
{
    TMultiModeTunerParam *p = ValidPort(port) ? Fe_TxMultiModeParams(port) : nullptr;
    if (p == nullptr) {
        return;
    }
    const PortState &s = Port(port);
    log_printf("INFO", "TUNER", "[%s:%d] old params. port[%d] plpnumber = %d\n\n", __func__, __LINE__, port, p->u8PLPNum);
    for (u32 i = 0; i < p->u8PLPNum; ++i) {
        log_printf("INFO", "TUNER", "[%s:%d] old params. port[%d] u8PLPArray[%d] = %d\n\n", __func__, __LINE__, port, i,
                   p->u8PLPArray[i]);
    }
    const u8 count = static_cast<u8>(s.channelCount);
    p->u8PLPNum = count;
    log_printf("INFO", "TUNER", "[%s:%d] new params. port[%d] plpnumber = %d\n\n", __func__, __LINE__, port, count);
    for (u32 i = 0; i < count; ++i) {
        p->u8PLPArray[i] = s.table[i].u8DataPLPID;
        log_printf("INFO", "TUNER", "[%s:%d] new params. port[%d] u8PLPArray[%d] = %d\n\n", __func__, __LINE__, port, i,
                   p->u8PLPArray[i]);
    }
    // With an empty table the parameters still report one PLP with ID 0, and the whole array is
    // cleared so no older ID remains.
    if (count == 0) {
        p->u8PLPNum = 1;
        for (u8 &id : p->u8PLPArray) id = 0;
    }
}

// Retunes on each call, sets the demodulator mode, then auto-locks one DVB-T layer. Success needs
// both a clean auto-lock result and a lock status of 1; only then is trueLock set.
u16 AVL67X2_LockChannel_T(u8 port, u32 frequencyKHz, u16 bandwidthKHz, u8 layer)
{
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    if (!ValidPort(port) || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    PortState &s = Port(port);
    const AVL67X2_LockRequest_st request{frequencyKHz, 0, CodeOfKHz(bandwidthKHz), 0, 0, 0};
    u16 rc = AVL67X2_TxTunerLock(port, &request);
    if (rc != 0) {
        return rc;
    }
    rc = AVL67X2_SetMode(port, AVL67X2_MODE_DVBTX, chip);
    if (rc != 0) {
        return rc;
    }
    std::printf("[port:%d][AVL67X2_LockChannel_T] Freq is %d MHz, Bandwide is %d MHz, Layer Info is %d\n", port,
                frequencyKHz / 1000, bandwidthKHz / 1000, layer);
    rc = AVL67X2_DVBTAutoLock(port, DemodBandwidth(request.u8Bandwidth), layer, chip);
    if (rc != 0) {
        std::printf("[port:%d][AVL67X2_LockChannel_T] Failed to lock the channel!\n", port);
        s.trueLock = 0;
        return rc;
    }
    u8 locked = 0;
    AVL67X2_Check_LockStatus(port, chip, &locked);
    if (locked == 1) {
        s.trueLock = 1;
        return AVL67X2_EC_OK;
    }
    std::printf("[port:%d][AVL67X2_LockChannel_T] AutoLock OK but FEC not locked\n", port);
    s.trueLock = 0;
    return AVL67X2_EC_GENERAL_FAIL;
}

// Makes at most two passes. If the tune can be skipped, pass 0 goes straight to auto-lock and pass
// 1 repeats it after a full retune. Otherwise pass 0 already retunes, and pass 1 runs only when
// the tuner or the mode switch failed.
u16 AVL67X2_LockChannel_T2(u8 port, u32 frequencyKHz, u16 bandwidthKHz, u8 profile, u8 dataPLPID)
{
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    if (!ValidPort(port) || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    PortState &s = Port(port);
    const AVL67X2_LockRequest_st request{frequencyKHz, 0, CodeOfKHz(bandwidthKHz), 1, 0, 0};
    const bool skip = s.tunerTuned == 1 && s.workMode == 1 && s.lockedFreqHz == frequencyKHz * 1000;
    const u32 bw = DemodBandwidth(request.u8Bandwidth);
    u16 result = AVL67X2_EC_GENERAL_FAIL;
    for (u32 pass = 0; pass < 2; ++pass) {
        const bool skipping = skip && pass == 0;
        if (!skipping) {
            if (skip && pass == 1) {
                log_printf("INFO", "TUNER", "[%s:%d] [port:%d][AVL67X2_LockChannel_T2] skip_retune FEC fail, force retune\n\n",
                           __func__, __LINE__, port);
            }
            result = AVL67X2_TxTunerLock(port, &request);
            if (result != 0) {
                log_printf("INFO", "TUNER", "[%s:%d] [port:%d][AVL67X2_LockChannel_T2] TunerLock fail, ret=%d\n\n",
                           __func__, __LINE__, port, result);
                s.trueLock = 0;
                // A failed tune in pass 0 gets a second try. In pass 1 this ends the loop, and
                // result still holds the error.
                continue;
            }
            result = AVL67X2_SetMode(port, AVL67X2_MODE_DVBTX, chip);
            if (result != 0) {
                log_printf("INFO", "TUNER", "[%s:%d] [port:%d][AVL67X2_LockChannel_T2] SetMode fail, ret=%d\n\n",
                           __func__, __LINE__, port, result);
                s.trueLock = 0;
                continue;
            }
        }
        log_printf("INFO", "TUNER",
                   "[%s:%d] [port:%d][AVL67X2_LockChannel_T2] Freq=%d MHz BW=%d MHz PLP=%d profile=%d skip_retune=%d "
                   "pass=%d\n\n",
                   __func__, __LINE__, port, frequencyKHz / 1000, bandwidthKHz / 1000, dataPLPID, profile,
                   skipping ? 1 : 0, pass);
        result = AVL67X2_DVBT2AutoLock(port, bw, profile, dataPLPID, chip);
        if (result != 0) {
            log_printf("INFO", "TUNER", "[%s:%d] [port:%d][AVL67X2_LockChannel_T2] AutoLock fail, ret=%d PLP=%d pass=%d\n\n",
                       __func__, __LINE__, port, result, dataPLPID, pass);
            s.trueLock = 0;
            // A failure without a retune may come from the tuner, so the next pass tunes afresh.
            // After a real tune, a repeat would change nothing in the setup, so the loop ends.
            if (skipping) continue;
            break;
        }
        u8 locked = 0;
        AVL67X2_Check_LockStatus(port, chip, &locked);
        if (locked == 1) {
            s.trueLock = 1;
            // The tune set this flag to 0; it goes back to 1 only after the FEC lock is confirmed.
            R850_UpdataLock(port, 1);
            log_printf("INFO", "TUNER", "[%s:%d] [port:%d][AVL67X2_LockChannel_T2] true lock OK, PLP=%d profile=%d pass=%d\n\n",
                       __func__, __LINE__, port, dataPLPID, profile, pass);
            result = 0;
            break;
        }
        log_printf("INFO", "TUNER", "[%s:%d] [port:%d][AVL67X2_LockChannel_T2] AutoLock OK but FEC not locked, PLP=%d pass=%d\n\n",
                   __func__, __LINE__, port, dataPLPID, pass);
        s.trueLock = 0;
        result = AVL67X2_EC_GENERAL_FAIL;
        if (!skipping) break;
    }
    // Reached after success and failure alike; only the argument check at the top returns without
    // clearing it.
    s.plpListRefresh = 0;
    return result;
}

// Locks what the parameters ask for, using the table of the last scan. The results of the lock
// calls are not used: trueLock decides, and the function returns 0 when it is 1, otherwise 1.
u32 AVL67X2_DVBTx_locksignal(u8 port, const AVL67X2_LockRequest_st *request)
{
    TMultiModeTunerParam *p = ValidPort(port) && request != nullptr ? Fe_TxMultiModeParams(port) : nullptr;
    if (p == nullptr) {
        return 1;
    }
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(port);
    PortState &s = Port(port);
    const u32 f = request->u32FrequencyKHz;
    const u16 bwKHz = AVL67X2_BandwidthKHz(request->u8Bandwidth);
    const u8 mode = request->u8WorkMode;
    s.lockedFreqHz = f * 1000;
    // Without scanned entries it tries layer 1 for DVB-T, or profile 0 with the chosen PLP for
    // DVB-T2. Other work modes try nothing and return 1.
    if (s.channelCount == 0) {
        log_printf("INFO", "TUNER", "[%s:%d] [port:%d][AVL67X2_DVBTx_locksignal] no scan channel, fallback AutoLock PLP=%d mode=%d\n\n",
                   __func__, __LINE__, port, p->u8PLPID, mode);
        AVL67X2_ClearTrueLock(port);
        if (mode == 0) {
            AVL67X2_LockChannel_T(port, f, bwKHz, 1);
        } else if (mode == 1) {
            AVL67X2_LockChannel_T2(port, f, bwKHz, 0, p->u8PLPID);
        }
        return s.trueLock == 1 ? 0 : 1;
    }
    const u32 count = s.channelCount;
    for (u32 i = 0; i < count; ++i) {
        const TxChannelEntry e = s.table[i];
        // Work modes 0 and 1 skip entries of the other system; any other mode goes through both
        // kinds.
        if ((mode == 0 && e.u32Standard == 1) || (mode == 1 && e.u32Standard == 0)) {
            continue;
        }
        if (e.u32Standard == 0) {
            AVL67X2_LockChannel_T(port, f, bwKHz, e.u8Layer);
        } else {
            log_printf("DEBUG", "TUNER",
                       "[%s:%d] [port:%d][index:%d][AVL67X2_DVBTx_locksignal] stTTunerParam->u8PLPID is %d, data_plp_id = %d\n\n",
                       __func__, __LINE__, port, i, p->u8PLPID, e.u8DataPLPID);
            // The wanted PLP ends the search whether or not it locks, so no later entry can
            // replace it.
            if (e.u8DataPLPID == p->u8PLPID) {
                log_printf("INFO", "TUNER",
                           "[%s:%d] [port:%d][index:%d][AVL67X2_DVBTx_locksignal] channel_profile is %d, data_plp_id = %d\n\n",
                           __func__, __LINE__, port, i, e.u32ChannelProfile, e.u8DataPLPID);
                AVL67X2_LockChannel_T2(port, f, bwKHz, static_cast<u8>(e.u32ChannelProfile), e.u8DataPLPID);
                return s.trueLock == 1 ? 0 : 1;
            }
            // No entry matched, so the last one is locked instead. With PLPs 0 and 1 in the table
            // and 7 requested, PLP 1 is used.
            if (i + 1 == count) {
                log_printf("INFO", "TUNER",
                           "[%s:%d] [port:%d][index:%d][AVL67X2_DVBTx_locksignal] fallback lock, channel_profile is %d, "
                           "data_plp_id = %d\n\n",
                           __func__, __LINE__, port, i, e.u32ChannelProfile, e.u8DataPLPID);
                AVL67X2_LockChannel_T2(port, f, bwKHz, static_cast<u8>(e.u32ChannelProfile), e.u8DataPLPID);
            }
        }
        if (chip != nullptr) {
            u8 locked = 0;
            AVL67X2_Check_LockStatus(port, chip, &locked);
        }
    }
    return s.trueLock == 1 ? 0 : 1;
}
