// What the per-standard tuner adapters share.
#include "tuner/adapter_param.h"

#include "board/param.h"
#include "board/paramcopy.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "tuner/tuner.h"

#include <atomic>

// Looks only at the ports the card reports and stops before a record that would run past len, so a
// short image is checked as far as its whole records go. Records above the port count may hold
// anything, zeros included. The first bad record ends the walk.
const char *Tuner_CheckRfFrequencies(const u8 *image, u32 len, u32 recordSize)
{
    const u32 ports = FPGA_GetPortNumber();
    for (u32 p = 0; p < ports && (p + 1) * recordSize <= len; ++p) {
        const u8 *f = image + p * recordSize;
        // The bytes are joined low byte first, so the image needs no alignment. Bytes 40 9C 00 00
        // (hex) give 0x9C40, which is 40000 kHz and just accepted; 3F 9C 00 00 gives 39999 and is
        // refused.
        const u32 kHz = u32{f[0]} | u32{f[1]} << 8 | u32{f[2]} << 16 | u32{f[3]} << 24;
        if (kHz < TUNER_RF_MIN_KHZ || kHz > TUNER_RF_MAX_KHZ) return "a port's frequency is outside 40 to 1002 MHz";
    }
    return nullptr;
}

// The tests run in order and the first failure decides the text. All arguments are unsigned, so a
// field where zero is allowed needs only its upper bound.
const char *Tuner_CheckSatFields(u32 enable, u32 frequencyMHz, u32 symbolRate, u32 lnbMHz, u32 voltage, u32 tone,
                                 u32 diseqcMode, u32 diseqcPort, u32 diseqcLength)
{
    if (enable > 1) return "enable is not 0 or 1";
    if (frequencyMHz < 950 || frequencyMHz > 14500) return "frequency outside 950 to 14500 MHz";
    if (symbolRate < 1000 || symbolRate > 45000) return "symbol rate outside 1000 to 45000 kS/s";
    if (lnbMHz > 0x7FFFFFFFu) return "LNB oscillator out of range";
    if (voltage > 2) return "LNB supply is not 0, 1 or 2";
    if (tone > 1) return "22 kHz tone is not 0 or 1";
    if (diseqcMode > 4) return "DiSEqC mode above 4";
    if (diseqcPort > 15) return "DiSEqC port above 15";
    if (diseqcLength > 6) return "DiSEqC length above 6 bytes";
    return nullptr;
}

u32 Tuner_RestoreParamFile(const char *path, void *records, u32 size, u32 *verify, ParamFieldCheck fields)
{
    const u32 check = PARAMS_VerifyConfigFileFields(path, size, fields);
    if (verify != nullptr) {
        *verify = check;
    }
    if (check == PARAM_VERIFY_OK) {
        const u32 enErrCode = PARAM_ReadFile(path, records, size);
        if (enErrCode != PARAM_OK) {
            log_printf("INFO", "TUNER", "[%s:%d] PARAM_ReadFile error,enErrCode[%08X]\r\n\r\n", __func__, __LINE__,
                       enErrCode);
        }
        return TUNER_RESTORE_LOADED;
    }
    // Only these two results ask the adapter for defaults. Every other failed check falls through
    // to TUNER_RESTORE_NONE, on which the adapters leave their records zeroed.
    if (check == PARAM_VERIFY_BAD || check == PARAM_VERIFY_SIZE) {
        return TUNER_RESTORE_DEFAULTS;
    }
    return TUNER_RESTORE_NONE;
}

u32 Tuner_StoreParamFile(const char *path, const void *records, u32 size, bool shortForm)
{
    const u32 enErrCode = PARAM_WriteFile(path, records, size);
    if (enErrCode != PARAM_OK) {
        if (shortForm) {
            log_printf("ERROR", "TSP", "[%s:%d]PARAM_WriteFile error,enErrCode[%08X]\r\n", __func__, __LINE__,
                       enErrCode);
        } else {
            log_printf("ERROR", "TUNER", "[%s:%d] [%s:%d]PARAM_WriteFile error,enErrCode[%08X]\r\n\r\n", __func__,
                       __LINE__, __func__, __LINE__, enErrCode);
        }
    }
    return 0;
}

