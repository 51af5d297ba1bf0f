// AVL6211 blind scan: the chip's window search, a process layer that steps
// through a band and locks every carrier found, and an interface layer that
// steps windows and collects a transponder list.
#include "drivers/avl6211/avl6211_chip.h"
#include "drivers/avl6211/avl6211_ops.h"

#include "core/log.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr u16 MODE_DEMOD = 0;
constexpr u16 MODE_BLIND_SCAN = 1;
constexpr u16 RATE_FLOOR_KSPS = 800;
constexpr u16 RATE_MARGIN_KSPS = 200;
constexpr u32 RESULT_BYTES = 12;
constexpr u16 READ_BATCH = 10;
constexpr u32 PROCESS_TUNER_RATE = 30000000;  // Hz, while a window is scanned
constexpr u32 PROCESS_SETTLE_MS = 100;
constexpr u32 LOCK_SETTLE_MS = 150;
constexpr u32 LOCK_POLL_MS = 10;
constexpr u32 LOCK_FLAGS = (AVL_STD_UNDEFINED << AVL_CH_STANDARD_SHIFT) | AVL_CH_AUTO_IQ;
static_assert(LOCK_FLAGS == 0x30);
constexpr u16 API_HALF_WINDOW = 320;  // 100 kHz
constexpr u16 API_FILTER = 340;
constexpr u32 API_SETTLE_MS = 50;
constexpr u32 API_EXIT_POLL_MS = 50;
constexpr u32 API_EXIT_SETTLE_MS = 10;
constexpr u32 PROCESS_SLACK = 4000;
constexpr u32 API_SLACK = 3500;

u16 Mode(u8 port, DvbSxChipObject *chip, u16 *mode)
{
    return AVL_DVBSx_IBase_GetFunctionalMode(port, mode, chip);
}

u16 TunerLockState(DvbSxTunerObject *tuner)
{
    return tuner->GetLockStatus != nullptr ? tuner->GetLockStatus(tuner) : AVL_EC_OK;
}

// The operation register back at idle, at most AVL_OP_WAIT_READS reads apart.
u16 WaitOperation(u8 port, DvbSxChipObject *chip)
{
    u16 rc = AVL_EC_RUNNING;
    for (u32 i = 0; i < AVL_OP_WAIT_READS; ++i) {
        rc = AVL_DVBSx_IBase_GetRxOPStatus(port, chip);
        if (rc != AVL_EC_RUNNING) {
            break;
        }
        AVL_DVBSx_IBSP_Delay(AVL_OP_WAIT_MS);
    }
    return rc;
}

u32 Distance(u32 value, u32 unit)
{
    const u32 r = value % unit;
    return r <= unit / 2 ? r : unit - r;
}

}  // namespace

u16 AVL_DVBSx_IBlindScan_Scan(u8 port, const DvbSxScanWindow *window, u16 filter, DvbSxChipObject *chip)
{
    if (window == nullptr || chip == nullptr) {
        return AVL_EC_GENERAL;
    }
    u16 mode = 0;
    u16 rc = Mode(port, chip, &mode);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    if (mode != MODE_BLIND_SCAN) {
        return AVL_EC_GENERAL;
    }
    rc = AVL_DVBSx_II2C_Write16(port, chip, AVL_BS_FILTER, filter);
    // Below 200 kS/s the chip's 16-bit difference would wrap to a huge rate.
    const u16 lowest = window->usMinRate <= RATE_FLOOR_KSPS + RATE_MARGIN_KSPS - 1
                           ? RATE_FLOOR_KSPS
                           : static_cast<u16>(window->usMinRate - RATE_MARGIN_KSPS);
    if (window->usStart >= window->usStop) {
        return AVL_EC_GENERAL;
    }
    if (rc != AVL_EC_OK) {
        return rc;
    }
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_BS_CENTRE,
                                 static_cast<u16>((static_cast<u32>(window->usStart) + window->usStop) / 2));
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_BS_MIN_RATE, lowest);
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_BS_MAX_RATE, static_cast<u16>(window->usMaxRate + RATE_MARGIN_KSPS));
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_BS_START, window->usStart);
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_BS_STOP, window->usStop);
    if (rc == AVL_EC_OK) {
        rc = AVL_DVBSx_IBase_SendRxOP(port, AVL_OP_BLIND_SCAN, chip);
    }
    return rc;
}

