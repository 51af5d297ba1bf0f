// Tuner dispatch: every generic operation is a switch over the card type that
// calls the adapter of the card's standard.
#include "tuner/tuner.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_param.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"
#include "tuner/chipops.h"
#include "tuner/monitor.h"
#include "tuner/rflevel.h"

#include <array>
#include <atomic>
#include <mutex>

namespace {

// Microseconds to wait after each port's reset pulse at start-up: with 4 ports the loop in
// Tuner_init asks for 80 us in total.
constexpr u32 RESET_PAUSE_US = 20;

// The flags are atomics and need no lock; monitorCopy is whole records, so it is read and written
// only with copyLock held.
struct DispatchState_st {
    // Set by the lock monitor, read and cleared by the scan threads.
    std::array<std::atomic<u8>, TUNER_MAX_PORTS> s_u8LockFreqChanged{};
    // Every port's last status read by the lock monitor, for the standards
    // whose adapter keeps no copy of its own: web and SNMP read it instead of
    // the chips, so no request waits behind a lock search or a lock wait.
    std::mutex copyLock;
    // Until the first Tuner_getStatus of a port its entry is a value-initialised record, and that
    // is what Tuner_getStatusWed hands out.
    std::array<TunerStatus, TUNER_MAX_PORTS> monitorCopy{};
};

// The state is built on the first call, which C++ makes safe between threads, so the order of
// static initialisation does not matter.
DispatchState_st &St()
{
    static DispatchState_st s_state;
    return s_state;
}

bool BadPort(u8 port)
{
    // The second test protects the arrays, which have 8 entries whatever the FPGA reports. With a
    // count of 4, port 4 is bad; with a count of 10, ports 8 and 9 would still be refused.
    return port >= FPGA_GetPortNumber() || port >= TUNER_MAX_PORTS;
}

// Where the demodulator gives the level (satellite, ABS-S), a tuner that did
// not take the last tuning leaves that level no reading of the asked carrier.
void DropLevelOfUntunedPort(u8 port, TunerStatus *status)
{
    // Must run after the record is filled, since it overwrites the level. On the other card types
    // fault stays 0 and the record is left as it is.
    const u32 type = Tuner_GetTunerType();
    u8 fault = 0;
    if (type == TUNER_TYPE_ABS) {
        fault = Tuner_abs_TunerFault(port);
    } else if (type == TUNER_TYPE_DVBS2 || type == TUNER_TYPE_DVBS2FTA) {
        const TunerChipOps_st ops = Tuner_GetChipOps(port);
        // TunerFault is an optional operation: a port whose operations lack it counts as having no
        // fault.
        fault = ops.TunerFault != nullptr ? ops.TunerFault(port) : 0;
    }
    if (fault != 0) {
        status->s32RFLevel = TUNER_RF_LEVEL_NONE;
    }
}

// The satellite cards with the AVL6211 front end need a fresh start before
// every lock.
bool NeedsResetBeforeLock()
{
    // Besides the reset before a lock, this answer selects the satellite routine that
    // Tuner_ParamInit calls after the restore, so both choices stay in step.
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBS2: return Tuner_IsDVBS2CI01() == 0;
    case TUNER_TYPE_DVBS2FTA: return Tuner_IsDVBS2FTA01() == 0;
    default: return false;
    }
}

// The adapter's lock test writes the state through an out byte.
u32 LockByte(u32 (*check)(u8, u8 *), u8 port)
{
    // Starts at 0 so that a check that succeeds without writing the byte reads as not locked. Only
    // result 0 together with byte 1 gives 1; a byte of 2, or an error with byte 1, gives 0.
    u8 lock = 0;
    return check(port, &lock) == 0 && lock == 1 ? 1 : 0;
}

}  // namespace

// Results of the single ports are ignored, so one port that fails does not keep the others from
// being brought up.
void Tuner_init()
{
    const u8 ports = FPGA_GetPortNumber();
    // Every port is reset before the first one is initialised; a reset after that would undo the
    // initialisation.
    for (u8 p = 0; p < ports; ++p) {
        Tuner_reset(p);
        Timer_usleep(RESET_PAUSE_US);
    }
    for (u8 p = 0; p < ports; ++p) {
        Tuner_initial(p);
    }
    // Read only after the initialisation loop. One port with a non-zero flag is enough to make the
    // value 1 for the whole board.
    u8 anyR850 = 0;
    for (u8 p = 0; p < ports; ++p) {
        anyR850 |= Tuner_GetR850InitFlag(p) != 0 ? 1 : 0;
    }
    Resource_UpdateBoardDescriptorForR850(anyR850);
    Resource_UpdateBoardDescriptorForAvl67X2(Tuner_tx_get_chip_type(), Tuner_GetTxSelectMode());
    Tuner_ParamInit();
    Tuner_AttenuatorLevelInit();
}

