#pragma once
// BISS-1 / BISS-E descrambling keys: the key table (image of "qx_biss.config"),
// its FPGA programming and the status thread.
#include "core/types.h"

#include <cstddef>
#include <type_traits>

constexpr u32 BISS_KEY_ENTRIES = 64;

#pragma pack(push, 1)
struct BissKeyEntry {
    u8 u8Mode;                 // 0: 0 off, 1 BISS-1, 2 BISS-E
    u8 au8SessionWord[6];      // 1
    u8 au8EncryptedWord[8];    // 7
    u8 au8InjectedId[7];       // 15
};
#pragma pack(pop)
static_assert(sizeof(BissKeyEntry) == 22);
static_assert(std::is_trivially_copyable_v<BissKeyEntry>);
static_assert(offsetof(BissKeyEntry, au8EncryptedWord) == 7);
static_assert(offsetof(BissKeyEntry, au8InjectedId) == 15);
static_assert(sizeof(BissKeyEntry) * BISS_KEY_ENTRIES == 1408);

u32 Biss_param_default();
u32 Biss_param_save();
// Live table and the Web/SNMP copy; entry index 0..63.
BissKeyEntry *getBissParamHandle(u8 entry);
BissKeyEntry *getWebBissParamHandle(u8 entry);
void qx_bissInitial();
void qx_bissSetBissBypass(u32 mask);
void qx_bissSetBissKey();
// Thread entry: BISS descrambling status every second.
void *QXBISS_TaskProcess(void *arg);