u16 AVL_DVBSx_IBlindScan_GetScanStatus(u8 port, u16 *status, DvbSxChipObject *chip)
{
    if (status == nullptr || chip == nullptr) {
        return AVL_EC_GENERAL;
    }
    u16 rc = AVL_DVBSx_II2C_Read16(port, chip, AVL_BS_PROGRESS, &status[0]);
    if (status[0] > 100) {
        status[0] = 0;
    }
    rc |= AVL_DVBSx_II2C_Read16(port, chip, AVL_BS_FOUND, &status[1]);
    rc |= AVL_DVBSx_II2C_Read16(port, chip, AVL_BS_START, &status[2]);
    rc |= AVL_DVBSx_II2C_Read16(port, chip, AVL_BS_FOURTH, &status[3]);
    return rc;
}

u16 AVL_DVBSx_IBlindScan_Cancel(u8 port, DvbSxChipObject *chip)
{
    u16 mode = 0;
    const u16 rc = Mode(port, chip, &mode);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    if (mode != MODE_BLIND_SCAN) {
        return AVL_EC_GENERAL;
    }
    return AVL_DVBSx_IBase_SendRxOP(port, AVL_OP_HALT, chip);
}

u16 AVL_DVBSx_IBlindScan_Reset(u8 port, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Write16(port, chip, AVL_BS_RESET, 1);
}

u16 AVL_DVBSx_IBlindScan_ReadChannelInfo(u8 port, u16 first, u16 *count, DvbSxScanChannel *out, DvbSxChipObject *chip)
{
    if (count == nullptr || out == nullptr || chip == nullptr) {
        return AVL_EC_GENERAL;
    }
    u16 found = 0;
    u16 rc = AVL_DVBSx_II2C_Read16(port, chip, AVL_BS_FOUND, &found);
    if (rc != AVL_EC_OK) {
        *count = 0;
        return rc;
    }
    const u16 available = found > first ? static_cast<u16>(found - first) : 0;
    *count = std::min(*count, available);
    u16 base = 0;
    rc = AVL_DVBSx_II2C_Read16(port, chip, AVL_BS_LIST_BASE, &base);
    for (u16 i = 0; rc == AVL_EC_OK && i < *count; ++i) {
        const u32 at = base + AVL_BS_LIST_OFFSET + RESULT_BYTES * (static_cast<u32>(first) + i);
        rc |= AVL_DVBSx_II2C_Read32(port, chip, at, &out[i].uiFrequency);
        rc |= AVL_DVBSx_II2C_Read32(port, chip, at + 4, &out[i].uiSymbolRate);
        rc |= AVL_DVBSx_II2C_Read32(port, chip, at + 8, &out[i].uiFlags);
    }
    if (rc != AVL_EC_OK) {
        *count = 0;
        return rc;
    }
    AVL_DVBSx_IBlindScanProcess_ChannelsQsort(out, 0, *count);
    return AVL_EC_OK;
}

u32 AVL_DVBSx_IBlindScan_RoundRate(u32 rate, u32 tenThousandSlack)
{
    u32 r = rate % 10000;
    u32 d = Distance(rate, 10000);
    if ((rate > 10000000 && d < tenThousandSlack) || (rate > 5000000 && d <= 1999)) {
        rate = r > 4999 ? rate - r + 10000 : rate - r;
    }
    r = rate % 1000;
    d = Distance(rate, 1000);
    if (rate <= 4999999 && d <= 499) {
        rate = r > 499 ? rate - r + 1000 : rate - r;
    }
    return rate / 1000 * 1000;
}