u32 Tuner_reset(u8 port)
{
    if (BadPort(port)) {
        return TUNER_BAD_PORT;
    }
    FPGA_SetTunerReset(port);
    LOG_AT("INFO", "TUNER", "tuner port %d resset\r\n\r\n", static_cast<int>(port));
    return 0;
}

u32 Tuner_initial(u8 port)
{
    if (BadPort(port)) {
        return TUNER_BAD_PORT;
    }
    // Stays 0 for a card type without a case below, so such a card reports success with nothing
    // done.
    u32 rc = 0;
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBC:
        rc = Tuner_c_initial(port);
        break;
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA:
        rc = Tuner_s2_initial(port);
        break;
    case TUNER_TYPE_DTMB:
        rc = Tuner_dtmb_initial(port);
        break;
    case TUNER_TYPE_DVBTX:
        rc = Tuner_tx_initial(port, 0);
        // The work mode is set whatever rc holds, and rc keeps the adapter's result alone. With
        // any other chip type no mode is set here.
        if (Tuner_tx_get_chip_type() == 0) {
            Tuner_GetChipOps(port).SetWorkMode(port, 2);
        }
        break;
    case TUNER_TYPE_8VSB:
        rc = Tuner_atsc_initial(port);
        break;
    case TUNER_TYPE_ANNEXB:
        rc = Tuner_AnnexB_initial(port);
        Tuner_GetChipOps(port).SetWorkMode(port, 0);
        break;
    case TUNER_TYPE_ISDBT:
        rc = Tuner_ISDBT_initial(port);
        Tuner_GetChipOps(port).SetWorkMode(port, 3);
        break;
    case TUNER_TYPE_ABS:
        rc = Tuner_abs_Initial(port);
        break;
    default:
        break;
    }
    return rc;
}

std::recursive_mutex *Tuner_GetPortLock(u8 port)
{
    // The bounds test comes first because the port is passed straight on to the adapter. Callers
    // have to test the result for nullptr before locking it.
    if (BadPort(port)) {
        return nullptr;
    }
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBC: return Tuner_c_PortLock(port);
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA: return Tuner_s2_PortLock(port);
    case TUNER_TYPE_DTMB: return Tuner_dtmb_PortLock(port);
    case TUNER_TYPE_DVBTX: return Tuner_tx_PortLock(port);
    case TUNER_TYPE_8VSB: return Tuner_atsc_PortLock(port);
    case TUNER_TYPE_ANNEXB: return Tuner_AnnexB_PortLock(port);
    case TUNER_TYPE_ISDBT: return Tuner_ISDBT_PortLock(port);
    case TUNER_TYPE_ABS: return Tuner_abs_PortLock(port);
    default: return nullptr;
    }
}

u32 Tuner_ParamInit()
{
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBC:
        Tuner_c_RestoreParam();
        break;
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA:
        Tuner_s2_RestoreParam();
        // The records are restored first, so that the routine run after initialisation finds them
        // in place. Satellite and ABS-S cards have this second step; the other standards only
        // restore.
        if (NeedsResetBeforeLock()) {
            Tuner_s2_SetParamAfterInit();
        } else {
            Tuner_s2_01_SetParamAfterInit();
        }
        break;
    case TUNER_TYPE_DTMB:
        Tuner_dtmb_RestoreParam();
        break;
    case TUNER_TYPE_DVBTX:
        Tuner_tx_RestoreParam();
        break;
    case TUNER_TYPE_8VSB:
        Tuner_atsc_RestoreParam();
        break;
    case TUNER_TYPE_ANNEXB:
        Tuner_AnnexB_RestoreParam();
        break;
    case TUNER_TYPE_ISDBT:
        Tuner_ISDBT_RestoreParam();
        break;
    case TUNER_TYPE_ABS:
        Tuner_abs_RestoreParam();
        Tuner_abs_SetParamAfterInit();
        break;
    default:
        break;
    }
    return 0;
}

// Works on the whole card and only calls the adapter: no port is relocked and no lock-frequency
// flag is touched here.
u32 Tuner_Default()
{
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBC: Tuner_c_Default(); break;
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA: Tuner_s2_Default(); break;
    case TUNER_TYPE_DTMB: Tuner_dtmb_Default(); break;
    case TUNER_TYPE_DVBTX: Tuner_tx_Default(); break;
    case TUNER_TYPE_8VSB: Tuner_atsc_Default(); break;
    case TUNER_TYPE_ANNEXB: Tuner_AnnexB_Default(); break;
    case TUNER_TYPE_ISDBT: Tuner_ISDBT_Default(); break;
    case TUNER_TYPE_ABS: Tuner_abs_Default(); break;
    default: break;
    }
    return 0;
}

