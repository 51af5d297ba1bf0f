// AVL6882 DVB-T/T2 channel scan into the port's channel table, the PLP ids
// handed to the framework's record, and the lock of the configured PLP.
#include "drivers/avl6882/avl6882_ops.h"

#include "core/log.h"
#include "drivers/avl6882/avl6882_api.h"
#include "drivers/avl6882/avl6882_chip.h"
#include "drivers/avl6882/avl6882_rx.h"
#include "drivers/frontend/fe_params.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr u32 PORTS = AVL6882_PORTS;
constexpr u32 STANDARD_DVBTX = 2;
constexpr u32 ACQUIRE_ANY = 5;
constexpr u32 ACQUIRE_T2_BASE = 2;
constexpr u32 ACQUIRE_T2_LITE = 3;
constexpr u32 PLP_LIST = 255;
constexpr u32 NOT_READ = 0xFFFFFFFF;

struct PortTable {
    std::array<TxChannelEntry, AVL6882_TX_CHANNELS> entries{};
    u32 count = 0;
};

struct ScanState {
    std::array<PortTable, PORTS> tables{};
    std::array<u8, PORTS> gAVL6882TrueLock{};
};

ScanState &St()
{
    static ScanState s;
    return s;
}

bool Valid(u8 port) { return port < PORTS; }

bool InDVBTx(u8 port)
{
    u32 standard = 0;
    GetMode6882(&standard, port);
    return standard == STANDARD_DVBTX;
}

void Append(PortTable &t, const TxTuneRequest &r, u32 standard, u8 layer, u8 plp, u32 profile)
{
    // Room for two profiles' full PLP lists; anything past that is dropped.
    if (t.count < t.entries.size()) {
        t.entries[t.count++] = {r.frequencyKHz, r.bandwidthKHz, standard, layer, plp, profile};
    }
}

}  // namespace

u8 GetTrueLockChannelStatus(u8 port)
{
    return Valid(port) ? St().gAVL6882TrueLock[port] : 0;
}

u32 AVL6882_TxChannelCount(u8 port)
{
    return Valid(port) ? St().tables[port].count : 0;
}

const TxChannelEntry *AVL6882_TxChannel(u8 port, u32 index)
{
    return Valid(port) && index < St().tables[port].count ? &St().tables[port].entries[index] : nullptr;
}