u16 AVL_DVBSx_IBlindScanProcess_JudgeChannels(const DvbSxScanChannel *a, const DvbSxScanChannel *b)
{
    const u64 fd = static_cast<u64>(std::llabs(static_cast<s64>(a->uiFrequency) - b->uiFrequency));
    const u64 rd = static_cast<u64>(std::llabs(static_cast<s64>(a->uiSymbolRate) - b->uiSymbolRate));
    bool same = false;
    if (a->uiSymbolRate >= 20000000) {
        same = fd <= 4999 && rd < 100000;
    } else if (a->uiSymbolRate < 10000000) {
        same = fd <= 2999 && rd < 25000;
    } else {
        same = fd <= 2999 && rd < 50000;
    }
    if (fd < (static_cast<u64>(a->uiSymbolRate) + b->uiSymbolRate) / 2000) {
        same = true;
    }
    return same ? 1 : 0;
}

void AVL_DVBSx_IBlindScanProcess_ChannelsQsort(DvbSxScanChannel *list, u16 first, u16 end)
{
    for (u16 i = static_cast<u16>(first + 1); i < end; ++i) {
        for (u16 j = i; j > first && list[j - 1].uiFrequency > list[j].uiFrequency; --j) {
            std::swap(list[j - 1], list[j]);
        }
    }
}

u16 AVL_DVBSx_IBlindScanProcess_ChannelsFilter(DvbSxScanProcess *state, const DvbSxScanChannel *results, u16 n)
{
    u16 added = 0;
    for (u16 i = 0; i < n; ++i) {
        bool known = false;
        for (u16 k = 0; k < state->usChannelCount && !known; ++k) {
            known = AVL_DVBSx_IBlindScanProcess_JudgeChannels(&results[i], &state->astChannels[k]) == 1;
        }
        if (known) {
            continue;
        }
        const u32 at = static_cast<u32>(state->usChannelCount) + state->usNewChannels + added;
        if (at >= AVL_BS_PROCESS_CHANNELS) {
            LOG_AT("WARNING", "TUNER", "blind scan: channel list full, carrier at %u kHz dropped\n",
                   results[i].uiFrequency);
            continue;
        }
        state->astChannels[at] = results[i];
        state->astChannels[at].uiSymbolRate = AVL_DVBSx_IBlindScan_RoundRate(results[i].uiSymbolRate, PROCESS_SLACK);
        ++added;
    }
    return added;
}

u16 AVL_DVBSx_IBlindScanProcess_ReadChannels(u8 port, DvbSxChipObject *chip, DvbSxScanProcess *state, u16 found)
{
    // Only this window's entries move: the accepted ones keep their places
    // (and their locked flags).
    const u16 windowFirst = static_cast<u16>(state->usChannelCount + state->usNewChannels);
    for (u16 first = 0; first < found; first = static_cast<u16>(first + READ_BATCH)) {
        DvbSxScanChannel batch[READ_BATCH];
        u16 count = static_cast<u16>(std::min<u32>(READ_BATCH, found - first));
        const u16 rc = AVL_DVBSx_IBlindScan_ReadChannelInfo(port, first, &count, batch, chip);
        if (rc != AVL_EC_OK) {
            return rc;
        }
        state->usNewChannels = static_cast<u16>(state->usNewChannels + AVL_DVBSx_IBlindScanProcess_ChannelsFilter(state, batch, count));
        AVL_DVBSx_IBlindScanProcess_ChannelsQsort(state->astChannels, windowFirst,
                                                  static_cast<u16>(state->usChannelCount + state->usNewChannels));
    }
    return AVL_EC_OK;
}

void AVL_DVBSx_IBlindScanProcess_UpdateProgress(DvbSxScanProcess *state, u16 *progress)
{
    if (state->usScanStop <= state->usScanStart || state->usNextStart < state->usScanStart) {
        return;
    }
    const u32 p = (static_cast<u32>(state->usNextStart) - state->usScanStart) * 100u /
                  (static_cast<u32>(state->usScanStop) - state->usScanStart);
    if (p <= 100 && progress != nullptr) {
        *progress = static_cast<u16>(p);
    }
}

