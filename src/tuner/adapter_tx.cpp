// DVB-T/T2 card adapter over the port's front-end record.
#include "tuner/adapter_tx.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/paramcopy.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "drivers/avl67x2/avl67x2_ops.h"
#include "tuner/adapter_param.h"
#include "tuner/tuner.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// 40 MHz, used only as the first step of a relock: the front end is sent here before it is asked
// for the real channel again.
constexpr u32 DETUNE_FREQUENCY_KHZ = 40000;
constexpr u32 RELOCK_PAUSE_US = 500000;

// The adapter's whole state. params belongs to the AVL6882 and multi to the AVL67X2, and both are
// stored whichever chip is fitted. Each has an applied twin holding the values the last change
// check took over.
struct TxState_st {
    std::array<TTunerParam, TUNER_TX_RECORDS> params{};
    std::array<TTunerParam, TUNER_TX_RECORDS> applied{};
    std::array<TMultiModeTunerParam, TUNER_TX_RECORDS> multi{};
    std::array<TMultiModeTunerParam, TUNER_TX_RECORDS> multiApplied{};
    std::mutex statusLock;  // the copy is written by the monitor, read by web and SNMP
    std::array<TunerStatus, TUNER_MAX_PORTS> s_stTxStatus{};
    // Serialises tuning and record changes of a port between the monitor and
    // the web and SNMP threads.
    std::array<std::recursive_mutex, TUNER_MAX_PORTS> portLock;  // recursive: held across a reboot
    // One flag for the whole card, not one per port: the port initialised last decides it. It
    // reads 0, so AVL6882, until an initialisation has run.
    std::atomic<u32> chipType{0};
};

// The state is built on first use, so it exists even if another file's static constructor calls in
// early.
TxState_st &St()
{
    static TxState_st s_state;
    return s_state;
}

// Caps the board's port count at the size of the record tables, so a port below this value can
// index params and multi. A board with 4 ports gives 4 and ports 0-3 are valid.
u32 PortCount()
{
    return std::min<u32>(FPGA_GetPortNumber(), TUNER_TX_RECORDS);
}

bool ValidPort(u8 port)
{
    return port < PortCount();
}

// Selects which record set and request layout apply. Until Tuner_tx_initial has identified the
// chip the answer is false.
bool Multi()
{
    return St().chipType.load() == 1;
}

// Modes 0 and 1 are the DVB-T/T2 ones, where bandwidth and PLPs matter. The other modes lock on
// symbol rate and QAM instead.
bool TxMode(u32 mode)
{
    return mode == 0 || mode == 1;
}

// Asked for on every use instead of being kept here, so code that needs the current mode should
// call this and not trust a record's u32Mode, which is only a copy.
u32 WorkMode()
{
    return Tuner_GetTxSelectMode();
}

// For the AVL6882 the third word carries the bandwidth in kHz, while Tuner_tx_BuildLockParam puts
// the QAM code there. The frequency is a separate argument so that a relock can send the same
// request with the detune frequency.
TunerLockRequest_st Avl6882Request(const TTunerParam &p, u32 frequencyKHz)
{
    TunerLockRequest_st r{};
    r.u32FrequencyKHz = frequencyKHz;
    r.u32SymbolRate = 0;
    r.u32Third = p.u32BandWidth;
    r.u8PLPID = p.u8PLPID;
    return r;
}

// Slot k becomes bit k, and only the lowest bit of each enable byte counts. With the first and
// third slots on and the rest off the result is 1 + 4 = 5.
u8 EnableBits(const u8 (&enable)[TUNER_TX_PLP_SLOTS])
{
    u8 bits = 0;
    for (u32 k = 0; k < TUNER_TX_PLP_SLOTS; ++k) {
        bits |= static_cast<u8>((enable[k] & 1U) << k);
    }
    return bits;
}

