#pragma once
// What the per-standard tuner adapters share: the check-and-read of the
// parameter file at start-up, the store, the fill of a status record's
// bit-rates, the two copies of the records, and the whole shape of the
// adapters whose standards keep one 16-byte record a port (DVB-C, DTMB,
// J.83B, ISDB-T).
#include "board/param.h"
#include "core/log.h"
#include "core/types.h"
#include "tuner/chipops.h"

#include <cstring>

struct TunerStatus;

// What the restore found.
constexpr u32 TUNER_RESTORE_LOADED = 0;    // read into the working copy (a read failure is logged)
constexpr u32 TUNER_RESTORE_DEFAULTS = 1;  // missing or of another size: defaults and the JSON copy
constexpr u32 TUNER_RESTORE_NONE = 2;      // neither: the copies stay zero

// Checks the file against size and what its fields may hold (check may be
// null), and when good reads it into records; *verify gets the check's
// result for the adapter's log line.
u32 Tuner_RestoreParamFile(const char *path, void *records, u32 size, u32 *verify, ParamFieldCheck check = nullptr);
// What a satellite record of the card's ports may hold, as the web and SNMP
// describe the fields: nullptr, or why not.
// The records of the card's ports, each recordSize bytes beginning with its
// u32 frequency in kHz: every one within the 40 to 1002 MHz the terrestrial
// and cable front ends tune. nullptr, or why not.
const char *Tuner_CheckRfFrequencies(const u8 *image, u32 len, u32 recordSize);
constexpr u32 TUNER_RF_MIN_KHZ = 40000;
constexpr u32 TUNER_RF_MAX_KHZ = 1002000;
const char *Tuner_CheckSatFields(u32 enable, u32 frequencyMHz, u32 symbolRate, u32 lnbMHz, u32 voltage, u32 tone,
                                 u32 diseqcMode, u32 diseqcPort, u32 diseqcLength);
// The same over the first `ports` records of a file of satellite records.
template <typename Record>
const char *Tuner_CheckSatRecords(const u8 *image, u32 len, u32 ports)
{
    for (u32 p = 0; p < ports && (p + 1) * sizeof(Record) <= len; ++p) {
        Record r{};
        std::memcpy(&r, image + p * sizeof(Record), sizeof r);
        if (const char *why = Tuner_CheckSatFields(r.u32Enable, r.u32FreMHz, r.u32SymRate, r.u32LNBFre,
                                                   r.u32LNBVoltage, r.u32LNB22k, r.u32DisEqcMode, r.u32DisEqcPort,
                                                   r.u8DisEqcByte_len))
            return why;
    }
    return nullptr;
}
// Writes the records whole; a failure is logged (shortForm: the shorter line
// with the module tag "TSP"). Always 0.
u32 Tuner_StoreParamFile(const char *path, const void *records, u32 size, bool shortForm);
// The port's two bit-rates from the input bit-rate cache, when it has them.
void Tuner_FillBitrates(u8 port, TunerStatus *status);
// The cache is kept by the bit-rate refresh above the tuners: its reader gives
// the port's total and effective bit/s, 0 when it has them. Installed at
// start-up; nullptr (the default) reads nothing and leaves the status as it was.
using TunerInputBitrateFn = u32 (*)(u8 port, u32 *total, u32 *effective);
void Tuner_SetInputBitrateReader(TunerInputBitrateFn read);

#include "tuner/tuner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <type_traits>

// The two copies of an adapter's records, and per port the lock that keeps
// the monitor and the web or SNMP from tuning the port at the same time (the
// tuner gate of one request must not open or close inside another). It is
// recursive so that a tuner reboot can hold it across several operations.
template <typename Record>
struct TunerAdapterState {
    std::mutex data;  // both copies
    std::array<Record, TUNER_MAX_PORTS> working{};
    std::array<Record, TUNER_MAX_PORTS> applied{};
    std::array<std::recursive_mutex, TUNER_MAX_PORTS> tuning;

