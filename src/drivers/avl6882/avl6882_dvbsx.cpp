// AVL6882 DVB-S/S2 receiver, blind scan and DiSEqC master. The boot runs in
// this standard, so its initialisation and the DiSEqC set-up run at every
// bring-up; the rest has no caller on these cards and stays compact.
#include "drivers/avl6882/avl6882_rx.h"

#include "drivers/avl6882/avl6882_api.h"
#include "drivers/avl6882/avl6882_rxio.h"

#include <utility>

using namespace avl6882;

namespace {

constexpr u32 D = 0x16C000;  // DiSEqC block
constexpr u32 kDControl = D;
constexpr u32 kDTxStatus = D + 0x0C;
constexpr u32 kDRxByte = D + 0x10;
constexpr u32 kDRxStatus = D + 0x18;
constexpr u32 kDTxControl = D + 0x1C;
constexpr u32 kDRxFifo = D + 0x40;
constexpr u32 kDTxFifo = D + 0x80;
constexpr u32 kFunctionalMode = 0x1012;
constexpr u32 kLockState = 0xC9E;
constexpr u32 kMaxMessage = 8;

enum DiseqcState : u32 { kNone = 0, kReady = 1, kTone = 2, kBurst = 3, kMessage = 4 };

bool DiseqcPort(u8 port) { return port <= 1; }

// The DiSEqC lock of one operation, released on every path.
class DiseqcHold {
public:
    explicit DiseqcHold(u8 port) : sem_(AVL6882_DiseqcLock(port))
    {
        held_ = sem_ != nullptr && AVL6882_IBSP_WaitSemaphore(sem_) == 0;
    }
    ~DiseqcHold()
    {
        if (held_) {
            AVL6882_IBSP_ReleaseSemaphore(sem_);
        }
    }
    DiseqcHold(const DiseqcHold &) = delete;
    DiseqcHold &operator=(const DiseqcHold &) = delete;
    bool Held() const { return held_; }

private:
    AVL6882_Semaphore *sem_;
    bool held_ = false;
};

u16 SafeToSwitch(u8 port)
{
    const u32 state = AVL6882_Chip(port)->diseqcState;
    if (state == kReady || state == kTone) {
        return AVL_EC_OK;
    }
    if (state == kBurst || state == kMessage) {
        u32 status = 0;
        const u16 rc = R32(port, kDTxStatus, &status);
        return rc != 0 ? rc : (status & 0x40) != 0 ? AVL_EC_OK : AVL_EC_RUNNING;
    }
    return AVL_EC_GENERAL_FAIL;
}

u16 ModeOf(u8 port, u32 *mode)
{
    u16 v = 0;
    const u16 rc = R16(port, kFunctionalMode, &v);
    *mode = v & 1;
    return rc;
}

// Sends a message (mode 0) or a tone burst (modes 1, 2) from the FIFO bytes.
u16 Transmit(u8 port, u32 mode, const u8 *bytes, u32 length, u32 stateAfter)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    DiseqcHold hold(port);
    if (!hold.Held()) {
        return AVL_EC_SEM_FAIL;
    }
    u16 rc = SafeToSwitch(port);
    if (rc != 0) {
        return rc;
    }
    u32 control = 0;
    rc |= R32(port, kDControl, &control);
    const bool toneWasOn = c->diseqcState == kTone && (control & 0x400) != 0;
    if (toneWasOn) {
        control &= ~0xC00u;
        rc |= W32(port, kDControl, control);
        AVL6882_IBSP_Delay(20);
    }
    u32 txControl = 0;
    rc |= R32(port, kDTxControl, &txControl);
    rc |= W32(port, kDTxControl, txControl | 1);
    rc |= W32(port, kDTxControl, txControl & ~1u);
    control = (control & ~7u) | mode;
    rc |= W32(port, kDControl, control);
    for (u32 i = 0; i < length; ++i) {
        rc |= W32(port, kDTxFifo, bytes[i]);
    }
    rc |= W32(port, kDControl, control | 4);
    if (rc == 0) {
        c->diseqcState = stateAfter;
    }
    bool done = false;
    for (u32 i = 0; i < 500 && !done; ++i) {
        AVL6882_IBSP_Delay(1);
        u32 status = 0;
        rc |= R32(port, kDTxStatus, &status);
        done = (status & 0x40) != 0;
    }
    if (!done) {
        return rc | 32;
    }
    AVL6882_IBSP_Delay(20);
    if (toneWasOn) {
        control = (control & ~7u) | 3;
        rc |= W32(port, kDControl, control);
        rc |= W32(port, kDControl, control | 0x400);
        c->diseqcState = kTone;
    }
    return rc;
}

}  // namespace