u16 AVL_DVBSx_IBlindScanProcess_ScanStart(u8 port, DvbSxChipObject *chip, DvbSxTunerObject *tuner,
                                          DvbSxScanProcess *state)
{
    u16 rc = AVL_DVBSx_IBase_SetFunctionalMode(port, chip, MODE_BLIND_SCAN);
    const u16 start = std::max(state->usNextStart, state->usScanStart);
    rc |= AVL_DVBSx_IBlindScan_Reset(port, chip);
    if (start >= state->usScanStop) {
        state->usState = 0;
        return AVL_EC_GENERAL;
    }
    u32 stop = static_cast<u32>(start) + 2u * state->usStep;
    if (stop >= state->usScanStop) {
        stop = state->usScanStop;
        state->usLastWindow = 1;
    }
    state->stWindow = {start, static_cast<u16>(stop), state->usMinRate, state->usMaxRate};
    // The tuner sits at the window's centre, where the chip searches around.
    const u16 centre = static_cast<u16>((start + stop) / 2);
    tuner->usFrequency = centre;
    tuner->usLPF = state->usFilter;
    tuner->uiSymbolRate = PROCESS_TUNER_RATE;
    rc |= tuner->Lock(port, centre / 10u, PROCESS_TUNER_RATE / 1000u, chip);
    AVL_DVBSx_IBSP_Delay(PROCESS_SETTLE_MS);
    if (rc != AVL_EC_OK || TunerLockState(tuner) != AVL_EC_OK) {
        return AVL_EC_GENERAL;
    }
    return AVL_DVBSx_IBlindScan_Scan(port, &state->stWindow, state->usFilter, chip);
}

u16 AVL_DVBSx_IBlindScanProcess_Start(u8 port, DvbSxChipObject *chip, DvbSxTunerObject *tuner, DvbSxScanProcess *state,
                                      u16 start, u16 stop, u16 minRate, u16 maxRate, u16 filter, u16 step)
{
    if (chip == nullptr || tuner == nullptr || tuner->Lock == nullptr || state == nullptr || stop < start ||
        maxRate < minRate) {
        return AVL_EC_GENERAL;
    }
    *state = DvbSxScanProcess{};
    state->usMinRate = minRate;
    state->usMaxRate = maxRate;
    state->usFilter = filter;
    state->usStep = step;
    state->usState = 1;
    state->usScanStart = start >= step ? static_cast<u16>(start - step) : start;
    state->usScanStop = static_cast<u16>(std::min<u32>(0xFFFF, static_cast<u32>(stop) + step));
    return AVL_DVBSx_IBlindScanProcess_ScanStart(port, chip, tuner, state);
}

u16 AVL_DVBSx_IBlindScanProcess_LockChannel(u8 port, DvbSxChipObject *chip, DvbSxTunerObject *tuner, u32 freqMHz,
                                            u32 symbolRateHz)
{
    tuner->usFrequency = static_cast<u16>(freqMHz * 10);
    tuner->uiSymbolRate = symbolRateHz;
    AVL_DVBSx_ITuner_CalculateLPF(static_cast<u16>(symbolRateHz / 10000), tuner);
    u16 rc = AVL_DVBSx_IBase_Halt(port, chip);
    if (rc == AVL_EC_OK) {
        rc = WaitOperation(port, chip);
    }
    if (rc != AVL_EC_OK) {
        return rc;
    }
    if ((rc = tuner->Lock(port, freqMHz, symbolRateHz / 1000, chip)) != AVL_EC_OK) {
        return rc;
    }
    AVL_DVBSx_IBSP_Delay(LOCK_SETTLE_MS);
    if ((rc = TunerLockState(tuner)) != AVL_EC_OK) {
        return rc;
    }
    const DvbSxChannel channel = {0, symbolRateHz, LOCK_FLAGS};
    if ((rc = AVL_DVBSx_IRx_LockChannel(port, &channel, chip)) != AVL_EC_OK) {
        return rc;
    }
    if ((rc = WaitOperation(port, chip)) != AVL_EC_OK) {
        return rc;
    }
    const u32 polls = Avl6211_LockWaitMs(symbolRateHz / 1000) / LOCK_POLL_MS;
    for (u32 i = 0; i < polls; ++i) {
        u16 lock = 0;
        if (AVL_DVBSx_IRx_GetLockStatus(port, &lock, chip) == AVL_EC_OK && lock == 1) {
            return AVL_EC_OK;
        }
        AVL_DVBSx_IBSP_Delay(LOCK_POLL_MS);
    }
    return AVL_EC_TIMEOUT;
}