// One byte per slot, first slot lowest, so a 32-bit register holds at most four. Ids 3 and 7 in
// the first two slots and 0 elsewhere pack to 0x0703.
u32 PackedIds(const u8 (&ids)[TUNER_TX_PLP_SLOTS])
{
    u32 packed = 0;
    for (u32 k = 0; k < TUNER_TX_PLP_SLOTS; ++k) {
        packed |= static_cast<u32>(ids[k]) << (8 * k);
    }
    return packed;
}

// The selected PLP must be one the last scan found; otherwise the list falls
// back to the single PLP 0.
template <typename Record>
void CheckSelectedPlp(Record &r, u8 wanted)
{
    // With a list of 0 and 2, wanting 2 selects 2, while wanting 1 ends in the fallback below. An
    // empty list also ends there, because the loop never runs.
    for (u32 i = 0; i < r.u8PLPNum; ++i) {
        if (r.u8PLPArray[i] == wanted) {
            r.u8PLPID = wanted;
            return;
        }
    }
    r.u8PLPID = 0;
    r.u8PLPNum = 1;
    r.u8PLPArray[0] = 0;
}

template <typename Record>
void CopyPlpView(Record &r, const TxLockParam &v)
{
    std::memcpy(r.aru8PLPId, v.aru8PLPId, sizeof(r.aru8PLPId));
    std::memcpy(r.aru8PLPEnable, v.aru8PLPEnable, sizeof(r.aru8PLPEnable));
}

template <typename Record>
void FillPlpView(TxLockParam &v, const Record &r)
{
    std::memcpy(v.aru8PLPEnable, r.aru8PLPEnable, sizeof(v.aru8PLPEnable));
    std::memcpy(v.aru8PLPId, r.aru8PLPId, sizeof(v.aru8PLPId));
    v.u8PLPID = r.u8PLPID;
    v.u8PLPNum = r.u8PLPNum;
    std::memcpy(v.u8PLPArray, r.u8PLPArray, sizeof(v.u8PLPArray));
}

// Compares and copies raw bytes, so it serves single numbers and whole arrays alike. The copy
// happens in the same call as the report, so the same difference is reported once.
template <typename Field>
bool TakeIfDiffers(Field &applied, const Field &working)
{
    if (std::memcmp(&applied, &working, sizeof(Field)) == 0) {
        return false;
    }
    std::memcpy(&applied, &working, sizeof(Field));
    return true;
}

u8 MultiChanged(TMultiModeTunerParam &a, const TMultiModeTunerParam &w)
{
    // The |= form calls TakeIfDiffers for every field even after a difference was found. A
    // short-circuiting || would leave the later fields stale and report them again at the next
    // check, causing a second relock.
    bool changed = false;
    changed |= TakeIfDiffers(a.u32FrequencyKHz, w.u32FrequencyKHz);
    changed |= TakeIfDiffers(a.u32BandWidth, w.u32BandWidth);
    changed |= TakeIfDiffers(a.u8PLPID, w.u8PLPID);
    // The PLP list is copied without counting as a change: when only the list differs from the
    // applied copy, no relock follows. The selected PLP above does count.
    a.u8PLPNum = w.u8PLPNum;
    std::memcpy(a.u8PLPArray, w.u8PLPArray, sizeof(a.u8PLPArray));
    changed |= TakeIfDiffers(a.aru8PLPId, w.aru8PLPId);
    changed |= TakeIfDiffers(a.aru8PLPEnable, w.aru8PLPEnable);
    // J.83B, ISDB-T and DVB-C lock on symbol rate and QAM too; without them a
    // user's change would never reach the demodulator.
    if (!TxMode(WorkMode())) {
        changed |= TakeIfDiffers(a.u32SymbolRate, w.u32SymbolRate);
        changed |= TakeIfDiffers(a.u32QamMode, w.u32QamMode);
    }
    return changed ? 1 : 0;
}