u16 DVBSx_Initialize_Demod(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    // Clocks in units of 10 kHz.
    u16 rc = W16(port, 0xF68, c->mpegClockHz / 10000);
    rc |= W16(port, 0xF6A, c->demodClockHz / 10000);
    rc |= W16(port, 0x10A0, c->adcClockHz / 10000);
    rc |= W16(port, 0xF64, c->pllClock4Hz / 10000);
    rc |= W32(port, 0xE00, c->dvbSxConfig[0]);
    rc |= W32(port, 0xE10, 1);
    rc |= W32(port, 0xE14, 1);
    rc |= W16(port, 0x1034, 0);
    rc |= W16(port, 0xED6, 0);
    rc |= c->sAgcOff != 0 ? DisableSAGC6882(port) : EnableSAGC6882(port);
    const DVBSxDiseqcConfig diseqc{22, 0, 0, 0, c->dvbSxConfig[1]};
    return rc | DVBSx_Diseqc_Initialize_Demod(&diseqc, port);
}

u16 DVBSx_Diseqc_Initialize_Demod(const DVBSxDiseqcConfig *config, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr || config == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    DiseqcHold hold(port);
    if (!hold.Held()) {
        return AVL_EC_SEM_FAIL;
    }
    u16 rc = W32(port, D + 0x20, 1);
    rc |= W32(port, D + 0x28, 2000000);
    rc |= W32(port, D + 0x2C, c->pllClock4Hz);
    rc |= W32(port, D + 0x04, config->toneKHz * 2);
    rc |= W32(port, D + 0x08, c->pllClock4Hz / 1000);
    u32 control = 0;
    rc |= R32(port, kDControl, &control);
    control = (control & 0x300) | 0x20 | (config->optionA & 1) << 6 | (config->optionB & 1) << 4;
    rc |= W32(port, kDControl, control | 8);
    rc |= W32(port, kDControl, (control | 8) & ~0x20u);
    rc |= W32(port, kDTxControl, config->txSetting << 2 | 0x0A);
    rc |= W32(port, D + 0x14, config->rxOption);
    rc |= W32(port, D + 0x20, 0);
    if (rc == 0) {
        c->diseqcState = kReady;
    }
    return rc;
}