u32 Tuner_lockSignal(u8 port)
{
    if (BadPort(port)) {
        return TUNER_BAD_PORT;
    }
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBC: Tuner_c_lockSignal(port); break;
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA:
        // The reset has to be followed by the initialisation before the lock is tried. A DVB-S2
        // card where Tuner_IsDVBS2CI01() gives 0 goes reset, initialise, lock; with any other
        // answer it goes straight to the lock.
        if (NeedsResetBeforeLock()) {
            Tuner_reset(port);
            Tuner_initial(port);
        }
        Tuner_s2_lockSignal(port);
        break;
    case TUNER_TYPE_DTMB: Tuner_dtmb_lockSignal(port); break;
    case TUNER_TYPE_DVBTX: Tuner_tx_lockSignal(port); break;
    case TUNER_TYPE_8VSB: Tuner_atsc_lockSignal(port); break;
    case TUNER_TYPE_ANNEXB: Tuner_AnnexB_lockSignal(port); break;
    case TUNER_TYPE_ISDBT: Tuner_ISDBT_lockSignal(port); break;
    case TUNER_TYPE_ABS: Tuner_abs_LockSignal(port); break;
    default: break;
    }
    return 0;
}

u32 Tuner_lockReLockSignal(u8 port)
{
    if (BadPort(port)) {
        return TUNER_BAD_PORT;
    }
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBC: Tuner_c_RelockSignal(port); break;
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA:
        // A relock needs the same fresh start as a first lock, so the sequence is repeated here
        // ahead of the adapter's relock.
        if (NeedsResetBeforeLock()) {
            Tuner_reset(port);
            Tuner_initial(port);
        }
        Tuner_s2_RelockSignal(port);
        break;
    case TUNER_TYPE_DTMB: Tuner_dtmb_RelockSignal(port); break;
    case TUNER_TYPE_DVBTX: Tuner_tx_RelockSignal(port); break;
    case TUNER_TYPE_8VSB: Tuner_atsc_RelockSignal(port); break;
    case TUNER_TYPE_ANNEXB: Tuner_AnnexB_RelockSignal(port); break;
    case TUNER_TYPE_ISDBT: Tuner_ISDBT_RelockSignal(port); break;
    case TUNER_TYPE_ABS: Tuner_abs_RelockSignal(port); break;
    default: break;
    }
    return 0;
}

// Asking uses up the change: a second call with no new edit in between gives 0.
// Tuner_IsLockFreqChange differs, as reading it leaves its flag set.
u8 Tuner_IslockParamChange(u8 port)
{
    if (BadPort(port)) {
        return 0;
    }
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBC: return Tuner_c_IsLockParamChange(port);
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA: return Tuner_IsS2LockParamChange(port);
    case TUNER_TYPE_DTMB: return Tuner_dtmb_IsLockParamChange(port);
    case TUNER_TYPE_DVBTX: return Tuner_tx_IsLockParamChange(port);
    case TUNER_TYPE_8VSB: return Tuner_atsc_IsLockParamChange(port);
    case TUNER_TYPE_ANNEXB: return Tuner_AnnexB_IsLockParamChange(port);
    case TUNER_TYPE_ISDBT: return Tuner_ISDBT_IsLockParamChange(port);
    case TUNER_TYPE_ABS: return Tuner_abs_IsLockParamChange(port);
    default: return 0;
    }
}

u32 Tuner_getStatus(u8 port, TunerStatus *status)
{
    if (BadPort(port) || status == nullptr) {
        return TUNER_BAD_PORT;
    }
    // A front end that reads no level (an unlocked port on most) leaves this.
    status->s32RFLevel = TUNER_RF_LEVEL_NONE;
    // The adapters' results are dropped, so a return of 0 means that the port and the pointer were
    // good, not that the chip read succeeded.
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBC: Tuner_c_getStatus(port, status); break;
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA: Tuner_s2_getStatus(port, status); break;
    case TUNER_TYPE_DTMB: Tuner_dtmb_getStatus(port, status); break;
    case TUNER_TYPE_DVBTX: Tuner_tx_getStatus(port, status); break;
    case TUNER_TYPE_8VSB: Tuner_atsc_getStatus(port, status); break;
    case TUNER_TYPE_ANNEXB: Tuner_AnnexB_getStatus(port, status); break;
    case TUNER_TYPE_ISDBT: Tuner_ISDBT_getStatus(port, status); break;
    case TUNER_TYPE_ABS: Tuner_abs_GetStatus(port, status); break;
    default: break;
    }
    // Comes before the copy is stored, so that readers of monitorCopy do not get a level that was
    // dropped here.
    DropLevelOfUntunedPort(port, status);
    {
        // Held for the record copy alone, after the chip reads are over; a web request therefore
        // waits for a short assignment at most.
        std::lock_guard hold(St().copyLock);
        St().monitorCopy[port] = *status;
    }
    Tuner_ReportPER_BER_Alarm(port, status->u32BERExponent, status->fPER, status->u8Lock);
    return 0;
}

