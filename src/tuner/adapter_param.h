#pragma once
// Parameter files of the per-standard tuner adapters: the check-and-read of
// the restore at start-up, the store, and the fill of a status record's
// bit-rates, shared by every adapter.
#include "core/types.h"

struct TunerStatus;

// What the restore found.
constexpr u32 TUNER_RESTORE_LOADED = 0;    // read into the working copy (a read failure is logged)
constexpr u32 TUNER_RESTORE_DEFAULTS = 1;  // missing or of another size: defaults and the JSON copy
constexpr u32 TUNER_RESTORE_NONE = 2;      // neither: the copies stay zero

// Checks the file against size and, when good, reads it into records;
// *verify gets the check's result for the adapter's log line.
u32 Tuner_RestoreParamFile(const char *path, void *records, u32 size, u32 *verify);
// Writes the records whole; a failure is logged (shortForm: the shorter line
// with the module tag "TSP"). Always 0.
u32 Tuner_StoreParamFile(const char *path, const void *records, u32 size, bool shortForm);
// The port's two bit-rates from the input bit-rate cache, when it has them.
void Tuner_FillBitrates(u8 port, TunerStatus *status);

#include "tuner/tuner.h"

#include <algorithm>
#include <array>
#include <mutex>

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