// Symbol rate and mode are not compared, so a change of those alone is not reported. The AVL6882
// request sends the symbol rate as 0 and carries no mode.
u8 Avl6882Changed(TTunerParam &a, const TTunerParam &w)
{
    bool changed = false;
    changed |= TakeIfDiffers(a.u32FrequencyKHz, w.u32FrequencyKHz);
    changed |= TakeIfDiffers(a.u32BandWidth, w.u32BandWidth);
    changed |= TakeIfDiffers(a.u8PLPID, w.u8PLPID);
    changed |= TakeIfDiffers(a.u8PLPNum, w.u8PLPNum);
    // Only the entries in use are compared, and the count was compared just before. If the count
    // drops from 3 to 1, that already reports a change and the two unused entries are ignored.
    const size_t n = w.u8PLPNum;
    if (std::memcmp(a.u8PLPArray, w.u8PLPArray, n) != 0) {
        std::memcpy(a.u8PLPArray, w.u8PLPArray, n);
        changed = true;
    }
    changed |= TakeIfDiffers(a.aru8PLPId, w.aru8PLPId);
    changed |= TakeIfDiffers(a.aru8PLPEnable, w.aru8PLPEnable);
    return changed ? 1 : 0;
}

// The AVL67X2 front end scans the channel's PLPs itself before it locks.
u32 ScanAndLock67X2(u8 port, const TunerChipOps_st &ops)
{
    const TunerLockRequest_st request = Tuner_tx_BuildLockParam(port, 0, St().multi[port].u8PLPID);
    return ops.Lock(port, &request);
}

}  // namespace

u32 Tuner_tx_get_chip_type()
{
    return St().chipType.load();
}

u8 Tuner_tx_BandwidthCode(u32 bandwidthKHz)
{
    if (bandwidthKHz == 6000) {
        return 0;
    }
    return bandwidthKHz == 7000 ? 1 : 2;
}

// Built from the multi-standard record, but with the current work mode and not the one saved in
// the record. A port outside the table gives an all-zero request. A record with 8000 kHz yields
// bandwidth code 2.
TunerLockRequest_st Tuner_tx_BuildLockParam(u8 port, u8 scanFlag, u8 plpId)
{
    TunerLockRequest_st r{};
    if (port >= TUNER_TX_RECORDS) {
        return r;
    }
    const TMultiModeTunerParam &p = St().multi[port];
    r.u32FrequencyKHz = p.u32FrequencyKHz;
    r.u32SymbolRate = p.u32SymbolRate;
    r.u32Third = p.u32QamMode;
    r.u8Bandwidth = Tuner_tx_BandwidthCode(p.u32BandWidth);
    r.u8WorkMode = static_cast<u8>(WorkMode());
    r.u8ScanFlag = scanFlag;
    r.u8PLPID = plpId;
    return r;
}

void Tuner_tx_SetDefaultParam(u8 port)
{
    if (port >= TUNER_TX_RECORDS) {
        return;
    }
    TTunerParam &p = St().params[port];
    p = {};
    p.u32FrequencyKHz = 690000;
    p.u32SymbolRate = 6875;
    p.u32BandWidth = 8000;
    // The zeroed list with a count of 1 means PLP 0 is the one known PLP, so selecting PLP 0
    // passes CheckSelectedPlp before any scan has run.
    p.u8PLPNum = 1;
}

void Tuner_tx_SetDefaultMultiModeParam(u8 port)
{
    if (port >= TUNER_TX_RECORDS) {
        return;
    }
    TMultiModeTunerParam &p = St().multi[port];
    p = {};
    p.u32Mode = WorkMode();
    p.u32FrequencyKHz = 690000;
    p.u32BandWidth = 8000;
    p.u32SymbolRate = 6875;
    p.u32QamMode = 2;
    p.u8PLPNum = 1;
}

// Resets both record sets for the ports the board has. Records beyond that count keep their
// contents, and the applied copies are left alone, so a later change check can report the defaults
// as new settings.
void Tuner_tx_ParamInit()
{
    for (u8 port = 0; port < PortCount(); ++port) {
        Tuner_tx_SetDefaultParam(port);
        Tuner_tx_SetDefaultMultiModeParam(port);
    }
}

