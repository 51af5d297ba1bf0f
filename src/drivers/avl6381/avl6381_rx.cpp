// AVL6381 DTMB and DVB-C receiver operations.
#include "drivers/avl6381/avl6381_rx.h"

#include "drivers/avl6381/avl6381_chip.h"
#include "drivers/avl6381/avl6381_regs.h"

#include <algorithm>
#include <array>

using namespace avl6381;

namespace {

constexpr u8 MODE_DTMB = 0;
constexpr u8 MODE_DVBC = 1;
constexpr u32 RUN_BIT = 1U << 8;
constexpr u32 AUTO_LOCK_LEVEL_POLLS = 10;
constexpr u32 LEVEL_POLL_MS = 10;
constexpr u32 HALT_SETTLE_MS = 2;
constexpr u32 DVBC_OFFSET_SETTLE_MS = 50;
constexpr u8 DVBC_LOCKED = 21;
constexpr u16 DTMB_NO_SIGNAL_ABOVE = 3;
constexpr std::array<u16, 8> SDRAM_TIMING = {63, 84, 84, 1, 42, 21, 42, 2};

constexpr AVL6381OutputSettings_st START_SETTINGS{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 56000000, 85000000, 0, 7560000};

struct RxState {
    std::array<AVL6381OutputSettings_st, AVL6381_PORTS> out{};
    RxState() { Reset(); }
    void Reset()
    {
        for (u32 p = 0; p < AVL6381_PORTS; ++p) {
            out[p] = START_SETTINGS;
            out[p].parallelContinuousHz = p % 2 == 0 ? 8500000 : 85000000;
        }
    }
};

RxState &St()
{
    static RxState s;
    return s;
}

// The chip's register access at its own address.
u16 A(u8 port) { return AVL6381_Chip(port) != nullptr ? AVL6381_Chip(port)->i2cAddress : ADDRESS_EVEN_PORTS; }
u16 W8(u8 port, u32 reg, u8 v) { return I2C_Write8_6381(port, A(port), reg, v); }
u16 W16(u8 port, u32 reg, u16 v) { return I2C_Write16_6381(port, A(port), reg, v); }
u16 W32(u8 port, u32 reg, u32 v) { return I2C_Write32_6381(port, A(port), reg, v); }
u16 R8(u8 port, u32 reg, u8 *v) { return I2C_Read8_6381(port, A(port), reg, v); }
u16 R16(u8 port, u32 reg, u16 *v) { return I2C_Read16_6381(port, A(port), reg, v); }
u16 R32(u8 port, u32 reg, u32 *v) { return I2C_Read32_6381(port, A(port), reg, v); }

// The port's current mode; 0xFF for a port without a record.
u8 Mode(u8 port)
{
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    return c != nullptr ? c->currentMode : 0xFF;
}

// A setter: the value into its global, then the register of the standard.
u16 Setter(u8 port, u32 AVL6381OutputSettings_st::*field, u32 value, u32 dtmbReg, u32 dvbcReg)
{
    AVL6381OutputSettings_st *s = AVL6381_OutputSettings(port);
    if (s == nullptr) {
        return EC_GENERAL_FAIL;
    }
    if (field != nullptr) {
        s->*field = value;
    }
    switch (Mode(port)) {
    case MODE_DTMB: return W8(port, dtmbReg, static_cast<u8>(value));
    case MODE_DVBC: return W8(port, dvbcReg, static_cast<u8>(value));
    default: return 0;
    }
}

u16 ClearRunBit(u8 port, u32 reg)
{
    u32 v = 0;
    const u16 rc = R32(port, reg, &v);
    return rc | W32(port, reg, v & ~RUN_BIT);
}

s32 SignExtend30(u32 v)
{
    v &= 0x3FFFFFFF;
    return (v & 0x20000000) != 0 ? static_cast<s32>(v | 0xC0000000) : static_cast<s32>(v);
}

// Arithmetic shift of a 64-bit two-word value, taken as 32 bits.
s32 Shift64(const AVL6381_uint64 &v, u32 bits)
{
    const s64 whole = static_cast<s64>(static_cast<u64>(v.high) << 32 | v.low);
    return static_cast<s32>(whole >> bits);
}

}  // namespace

