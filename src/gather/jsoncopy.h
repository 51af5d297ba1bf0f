#pragma once
// JSON parameter copy "/ombrix_data/oid.json": the tuner settings of every
// input channel, the BISS entries in use and, on the cards with TS-over-IP
// outputs, the TS-over-IP parameters, kept apart from the raw record images
// so that a lost or resized parameter file can be rebuilt.
#include "core/types.h"

struct cJSON;

constexpr const char *DATA_JSON_FILE = "/ombrix_data/oid.json";

// Writes the copy from the live records, replacing the file whole; 0, or the
// failing part's code (the previous file stays).
u32 DATA_Save();
// Applies the copy and stores the parameter files of the parts it applied;
// 0, or 1 when the copy cannot be opened or is not JSON.
u32 DATA_Recovery();
// The BISS entries with "id" 1 to 64 and a non-zero "bissmode" the copy
// lists; 0 when it cannot be read.
u32 DATA_BissListed();
// The start-up's check of a JSON parameter file's text: 0 when it is within
// the size cap and a JSON object, else 1.
u32 DATA_CheckJsonText(const u8 *text, u32 length);

// Add their member to the root; 0, or the failing getter's code (low 8 bits).
u32 DATA_Save_TunerParameter(cJSON *root);
u32 DATA_Save_BissParams(cJSON *root);
u32 DATA_Save_TsipOutputParams(cJSON *root);
// Apply their member; 0, 1 member missing, or the failing step's code.
u32 DATA_Recovery_TunerParameter(const cJSON *root);
u32 DATA_Recovery_BissParams(const cJSON *root);
u32 DATA_Recovery_TsipOutputParams(const cJSON *root);
