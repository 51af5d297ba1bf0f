#pragma once
// Parameter files: raw images of fixed-size records in the data folder.
// Paths are fixed paths ("/ombrix_data/..."), resolved under the root here.
#include "core/types.h"

// Results of PARAM_ReadFile and PARAM_WriteFile.
constexpr u32 PARAM_OK = 0;
constexpr u32 PARAM_ERR_OPEN_WRITE = 1;  // the file (or its temporary) cannot be opened
constexpr u32 PARAM_ERR_WRITE = 2;       // short write: the old file is kept
constexpr u32 PARAM_ERR_SYNC = 3;        // sync or rename failed: the old file is kept
constexpr u32 PARAM_ERR_NULL = 4;        // a null argument
constexpr u32 PARAM_ERR_MISSING = 6;     // the file does not exist
constexpr u32 PARAM_ERR_OPEN_READ = 7;   // the file cannot be opened

// Reads min(file length, len) bytes into buf; bytes beyond the file's length
// stay as the caller left them.
u32 PARAM_ReadFile(const char *path, void *buf, u32 len);
// Replaces the file as a whole: a temporary in the same folder, every byte
// checked, synced, renamed over the old one, the folder synced. On any
// failure the old file stays as it was.
u32 PARAM_WriteFile(const char *path, const void *data, u32 len);