void Tuner_tx_ApplySelectMode()
{
    for (TMultiModeTunerParam &p : St().multi) {
        p.u32Mode = WorkMode();
    }
}

// Writes all eight records of both sets, whichever chip is in use. The second file is attempted
// even when the first fails; failures are only logged and the result is 0 regardless.
u32 Tuner_tx_StoreParam()
{
    TxState_st &s = St();
    u32 rc = PARAM_WriteFile(TUNER_TX_FILE, s.params.data(), sizeof(s.params));
    if (rc != PARAM_OK) {
        LOG_AT("ERROR", "TSP", "PARAM_WriteFile error,enErrCode[%08X]\n", rc);
    }
    rc = PARAM_WriteFile(TUNER_TX_MULTIMODE_FILE, s.multi.data(), sizeof(s.multi));
    if (rc != PARAM_OK) {
        LOG_AT("ERROR", "TSP", "PARAM_WriteFile multimode error,enErrCode[%08X]\n", rc);
    }
    return 0;
}

u32 Tuner_tx_RestoreParam()
{
    TxState_st &s = St();
    s.params = {};
    // The AVL6882 applied copy stays zero after a restore, so the first change check reports any
    // port whose compared fields are not all zero.
    s.applied = {};
    s.multi = {};
    s.multiApplied = {};

    u32 rc = PARAMS_VerifyConfigFileFields(TUNER_TX_FILE, PARAM_SIZE_TUNER_TX, [](const u8 *image, u32 len) {
        return Tuner_CheckRfFrequencies(image, len, sizeof(TTunerParam));
    });
    if (rc == PARAM_VERIFY_OK) {
        rc = PARAM_ReadFile(TUNER_TX_FILE, s.params.data(), sizeof(s.params));
        if (rc != PARAM_OK) {
            LOG_AT("ERROR", "TUNER", "PARAM_ReadFile error,enErrCode[%08X]\n", rc);
        }
    } else {
        LOG_AT("ERROR", "TUNER", "Get t2 tuner configuration error, set to default,enErrCode[%08X]\n", rc);
        // This fills the multi-standard records with defaults too; the second file, if it
        // verifies, then replaces them.
        Tuner_tx_ParamInit();
        ParamCopy_Recovery();
    }

    rc = PARAMS_VerifyConfigFileFields(TUNER_TX_MULTIMODE_FILE, PARAM_SIZE_TUNER_TX_MULTIMODE,
                                       [](const u8 *image, u32 len) -> const char * {
                                           // Each port's record: its work mode, then its frequency.
                                           const u32 ports = FPGA_GetPortNumber();
                                           constexpr u32 size = sizeof(TMultiModeTunerParam);
                                           // Stops at the last record that lies wholly inside the
                                           // image, so a short file is not read past its end. At
                                           // 288 bytes a record, an image of 2304 bytes covers
                                           // ports 0-7.
                                           for (u32 p = 0; p < ports && (p + 1) * size <= len; ++p) {
                                               const u8 *f = image + p * size;
                                               // The mode is assembled from its bytes, lowest
                                               // first, which works at any alignment: bytes 4, 0,
                                               // 0, 0 give 4, the highest value accepted.
                                               const u32 mode = u32{f[0]} | u32{f[1]} << 8 | u32{f[2]} << 16 |
                                                                u32{f[3]} << 24;
                                               if (mode > 4) return "a port's work mode is above 4";
                                           }
                                           // The mode word precedes the frequency in each record,
                                           // so the check starts four bytes in and keeps the full
                                           // record size as its step. The length shrinks by the
                                           // same four bytes to end at the image's end, and the
                                           // outer test stops the subtraction from wrapping.
                                           return len >= sizeof(u32) ? Tuner_CheckRfFrequencies(
                                                                           image + sizeof(u32), len - sizeof(u32), size)
                                                                     : nullptr;
                                       });
    if (rc == PARAM_VERIFY_OK) {
        rc = PARAM_ReadFile(TUNER_TX_MULTIMODE_FILE, s.multi.data(), sizeof(s.multi));
        if (rc != PARAM_OK) {
            LOG_AT("ERROR", "TUNER", "PARAM_ReadFile multimode error,enErrCode[%08X]\n", rc);
        }
    } else if (rc == PARAM_VERIFY_BAD || rc == PARAM_VERIFY_SIZE) {
        LOG_AT("ERROR", "TUNER", "Get t2 multimode configuration error, set to default,enErrCode[%08X]\n", rc);
        for (u8 port = 0; port < PortCount(); ++port) {
            Tuner_tx_SetDefaultMultiModeParam(port);
        }
    }

    // The mode saved in the file is overridden by the current selection. This must come before the
    // copy to multiApplied and before Tuner_tx_WritePlpConfig, which looks at each record's
    // u32Mode.
    for (u8 port = 0; port < PortCount(); ++port) {
        s.multi[port].u32Mode = WorkMode();
    }
    // The multi-standard records cause no relock at the first poll.
    s.multiApplied = s.multi;

    for (u8 port = 0; port < PortCount(); ++port) {
        if (Multi()) {
            const TMultiModeTunerParam &p = s.multi[port];
            LOG_AT("INFO", "TUNER",
                   "T_Tuner[%u]:u32Mode[%u],u32FrequencyKHz[%u],u32BandWidth[%u],u32SymbolRate[%u],u32QamMode[%u]\n",
                   port, p.u32Mode, p.u32FrequencyKHz, p.u32BandWidth, p.u32SymbolRate, p.u32QamMode);
        } else {
            const TTunerParam &p = s.params[port];
            LOG_AT("INFO", "TUNER", "C_Tuner[%u]:u32FrequencyKHz[%u],u32SymbolRate[%u],u32QamMode[%u],u32Mode[%u]\n",
                   port, p.u32FrequencyKHz, p.u32SymbolRate, p.u32BandWidth, p.u32Mode);
        }
    }
    Tuner_tx_WritePlpConfig();
    return 0;
}

