#pragma once
// DVB-T/T2 card adapter: the AVL6882 (DVB-T/T2 only) and the AVL67X2
// multi-standard demodulator, their parameter records and files, the PLP
// selection and the FPGA's multi-PLP extraction registers.
#include "core/types.h"
#include "drivers/frontend/fe_params.h"

#include <mutex>
#include "tuner/chipops.h"

#include <cstddef>

struct TunerStatus;

constexpr const char *TUNER_TX_FILE = "/ombrix_data/tuner_tx.config";
constexpr const char *TUNER_TX_MULTIMODE_FILE = "/ombrix_data/tuner_tx_multimode.config";
constexpr u32 TUNER_TX_RECORDS = 8;

// FPGA multi-PLP registers.
constexpr u32 FPGA_REG_TX_PLP_PORTS = 1073;   // bit p: port p extracts PLPs
constexpr u32 FPGA_REG_TX_PLP_ENABLE = 1078;  // + port: slot enable bits
constexpr u32 FPGA_REG_TX_PLP_IDS = 1082;     // + port: slot ids, slot 1 in bits 0-7

static_assert(sizeof(TTunerParam) * TUNER_TX_RECORDS == 2272);
static_assert(sizeof(TMultiModeTunerParam) * TUNER_TX_RECORDS == 2304);

// The web and SNMP view of a port.
struct TxLockParam {
    u32 u32FrequencyKHz;
    u32 u32SymbolRate;
    u32 u32BandWidth;  // MHz; the QAM code in the multi-standard modes 2-4
    u32 u32Mode;
    u8 aru8PLPEnable[TUNER_TX_PLP_SLOTS];
    u8 aru8PLPId[TUNER_TX_PLP_SLOTS];
    u8 u8PLPID;
    u8 u8PLPNum;
    u8 u8PLPArray[TUNER_TX_PLP_LIST];
};

// 0 AVL6882, 1 AVL67X2; set by each port initialisation.
u32 Tuner_tx_get_chip_type();
u32 Tuner_tx_initial(u8 port, u32 unused);
void Tuner_tx_ParamInit();
void Tuner_tx_SetDefaultParam(u8 port);
void Tuner_tx_SetDefaultMultiModeParam(u8 port);
// The stored work mode into every multi-standard record.
void Tuner_tx_ApplySelectMode();
u32 Tuner_tx_StoreParam();
u32 Tuner_tx_RestoreParam();
u32 Tuner_tx_Default();
u32 Tuner_tx_lockSignal(u8 port);
u32 Tuner_tx_RelockSignal(u8 port);
// 4 for a bad port or a null out byte.
u32 Tuner_tx_CheckLockStatus(u8 port, u8 *lock);
u8 Tuner_tx_IsLockParamChange(u8 port);
u32 Tuner_tx_getStatus(u8 port, TunerStatus *status);
u32 Tuner_tx_getStatusWeb(u8 port, TunerStatus *status);
u32 Tuner_tx_GetLockParam(u8 port, TxLockParam *view);
u32 Tuner_tx_SetLockParam(u8 port, const TxLockParam *view);
// The port's records (nullptr for a port outside the table), written by the
// drivers' scan.
TTunerParam *Tuner_tx_getParams(u8 port);
TMultiModeTunerParam *Tuner_tx_getMultiModeParams(u8 port);
// Multi-standard settings for SNMP; standard code 2 or 4 (J.83B, DVB-C) or 3
// (ISDB-T); 4 for a bad port, another code or a missing output.
u32 Tuner_tx_GetOthersLockParam(u8 port, u32 standard, u32 *frequencyKHz, u32 *symbolRate, u32 *qamMode,
                                u32 *workMode, u32 *bandwidthKHz);
u32 Tuner_tx_SetOthersLockParam(u8 port, u32 standard, u32 frequencyKHz, u32 symbolRate, u32 qamMode,
                                u32 bandwidthKHz);
// 6000 kHz -> 0, 7000 -> 1, else 2.
u8 Tuner_tx_BandwidthCode(u32 bandwidthKHz);
// AVL67X2 lock request of a port's multi-standard record; the QAM code rides
// in the third word.
TunerLockRequest_st Tuner_tx_BuildLockParam(u8 port, u8 scanFlag, u8 plpId);
// Registers 1073, 1078 + port and 1082 + port from the records.
void Tuner_tx_WritePlpConfig();

// Tests: records, copies, status cache and chip type as at start.
// The port's tuning lock (recursive), for a caller that holds it across
// several operations; nullptr for a port beyond the records.
std::recursive_mutex *Tuner_tx_PortLock(u8 port);
void Tuner_tx_ResetState();