    Record Working(u8 port)
    {
        std::lock_guard hold(data);
        return working[port];
    }
    std::array<Record, TUNER_MAX_PORTS> All()
    {
        std::lock_guard hold(data);
        return working;
    }
    void Defaults(u8 ports, const Record &d)
    {
        std::lock_guard hold(data);
        std::fill_n(working.begin(), std::min<u32>(ports, TUNER_MAX_PORTS), d);
    }
    void AppliedFromWorking()
    {
        std::lock_guard hold(data);
        applied = working;
    }
    // Copies the working record whole into the last-applied copy when one of
    // the compared fields differs; 1 then, else 0.
    template <typename Differs>
    u8 Changed(u8 port, Differs differs)
    {
        std::lock_guard hold(data);
        if (!differs(working[port], applied[port])) {
            return 0;
        }
        applied[port] = working[port];
        return 1;
    }
    void Reset(const Record &d)
    {
        std::lock_guard hold(data);
        working.fill(d);
        applied = {};
    }
};

// The adapters of one 16-byte record a port (frequency, a second word, QAM
// code, mode): one shape, and per standard a form that says where it differs.
namespace tuneradapter {

// How the signal fields reach a status record.
enum class SignalRead : u8 {
    kWhenLocked,      // the front end's whole fill, only while locked
    kAlways,          // the whole fill whatever the lock state, after the bit-rates
    kFiveWhenLocked,  // only while locked, and only quality, level, BER and PER
};

template <typename Record>
struct Form {
    const char *path;  // the parameter file
    Record defaults;
    u8 mode;  // of the chips' bring-up
    TunerLockRequest_st (*request)(const Record &);
    // The fields whose change asks for a new lock.
    bool (*differs)(const Record &working, const Record &applied);
    const char *secondWord;  // its name in the restore's line
    bool prefixedRecordLine;  // the restore's line begins with function and line
    bool shortStoreLog;       // a failed store in the shorter "TSP" line
    bool lockResult;          // lock and relock give the driver's result, else 0
    SignalRead signal;
};

// What each 16-byte form's file may hold.
template <typename Record>
const char *CheckRecords(const u8 *image, u32 len)
{
    return Tuner_CheckRfFrequencies(image, len, sizeof(Record));
}

// The demodulator's four debug reads and the level of their figures line.
struct DebugReads {
    u16 (*per)(u32 *value, u8 port);
    u16 (*ssi)(u32 *value, u8 port);
    u16 (*snr)(u32 *value, u8 port);
    u16 (*sqi)(u32 *value, u8 port);
    const char *level;
};

u8 PortCount();
bool ValidPort(u8 port);
u32 CheckLock(u8 port, u8 *lock);
// The lock of a port under its tuning lock; see Lock.
u32 LockRequest(u8 port, const TunerLockRequest_st &request, bool relock, bool lockResult);
// After defaults replaced a bad file: the parameters come back from the JSON copy.
void RecoverJsonCopy();
// Logs the reads that failed and, when a PER was read, the figures; the
// lines name the caller.
void LogDebugReads(u8 port, const DebugReads &reads, const char *caller);

template <typename Record>
u32 Store(TunerAdapterState<Record> &s, const Form<Record> &f)
{
    const auto all = s.All();
    return Tuner_StoreParamFile(f.path, all.data(), sizeof(all), f.shortStoreLog);
}

template <typename Record>
void Restore(TunerAdapterState<Record> &s, const Form<Record> &f)
{
    static_assert(sizeof(Record) == 16 && std::is_trivially_copyable_v<Record>);
    std::array<Record, TUNER_MAX_PORTS> read{};
    u32 verify = 0;
    const u32 outcome = Tuner_RestoreParamFile(f.path, read.data(), sizeof(read), &verify, CheckRecords<Record>);
    {
        std::lock_guard hold(s.data);
        s.working = outcome == TUNER_RESTORE_LOADED ? read : std::array<Record, TUNER_MAX_PORTS>{};
        s.applied = {};
    }
    if (outcome == TUNER_RESTORE_DEFAULTS) {
        LOG_AT("ERROR", "TUNER", "Get c tuner configuration error, set to default,enErrCode[%08X]\r\n\r\n", verify);
        s.Defaults(PortCount(), f.defaults);
        RecoverJsonCopy();
    }
    for (u8 p = 0; p < PortCount() && p < TUNER_MAX_PORTS; ++p) {
        const Record r = s.Working(p);
        std::array<u32, 4> w{};
        std::memcpy(w.data(), &r, sizeof(r));
        if (f.prefixedRecordLine) {
            LOG_AT("INFO", "TUNER", "C_Tuner[%u]:u32FrequencyKHz[%u],%s[%u],u32QamMode[%u],u32Mode[%u]\r\n\r\n",
                   static_cast<u32>(p), w[0], f.secondWord, w[1], w[2], w[3]);
        } else {
            log_printf("INFO", "TUNER", "C_Tuner[%u]:u32FrequencyKHz[%u],%s[%u],u32QamMode[%u],u32Mode[%u]\r\n",
                       static_cast<u32>(p), w[0], f.secondWord, w[1], w[2], w[3]);
        }
    }
}

// relock: first a detune that keeps the port's other fields (ISDB-T: its
// real bandwidth), a pause, then the lock.
template <typename Record>
u32 Lock(TunerAdapterState<Record> &s, const Form<Record> &f, u8 port, bool relock = false)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard tune(s.tuning[port]);
    return LockRequest(port, f.request(s.Working(port)), relock, f.lockResult);
}

