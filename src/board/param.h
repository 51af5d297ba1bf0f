#pragma once
// Parameter files: raw images of fixed-size records in the data folder.
// Paths are fixed paths ("/ombrix_data/..."), resolved under the root here.
#include "core/types.h"

// Results of PARAM_ReadFile and PARAM_WriteFile.
constexpr u32 PARAM_OK = 0;
constexpr u32 PARAM_ERR_OPEN_WRITE = 1;  // the file (or its temporary) cannot be opened
constexpr u32 PARAM_ERR_WRITE = 2;       // permission bits or bytes not set: the old file is kept
constexpr u32 PARAM_ERR_SYNC = 3;        // sync, close or rename failed: the old file is kept
constexpr u32 PARAM_ERR_NULL = 4;        // a null argument
constexpr u32 PARAM_ERR_MISSING = 6;     // the file does not exist
constexpr u32 PARAM_ERR_OPEN_READ = 7;   // the file cannot be opened

// Reads min(file length, len) bytes into buf; bytes beyond the file's length
// stay as the caller left them.
u32 PARAM_ReadFile(const char *path, void *buf, u32 len);
// Replaces the file as a whole through Common_ReplaceFile: 0 written (the
// new file in place, also when only the folder sync after the rename failed,
// which is logged), or not written with the old file as it was.
u32 PARAM_WriteFile(const char *path, const void *data, u32 len);
// The same with the permission bits of the new file (PARAM_WriteFile: 0644).
u32 PARAM_WriteFileMode(const char *path, const void *data, u32 len, u32 mode);
// Removes the file and syncs its folder: 0, 6 missing, 1 not removed, 3 the
// folder not synced.
u32 PARAM_RemoveFile(const char *path);
// Removes the temporaries of the file that a power cut left behind; only at
// start-up, while nothing writes the file. Returns how many went.
u32 PARAM_RemoveStaleTemps(const char *path);
// The same for every file the card writes in the data folder given (not its
// subfolders); temporaries of other files stay. Only at start-up, before
// anything writes there. Returns how many went.
u32 PARAM_RemoveAllStaleTemps(const char *folder);
// The temporaries that earlier writers of the file left beside it under
// "<name>.XXXXXX"; only at start-up. Returns how many went.
u32 PARAM_RemoveLegacyTemps(const char *path);
// Benchmarks only: false skips the two syncs of PARAM_WriteFile.
void PARAM_SetSyncEnabled(bool enabled);

// Results of the checks before a file is loaded.
constexpr u32 PARAM_VERIFY_OK = 0;
constexpr u32 PARAM_VERIFY_BAD = 1;        // missing or bad (a bad file is deleted)
constexpr u32 PARAM_VERIFY_SIZE = 15;      // present with another size (deleted)
constexpr u32 PARAM_VERIFY_UNCHECKED = 8;  // no buffer to check with: the file is kept
constexpr u32 PARAM_FILE_MIN_LEN = 12;     // 11 bytes or fewer is never a parameter file

// Expected sizes of the size-checked files in "/ombrix_data/".
constexpr u32 PARAM_SIZE_TUNER_C = 128;
constexpr u32 PARAM_SIZE_TUNER_S2 = 448;
constexpr u32 PARAM_SIZE_TUNER_DTMB = 128;
constexpr u32 PARAM_SIZE_TUNER_TX = 2272;
constexpr u32 PARAM_SIZE_TUNER_TX_MULTIMODE = 2304;
constexpr u32 PARAM_SIZE_TUNER_ATSC = 624;
constexpr u32 PARAM_SIZE_TUNER_ANNEXB = 128;
constexpr u32 PARAM_SIZE_TUNER_ISDBT = 128;
constexpr u32 PARAM_SIZE_TUNER_ABS = 320;
constexpr u32 PARAM_SIZE_TSIP = 3548;
constexpr u32 PARAM_SIZE_BISS = 1408;

constexpr const char *PARAM_TS_CONFIG_FILE = "/ombrix_data/ts.config";

// 0 when the file has the expected size; 1 missing, unopenable or 11 bytes or
// fewer; 15 another size. A bad file is deleted.
u32 PARAMS_VerifyConfigFiles(const char *path, u32 expectedSize);
// What a file's fields may hold: nullptr when every field holds a value it
// may, else why not (a fixed text for the log).
using ParamFieldCheck = const char *(*)(const u8 *image, u32 len);
// PARAMS_VerifyConfigFiles, then the check over the file's bytes: a file
// that fails it is logged with its name and why, deleted, and answered 1,
// as one of the wrong size is, so that its owner rebuilds it from the copy.
u32 PARAMS_VerifyConfigFileFields(const char *path, u32 expectedSize, ParamFieldCheck check);
// Logs the file's name with why it is refused and deletes it.
void PARAMS_RefuseConfigFile(const char *path, const char *why);
// Re-creates the scanners' scratch stores, then checks "ts.config" against its
// trailing big-endian CRC-32: 0 good; 1 missing or bad (deleted); 8 when no
// buffer could be had (the file is kept and was not checked).
u32 PARAMS_VerifyTSPConfigFiles();
// The scratch stores belong to the scanners above: their re-creation is
// installed at start-up (nullptr: none, the check goes on without it).
void PARAM_SetScratchStoreInit(u32 (*init)());

// Quiet time before a parameter backup: every setting change restarts it.
void SetParamChangeFlag(u8 flag);
u8 GetParamChangeFlag();
// The backup task clears the flag when it starts a backup.
void ClearParamChangeFlag();
void ResetTheDelayTime();
// Returns once n whole seconds (at least one) passed without a setting change.
void DelayTimeFunc(u32 seconds);
// One poll of that wait at monotonic time nowUs; *markUs is the last counted
// second. 1 when the wait is over (the counter is back at 0).
u32 DelayTime_Poll(u32 seconds, u64 nowUs, u64 *markUs);
u32 GetDelayTime();

// CAT option: 0 drops a CA descriptor repeating an earlier CA_system_ID.
// Kept here so that the CAT builder below the CI host can read it; the CI
// settings file holds it.
extern u8 g_CatSameSystemIdEn;
u8 GetCatSameSystemIdEn();
// Stores the option and saves the CI parameters; their result (1 when no
// saver is installed: the option is kept but not saved).
u32 SetCatSameSystemIdEn(u8 enable);
// The CI settings' save, installed at start-up; nullptr: none.
void PARAM_SetCIParamSaver(u32 (*save)());
