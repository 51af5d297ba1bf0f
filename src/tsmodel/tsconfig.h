#pragma once
// The TS configuration file "/ombrix_data/ts.config": a 256-byte head with the
// slot counts, the ten record arrays of the live store as they lie in memory
// (free slots included, so a record's index in the file is its index in
// memory) and a CRC-32 of everything before it, most significant byte first.
// Also the start-up of the model, the factory configuration and the clearing
// of the whole configuration.
#include "core/types.h"

#include <cstddef>
#include <type_traits>

struct TSParam_st;

// Little-endian like the records. The counts alternate input and output kind
// by kind, while the arrays follow the store order (five input, five output).
struct TSConfigHeader_st {
    u32 u32Reserved;
    u32 u32InTSNum;
    u32 u32OutTSNum;
    u32 u32InProgNum;
    u32 u32OutProgNum;
    u32 u32InPIDNum;
    u32 u32OutPIDNum;
    u32 u32InTableNum;
    u32 u32OutTableNum;
    u32 u32InDescNum;
    u32 u32OutDescNum;
    u8 aru8Reserved[212];
};
static_assert(sizeof(TSConfigHeader_st) == 256);
static_assert(std::is_trivially_copyable_v<TSConfigHeader_st>);
static_assert(offsetof(TSConfigHeader_st, u32InTSNum) == 4);
static_assert(offsetof(TSConfigHeader_st, u32OutTSNum) == 8);
static_assert(offsetof(TSConfigHeader_st, u32InProgNum) == 12);
static_assert(offsetof(TSConfigHeader_st, u32OutProgNum) == 16);
static_assert(offsetof(TSConfigHeader_st, u32InPIDNum) == 20);
static_assert(offsetof(TSConfigHeader_st, u32OutPIDNum) == 24);
static_assert(offsetof(TSConfigHeader_st, u32InTableNum) == 28);
static_assert(offsetof(TSConfigHeader_st, u32OutTableNum) == 32);
static_assert(offsetof(TSConfigHeader_st, u32InDescNum) == 36);
static_assert(offsetof(TSConfigHeader_st, u32OutDescNum) == 40);
static_assert(offsetof(TSConfigHeader_st, aru8Reserved) == 44);

constexpr u32 TSCONFIG_HEAD_LEN = sizeof(TSConfigHeader_st);
constexpr u32 TSCONFIG_CRC_LEN = 4;
// With the default slot counts of the store.
constexpr u32 TSCONFIG_DEFAULT_FILE_LEN = 2114868;

// Writes the live store. The image is taken under the TS model lock: the
// caller's own when it holds it (scan merges, channel-level deletions), else
// taken here and released before the file is written.
u32 TSP_StoreTSConfiguration();
// Replaces the live store with the file's model (or the defaults when the
// file is missing or damaged), then runs the mux of the card type.
u32 TSP_RestoreTSConfiguration();
// The start-up's checks of a "ts.config" image (head counts, size, CRC)
// without applying it: 0, or TSP_ERR_TS_CONFIG_IMAGE (logged).
constexpr u32 TSP_ERR_TS_CONFIG_IMAGE = 4;
u32 TSP_CheckTSConfigImage(const u8 *image, u32 length);
// Makes the CAM index of every ES PID agree with its program; 0, or 2050.
u32 TSP_CheckESPIDConfiguration(TSParam_st *pstParamTS);
// The web's clear of all TS configuration: without the TS model lock.
u32 TSP_ClearTSConfiguration(TSParam_st *pstParamTS);
u32 TSP_Factory();
void TSP_ClearTSInfo(TSParam_st *pstParamTS);
// Zeroes the input arrays under the TS model lock: call it without the lock.
void TSP_ClearAllInputTSInfo(TSParam_st *pstParamTS);
// Once at start-up, before any thread uses the model; 0.
u32 TSP_Init();

// What the restore, the factory set-up, the clearing and the start-up ask of
// the services above the model: the mux and the LUTs of routing, the chassis
// EIT link, the CAM bypass and CI settings, the scan flags, the parameter
// snapshot and the output clearing. Start-up installs them; until then each
// does nothing (logged once), so the model alone reads and writes the file.
struct TSConfigOps_st {
    u32 (*MuxProcess)();
    u32 (*MuxProcess_CAM)();
    void (*SendEITInfo)();
    u32 (*UpdateResourceInfo)();
    u32 (*SendClearCmd)();
    // The slots of the four LUT destinations (above 16 = free), and their freeing.
    void (*GetLUTDestSlots)(u8 *slots);
    void (*FreeLUTDestSlots)();
    u32 (*SetInputLUT)(TSParam_st *store);
    u32 (*SendInputTSNum2EITBoard)(TSParam_st *store);
    // Drops from the inputs what was routed to the slot (this card's own).
    u32 (*ClearOneSlotInfoFromInput)(u8 slot);
    u32 (*ClearOneSlotInfoFromInput_CAM)(u8 slot);
    void (*ClearTSBypass2CAMFlag)(u8 cam);
    void (*SetOneSlotScanFlag)(u8 channel);
    void (*SetClearTSFlag)(u8 channel, u8 flag);
    void (*ClearAllProgramNewFlag)();
    // 0 when the snapshot's parameters were recovered into the model.
    u32 (*OIDDATA_Recovery)();
    u32 (*ClearOutputTS)();
    u32 (*RestoreCIParam)();
};
TSConfigOps_st TSP_GetTSConfigOps();
// nullptr keeps one.
void TSP_SetTSConfigOps(const TSConfigOps_st &ops);
void TSP_ResetTSConfigOps();