u32 Tuner_tx_Default()
{
    Tuner_tx_ParamInit();
    // Marks the defaults as already applied, so the change check stays quiet and nothing in this
    // function retunes a port.
    St().applied = St().params;
    St().multiApplied = St().multi;
    Tuner_tx_StoreParam();
    return 0;
}

// Rewrites the registers of every port from the records, so it must follow any change to the PLP
// slots, the work mode or the chip type.
void Tuner_tx_WritePlpConfig()
{
    const TxState_st &s = St();
    u32 portMask = 0;
    for (u8 port = 0; port < PortCount(); ++port) {
        u32 bits = 0;
        u32 ids = 0;
        if (Multi()) {
            const TMultiModeTunerParam &p = s.multi[port];
            // Outside the DVB-T/T2 modes bits and ids stay 0, so the writes below clear what an
            // earlier mode left in the port's registers.
            if (TxMode(p.u32Mode)) {
                bits = EnableBits(p.aru8PLPEnable);
                ids = PackedIds(p.aru8PLPId);
            }
        } else {
            bits = EnableBits(s.params[port].aru8PLPEnable);
            ids = PackedIds(s.params[port].aru8PLPId);
        }
        // A port joins the mask as soon as one of its slots is enabled. With slots enabled on
        // ports 0 and 2 only, the mask is 5.
        if (bits != 0) {
            portMask |= 1U << port;
        }
        FPGA_REG_Write(FPGA_REG_TX_PLP_ENABLE + port, bits);
        FPGA_REG_Write(FPGA_REG_TX_PLP_IDS + port, ids);
    }
    FPGA_REG_Write(FPGA_REG_TX_PLP_PORTS, portMask);
}