u32 AVL_ScanChannel_Tx(u8 port, const TxTuneRequest *request)
{
    if (!Valid(port) || request == nullptr) {
        return 2;
    }
    PortTable &table = St().tables[port];
    table.count = 0;
    if (!InDVBTx(port)) {
        log_printf("INFO", "TUNER", "[%s:%d] [port:%d][AVL_LockChannel_T] demod mode is not DVB-Tx,Err.\n\n", __func__,
                   __LINE__, port);
        return 2;
    }
    const int mhz = static_cast<int>(request->frequencyKHz / 1000);
    const int bwMhz = request->bandwidthKHz / 1000;
    log_printf("DEBUG", "TUNER",
               "[%s:%d] [port:%d][AVL_ChannelScan_Tx] Lock Tuner : \n===  Freq is %d MHz \n===  Bandwide is %d MHz \n\n",
               __func__, __LINE__, port, mhz, bwMhz);
    DVB_Tx_tuner_Lock(port, request);
    const u8 band = Convert2_6882Band(request->bandwidthKHz);
    u32 result = AVL6882_DVBTxChannelScan(band, ACQUIRE_ANY, port);
    log_printf("DEBUG", "TUNER", "[%s:%d] [port:%d][AVL_ChannelScan_Tx] 6882 Lock :Freq is %d MHz, Bandwide is %d MHz \n\n",
               __func__, __LINE__, port, mhz, bwMhz);
    u8 locked = 0;
    AVL_Check_LockStatus(port, &locked);
    if (locked != 1) {
        St().gAVL6882TrueLock[port] = 0;
        std::printf("[port:%d][DVBTx_Channel_ScanLock_Example] DVBTx channel scan is fail,Err.\n", port);
        return result;
    }
    St().gAVL6882TrueLock[port] = 1;
    log_printf("DEBUG", "TUNER", "[%s:%d] [prot:%d][AVL_ChannelScan_Tx] DVBTx is locked :Freq is %d MHz, Bandwide is %d MHz \n\n",
               __func__, __LINE__, port, mhz, bwMhz);
    DVBTxScanInfo6882 info{NOT_READ, 0, 0};
    result |= AVL6882_DVBTxGetScanInfo(&info, port);
    if (info.standard == NOT_READ) {
        // The lock went between the wait and the read: nothing is known of
        // the signal, so nothing is recorded and the port counts as unlocked.
        info = {};
        St().gAVL6882TrueLock[port] = 0;
        return result;
    }
    if (info.standard != 1) {
        Append(table, *request, 0, 1, 0, 0);
        if (info.detail1 == 1) {
            Append(table, *request, 0, 0, 0, 0);
        }
        return result;
    }
    std::array<u8, PLP_LIST> list{};
    u8 n = 0;
    result = AVL6882_DVBT2GetPLPList(list.data(), PLP_LIST, &n, port);
    log_printf("INFO", "TUNER", "[%s:%d] PLPNumber is %d\n\n", __func__, __LINE__, n);
    const u32 profile = info.detail1;
    for (u32 i = 0; i < n; ++i) {
        log_printf("INFO", "TUNER", "[%s:%d] [port:%d][DVB-T2_Scan_Info] DATA PLP ID is %d, profile = %d\n\n", __func__,
                   __LINE__, port, list[i], static_cast<int>(profile));
        Append(table, *request, 1, 0, list[i], profile);
    }
    if (info.detail2 != 1) {
        std::printf("[port:%d]No FEF \n", port);
        return result;
    }
    const u32 other = profile == 0 ? 1 : 0;
    AVL6882_DVBTxChannelScan(band, other == 1 ? ACQUIRE_T2_LITE : ACQUIRE_T2_BASE, port);
    AVL_Check_LockStatus(port, &locked);
    if (locked != 1) {
        return result;
    }
    n = 0;
    result = AVL6882_DVBT2GetPLPList(list.data(), PLP_LIST, &n, port);
    for (u32 i = 0; i < n; ++i) {
        log_printf("INFO", "TUNER",
                   "[%s:%d] [port:%d][DVB-T2_Scan_Info] Data PLP ID and common PLP ID pairing, DATA PLP ID is %d, "
                   "profile = %d\n\n",
                   __func__, __LINE__, port, list[i], static_cast<int>(other));
        Append(table, *request, 1, 0, list[i], other);
    }
    return result;
}

void GetPLP_Params(u8 port)
{
    TTunerParam *p = Fe_TxParams(port);
    if (!Valid(port) || p == nullptr) {
        return;
    }
    log_printf("INFO", "TUNER", "[%s:%d] old params. port[%d] plpnumber = %d\n\n", __func__, __LINE__, port, p->u8PLPNum);
    for (u32 i = 0; i < p->u8PLPNum; ++i) {
        log_printf("INFO", "TUNER", "[%s:%d] old params. port[%d] u8PLPArray[%d] = %d\n\n", __func__, __LINE__, port,
                   static_cast<int>(i), p->u8PLPArray[i]);
    }
    const PortTable &t = St().tables[port];
    // The record holds at most 255 ids.
    const u32 count = std::min<u32>(t.count, 255);
    p->u8PLPNum = static_cast<u8>(count);
    log_printf("INFO", "TUNER", "[%s:%d] new params. port[%d] plpnumber = %d\n\n", __func__, __LINE__, port, p->u8PLPNum);
    for (u32 i = 0; i < count; ++i) {
        p->u8PLPArray[i] = t.entries[i].u8DataPLPID;
        log_printf("INFO", "TUNER", "[%s:%d] new params. port[%d] u8PLPArray[%d] = %d \n\n", __func__, __LINE__, port,
                   static_cast<int>(i), p->u8PLPArray[i]);
    }
    if (count == 0) {
        p->u8PLPNum = 1;
        std::fill(std::begin(p->u8PLPArray), std::end(p->u8PLPArray), 0);
    }
}