namespace {

// Atomic because the reader may be installed while another thread is filling a status.
std::atomic<TunerInputBitrateFn> g_inputBitrate{nullptr};

}  // namespace

void Tuner_SetInputBitrateReader(TunerInputBitrateFn read) { g_inputBitrate.store(read); }

void Tuner_FillBitrates(u8 port, TunerStatus *status)
{
    // Loaded once, so the pointer tested for null is the one that gets called.
    const TunerInputBitrateFn read = g_inputBitrate.load();
    if (read == nullptr) {
        LOG_AT("DEBUG", "TUNER", "no input bit-rates installed: port %u keeps its bit-rates\n", port);
        return;
    }
    u32 total = 0;
    u32 effective = 0;
    // The figures go through locals, so a reader that reports no data leaves both bit-rates in the
    // status as they were.
    if (read(port, &total, &effective) == 0) {
        status->u32TotalBitrate = total;
        status->u32EffectiveBitrate = effective;
    }
}

namespace tuneradapter {

namespace {

constexpr u32 DETUNE_FREQUENCY_KHZ = 40000;
constexpr u32 RELOCK_PAUSE_US = 500000;

}  // namespace

u8 PortCount() { return FPGA_GetPortNumber(); }
// Two bounds: the card's port count for the hardware, and TUNER_MAX_PORTS for the fixed arrays
// that callers index with the port.
bool ValidPort(u8 port) { return port < FPGA_GetPortNumber() && port < TUNER_MAX_PORTS; }

u32 CheckLock(u8 port, u8 *lock)
{
    if (lock == nullptr) {
        return TUNER_BAD_PORT;
    }
    *lock = ValidPort(port) && Tuner_GetChipOps(port).LockState(port) == 1 ? 1 : 0;
    return 0;
}

// The caller holds the port's tuning lock, so nothing else tunes the port between the detune and
// the real lock. The detune's result is dropped; only the final request's result can be returned,
// and only when lockResult is set.
u32 LockRequest(u8 port, const TunerLockRequest_st &request, bool relock, bool lockResult)
{
    const TunerChipOps_st ops = Tuner_GetChipOps(port);
    if (relock) {
        TunerLockRequest_st detune = request;
        detune.u32FrequencyKHz = DETUNE_FREQUENCY_KHZ;
        ops.Lock(port, &detune);
        Timer_usleep(RELOCK_PAUSE_US);
    }
    const u32 rc = ops.Lock(port, &request);
    return lockResult ? rc : 0;
}

void RecoverJsonCopy() { ParamCopy_Recovery(); }

// The caller's name is passed in because __func__ here would name this helper. A failed read is
// logged and the remaining reads still run.
void LogDebugReads(u8 port, const DebugReads &reads, const char *caller)
{
    u32 per = 0;
    u32 ssi = 0;
    u32 snr = 0;
    u32 sqi = 0;
    const int p = port;
    u16 rc = reads.per(&per, port);
    if (rc != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] port[%d]Get PER error:%d\r\n", caller, __LINE__, p, static_cast<int>(rc));
    }
    rc = reads.ssi(&ssi, port);
    if (rc != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] port[%d]Get SSI error:%d\r\n", caller, __LINE__, p, static_cast<int>(rc));
    }
    rc = reads.snr(&snr, port);
    if (rc != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] port[%d]Get SNR error:%d\r\n", caller, __LINE__, p, static_cast<int>(rc));
    }
    rc = reads.sqi(&sqi, port);
    if (rc != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] port[%d]Get SQI error:%d\r\n", caller, __LINE__, p, static_cast<int>(rc));
    }
    // A PER of zero suppresses the figures line, whether it was measured or is just the starting
    // value after a failed read.
    if (per != 0) {
        log_printf(reads.level, "TUNER", "[%s:%d] port:%d PER:%u SSI:%u SNR:%u SQI:%u\r\n", caller, __LINE__, p, per, ssi,
                   snr, sqi);
    }
}

}  // namespace tuneradapter