AVL6381OutputSettings_st *AVL6381_OutputSettings(u8 port)
{
    return port < AVL6381_PORTS ? &St().out[port] : nullptr;
}

void AVL6381_ResetOutputSettings()
{
    St().Reset();
}

// ---- set-up ----------------------------------------------------------------------

u16 InitSDRAM_6381(u8 port)
{
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (c == nullptr) {
        return EC_GENERAL_FAIL;
    }
    auto clocks = [c](u16 ns) { return ConvertNsToSDRAM_Clocks(c->sdramClockHz, ns) - 1; };
    const auto &s = SDRAM_TIMING;
    u16 rc = W32(port, 0x210, 0x70A00);
    rc |= W32(port, 0x214, clocks(s[0]) << 24 | clocks(s[1]) << 16 | clocks(s[2]) << 8 | (s[3] - 1U));
    rc |= W32(port, 0x218, clocks(s[4]) << 24 | clocks(s[5]) << 16 | clocks(s[6]) << 8 | (s[7] - 1U));
    return rc | SendRxOP_6381(CMD_SDRAM_INIT, port);
}

u16 DTMB_InitRx_6381(u8 port)
{
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (c == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u16 rc = SendRxOP_6381(CMD_INIT, port);
    rc |= W32(port, 0x338, c->demodClockHz);
    rc |= W32(port, 0x384, c->fecClockHz);
    rc |= W32(port, 0x33C, c->sdramClockHz);
    rc |= W32(port, 0x304, c->adcClockHz);
    rc |= W8(port, 0x321, 1);
    rc |= W8(port, 0x323, 1);
    rc |= W8(port, 0x319, 0);
    rc |= W8(port, 0x32B, 1);
    rc |= W8(port, 0xA6, 0);
    return rc | DTMB_SetSpectrumPola_6381(0, port);
}

u16 DVBC_InitRx_6381(u8 port)
{
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (c == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u16 rc = SendRxOP_6381(CMD_INIT, port);
    rc |= W32(port, 0x560, c->demodClockHz);
    rc |= W32(port, 0x5A8, c->fecClockHz);
    rc |= W32(port, 0x55C, c->adcClockHz);
    rc |= W32(port, 0x580, c->dvbcIfHz);
    return rc | W32(port, 0x558, c->dvbcSymbolRateSps);
}

u16 DTMB_InitADC_6381(u8 port)
{
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (c == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u16 rc = 0;
    if (c->dtmbAdcInput <= 1) {
        rc |= W8(port, 0x320, 0);
        rc |= W8(port, 0x4D7, static_cast<u8>(c->dtmbAdcInput));
    } else {
        rc |= W8(port, 0x320, 1);
        rc |= W32(port, 0x324, 0);
    }
    return rc | SendRxOP_6381(CMD_ADC_INIT, port);
}

u16 DVBC_InitADC_6381(u8 port)
{
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (c == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u16 rc = W8(port, 0x57D, 1);
    rc |= W8(port, 0x57F, 1);
    rc |= W8(port, 0x57C, c->dvbcAdcInput <= 1 ? 0 : 1);
    return rc | W8(port, 0x747, c->dvbcAdcInput != 0 ? 1 : 0);
}

u16 InitADC_6381(u8 port)
{
    switch (Mode(port)) {
    case MODE_DTMB: return DTMB_InitADC_6381(port);
    case MODE_DVBC: return DVBC_InitADC_6381(port);
    default: return 0;
    }
}

u16 IRx_Initialize_6381(u8 port)
{
    u16 rc = 0;
    switch (Mode(port)) {
    case MODE_DTMB: rc = DTMB_InitRx_6381(port) | DTMB_InitADC_6381(port); break;
    case MODE_DVBC: rc = DVBC_InitRx_6381(port) | DVBC_InitADC_6381(port); break;
    default: break;
    }
    return rc | InitSDRAM_6381(port);
}

// ---- lock ------------------------------------------------------------------------

u16 Halt_6381(u8 port)
{
    u16 rc = SendRxOP_6381(CMD_HALT, port);
    AVL6381_IBSP_Delay(HALT_SETTLE_MS);
    switch (Mode(port)) {
    case MODE_DTMB: rc = ClearRunBit(port, 0xA4); break;
    case MODE_DVBC: rc = ClearRunBit(port, 0x1A0); break;
    default: break;
    }
    return rc;
}

u16 GetRunningLevel_6381(u8 port, u8 *level)
{
    if (level == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u16 rc = 0;
    u32 value = 0;
    switch (Mode(port)) {
    case MODE_DTMB: {
        u8 v = 0;
        rc = R8(port, 0x124, &v);
        value = v;
        break;
    }
    case MODE_DVBC: rc = R32(port, 0x1A4, &value); break;
    default: return 0;
    }
    *level = value != 0 ? 2 : 0;
    return rc;
}

u16 AutoLockChannel_6381(u8 port)
{
    switch (Mode(port)) {
    case MODE_DTMB: {
        u16 rc = W8(port, 0x21F, 1);
        rc |= W8(port, 0xAD, 0);
        rc |= W32(port, 0x10C, 0);
        return rc | SendRxOP_6381(CMD_ACQUIRE, port);
    }
    case MODE_DVBC: return SendRxOP_6381(CMD_DVBC_AUTO_LOCK, port);
    default: return 0;
    }
}

u16 AVL6381_AutoLock(u8 port)
{
    u16 rc = Halt_6381(port);
    if (rc != 0) {
        return rc;
    }
    u8 level = 2;
    for (u32 i = 0; i < AUTO_LOCK_LEVEL_POLLS; ++i) {
        rc = GetRunningLevel_6381(port, &level);
        if (rc != 0) {
            return rc;
        }
        if (level == 0) {
            break;
        }
        AVL6381_IBSP_Delay(LEVEL_POLL_MS);
    }
    if (level != 0) {
        return EC_RUNNING;
    }
    return rc | AutoLockChannel_6381(port);
}

u16 AVL6381_DTMBManualLock(const AVL6381DTMBManualLockInfo *m, u8 port)
{
    if (m == nullptr) {
        return EC_GENERAL_FAIL;
    }
    const AVL6381DTMBSignalInfo &i = m->info;
    // 32 QAM and 4 QAM-NR exist only with code rate 4/5.
    if ((i.modulation == 2 || (i.modulation == 0 && i.nrMapping == 1)) && i.codeRate != 2) {
        return EC_GENERAL_FAIL;
    }
    u16 rc = W8(port, 0x21F, 0);
    rc |= W8(port, 0xAD, 1);
    rc |= W8(port, 0x4E5, 1);
    rc |= W8(port, 0x4E4, static_cast<u8>(i.headerMode));
    rc |= W8(port, 0xA8, static_cast<u8>(i.interleaveMode));
    rc |= W8(port, 0xA9, static_cast<u8>(i.carrierMode));
    rc |= W8(port, 0xAA, static_cast<u8>(i.codeRate));
    rc |= W8(port, 0xAE, static_cast<u8>(i.nrMapping));
    rc |= W8(port, 0xAF, static_cast<u8>(i.modulation));
    rc |= DTMB_SetSpectrumPola_6381(m->spectrumPolarity, port);
    rc |= W32(port, 0x10C, 0);
    return rc | SendRxOP_6381(CMD_ACQUIRE, port);
}

u16 AVL6381_DVBCManualLock(u32 symbolRateSps, u32 qamMode, u8 port)
{
    u16 rc = W32(port, 0x558, symbolRateSps);
    rc |= W32(port, 0x584, qamMode);
    return rc | SendRxOP_6381(CMD_ACQUIRE, port);
}

// ---- status ------------------------------------------------------------------------

u16 AVL6381_GetLockStatus(u8 *locked, u8 port)
{
    if (locked == nullptr) {
        return EC_GENERAL_FAIL;
    }
    *locked = 0;
    switch (Mode(port)) {
    case MODE_DTMB: {
        u8 v = 0;
        const u16 rc = R8(port, 0xA6, &v);
        *locked = v;
        return rc;
    }
    case MODE_DVBC: {
        u32 v = 0;
        const u16 rc = R32(port, 0x1A4, &v);
        *locked = (v & 0xFF) == DVBC_LOCKED ? 1 : 0;
        return rc;
    }
    default: return 0;
    }
}

u16 AVL6381_NoSignalDetection(u32 *noSignal, u8 port)
{
    if (noSignal == nullptr) {
        return EC_GENERAL_FAIL;
    }
    switch (Mode(port)) {
    case MODE_DTMB: {
        *noSignal = 0;
        u16 v = 0;
        const u16 rc = R16(port, 0x146, &v);
        *noSignal = v > DTMB_NO_SIGNAL_ABOVE ? 1 : 0;
        return rc;
    }
    case MODE_DVBC: {
        *noSignal = 0;
        u32 v = 0;
        const u16 rc = R32(port, 0x1B8, &v);
        *noSignal = v;
        return rc;
    }
    default: return 0;
    }
}

u16 GetCarrierFreqOffset_6381(s32 *offsetHz, u8 port)
{
    if (offsetHz == nullptr) {
        return EC_GENERAL_FAIL;
    }
    switch (Mode(port)) {
    case MODE_DTMB: {
        u32 fs = 0;
        u32 raw = 0;
        u32 own = 0;
        u16 rc = R32(port, 0x304, &fs);
        rc |= R32(port, 0x1600C0, &raw);
        AVL6381_uint64 p{};
        Multiply32By16(&p, SignExtend30(raw), static_cast<s16>(fs / 10000));
        const s32 t = Shift64(p, 9);
        AVL6381_uint64 q{};
        Multiply32By16(&q, t, 625);
        const s32 u = Shift64(q, 17);
        rc |= R32(port, 0xF4, &own);
        *offsetHz = u - static_cast<s32>(own);
        return rc;
    }
    case MODE_DVBC: {
        u32 pending = 0;
        u16 rc = R32(port, 0x5D8, &pending);
        if (rc != 0) {
            return rc;
        }
        if (pending != 0) {
            return EC_RUNNING;  // the last request is not answered yet
        }
        u32 v = 0;
        rc = R32(port, 0x1B4, &v);
        *offsetHz = static_cast<s32>(v);
        rc |= W32(port, 0x5D8, 1);
        AVL6381_IBSP_Delay(DVBC_OFFSET_SETTLE_MS);
        return rc;
    }
    default: return 0;
    }
}

u16 DTMB_GetSignalInfo_6381(AVL6381DTMBSignalInfo *info, u8 port)
{
    if (info == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u32 a8 = 0;
    u32 ac = 0;
    const u16 rc = R32(port, 0xA8, &a8) | R32(port, 0xAC, &ac);
    info->carrierMode = (a8 >> 16) & 1;
    info->codeRate = (a8 >> 8) & 3;
    info->modulation = ac & 3;
    info->nrMapping = (ac >> 8) & 1;
    info->interleaveMode = (a8 >> 24) & 1;
    info->headerMode = a8 & 3;
    return rc;
}

u16 DVBC_GetSignalInfo_6381(u32 *qamMode, u8 port)
{
    if (qamMode == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u32 v = 0;
    const u16 rc = R32(port, 0x584, &v);
    *qamMode = v & 7;
    return rc;
}

u16 GetSpectrumInversion_6381(u8 *inverted, u8 port)
{
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (inverted == nullptr || c == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u32 v = 0;
    u16 rc = 0;
    switch (Mode(port)) {
    case MODE_DTMB:
        if (c->dtmbIfHz != 0) {
            rc = R32(port, 0x324, &v);
            *inverted = v == c->dtmbIfHz - c->adcClockHz ? 0 : 1;
        } else {
            rc = R32(port, 0x320, &v);
            *inverted = static_cast<u8>((v >> 8) & 1);
        }
        return rc;
    case MODE_DVBC:
        rc = R32(port, 0x1A8, &v);
        *inverted = (v & 0xFF) != 0 ? 1 : 0;
        return rc;
    default: return 0;
    }
}

u16 GetScatterData_6381(u32 *samples, u16 *count, u8 port)
{
    if (samples == nullptr || count == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u32 area = 0;
    u32 limit = 0;
    switch (Mode(port)) {
    case MODE_DTMB: area = 0x2FDC00; limit = AVL6381_SCATTER_DTMB_MAX; break;
    case MODE_DVBC: area = 0x2EDD70; limit = AVL6381_SCATTER_DVBC_MAX; break;
    default: return 0;
    }
    *count = static_cast<u16>(std::min<u32>(*count, limit));
    u8 *bytes = reinterpret_cast<u8 *>(samples);
    const u16 rc = I2C_Read_6381(port, A(port), area, bytes, static_cast<u16>(*count * 4));
    if (rc != 0) {
        *count = 0;
        return rc;
    }
    for (u32 i = 0; i < *count; ++i) {
        samples[i] = DeChunk32_6381(bytes + 4 * i);
    }
    return rc;
}

// ---- symbol rate and spectrum -----------------------------------------------------------

u16 DTMB_SetSymbolRate_6381(u32 sps, u8 port)
{
    AVL6381OutputSettings_st *s = AVL6381_OutputSettings(port);
    if (s == nullptr) {
        return EC_GENERAL_FAIL;
    }
    s->dtmbSymbolRateSps = sps;
    return W32(port, 0x300, sps);
}

u16 DVBC_SetSymbolRate_6381(u32 sps, u8 port)
{
    return W32(port, 0x558, sps);
}

u16 DTMB_SetSpectrumPola_6381(u32 polarity, u8 port)
{
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (c == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u32 f = c->dtmbIfHz;
    if (c->adcClockHz < f) {
        f -= c->adcClockHz;
    }
    switch (polarity) {
    case 0: return W8(port, 0x322, 0) | W32(port, 0x324, f);
    case 1: return W8(port, 0x322, 0) | W32(port, 0x324, static_cast<u32>(-static_cast<s32>(f)));
    case 2: return W8(port, 0x322, 2) | W32(port, 0x324, f);
    default: return 0;
    }
}

u16 SetSpectrumPola_6381(u32 polarity, u8 port)
{
    return Mode(port) == MODE_DTMB ? DTMB_SetSpectrumPola_6381(polarity, port) : 0;
}

// ---- output and AGC -----------------------------------------------------------------

u16 SetMpegMode_6381(u8 port)
{
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (c == nullptr) {
        return EC_GENERAL_FAIL;
    }
    switch (Mode(port)) {
    case MODE_DTMB:
        return W8(port, 0x352, static_cast<u8>(c->mpegClockPolarity)) | W8(port, 0x353, static_cast<u8>(c->mpegSerial));
    case MODE_DVBC:
        return W8(port, 0x56E, static_cast<u8>(c->mpegClockPolarity)) | W8(port, 0x56F, static_cast<u8>(c->mpegSerial));
    default: return 0;
    }
}

using S = AVL6381OutputSettings_st;
u16 SetMpegSerialPin_6381(u32 v, u8 port) { return Setter(port, &S::serialPin, v, 0x351, 0x56D); }
u16 SetMpegSerialOrder_6381(u32 v, u8 port) { return Setter(port, &S::serialOrder, v, 0x350, 0x56C); }
u16 SetMpegParalleOrder_6381(u32 v, u8 port) { return Setter(port, &S::parallelOrder, v, 0x350, 0x56C); }
u16 SetMpegSerialSyncPulse_6381(u32 v, u8 port) { return Setter(port, &S::serialSync, v, 0x4E6, 0x74E); }
u16 SetMpegErrorBit_6381(u32 v, u8 port) { return Setter(port, &S::errorBit, v, 0x378, 0x578); }
u16 SetMpegErrorPola_6381(u32 v, u8 port) { return Setter(port, &S::errorPola, v, 0x354, 0x570); }
u16 SetMpegValidPola_6381(u32 v, u8 port) { return Setter(port, &S::validPola, v, 0x4E7, 0x74F); }
u16 SetMpegPacketLen_6381(u32 v, u8 port) { return Setter(port, &S::packetLen, v, 0x357, 0x573); }
u16 SetAGCPola_6381(u32 v, u8 port) { return Setter(port, &S::agcPola, v, 0x30B, 0x59F); }

u16 SetMpegParallelPhase_6381(u32 v, u8 port)
{
    switch (Mode(port)) {
    case MODE_DTMB: return W32(port, 0x4E0, v);
    case MODE_DVBC: return W32(port, 0x748, v);
    default: return 0;
    }
}

u16 EnableMpegContinuousMode_6381(u32 hz, u8 port)
{
    AVL6381OutputSettings_st *s = AVL6381_OutputSettings(port);
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (s == nullptr || c == nullptr) {
        return EC_GENERAL_FAIL;
    }
    const bool serial = c->mpegSerial == 1;
    u32 fec = 0;
    u16 rc = 0;
    switch (Mode(port)) {
    case MODE_DTMB:
        (serial ? s->dtmbSerialContinuousHz : s->parallelContinuousHz) = hz;
        rc = W8(port, 0x38B, 1);
        rc |= W32(port, serial ? 0x394 : 0x38C, hz);
        rc |= R32(port, 0x384, &fec);
        return rc | W32(port, serial ? 0x398 : 0x390, fec);
    case MODE_DVBC:
        (serial ? s->dvbcSerialContinuousHz : s->parallelContinuousHz) = hz;
        rc = W16(port, 0x5EE, 1);
        rc |= W32(port, serial ? 0x5F8 : 0x5F0, hz);
        rc |= R32(port, 0x5A8, &fec);
        return rc | W32(port, serial ? 0x5FC : 0x5F4, fec);
    default: return 0;
    }
}

u16 DisableMpegContinuousMode_6381(u8 port)
{
    AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (c == nullptr) {
        return EC_GENERAL_FAIL;
    }
    c->mpegContinuousOff = 1;
    switch (Mode(port)) {
    case MODE_DTMB: return W8(port, 0x38B, 0);
    case MODE_DVBC: return W16(port, 0x5EE, 0);
    default: return 0;
    }
}

u16 EnableMpegOutput_6381(u8 port)
{
    AVL6381OutputSettings_st *s = AVL6381_OutputSettings(port);
    if (s == nullptr) {
        return EC_GENERAL_FAIL;
    }
    s->disableMpegOutput = 0;
    return W32(port, 0x108030, 0xFFF);
}

u16 DisableMpegOutput_6381(u8 port)
{
    AVL6381OutputSettings_st *s = AVL6381_OutputSettings(port);
    if (s == nullptr) {
        return EC_GENERAL_FAIL;
    }
    s->disableMpegOutput = 1;
    return W32(port, 0x108030, 0);
}

u16 EnableAGC_6381(u8 port)
{
    AVL6381OutputSettings_st *s = AVL6381_OutputSettings(port);
    if (s == nullptr) {
        return EC_GENERAL_FAIL;
    }
    s->disableAgc = 0;
    return W32(port, 0x108034, 1);
}

u16 DisableAGC_6381(u8 port)
{
    AVL6381OutputSettings_st *s = AVL6381_OutputSettings(port);
    if (s == nullptr) {
        return EC_GENERAL_FAIL;
    }
    s->disableAgc = 1;
    return W32(port, 0x108034, 0);
}

u16 EnableSerialSlowRate(u8 port)
{
    u16 rc = 0;
    for (u32 reg = 0x108050; reg <= 0x108060; reg += 4) {
        rc |= W32(port, reg, 1);
    }
    return rc;
}

u16 DisableSerialSlowRate(u8 port)
{
    u16 rc = 0;
    for (u32 reg = 0x108050; reg <= 0x108060; reg += 4) {
        rc |= W32(port, reg, 0);
    }
    return rc;
}