u16 AVL_DVBSx_IBlindScanProcess_ScanLock(u8 port, DvbSxChipObject *chip, DvbSxTunerObject *tuner,
                                         DvbSxScanProcess *state, u16 *progress)
{
    if (chip == nullptr || tuner == nullptr || state == nullptr) {
        return 0;
    }
    if (state->usState == 1) {
        u16 status[4] = {};
        if (AVL_DVBSx_IBlindScan_GetScanStatus(port, status, chip) != AVL_EC_OK) {
            state->usState = 0;
            return 0;
        }
        AVL_DVBSx_IBlindScanProcess_UpdateProgress(state, progress);
        if (status[0] == 100) {
            state->usNextStart = status[2];
            state->usChannelCount = static_cast<u16>(state->usChannelCount + state->usNewChannels);
            state->usNewChannels = 0;
            if (status[1] > 0 && AVL_DVBSx_IBlindScanProcess_ReadChannels(port, chip, state, status[1]) != AVL_EC_OK) {
                state->usState = 0;
                return 0;
            }
            state->usState = 2;
            if (state->usLastWindow == 1) {
                state->usChannelCount = static_cast<u16>(state->usChannelCount + state->usNewChannels);
                state->usNewChannels = 0;
            }
        }
        if (state->usState != 2) {
            return 1;
        }
    }
    if (state->usState != 2) {
        return 0;
    }
    while (state->usLockIndex < state->usChannelCount) {
        const u16 i = state->usLockIndex;
        AVL_DVBSx_IBase_SetFunctionalMode(port, chip, MODE_DEMOD);
        const DvbSxScanChannel &c = state->astChannels[i];
        const bool locked = AVL_DVBSx_IBlindScanProcess_LockChannel(port, chip, tuner, c.uiFrequency / 1000,
                                                                   c.uiSymbolRate) == AVL_EC_OK;
        state->usLockIndex = static_cast<u16>(i + 1);
        if (locked) {
            state->ausLocked[i] = 1;
            return 2;
        }
    }
    if (state->usLastWindow == 1) {
        state->usState = 0;
        return 0;
    }
    state->usState = AVL_DVBSx_IBlindScanProcess_ScanStart(port, chip, tuner, state) == AVL_EC_OK ? 1 : 0;
    return 1;
}

u16 AVL_DVBSx_IBlindScanProcess_Stop(u8 port, DvbSxChipObject *chip, DvbSxScanProcess *state)
{
    const u16 rc = AVL_DVBSx_IBase_SetFunctionalMode(port, chip, MODE_DEMOD);
    if (state != nullptr) {
        state->usState = 0;
    }
    return rc;
}

void AVL_DVBSx_IBlindScanAPI_Initialize(DvbSxScanApiState *state)
{
    *state = DvbSxScanApiState{};
    state->usMinRateMsps = 2;
    state->usMaxRateMsps = 45;
    state->usBandStartMHz = 950;
    state->usBandStopMHz = 2150;
    state->usNextStart = 9500;
    state->usTunerFilter = 340;
    state->usStep = 100;
    state->uiWindowMode = 1;
}

void AVL_DVBSx_IBlindScanAPI_SetSpectrumMode(DvbSxScanApiState *state, u32 mode) { state->uiSpectrumMode = mode; }
void AVL_DVBSx_IBlindScanAPI_SetScanMode(DvbSxScanApiState *state, u32 mode) { state->uiWindowMode = mode; }
void AVL_DVBSx_IBlindScanAPI_SetMaxLPF(DvbSxScanApiState *state, u16 filter) { state->usTunerFilter = filter; }