u32 Tuner_tx_initial(u8 port, u32)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    const TunerChipOps_st ops = Tuner_GetChipOps(port);
    // The chip has to be identified first, since Multi() on the next lines depends on it and
    // decides whether a work mode is passed to the driver. The AVL6882 branch passes 0.
    St().chipType = ops.ChipId(port) == AVL67X2_CHIP_ID ? 1 : 0;
    u32 rc = 0;
    if (Multi()) {
        Tuner_tx_ApplySelectMode();
        rc = ops.Init(port, static_cast<u8>(WorkMode()));
    } else {
        rc = ops.Init(port, 0);
    }
    std::printf("[%s:%d] return ret:%d !!\r\n", __func__, __LINE__, static_cast<int>(rc));
    return rc;
}

u32 Tuner_tx_lockSignal(u8 port)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    LOG_AT("INFO", "TUNER", "port[%d] Tuner_tx_lockSignal\n", port);
    // Held through the driver call, so a record change made under this lock cannot fall between
    // building the request and locking. The mutex is recursive, so a caller already holding it
    // through Tuner_tx_PortLock can come in.
    std::lock_guard hold(St().portLock[port]);
    const TunerChipOps_st ops = Tuner_GetChipOps(port);
    if (!Multi()) {
        const TTunerParam p = St().params[port];
        const TunerLockRequest_st request = Avl6882Request(p, p.u32FrequencyKHz);
        return ops.Lock(port, &request);
    }
    if (TxMode(WorkMode())) {
        return ScanAndLock67X2(port, ops);
    }
    const TunerLockRequest_st request = Tuner_tx_BuildLockParam(port, 0, St().multi[port].u8PLPID);
    return ops.Lock(port, &request);
}