template <typename Record>
u32 Initial(TunerAdapterState<Record> &s, const Form<Record> &f, u8 port)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard tune(s.tuning[port]);
    return Tuner_GetChipOps(port).Init(port, f.mode);
}

template <typename Record>
u8 Changed(TunerAdapterState<Record> &s, const Form<Record> &f, u8 port)
{
    if (port >= TUNER_MAX_PORTS) {
        return 0;
    }
    return s.Changed(port, f.differs);
}

template <typename Record>
u32 Get(TunerAdapterState<Record> &s, u8 port, Record *out)
{
    if (out == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    *out = s.Working(port);
    return 0;
}

template <typename Record>
u32 Set(TunerAdapterState<Record> &s, const Form<Record> &f, u8 port, const Record *in)
{
    if (in == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    {
        std::lock_guard hold(s.data);
        s.working[port] = *in;
    }
    Store(s, f);
    return 0;
}

template <typename Record>
u32 Status(TunerAdapterState<Record> &s, const Form<Record> &f, u8 port, TunerStatus *status)
{
    if (status == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    const bool always = f.signal == SignalRead::kAlways;
    {
        std::lock_guard tune(s.tuning[port]);
        const TunerChipOps_st ops = Tuner_GetChipOps(port);
        status->u8Reserved = 0;
        status->u8Lock = ops.LockState(port) == 1 ? 1 : 0;
        status->u8MisFlag = 0;
        if (always) {
            Tuner_FillBitrates(port, status);
        }
        if (status->u8Lock == 1 || always) {
            if (f.signal == SignalRead::kFiveWhenLocked) {
                // The code rate, lock frequency and offset are not written on this front end.
                TunerStatus read = *status;
                ops.Signal(port, &read);
                status->u32SignalQuality = read.u32SignalQuality;
                status->s32RFLevel = read.s32RFLevel;
                status->u32BERMantissa = read.u32BERMantissa;
                status->u32BERExponent = read.u32BERExponent;
                status->fPER = read.fPER;
            } else {
                ops.Signal(port, status);
            }
        }
    }
    if (!always) {
        Tuner_FillBitrates(port, status);
    }
    return 0;
}

template <typename Record>
std::recursive_mutex *PortLock(TunerAdapterState<Record> &s, u8 port)
{
    return port < TUNER_MAX_PORTS ? &s.tuning[port] : nullptr;
}

}  // namespace tuneradapter