void AVL_DVBSx_IBlindScanAPI_SetFreqRange(DvbSxScanApiState *state, u16 startMHz, u16 stopMHz)
{
    state->usBandStartMHz = startMHz;
    state->usBandStopMHz = stopMHz;
    state->usNextStart = static_cast<u16>(startMHz * 10u);
}

u16 AVL_DVBSx_IBlindScanAPI_Start(u8 port, DvbSxChipObject *chip, DvbSxTunerObject *tuner, DvbSxScanApiState *state)
{
    if (chip == nullptr || tuner == nullptr || tuner->Lock == nullptr || state == nullptr) {
        return AVL_EC_GENERAL;
    }
    u16 rc = AVL_DVBSx_IBase_SetFunctionalMode(port, chip, MODE_BLIND_SCAN);
    rc |= AVL_DVBSx_IBase_SetSpectrumPolarity(port, static_cast<u16>(state->uiSpectrumMode), chip);
    u32 tunerFreq = 0;
    if (state->uiWindowMode == 1) {
        tunerFreq = state->usBandStartMHz * 10u + static_cast<u32>(state->usWindowsDone) * state->usStep + API_HALF_WINDOW;
        state->stWindow.usStart = static_cast<u16>(tunerFreq - API_HALF_WINDOW);
        state->stWindow.usStop = static_cast<u16>(tunerFreq + API_HALF_WINDOW);
    } else {
        state->stWindow.usStart = state->usNextStart;
        state->stWindow.usStop = static_cast<u16>(state->usNextStart + 2u * API_HALF_WINDOW);
        tunerFreq = (static_cast<u32>(state->stWindow.usStart) + state->stWindow.usStop) / 2;
    }
    tuner->usFrequency = static_cast<u16>(tunerFreq);
    tuner->usLPF = state->usTunerFilter;
    if (rc == AVL_EC_OK) {
        rc = tuner->Lock(port, tunerFreq / 10, state->usMaxRateMsps * 1000u, chip);
    }
    AVL_DVBSx_IBSP_Delay(API_SETTLE_MS);
    if (rc == AVL_EC_OK) {
        rc = TunerLockState(tuner);
    }
    if (rc != AVL_EC_OK) {
        return rc;
    }
    state->stWindow.usMinRate = static_cast<u16>(state->usMinRateMsps * 1000u);
    state->stWindow.usMaxRate = static_cast<u16>(state->usMaxRateMsps * 1000u);
    rc = AVL_DVBSx_IBlindScan_Reset(port, chip);
    if (rc == AVL_EC_OK) {
        rc = AVL_DVBSx_IBlindScan_Scan(port, &state->stWindow, API_FILTER, chip);
    }
    if (rc == AVL_EC_OK) {
        state->usScanning = 1;
    }
    return rc;
}

u16 AVL_DVBSx_IBlindScanAPI_GetCurrentScanStatus(u8 port, DvbSxChipObject *chip, DvbSxScanApiState *state)
{
    if (AVL_DVBSx_IBlindScan_GetScanStatus(port, state->ausStatus, chip) != AVL_EC_OK) {
        return AVL_EC_GENERAL;
    }
    if (state->ausStatus[0] != 100) {
        return AVL_EC_RUNNING;
    }
    state->usNextStart = state->ausStatus[2];
    const s32 span = static_cast<s32>(state->usBandStopMHz) - state->usBandStartMHz;
    if (span > 0) {
        const s32 p = (static_cast<s32>(state->stWindow.usStop) * 10 - state->usBandStartMHz * 100) / span;
        state->usProgress = static_cast<u16>(std::clamp(p, 0, 100));
    }
    ++state->usWindowsDone;
    state->usScanning = 0;
    AVL_DVBSx_IBase_SetFunctionalMode(port, chip, MODE_DEMOD);
    return AVL_EC_OK;
}