// Works in three steps: a lock request at the detune frequency, a pause of half a second, then the
// real request. The first result is dropped and only the last one is returned. The port's lock is
// held throughout, so other users of the port wait at least that long.
u32 Tuner_tx_RelockSignal(u8 port)
{
    if (!ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    LOG_AT("INFO", "TUNER", "port[%d] Tuner_tx_RelockSignal\n", port);
    std::lock_guard hold(St().portLock[port]);
    const TunerChipOps_st ops = Tuner_GetChipOps(port);
    if (!Multi()) {
        const TTunerParam p = St().params[port];
        const TunerLockRequest_st off = Avl6882Request(p, DETUNE_FREQUENCY_KHZ);
        ops.Lock(port, &off);
        Timer_usleep(RELOCK_PAUSE_US);
        const TunerLockRequest_st request = Avl6882Request(p, p.u32FrequencyKHz);
        return ops.Lock(port, &request);
    }
    const bool tx = TxMode(WorkMode());
    // In the DVB-T/T2 modes the detune request sets the scan flag and asks for PLP 0, in the
    // others it keeps the record's PLP. Only the frequency is then replaced, so the rest matches
    // the port's settings.
    TunerLockRequest_st off = Tuner_tx_BuildLockParam(port, tx ? 1 : 0, tx ? 0 : St().multi[port].u8PLPID);
    off.u32FrequencyKHz = DETUNE_FREQUENCY_KHZ;
    ops.Lock(port, &off);
    Timer_usleep(RELOCK_PAUSE_US);
    if (tx) {
        return ScanAndLock67X2(port, ops);
    }
    const TunerLockRequest_st request = Tuner_tx_BuildLockParam(port, 0, St().multi[port].u8PLPID);
    return ops.Lock(port, &request);
}

u32 Tuner_tx_CheckLockStatus(u8 port, u8 *lock)
{
    if (lock == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    *lock = Tuner_GetChipOps(port).LockState(port) == 1 ? 1 : 0;
    return 0;
}

// The check also brings the applied copy up to date, so a second call with no new change returns
// 0. A caller that gets 1 must act on it, as the change is not reported again.
u8 Tuner_tx_IsLockParamChange(u8 port)
{
    if (!ValidPort(port)) {
        return 0;
    }
    TxState_st &s = St();
    std::lock_guard hold(s.portLock[port]);
    if (Multi()) {
        return MultiChanged(s.multiApplied[port], s.multi[port]);
    }
    return Avl6882Changed(s.applied[port], s.params[port]);
}

u32 Tuner_tx_getStatus(u8 port, TunerStatus *status)
{
    if (status == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    const TunerChipOps_st ops = Tuner_GetChipOps(port);
    status->u8Reserved = 0;
    status->u8MisFlag = 0;
    status->u8Lock = ops.LockState(port) == 1 ? 1 : 0;
    // Signal figures are asked of the chip only while it is locked.
    if (status->u8Lock == 1) {
        ops.Signal(port, status);
    }
    Tuner_FillBitrates(port, status);
    // Taken only for the copy, after the slower chip reads, so the web and SNMP readers never wait
    // for the hardware here.
    std::lock_guard hold(St().statusLock);
    St().s_stTxStatus[port] = *status;
    return 0;
}

u32 Tuner_tx_getStatusWeb(u8 port, TunerStatus *status)
{
    if (status == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    {
        // The inner block releases the lock before the bitrates are filled in. Before the first
        // monitor read the copy is zero and shows the port as unlocked.
        std::lock_guard hold(St().statusLock);
        *status = St().s_stTxStatus[port];
    }
    status->u8Reserved = 0;
    status->u8MisFlag = 0;
    // The signal figures are the monitor's, read at most one poll ago: a read
    // of the chips here would wait on the tuner semaphore behind a lock search.
    if (status->u8Lock == 1) {
        Tuner_FillBitrates(port, status);
    } else {
        status->u32TotalBitrate = 0;
        status->u32EffectiveBitrate = 0;
    }
    return 0;
}

u32 Tuner_tx_GetLockParam(u8 port, TxLockParam *view)
{
    if (view == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    std::lock_guard hold(St().portLock[port]);
    *view = {};
    if (Multi()) {
        const TMultiModeTunerParam &p = St().multi[port];
        view->u32FrequencyKHz = p.u32FrequencyKHz;
        view->u32SymbolRate = p.u32SymbolRate;
        // The field has two meanings: in DVB-T/T2 modes 8000 kHz is shown as 8, in the others it
        // carries the QAM code unchanged. Tuner_tx_SetLockParam reverses this with the same test,
        // so the two must be changed together.
        view->u32BandWidth = TxMode(WorkMode()) ? p.u32BandWidth / 1000 : p.u32QamMode;
        view->u32Mode = WorkMode();
        FillPlpView(*view, p);
    } else {
        const TTunerParam &p = St().params[port];
        view->u32FrequencyKHz = p.u32FrequencyKHz;
        view->u32SymbolRate = p.u32SymbolRate;
        view->u32BandWidth = p.u32BandWidth / 1000;
        view->u32Mode = p.u32Mode;
        FillPlpView(*view, p);
    }
    return 0;
}

// Stores the settings without tuning. The applied copy is untouched, so the next
// Tuner_tx_IsLockParamChange finds the difference.
u32 Tuner_tx_SetLockParam(u8 port, const TxLockParam *view)
{
    if (view == nullptr || !ValidPort(port)) {
        return TUNER_BAD_PORT;
    }
    {
        std::lock_guard hold(St().portLock[port]);
        if (Multi()) {
            TMultiModeTunerParam &p = St().multi[port];
            p.u32FrequencyKHz = view->u32FrequencyKHz;
            p.u32SymbolRate = view->u32SymbolRate;
            p.u32Mode = WorkMode();
            if (TxMode(WorkMode())) {
                p.u32BandWidth = view->u32BandWidth * 1000;
            } else {
                p.u32QamMode = view->u32BandWidth;
            }
            CopyPlpView(p, *view);
            p.u8PLPID = view->u8PLPID;
            // A count of 0 means the view brings no list, and the one already in the record is
            // kept for the check below.
            if (view->u8PLPNum != 0) {
                p.u8PLPNum = view->u8PLPNum;
                std::memcpy(p.u8PLPArray, view->u8PLPArray, view->u8PLPNum);
            }
            CheckSelectedPlp(p, view->u8PLPID);
        } else {
            TTunerParam &p = St().params[port];
            p.u32FrequencyKHz = view->u32FrequencyKHz;
            p.u32SymbolRate = view->u32SymbolRate;
            p.u32BandWidth = view->u32BandWidth * 1000;
            p.u32Mode = view->u32Mode;
            CopyPlpView(p, *view);
            // The list in the view is not copied for the AVL6882; the wanted PLP is checked
            // against the record's own list. With 0 and 1 stored, a request for PLP 3 falls back
            // to PLP 0 and shortens the list to one entry.
            CheckSelectedPlp(p, view->u8PLPID);
        }
    }
    Tuner_tx_WritePlpConfig();
    Tuner_tx_StoreParam();
    return 0;
}

TTunerParam *Tuner_tx_getParams(u8 port)
{
    return port < TUNER_TX_RECORDS ? &St().params[port] : nullptr;
}

TMultiModeTunerParam *Tuner_tx_getMultiModeParams(u8 port)
{
    return port < TUNER_TX_RECORDS ? &St().multi[port] : nullptr;
}

u32 Tuner_tx_GetOthersLockParam(u8 port, u32 standard, u32 *frequencyKHz, u32 *symbolRate, u32 *qamMode,
                                u32 *workMode, u32 *bandwidthKHz)
{
    if (!ValidPort(port) || frequencyKHz == nullptr || qamMode == nullptr || workMode == nullptr) {
        return TUNER_BAD_PORT;
    }
    const TMultiModeTunerParam p = *Tuner_tx_getMultiModeParams(port);
    // Codes 2 and 4 need only the symbol rate pointer and code 3 only the bandwidth pointer; the
    // other may be null and is not written. Every check comes before the first write, so a refused
    // call leaves the outputs unchanged.
    if (standard == 2 || standard == 4) {
        if (symbolRate == nullptr) {
            return TUNER_BAD_PORT;
        }
        *symbolRate = p.u32SymbolRate;
    } else if (standard == 3) {
        if (bandwidthKHz == nullptr) {
            return TUNER_BAD_PORT;
        }
        *bandwidthKHz = p.u32BandWidth;
    } else {
        return TUNER_BAD_PORT;
    }
    *frequencyKHz = p.u32FrequencyKHz;
    *qamMode = p.u32QamMode;
    *workMode = WorkMode();
    return 0;
}

u32 Tuner_tx_SetOthersLockParam(u8 port, u32 standard, u32 frequencyKHz, u32 symbolRate, u32 qamMode,
                                u32 bandwidthKHz)
{
    if (!ValidPort(port) || (standard != 2 && standard != 3 && standard != 4)) {
        return TUNER_BAD_PORT;
    }
    {
        std::lock_guard hold(St().portLock[port]);
        TMultiModeTunerParam &p = St().multi[port];
        // Only the value that belongs to the standard is stored: code 3 ignores the symbol rate
        // passed in, codes 2 and 4 ignore the bandwidth. The bandwidth is in kHz here, so it is
        // not multiplied as in Tuner_tx_SetLockParam.
        if (standard == 3) {
            p.u32BandWidth = bandwidthKHz;
        } else {
            p.u32SymbolRate = symbolRate;
        }
        p.u32FrequencyKHz = frequencyKHz;
        p.u32QamMode = qamMode;
        p.u32Mode = WorkMode();
    }
    Tuner_tx_StoreParam();
    return 0;
}

// The bound is the size of the lock array, not the board's port count, so getting a mutex does not
// prove that the other calls accept the port.
std::recursive_mutex *Tuner_tx_PortLock(u8 port) { return port < TUNER_MAX_PORTS ? &St().portLock[port] : nullptr; }

void Tuner_tx_ResetState()
{
    TxState_st &s = St();
    s.params = {};
    s.applied = {};
    s.multi = {};
    s.multiApplied = {};
    {
        std::lock_guard hold(s.statusLock);
        s.s_stTxStatus = {};
    }
    // Back to the AVL6882 paths until the next Tuner_tx_initial. The mutexes are not reset, so
    // callers may still hold a port's lock.
    s.chipType = 0;
}