u32 Tuner_getStatusWed(u8 port, TunerStatus *status)
{
    if (BadPort(port) || status == nullptr) {
        return TUNER_BAD_PORT;
    }
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA: Tuner_s2_getStatusWeb(port, status); break;
    case TUNER_TYPE_DVBTX: Tuner_tx_getStatusWeb(port, status); break;
    case TUNER_TYPE_8VSB: Tuner_atsc_getStatusWeb(port, status); break;
    case TUNER_TYPE_DVBC:
    case TUNER_TYPE_DTMB:
    case TUNER_TYPE_ANNEXB:
    case TUNER_TYPE_ISDBT:
    case TUNER_TYPE_ABS:
        {
            // The inner block releases copyLock before the bit-rates are fetched, so the two are
            // not held up by each other.
            std::lock_guard hold(St().copyLock);
            *status = St().monitorCopy[port];
        }
        // The bit-rates come from their own cache, as fresh as a chip read
        // would have had them.
        Tuner_FillBitrates(port, status);
        break;
    default: break;
    }
    // Tested again although the stored copy was already filtered, because the fault may have
    // appeared since that read.
    DropLevelOfUntunedPort(port, status);
    Tuner_ReportPER_BER_Alarm(port, status->u32BERExponent, status->fPER, status->u8Lock);
    // What was read before the monitor started relocking the port is gone.
    if (Tuner_GetRelockState(port) == TUNER_RELOCK_TUNING) {
        // Only the lock and the two bit-rates are cleared; level and error figures stay as read. A
        // copy with lock 1 thus goes out with lock 0 and both rates 0, while monitorCopy itself is
        // unchanged.
        status->u8Lock = 0;
        status->u32TotalBitrate = 0;
        status->u32EffectiveBitrate = 0;
    }
    return 0;
}

u32 Tuner_isChannelLock(u8 port)
{
    // Callers take any non-zero answer for a lock, so a bad port must be 0.
    if (BadPort(port) || Tuner_GetRelockState(port) == TUNER_RELOCK_TUNING) {
        return 0;
    }
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBC: return LockByte(Tuner_c_CheckLockStatus, port);
    case TUNER_TYPE_DVBS2:
    // This adapter returns the state directly instead of through an out byte. Comparing with 1
    // turns any other value into not locked.
    case TUNER_TYPE_DVBS2FTA: return Tuner_s2_GetLockStatus(port) == 1 ? 1 : 0;
    case TUNER_TYPE_DTMB: return LockByte(Tuner_dtmb_CheckLockStatus, port);
    case TUNER_TYPE_DVBTX: return LockByte(Tuner_tx_CheckLockStatus, port);
    case TUNER_TYPE_8VSB: return LockByte(Tuner_atsc_CheckLockStatus, port);
    case TUNER_TYPE_ANNEXB: return LockByte(Tuner_AnnexB_CheckLockStatus, port);
    case TUNER_TYPE_ISDBT: return LockByte(Tuner_ISDBT_CheckLockStatus, port);
    case TUNER_TYPE_ABS: return LockByte(Tuner_abs_CheckLockStatus, port);
    default: return 0;
    }
}

u8 Tuner_IsLockFreqChange(u8 port)
{
    // Reading does not clear the flag; that takes a separate Tuner_ClearLockFreqChangeFlag call.
    return BadPort(port) ? 0 : St().s_u8LockFreqChanged[port].load();
}

void Tuner_SetLockFreqChangeFlag(u8 port)
{
    // Checks the array bound only, not the port count. With 4 ports, setting the flag of port 6 is
    // stored, yet Tuner_IsLockFreqChange(6) still answers 0.
    if (port < TUNER_MAX_PORTS) {
        St().s_u8LockFreqChanged[port] = 1;
    }
}

void Tuner_ClearLockFreqChangeFlag(u8 port)
{
    if (port < TUNER_MAX_PORTS) {
        St().s_u8LockFreqChanged[port] = 0;
    }
}

void Tuner_ResetDispatchState()
{
    // The flags are cleared one by one without a lock; copyLock is taken only for the status
    // records that follow.
    for (auto &flag : St().s_u8LockFreqChanged) {
        flag = 0;
    }
    std::lock_guard hold(St().copyLock);
    St().monitorCopy = {};
}