u16 AVL_DVBSx_IBlindScanAPI_Adjust(u8 port, DvbSxChipObject *chip, DvbSxScanApiState *state)
{
    DvbSxScanChannel *window = &state->astChannels[AVL_BS_API_RESULTS];
    u16 found = 0;
    u16 rc = AVL_DVBSx_II2C_Read16(port, chip, AVL_BS_FOUND, &found);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    if (found > AVL_BS_API_WINDOW_CHANNELS) {
        LOG_AT("WARNING", "TUNER", "blind scan: %u carriers in one window, the first %u kept\n",
               static_cast<u32>(found), AVL_BS_API_WINDOW_CHANNELS);
    }
    u16 count = AVL_BS_API_WINDOW_CHANNELS;
    if ((rc = AVL_DVBSx_IBlindScan_ReadChannelInfo(port, 0, &count, window, chip)) != AVL_EC_OK) {
        return rc;
    }
    for (u16 i = 0; i < count; ++i) {
        const DvbSxScanChannel &c = window[i];
        bool known = false;
        for (u16 k = 0; k < state->usTPCount && !known; ++k) {
            const DvbSxScanChannel &t = state->astChannels[k];
            const u64 fd = static_cast<u64>(std::llabs(static_cast<s64>(c.uiFrequency) - t.uiFrequency));
            known = fd * 833u < std::min(c.uiSymbolRate, t.uiSymbolRate);
        }
        if (known) {
            continue;
        }
        if (state->usTPCount >= AVL_BS_API_RESULTS) {
            LOG_AT("WARNING", "TUNER", "blind scan: transponder list full, carrier at %u kHz dropped\n",
                   c.uiFrequency);
            continue;
        }
        DvbSxScanChannel &t = state->astChannels[state->usTPCount++];
        t = c;
        t.uiFrequency = (c.uiFrequency + 500) / 1000 * 1000;
        t.uiSymbolRate = AVL_DVBSx_IBlindScan_RoundRate(c.uiSymbolRate, API_SLACK);
    }
    return AVL_EC_OK;
}

u16 AVL_DVBSx_IBlindScanAPI_Exit(u8 port, DvbSxChipObject *chip, DvbSxScanApiState *state)
{
    u16 rc = AVL_EC_OK;
    if (state->usScanning == 1) {
        rc = AVL_EC_TIMEOUT;
        for (u32 i = 0; i < AVL_BS_EXIT_READS; ++i) {
            u16 status[4] = {};
            const u16 read = AVL_DVBSx_IBlindScan_GetScanStatus(port, status, chip);
            if (read != AVL_EC_OK) {
                return read;
            }
            if (status[0] == 100) {
                rc = AVL_EC_OK;
                break;
            }
            AVL_DVBSx_IBSP_Delay(API_EXIT_POLL_MS);
        }
        if (rc != AVL_EC_OK) {
            LOG_AT("ERROR", "TUNER", "blind scan on port %u did not end, left\n", static_cast<u32>(port));
        }
        state->usScanning = 0;
    }
    rc |= AVL_DVBSx_IBase_SetFunctionalMode(port, chip, MODE_DEMOD);
    AVL_DVBSx_IBSP_Delay(API_EXIT_SETTLE_MS);
    return rc;
}

u16 AVL_DVBSx_IBlindscanAPI_GetProgress(const DvbSxScanApiState *state) { return state->usProgress; }
u16 AVL_DVBSx_IBlindscanAPI_GetTPCount(const DvbSxScanApiState *state) { return state->usTPCount; }

u16 AVL_DVBSx_IBlindscanAPI_GetTP(const DvbSxScanApiState *state, u16 first, u16 *count, DvbSxScanChannel *out)
{
    if (count == nullptr || out == nullptr) {
        return AVL_EC_GENERAL;
    }
    if (first > state->usTPCount) {
        *count = 0;
        return AVL_EC_GENERAL;
    }
    *count = std::min<u16>(*count, static_cast<u16>(state->usTPCount - first));
    std::copy_n(&state->astChannels[first], *count, out);
    return AVL_EC_OK;
}