u16 DVBSx_GetLockStatus_Demod(u8 *locked, u8 port)
{
    if (AVL6882_Chip(port) == nullptr || locked == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 v = 0;
    const u16 rc = R16(port, kLockState, &v);
    *locked = rc == 0 && v == 1 ? 1 : 0;
    return rc;
}

u16 DVBSx_GetSNR_Demod(u32 *snr, u8 port)
{
    if (AVL6882_Chip(port) == nullptr || snr == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 v = 0;
    const u16 rc = R32(port, 0xC20, &v);
    if (rc == 0) {
        *snr = v > 10000 ? 0 : v;
    }
    return rc;
}

u16 DVBSx_GetSignalQuality_Demod(u16 *sqi, u8 port)
{
    if (sqi == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 snr = 0;
    const u16 rc = DVBSx_GetSNR_Demod(&snr, port);
    if (rc == 0) {
        *sqi = static_cast<u16>(snr <= 2500 ? snr * 100 / 2500 : 100);
    }
    return rc;
}

u16 DVBSx_GetPrePostBER_Demod(u32 *ber, u32 type, u8 port)
{
    if (AVL6882_Chip(port) == nullptr || ber == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    static constexpr u32 kReg[4] = {0, 0xCC4, 0xCCC, 0xCC8};
    if (type == 0) {
        *ber = 0;
    } else if (type <= 3) {
        u32 v = 0;
        const u16 rc = R32(port, kReg[type], &v);
        if (rc == 0) {
            *ber = v * 100;
        }
        return rc;
    }
    return AVL_EC_OK;
}

u16 AVL_Demod_DVBSx_GetFreqOffset(s32 *offset, u8 port)
{
    if (AVL6882_Chip(port) == nullptr || offset == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 v = 0;
    const u16 rc = R16(port, 0xC78, &v);
    if (rc == 0) {
        *offset = static_cast<s16>(v) * 100000;
    }
    return rc;
}

u16 AVL_Demod_DVBSx_SetFunctionalMode(u32 mode, u8 port)
{
    if (!DiseqcPort(port)) {
        return AVL_EC_GENERAL_FAIL;
    }
    return W16(port, kFunctionalMode, mode) | W16(port, 0x100A, 0);
}

u16 AVL_Demod_DVBSx_GetFunctionalMode(u32 *mode, u8 port)
{
    if (!DiseqcPort(port) || mode == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    return ModeOf(port, mode);
}

namespace {

// Lock operations: the functional mode must be the demodulator (0); ports 2
// and 3 cannot read it and count as blind scan.
u16 LockPreamble(u8 port, u32 *mode)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    if (c->sleeping != 0) {
        return AVL_EC_SLEEP;
    }
    *mode = 1;
    return DiseqcPort(port) ? ModeOf(port, mode) : AVL_EC_OK;
}

}  // namespace

u16 AVL_Demod_DVBSxAutoLock(u32 symbolRate, u8 port)
{
    u32 mode = 1;
    u16 rc = LockPreamble(port, &mode);
    if (rc == AVL_EC_GENERAL_FAIL || rc == AVL_EC_SLEEP) {
        return rc;
    }
    rc |= Cmd(port, 3);
    if (mode != 0) {
        return rc | AVL_EC_NOT_SUPPORTED;
    }
    rc |= W16(port, kLockState, 0);
    rc |= W16(port, 0x1004, 20);
    rc |= W16(port, 0xF9A, 0);
    rc |= W16(port, 0x100A, 1);
    rc |= W32(port, 0xE54, symbolRate);
    return rc | Cmd(port, 2);
}

u16 AVL_Demod_DVBSxManualLock(const DVBSxManualLockInfo *info, u8 port)
{
    if (info == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 mode = 1;
    u16 rc = LockPreamble(port, &mode);
    if (rc == AVL_EC_GENERAL_FAIL || rc == AVL_EC_SLEEP) {
        return rc;
    }
    if (mode != 0) {
        return rc | AVL_EC_NOT_SUPPORTED;
    }
    rc |= W16(port, kLockState, 0);
    rc |= W16(port, 0xF9A, 1);
    if (info->standard == 1) {
        rc |= W16(port, 0x1058, info->s2ParamA);
        rc |= W16(port, 0x105A, info->s2ParamB);
    } else if (info->standard == 0) {
        rc |= W32(port, 0xE44, info->dvbsParam);
    } else {
        return rc | AVL_EC_NOT_SUPPORTED;
    }
    rc |= W16(port, 0x1004, info->standard);
    if (info->selector != 2) {
        rc |= W32(port, 0xE34, info->selector);
        rc |= W16(port, 0x100A, 0);
    } else {
        rc |= W16(port, 0x100A, 1);
    }
    rc |= W32(port, 0xE54, info->symbolRate);
    rc |= Cmd(port, 3);
    return rc | Cmd(port, 2);
}

u16 AVL_Demod_DVBSxGetModulationInfo(DVBSxModulationInfo *info, u8 port)
{
    if (AVL6882_Chip(port) == nullptr || info == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = R32(port, 0xC0C, &info->word0C0C);
    rc |= R32(port, 0xC10, &info->word0C10);
    rc |= R32(port, 0xCD0, &info->word0CD0);
    rc |= R32(port, 0xE0C, &info->word0E0C);
    if (info->word0E0C != 0) {
        rc |= R8To(port, 0x103F, &info->s2Byte);
    } else {
        rc |= R32(port, 0xE44, &info->dvbsParam);
    }
    return rc;
}

u16 AVL_Demod_DVBSx_SetDishPointingMode(u32 on, u8 port)
{
    u32 mode = 1;
    if (!DiseqcPort(port) || ModeOf(port, &mode) != 0 || mode != 0) {
        return AVL_EC_GENERAL_FAIL;
    }
    return W16(port, 0xEFE, on != 0 ? 10 : 12) | W16(port, 0x100E, on != 0 ? 0 : 1);
}

u16 DVBSx_SetAGCPola(u32 polarity, u8 port)
{
    return AVL6882_Chip(port) == nullptr ? AVL_EC_GENERAL_FAIL : W32(port, 0xE00, polarity);
}

u16 DVBSx_SetFwData_Demod(const u8 *image, u32 size, u8 port) { return AVL6882_SupplyPatch(1, image, size, port); }

u16 AVL_Demod_DVBSx_BlindScan_Start(const DVBSxBlindScanRange *range, u16 setting, u8 port)
{
    u32 mode = 0;
    if (!DiseqcPort(port) || range == nullptr || ModeOf(port, &mode) != 0 || mode != 1) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = W16(port, 0xFC6, setting);
    rc |= W16(port, 0x1026, range->scanOption);
    const u32 minimum = range->minSymbolRate > 1000 ? range->minSymbolRate - 200u : 800u;
    if (range->startFrequency >= range->stopFrequency) {
        rc |= AVL_EC_GENERAL_FAIL;
    }
    if (rc == 0) {
        rc |= W16(port, 0xFC0, (range->startFrequency + range->stopFrequency) / 2);
        rc |= W16(port, 0xFD0, minimum);
        rc |= W16(port, 0xFD6, range->maxSymbolRate + 200u);
        rc |= W16(port, 0xFCC, range->startFrequency);
        rc |= W16(port, 0xFD2, range->stopFrequency);
        rc |= W16(port, 0xCB6, 0);
    }
    if (rc == 0) {
        rc |= Cmd(port, 3);
        rc |= Cmd(port, 9);
    }
    return rc;
}

u16 AVL_Demod_DVBSx_BlindScan_GetStatus(u16 status[4], u8 port)
{
    if (AVL6882_Chip(port) == nullptr || status == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = R16(port, 0xCB6, &status[0]);
    if (status[0] > 100) {
        status[0] = 100;
    }
    rc |= R16(port, 0xCB0, &status[1]);
    rc |= R16(port, 0xFCC, &status[2]);
    return rc | R16(port, 0xCB4, &status[3]);
}

u16 AVL_Demod_DVBSx_BlindScan_Cancel(u8 port)
{
    u32 mode = 0;
    if (!DiseqcPort(port) || ModeOf(port, &mode) != 0 || mode != 1) {
        return AVL_EC_GENERAL_FAIL;
    }
    return Cmd(port, 3);
}

u16 AVL_Demod_DVBSx_BlindScan_ReadChannelInfo(u32 startIndex, u16 *count, DVBSxBlindScanChannel *channels, u8 port)
{
    if (AVL6882_Chip(port) == nullptr || count == nullptr || channels == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 total = 0;
    u16 rc = R16(port, 0xCB0, &total);
    if (startIndex > total) {
        *count = 0;
    } else if (startIndex + *count > total) {
        *count = static_cast<u16>(total - startIndex);
    }
    for (u32 i = 0; i < *count; ++i) {
        for (u32 w = 0; w < 3; ++w) {
            rc |= R32(port, 0x200C00 + 12 * (startIndex + i) + 4 * w, &channels[i].words[w]);
        }
    }
    for (u32 i = 0; i + 1 < *count; ++i) {
        u32 smallest = i;
        for (u32 j = i + 1; j < *count; ++j) {
            if (channels[j].words[0] < channels[smallest].words[0]) {
                smallest = j;
            }
        }
        std::swap(channels[i], channels[smallest]);
    }
    return rc;
}

u16 AVL_Demod_DVBSx_BlindScan_Reset(u8 port)
{
    return DiseqcPort(port) ? W16(port, 0x1010, 1) : AVL_EC_GENERAL_FAIL;
}

u16 AVL_Demod_DVBSx_Diseqc_IsSafeToSwitchMode(u8 port)
{
    return DiseqcPort(port) ? SafeToSwitch(port) : AVL_EC_GENERAL_FAIL;
}

u16 AVL_Demod_DVBSx_Diseqc_SendModulationData(const u8 *data, u32 length, u8 port)
{
    if (!DiseqcPort(port) || data == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    if (length > kMaxMessage) {
        return AVL_EC_SEM_FAIL;
    }
    return Transmit(port, 0, data, length, kMessage);
}

u16 AVL_Demod_DVBSx_Diseqc_SendTone(u32 tone, u32 count, u8 port)
{
    if (!DiseqcPort(port)) {
        return AVL_EC_GENERAL_FAIL;
    }
    if (count > kMaxMessage) {
        return AVL_EC_SEM_FAIL;
    }
    static constexpr u8 kOnes[kMaxMessage] = {1, 1, 1, 1, 1, 1, 1, 1};
    return Transmit(port, tone == 0 ? 1 : 2, kOnes, count, kBurst);
}

u16 AVL_Demod_DVBSx_Diseqc_StartContinuous(u8 port)
{
    if (!DiseqcPort(port)) {
        return AVL_EC_GENERAL_FAIL;
    }
    DiseqcHold hold(port);
    if (!hold.Held()) {
        return AVL_EC_SEM_FAIL;
    }
    u16 rc = SafeToSwitch(port);
    if (rc != 0) {
        return rc;
    }
    u32 control = 0;
    rc |= R32(port, kDControl, &control);
    control = (control & ~7u) | 3;
    rc |= W32(port, kDControl, control);
    rc |= W32(port, kDControl, control | 0x400);
    if (rc == 0) {
        AVL6882_Chip(port)->diseqcState = kTone;
    }
    return rc;
}

u16 AVL_Demod_DVBSx_Diseqc_StopContinuous(u8 port)
{
    if (!DiseqcPort(port)) {
        return AVL_EC_GENERAL_FAIL;
    }
    DiseqcHold hold(port);
    if (!hold.Held()) {
        return AVL_EC_SEM_FAIL;
    }
    if (AVL6882_Chip(port)->diseqcState != kTone) {
        return AVL_EC_OK;
    }
    u32 control = 0;
    const u16 rc = R32(port, kDControl, &control);
    return rc | W32(port, kDControl, control & ~0xC00u);
}

u16 AVL_Demod_DVBSx_Diseqc_GetTxStatus(u8 status[2], u8 port)
{
    if (!DiseqcPort(port) || status == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    DiseqcHold hold(port);
    u32 v = 0;
    const u16 rc = R32(port, kDTxStatus, &v);
    status[0] = static_cast<u8>(v >> 6 & 1);
    status[1] = static_cast<u8>(v >> 2 & 0xF);
    return rc;
}

u16 AVL_Demod_DVBSx_Diseqc_GetRxStatus(u8 status[3], u8 port)
{
    if (!DiseqcPort(port) || status == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    DiseqcHold hold(port);
    if (AVL6882_Chip(port)->diseqcState != kMessage) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 v = 0;
    u16 rc = R32(port, kDRxStatus, &v);
    status[2] = static_cast<u8>(v >> 2 & 1);
    status[0] = static_cast<u8>(v >> 3 & 0xF);
    u32 byte = 0;
    rc |= R32(port, kDRxByte, &byte);
    status[1] = static_cast<u8>(byte);
    return rc;
}

u16 AVL_Demod_DVBSx_Diseqc_ReadModulationData(u8 *data, u8 *length, u8 port)
{
    if (!DiseqcPort(port) || data == nullptr || length == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    DiseqcHold hold(port);
    ChipInternal6882 *c = AVL6882_Chip(port);
    u32 rx = 0;
    u32 control = 0;
    u16 rc = R32(port, kDRxStatus, &rx);
    rc |= R32(port, kDControl, &control);
    const bool receive = (control & 0x100) != 0;
    if (receive) {
        c->diseqcState = kMessage;
    }
    const bool flag = (rx & 4) != 0;
    if (c->diseqcState != kMessage || receive == flag) {
        return rc | AVL_EC_GENERAL_FAIL;
    }
    *length = static_cast<u8>(rx >> 3 & 0xF);
    for (u32 i = 0; i < *length; ++i) {
        u32 word = 0;
        rc |= R32(port, kDRxFifo, &word);
        data[i] = static_cast<u8>(word);
    }
    return rc;
}