u32 DVB_Tx_locksignal_example(u8 port, const TxTuneRequest *request)
{
    TTunerParam *p = Fe_TxParams(port);
    if (!Valid(port) || p == nullptr || request == nullptr) {
        return 2;
    }
    const PortTable &t = St().tables[port];
    u8 flag = 0;
    for (u32 i = 0; i < t.count; ++i) {
        const TxChannelEntry &e = t.entries[i];
        if (e.u32Standard == 0) {
            AVL_LockChannel_T(port, request->frequencyKHz, request->bandwidthKHz, e.u8Layer);
        } else {
            log_printf("DEBUG", "TUNER",
                       "[%s:%d] [port:%d][index:%d][DVB_Tx_locksignal_example] ----------------stTTunerParam->u8PLPID "
                       "is %d, data_plp_id = %d\n\n",
                       __func__, __LINE__, port, static_cast<int>(i), p->u8PLPID, e.u8DataPLPID);
            if (e.u8DataPLPID == p->u8PLPID) {
                log_printf("INFO", "TUNER",
                           "[%s:%d] [port:%d][index:%d][DVB_Tx_locksignal_example] -----------------channel_profile is "
                           "%d, data_plp_id = %d\n\n",
                           __func__, __LINE__, port, static_cast<int>(i), static_cast<int>(e.u32ChannelProfile),
                           e.u8DataPLPID);
                return AVL_LockChannel_T2(port, request->frequencyKHz, request->bandwidthKHz, e.u32ChannelProfile,
                                          e.u8DataPLPID);
            }
            if (i + 1 == t.count) {
                log_printf("INFO", "TUNER",
                           "[%s:%d] [port:%d][index:%d][DVB_Tx_locksignal_example] --------Second---------channel_"
                           "profile is %d, data_plp_id = %d\n\n",
                           __func__, __LINE__, port, static_cast<int>(i), static_cast<int>(e.u32ChannelProfile),
                           e.u8DataPLPID);
                AVL_LockChannel_T2(port, request->frequencyKHz, request->bandwidthKHz, e.u32ChannelProfile,
                                   e.u8DataPLPID);
            }
        }
        AVL_Check_LockStatus(port, &flag);
    }
    return flag == 1 ? 0 : 1;
}

u32 AVL_LockChannel_T(u8 port, u32 frequencyKHz, u32 bandwidthKHz, u8 layer)
{
    if (!Valid(port)) {
        return 2;
    }
    if (!InDVBTx(port)) {
        std::printf("[port:%d][AVL_LockChannel_T] demod mode is not DVB-Tx,Err.\n", port);
        return 2;
    }
    const TxTuneRequest r{frequencyKHz, static_cast<u16>(bandwidthKHz)};
    DVB_Tx_tuner_Lock(port, &r);
    std::printf("[port:%d][AVL_LockChannel_T] Freq is %d MHz, Bandwide is %d MHz, Layer Info is %d (0 : LP; 1 : HP)\n",
                port, static_cast<int>(frequencyKHz / 1000), static_cast<int>(bandwidthKHz / 1000), layer);
    const u16 result = AVL6882_DVBTAutoLock(Convert2_6882Band(bandwidthKHz), layer, port);
    if (result != 0) {
        std::printf("[port:%d][AVL_LockChannel_T] Failed to lock the channel!\n", port);
    }
    return result;
}

u32 AVL_LockChannel_T2(u8 port, u32 frequencyKHz, u32 bandwidthKHz, u32 profile, u8 dataPLPID)
{
    if (!Valid(port)) {
        return 2;
    }
    if (!InDVBTx(port)) {
        std::printf("[port:%d][AVL_LockChannel_T2] demod mode is not DVB-Tx,Err.\n", port);
        return 2;
    }
    const TxTuneRequest r{frequencyKHz, static_cast<u16>(bandwidthKHz)};
    DVB_Tx_tuner_Lock(port, &r);
    std::printf("[port:%d][AVL_LockChannel_T2] Freq is %d MHz, Bandwide is %d MHz, DATA PLP ID is %d \n", port,
                static_cast<int>(frequencyKHz / 1000), static_cast<int>(bandwidthKHz / 1000), dataPLPID);
    const u16 result = AVL6882_DVBT2AutoLock(Convert2_6882Band(bandwidthKHz), profile, dataPLPID, port);
    if (result != 0) {
        std::printf("[port:%d][AVL_LockChannel_T2] Failed to lock the channel!\n", port);
    }
    return result;
}
