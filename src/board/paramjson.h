#pragma once
// Flat JSON settings files: one object of named booleans and numbers, each
// read into or written from a caller's variable.
#include "core/types.h"

// The biggest settings file read.
constexpr u32 PARAM_JSON_FILE_MAX = 16u * 1024u * 1024u;

// Items: {key; type 1 boolean byte, 0 u32 number}.
constexpr u8 PARAM_JSON_NUMBER = 0;
constexpr u8 PARAM_JSON_BOOL = 1;
struct ParamJsonItem_st {
    char key[32];
    u8 type;
    void *value;
};
// 0, 1 cannot write, 4 null argument.
u32 PARAM_saveToJson(const char *path, const ParamJsonItem_st *items, u32 count);
// 0, 4 null argument or not JSON, 6 file missing.
u32 PARAM_restoreFromJson(const char *path, const ParamJsonItem_st *items, u32 count);
