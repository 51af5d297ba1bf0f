#pragma once
// BISS-1 / BISS-E descrambling keys: the key table (image of "qx_biss.config"),
// the control words and key entry tables in the FPGA, and the status thread.
// One BISS lock guards the working table, the edit table and the work
// records; every whole rewrite of an FPGA BISS table holds the BISS area lock.
// Session words, encrypted words, identifiers and control words are never
// logged.
#include "core/types.h"

#include <cstddef>
#include <type_traits>

constexpr u32 BISS_KEY_ENTRIES = 64;
constexpr u32 BISS_FPGA_ENTRIES = 256;  // key entries per input channel
constexpr u32 BISS_INPUT_CHANNELS = 8;
constexpr const char *BISS_CONFIG_FILE = "/ombrix_data/qx_biss.config";

constexpr u8 BISS_MODE_OFF = 0;
constexpr u8 BISS_MODE_1 = 1;
constexpr u8 BISS_MODE_E = 2;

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

// One entry of a channel's key entry table.
struct BissFPGAEntry {
    u8 u8Valid;
    u16 u16PID;
    u16 u16KeyIndex;  // the program's u8BissId - 1, 0..63
};

// The FPGA's entry word: bit 19 valid, bits 6-18 the PID, bits 0-5 the key.
constexpr u32 BissEntryWord(u8 valid, u16 pid, u16 key)
{
    return u32{valid} << 19 | u32{pid & 0x1FFFu} << 6 | (key & 0x3Fu);
}

// Only the DVB-S2 cards descramble BISS; every other card has BISS off.
bool Biss_CardHasBiss();
// Results of qx_bissSetBissKey beside the writers' codes.
constexpr u32 BISS_ERR_NO_BISS = 1;  // the card has no BISS: nothing changed

u32 Biss_param_load();
u32 Biss_param_default();
// The working table to "qx_biss.config" (owner only, written whole); the
// parameter file's result.
u32 Biss_param_save();
// Live table and the Web/SNMP copy; entry index 0..63.
BissKeyEntry *getBissParamHandle(u8 entry);
BissKeyEntry *getWebBissParamHandle(u8 entry);

u32 qx_bissInitial();
void qx_bissSetBissBypass(u32 mask);
// Applies the edit table: 0 when it equals the working table, else DATA_Save's
// result; on a card without BISS the edit table goes back to the working
// table and BISS_ERR_NO_BISS is returned.
u32 qx_bissSetBissKey();
void qx_bissSetAllParameters();
// Computes the 64 control words and writes each; 64.
u32 qx_bissKeyTableProcess();
void qx_bissProcessBissKeyEntry();
u32 qx_bissCheckAndUpdataBissEntry();
void qx_bissEntrySort(BissFPGAEntry *entries, u32 count);
void qx_bissSwitchEntryRam();

// The control word of a session word: S0 S1 S2 sum, S3 S4 S5 sum.
void Biss_MakeControlWord(const u8 *sessionWord, u8 *controlWord);
// The DES key spread out of a 7-byte injected identifier, odd parity.
void Biss_MakeDesKey(const u8 *injectedId, u8 *desKey);
// The session word of a BISS-E entry: 1, or 0 when DES could not run.
u8 Biss_DecryptSessionWord(const u8 *encryptedWord, const u8 *injectedId, u8 *sessionWord);

// Thread entry: BISS descrambling status every second.
void *QXBISS_TaskProcess(void *arg);
// One cycle of it.
void QXBISS_TaskCycle();
